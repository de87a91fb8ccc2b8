/*
 * Runs a Socket.IO session over a WebSocket as a state machine with heartbeat, reconnection and
 * acknowledgements. Incoming text goes through onText, which handles transport packets, and on to
 * onSio, which handles the messages inside them and raises the client's signals. Outgoing events
 * are written at once when connected with nothing queued ahead; otherwise they wait until the
 * CONNECT answer flushes the queue. Lost sessions and failed attempts tear down the socket first,
 * then set the new state, and then either schedule a retry or settle in Closed.
 */
#include "client.h"

#include "codec.h"
#include "logging.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <limits>

namespace velmora::sio {

namespace {

const QString disconnectedError = QStringLiteral("socket has been disconnected");

// The arguments of an event: everything after its name.
QJsonArray restOf(QJsonArray data)
{
    data.removeFirst();
    return data;
}

} // namespace

// Everything the public class hides: the socket of the current session, timers, the send
// queue and the pending acknowledgements.
class ClientPrivate
{
public:
    // Where the connection stands.
    enum class State { Idle, Opening, Handshaking, Connected, WaitingToReconnect, Closed };

    // An emit waiting for a connection; its ack id (if any) is assigned already.
    struct Queued
    {
        SioPacket packet;
    };

    ClientPrivate(Client* owner, ClientOptions options);

    void openSession();
    void onText(const QString& frame);
    void onBinary();
    void onSio(const QString& text);
    void onTransportDown(const QString& reason);
    void onConnectTimeout();
    void checkHeartbeat();
    void armHeartbeatTimer();
    void closeSession(const QString& reason);
    void scheduleReconnect();
    void failPendingAcks();
    void flushQueue();
    bool sendPacket(const SioPacket& packet);
    void dropSocket();
    QUrl sessionUrl() const;

    Client* q;
    ClientOptions options;
    State state = State::Idle;
    QPointer<QWebSocket> socket;
    // Raised whenever a socket is opened or dropped. Each socket's handlers remember the value
    // they were created with and do nothing once it differs.
    quint64 generation = 0;
    // Values from the last Open packet. They outlive the session, so emitEvent checks maxPayload
    // against them while offline too.
    EioOpen session;
    Backoff backoff;
    HeartbeatDeadline heartbeat;
    QTimer heartbeatTimer;
    QTimer connectTimer;
    QTimer reconnectTimer;
    // Set by close(), a server disconnect or a refusal, and cleared only by open(). While set,
    // scheduleReconnect ends in Closed.
    bool skipReconnect = false;
    quint64 nextAckId = 0;
    // Kept in emit order. Neither dropSocket nor close() empties it, so packets left here go out
    // on a later connection.
    QList<Queued> sendQueue;
    QHash<quint64, AckCallback> acks;
    // Events that came in before the CONNECT answer, held back so that listeners hear them only
    // once the state is Connected.
    QList<SioPacket> receiveQueue;
    int binaryFramesToSkip = 0;
};

// The member options is declared before backoff and heartbeat, so it is already filled when they
// read it; the parameter has been moved from by then. Keep that declaration order.
ClientPrivate::ClientPrivate(Client* owner, ClientOptions opts)
    : q(owner), options(std::move(opts)),
      backoff(options.backoff, options.random ? options.random : systemRandomSource()),
      heartbeat(options.clock ? options.clock : systemMonotonicClock())
{
    heartbeatTimer.setSingleShot(true);
    connectTimer.setSingleShot(true);
    reconnectTimer.setSingleShot(true);
    QObject::connect(&heartbeatTimer, &QTimer::timeout, q, [this] { checkHeartbeat(); });
    QObject::connect(&connectTimer, &QTimer::timeout, q, [this] { onConnectTimeout(); });
    QObject::connect(&reconnectTimer, &QTimer::timeout, q, [this] {
        // nextDelayMs has already counted this attempt when the wait was scheduled, so the first
        // retry reports 1.
        Q_EMIT q->reconnectAttempt(backoff.attempts());
        openSession();
    });
}

// Builds the address from serverUrl: https and wss become wss, any other scheme becomes ws. Path
// and query are replaced, not extended, and the fragment is removed because WebSocket addresses
// may not carry one.
QUrl ClientPrivate::sessionUrl() const
{
    QUrl url = options.serverUrl;
    url.setScheme(url.scheme() == u"https" || url.scheme() == u"wss" ? QStringLiteral("wss")
                                                                     : QStringLiteral("ws"));
    url.setPath(options.path);
    url.setFragment(QString());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
    query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
    url.setQuery(query);
    return url;
}

void ClientPrivate::openSession()
{
    dropSocket();
    state = State::Opening;
    const quint64 current = ++generation;
    auto* ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, q);
    socket = ws;
    QObject::connect(ws, &QWebSocket::textMessageReceived, q, [this, current](const QString& frame) {
        if (current == generation) {
            onText(frame);
        }
    });
    QObject::connect(ws, &QWebSocket::binaryMessageReceived, q, [this, current](const QByteArray&) {
        if (current == generation) {
            onBinary();
        }
    });
    QObject::connect(ws, &QWebSocket::disconnected, q, [this, current] {
        if (current == generation) {
            onTransportDown(QStringLiteral("transport close"));
        }
    });
    QObject::connect(ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), q,
                     [this, current](QAbstractSocket::SocketError) {
                         if (current == generation) {
                             onTransportDown(QStringLiteral("transport error"));
                         }
                     });
    // Covers more than the WebSocket handshake: the timer runs until the server's Open packet has
    // been decoded.
    connectTimer.start(static_cast<int>(options.connectTimeoutMs));
    ws->open(sessionUrl());
}

// Shared teardown, also used when there is no socket. It leaves state, reconnectTimer, the queues
// and the acks alone, so callers must set the new state and deal with pending acks themselves.
void ClientPrivate::dropSocket()
{
    ++generation; // late signals of the old socket are ignored from here on
    if (socket) {
        QWebSocket* old = socket;
        socket = nullptr;
        // Must come before close(), whose disconnected signal would otherwise reach our handlers
        // during the teardown.
        old->disconnect(q);
        if (old->state() != QAbstractSocket::UnconnectedState) {
            old->close(QWebSocketProtocol::CloseCodeNormal);
        }
        // Deferred, since this often runs inside a signal handler of that very socket.
        old->deleteLater();
    }
    heartbeat.stop();
    heartbeatTimer.stop();
    connectTimer.stop();
    binaryFramesToSkip = 0;
}

void ClientPrivate::onText(const QString& frame)
{
    const auto decoded = decodeEio(frame);
    if (std::holds_alternative<DecodeError>(decoded)) {
        closeSession(QStringLiteral("parse error"));
        return;
    }
    const EioPacket& packet = std::get<EioPacket>(decoded);
    switch (packet.type) {
    case EioType::Open: {
        // Only the first Open of a socket is valid; another one during a session counts as a
        // protocol error and ends it.
        if (state != State::Opening) {
            closeSession(QStringLiteral("parse error"));
            return;
        }
        const auto open = decodeOpen(packet.data);
        if (std::holds_alternative<DecodeError>(open)) {
            closeSession(QStringLiteral("parse error"));
            return;
        }
        session = std::get<EioOpen>(open);
        connectTimer.stop();
        // The Open packet is what counts as success here, so a later drop starts again from the
        // shortest delay.
        backoff.reset();
        // The deadline has to be set before the timer is armed, because armHeartbeatTimer reads
        // the remaining time from it.
        heartbeat.start(session.pingInterval, session.pingTimeout);
        armHeartbeatTimer();
        state = State::Handshaking;
        SioPacket connect{SioType::Connect, QStringLiteral("/"), std::nullopt,
                          options.auth ? QJsonValue(options.auth()) : QJsonValue(QJsonValue::Undefined), 0};
        socket->sendTextMessage(encodeMessageFrame(connect));
        break;
    }
    case EioType::Close:
        closeSession(QStringLiteral("transport close"));
        break;
    case EioType::Ping:
        heartbeat.onPing();
        armHeartbeatTimer();
        socket->sendTextMessage(encodeEio({EioType::Pong, QString()}));
        break;
    case EioType::Message:
        if (state == State::Opening) {
            closeSession(QStringLiteral("parse error"));
            return;
        }
        onSio(packet.data);
        break;
    case EioType::Pong:
    case EioType::Upgrade:
    case EioType::Noop:
        break;
    }
}

void ClientPrivate::onBinary()
{
    // Attachments of binary packets are not used by this protocol: they are read and dropped.
    if (binaryFramesToSkip > 0) {
        --binaryFramesToSkip;
    }
}

// Handles one message of the default namespace. Signals and ack callbacks run caller code directly
// from here, so state is settled before each of them.
void ClientPrivate::onSio(const QString& text)
{
    const auto decoded = decodeSio(text);
    if (std::holds_alternative<DecodeError>(decoded)) {
        closeSession(QStringLiteral("parse error"));
        return;
    }
    const SioPacket& packet = std::get<SioPacket>(decoded);
    if (packet.nsp != u"/") {
        return; // another namespace: not ours
    }
    switch (packet.type) {
    case SioType::Connect: {
        if (state != State::Handshaking) {
            return;
        }
        // Set before anything is emitted or flushed: sendPacket refuses to write in any other
        // state, and handlers already see isConnected() as true.
        state = State::Connected;
        // A handler may delete the client, which destroys this object as well. The guard is
        // therefore tested before state, which must not be read after that.
        QPointer<Client> guard(q);
        // Events that arrived before the CONNECT answer go first, then our queue, and only
        // then the "connected" report, so emits made by its handlers follow the queue.
        const QList<SioPacket> early = std::exchange(receiveQueue, {});
        for (const SioPacket& event : early) {
            const QJsonArray data = event.data.toArray();
            Q_EMIT q->eventReceived(data.first().toString(), restOf(data));
            if (!guard || state != State::Connected) {
                return;
            }
        }
        flushQueue();
        if (guard && state == State::Connected) {
            Q_EMIT q->connected();
        }
        break;
    }
    case SioType::ConnectError: {
        const QJsonObject error = packet.data.toObject();
        // Everything is settled before the signal: no retry will follow, the state is Closed and
        // written acks have failed. A handler can therefore call open() at once.
        skipReconnect = true;
        dropSocket();
        state = State::Closed;
        failPendingAcks();
        Q_EMIT q->connectRefused(error.value(u"message").toString(), error.value(u"data"));
        break;
    }
    case SioType::Disconnect:
        skipReconnect = true;
        closeSession(QStringLiteral("io server disconnect"));
        break;
    case SioType::Event:
        if (state == State::Connected) {
            const QJsonArray data = packet.data.toArray();
            Q_EMIT q->eventReceived(data.first().toString(), restOf(data));
        } else {
            receiveQueue.append(packet);
        }
        break;
    case SioType::Ack: {
        const auto it = acks.find(*packet.ackId);
        if (it == acks.end()) {
            return; // unknown or already answered
        }
        // Copied and erased before the call, so an answer is delivered once and the callback may
        // emit again, adding to acks, without disturbing the iterator.
        const AckCallback callback = it.value();
        acks.erase(it);
        if (callback) {
            callback({true, packet.data.toArray(), QString()});
        }
        break;
    }
    case SioType::BinaryEvent:
    case SioType::BinaryAck:
        // Adds to the count instead of replacing it, as attachments of an earlier packet may still
        // be due.
        binaryFramesToSkip += packet.attachments;
        break;
    }
}

// A socket may report both an error and a disconnect. Whichever comes first drops it and raises
// generation, so the second is ignored and one failure costs one attempt.
void ClientPrivate::onTransportDown(const QString& reason)
{
    if (state == State::Opening) {
        // The socket never opened: one failed attempt.
        dropSocket();
        state = State::Idle;
        Q_EMIT q->connectFailed(QStringLiteral("websocket error"));
        scheduleReconnect();
        return;
    }
    closeSession(reason);
}

void ClientPrivate::onConnectTimeout()
{
    if (state != State::Opening) {
        return;
    }
    dropSocket();
    state = State::Idle;
    Q_EMIT q->connectFailed(QStringLiteral("timeout"));
    scheduleReconnect();
}

// Does nothing when no session is armed, as remainingMs then returns -1. QTimer takes an int,
// hence the upper bound.
void ClientPrivate::armHeartbeatTimer()
{
    const qint64 remaining = heartbeat.remainingMs();
    if (remaining >= 0) {
        heartbeatTimer.start(static_cast<int>(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
    }
}

// Looks at the clock again instead of trusting the timer: if time is left, it waits for the rest.
// After a session was dropped, the deadline is disarmed and nothing happens.
void ClientPrivate::checkHeartbeat()
{
    if (heartbeat.expired()) {
        closeSession(QStringLiteral("ping timeout"));
    } else {
        armHeartbeatTimer();
    }
}

// Ends a session for any reason except our own close() or a refusal. A connected session reports
// disconnected, one still handshaking reports connectFailed.
void ClientPrivate::closeSession(const QString& reason)
{
    const bool wasConnected = state == State::Connected;
    const bool wasOpen = state == State::Handshaking || wasConnected;
    dropSocket();
    // Idle is not an active state, so a handler may call open(), and any change it makes shows up
    // in the comparison after the signals.
    state = State::Idle;
    failPendingAcks();
    QPointer<Client> guard(q);
    if (wasConnected) {
        Q_EMIT q->disconnected(reason);
    } else if (wasOpen) {
        Q_EMIT q->connectFailed(reason);
    }
    if (!guard || state != State::Idle) {
        return; // a handler closed or reopened us
    }
    if (skipReconnect || !options.reconnection) {
        state = State::Closed;
        return;
    }
    scheduleReconnect();
}

void ClientPrivate::scheduleReconnect()
{
    if (skipReconnect || !options.reconnection) {
        state = State::Closed;
        return;
    }
    // The first connection is not counted. With reconnectionAttempts at 10, the tenth wait raises
    // the count to 10, and when that attempt fails too, reconnectFailed is emitted.
    if (backoff.attempts() >= options.reconnectionAttempts) {
        backoff.reset();
        state = State::Closed;
        Q_EMIT q->reconnectFailed();
        return;
    }
    state = State::WaitingToReconnect;
    const qint64 delay = backoff.nextDelayMs();
    qCDebug(lcWs) << "Reconnecting in" << delay << "ms, attempt" << backoff.attempts();
    reconnectTimer.start(static_cast<int>(delay));
}

// With acks 0, 1 and 2 pending and packet 2 still queued, 0 and 1 fail while 2 stays.
void ClientPrivate::failPendingAcks()
{
    // Acks whose packet still waits in the queue stay: it will be sent later. The others
    // were written to a socket that is gone, so their answer will never come.
    QSet<quint64> queued;
    for (const Queued& item : sendQueue) {
        if (item.packet.ackId) {
            queued.insert(*item.packet.ackId);
        }
    }
    // Callbacks run only after the loop, because one that emits again would insert into acks
    // during the iteration.
    QList<AckCallback> failed;
    for (auto it = acks.begin(); it != acks.end();) {
        if (queued.contains(it.key())) {
            ++it;
        } else {
            failed.append(it.value());
            it = acks.erase(it);
        }
    }
    for (const AckCallback& callback : failed) {
        if (callback) {
            callback({false, {}, disconnectedError});
        }
    }
}

// Returns false without writing when the link is unusable; the caller then keeps the packet in the
// queue.
bool ClientPrivate::sendPacket(const SioPacket& packet)
{
    if (state != State::Connected || !socket) {
        return false;
    }
    // The check is postponed to the event loop. Closing right here would run failPendingAcks while
    // emitEvent has registered its ack but not yet queued the packet, so that ack would fail
    // although the packet is sent later.
    if (heartbeat.expired()) {
        // A timer that fired late (after a suspend) must not let us write to a dead link.
        QTimer::singleShot(0, q, [this] { checkHeartbeat(); });
        return false;
    }
    socket->sendTextMessage(encodeMessageFrame(packet));
    return true;
}

void ClientPrivate::flushQueue()
{
    while (!sendQueue.isEmpty()) {
        if (!sendPacket(sendQueue.first().packet)) {
            return;
        }
        // Removed only after a successful write, so a packet that could not be sent stays first in
        // line.
        sendQueue.removeFirst();
    }
}

Client::Client(ClientOptions options, QObject* parent)
    : QObject(parent), d(std::make_unique<ClientPrivate>(this, std::move(options)))
{}

Client::~Client()
{
    // The socket's handlers capture the private object, so they are disconnected before it is
    // freed.
    d->dropSocket();
}

void Client::open()
{
    // Waiting to reconnect counts as active, so calling this then does not shorten the wait.
    if (isActive()) {
        return;
    }
    d->skipReconnect = false;
    d->backoff.reset();
    d->openSession();
}

void Client::close()
{
    const bool wasConnected = d->state == ClientPrivate::State::Connected;
    d->skipReconnect = true;
    // dropSocket does not stop this timer; left running, it would open a new session after the
    // close.
    d->reconnectTimer.stop();
    if (wasConnected && d->socket) {
        d->socket->sendTextMessage(encodeMessageFrame(
            {SioType::Disconnect, QStringLiteral("/"), std::nullopt, QJsonValue(QJsonValue::Undefined), 0}));
    }
    d->dropSocket();
    d->state = ClientPrivate::State::Closed;
    d->backoff.reset();
    d->failPendingAcks();
    // Emitted last, once the state is Closed, so a handler may call open() straight away.
    if (wasConnected) {
        Q_EMIT disconnected(QStringLiteral("io client disconnect"));
    }
}

bool Client::isConnected() const
{
    return d->state == ClientPrivate::State::Connected;
}

bool Client::isActive() const
{
    return d->state == ClientPrivate::State::Opening || d->state == ClientPrivate::State::Handshaking ||
           d->state == ClientPrivate::State::Connected ||
           d->state == ClientPrivate::State::WaitingToReconnect;
}

// Builds the packet with the name as first element, followed by the arguments. Size is measured in
// UTF-8 bytes, not characters: "é" counts as two. A refused emit uses up no ack id.
EmitResult Client::emitEvent(const QString& name, const QJsonArray& args, AckCallback ack)
{
    QJsonArray data{name};
    for (const QJsonValue& arg : args) {
        data.append(arg);
    }
    SioPacket packet{SioType::Event, QStringLiteral("/"), std::nullopt, data, 0};
    // The server closes a connection whose message exceeds its limit, so an oversized emit
    // is refused here instead of taking the connection down with it.
    if (encodeMessageFrame(packet).toUtf8().size() > d->session.maxPayload) {
        return EmitResult::TooLarge;
    }
    if (ack) {
        // The id is fixed before sending, so a packet that has to wait keeps it and
        // failPendingAcks can match it to the queue.
        packet.ackId = d->nextAckId++;
        d->acks.insert(*packet.ackId, std::move(ack));
    }
    // If older packets are waiting, this one lines up behind them even when connected, which keeps
    // the emit order.
    if (d->sendQueue.isEmpty() && d->sendPacket(packet)) {
        return EmitResult::Sent;
    }
    d->sendQueue.append({packet});
    return EmitResult::Queued;
}

} // namespace velmora::sio
