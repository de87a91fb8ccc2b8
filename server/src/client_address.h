#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// The proxies (load balancers) whose X-Forwarded-For header is believed, and the client address
// a request is counted under. With none configured every request counts under its connecting
// address, whatever headers it carries.
class TrustedProxies
{
public:
    // A comma list of addresses ("10.0.0.5", "::1") and subnets ("10.0.0.0/8", "fd00::/8");
    // blanks around entries are ignored and an empty list trusts nobody. Nothing when an entry
    // is neither.
    static std::optional<TrustedProxies> parse(const QString& list);

    bool isEmpty() const { return m_subnets.isEmpty(); }
    // Whether a connection from this address is one of the proxies.
    bool contains(const QHostAddress& address) const;

    // The address a request from `peer` with these X-Forwarded-For values (each header's value,
    // in arrival order) is counted under. Only a trusted peer's header is read: from its right
    // end, past every entry that is itself a trusted proxy, the first other entry is the client
    // (the left-most entry when all are proxies). A header that cannot be read that far gives
    // the peer's own address.
    QHostAddress clientAddress(const QHostAddress& peer, const QList<QByteArray>& forwardedFor) const;

private:
    QList<QPair<QHostAddress, int>> m_subnets; // address and prefix length, IPv4 as IPv4
};
