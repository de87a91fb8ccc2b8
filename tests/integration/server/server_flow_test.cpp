// The main player journey through the REST interface, in order, plus the tick,
// cooperation and sign-in rules that depend on time.

#include "production.h"
#include "server_fixture.h"

#include <functional>

namespace {

class FlowTest : public ServerFixture
{
};

VELMORA_ON_EVERY_STORE(FlowTest);

// One request of the journey and what its answer must show.
struct Step
{
    const char* name;                              // what the step does
    QByteArray method;                             // HTTP verb
    std::function<QByteArray()> path;              // path (may use ids learnt earlier)
    std::function<QJsonObject()> body;             // body, or none
    int status;                                    // expected status
    std::function<void(const QJsonObject&)> check; // further checks; may record ids
};

TEST_P(FlowTest, JourneyFromSignUpToAdminReset)
{
    QString token;
    qint64 planet = 0, warehouse = 0, mine = 0;
    const auto none = []() { return QJsonObject(); };
    const auto fixed = [](const char* p) { return [p]() { return QByteArray(p); }; };

    const QList<Step> steps = {
        {"register", "POST", fixed("/api/auth/register"),
         []() {
             return QJsonObject{
                 {"username", "pilot"}, {"email", "a@example.org"}, {"password", "password-1"}};
         },
         201,
         [&](const QJsonObject& j) {
             EXPECT_EQ(j.value("accessToken").toString().size(), 64);
             EXPECT_EQ(j.value("user").toObject().value("username").toString(), "pilot");
             EXPECT_EQ(j.value("user").toObject().value("email").toString(), "a@example.org");
         }},
        {"sign in as the administrator made at start", "POST", fixed("/api/auth/login"),
         []() {
             return QJsonObject{{"email", "admin@example.org"}, {"password", "password-1"}};
         },
         200,
         [&](const QJsonObject& j) {
             token = j.value("accessToken").toString();
             EXPECT_EQ(token.size(), 64);
             EXPECT_EQ(j.value("user").toObject().value("username").toString(), "admin");
         }},
        {"state before company", "GET", fixed("/api/economy/state"), none, 200,
         [](const QJsonObject& j) { EXPECT_TRUE(j.value("needsSetup").toBool()); }},
        {"found company", "POST", fixed("/api/economy/company"),
         []() {
             return QJsonObject{{"name", "  Nova  "}};
         },
         201,
         [](const QJsonObject& j) {
             EXPECT_EQ(j.value("company").toObject().value("name").toString(), "Nova");
             EXPECT_EQ(j.value("company").toObject().value("credits").toInt(), 1600);
         }},
        {"state with company", "GET", fixed("/api/economy/state"), none, 200,
         [](const QJsonObject& j) {
             EXPECT_FALSE(j.value("needsSetup").toBool());
             EXPECT_TRUE(j.value("inventory").isArray());
         }},
        {"star system", "GET", fixed("/api/world/system/1"), none, 200,
         [&](const QJsonObject& j) {
             EXPECT_EQ(j.value("rings").toArray().size(), 5);
             EXPECT_TRUE(j.value("starColor").toString().startsWith('#'));
             planet = orePlanet(token, "medium");
             ASSERT_GT(planet, 0);
         }},
        {"market", "GET", fixed("/api/world/system/1/market"), none, 200,
         [](const QJsonObject& j) {
             const QJsonObject prices = j.value("market").toObject().value("basePrices").toObject();
             EXPECT_EQ(prices.value("metal_ore").toInt(), 2);
             EXPECT_EQ(prices.value("metal_ingot").toInt(), 6);
             EXPECT_EQ(prices.value("metal_plate").toInt(), 15);
         }},
        {"first visit places the warehouse", "GET",
         [&]() { return QByteArray("/api/surface/planets/") + QByteArray::number(planet) + "/facilities"; },
         none, 200,
         [&](const QJsonObject& j) {
             const QJsonArray f = j.value("facilities").toArray();
             ASSERT_EQ(f.size(), 1);
             EXPECT_EQ(f[0].toObject().value("facilityType").toString(), "warehouse");
             EXPECT_DOUBLE_EQ(f[0].toObject().value("phi").toDouble(), 1.2);
             EXPECT_DOUBLE_EQ(f[0].toObject().value("theta").toDouble(), 0.35);
             warehouse = f[0].toObject().value("id").toInteger();
         }},
        {"second visit places nothing more", "GET",
         [&]() { return QByteArray("/api/surface/planets/") + QByteArray::number(planet) + "/facilities"; },
         none, 200, [](const QJsonObject& j) { EXPECT_EQ(j.value("facilities").toArray().size(), 1); }},
        {"sale route of the warehouse", "GET", fixed("/api/ships/routes"), none, 200,
         [&](const QJsonObject& j) {
             const QJsonArray r = j.value("routes").toArray();
             ASSERT_EQ(r.size(), 1);
             EXPECT_EQ(r[0].toObject().value("fromWarehouseId").toInteger(), warehouse);
             EXPECT_EQ(r[0].toObject().value("percentToSend").toInt(), 25);
         }},
        {"place a mining building", "POST",
         [&]() { return QByteArray("/api/surface/planets/") + QByteArray::number(planet) + "/facilities"; },
         []() {
             return QJsonObject{{"facilityType", "mining_building"}, {"phi", 0.4}, {"theta", 2.0}};
         },
         201,
         [&](const QJsonObject& j) {
             mine = j.value("facility").toObject().value("id").toInteger();
             EXPECT_EQ(j.value("facility").toObject().value("level").toInt(), 1);
         }},
        {"credits paid", "GET", fixed("/api/economy/state"), none, 200,
         [](const QJsonObject& j) {
             EXPECT_EQ(j.value("company").toObject().value("credits").toInt(), 1300);
         }},
        {"stats while the interior is empty", "GET",
         [&]() { return QByteArray("/api/surface/planets/") + QByteArray::number(planet) + "/stats"; }, none,
         200,
         [&](const QJsonObject& j) {
             EXPECT_TRUE(j.value("perTick").toObject().isEmpty());
             const QJsonArray f = j.value("facilities").toArray();
             ASSERT_EQ(f.size(), 1);
             EXPECT_EQ(f[0].toObject().value("facilityId").toInteger(), mine);
             EXPECT_FALSE(f[0].toObject().value("active").toBool());
             EXPECT_EQ(j.value("credits").toInt(), 1300);
         }},
        {"save a complete interior", "PUT",
         [&]() { return QByteArray("/api/surface/facilities/") + QByteArray::number(mine) + "/interior"; },
         []() {
             return QJsonObject{{"modules", completeChain()}};
         },
         200,
         [](const QJsonObject& j) {
             const QJsonArray m = j.value("modules").toArray();
             ASSERT_EQ(m.size(), 6);
             EXPECT_TRUE(m[0].toObject().contains("id"));
             EXPECT_TRUE(m[0].toObject().value("direction").isNull());
             EXPECT_EQ(m[4].toObject().value("direction").toString(), "1,0");
         }},
        {"stats with a complete chain", "GET",
         [&]() { return QByteArray("/api/surface/planets/") + QByteArray::number(planet) + "/stats"; }, none,
         200,
         [](const QJsonObject& j) {
             EXPECT_EQ(j.value("perTick").toObject().value("metal_plate").toInt(), 2);
             EXPECT_TRUE(j.value("facilities").toArray()[0].toObject().value("active").toBool());
         }},
        {"research transport", "POST", fixed("/api/research/basic_transport"), none, 200,
         [](const QJsonObject& j) {
             EXPECT_TRUE(j.value("ok").toBool());
             EXPECT_EQ(j.value("unlockedTechs").toArray(), QJsonArray{"basic_transport"});
         }},
        {"research list", "GET", fixed("/api/research"), none, 200,
         [](const QJsonObject& j) {
             EXPECT_EQ(j.value("unlockedTechs").toArray(), QJsonArray{"basic_transport"});
         }},
        {"surface route", "POST", fixed("/api/surface/routes"),
         [&]() {
             return QJsonObject{{"fromFacilityId", warehouse}, {"toFacilityId", QString::number(mine)}};
         },
         201,
         [&](const QJsonObject& j) {
             EXPECT_EQ(j.value("route").toObject().value("fromFacilityId").toInteger(), warehouse);
             EXPECT_EQ(j.value("route").toObject().value("toFacilityId").toInteger(), mine);
         }},
        {"planet routes", "GET",
         [&]() { return QByteArray("/api/surface/planets/") + QByteArray::number(planet) + "/routes"; }, none,
         200, [](const QJsonObject& j) { EXPECT_EQ(j.value("routes").toArray().size(), 1); }},
        {"admin check", "GET", fixed("/api/admin/me"), none, 200,
         [](const QJsonObject& j) {
             EXPECT_TRUE(j.value("admin").toBool());
             EXPECT_EQ(j.value("username").toString(), "admin");
         }},
        {"admin reset", "POST", fixed("/api/admin/reset-player"),
         []() {
             return QJsonObject{{"username", "admin"}, {"resetCreditsTo", 500}, {"wipeActionLog", true}};
         },
         200,
         [](const QJsonObject& j) {
             const QJsonObject r = j.value("result").toObject();
             EXPECT_EQ(r.value("username").toString(), "admin");
             EXPECT_EQ(r.value("creditsAfterReset").toInt(), 500);
             EXPECT_TRUE(r.value("wipedActionLog").toBool());
             const QJsonObject d = r.value("deleted").toObject();
             EXPECT_EQ(d.value("facilities").toInt(), 2);
             EXPECT_EQ(d.value("planetFacilities").toInt(), 1);
             EXPECT_EQ(d.value("transportRoutes").toInt(), 2); // the surface route and the sale route
             EXPECT_EQ(d.value("researchUnlocks").toInt(), 1);
             EXPECT_EQ(d.value("inventories").toInt(), 0);
             // created at start, login, company, warehouse visit, placement, interior, research, route.
             EXPECT_EQ(d.value("actionLog").toInt(), 8);
             for (const char* key : {"marketOrders", "marketTrades", "contracts"}) {
                 EXPECT_EQ(d.value(key).toInt(), 0) << key;
             }
         }},
        {"state after reset", "GET", fixed("/api/economy/state"), none, 200,
         [](const QJsonObject& j) {
             EXPECT_EQ(j.value("company").toObject().value("credits").toInt(), 500);
             EXPECT_TRUE(j.value("inventory").toArray().isEmpty());
         }},
        {"research after reset", "GET", fixed("/api/research"), none, 200,
         [](const QJsonObject& j) { EXPECT_TRUE(j.value("unlockedTechs").toArray().isEmpty()); }},
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const QJsonObject body = step.body();
        const Reply r = body.isEmpty() ? call(step.method, step.path(), QByteArray(), token)
                                       : call(step.method, step.path(), body, token);
        ASSERT_EQ(r.status, step.status) << r.raw.toStdString();
        step.check(r.json);
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

TEST_P(FlowTest, TickProducesIntoTheWarehouseAndSalesPayCredits)
{
    const QString token = founder("miner");
    const qint64 planet = orePlanet(token, "medium");
    const QByteArray facilities = "/api/surface/planets/" + QByteArray::number(planet) + "/facilities";
    const qint64 warehouse = call("GET", facilities, QByteArray(), token)
                                 .json.value("facilities")
                                 .toArray()[0]
                                 .toObject()
                                 .value("id")
                                 .toInteger();
    const auto place = [&](double phi) {
        return call("POST", facilities,
                    QJsonObject{{"facilityType", "mining_building"}, {"phi", phi}, {"theta", 1.0}}, token)
            .json.value("facility")
            .toObject()
            .value("id")
            .toInteger();
    };
    const qint64 active = place(0.3);
    const qint64 idle = place(2.5);
    ASSERT_EQ(call("PUT", "/api/surface/facilities/" + QByteArray::number(active) + "/interior",
                   QJsonObject{{"modules", completeChain(3)}}, token)
                  .status,
              200);
    // Three lone extractors: no chain, so raw ore.
    QJsonArray extractors;
    for (int x = 0; x < 3; ++x) {
        extractors.append(QJsonObject{{"moduleType", "extractor"}, {"x", x}, {"z", 0}, {"level", 1}});
    }
    ASSERT_EQ(call("PUT", "/api/surface/facilities/" + QByteArray::number(idle) + "/interior",
                   QJsonObject{{"modules", extractors}}, token)
                  .status,
              200);

    const QJsonObject stats =
        call("GET", "/api/surface/planets/" + QByteArray::number(planet) + "/stats", QByteArray(), token)
            .json;
    EXPECT_EQ(stats.value("perTick").toObject().value("metal_plate").toInt(), 7); // floor(1*10*3/4)
    EXPECT_EQ(stats.value("perTick").toObject().value("metal_ore").toInt(), 3);

    // Tick 1: +7 plates, +3 ore; the 25 % route sells floor(7/4)=1 plate and floor(3/4)=0 ore.
    // Tick 2: 13 plates, 6 ore; sells 3 plates and 1 ore.
    m_server->production().runTick();
    m_server->production().runTick();
    const QJsonArray inventory =
        call("GET", "/api/ships/warehouse/" + QByteArray::number(warehouse) + "/inventory", QByteArray(),
             token)
            .json.value("inventory")
            .toArray();
    ASSERT_EQ(inventory.size(), 2);
    EXPECT_EQ(inventory[0].toObject().value("resourceType").toString(), "metal_ore");
    EXPECT_EQ(inventory[0].toObject().value("amount").toInt(), 5);
    EXPECT_EQ(inventory[1].toObject().value("resourceType").toString(), "metal_plate");
    EXPECT_EQ(inventory[1].toObject().value("amount").toInt(), 10);
    const QJsonObject state = call("GET", "/api/economy/state", QByteArray(), token).json;
    EXPECT_EQ(state.value("company").toObject().value("credits").toInt(), 1600 - 600 + 4 * 15 + 1 * 2);
    EXPECT_EQ(state.value("inventory").toArray(), inventory);

    // Without a sale route the stock only grows.
    const qint64 route = call("GET", "/api/ships/routes", QByteArray(), token)
                             .json.value("routes")
                             .toArray()[0]
                             .toObject()
                             .value("id")
                             .toInteger();
    EXPECT_EQ(call("DELETE", "/api/ships/routes/" + QByteArray::number(route), QByteArray(), token).status,
              200);
    m_server->production().runTick();
    const QJsonObject after = call("GET", "/api/economy/state", QByteArray(), token).json;
    EXPECT_EQ(after.value("company").toObject().value("credits"),
              state.value("company").toObject().value("credits"));
    EXPECT_EQ(after.value("inventory").toArray()[1].toObject().value("amount").toInt(), 17);

    // A new route at 100 % empties every priced stock in one tick.
    ASSERT_EQ(call("POST", "/api/ships/routes",
                   QJsonObject{{"fromWarehouseId", warehouse}, {"percentToSend", 100}}, token)
                  .status,
              201);
    m_server->production().runTick();
    const QJsonObject sold = call("GET", "/api/economy/state", QByteArray(), token).json;
    for (const QJsonValue line : sold.value("inventory").toArray()) {
        EXPECT_EQ(line.toObject().value("amount").toInt(), 0);
    }
}

TEST_P(FlowTest, InvitationsJoinTheInvitersCompanyUntilTheyExpire)
{
    const QString owner = founder("owner");
    const Reply invite = call("POST", "/api/coop/invite", QByteArray(), owner);
    ASSERT_EQ(invite.status, 200);
    const QString code = invite.json.value("token").toString();
    EXPECT_TRUE(QRegularExpression("^[a-z0-9]{8}$").match(code).hasMatch()) << code.toStdString();

    const QString ally = signUp("ally");
    const Reply joined = call("POST", "/api/coop/join/" + code.toLatin1(), QByteArray(), ally);
    ASSERT_EQ(joined.status, 200) << joined.raw.toStdString();
    EXPECT_TRUE(joined.json.value("ok").toBool());
    EXPECT_EQ(joined.json.value("company").toObject().value("name").toString(), "owner Corp");
    EXPECT_EQ(call("GET", "/api/economy/state", QByteArray(), ally)
                  .json.value("company")
                  .toObject()
                  .value("name")
                  .toString(),
              "owner Corp");
    EXPECT_EQ(call("POST", "/api/coop/join/" + code.toLatin1(), QByteArray(), ally).status, 409);

    const auto members =
        m_server->api().members(joined.json.value("company").toObject().value("id").toInteger());
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].role, "owner");
    EXPECT_EQ(members[1].role, "member");

    // Reusable within its day, refused after.
    m_now += 24 * 3600 - 1;
    EXPECT_EQ(call("POST", "/api/coop/join/" + code.toLatin1(), QByteArray(), signUp("second")).status, 200);
    m_now += 2;
    const Reply late = call("POST", "/api/coop/join/" + code.toLatin1(), QByteArray(), signUp("third"));
    EXPECT_EQ(late.status, 404);
    EXPECT_EQ(late.json.value("error").toString(), "Invitation not found");
}

TEST_P(FlowTest, FailedLoginsFromOneAddressAreThrottledForAMinute)
{
    signUp("victim");
    const QJsonObject wrong{{"email", "victim@example.org"}, {"password", "wrong-password"}};
    const QJsonObject right{{"email", "victim@example.org"}, {"password", "password-1"}};
    const QByteArray wrongBody = QJsonDocument(wrong).toJson();
    const QByteArray rightBody = QJsonDocument(right).toJson();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(call("POST", "/api/auth/login", wrongBody, QByteArray(), "10.0.0.1").status, 401);
    }
    const Reply blocked = call("POST", "/api/auth/login", rightBody, QByteArray(), "10.0.0.1");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.json.value("error").toString(), "Too many attempts");
    EXPECT_EQ(call("POST", "/api/auth/login", rightBody, QByteArray(), "10.0.0.2").status, 200);
    m_now += 61;
    const Reply later = call("POST", "/api/auth/login", rightBody, QByteArray(), "10.0.0.1");
    EXPECT_EQ(later.status, 200);
    EXPECT_EQ(later.json.value("accessToken").toString().size(), 64);
}

TEST_P(FlowTest, TokensLastThirtyDaysAndEachLoginIssuesANewOne)
{
    const QString first = signUp("traveller");
    const QString second =
        call("POST", "/api/auth/login",
             QJsonObject{{"email", "TRAVELLER@example.org"}, {"password", "password-1"}}, {})
            .json.value("accessToken")
            .toString();
    EXPECT_NE(first, second);
    EXPECT_EQ(call("GET", "/api/economy/state", QByteArray(), first).status, 200);
    m_now += 30 * 24 * 3600;
    EXPECT_EQ(call("GET", "/api/economy/state", QByteArray(), first).status, 401);
}

} // namespace

namespace {

TEST_P(FlowTest, ALostDatabaseAnswers503ThenReconnectsWithNothingAcknowledgedLost)
{
    if (GetParam() != Store::Postgres) {
        GTEST_SKIP() << "an embedded SQLite store cannot be lost";
    }
    const QString token = founder(QStringLiteral("steady"));
    const qint64 planet = orePlanet(token);
    ASSERT_EQ(call("POST", "/api/surface/planets/" + QByteArray::number(planet) + "/facilities",
                   QJsonObject{{"facilityType", "mining_building"}, {"phi", 0.5}, {"theta", 2.5}}, token)
                  .status,
              201);
    // The database server drops this server's session, as on a restart or failover.
    const QString database = m_postgres->address().section('/', 3).section('?', 0, 0);
    ASSERT_EQ(
        pgtest::maintenance(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'")
                .arg(database)),
        QString());
    EXPECT_EQ(call("GET", "/api/economy/state", QByteArray(), token).status, 503);
    const Reply state = call("GET", "/api/economy/state", QByteArray(), token);
    ASSERT_EQ(state.status, 200) << state.raw.toStdString();
    EXPECT_EQ(state.json.value("company").toObject().value("credits").toInt(), 1300);
}

} // namespace
