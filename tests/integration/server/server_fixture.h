#pragma once

#include "postgres_test_db.h"
#include "server_app.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

// The Qt application object that SQL drivers need; made once per test program.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "server-tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        new QCoreApplication(argc, argv);
    }
}

// An answer as the tests look at it.
struct Reply
{
    int status = 0;   // HTTP status
    QJsonObject json; // body parsed as an object (empty when it is not one)
    QByteArray raw;   // body as sent
};

// The stores every server test runs against.
enum class Store {
    Sqlite,   // in memory, the embedded default
    Postgres, // a fresh database in the cluster scripts/test starts
};

inline std::string storeName(const ::testing::TestParamInfo<Store>& info)
{
    return info.param == Store::Sqlite ? "Sqlite" : "Postgres";
}

// Runs every case of a fixture class once per store.
#define VELMORA_ON_EVERY_STORE(Fixture)                                                                      \
    INSTANTIATE_TEST_SUITE_P(Stores, Fixture, ::testing::Values(Store::Sqlite, Store::Postgres), storeName)

// An in-process server on a fresh database of the store under test, with a clock the test moves
// by hand.
class ServerFixture : public ::testing::TestWithParam<Store>
{
protected:
    void SetUp() override
    {
        ensureApplication();
        ServerSettings settings;
        settings.dbPath = QStringLiteral(":memory:");
        if (GetParam() == Store::Postgres) {
            if (const QString why = pgtest::unavailableReason(); !why.isEmpty()) {
                GTEST_SKIP() << why.toStdString();
            }
            m_postgres = std::make_unique<pgtest::TemporaryDatabase>();
            ASSERT_TRUE(m_postgres->error().isEmpty()) << m_postgres->error().toStdString();
            settings.dbPath = m_postgres->address();
        }
        settings.fastPasswordHashing = true;
        // "warden" is listed but has no account: it grants nothing and nobody may take the name.
        settings.admins = {QStringLiteral("admin"), QStringLiteral("warden")};
        settings.createAccountName = QStringLiteral("admin");
        settings.createAccountEmail = QStringLiteral("admin@example.org");
        settings.startCredits = 1600;
        configure(settings);
        m_server = std::make_unique<ServerApp>(settings, [this]() { return m_now; });
        m_server->setCreateAccountPassword(QStringLiteral("password-1"));
        QString reason;
        ASSERT_TRUE(m_server->startOffline(&reason)) << reason.toStdString();
    }

    void TearDown() override
    {
        m_server.reset();
        m_postgres.reset();
    }

    // Lets a test change the settings before the server starts.
    virtual void configure(ServerSettings& settings) { (void)settings; }

    // Sends one request; body is sent as given (a QJsonObject is serialised first).
    Reply call(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
               const QString& token = {}, const QString& peer = QStringLiteral("127.0.0.1"))
    {
        HttpRequest request;
        request.method = method;
        const qsizetype q = path.indexOf('?');
        request.path = q < 0 ? path : path.left(q);
        request.query = q < 0 ? QByteArray() : path.mid(q + 1);
        request.body = body;
        request.peer = QHostAddress(peer);
        if (!token.isEmpty()) {
            request.headers.append({"authorization", "Bearer " + token.toLatin1()});
        }
        const HttpResponse response = m_server->api().handle(request);
        Reply reply;
        reply.status = response.status;
        reply.raw = response.body;
        reply.json = QJsonDocument::fromJson(response.body).object();
        return reply;
    }

    Reply call(const QByteArray& method, const QByteArray& path, const QJsonObject& body,
               const QString& token)
    {
        return call(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), token);
    }

    // Registers a player and returns their token.
    QString signUp(const QString& name)
    {
        const Reply r = call(
            "POST", "/api/auth/register",
            QJsonObject{{"username", name}, {"email", name + "@example.org"}, {"password", "password-1"}},
            {});
        EXPECT_EQ(r.status, 201) << r.raw.toStdString();
        return r.json.value("accessToken").toString();
    }

    // Signs in with the password every test account uses and returns the token.
    QString logIn(const QString& name)
    {
        const Reply r = call("POST", "/api/auth/login",
                             QJsonObject{{"email", name + "@example.org"}, {"password", "password-1"}}, {});
        EXPECT_EQ(r.status, 200) << r.raw.toStdString();
        return r.json.value("accessToken").toString();
    }

    // The administrator made at start, signed in and with a company; returns the token.
    QString adminFounder()
    {
        const QString token = logIn(QStringLiteral("admin"));
        EXPECT_EQ(call("POST", "/api/economy/company", QJsonObject{{"name", "admin Corp"}}, token).status,
                  201);
        return token;
    }

    // Registers a player with a company and returns their token.
    QString founder(const QString& name)
    {
        const QString token = signUp(name);
        EXPECT_EQ(call("POST", "/api/economy/company", QJsonObject{{"name", name + " Corp"}}, token).status,
                  201);
        return token;
    }

    // Id of the first planet that has metal_ore and the given size (or any size when empty).
    qint64 orePlanet(const QString& token, const QString& size = {})
    {
        const Reply system = call("GET", "/api/world/system/1", QByteArray(), token);
        for (const QJsonValue ring : system.json.value("rings").toArray()) {
            for (const QJsonValue planet : ring.toObject().value("planets").toArray()) {
                const QJsonObject p = planet.toObject();
                bool ore = false;
                for (const QJsonValue r : p.value("resources").toArray()) {
                    ore = ore || r.toObject().value("resourceType").toString() == "metal_ore";
                }
                if (ore && (size.isEmpty() || p.value("size").toString() == size)) {
                    return p.value("id").toInteger();
                }
            }
        }
        return 0;
    }

    qint64 m_now = 1'800'000'000;                          // fake wall clock, seconds
    std::unique_ptr<pgtest::TemporaryDatabase> m_postgres; // the PostgreSQL variant's database
    std::unique_ptr<ServerApp> m_server;                   // server under test
};

// A full chain of interior modules: the four chain types wired by conveyors, with one extractor.
inline QJsonArray completeChain(int extractorLevel = 1)
{
    auto module = [](const char* type, int x, int z, int level = 1) {
        return QJsonObject{
            {"moduleType", type}, {"x", x}, {"z", z}, {"level", level}, {"direction", QJsonValue()}};
    };
    auto conveyor = [](int fx, int fz, int tx, int tz) {
        return QJsonObject{{"moduleType", "conveyor"},
                           {"x", fx + 50},
                           {"z", fz + 50},
                           {"level", 1},
                           {"direction", QString("%1,%2").arg(tx).arg(tz)}};
    };
    return QJsonArray{module("extractor", 0, 0, extractorLevel),
                      module("foundry", 1, 0),
                      module("constructor", 2, 0),
                      module("landing_pad", 3, 0),
                      conveyor(0, 0, 1, 0),
                      conveyor(2, 0, 3, 0)};
}
