// Surface mode of the whole client against the real game server, in real
// windows: a player clicks a planet, points the mining tool at a metal ore
// deposit, builds, demolishes, is refused the warehouse's demolition, and a
// second member of the same empire watches all of it happen live.

#include "e2e_client.h"
#include "resource_store.h"
#include "socketio/client.h"
#include "surface_coords.h"
#include "velmora_resources.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)

using namespace velmora;
using namespace velmora::test;
using engine::vec3;

namespace {

constexpr double placementCost = 300;

const QString deleteTool = QStringLiteral("delete");

// The refusal a request ends with; nothing when it went through.
std::optional<ApiError> refusalOf(QFuture<void> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, networkWaitMs)) {
        return ApiError(QStringLiteral("no answer"));
    }
    try {
        future.waitForFinished();
    } catch (const ApiError& error) {
        return error;
    }
    return std::nullopt;
}

// A founder and an invited member of one empire.
struct Empire
{
    explicit Empire(const QString& apiBase) : founder(apiBase), member(apiBase) {}

    bool found()
    {
        if (!founder.found(QStringLiteral("orion"), QStringLiteral("Orion Industries"))) {
            return false;
        }
        const std::optional<QJsonValue> invite = await(founder.api.createInvite(), "invite");
        const QString code = invite ? invite->toObject().value(u"token").toString() : QString();
        return !code.isEmpty() && member.registerAs(QStringLiteral("vega")) &&
               await(member.api.joinEmpire(code), "join").has_value();
    }

    Account founder;
    Account member;
};

// How opaque the badge of the deposit `key` is drawn now (-1 when there is none).
float badgeOpacity(TestClient& c, const QString& key)
{
    for (const surface::HotspotState& state : c.objects().hotspotStates) {
        if (state.key == key && state.material) {
            return state.material->opacity;
        }
    }
    return -1;
}

// A point of the planet's visible side at least 0.3 rad from every free
// metal ore deposit, that can be pointed at.
std::optional<vec3> pointAwayFromDeposits(TestClient& c, const world::PlanetObject& planet)
{
    const vec3 eye = glm::normalize(c.map().context().camera->position - planet.worldPos);
    const vec3 side = glm::normalize(glm::cross(eye, std::abs(eye.y) < 0.9f ? vec3(0, 1, 0) : vec3(1, 0, 0)));
    const vec3 up = glm::cross(side, eye);
    for (const float tilt : {0.45f, 0.65f, 0.85f}) {
        for (int k = 0; k < 12; ++k) {
            const float turn = static_cast<float>(k) * static_cast<float>(std::numbers::pi) / 6.0f;
            const vec3 u = glm::normalize(std::cos(tilt) * eye +
                                          std::sin(tilt) * (std::cos(turn) * side + std::sin(turn) * up));
            const bool clear =
                std::none_of(c.objects().hotspotStates.cbegin(), c.objects().hotspotStates.cend(),
                             [&](const surface::HotspotState& s) {
                                 return s.resourceType == u"metal_ore" &&
                                        !c.surface().consumedHotspotKeys.contains(s.key) &&
                                        std::acos(std::clamp(glm::dot(s.normal, u), -1.0f, 1.0f)) < 0.3f;
                             });
            const vec3 point = planet.worldPos + u * planet.radius;
            if (clear && c.onOpenMap(c.project(point))) {
                return point;
            }
        }
    }
    return std::nullopt;
}

// Picks the mining tool and puts the pointer over the deposit `depositIdx`,
// the camera in front of it; waits until the preview snaps to it.
void pointAtDeposit(TestClient& c, const world::PlanetObject& planet, int depositIdx)
{
    c.client->flow().hudCallbacks().onCardSelect(miningTool);
    hoverDeposit(c, planet, depositIdx);
}

// Flies the camera in front of the facility's marker and clicks it.
void clickFacility(TestClient& c, const world::PlanetObject& planet, const JsonId& facilityId)
{
    const engine::ObjectPtr marker = c.objects().facilityMarkers.value(facilityId);
    ASSERT_TRUE(marker);
    const vec3 at = marker->position;
    c.faceCamera(planet, at);
    c.click(at);
}

// Clicks the marker of `facilityId` with the delete tool.
void clickWithDelete(TestClient& c, const world::PlanetObject& planet, const JsonId& facilityId)
{
    c.client->flow().hudCallbacks().onCardSelect(deleteTool);
    clickFacility(c, planet, facilityId);
}

// The texts of the shown items of `root`'s tree that have one, depth first.
QStringList shownTexts(QQuickItem* root)
{
    QStringList texts;
    if (!root || !root->isVisible()) {
        return texts;
    }
    if (const QString text = textOf(root); !text.isEmpty()) {
        texts.append(text);
    }
    for (QQuickItem* child : root->childItems()) {
        texts += shownTexts(child);
    }
    return texts;
}

// The texts of the items named `name` under `root`.
QStringList textsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (root) {
        found = findAll(root, name);
    }
    QStringList texts;
    for (const QQuickItem* item : found) {
        texts.append(textOf(item));
    }
    return texts;
}

// How many `action` lines the action log of the server's database at `dbPath`
// holds (-1 when it cannot be read). The server keeps its database to itself
// while it runs: read it once the server has stopped.
int loggedActions(const QString& dbPath, const QString& action)
{
    static int connections = 0;
    const QString connection = QStringLiteral("action-log-%1").arg(++connections);
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dbPath);
        if (db.open()) {
            QSqlQuery query(db);
            const bool prepared =
                query.prepare(QStringLiteral("SELECT COUNT(*) FROM action_log WHERE action = ?"));
            query.addBindValue(action);
            if (prepared && query.exec() && query.next()) {
                count = query.value(0).toInt();
            } else {
                ADD_FAILURE() << "action log: " << query.lastError().text().toStdString();
            }
        } else {
            ADD_FAILURE() << "action log: " << db.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return count;
}

} // namespace

TEST(SurfaceE2e, BuildOnADepositDemolishAndKeepTheWarehouse)
{
    test::ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Empire empire(server.apiBase());
    ASSERT_TRUE(empire.found());
    Account& player = empire.founder;
    TestClient c(server, player);

    // A real click on the planet; the camera flies to it and its surface shows.
    const std::optional<EnteredSurface> entered = startAndClickIntoSurface(c);
    ASSERT_TRUE(entered);
    c.waitForCameraToRest();

    const std::optional<int> depositIdx = chooseDeposit(c, entered->planet, entered->warehouseId);
    ASSERT_TRUE(depositIdx) << "no free metal ore deposit";
    const surface::HotspotState deposit = c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)];
    const std::optional<double> creditsBefore = player.credits();
    ASSERT_TRUE(creditsBefore);

    // The mining tool over the deposit: the preview snaps to it.
    ASSERT_NO_FATAL_FAILURE(pointAtDeposit(c, entered->planet, *depositIdx));
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("surface_preview_snapped")));

    // Away from every deposit the preview follows the pointer unsnapped, and a
    // click there builds nothing.
    const std::optional<vec3> bare = pointAwayFromDeposits(c, entered->planet);
    ASSERT_TRUE(bare) << "no bare ground in view";
    c.hover(*bare);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c.surface().ghostPhiTheta.has_value() && !c.surface().ghostSnappedIdx.has_value(); },
        10000));
    EXPECT_TRUE(c.objects().ghostMesh && c.objects().ghostMesh->visible);
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("surface_preview_unsnapped")));
    c.click(*bare);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.client->notice().shown(); }, 5000));
    EXPECT_EQ(c.surface().selectedTool, miningTool);
    EXPECT_FALSE(findFacility(player.facilities(entered->planetId), miningTool));
    EXPECT_EQ(player.credits(), creditsBefore);

    // Back over the deposit and a click: the server builds and charges, the
    // marker shows and the deposit is taken.
    c.hover(deposit.sprite->position);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().ghostSnappedIdx == depositIdx; }, 10000));
    const std::optional<JsonId> miningId = clickToBuild(c, deposit.sprite->position);
    ASSERT_TRUE(miningId);
    const QList<Facility> onServer = player.facilities(entered->planetId);
    ASSERT_TRUE(hasFacilityId(onServer, *miningId));
    EXPECT_EQ(player.credits(), *creditsBefore - placementCost);
    EXPECT_TRUE(c.surface().consumedHotspotKeys.contains(deposit.key));
    EXPECT_EQ(c.surface().facilityToHotspotKey.value(*miningId), deposit.key);
    c.frames(2);
    EXPECT_EQ(badgeOpacity(c, deposit.key), 0.0f) << "the taken deposit's badge still shows";
    // The building stands where the preview snapped.
    const Facility& built = *findFacility(onServer, miningTool);
    const SurfaceAngles spot = surface::surfaceAngles(entered->planet.worldPos, deposit.sprite->position);
    EXPECT_NEAR(built.phi.value_or(-1), spot.phi, 1e-4);
    EXPECT_NEAR(built.theta.value_or(-1), spot.theta, 1e-4);
    // The tool is put away after building, and the top bar shows the new balance.
    EXPECT_FALSE(c.surface().selectedTool);
    const QString expectedCredits = QString::number(static_cast<qint64>(*creditsBefore - placementCost));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem* counter = c.item(QStringLiteral("hud-res-credits"));
            return counter && counter->property("text").toString().remove(
                                  QRegularExpression(QStringLiteral("\\D"))) == expectedCredits;
        },
        networkWaitMs))
        << "the top bar does not show " << expectedCredits.toStdString() << " credits";

    // Demolished with the delete tool: the marker goes and the deposit is free again.
    ASSERT_NO_FATAL_FAILURE(clickWithDelete(c, entered->planet, *miningId));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !c.objects().facilityMarkers.contains(*miningId) &&
                   !hasFacilityId(c.surface().facilities, *miningId) &&
                   !c.surface().consumedHotspotKeys.contains(deposit.key) &&
                   !c.objects().hotspotStates.empty();
        },
        networkWaitMs));
    EXPECT_FALSE(hasFacilityId(player.facilities(entered->planetId), *miningId));
    c.frames(2);
    EXPECT_GT(badgeOpacity(c, deposit.key), 0.0f) << "the freed deposit's badge stays hidden";

    // The warehouse stays: the server refuses, the player reads why.
    ASSERT_NO_FATAL_FAILURE(clickWithDelete(c, entered->planet, entered->warehouseId));
    const std::optional<ApiError> refusal = refusalOf(player.api.demolishFacility(entered->warehouseId));
    ASSERT_TRUE(refusal) << "the server let the warehouse go";
    EXPECT_EQ(refusal->httpStatus(), 403);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return c.client->notice().shown() && c.client->notice().text() == refusal->message(); },
        networkWaitMs))
        << "notice: " << c.client->notice().text().toStdString()
        << "; refusal: " << refusal->message().toStdString();
    EXPECT_EQ(c.client->notice().kind(), QStringLiteral("error"));
    EXPECT_TRUE(c.objects().facilityMarkers.contains(entered->warehouseId));
    EXPECT_TRUE(hasFacilityId(c.surface().facilities, entered->warehouseId));
    EXPECT_TRUE(hasFacilityId(player.facilities(entered->planetId), entered->warehouseId));

    // The game ends with the surface still on screen.
    c.close();
}

TEST(SurfaceE2e, AnotherMemberSeesTheSurfaceChangeAndWhereThePlayerIs)
{
    test::ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Empire empire(server.apiBase());
    ASSERT_TRUE(empire.found());

    // What the member learns of the founder, through the client's channel and
    // through a raw socket of the member's (the events as the server sends them).
    // Both lists outlive the clients that fill them.
    QList<PlayerActivity> seenByB;
    QList<QJsonObject> activityOnWire;
    QList<SurfaceUpdate> updatesForB;

    TestClient b(server, empire.member);
    ASSERT_NO_FATAL_FAILURE(b.startAndWaitForMap());
    b.client->realtime().onPlayerActivity([&](const PlayerActivity& activity) { seenByB.append(activity); });
    b.client->realtime().onSurfaceUpdate([&](const SurfaceUpdate& update) { updatesForB.append(update); });
    sio::ClientOptions options;
    options.serverUrl = QUrl(server.origin());
    options.auth = [token = *empire.member.api.token()] {
        return QJsonObject{{QStringLiteral("token"), token}};
    };
    sio::Client wire(std::move(options));
    QObject::connect(&wire, &sio::Client::eventReceived, [&](const QString& name, const QJsonArray& args) {
        if (name == u"player_activity" && !args.isEmpty()) {
            activityOnWire.append(args.first().toObject());
        }
    });
    wire.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wire.isConnected(); }, networkWaitMs));

    TestClient a(server, empire.founder);

    // The founder enters a planet's surface: the member learns where.
    const std::optional<EnteredSurface> entered = startAndClickIntoSurface(a);
    ASSERT_TRUE(entered);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !seenByB.isEmpty() && !activityOnWire.isEmpty(); }, networkWaitMs));
    EXPECT_EQ(seenByB.first().playerId, empire.founder.playerId);
    EXPECT_EQ(seenByB.first().activity, QStringLiteral("surface"));
    EXPECT_EQ(seenByB.first().planetName, entered->planet.planet.name);
    EXPECT_EQ(JsonId::from(activityOnWire.first().value(u"planetId")), entered->planet.planet.id);
    EXPECT_EQ(JsonId::from(activityOnWire.first().value(u"playerId")), empire.founder.playerId);

    // The member opens the same surface from the HUD and sees the same warehouse.
    b.surface().selectedPlanet = entered->planet.planet;
    b.client->flow().hudCallbacks().onEnterSurface();
    const std::optional<JsonId> warehouseSeenByB = waitForSurface(b, entered->planet);
    ASSERT_TRUE(warehouseSeenByB);
    EXPECT_EQ(*warehouseSeenByB, entered->warehouseId);
    b.waitForCameraToRest();
    a.waitForCameraToRest();

    // The founder builds: the member's surface follows without the member doing anything.
    const std::optional<int> depositIdx = chooseDeposit(a, entered->planet, entered->warehouseId);
    ASSERT_TRUE(depositIdx);
    const surface::HotspotState deposit = a.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)];
    const QString depositKey = deposit.key;
    const qsizetype updatesBefore = updatesForB.size();
    ASSERT_NO_FATAL_FAILURE(pointAtDeposit(a, entered->planet, *depositIdx));
    const std::optional<JsonId> miningId = clickToBuild(a, deposit.sprite->position);
    ASSERT_TRUE(miningId);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return hasFacilityId(b.surface().facilities, *miningId) &&
                   b.objects().facilityMarkers.contains(*miningId) &&
                   b.surface().consumedHotspotKeys.contains(depositKey);
        },
        networkWaitMs))
        << "the member does not see the new building";
    ASSERT_GT(updatesForB.size(), updatesBefore);
    EXPECT_EQ(updatesForB.last().planetId, entered->planet.planet.id);
    b.faceCamera(entered->planet, b.objects().facilityMarkers.value(*miningId)->position);
    b.window.grabWindow().save(outputPath(QStringLiteral("surface_member_sees_building")));

    // The founder demolishes it: it goes from the member's surface too.
    ASSERT_NO_FATAL_FAILURE(clickWithDelete(a, entered->planet, *miningId));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !hasFacilityId(b.surface().facilities, *miningId) &&
                   !b.objects().facilityMarkers.contains(*miningId) &&
                   !b.surface().consumedHotspotKeys.contains(depositKey) &&
                   b.objects().facilityMarkers.contains(entered->warehouseId);
        },
        networkWaitMs))
        << "the member still sees the demolished building";

    // The founder goes back to the star system: the member learns that too.
    a.client->flow().hudCallbacks().onExitSurface();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seenByB.size() >= 2; }, networkWaitMs));
    ASSERT_EQ(seenByB.size(), 2);
    EXPECT_EQ(seenByB.last().playerId, empire.founder.playerId);
    EXPECT_EQ(seenByB.last().activity, QStringLiteral("system"));
    EXPECT_EQ(b.surface().activePlanetId, entered->planet.planet.id);

    wire.close();
    a.waitForCameraToRest();

    // The game ends for both, the member still on the surface.
    a.close();
    b.close();
}

// The palette, the placement bar and the planet panel clicked with the mouse,
// in windows of several sizes.
TEST(SurfaceE2e, ARouteFromTheRouteCardFliesADroneAndAMembersRouteShowsUp)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("world.db"));
    auto server = std::make_unique<test::ServerProcess>(QStringList{QStringLiteral("--db"), db});
    ASSERT_TRUE(server->isRunning()) << server->errors().toStdString();
    Empire empire(server->apiBase());
    ASSERT_TRUE(empire.found());
    Account& player = empire.founder;
    ASSERT_TRUE(await(player.api.researchTech(QStringLiteral("basic_transport")), "research"));
    TestClient c(*server, player);
    QStringList notices;
    QObject::connect(&c.client->notice(), &GameNotice::textChanged, &c.window, [&] {
        notices << c.client->notice().kind() + QStringLiteral(": ") + c.client->notice().text();
    });

    const std::optional<EnteredSurface> entered = startAndClickIntoSurface(c);
    ASSERT_TRUE(entered);

    // A mining building on a free deposit, placed over REST: the client hears of it.
    const std::optional<int> depositIdx = chooseDeposit(c, entered->planet, entered->warehouseId);
    ASSERT_TRUE(depositIdx);
    const SurfaceAngles deposit = surface::surfaceAngles(
        entered->planet.worldPos,
        c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)].sprite->position);
    ASSERT_TRUE(
        await(player.api.placeFacility(entered->planetId, miningTool, deposit.phi, deposit.theta), "place"));
    std::optional<JsonId> miningId;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const Facility* mine = findFacility(c.surface().facilities, miningTool);
            miningId = mine ? mine->id : std::nullopt;
            return miningId && c.objects().facilityMarkers.contains(*miningId);
        },
        networkWaitMs))
        << "the mining building placed elsewhere does not show";
    c.waitForCameraToRest();

    // The route card of the palette, researched before the visit: open.
    QQuickItem* palette = openPalette(c);
    ASSERT_TRUE(palette);
    QQuickItem* routeCard =
        itemWith(palette, QStringLiteral("hud-build-card"), "dataFacType", QStringLiteral("route"));
    ASSERT_TRUE(routeCard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !routeCard->property("locked").toBool(); }, networkWaitMs));
    ASSERT_NO_FATAL_FAILURE(clickItem(c, routeCard, "the route card"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().selectedTool == u"route"; }, 5000));

    // The building, then the warehouse: a route, its line and its drone.
    const QString firstPicked = QStringLiteral("info: 1ère installation sélectionnée — clique sur la 2ème.");
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, entered->planet, *miningId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.contains(firstPicked); }, 5000))
        << notices.join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, entered->planet, entered->warehouseId));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return notices.contains(QStringLiteral("info: Route créée !")) &&
                   c.objects().routeLines.size() == 1 && c.objects().droneMeshes.size() == 1;
        },
        networkWaitMs))
        << notices.join(u'|').toStdString();
    EXPECT_EQ(c.surface().selectedTool, QStringLiteral("route"));

    // The drone flies: two looks a second apart differ (near an end of its
    // route it slows to a rest, so it is given up to half a cycle more to move on).
    const engine::ObjectPtr drone = c.objects().droneMeshes.front().line;
    const vec3 middle = c.objects().droneMeshes.front().flight.centre +
                        surface::arcDirection(c.objects().droneMeshes.front().flight.arc, 0.5) *
                            c.objects().droneMeshes.front().flight.radius;
    c.faceCamera(entered->planet, vec3(middle));
    const vec3 before = drone->position;
    const QImage first = c.window.grabWindow();
    QTest::qWait(1000);
    (void)QTest::qWaitFor([&] { return glm::distance(before, drone->position) > 0.01f; }, 6000);
    c.frames(2);
    const QImage second = c.window.grabWindow();
    EXPECT_GT(glm::distance(before, drone->position), 0.01f);
    EXPECT_NE(first, second);
    first.save(outputPath(QStringLiteral("route_drone_1")));
    second.save(outputPath(QStringLiteral("route_drone_2")));

    // One facility twice: it stays picked and nothing is asked of the server.
    const int noticesBefore = static_cast<int>(notices.size());
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, entered->planet, *miningId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().routePending == miningId; }, 5000));
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, entered->planet, *miningId));
    QTest::qWait(500);
    EXPECT_EQ(c.surface().routePending, miningId);
    EXPECT_EQ(notices.size(), noticesBefore + 1); // only the first pick's

    // The same pair again: refused, in the client's words.
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, entered->planet, entered->warehouseId));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notices.contains(QStringLiteral("error: Impossible de créer la route.")); },
        networkWaitMs))
        << notices.join(u'|').toStdString();
    EXPECT_FALSE(c.surface().routePending);
    EXPECT_EQ(c.objects().routeLines.size(), 1);

    // Another member links a second building to the warehouse: it shows live,
    // its drone half a cycle from the first.
    const std::optional<QJsonValue> placed =
        await(empire.member.api.placeFacility(entered->planetId, miningTool, deposit.phi + 0.35,
                                              deposit.theta - 0.3),
              "place");
    ASSERT_TRUE(placed);
    const std::optional<JsonId> secondMine = JsonId::from(placed->toObject().value(u"id"));
    ASSERT_TRUE(secondMine) << "no facility id in the placement's answer";
    ASSERT_TRUE(await(empire.member.api.createRoute(*secondMine, entered->warehouseId), "member's route"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return c.objects().routeLines.size() == 2 && c.objects().droneMeshes.size() == 2; },
        networkWaitMs))
        << "the member's route does not show";
    if (c.objects().droneMeshes.size() == 2) {
        EXPECT_DOUBLE_EQ(c.objects().droneMeshes[0].flight.phase, 0.0);
        EXPECT_DOUBLE_EQ(c.objects().droneMeshes[1].flight.phase, 0.5);
    }
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("route_two_drones")));
    c.close();

    // The server logged the two routes made, and nothing for the clicks it refused or never heard of.
    server.reset();
    EXPECT_EQ(loggedActions(db, QStringLiteral("surface.route")), 2);
}

class PaletteE2e : public ::testing::TestWithParam<QSize>
{
};

TEST_P(PaletteE2e, BuildFromThePaletteDemolishUnlockTheRouteAndLeave)
{
    const QSize size = GetParam();
    const QString suffix = QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
    test::ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Account player(server.apiBase());
    ASSERT_TRUE(player.registerAs(QStringLiteral("lyra")));
    ASSERT_TRUE(await(player.api.createCompany(QStringLiteral("Lyra Mining")), "company"));
    const std::optional<double> startCredits = player.credits();
    ASSERT_TRUE(startCredits);
    TestClient c(server, player, size);

    // A click on a planet with metal ore: the panel shows it with its warehouse.
    const std::optional<EnteredSurface> entered = startAndClickIntoSurface(c);
    ASSERT_TRUE(entered);
    QQuickItem* panel = c.item(QStringLiteral("hud-planet-panel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return panel->isVisible() &&
                   textsNamed(panel, QStringLiteral("pp-fac-name")).contains(QStringLiteral("Entrepôt Lv.1"));
        },
        networkWaitMs))
        << "panel: " << shownTexts(panel).join(u'|').toStdString();
    EXPECT_EQ(textOf(c.item(QStringLiteral("pp-name"))), entered->planet.planet.name.value_or(QString()));
    EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("Installations (1)")))
        << shownTexts(panel).join(u'|').toStdString();
    c.waitForCameraToRest();

    // BUILD opens the palette; the route waits for research.
    QQuickItem* palette = openPalette(c);
    ASSERT_TRUE(palette);
    QQuickItem* routeCard =
        itemWith(palette, QStringLiteral("hud-build-card"), "dataFacType", QStringLiteral("route"));
    ASSERT_TRUE(routeCard);
    EXPECT_TRUE(routeCard->property("locked").toBool());

    // The mining card: the placement bar shows its price and what would remain.
    QQuickItem* miningCard = cardLabelled(palette, QStringLiteral("Bâtiment minier"));
    ASSERT_NO_FATAL_FAILURE(clickItem(c, miningCard, "the mining card"));
    QQuickItem* bar = c.item(QStringLiteral("hud-placement-bar"));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, networkWaitMs)) << "no placement bar";
    EXPECT_EQ(c.surface().selectedTool, miningTool);
    EXPECT_TRUE(miningCard->property("selected").toBool());
    EXPECT_EQ(textOf(c.item(QStringLiteral("pb-cost"))), QStringLiteral("\u2212300 ¢"));
    EXPECT_EQ(textOf(c.item(QStringLiteral("pb-balance"))),
              QStringLiteral("Solde après : %1 ¢").arg(*startCredits - placementCost));
    EXPECT_EQ(*startCredits - placementCost, 1300);

    // Aimed at a free deposit, a click builds there: the bar goes, the panel counts two.
    const std::optional<int> depositIdx = chooseDeposit(c, entered->planet, entered->warehouseId);
    ASSERT_TRUE(depositIdx) << "no free metal ore deposit";
    ASSERT_NO_FATAL_FAILURE(hoverDeposit(c, entered->planet, *depositIdx));
    const vec3 at = c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)].sprite->position;
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("hud_palette_selection") + suffix));
    const std::optional<JsonId> miningId = clickToBuild(c, at);
    ASSERT_TRUE(miningId);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible(); }, networkWaitMs))
        << "the placement bar stays";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList texts = shownTexts(panel);
            return texts.contains(QStringLiteral("Installations (2)")) &&
                   texts.contains(QStringLiteral("Bâtiment minier Lv.1"));
        },
        networkWaitMs))
        << "panel: " << shownTexts(panel).join(u'|').toStdString();
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("hud_planet_panel_rows") + suffix));

    // DÉMOLIR, then a click on the building's marker: it goes.
    if (c.client->hud().paletteState() != u"open") {
        ASSERT_TRUE(openPalette(c, "BUILD again"));
    }
    ASSERT_NO_FATAL_FAILURE(clickItem(c, c.item(QStringLiteral("hud-demolish-btn")), "DÉMOLIR"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c.surface().selectedTool == deleteTool && c.client->hud().demolishActive(); }, 5000))
        << "demolish mode is not on";
    const engine::ObjectPtr marker = c.objects().facilityMarkers.value(*miningId);
    ASSERT_TRUE(marker);
    const vec3 markerAt = marker->position;
    c.faceCamera(entered->planet, markerAt);
    c.click(markerAt);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !c.objects().facilityMarkers.contains(*miningId) &&
                   !hasFacilityId(c.surface().facilities, *miningId) &&
                   shownTexts(panel).contains(QStringLiteral("Installations (1)"));
        },
        networkWaitMs))
        << "the demolished building stays; panel: " << shownTexts(panel).join(u'|').toStdString();
    EXPECT_FALSE(hasFacilityId(player.facilities(entered->planetId), *miningId));

    // The transport research bought elsewhere: the client's periodic refresh unlocks the route.
    ASSERT_TRUE(await(player.api.researchTech(QStringLiteral("basic_transport")), "research"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !routeCard->property("locked").toBool(); }, 15000))
        << "the route card stays locked";

    // "← RETOUR": the panel goes and surface mode ends.
    ASSERT_NO_FATAL_FAILURE(clickItem(c, c.item(QStringLiteral("pp-exit")), "← RETOUR"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return c.client->hud().planetPanelHidden() && !panel->isVisible() &&
                   !c.client->hud().surfaceMode() && !c.surface().buildMode;
        },
        networkWaitMs))
        << "panel hidden " << c.client->hud().planetPanelHidden() << ", shown " << panel->isVisible()
        << ", surface HUD " << c.client->hud().surfaceMode() << ", build mode " << c.surface().buildMode;
    c.waitForCameraToRest();
    c.close();
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, PaletteE2e, ::testing::Values(QSize(1280, 800), QSize(1024, 600)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });
