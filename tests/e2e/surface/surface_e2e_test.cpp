// Surface mode of the whole client against the real game server, in real
// windows: a player clicks a planet, points the mining tool at a metal ore
// deposit, builds, demolishes, is refused the warehouse's demolition, and a
// second member of the same empire watches all of it happen live.

#include "api_client.h"
#include "api_error.h"
#include "credential_store.h"
#include "game_client.h"
#include "packed_resources.h"
#include "quick_items.h"
#include "resource_store.h"
#include "server_process.h"
#include "socketio/client.h"
#include "surface_coords.h"
#include "velmora_resources.h"
#include "world_view_item.h"

#include <QColor>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)

using namespace velmora;
using engine::vec3;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::outputPath;

namespace {

constexpr int networkWaitMs = 30000;
constexpr int renderWaitMs = 90000;
constexpr double placementCost = 300;

const QString miningTool = QStringLiteral("mining_building");
const QString deleteTool = QStringLiteral("delete");

// Waits for `future` and gives its value, or nothing (with a test failure)
// when it failed or took too long.
template <typename T> std::optional<T> await(QFuture<T> future, const char* what)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, networkWaitMs)) {
        ADD_FAILURE() << what << ": no answer";
        return std::nullopt;
    }
    try {
        return future.result();
    } catch (const ApiError& error) {
        ADD_FAILURE() << what << ": " << error.message().toStdString();
    } catch (...) {
        ADD_FAILURE() << what << ": failed";
    }
    return std::nullopt;
}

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

// A player of the test's world, driven through the REST interface alone.
struct Account
{
    explicit Account(const QString& apiBase) : api(apiBase, credentials) {}

    // Registers `name`; the account's id comes from the answer.
    bool registerAs(const QString& name)
    {
        const std::optional<QJsonValue> answer = await(
            api.registerAccount(name, name + QStringLiteral("@example.org"), QStringLiteral("password-1")),
            "register");
        if (!answer) {
            return false;
        }
        playerId = JsonId::from(answer->toObject().value(QStringLiteral("user")).toObject().value(u"id"));
        return playerId.has_value() && api.token().has_value();
    }

    std::optional<double> credits()
    {
        const std::optional<EconomyState> state = await(api.getEconomyState(), "economy state");
        if (!state || !state->company) {
            return std::nullopt;
        }
        return state->company->credits;
    }

    QList<Facility> facilities(const JsonId& planetId)
    {
        return await(api.getPlanetFacilities(planetId), "facilities")
            .value_or(std::nullopt)
            .value_or(QList<Facility>());
    }

    MemoryCredentialStore credentials;
    ApiClient api;
    std::optional<JsonId> playerId;
};

// A founder and an invited member of one empire.
struct Empire
{
    explicit Empire(const QString& apiBase) : founder(apiBase), member(apiBase) {}

    bool found()
    {
        if (!founder.registerAs(QStringLiteral("orion")) ||
            !await(founder.api.createCompany(QStringLiteral("Orion Industries")), "company")) {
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

// The client as the executable assembles it, in its own window, signed in
// with `account`'s token.
struct TestClient
{
    TestClient(const test::ServerProcess& server, const Account& account, QSize size = QSize(1280, 800))
    {
        window.resize(size);
        window.setColor(QColor(0x04, 0x06, 0x0f));
        auto store = std::make_unique<MemoryCredentialStore>();
        if (account.api.token()) {
            store->writeToken(*account.api.token());
        }
        GameClientSetup setup;
        setup.apiBase = server.apiBase();
        setup.realtimeOrigin = server.origin();
        setup.openResource = [](const QString& path) { return test::packedResources().open(path); };
        setup.credentials = std::move(store);
        client = std::make_unique<GameClient>(engine, window, std::move(setup));
        app.setParentItem(window.contentItem());
        app.setSize(QSizeF(size));
        QString error;
        EXPECT_TRUE(client->attach(&app, &error)) << error.toStdString();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ~TestClient() { close(); }

    // Closes the client as the host does when the game ends.
    void close()
    {
        if (client) {
            // Lets the answers still on their way arrive while their receivers exist.
            QTest::qWait(1000);
            client.reset();
        }
    }

    // Starts the client and waits until the star-system map draws and the
    // realtime channel is up.
    void startAndWaitForMap()
    {
        client->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                world::WorldView* view = client->map().viewItem();
                return view && map().hasScene() && !map().objects().planetObjects.empty() &&
                       view->framesDrawn() >= 3;
            },
            renderWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->realtime().isConnected(); }, networkWaitMs));
    }

    world::SystemView& map() { return client->map().view(); }
    SurfaceState& surface() { return client->surface(); }
    surface::SurfaceObjects& objects() { return client->surfaceMode().objects(); }
    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }

    // Waits until `count` more frames have been drawn.
    void frames(int count)
    {
        world::WorldView* view = client->map().viewItem();
        const int target = view->framesDrawn() + count;
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesDrawn() >= target; }, renderWaitMs));
    }

    // Where `point` shows in the window.
    QPointF project(const vec3& point)
    {
        world::WorldView* view = client->map().viewItem();
        engine::PerspectiveCamera& camera = *map().context().camera;
        camera.updateWorldMatrix(true, false);
        const vec3 ndc = camera.project(point);
        const QPointF origin = view->mapToScene(QPointF(0, 0));
        return {origin.x() + (ndc.x + 1) / 2 * view->width(), origin.y() + (1 - ndc.y) / 2 * view->height()};
    }

    // Whether a press at `at` would reach the map (nothing of the HUD above it).
    bool onOpenMap(QPointF at)
    {
        world::WorldView* view = client->map().viewItem();
        return QRectF(view->mapToScene(QPointF(0, 0)), view->size()).adjusted(2, 2, -2, -2).contains(at) &&
               world::pointerTargetAt(window.contentItem(), at) == view;
    }

    // Waits for any camera flight to end, then for a few frames drawn from there.
    void waitForCameraToRest()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !map().tween().lerpToPos.has_value(); }, renderWaitMs));
        frames(2);
    }

    // Flies the camera in front of `point` on the shown planet, looking at its centre.
    void faceCamera(const world::PlanetObject& planet, const vec3& point)
    {
        const vec3 outward = glm::normalize(point - planet.worldPos);
        map().flyToPose(
            world::CameraPose{planet.worldPos + outward * (2.8f * planet.radius), planet.worldPos});
        waitForCameraToRest();
    }

    // Puts the pointer over `point` as a mouse would, and waits until the map has it.
    void hover(const vec3& point)
    {
        const QPointF at = project(point);
        ASSERT_TRUE(onOpenMap(at)) << at.x() << "," << at.y();
        QTest::mouseMove(&window, at.toPoint());
        world::WorldView* view = client->map().viewItem();
        const QPointF local = view->mapFromScene(QPointF(at.toPoint()));
        const engine::vec2 expected(static_cast<float>(2 * local.x() / view->width() - 1),
                                    static_cast<float>(1 - 2 * local.y() / view->height()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return glm::distance(map().mouseMoveNDC(), expected) < 1e-4f; }, 5000));
        frames(2);
    }

    void click(const vec3& point)
    {
        const QPointF at = project(point);
        ASSERT_TRUE(onOpenMap(at)) << at.x() << "," << at.y();
        QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint());
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem app;
    std::unique_ptr<GameClient> client;
};

bool hasMetalOre(const PlanetRecord& planet)
{
    return std::any_of(planet.resources.cbegin(), planet.resources.cend(),
                       [](const PlanetResource& r) { return r.resourceType == u"metal_ore"; });
}

// The largest planet with metal ore whose centre can be clicked on the overview.
std::optional<world::PlanetObject> clickablePlanet(TestClient& c)
{
    std::optional<world::PlanetObject> best;
    for (const world::PlanetObject& planet : c.map().objects().planetObjects) {
        if (!planet.planet.id || !hasMetalOre(planet.planet) || !c.onOpenMap(c.project(planet.worldPos))) {
            continue;
        }
        if (!best || planet.radius > best->radius) {
            best = planet;
        }
    }
    return best;
}

const Facility* findFacility(const QList<Facility>& facilities, const QString& type)
{
    const auto found = std::find_if(facilities.cbegin(), facilities.cend(),
                                    [&](const Facility& f) { return f.facilityType == type && f.id; });
    return found == facilities.cend() ? nullptr : &*found;
}

bool hasFacilityId(const QList<Facility>& facilities, const JsonId& id)
{
    return std::any_of(facilities.cbegin(), facilities.cend(), [&](const Facility& f) { return f.id == id; });
}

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

// The surface of `planet` as it shows once entered: the server's warehouse
// with its marker, the deposits, the planet bar with the name, the HUD in
// surface mode. Gives the warehouse's id.
std::optional<JsonId> waitForSurface(TestClient& c, const world::PlanetObject& planet)
{
    const bool shown = QTest::qWaitFor(
        [&] {
            const Facility* warehouse = findFacility(c.surface().facilities, QStringLiteral("warehouse"));
            return c.surface().activePlanetId == planet.planet.id && warehouse &&
                   c.objects().facilityMarkers.contains(*warehouse->id) &&
                   !c.objects().hotspotStates.empty() && c.client->hud().surfaceMode() &&
                   c.client->hud().planetBarVisible();
        },
        networkWaitMs);
    EXPECT_TRUE(shown) << "the surface of " << planet.planet.name.value_or(QString()).toStdString()
                       << " did not show";
    if (!shown) {
        return std::nullopt;
    }
    EXPECT_EQ(c.client->hud().planetName(), planet.planet.name.value_or(QString()));
    QQuickItem* bar = c.item(QStringLiteral("hud-planet-bar"));
    QQuickItem* name = c.item(QStringLiteral("hud-planet-bar-name"));
    EXPECT_TRUE(bar && bar->isVisible());
    EXPECT_TRUE(name && name->property("text").toString() == planet.planet.name.value_or(QString()));
    return findFacility(c.surface().facilities, QStringLiteral("warehouse"))->id;
}

// The free metal ore deposit to build on: away from the warehouse, and away
// from the poles so that the camera can look straight at it.
std::optional<int> chooseDeposit(TestClient& c, const world::PlanetObject& planet, const JsonId& warehouseId)
{
    const vec3 warehouseDir =
        glm::normalize(c.objects().facilityMarkers.value(warehouseId)->position - planet.worldPos);
    std::optional<int> best;
    double bestScore = 0;
    for (int i = 0; i < static_cast<int>(c.objects().hotspotStates.size()); ++i) {
        const surface::HotspotState& state = c.objects().hotspotStates[static_cast<std::size_t>(i)];
        if (state.resourceType != u"metal_ore" || state.key.isEmpty() ||
            c.surface().consumedHotspotKeys.contains(state.key)) {
            continue;
        }
        const double phi = std::acos(std::clamp(static_cast<double>(state.normal.y), -1.0, 1.0));
        const double fromWarehouse =
            std::acos(std::clamp(static_cast<double>(glm::dot(state.normal, warehouseDir)), -1.0, 1.0));
        const double score = std::min(fromWarehouse, 0.4) * 4 - std::abs(phi - std::numbers::pi / 2);
        if (!best || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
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

// Enters the surface of the largest clickable planet with a real click on
// the overview; gives that planet.
std::optional<world::PlanetObject> enterByClick(TestClient& c)
{
    c.waitForCameraToRest();
    const std::optional<world::PlanetObject> planet = clickablePlanet(c);
    EXPECT_TRUE(planet) << "no planet with metal ore in the open map";
    if (!planet) {
        return std::nullopt;
    }
    c.click(planet->worldPos);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.surface().activePlanetId == planet->planet.id; }, 5000))
        << "the click did not enter the planet's surface";
    return planet;
}

// Picks the mining tool and puts the pointer over the deposit `depositIdx`,
// the camera in front of it; waits until the preview snaps to it.
void pointAtDeposit(TestClient& c, const world::PlanetObject& planet, int depositIdx)
{
    const vec3 at = c.objects().hotspotStates[static_cast<std::size_t>(depositIdx)].sprite->position;
    c.faceCamera(planet, at);
    c.client->flow().hudCallbacks().onCardSelect(miningTool);
    c.hover(at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().ghostSnappedIdx == depositIdx; }, 10000))
        << "the preview does not snap to the deposit under the pointer";
    ASSERT_TRUE(c.objects().ghostMesh);
    EXPECT_TRUE(c.objects().ghostMesh->visible);
}

// Clicks `at` with the mining tool; gives the new mining building once its
// marker shows.
std::optional<JsonId> clickToBuild(TestClient& c, const vec3& at)
{
    const QList<JsonId> before = c.objects().facilityMarkers.keys();
    c.click(at);
    std::optional<JsonId> built;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const Facility& f : c.surface().facilities) {
                if (f.facilityType == miningTool && f.id && !before.contains(*f.id) &&
                    c.objects().facilityMarkers.contains(*f.id)) {
                    built = f.id;
                    return true;
                }
            }
            return false;
        },
        networkWaitMs))
        << "no marker of a new mining building";
    return built;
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

// Every item of `root`'s visual tree named `name`, depth first.
void collectItems(QQuickItem* root, const QString& name, QList<QQuickItem*>& found)
{
    if (root->objectName() == name) {
        found.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collectItems(child, name, found);
    }
}

// The first item named `name` under `root` whose `property` holds `value`.
QQuickItem* itemWith(QQuickItem* root, const QString& name, const char* property, const QVariant& value)
{
    QList<QQuickItem*> found;
    collectItems(root, name, found);
    const auto match = std::find_if(found.cbegin(), found.cend(), [&](const QQuickItem* item) {
        return item->property(property) == value;
    });
    return match == found.cend() ? nullptr : *match;
}

QString textOf(const QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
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
        collectItems(root, name, found);
    }
    QStringList texts;
    for (const QQuickItem* item : found) {
        texts.append(textOf(item));
    }
    return texts;
}

// The palette card whose name reads `label`.
QQuickItem* cardLabelled(QQuickItem* palette, const QString& label)
{
    QList<QQuickItem*> cards;
    collectItems(palette, QStringLiteral("hud-build-card"), cards);
    for (QQuickItem* card : cards) {
        if (textOf(velmora::test::findItem(card, QStringLiteral("bc-name"))) == label) {
            return card;
        }
    }
    return nullptr;
}

// Clicks the centre of `item` with the mouse once it is shown and has stopped
// moving (its slide over), after checking that nothing above it takes the press.
void clickItem(TestClient& c, QQuickItem* item, const char* what)
{
    ASSERT_TRUE(item) << what << ": no such item";
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->isVisible() && item->isEnabled(); }, networkWaitMs))
        << what << " does not show";
    world::WorldView* view = c.client->map().viewItem();
    const auto centre = [&] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
    QPointF last = centre();
    int stillSince = view->framesDrawn();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (const QPointF now = centre(); now != last) {
                last = now;
                stillSince = view->framesDrawn();
                return false;
            }
            return view->framesDrawn() - stillSince >= 4;
        },
        renderWaitMs))
        << what << " keeps moving";
    const QPointF at = centre();
    const QQuickItem* target = world::pointerTargetAt(c.window.contentItem(), at);
    ASSERT_TRUE(target && (target == item || item->isAncestorOf(target)))
        << what << " at " << at.x() << "," << at.y() << " is covered by "
        << (target ? target->objectName().toStdString() + " (" + target->metaObject()->className() + ")"
                   : std::string("nothing"));
    QTest::mouseClick(&c.window, Qt::LeftButton, {}, at.toPoint());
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
    ASSERT_NO_FATAL_FAILURE(c.startAndWaitForMap());

    // A real click on the planet; the camera flies to it and its surface shows.
    const std::optional<world::PlanetObject> planet = enterByClick(c);
    ASSERT_TRUE(planet);
    const JsonId planetId = *planet->planet.id;
    const std::optional<JsonId> warehouseId = waitForSurface(c, *planet);
    ASSERT_TRUE(warehouseId);
    c.waitForCameraToRest();

    const std::optional<int> depositIdx = chooseDeposit(c, *planet, *warehouseId);
    ASSERT_TRUE(depositIdx) << "no free metal ore deposit";
    const surface::HotspotState deposit = c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)];
    const std::optional<double> creditsBefore = player.credits();
    ASSERT_TRUE(creditsBefore);

    // The mining tool over the deposit: the preview snaps to it.
    ASSERT_NO_FATAL_FAILURE(pointAtDeposit(c, *planet, *depositIdx));
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("surface_preview_snapped")));

    // Away from every deposit the preview follows the pointer unsnapped, and a
    // click there builds nothing.
    const std::optional<vec3> bare = pointAwayFromDeposits(c, *planet);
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
    EXPECT_FALSE(findFacility(player.facilities(planetId), miningTool));
    EXPECT_EQ(player.credits(), creditsBefore);

    // Back over the deposit and a click: the server builds and charges, the
    // marker shows and the deposit is taken.
    c.hover(deposit.sprite->position);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().ghostSnappedIdx == depositIdx; }, 10000));
    const std::optional<JsonId> miningId = clickToBuild(c, deposit.sprite->position);
    ASSERT_TRUE(miningId);
    const QList<Facility> onServer = player.facilities(planetId);
    ASSERT_TRUE(hasFacilityId(onServer, *miningId));
    EXPECT_EQ(player.credits(), *creditsBefore - placementCost);
    EXPECT_TRUE(c.surface().consumedHotspotKeys.contains(deposit.key));
    EXPECT_EQ(c.surface().facilityToHotspotKey.value(*miningId), deposit.key);
    c.frames(2);
    EXPECT_EQ(badgeOpacity(c, deposit.key), 0.0f) << "the taken deposit's badge still shows";
    // The building stands where the preview snapped.
    const Facility& built = *findFacility(onServer, miningTool);
    const SurfaceAngles spot = surface::surfaceAngles(planet->worldPos, deposit.sprite->position);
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
    ASSERT_NO_FATAL_FAILURE(clickWithDelete(c, *planet, *miningId));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !c.objects().facilityMarkers.contains(*miningId) &&
                   !hasFacilityId(c.surface().facilities, *miningId) &&
                   !c.surface().consumedHotspotKeys.contains(deposit.key) &&
                   !c.objects().hotspotStates.empty();
        },
        networkWaitMs));
    EXPECT_FALSE(hasFacilityId(player.facilities(planetId), *miningId));
    c.frames(2);
    EXPECT_GT(badgeOpacity(c, deposit.key), 0.0f) << "the freed deposit's badge stays hidden";

    // The warehouse stays: the server refuses, the player reads why.
    ASSERT_NO_FATAL_FAILURE(clickWithDelete(c, *planet, *warehouseId));
    const std::optional<ApiError> refusal = refusalOf(player.api.demolishFacility(*warehouseId));
    ASSERT_TRUE(refusal) << "the server let the warehouse go";
    EXPECT_EQ(refusal->httpStatus(), 403);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return c.client->notice().shown() && c.client->notice().text() == refusal->message(); },
        networkWaitMs))
        << "notice: " << c.client->notice().text().toStdString()
        << "; refusal: " << refusal->message().toStdString();
    EXPECT_EQ(c.client->notice().kind(), QStringLiteral("error"));
    EXPECT_TRUE(c.objects().facilityMarkers.contains(*warehouseId));
    EXPECT_TRUE(hasFacilityId(c.surface().facilities, *warehouseId));
    EXPECT_TRUE(hasFacilityId(player.facilities(planetId), *warehouseId));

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
    ASSERT_NO_FATAL_FAILURE(a.startAndWaitForMap());

    // The founder enters a planet's surface: the member learns where.
    const std::optional<world::PlanetObject> planet = enterByClick(a);
    ASSERT_TRUE(planet);
    const std::optional<JsonId> warehouseId = waitForSurface(a, *planet);
    ASSERT_TRUE(warehouseId);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !seenByB.isEmpty() && !activityOnWire.isEmpty(); }, networkWaitMs));
    EXPECT_EQ(seenByB.first().playerId, empire.founder.playerId);
    EXPECT_EQ(seenByB.first().activity, QStringLiteral("surface"));
    EXPECT_EQ(seenByB.first().planetName, planet->planet.name);
    EXPECT_EQ(JsonId::from(activityOnWire.first().value(u"planetId")), planet->planet.id);
    EXPECT_EQ(JsonId::from(activityOnWire.first().value(u"playerId")), empire.founder.playerId);

    // The member opens the same surface from the HUD and sees the same warehouse.
    b.surface().selectedPlanet = planet->planet;
    b.client->flow().hudCallbacks().onEnterSurface();
    const std::optional<JsonId> warehouseSeenByB = waitForSurface(b, *planet);
    ASSERT_TRUE(warehouseSeenByB);
    EXPECT_EQ(*warehouseSeenByB, *warehouseId);
    b.waitForCameraToRest();
    a.waitForCameraToRest();

    // The founder builds: the member's surface follows without the member doing anything.
    const std::optional<int> depositIdx = chooseDeposit(a, *planet, *warehouseId);
    ASSERT_TRUE(depositIdx);
    const surface::HotspotState deposit = a.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)];
    const QString depositKey = deposit.key;
    const qsizetype updatesBefore = updatesForB.size();
    ASSERT_NO_FATAL_FAILURE(pointAtDeposit(a, *planet, *depositIdx));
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
    EXPECT_EQ(updatesForB.last().planetId, planet->planet.id);
    b.faceCamera(*planet, b.objects().facilityMarkers.value(*miningId)->position);
    b.window.grabWindow().save(outputPath(QStringLiteral("surface_member_sees_building")));

    // The founder demolishes it: it goes from the member's surface too.
    ASSERT_NO_FATAL_FAILURE(clickWithDelete(a, *planet, *miningId));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !hasFacilityId(b.surface().facilities, *miningId) &&
                   !b.objects().facilityMarkers.contains(*miningId) &&
                   !b.surface().consumedHotspotKeys.contains(depositKey) &&
                   b.objects().facilityMarkers.contains(*warehouseId);
        },
        networkWaitMs))
        << "the member still sees the demolished building";

    // The founder goes back to the star system: the member learns that too.
    a.client->flow().hudCallbacks().onExitSurface();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seenByB.size() >= 2; }, networkWaitMs));
    ASSERT_EQ(seenByB.size(), 2);
    EXPECT_EQ(seenByB.last().playerId, empire.founder.playerId);
    EXPECT_EQ(seenByB.last().activity, QStringLiteral("system"));
    EXPECT_EQ(b.surface().activePlanetId, planet->planet.id);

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
    ASSERT_NO_FATAL_FAILURE(c.startAndWaitForMap());
    QQuickItem* root = c.window.contentItem();

    const std::optional<world::PlanetObject> planet = enterByClick(c);
    ASSERT_TRUE(planet);
    const std::optional<JsonId> warehouseId = waitForSurface(c, *planet);
    ASSERT_TRUE(warehouseId);
    const JsonId planetId = *planet->planet.id;

    // A mining building on a free deposit, placed over REST: the client hears of it.
    const std::optional<int> depositIdx = chooseDeposit(c, *planet, *warehouseId);
    ASSERT_TRUE(depositIdx);
    const SurfaceAngles deposit = surface::surfaceAngles(
        planet->worldPos, c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)].sprite->position);
    ASSERT_TRUE(await(player.api.placeFacility(planetId, miningTool, deposit.phi, deposit.theta), "place"));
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
    ASSERT_NO_FATAL_FAILURE(
        clickItem(c, itemWith(root, QStringLiteral("dock-btn"), "dataAction", QStringLiteral("build")),
                  "the BUILD dock button"));
    QQuickItem* palette = c.item(QStringLiteral("hud-build-palette"));
    ASSERT_TRUE(palette);
    QQuickItem* routeCard =
        itemWith(palette, QStringLiteral("hud-build-card"), "dataFacType", QStringLiteral("route"));
    ASSERT_TRUE(routeCard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !routeCard->property("locked").toBool(); }, networkWaitMs));
    ASSERT_NO_FATAL_FAILURE(clickItem(c, routeCard, "the route card"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().selectedTool == u"route"; }, 5000));

    // The building, then the warehouse: a route, its line and its drone.
    const QString firstPicked = QStringLiteral("info: 1ère installation sélectionnée — clique sur la 2ème.");
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, *planet, *miningId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.contains(firstPicked); }, 5000))
        << notices.join(u'|').toStdString();
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, *planet, *warehouseId));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return notices.contains(QStringLiteral("info: Route créée !")) &&
                   c.objects().routeLines.size() == 1 && c.objects().droneMeshes.size() == 1;
        },
        networkWaitMs))
        << notices.join(u'|').toStdString();
    EXPECT_EQ(c.surface().selectedTool, QStringLiteral("route"));

    // The drone flies: two looks a second apart differ.
    const engine::ObjectPtr drone = c.objects().droneMeshes.front().line;
    const vec3 middle = c.objects().droneMeshes.front().flight.centre +
                        surface::arcDirection(c.objects().droneMeshes.front().flight.arc, 0.5) *
                            c.objects().droneMeshes.front().flight.radius;
    c.faceCamera(*planet, vec3(middle));
    const vec3 before = drone->position;
    const QImage first = c.window.grabWindow();
    QTest::qWait(1000);
    c.frames(2);
    const QImage second = c.window.grabWindow();
    EXPECT_GT(glm::distance(before, drone->position), 0.01f);
    EXPECT_NE(first, second);
    first.save(outputPath(QStringLiteral("route_drone_1")));
    second.save(outputPath(QStringLiteral("route_drone_2")));

    // One facility twice: it stays picked and nothing is asked of the server.
    const int noticesBefore = static_cast<int>(notices.size());
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, *planet, *miningId));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().routePending == miningId; }, 5000));
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, *planet, *miningId));
    QTest::qWait(500);
    EXPECT_EQ(c.surface().routePending, miningId);
    EXPECT_EQ(notices.size(), noticesBefore + 1); // only the first pick's

    // The same pair again: refused, in the client's words.
    ASSERT_NO_FATAL_FAILURE(clickFacility(c, *planet, *warehouseId));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return notices.contains(QStringLiteral("error: Impossible de créer la route.")); },
        networkWaitMs))
        << notices.join(u'|').toStdString();
    EXPECT_FALSE(c.surface().routePending);
    EXPECT_EQ(c.objects().routeLines.size(), 1);

    // Another member links a second building to the warehouse: it shows live,
    // its drone half a cycle from the first.
    const std::optional<QJsonValue> placed =
        await(empire.member.api.placeFacility(planetId, miningTool, deposit.phi + 0.35, deposit.theta - 0.3),
              "place");
    ASSERT_TRUE(placed);
    const std::optional<JsonId> secondMine = JsonId::from(placed->toObject().value(u"id"));
    ASSERT_TRUE(secondMine) << "no facility id in the placement's answer";
    ASSERT_TRUE(await(empire.member.api.createRoute(*secondMine, *warehouseId), "member's route"));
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
    ASSERT_NO_FATAL_FAILURE(c.startAndWaitForMap());
    QQuickItem* root = c.window.contentItem();

    // A click on a planet with metal ore: the panel shows it with its warehouse.
    const std::optional<world::PlanetObject> planet = enterByClick(c);
    ASSERT_TRUE(planet);
    const std::optional<JsonId> warehouseId = waitForSurface(c, *planet);
    ASSERT_TRUE(warehouseId);
    QQuickItem* panel = c.item(QStringLiteral("hud-planet-panel"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return panel->isVisible() &&
                   textsNamed(panel, QStringLiteral("pp-fac-name")).contains(QStringLiteral("Entrepôt Lv.1"));
        },
        networkWaitMs))
        << "panel: " << shownTexts(panel).join(u'|').toStdString();
    EXPECT_EQ(textOf(c.item(QStringLiteral("pp-name"))), planet->planet.name.value_or(QString()));
    EXPECT_TRUE(shownTexts(panel).contains(QStringLiteral("Installations (1)")))
        << shownTexts(panel).join(u'|').toStdString();
    c.waitForCameraToRest();

    // BUILD opens the palette; the route waits for research.
    ASSERT_NO_FATAL_FAILURE(
        clickItem(c, itemWith(root, QStringLiteral("dock-btn"), "dataAction", QStringLiteral("build")),
                  "the BUILD dock button"));
    QQuickItem* palette = c.item(QStringLiteral("hud-build-palette"));
    ASSERT_TRUE(palette);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return palette->isVisible() && c.client->hud().paletteState() == u"open"; }, networkWaitMs))
        << "the palette does not open";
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
    const std::optional<int> depositIdx = chooseDeposit(c, *planet, *warehouseId);
    ASSERT_TRUE(depositIdx) << "no free metal ore deposit";
    const vec3 at = c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)].sprite->position;
    c.faceCamera(*planet, at);
    c.hover(at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().ghostSnappedIdx == depositIdx; }, 10000))
        << "the preview does not snap to the deposit under the pointer";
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
        ASSERT_NO_FATAL_FAILURE(
            clickItem(c, itemWith(root, QStringLiteral("dock-btn"), "dataAction", QStringLiteral("build")),
                      "BUILD again"));
    }
    ASSERT_NO_FATAL_FAILURE(clickItem(c, c.item(QStringLiteral("hud-demolish-btn")), "DÉMOLIR"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c.surface().selectedTool == deleteTool && c.client->hud().demolishActive(); }, 5000))
        << "demolish mode is not on";
    const engine::ObjectPtr marker = c.objects().facilityMarkers.value(*miningId);
    ASSERT_TRUE(marker);
    const vec3 markerAt = marker->position;
    c.faceCamera(*planet, markerAt);
    c.click(markerAt);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !c.objects().facilityMarkers.contains(*miningId) &&
                   !hasFacilityId(c.surface().facilities, *miningId) &&
                   shownTexts(panel).contains(QStringLiteral("Installations (1)"));
        },
        networkWaitMs))
        << "the demolished building stays; panel: " << shownTexts(panel).join(u'|').toStdString();
    EXPECT_FALSE(hasFacilityId(player.facilities(*planet->planet.id), *miningId));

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
