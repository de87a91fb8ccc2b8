#pragma once

#include <QJsonObject>
#include <QObject>

class Api;
class Database;
class Realtime;

// Realtime events between the instances that share one PostgreSQL store. Every presence change,
// relayed activity and surface change goes out as a NOTIFY on one channel with a small JSON
// payload of ids; every instance, the sender included, hears it in commit order and hands it to
// its own sessions after reading the rest from the store. Per empire, members therefore see the
// events in the same order whichever instance they are connected to.
class Cluster : public QObject
{
    Q_OBJECT

public:
    // The channel every instance listens on.
    static constexpr const char* kChannel = "velmora_events";

    Cluster(Database& db, Api& api, Realtime& realtime, QObject* parent = nullptr);

    // Subscribes to the channel; false when the store refuses.
    bool start();

    // A player's first session on this instance opened (online) or its last one closed.
    void publishPresence(qint64 userId, bool online);
    // A player's activity, already cleaned, for the other members of their company.
    void publishActivity(qint64 userId, const QJsonObject& activity);
    // A planet's surface changed for a company (planetId 0: possibly every planet).
    void publishSurface(qint64 companyId, qint64 planetId);
    // A player joined a company.
    void publishJoined(qint64 companyId, qint64 userId);

    // Whether the player has a session on any live instance.
    bool isOnline(qint64 userId);

    // Clears what instances that are gone left behind (their presence, old activity rows) and
    // tells the members concerned; run by the instance that holds the tick.
    void sweep(qint64 now);

    // Handles one payload heard on the channel (public for tests).
    void onNotification(const QByteArray& payload);

private:
    void publish(const QJsonObject& event);
    void presenceRow(qint64 userId, bool online, const QString& instanceId);

    Database& m_db;       // the shared store
    Api& m_api;           // memberships
    Realtime& m_realtime; // this instance's sessions
};
