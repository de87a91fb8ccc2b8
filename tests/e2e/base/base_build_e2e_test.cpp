// The base builder of the whole client against the real game server (its
// production tick at 200 ms), in a real window: a player clicks a mining
// building, lays an extractor → foundry → constructor → drone pad chain by
// clicking cells and the tool panel, sees it produce, breaks it, leaves and
// comes back to the server's list. Screenshots of what is drawn on the way.

#include "api_client.h"
#include "api_error.h"
#include "credential_store.h"
#include "game_client.h"
#include "packed_resources.h"
#include "quick_items.h"
#include "server_process.h"
#include "world_view_item.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_BasePlugin)

using namespace velmora;
using engine::vec3;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::outputPath;

namespace {

constexpr int networkWaitMs = 30000;
constexpr int renderWaitMs = 90000;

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

struct Player
{
    explicit Player(const QString& apiBase) : api(apiBase, credentials) {}

    bool found()
    {
        return await(api.registerAccount(QStringLiteral("orion"), QStringLiteral("orion@example.org"),
                                         QStringLiteral("password-1")),
                     "register") &&
               await(api.createCompany(QStringLiteral("Orion Industries")), "company");
    }

    MemoryCredentialStore credentials;
    ApiClient api;
};

struct TestClient
{
    TestClient(const test::ServerProcess& server, const Player& player)
    {
        window.resize(1280, 800);
        window.setColor(QColor(0x04, 0x06, 0x0f));
        auto store = std::make_unique<MemoryCredentialStore>();
        store->writeToken(*player.api.token());
        GameClientSetup setup;
        setup.apiBase = server.apiBase();
        setup.realtimeOrigin = server.origin();
        setup.openResource = [](const QString& path) { return test::packedResources().open(path); };
        setup.credentials = std::move(store);
        client = std::make_unique<GameClient>(engine, window, std::move(setup));
        app.setParentItem(window.contentItem());
        app.setSize(QSizeF(1280, 800));
        QString error;
        EXPECT_TRUE(client->attach(&app, &error)) << error.toStdString();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ~TestClient()
    {
        QTest::qWait(1000);
        client.reset();
    }

    world::SystemView& map() { return client->map().view(); }
    const base::BaseBuildState& interior() { return client->baseBuild().state(); }
    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }
    QString text(const QString& name)
    {
        QQuickItem* found = findItem(window.contentItem(), name, test::Visibility::VisibleOnly);
        return found ? found->property("text").toString() : QString();
    }

    void frames(int count)
    {
        world::WorldView* view = client->map().viewItem();
        const int target = view->framesDrawn() + count;
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesDrawn() >= target; }, renderWaitMs));
    }

    void waitForCameraToRest()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !map().tween().lerpToPos.has_value(); }, renderWaitMs));
        frames(2);
    }

    QPointF project(const vec3& point)
    {
        world::WorldView* view = client->map().viewItem();
        engine::PerspectiveCamera& camera = *map().context().camera;
        camera.updateWorldMatrix(true, false);
        const vec3 ndc = camera.project(point);
        const QPointF origin = view->mapToScene(QPointF(0, 0));
        return {origin.x() + (ndc.x + 1) / 2 * view->width(), origin.y() + (1 - ndc.y) / 2 * view->height()};
    }

    bool onOpenMap(QPointF at)
    {
        world::WorldView* view = client->map().viewItem();
        return QRectF(view->mapToScene(QPointF(0, 0)), view->size()).adjusted(2, 2, -2, -2).contains(at) &&
               world::pointerTargetAt(window.contentItem(), at) == view;
    }

    void clickAt(QPointF at)
    {
        ASSERT_TRUE(onOpenMap(at)) << at.x() << "," << at.y();
        QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint());
        frames(1);
    }

    // A point of the interior's frame, where it shows in the window.
    QPointF cell(double x, double z, double y = 0.0)
    {
        return project(interior().root->position +
                       vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
    }

    void clickCell(double x, double z, double y = 0.0) { clickAt(cell(x, z, y)); }

    void hoverCell(double x, double z, double y = 0.0)
    {
        const QPointF at = cell(x, z, y);
        ASSERT_TRUE(onOpenMap(at));
        QTest::mouseMove(&window, at.toPoint());
        world::WorldView* view = client->map().viewItem();
        const QPointF local = view->mapFromScene(QPointF(at.toPoint()));
        const engine::vec2 expected(static_cast<float>(2 * local.x() / view->width() - 1),
                                    static_cast<float>(1 - 2 * local.y() / view->height()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return glm::distance(map().mouseMoveNDC(), expected) < 1e-4f; }, 5000));
        frames(3);
    }

    // Clicks the panel's button of `tool` (a type id or "delete").
    void pickTool(const QString& tool)
    {
        QQuickItem* button = nullptr;
        for (const QString& name : {QStringLiteral("bb-tool-btn"), QStringLiteral("bb-delete-btn")}) {
            for (QQuickItem* found : findAll(window.contentItem(), name)) {
                if (found->property("dataTool").toString() == tool) {
                    button = found;
                }
            }
        }
        ASSERT_TRUE(button) << tool.toStdString();
        const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        // The panel takes the click; the map never sees it.
        EXPECT_FALSE(onOpenMap(at));
        QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return interior().selectedTool == tool; }, 5000));
        frames(1);
    }

    // Waits until every edit is stored on the server.
    void waitForSaves(const JsonId& facilityId)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !interior().saving && !client->baseBuild().store().isPending(facilityId); },
            networkWaitMs));
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem app;
    std::unique_ptr<GameClient> client;
};

std::optional<PlanetRecord> planetWithOre(const StarSystem& system)
{
    for (const OrbitRing& ring : system.rings) {
        for (const PlanetRecord& planet : ring.planets) {
            for (const PlanetResource& r : planet.resources) {
                if (r.resourceType == u"metal_ore") {
                    return planet;
                }
            }
        }
    }
    return std::nullopt;
}

double plates(Player& player, const JsonId& warehouseId)
{
    const auto lines =
        await(player.api.getWarehouseInventory(warehouseId), "warehouse").value_or(std::nullopt);
    for (const InventoryLine& line : lines.value_or(QList<InventoryLine>())) {
        if (line.resourceType == u"metal_plate") {
            return line.amount.value_or(0);
        }
    }
    return 0;
}

} // namespace

TEST(BaseBuildE2e, LayAProductionChainByClickingAndComeBackToTheServersList)
{
    test::ServerProcess server({QStringLiteral("--tick-ms"), QStringLiteral("200")});
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Player player(server.apiBase());
    ASSERT_TRUE(player.found());
    const std::optional<StarSystem> system = await(player.api.getSystem(JsonId::fromNumber(1)), "system");
    ASSERT_TRUE(system);
    const std::optional<PlanetRecord> planet = planetWithOre(*system);
    ASSERT_TRUE(planet && planet->id);
    const std::optional<QJsonValue> placed =
        await(player.api.placeFacility(*planet->id, QStringLiteral("mining_building"), 1.2, 0.6), "place");
    ASSERT_TRUE(placed);
    const JsonId mineId = *JsonId::from(placed->toObject().value(QStringLiteral("id")));

    TestClient c(server, player);
    c.client->start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            world::WorldView* view = c.client->map().viewItem();
            return view && c.map().hasScene() && view->framesDrawn() >= 3;
        },
        renderWaitMs));
    c.client->surfaceMode().enterSurfaceMode(*planet);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return c.client->surfaceMode().objects().facilityMarkers.contains(mineId); }, networkWaitMs));
    const world::PlanetObject& shown = *c.map().activePlanetObject();
    const vec3 markerAt = c.client->surfaceMode().objects().facilityMarkers.value(mineId)->position;
    c.map().flyToPose(world::CameraPose{
        shown.worldPos + glm::normalize(markerAt - shown.worldPos) * (2.8f * shown.radius), shown.worldPos});
    ASSERT_NO_FATAL_FAILURE(c.waitForCameraToRest());

    // A click on the mining building opens its interior.
    ASSERT_NO_FATAL_FAILURE(c.clickAt(c.project(markerAt)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.client->baseBuild().isOpen(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.client->baseBuild().store().editable(); }, networkWaitMs));
    ASSERT_NO_FATAL_FAILURE(c.waitForCameraToRest());
    EXPECT_EQ(c.text(QStringLiteral("bb-title")), QStringLiteral("INTÉRIEUR — Bâtiment minier Nv.1"));
    EXPECT_EQ(c.text(QStringLiteral("bb-status-need")),
              QStringLiteral("Manque : Foreuse, Fonderie, Constructeur, Pad drone"));
    EXPECT_FALSE(c.client->hud().surfaceMode()); // the planet panel is away

    // Four modules and one conveyor by clicks on cells and on the panel.
    ASSERT_NO_FATAL_FAILURE(c.clickCell(-2, -1));
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("foundry")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(0, -1));
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("constructor")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(2, -1));
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("landing_pad")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(2, 1));
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("conveyor")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(-2, -1, 0.36));
    EXPECT_EQ(c.text(QStringLiteral("bb-conv-text")),
              QStringLiteral("Source (-2, -1) — cliquer sur destination"));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(0, -1, 0.29));
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("extractor")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(-2, 1));
    EXPECT_EQ(c.text(QStringLiteral("bb-status-need")),
              QStringLiteral("Relier via convoyeur : Constructeur, Pad drone"));
    EXPECT_EQ(c.interior().statusIndicators.size(), 5u);
    ASSERT_NO_FATAL_FAILURE(c.hoverCell(-1, 2));
    c.window.grabWindow().save(outputPath(QStringLiteral("base_partial_chain")));

    // The lone second extractor goes; the constructor feeds the pad: complete.
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("delete")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(-2, 1, 0.36));
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("conveyor")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(2, -1, 0.2));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(2, 1, 0.05));
    EXPECT_EQ(c.text(QStringLiteral("bb-status-ok")),
              QStringLiteral("✓ Chaîne complète — production active"));
    EXPECT_EQ(c.text(QStringLiteral("bb-prod-rate-ok")), QStringLiteral("+24/min"));
    EXPECT_EQ(c.text(QStringLiteral("bb-prod-detail")), QStringLiteral("2/tick · 1 foreuse(s) nv.1"));
    ASSERT_NO_FATAL_FAILURE(c.waitForSaves(mineId));
    c.frames(3);
    c.window.grabWindow().save(outputPath(QStringLiteral("base_complete_chain")));

    // The server agrees: the building is active and plates pile up in the warehouse.
    const std::optional<PlanetStats> stats = await(player.api.getPlanetStats(*planet->id), "stats");
    ASSERT_TRUE(stats);
    const auto activity = std::find_if(stats->facilities.cbegin(), stats->facilities.cend(),
                                       [&](const FacilityActivity& f) { return f.facilityId == mineId; });
    ASSERT_NE(activity, stats->facilities.cend());
    EXPECT_EQ(activity->active, true);
    const auto warehouse =
        std::find_if(c.client->surface().facilities.cbegin(), c.client->surface().facilities.cend(),
                     [](const Facility& f) { return f.facilityType == u"warehouse"; });
    ASSERT_NE(warehouse, c.client->surface().facilities.cend());
    const double platesBefore = plates(player, *warehouse->id);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return plates(player, *warehouse->id) > platesBefore; }, networkWaitMs));

    // The previews: a conveyor line from the pad towards the pointer, and a
    // red body over an occupied cell.
    ASSERT_NO_FATAL_FAILURE(c.clickCell(2, 1, 0.05));
    ASSERT_NO_FATAL_FAILURE(c.hoverCell(-1.4, 2.3));
    ASSERT_TRUE(c.interior().conveyorPreviewLine && c.interior().conveyorPreviewLine->visible);
    c.window.grabWindow().save(outputPath(QStringLiteral("base_conveyor_preview")));
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("foundry")));
    ASSERT_NO_FATAL_FAILURE(c.hoverCell(2, -1));
    ASSERT_TRUE(c.interior().bbGhostMesh);
    EXPECT_EQ(c.interior().bbGhostMesh->material()->color, engine::Color::fromHex(0xFF3333));
    c.window.grabWindow().save(outputPath(QStringLiteral("base_occupied_preview")));

    // Without the foundry the chain stops.
    ASSERT_NO_FATAL_FAILURE(c.pickTool(QStringLiteral("delete")));
    ASSERT_NO_FATAL_FAILURE(c.clickCell(0, -1, 0.29));
    EXPECT_EQ(c.text(QStringLiteral("bb-status-need")), QStringLiteral("Manque : Fonderie"));
    EXPECT_EQ(c.text(QStringLiteral("bb-prod-rate-off")), QStringLiteral("— inactif"));
    ASSERT_NO_FATAL_FAILURE(c.waitForSaves(mineId));
    const auto stopped = await(player.api.getPlanetStats(*planet->id), "stats");
    ASSERT_TRUE(stopped);
    for (const FacilityActivity& f : stopped->facilities) {
        if (f.facilityId == mineId) {
            EXPECT_EQ(f.active, false);
        }
    }

    // Back to the surface by the exit button, and in again: the server's list.
    QQuickItem* exit = c.item(QStringLiteral("base-build-exit"));
    ASSERT_TRUE(exit);
    const QPointF exitAt = exit->mapToScene(QPointF(exit->width() / 2, exit->height() / 2 + 2));
    EXPECT_FALSE(c.onOpenMap(exitAt));
    QTest::mouseClick(&c.window, Qt::LeftButton, {}, exitAt.toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.client->baseBuild().isOpen(); }, 5000));
    EXPECT_FALSE(c.item(QStringLiteral("bb-panel")));
    ASSERT_NO_FATAL_FAILURE(c.waitForCameraToRest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.client->hud().surfaceMode(); }, networkWaitMs));
    ASSERT_NO_FATAL_FAILURE(c.clickAt(c.project(markerAt)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.client->baseBuild().store().editable(); }, networkWaitMs));
    const auto stored = await(player.api.getInterior(mineId), "interior").value_or(std::nullopt);
    ASSERT_TRUE(stored);
    const QList<base::InteriorModule> shownList = c.interior().modulesByFac.value(mineId);
    ASSERT_EQ(shownList.size(), stored->size());
    for (qsizetype i = 0; i < shownList.size(); ++i) {
        EXPECT_EQ(shownList[i].moduleType, (*stored)[i].moduleType);
        EXPECT_EQ(shownList[i].x, (*stored)[i].x);
        EXPECT_EQ(shownList[i].z, (*stored)[i].z);
    }
    EXPECT_EQ(c.interior().activeMeshes.size(), static_cast<std::size_t>(stored->size()));
}
