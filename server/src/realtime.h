#pragma once

#include "settings.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>

class Api;
class Cluster;
class QWebSocket;

// Socket.IO (protocol 5 over Engine.IO 4, WebSocket only) sessions and the company rooms.
class Realtime : public QObject
{
    Q_OBJECT

public:
    Realtime(Api& api, const ServerSettings& settings, QObject* parent = nullptr);
    ~Realtime() override;

    // Takes an upgraded WebSocket and starts an Engine.IO session on it.
    void accept(QWebSocket* socket);
    // Closes every session (shutdown).
    void closeAll();
    // Number of open Engine.IO sessions.
    int sessionCount() const { return static_cast<int>(m_sessions.size()); }

    // Tells every connected member of the company that a planet's surface changed.
    void surfaceChanged(qint64 companyId, qint64 planetId);
    // Tells the company's connected members that a player joined.
    void memberJoined(qint64 companyId, qint64 userId);

    // Routes presence, activity and surface events through the instances sharing the store
    // (PostgreSQL); without one they go straight to this process's sessions.
    void setCluster(Cluster* cluster) { m_cluster = cluster; }
    // Sends an event to this process's sessions of a company's members, but not to exceptUserId.
    void sendToMembers(qint64 companyId, qint64 exceptUserId, const QString& name,
                       const QJsonObject& payload);
    // Whether the player has a session on this process.
    bool isOnline(qint64 userId) const { return m_byUser.contains(userId); }

private:
    // One Engine.IO session and its Socket.IO connection on the default namespace.
    struct Session
    {
        QWebSocket* socket = nullptr; // transport (owned; deleted later on close)
        bool connected = false;       // the namespace CONNECT succeeded
        bool closing = false;         // close already started
        qint64 userId = 0;            // player, once connected
        bool awaitingPong = false;    // a ping went out and no pong came yet
        QTimer heartbeat;             // ping interval, then pong deadline
        QTimer connectDeadline;       // CONNECT must arrive in time
    };

    void onText(Session* session, const QString& frame);
    void onSocketPacket(Session* session, const QString& packet);
    void onConnectPacket(Session* session, const QString& nsp, const QString& json);
    void onEvent(Session* session, const QJsonArray& args, qint64 ackId);
    void onHeartbeat(Session* session);
    void close(Session* session);
    void forget(Session* session);
    void send(Session* session, const QString& frame);
    void emitEvent(Session* session, const QString& name, const QJsonObject& payload);
    void sendToUser(qint64 userId, const QString& name, const QJsonObject& payload);
    void announcePresence(qint64 userId, bool online);
    bool isOnlineAnywhere(qint64 userId);

    Api& m_api;                              // token checks and membership
    ServerSettings m_settings;               // heartbeat timing
    QHash<QWebSocket*, Session*> m_sessions; // open sessions
    QHash<qint64, QList<Session*>> m_byUser; // connected sessions per player
    Cluster* m_cluster = nullptr;            // other instances on the same store, if any
};
