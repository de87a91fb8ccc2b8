#pragma once

#include "api.h"
#include "settings.h"

#include <QObject>
#include <QTimer>
#include <memory>

class Cluster;
class Database;
class HttpServer;
class Production;
class Realtime;

// The whole server: store, REST interface, realtime channel and tick, wired together.
class ServerApp : public QObject
{
    Q_OBJECT

public:
    explicit ServerApp(const ServerSettings& settings, Clock clock = {}, QObject* parent = nullptr);
    ~ServerApp() override;

    // Opens the store, prepares the world and starts listening; false with a reason otherwise.
    bool start(QString* reason);
    // Opens the store and prepares the world without listening (in-process use).
    bool startOffline(QString* reason);
    // Stops listening and the tick, closes sessions and the store.
    void shutdown();

    // The password of the account that --create-account names; used once at start, then forgotten.
    void setCreateAccountPassword(const QString& password) { m_createAccountPassword = password; }
    // Lines for the start-up log (accounts created, administrators resolved); never secrets.
    QStringList startupLog() const { return m_startupLog; }

    // The bound port (after start).
    quint16 port() const;
    // The REST interface, for in-process callers.
    Api& api() { return *m_api; }
    // The production tick, for in-process callers.
    Production& production() { return *m_production; }
    // The realtime channel.
    Realtime& realtime() { return *m_realtime; }
    // The store.
    Database& database() { return *m_db; }

private:
    ServerSettings m_settings;                // start-up settings
    Clock m_clock;                            // time source
    std::unique_ptr<Database> m_db;           // store
    std::unique_ptr<Api> m_api;               // REST interface
    std::unique_ptr<Production> m_production; // tick
    std::unique_ptr<Realtime> m_realtime;     // Socket.IO sessions
    std::unique_ptr<Cluster> m_cluster;       // events between instances (PostgreSQL only)
    QTimer m_watchdog;                        // notices a lost or returning PostgreSQL store
    std::unique_ptr<HttpServer> m_http;       // listening front door
    QString m_createAccountPassword;          // for --create-account, cleared after use
    QStringList m_startupLog;                 // what start-up did, for the operator
};
