// Every refusal the REST interface gives, with its status and text, and the
// guarantee that refused requests and other empires change or reveal nothing.

#include "production.h"
#include "server_fixture.h"

#include <QUrl>
#include <functional>

namespace {

// A world with three players: "admin" (administrator), "alice" (a company with a
// mining building), "bob" (no company), plus "poor" (a company with no credits).
class ErrorsTest : public ServerFixture
{
protected:
    // Builds the world through the same REST calls a client would make, so the ids and tokens used
    // below are ones the server handed out. GoogleTest runs it anew for each test and store, on a
    // fresh database, so the tests share no state.
    void SetUp() override
    {
        // The base class starts the server, so it must run before the first call below.
        ServerFixture::SetUp();
        // GTEST_SKIP and ASSERT_TRUE in the base SetUp return from that function alone. Without
        // this check the code would go on to use a server that was never created.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The admin account is made at server start from the settings, so this signs in rather
        // than registering.
        admin = adminFounder();
        alice = founder("alice");
        // Bob must stay without a company, since the company name and invitation refusals in the
        // first test depend on it.
        bob = signUp("bob");
        poor = founder("poor");
        planet = orePlanet(alice, "small");
        // orePlanet answers 0 when no planet matches, and the paths built from the id below would
        // then be meaningless.
        ASSERT_GT(planet, 0);
        const QByteArray facilities = "/api/surface/planets/" + QByteArray::number(planet) + "/facilities";
        // The first look at a planet's facilities gives the empire its warehouse there, so this
        // GET both creates alice's warehouse and, as the first entry of the list, yields its id.
        warehouse = call("GET", facilities, QByteArray(), alice)
                        .json.value("facilities")
                        .toArray()[0]
                        .toObject()
                        .value("id")
                        .toInteger();
        // Besides giving the tests a mine, this placement uses up the small planet: the "small
        // planet full" case relies on a further building finding no slot.
        const Reply placed =
            call("POST", facilities,
                 QJsonObject{{"facilityType", "mining_building"}, {"phi", 0.5}, {"theta", 0.5}}, alice);
        ASSERT_EQ(placed.status, 201);
        mine = placed.json.value("facility").toObject().value("id").toInteger();
        // A second planet of another size guarantees a different planet, which the "route across
        // planets" case needs.
        otherPlanet = orePlanet(alice, "giant");
        // This is alice's first visit to the giant planet, so it creates a second warehouse and
        // counts as the second visit in the action log total checked later.
        otherWarehouse =
            call("GET", "/api/surface/planets/" + QByteArray::number(otherPlanet) + "/facilities",
                 QByteArray(), alice)
                .json.value("facilities")
                .toArray()[0]
                .toObject()
                .value("id")
                .toInteger();
        // Poor has to found the company first and lose the credits afterwards, so that the
        // requests made with this token fail for lack of credits and not for lack of a company.
        // The action log is left alone.
        ASSERT_EQ(call("POST", "/api/admin/reset-player",
                       QJsonObject{{"username", "poor"}, {"resetCreditsTo", 0}, {"wipeActionLog", false}},
                       admin)
                      .status,
                  200);
    }

    // Everything of alice's that a refused request must leave as it was.
    QByteArray aliceSnapshot()
    {
        // The raw bodies are joined and later compared byte for byte, so a change in a value, an
        // order or a field shows up. This works because the test clock stands still and production
        // runs only when a test calls runTick.
        QByteArray s;
        // The first three entries are spelled as QByteArray because a braced list in a range-for
        // needs one common element type, and the concatenated paths are QByteArray too. SetUp has
        // already visited the planet, so reading its facilities here does not create a warehouse.
        for (const QByteArray& path :
             {QByteArray("/api/economy/state"), QByteArray("/api/research"), QByteArray("/api/ships/routes"),
              "/api/surface/planets/" + QByteArray::number(planet) + "/facilities",
              "/api/surface/planets/" + QByteArray::number(planet) + "/routes",
              "/api/surface/facilities/" + QByteArray::number(mine) + "/interior"}) {
            s += call("GET", path, QByteArray(), alice).raw + '\n';
        }
        return s;
    }

    // These hold access tokens, not user names; an empty one would make call() send no
    // authorization header.
    QString admin, alice, bob, poor;
    // Database ids, filled by SetUp; 0 stands for not found, as in orePlanet.
    qint64 planet = 0, warehouse = 0, mine = 0, otherPlanet = 0, otherWarehouse = 0;
};

// Without this instantiation the TEST_P bodies below would have no parameter to run with.
VELMORA_ON_EVERY_STORE(ErrorsTest);

// One refused request.
struct Refusal
{
    const char* name;                 // what is wrong
    QByteArray method;                // HTTP verb
    // Path, body and token are functions called just before the request is sent, so a row can draw
    // on the fixture's ids and tokens as well as on fixed text.
    std::function<QByteArray()> path; // path
    std::function<QByteArray()> body; // raw body
    std::function<QString()> token;   // who asks (empty: nobody)
    int status;                       // expected status
    QString error;                    // expected error text
};

// Gives the bytes a table row or a raw call needs, in the same compact form that the QJsonObject
// overload of call() sends.
QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TEST_P(ErrorsTest, RefusalsAnswerTheirStatusAndTextAndChangeNothing)
{
    // The inner lambda copies the argument; a reference would dangle, as the parameter is gone
    // once the outer lambda returns.
    const auto p = [](QByteArray path) { return [path]() { return path; }; };
    // An empty object given here is sent as {}, which is valid JSON with its fields missing. That
    // differs from noBody, which sends no bytes.
    const auto b = [](QJsonObject o) { return [o]() { return json(o); }; };
    // Bypasses serialisation, so a row can send text that is not JSON or whose top level is not an
    // object.
    const auto raw = [](QByteArray bytes) { return [bytes]() { return bytes; }; };
    const auto noBody = []() { return QByteArray(); };
    const auto asAlice = [this]() { return alice; };
    const auto asBob = [this]() { return bob; };
    const auto asPoor = [this]() { return poor; };
    const auto asAdmin = [this]() { return admin; };
    // The empty token makes call() leave out the authorization header altogether, which is a
    // different case from sending a wrong token.
    const auto nobody = []() { return QString(); };
    // The strings are copied into the JSON object before the call returns. That lets the "email of
    // 255" row pass a pointer into a temporary: 250 letters plus the 5 characters of "@x.io".
    const auto reg = [](const char* user, const char* email, const char* password) {
        return QJsonObject{{"username", user}, {"email", email}, {"password", password}};
    };
    // The lambda keeps the bare pointer to tail, so callers must pass string literals, which
    // outlive the table.
    const auto planetPath = [this](const char* tail) {
        return [this, tail]() { return "/api/surface/planets/" + QByteArray::number(planet) + tail; };
    };
    const auto minePath = [this](const char* tail) {
        return [this, tail]() { return "/api/surface/facilities/" + QByteArray::number(mine) + tail; };
    };
    // The parameters are QJsonValue rather than double or QString so that a row can send the wrong
    // type, such as phi as the text "1".
    const auto place = [](QJsonValue type, QJsonValue phi, QJsonValue theta) {
        return [=]() { return json(QJsonObject{{"facilityType", type}, {"phi", phi}, {"theta", theta}}); };
    };
    const auto modules = [](QJsonArray list) {
        return [list]() { return json(QJsonObject{{"modules", list}}); };
    };
    // Builds a list of one module with a single aspect open to be wrong at a time. A default
    // QJsonValue is sent as null, which stands for no direction.
    const auto module = [](QJsonValue type, QJsonValue x, QJsonValue level, QJsonValue direction) {
        return QJsonArray{QJsonObject{
            {"moduleType", type}, {"x", x}, {"z", 0}, {"level", level}, {"direction", direction}}};
    };
    // One module more than the 500 named in the error text. The x values run from 0 to 500, so no
    // two modules share a cell and the count is what remains to refuse.
    QJsonArray tooMany;
    for (int i = 0; i < 501; ++i) {
        tooMany.append(QJsonObject{{"moduleType", "extractor"}, {"x", i}, {"z", 0}, {"level", 1}});
    }
    // Sent as a token, as an invitation code and as a facility id. In the path it must be
    // percent-encoded, because it holds spaces, quotes and semicolons.
    const QString sql = QStringLiteral("x'; DROP TABLE users; --");

    const QList<Refusal> refusals = {
        {"short user name", "POST", p("/api/auth/register"), b(reg("ab", "n@x.io", "password-1")), nobody,
         400, "Invalid username"},
        {"user name with a space", "POST", p("/api/auth/register"), b(reg("a b c", "n@x.io", "password-1")),
         nobody, 400, "Invalid username"},
        {"user name of 25", "POST", p("/api/auth/register"),
         b(reg("abcdefghijklmnopqrstuvwxy", "n@x.io", "password-1")), nobody, 400, "Invalid username"},
        {"SQL as user name", "POST", p("/api/auth/register"), b(reg("x' OR '1'='1", "n@x.io", "password-1")),
         nobody, 400, "Invalid username"},
        {"email without @", "POST", p("/api/auth/register"), b(reg("newbie", "nowhere", "password-1")),
         nobody, 400, "Invalid email"},
        {"email with two @", "POST", p("/api/auth/register"), b(reg("newbie", "a@b@c", "password-1")), nobody,
         400, "Invalid email"},
        {"email of 255", "POST", p("/api/auth/register"),
         b(reg("newbie", QByteArray(250, 'a').append("@x.io").constData(), "password-1")), nobody, 400,
         "Invalid email"},
        {"password of 7", "POST", p("/api/auth/register"), b(reg("newbie", "n@x.io", "1234567")), nobody, 400,
         "Invalid password"},
        {"taken email", "POST", p("/api/auth/register"), b(reg("newbie", "ALICE@example.org", "password-1")),
         nobody, 409, "Email already exists"},
        {"taken user name", "POST", p("/api/auth/register"), b(reg("Alice", "n@x.io", "password-1")), nobody,
         409, "Username already exists"},
        {"body not JSON", "POST", p("/api/auth/register"), raw("{username:"), nobody, 400, "Invalid request"},
        {"body an array", "POST", p("/api/auth/register"), raw("[]"), nobody, 400, "Invalid request"},
        {"field missing", "POST", p("/api/auth/register"), b({{"username", "newbie"}, {"email", "n@x.io"}}),
         nobody, 400, "Invalid request"},
        {"field mistyped", "POST", p("/api/auth/register"),
         b({{"username", "newbie"}, {"email", "n@x.io"}, {"password", 12345678}}), nobody, 400,
         "Invalid request"},
        {"wrong password", "POST", p("/api/auth/login"),
         b({{"email", "alice@example.org"}, {"password", "password-2"}}), nobody, 401, "Invalid credentials"},
        {"unknown email", "POST", p("/api/auth/login"),
         b({{"email", "nobody@example.org"}, {"password", "password-1"}}), nobody, 401,
         "Invalid credentials"},
        {"no token", "GET", p("/api/economy/state"), noBody, nobody, 401, "Unauthorized"},
        {"forged token", "GET", p("/api/economy/state"), noBody, []() { return QString(64, 'a'); }, 401,
         "Unauthorized"},
        {"SQL as token", "GET", p("/api/economy/state"), noBody, [sql]() { return sql; }, 401,
         "Unauthorized"},
        {"blank company name", "POST", p("/api/economy/company"), b({{"name", "   "}}), asBob, 400,
         "Invalid company name"},
        {"company name of 61", "POST", p("/api/economy/company"), b({{"name", QString(61, 'n')}}), asBob, 400,
         "Invalid company name"},
        {"second company", "POST", p("/api/economy/company"), b({{"name", "Again"}}), asAlice, 409,
         "Company already exists"},
        {"unknown invitation", "POST", p("/api/coop/join/abcd1234"), noBody, asBob, 404,
         "Invitation not found"},
        {"SQL as invitation", "POST", [sql]() { return "/api/coop/join/" + QUrl::toPercentEncoding(sql); },
         noBody, asBob, 404, "Invitation not found"},
        {"invite without company", "POST", p("/api/coop/invite"), noBody, asBob, 404, "Company not found"},
        {"system 2", "GET", p("/api/world/system/2"), noBody, asAlice, 404, "System not found"},
        {"system id not a number", "GET", p("/api/world/system/1%20OR%201=1"), noBody, asAlice, 404,
         "System not found"},
        {"market of system 2", "GET", p("/api/world/system/2/market"), noBody, asAlice, 404,
         "System not found"},
        {"unknown planet", "GET", p("/api/surface/planets/999/facilities"), noBody, asAlice, 404,
         "Planet not found"},
        {"warehouse placed by hand", "POST", planetPath("/facilities"), place("warehouse", 1.0, 1.0), asAlice,
         400, "Invalid facility type"},
        {"phi above pi", "POST", planetPath("/facilities"), place("mining_building", 3.2, 1.0), asAlice, 400,
         "Invalid coordinates"},
        {"negative phi", "POST", planetPath("/facilities"), place("mining_building", -0.1, 1.0), asAlice, 400,
         "Invalid coordinates"},
        {"theta of two pi", "POST", planetPath("/facilities"),
         place("mining_building", 1.0, 6.2831853071795865), asAlice, 400, "Invalid coordinates"},
        {"phi as text", "POST", planetPath("/facilities"), place("mining_building", "1", 1.0), asAlice, 400,
         "Invalid request"},
        {"small planet full", "POST", planetPath("/facilities"), place("mining_building", 2.0, 3.0), asAlice,
         409, "No free slot on this planet"},
        {"no credits", "POST", planetPath("/facilities"), place("mining_building", 2.0, 3.0), asPoor, 400,
         "Insufficient credits: need 300"},
        {"warehouse demolished", "DELETE",
         [this]() { return "/api/surface/facilities/" + QByteArray::number(warehouse); }, noBody, asAlice,
         403, "Forbidden: the warehouse stays"},
        {"unknown facility", "DELETE", p("/api/surface/facilities/99999"), noBody, asAlice, 404,
         "Facility not found"},
        {"route without transport", "POST", p("/api/surface/routes"),
         [this]() {
             // The same body is accepted with 201 further down, once alice has researched
             // transport, so the missing tech is the sole reason for this refusal.
             return json({{"fromFacilityId", warehouse}, {"toFacilityId", mine}});
         },
         asAlice, 403, "Tech required: basic_transport"},
        {"interior of a warehouse", "GET",
         [this]() { return "/api/surface/facilities/" + QByteArray::number(warehouse) + "/interior"; },
         noBody, asAlice, 400, "Invalid facility type"},
        {"interior of 501", "PUT", minePath("/interior"), modules(tooMany), asAlice, 400,
         "Invalid interior: at most 500 modules"},
        {"module type empty", "PUT", minePath("/interior"), modules(module("", 0, 1, QJsonValue())), asAlice,
         400, "Invalid module"},
        {"module type of 33", "PUT", minePath("/interior"),
         modules(module(QString(33, 't'), 0, 1, QJsonValue())), asAlice, 400, "Invalid module"},
        {"module level 0", "PUT", minePath("/interior"), modules(module("extractor", 0, 0, QJsonValue())),
         asAlice, 400, "Invalid module"},
        {"module x not whole", "PUT", minePath("/interior"),
         modules(module("extractor", 0.5, 1, QJsonValue())), asAlice, 400, "Invalid module"},
        {"module x huge", "PUT", minePath("/interior"), modules(module("extractor", 1e300, 1, QJsonValue())),
         asAlice, 400, "Invalid module"},
        {"direction of 17", "PUT", minePath("/interior"),
         modules(module("conveyor", 50, 1, QString(17, '1'))), asAlice, 400, "Invalid module"},
        {"direction a number", "PUT", minePath("/interior"), modules(module("conveyor", 50, 1, 3)), asAlice,
         400, "Invalid module"},
        {"modules missing", "PUT", minePath("/interior"), b({}), asAlice, 400, "Invalid request"},
        {"unknown tech", "POST", p("/api/research/warp_drive"), noBody, asAlice, 404, "Tech not found"},
        {"prerequisite missing", "POST", p("/api/research/metallurgy"), noBody, asAlice, 400,
         "Requires tech: basic_transport"},
        {"research without credits", "POST", p("/api/research/basic_transport"), noBody, asPoor, 400,
         "Insufficient credits: need 250"},
        {"sale route of 0 %", "POST", p("/api/ships/routes"),
         [this]() {
             // The warehouse is alice's own, so the percentage is the part at fault; this row and
             // the next probe just below 1 and just above 100.
             return json({{"fromWarehouseId", warehouse}, {"percentToSend", 0}});
         },
         asAlice, 400, "Invalid route"},
        {"sale route of 101 %", "POST", p("/api/ships/routes"),
         [this]() {
             return json({{"fromWarehouseId", warehouse}, {"percentToSend", 101}});
         },
         asAlice, 400, "Invalid route"},
        {"sale route from a mine", "POST", p("/api/ships/routes"),
         [this]() {
             // The mine belongs to alice but is no warehouse, and the answer is the same text as
             // for a warehouse that is not hers.
             return json({{"fromWarehouseId", mine}, {"percentToSend", 10}});
         },
         asAlice, 404, "Warehouse not found"},
        {"unknown sale route", "DELETE", p("/api/ships/routes/424242"), noBody, asAlice, 404,
         "Route not found"},
        {"admin check by a player", "GET", p("/api/admin/me"), noBody, asAlice, 403, "Forbidden"},
        {"reset by a player", "POST", p("/api/admin/reset-player"),
         b({{"username", "alice"}, {"resetCreditsTo", 0}}), asAlice, 403, "Forbidden"},
        {"reset by a player of their own account", "POST", p("/api/admin/reset-player"),
         b({{"username", "alice"}, {"resetCreditsTo", 99999}, {"wipeActionLog", true}}), asAlice, 403,
         "Forbidden"},
        {"reset without a token", "POST", p("/api/admin/reset-player"),
         b({{"username", "alice"}, {"resetCreditsTo", 0}}), nobody, 401, "Unauthorized"},
        {"reset with an unknown token", "POST", p("/api/admin/reset-player"),
         b({{"username", "alice"}, {"resetCreditsTo", 0}}), []() { return QString(64, QLatin1Char('a')); },
         401, "Unauthorized"},
        {"admin check without a token", "GET", p("/api/admin/me"), noBody, nobody, 401, "Unauthorized"},
        {"administrator name without an account", "POST", p("/api/auth/register"),
         b(reg("warden", "w@x.io", "password-1")), nobody, 409, "Username already exists"},
        {"administrator name in other case", "POST", p("/api/auth/register"),
         b(reg("WarDen", "w@x.io", "password-1")), nobody, 409, "Username already exists"},
        {"administrator's taken name in other case", "POST", p("/api/auth/register"),
         b(reg("ADMIN", "w@x.io", "password-1")), nobody, 409, "Username already exists"},
        {"reset of nobody", "POST", p("/api/admin/reset-player"),
         b({{"username", "ghost"}, {"resetCreditsTo", 0}}), asAdmin, 404, "User not found"},
        {"reset to negative credits", "POST", p("/api/admin/reset-player"),
         b({{"username", "alice"}, {"resetCreditsTo", -1}}), asAdmin, 400, "Invalid credits"},
        {"unknown path", "GET", p("/api/nowhere"), noBody, asAlice, 404, "Not found"},
        {"wrong method", "DELETE", p("/api/economy/state"), noBody, asAlice, 405, "Method not allowed"},
    };

    // Taken after SetUp and before the first refusal, so a difference later can come only from the
    // requests in the loop.
    const QByteArray before = aliceSnapshot();
    for (const Refusal& r : refusals) {
        // The checks below sit on the same lines for all rows, so the trace is what tells which
        // row failed.
        SCOPED_TRACE(r.name);
        const Reply reply = call(r.method, r.path(), r.body(), r.token());
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the body is
        // printed to show what the server said instead.
        EXPECT_EQ(reply.status, r.status) << reply.raw.toStdString();
        // A reply that is not a JSON object parses to an empty one, so the error reads as an empty
        // string and the comparison fails.
        EXPECT_EQ(reply.json.value("error").toString(), r.error);
    }
    // Compared once after the whole table, so a mismatch proves that some refused request had an
    // effect but not which one.
    EXPECT_EQ(aliceSnapshot(), before);
    // Bob can still sign in, which shows that the users table and his password survived the SQL
    // texts and the failed logins.
    EXPECT_EQ(
        call("POST", "/api/auth/login", json({{"email", "bob@example.org"}, {"password", "password-1"}}), {})
            .status,
        200);

    // Refusals that need transport researched first.
    ASSERT_EQ(call("POST", "/api/research/basic_transport", QByteArray(), alice).status, 200);
    // This table comes after the research because without basic_transport a route request is
    // answered with 403 before its ends are looked at, as "route without transport" shows above.
    const QList<Refusal> routeRefusals = {
        {"already owned", "POST", p("/api/research/basic_transport"), noBody, asAlice, 409,
         "Technology already exists"},
        {"route to itself", "POST", p("/api/surface/routes"),
         [this]() {
             return json({{"fromFacilityId", mine}, {"toFacilityId", mine}});
         },
         asAlice, 400, "Invalid route"},
        {"route across planets", "POST", p("/api/surface/routes"),
         [this]() {
             // Both facilities are alice's, so ownership is not the reason; one stands on the
             // giant planet and the other on the small one.
             return json({{"fromFacilityId", otherWarehouse}, {"toFacilityId", mine}});
         },
         asAlice, 400, "Invalid route"},
        {"route to nothing", "POST", p("/api/surface/routes"),
         [this]() {
             // An end that does not exist is answered with 400 "Invalid route" and not with 404,
             // the same answer bob gets in the next test when he names alice's facilities.
             return json({{"fromFacilityId", warehouse}, {"toFacilityId", 99999}});
         },
         asAlice, 400, "Invalid route"},
        {"route id as SQL", "POST", p("/api/surface/routes"),
         [this, sql]() {
             // A text where a number belongs is refused as a malformed request, before the route
             // itself is judged.
             return json({{"fromFacilityId", warehouse}, {"toFacilityId", sql}});
         },
         asAlice, 400, "Invalid request"},
    };
    // Shows that the body refused earlier is now valid, and leaves the one route that the
    // duplicate checks below run into.
    ASSERT_EQ(call("POST", "/api/surface/routes",
                   json({{"fromFacilityId", warehouse}, {"toFacilityId", mine}}), alice)
                  .status,
              201);
    for (const Refusal& r : routeRefusals) {
        SCOPED_TRACE(r.name);
        const Reply reply = call(r.method, r.path(), r.body(), r.token());
        EXPECT_EQ(reply.status, r.status) << reply.raw.toStdString();
        EXPECT_EQ(reply.json.value("error").toString(), r.error);
    }
    // The second pair swaps the ends: a route in the opposite direction counts as the same one, so
    // both must be refused.
    for (const auto& pair : {std::pair{warehouse, mine}, std::pair{mine, warehouse}}) {
        const Reply again =
            call("POST", "/api/surface/routes",
                 json({{"fromFacilityId", pair.first}, {"toFacilityId", pair.second}}), alice);
        EXPECT_EQ(again.status, 409);
        EXPECT_EQ(again.json.value("error").toString(), "Route already exists");
    }

    // Only accepted changes reach the action log: register, company, two first visits, placement,
    // research and route.
    const Reply reset =
        call("POST", "/api/admin/reset-player",
             json({{"username", "alice"}, {"resetCreditsTo", 0}, {"wipeActionLog", true}}), admin);
    // The wipe reports how many entries it removed: register 1, company 2, the visits to the small
    // and giant planets 3 and 4, mine 5, research 6, route 7. A refused request that was logged
    // would raise the number, so this reset has to come last.
    EXPECT_EQ(reset.json.value("result").toObject().value("deleted").toObject().value("actionLog").toInt(),
              7);
}

TEST_P(ErrorsTest, AnotherEmpireCannotSeeOrChangeAnything)
{
    // Bob founds his own company and researches transport so that tech checks do not hide the ownership
    // checks.
    ASSERT_EQ(call("POST", "/api/economy/company", QJsonObject{{"name", "Bob Ltd"}}, bob).status, 201);
    // The route attempt below then gets past the tech check, so it is refused because of whose
    // facilities it names.
    ASSERT_EQ(call("POST", "/api/research/basic_transport", QByteArray(), bob).status, 200);
    // A working interior gives alice something worth hiding: bob tries to read it, to empty it and
    // to demolish the mine around it.
    ASSERT_EQ(call("PUT", "/api/surface/facilities/" + QByteArray::number(mine) + "/interior",
                   QJsonObject{{"modules", completeChain()}}, alice)
                  .status,
              200);
    // Production advances when the test says so. The tick must precede the snapshot, or its
    // effects would look like something bob did.
    m_server->production().runTick();
    // The test never posts a sale route for alice, so the id is read from her list, where the
    // server has put one.
    const qint64 aliceRoute = call("GET", "/api/ships/routes", QByteArray(), alice)
                                  .json.value("routes")
                                  .toArray()[0]
                                  .toObject()
                                  .value("id")
                                  .toInteger();
    // Everything alice does in this test is done by now, so from here on her state may not change.
    const QByteArray before = aliceSnapshot();

    const QByteArray mineId = QByteArray::number(mine);
    const QByteArray warehouseId = QByteArray::number(warehouse);
    // Plain values suffice in this table, as the ids are known and the sender is bob in every row.
    // The expected answers match those for ids that do not exist: 404 "Facility not found" is also
    // what facility 99999 gives, so bob cannot learn that alice's ids are real. Her warehouse
    // answers him 404 where she herself gets 403, which means ownership is checked before the rule
    // that warehouses stay.
    const struct
    {
        QByteArray method, path, body;
        int status;
        QString error;
    } attempts[] = {
        {"GET", "/api/surface/facilities/" + mineId + "/interior", QByteArray(), 404, "Facility not found"},
        {"PUT", "/api/surface/facilities/" + mineId + "/interior", json({{"modules", QJsonArray{}}}), 404,
         "Facility not found"},
        {"DELETE", "/api/surface/facilities/" + mineId, QByteArray(), 404, "Facility not found"},
        {"DELETE", "/api/surface/facilities/" + warehouseId, QByteArray(), 404, "Facility not found"},
        {"GET", "/api/ships/warehouse/" + warehouseId + "/inventory", QByteArray(), 404,
         "Warehouse not found"},
        {"POST", "/api/ships/routes", json({{"fromWarehouseId", warehouse}, {"percentToSend", 100}}), 404,
         "Warehouse not found"},
        {"DELETE", "/api/ships/routes/" + QByteArray::number(aliceRoute), QByteArray(), 404,
         "Route not found"},
        {"POST", "/api/surface/routes", json({{"fromFacilityId", warehouse}, {"toFacilityId", mine}}), 400,
         "Invalid route"},
    };
    for (const auto& a : attempts) {
        // These rows have no name, so method and path together identify the one that failed.
        SCOPED_TRACE((a.method + " " + a.path).constData());
        const Reply reply = call(a.method, a.path, a.body, bob);
        EXPECT_EQ(reply.status, a.status) << reply.raw.toStdString();
        EXPECT_EQ(reply.json.value("error").toString(), a.error);
    }

    // Bob's own view of the same planet holds only his own new warehouse.
    const QJsonArray bobs =
        call("GET", "/api/surface/planets/" + QByteArray::number(planet) + "/facilities", QByteArray(), bob)
            .json.value("facilities")
            .toArray();
    // This GET is bob's first visit, so exactly his new warehouse is expected. ASSERT stops here
    // on another size, as the next line reads the first entry.
    ASSERT_EQ(bobs.size(), 1);
    // Guards against the one entry being alice's warehouse, which the size check alone would let
    // pass.
    EXPECT_NE(bobs[0].toObject().value("id").toInteger(), warehouse);
    EXPECT_TRUE(
        call("GET", "/api/surface/planets/" + QByteArray::number(planet) + "/routes", QByteArray(), bob)
            .json.value("routes")
            .toArray()
            .isEmpty());
    // Alice's mine has gone through a tick on this planet, yet nothing of it may appear in bob's
    // figures.
    EXPECT_TRUE(
        call("GET", "/api/surface/planets/" + QByteArray::number(planet) + "/stats", QByteArray(), bob)
            .json.value("facilities")
            .toArray()
            .isEmpty());
    EXPECT_TRUE(
        call("GET", "/api/economy/state", QByteArray(), bob).json.value("inventory").toArray().isEmpty());
    // Bob's attempt to post a sale route was refused, so the one listed is not from this test's
    // requests; a route of alice's leaking in would make the count larger.
    EXPECT_EQ(call("GET", "/api/ships/routes", QByteArray(), bob).json.value("routes").toArray().size(), 1);
    // Covers bob's refused attempts and his permitted reads alike: his visit to the shared planet
    // must leave alice's view of it the same to the byte.
    EXPECT_EQ(aliceSnapshot(), before);
}

} // namespace
