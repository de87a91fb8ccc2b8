/*
 * Runs Engine.IO and Socket.IO sessions over open WebSockets and passes game events between
 * members of a company. A text frame goes through onText, which reads the Engine.IO type, to
 * onSocketPacket, which splits the Socket.IO packet and hands it to onConnectPacket or onEvent.
 * m_sessions holds the sessions by socket, while m_byUser lists those that completed CONNECT; a
 * user's first entry and last removal there trigger the presence announcements. close starts the
 * closing handshake and forget deletes the session, possibly within the same call. When m_cluster
 * is set, announcements are published through it instead of being sent to local sessions.
 */
#include "realtime.h"

#include "api.h"
#include "cluster.h"
#include "database.h"
#include "security.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace {

constexpr int kConnectTimeoutMs = 45000;   // time allowed between the open packet and CONNECT
constexpr qint64 kMaxPayload = 1000000;    // bytes; larger messages close the session
// Fifteen digits stay below 2^53, so an accepted id fits a qint64 and is also exact as a
// JavaScript number.
constexpr qsizetype kMaxAckDigits = 15;    // longer ack ids are a parse error
constexpr qsizetype kMaxRelayedText = 100; // planet names and activity texts we pass on

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray& array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Socket.IO keeps these names for its own lifecycle events; onSocketPacket closes a session that
// sends one of them as an event.
bool reservedEvent(const QString& name)
{
    static const QStringList reserved = {QStringLiteral("connect"),     QStringLiteral("connect_error"),
                                         QStringLiteral("disconnect"),  QStringLiteral("disconnecting"),
                                         QStringLiteral("newListener"), QStringLiteral("removeListener")};
    return reserved.contains(name);
}

} // namespace

Realtime::Realtime(Api& api, const ServerSettings& settings, QObject* parent)
    : QObject(parent), m_api(api), m_settings(settings)
{}

Realtime::~Realtime()
{
    // Ending the sessions can still announce users as offline, which without a cluster goes
    // through m_api, so the Api must outlive this object.
    closeAll();
}

// Takes over the socket, which becomes a child of this object, and keeps a Session beside it until
// forget disposes of both.
void Realtime::accept(QWebSocket* socket)
{
    auto* session = new Session;
    session->socket = socket;
    m_sessions.insert(socket, session);
    socket->setParent(this);
    socket->setMaxAllowedIncomingMessageSize(kMaxPayload);
    socket->setMaxAllowedIncomingFrameSize(kMaxPayload);

    // The lambdas hold a bare session pointer. That works because forget disconnects the socket
    // before deleting the session, and the two timers are part of the session and go with it.
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, session](const QString& frame) { onText(session, frame); });
    connect(socket, &QWebSocket::disconnected, this, [this, session]() { forget(session); });

    // One single-shot timer serves both waits, the pause before the next ping and the time allowed
    // for its pong; onHeartbeat and onText restart it with the matching length.
    session->heartbeat.setSingleShot(true);
    connect(&session->heartbeat, &QTimer::timeout, this, [this, session]() { onHeartbeat(session); });
    session->connectDeadline.setSingleShot(true);
    // Closes a session that has not completed CONNECT in time. A refused CONNECT does not restart
    // this timer, so repeated attempts share the one allowance.
    connect(&session->connectDeadline, &QTimer::timeout, this, [this, session]() {
        if (!session->connected) {
            close(session);
        }
    });

    // The upgrades list is empty because the session already runs on a WebSocket. This sid names
    // the Engine.IO session; a successful CONNECT is answered with a separate one.
    const QJsonObject open{{QStringLiteral("sid"), QString::fromLatin1(security::randomSessionId())},
                           {QStringLiteral("upgrades"), QJsonArray{}},
                           {QStringLiteral("pingInterval"), m_settings.pingIntervalMs},
                           {QStringLiteral("pingTimeout"), m_settings.pingTimeoutMs},
                           {QStringLiteral("maxPayload"), kMaxPayload}};
    send(session, QStringLiteral("0") + compact(open));
    session->heartbeat.start(m_settings.pingIntervalMs);
    session->connectDeadline.start(kConnectTimeoutMs);
}

void Realtime::closeAll()
{
    // close() may forget a session at once, so look each one up again before every step.
    const auto sockets = m_sessions.keys();
    for (QWebSocket* socket : sockets) {
        if (Session* session = m_sessions.value(socket)) {
            close(session);
        }
        // A session still in the map is waiting for its peer to finish the handshake; it is
        // forgotten here without that wait.
        if (Session* session = m_sessions.value(socket)) {
            forget(session);
        }
    }
}

void Realtime::send(Session* session, const QString& frame)
{
    if (!session->closing) {
        session->socket->sendTextMessage(frame);
    }
}

void Realtime::emitEvent(Session* session, const QString& name, const QJsonObject& payload)
{
    // In "42", 4 is an Engine.IO message and 2 a Socket.IO event, so a frame reads
    // 42["surface_update",{"planetId":7}].
    send(session, QStringLiteral("42") + compact(QJsonArray{name, payload}));
}

void Realtime::close(Session* session)
{
    if (session->closing) {
        return;
    }
    // Set before the socket is closed, so that from here on send drops frames, onText ignores
    // input and a nested close returns at once.
    session->closing = true;
    session->heartbeat.stop();
    session->connectDeadline.stop();
    // A peer that never answers the closing handshake is cut off.
    QWebSocket* socket = session->socket;
    // The socket is the timer's context, so if it is deleted within the five seconds the callback
    // never runs.
    QTimer::singleShot(5000, socket, [socket]() { socket->abort(); });
    // May emit disconnected at once, which forgets (deletes) the session: touch nothing after this.
    socket->close(QWebSocketProtocol::CloseCodeNormal);
}

void Realtime::forget(Session* session)
{
    // Closing and disconnecting can both lead here, and only the first call finds the socket in
    // the map. The session must still exist, since the check reads its socket.
    if (!m_sessions.contains(session->socket)) {
        return;
    }
    m_sessions.remove(session->socket);
    session->closing = true;
    session->heartbeat.stop();
    session->connectDeadline.stop();
    if (session->connected) {
        session->connected = false;
        auto it = m_byUser.find(session->userId);
        if (it != m_byUser.end()) {
            it->removeAll(session);
            // A user with two open sessions stays listed when one ends, and nobody is told. Only
            // the end of the last one removes the entry and announces the user as offline.
            if (it->isEmpty()) {
                m_byUser.erase(it);
                try {
                    announcePresence(session->userId, false);
                } catch (const DbError&) {
                    // Nobody can be told without the store; presence rows of this instance are
                    // cleared when it is seen gone.
                }
            }
        }
    }
    // Disconnecting comes first so that no later signal of the socket reaches a lambda holding the
    // deleted session. The socket itself goes through deleteLater because this may be running
    // inside its own disconnected signal.
    session->socket->disconnect(this);
    session->socket->deleteLater();
    delete session;
}

// The timer alternates between two meanings: after the ping interval it sends a ping, and if it
// fires again with the pong still owed, the session closes. With an interval of 25000 ms and a
// timeout of 20000 ms, a silent peer is closed about 45000 ms after its last pong.
void Realtime::onHeartbeat(Session* session)
{
    if (session->awaitingPong) {
        // No pong within pingTimeout: the peer is gone.
        close(session);
        return;
    }
    send(session, QStringLiteral("2"));
    session->awaitingPong = true;
    session->heartbeat.start(m_settings.pingTimeoutMs);
}

void Realtime::onText(Session* session, const QString& frame)
{
    if (session->closing) {
        return;
    }
    if (frame.isEmpty()) {
        close(session);
        return;
    }
    switch (frame.at(0).unicode()) {
    case '1':
        close(session);
        break;
    case '3':
        // A pong counts only while one is owed; otherwise a client could keep pushing the next
        // ping back by sending pongs unasked.
        if (session->awaitingPong) {
            session->awaitingPong = false;
            session->heartbeat.start(m_settings.pingIntervalMs);
        }
        break;
    case '4':
        try {
            onSocketPacket(session, frame.mid(1));
        } catch (const DbError&) {
            // The store is out of reach (or refused): a connecting client is told so and may
            // retry; an event of a connected one is dropped like an unreliable datagram.
            if (!session->connected && m_sessions.contains(session->socket)) {
                send(session,
                     QStringLiteral("44") + compact(QJsonObject{{QStringLiteral("message"),
                                                                 QStringLiteral("Service unavailable")}}));
            }
        }
        break;
    case '5':
    case '6':
        break; // polling upgrade packets: meaningless on a WebSocket-only session
    default:
        // Includes '2': clients never ping in Engine.IO 4.
        close(session);
        break;
    }
}

// Takes the packet without its leading Engine.IO "4" and reads, in this order, a type digit, an
// optional namespace ended by a comma, an optional ack id and the JSON. For example,
// 217["request_state"] gives type 2, namespace "/", ack id 17 and the array as JSON.
void Realtime::onSocketPacket(Session* session, const QString& packet)
{
    if (packet.isEmpty()) {
        close(session);
        return;
    }
    const QChar type = packet.at(0);
    qsizetype i = 1;
    if (type == QLatin1Char('5') || type == QLatin1Char('6')) {
        return; // binary packets are not used here; their attachments arrive as binary frames we ignore
    }
    QString nsp = QStringLiteral("/");
    if (i < packet.size() && packet.at(i) == QLatin1Char('/')) {
        const qsizetype comma = packet.indexOf(QLatin1Char(','), i);
        // Without a comma the whole rest is the namespace, which leaves no ack id and no JSON.
        nsp = comma < 0 ? packet.mid(i) : packet.mid(i, comma - i);
        i = comma < 0 ? packet.size() : comma + 1;
    }
    // Stays at -1 when the packet carries no id, meaning that no answer is wanted; 0 is a valid
    // id.
    qint64 ackId = -1;
    const qsizetype digitsStart = i;
    // isDigit also accepts decimal digits of other scripts; the test against 128 narrows it to
    // ASCII 0 to 9.
    while (i < packet.size() && packet.at(i).isDigit() && packet.at(i).unicode() < 128) {
        ++i;
    }
    if (i > digitsStart) {
        if (i - digitsStart > kMaxAckDigits) {
            close(session);
            return;
        }
        ackId = packet.mid(digitsStart, i - digitsStart).toLongLong();
    }
    const QString json = packet.mid(i);

    switch (type.unicode()) {
    case '0':
        if (session->connected) {
            close(session); // a second CONNECT on the only namespace
            return;
        }
        onConnectPacket(session, nsp, json);
        return;
    case '1':
        close(session);
        return;
    case '2': {
        if (!session->connected || nsp != QLatin1String("/")) {
            close(session);
            return;
        }
        // JSON that fails to parse gives a null document whose array is empty, so the check below
        // catches it along with non-arrays, empty arrays and event names that are not strings.
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        const QJsonArray args = doc.array();
        if (!doc.isArray() || args.isEmpty() || !args.first().isString() ||
            reservedEvent(args.first().toString())) {
            close(session);
            return;
        }
        onEvent(session, args, ackId);
        return;
    }
    case '3':
        if (!session->connected) {
            close(session);
        }
        return; // we never ask clients for acknowledgements
    default:
        close(session);
        return;
    }
}

void Realtime::onConnectPacket(Session* session, const QString& nsp, const QString& json)
{
    QJsonObject auth;
    // A CONNECT without a payload is allowed; it has no token and therefore ends in "Unauthorized"
    // on the main namespace.
    if (!json.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        if (!doc.isObject()) {
            close(session);
            return;
        }
        auth = doc.object();
    }
    // A refused namespace or token is answered with an error packet but leaves the session open,
    // so the client may send another CONNECT until the deadline runs out.
    if (nsp != QLatin1String("/")) {
        send(session,
             QStringLiteral("44") + nsp + QStringLiteral(",") +
                 compact(QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid namespace")}}));
        return;
    }
    const QJsonValue token = auth.value(QStringLiteral("token"));
    const std::optional<Caller> caller =
        token.isString() ? m_api.callerForToken(token.toString().toLatin1()) : std::nullopt;
    if (!caller) {
        send(session, QStringLiteral("44") +
                          compact(QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthorized")}}));
        return;
    }
    // The session changes only after the token lookup has returned, so a DbError thrown by it
    // leaves the session unconnected and onText can answer with the error.
    session->connected = true;
    session->userId = caller->userId;
    session->connectDeadline.stop();
    send(session,
         QStringLiteral("40") +
             compact(QJsonObject{{QStringLiteral("sid"), QString::fromLatin1(security::randomSessionId())}}));
    // The reference points into m_byUser, so it is taken after the send and last used before
    // announcePresence; both can end sessions and change the hash.
    QList<Session*>& list = m_byUser[caller->userId];
    list.append(session);
    // Only the user's first session on this instance is announced; a second browser tab makes the
    // size 2 and stays silent.
    if (list.size() == 1) {
        announcePresence(caller->userId, true);
    }
}

void Realtime::onEvent(Session* session, const QJsonArray& args, qint64 ackId)
{
    const QString name = args.first().toString();
    if (name == QLatin1String("request_state")) {
        // The reply is tied to the ack id, so without one there is nothing to send it under.
        if (ackId < 0) {
            return;
        }
        // A user without a company gets an empty list, not an error.
        QJsonArray members;
        if (const auto companyId = m_api.companyOf(session->userId)) {
            for (const MemberInfo& m : m_api.members(*companyId)) {
                members.append(QJsonObject{{QStringLiteral("playerId"), m.userId},
                                           {QStringLiteral("username"), m.username},
                                           {QStringLiteral("online"), isOnlineAnywhere(m.userId)},
                                           {QStringLiteral("role"), m.role}});
            }
        }
        // The ack id follows the type digits directly: id 17 with no members gives
        // 4317[{"members":[]}].
        send(session, QStringLiteral("43") + QString::number(ackId) +
                          compact(QJsonArray{QJsonObject{{QStringLiteral("members"), members}}}));
        return;
    }
    if (name == QLatin1String("player_activity")) {
        if (args.size() < 2 || !args.at(1).isObject()) {
            return;
        }
        // Pass on only the fields the clients read, with sizes capped, under the sender's real id.
        const QJsonObject in = args.at(1).toObject();
        QJsonObject out;
        const QJsonValue activity = in.value(QStringLiteral("activity"));
        // A field of the wrong type or above its length is left out, and the rest is still passed
        // on.
        if (activity.isString() && activity.toString().size() <= 16) {
            out.insert(QStringLiteral("activity"), activity);
        }
        const QJsonValue planetId = in.value(QStringLiteral("planetId"));
        // Accepts the id as a number or as a short string and relays it in the form it came.
        if (planetId.isDouble() || (planetId.isString() && planetId.toString().size() <= 32)) {
            out.insert(QStringLiteral("planetId"), planetId);
        }
        const QJsonValue planetName = in.value(QStringLiteral("planetName"));
        if (planetName.isString() && planetName.toString().size() <= kMaxRelayedText) {
            out.insert(QStringLiteral("planetName"), planetName);
        }
        out.insert(QStringLiteral("playerId"), session->userId);
        if (m_cluster) {
            m_cluster->publishActivity(session->userId, out);
        } else if (const auto companyId = m_api.companyOf(session->userId)) {
            sendToMembers(*companyId, session->userId, name, out);
        }
        if (ackId >= 0) {
            send(session, QStringLiteral("43") + QString::number(ackId) + QStringLiteral("[]"));
        }
        return;
    }
    // Unknown events are ignored; an ack request still gets its empty answer so callers do not hang.
    if (ackId >= 0) {
        send(session, QStringLiteral("43") + QString::number(ackId) + QStringLiteral("[]"));
    }
}

void Realtime::sendToUser(qint64 userId, const QString& name, const QJsonObject& payload)
{
    // A copy, re-checked per entry: a send may end a session and change the list underneath us.
    const QList<Session*> sessions = m_byUser.value(userId);
    for (Session* s : sessions) {
        // Until the pointer is found in the current list it is only compared, never followed, so a
        // session deleted during an earlier send is not touched.
        if (m_byUser.value(userId).contains(s)) {
            emitEvent(s, name, payload);
        }
    }
}

void Realtime::sendToMembers(qint64 companyId, qint64 exceptUserId, const QString& name,
                             const QJsonObject& payload)
{
    for (const MemberInfo& m : m_api.members(companyId)) {
        if (m.userId != exceptUserId && isOnline(m.userId)) {
            sendToUser(m.userId, name, payload);
        }
    }
}

// Without a cluster the sessions of this instance are the only ones there are, so the local answer
// is complete.
bool Realtime::isOnlineAnywhere(qint64 userId)
{
    return m_cluster ? m_cluster->isOnline(userId) : isOnline(userId);
}

void Realtime::announcePresence(qint64 userId, bool online)
{
    // With a cluster nothing is sent to local sessions from here; telling the members is left to
    // it.
    if (m_cluster) {
        m_cluster->publishPresence(userId, online);
        return;
    }
    // A user who belongs to no company has no fellow members, so no announcement goes out.
    if (const auto companyId = m_api.companyOf(userId)) {
        sendToMembers(*companyId, userId, QStringLiteral("member_presence"),
                      QJsonObject{{QStringLiteral("playerId"), userId}, {QStringLiteral("online"), online}});
    }
}

void Realtime::surfaceChanged(qint64 companyId, qint64 planetId)
{
    if (m_cluster) {
        m_cluster->publishSurface(companyId, planetId);
        return;
    }
    QJsonObject payload;
    // A planetId of 0 or less names no planet: the key is left out and the clients get an empty
    // object.
    if (planetId > 0) {
        payload.insert(QStringLiteral("planetId"), planetId);
    }
    // The 0 stands where a user to skip would go, so whoever made the change is told as well; this
    // relies on no user having the id 0.
    sendToMembers(companyId, 0, QStringLiteral("surface_update"), payload);
}

void Realtime::memberJoined(qint64 companyId, qint64 userId)
{
    if (m_cluster) {
        m_cluster->publishJoined(companyId, userId);
        return;
    }
    // The new member is left out, and the others learn the actual state: someone who joins without
    // an open session here is reported with online false.
    sendToMembers(
        companyId, userId, QStringLiteral("member_presence"),
        QJsonObject{{QStringLiteral("playerId"), userId}, {QStringLiteral("online"), isOnline(userId)}});
}
