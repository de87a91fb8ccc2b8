/*
 * Builds the server's parts in the order they depend on each other and takes them down again.
 * startOffline() opens the store, prepares the world and then creates the tick, the realtime
 * channel and, on a shared store, the cluster; start() adds the HTTP listener and sets the timers
 * going. A failed start leaves the parts built so far in place. shutdown(), which the destructor
 * also runs, therefore checks which of them exist.
 */
#include "server_app.h"

#include "cluster.h"
#include "database.h"
#include "http_server.h"
#include "production.h"
#include "realtime.h"
#include "security.h"

#include <QDateTime>

ServerApp::ServerApp(const ServerSettings& settings, Clock clock, QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = []() { return QDateTime::currentSecsSinceEpoch(); };
    }
}

ServerApp::~ServerApp()
{
    shutdown();
}

bool ServerApp::startOffline(QString* reason)
{
    if (!security::initialise()) {
        *reason = QStringLiteral("libsodium cannot be initialised");
        return false;
    }
    m_db = std::make_unique<Database>(m_settings.dbPath);
    if (!m_db->open(reason)) {
        return false;
    }
    m_api = std::make_unique<Api>(*m_db, m_settings, m_clock);
    try {
        m_api->ensureWorld();
        m_startupLog.clear();
        if (!m_settings.createAccountName.isEmpty()) {
            bool created = false;
            const bool ok = m_api->createAccount(m_settings.createAccountName, m_settings.createAccountEmail,
                                                 m_createAccountPassword, &created, reason);
            // Done before ok is checked, so that a refused account does not leave the password in
            // this member either.
            m_createAccountPassword.fill(QLatin1Char(' '));
            m_createAccountPassword.clear();
            if (!ok) {
                return false;
            }
            m_startupLog.append(
                created
                    ? QStringLiteral("account %1 created").arg(m_settings.createAccountName)
                    : QStringLiteral("account %1 exists; left as it is").arg(m_settings.createAccountName));
        }
        m_startupLog += m_api->resolveAdmins();
        if (m_db->isShared()) {
            // Prepended so that the store line comes before the account and administrator lines
            // already collected.
            m_startupLog.prepend(QStringLiteral("world kept in %1 (instance %2)")
                                     .arg(m_db->description(), m_db->instanceId()));
        }
    } catch (const DbError& e) {
        *reason = QString::fromUtf8(e.what());
        return false;
    }
    m_production = std::make_unique<Production>(*m_db, m_settings.tickMs);
    m_realtime = std::make_unique<Realtime>(*m_api, m_settings);
    connect(m_api.get(), &Api::surfaceChanged, m_realtime.get(), &Realtime::surfaceChanged);
    connect(m_api.get(), &Api::memberJoined, m_realtime.get(), &Realtime::memberJoined);
    if (m_db->isShared()) {
        m_cluster = std::make_unique<Cluster>(*m_db, *m_api, *m_realtime);
        if (!m_cluster->start()) {
            *reason = QStringLiteral("cannot listen for events on %1").arg(m_db->description());
            return false;
        }
        // Set only once start() has succeeded; until then Realtime has no cluster and sends events
        // straight to its own sessions.
        m_realtime->setCluster(m_cluster.get());
        connect(m_production.get(), &Production::ticked, m_cluster.get(),
                [this]() { m_cluster->sweep(m_clock()); });
        // An idle instance notices a lost store (and its return) within a second, so that its
        // event subscription and its claim on the tick come back without waiting for a request.
        m_watchdog.setInterval(1000);
        connect(&m_watchdog, &QTimer::timeout, this, [this]() {
            if (m_db->available()) {
                try {
                    // Only the round trip matters: the result is dropped, and a DbError is
                    // swallowed because the next timeout tries again.
                    m_db->scalar(QStringLiteral("SELECT 1"));
                } catch (const DbError&) {
                }
            }
        });
    }
    return true;
}

bool ServerApp::start(QString* reason)
{
    if (!startOffline(reason)) {
        return false;
    }
    m_http = std::make_unique<HttpServer>(*m_api, *m_realtime);
    m_http->setTrustedProxies(m_settings.trustedProxies);
    QHostAddress address;
    // QHostAddress parses literal addresses and resolves no names, so localhost is mapped by hand
    // to the IPv4 loopback address.
    if (m_settings.host == QLatin1String("localhost")) {
        address = QHostAddress::LocalHost;
    } else if (!address.setAddress(m_settings.host)) {
        *reason = QStringLiteral("not an IP address: %1").arg(m_settings.host);
        return false;
    }
    if (!m_http->listen(address, m_settings.port, reason)) {
        return false;
    }
    // The tick starts after listen() has succeeded, so a port that is taken leaves no production
    // running.
    m_production->start();
    if (m_db->isShared()) {
        m_watchdog.start();
    }
    return true;
}

void ServerApp::shutdown()
{
    if (m_http) {
        m_http->stopListening();
    }
    if (m_production) {
        m_production->stop();
    }
    m_watchdog.stop();
    if (m_realtime) {
        m_realtime->closeAll();
    }
    // Users go before what they use: the HTTP server was given the Api and Realtime by reference,
    // and Realtime keeps a reference to the Api and a plain pointer to the cluster. The store goes
    // last.
    m_http.reset();
    m_realtime.reset();
    m_cluster.reset();
    m_production.reset();
    m_api.reset();
    if (m_db) {
        m_db->close();
    }
    m_db.reset();
}

quint16 ServerApp::port() const
{
    return m_http ? m_http->port() : 0;
}
