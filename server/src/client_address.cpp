/*
 * Works out which address a request is counted under when proxies stand in front of the server.
 * parse() turns the configured list into address and prefix pairs, contains() tests an address
 * against them, and clientAddress() walks the forwarded entries from the right for as long as
 * contains() accepts them. Configured entries, peers and forwarded entries go through normalised()
 * before they are compared, so an IPv4 client matches in either notation.
 */
#include "client_address.h"

namespace {

// IPv4 clients of a dual-stack socket show up as ::ffff:a.b.c.d; they compare as IPv4 here.
QHostAddress normalised(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol) {
        return QHostAddress(v4);
    }
    return address;
}

// One X-Forwarded-For entry: an address, optionally with a port ("1.2.3.4:80", "[::1]:80").
std::optional<QHostAddress> parseEntry(QByteArray entry)
{
    entry = entry.trimmed();
    if (entry.startsWith('[')) {
        const qsizetype close = entry.indexOf(']');
        if (close < 0) {
            return std::nullopt;
        }
        const QByteArray rest = entry.mid(close + 1);
        if (!rest.isEmpty()) {
            bool ok = false;
            // toUShort() gives 0 for text that is no number or exceeds 65535, so those are refused
            // along with a literal port 0.
            if (!rest.startsWith(':') || rest.mid(1).toUShort(&ok) == 0 || !ok) {
                return std::nullopt;
            }
        }
        // For "[::1]:80" close is 4, so three characters from index 1 give "::1".
        entry = entry.mid(1, close - 1);
        if (!entry.contains(':')) {
            return std::nullopt; // brackets only hold IPv6
        }
    } else if (entry.count(':') == 1) {
        // Exactly one colon means IPv4 with a port; a bare IPv6 address has at least two and
        // reaches setAddress() whole.
        bool ok = false;
        if (entry.mid(entry.indexOf(':') + 1).toUShort(&ok) == 0 || !ok) {
            return std::nullopt;
        }
        entry = entry.left(entry.indexOf(':'));
    }
    QHostAddress address;
    if (entry.isEmpty() || !address.setAddress(QString::fromLatin1(entry))) {
        return std::nullopt;
    }
    return normalised(address);
}

} // namespace

std::optional<TrustedProxies> TrustedProxies::parse(const QString& list)
{
    TrustedProxies proxies;
    for (const QString& raw : list.split(QLatin1Char(','))) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty()) {
            continue;
        }
        QPair<QHostAddress, int> subnet;
        if (entry.contains(QLatin1Char('/'))) {
            subnet = QHostAddress::parseSubnet(entry);
            if (subnet.second < 0) {
                // One bad entry refuses the whole list rather than leaving a shorter one in force.
                return std::nullopt;
            }
        } else if (subnet.first.setAddress(entry)) {
            subnet.second = subnet.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        } else {
            return std::nullopt;
        }
        // A mapped IPv4 address written in IPv6 form covers the same clients as the IPv4 one.
        const QHostAddress plain = normalised(subnet.first);
        if (subnet.second >= 96 && plain.protocol() != subnet.first.protocol()) {
            subnet = {plain, subnet.second - 96};
        }
        proxies.m_subnets.append(subnet);
    }
    return proxies;
}

bool TrustedProxies::contains(const QHostAddress& address) const
{
    const QHostAddress plain = normalised(address);
    for (const auto& subnet : m_subnets) {
        if (plain.isInSubnet(subnet)) {
            return true;
        }
    }
    return false;
}

QHostAddress TrustedProxies::clientAddress(const QHostAddress& peer,
                                           const QList<QByteArray>& forwardedFor) const
{
    if (forwardedFor.isEmpty() || !contains(peer)) {
        return peer;
    }
    // Several headers read as one list, in order: a proxy may append its own line after the
    // client's forged one.
    QList<QByteArray> entries;
    for (const QByteArray& value : forwardedFor) {
        entries += value.split(',');
    }
    std::optional<QHostAddress> leftmost;
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const auto address = parseEntry(entries.at(i));
        if (!address) {
            return peer;
        }
        if (!contains(*address)) {
            return *address;
        }
        leftmost = address;
    }
    return leftmost ? *leftmost : peer;
}
