#pragma once

#include "protocol_records.h"
#include "socketio/client.h"

#include <QException>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace velmora {

// Failure of a realtime request (no connection, or the connection dropped before the answer).
class RealtimeError : public QException
{
public:
    explicit RealtimeError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    RealtimeError* clone() const override { return new RealtimeError(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Removes one subscription; calling it again does nothing.
using Unsubscribe = std::function<void()>;

// The live connection to the game server while the game screen is shown: receives what
// the other members of the empire do and which surfaces changed, reports where our player
// is, and asks for the empire's state. Listener lists belong to the channel and survive
// reconnections and new connections.
class RealtimeChannel : public QObject
{
    Q_OBJECT

public:
    // Where the connection stands, for the player's eye.
    enum class LinkState {
        Off,        // no connection asked for (before the game screen, after sign-out)
        Connecting, // opening, or waiting to try again after a drop
        Up,         // connected
        Down,       // given up: refused, closed by the server, or out of attempts
    };
    Q_ENUM(LinkState)

    // Listener of each received event.
    using DeltaListener = std::function<void(const QJsonValue&)>;
    using PresenceListener = std::function<void(const MemberPresence&)>;
    using ActivityListener = std::function<void(const PlayerActivity&)>;
    using SurfaceUpdateListener = std::function<void(const SurfaceUpdate&)>;

    // `serverAddress` is the game server origin (no "/api").
    explicit RealtimeChannel(QString serverAddress, QObject* parent = nullptr);
    ~RealtimeChannel() override;

    // Replaces the reconnection tuning and time sources of the next connection (tests).
    void setClientTuning(std::function<void(sio::ClientOptions&)> tune);

    // Opens the connection with `token` in the handshake, unless one is connected already.
    void connectRealtime(const QString& token);

    // Subscriptions: the listener goes to the end of its list until the handle is called.
    Unsubscribe onMemberPresence(PresenceListener listener);
    Unsubscribe onPlayerActivity(ActivityListener listener);
    Unsubscribe onSurfaceUpdate(SurfaceUpdateListener listener);

    // Emits player_activity; queued while reconnecting, dropped without a connection.
    void sendPlayerActivity(const QJsonObject& payload);

    // The acknowledgement payload of request_state; fails at once when not connected.
    QFuture<QJsonValue> requestState();

    // Closes the connection for good and forgets it.
    void disconnectRealtime();

    // True while the connection is up.
    bool isConnected() const;

    LinkState linkState() const { return m_linkState; }

signals:
    // The connection went up, began (re)connecting, gave up or was closed.
    void linkStateChanged(velmora::RealtimeChannel::LinkState state);

private:
    // One entry of a listener list; the id lets a handle find its own entry.
    template <typename Listener> struct Entry
    {
        quint64 id;
        Listener listener;
    };

    template <typename Listener>
    Unsubscribe subscribe(QList<Entry<Listener>> RealtimeChannel::*list, Listener listener);

    template <typename Listener, typename Payload>
    void dispatch(const QList<Entry<Listener>>& list, const Payload& payload, const char* errorPrefix);

    void onEvent(const QString& name, const QJsonArray& args);
    // Reads the link state from the client; tells when it changed.
    void updateLinkState();

    QString m_serverAddress;
    std::function<void(sio::ClientOptions&)> m_tune;
    QPointer<sio::Client> m_client;
    quint64 m_nextListenerId = 1;
    QList<Entry<DeltaListener>> m_deltaListeners;
    QList<Entry<PresenceListener>> m_presenceListeners;
    QList<Entry<ActivityListener>> m_activityListeners;
    QList<Entry<SurfaceUpdateListener>> m_surfaceUpdateListeners;
    LinkState m_linkState = LinkState::Off;
};

} // namespace velmora
