// The base builder of the whole client against the real game server (its
// production tick at 200 ms), in a real window: a player clicks a planet,
// builds a mining building from the palette on a metal ore deposit, clicks
// it, lays an extractor → foundry → constructor → drone pad chain by clicking
// cells and the tool panel, sees it produce, breaks it, leaves and comes back
// to the server's list. Screenshots of what is drawn on the way.

#include "e2e_client.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_BasePlugin)

using namespace velmora;
using namespace velmora::test;
using engine::vec3;

namespace {

// The client with the moves of a player inside a building's interior.
struct InteriorClient : TestClient
{
    using TestClient::TestClient;

    const base::BaseBuildState& interior() { return client->baseBuild().state(); }

    QString text(const QString& name)
    {
        QQuickItem* found = findItem(window.contentItem(), name, Visibility::VisibleOnly);
        return found ? found->property("text").toString() : QString();
    }

    void clickAt(QPointF at)
    {
        ASSERT_TRUE(onOpenMap(at)) << at.x() << "," << at.y();
        QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint());
        frames(1);
    }

    // A point of the interior's frame.
    vec3 cell(double x, double z, double y = 0.0)
    {
        return interior().root->position +
               vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    }

    void clickCell(double x, double z, double y = 0.0)
    {
        click(cell(x, z, y));
        frames(1);
    }

    void hoverCell(double x, double z, double y = 0.0)
    {
        hover(cell(x, z, y));
        frames(1);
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
};

double plates(Account& player, const JsonId& warehouseId)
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
    Account player(server.apiBase());
    ASSERT_TRUE(player.found(QStringLiteral("orion"), QStringLiteral("Orion Industries")));
    InteriorClient c(server, player);

    // A click on a planet with metal ore enters its surface.
    const std::optional<EnteredSurface> entered = startAndClickIntoSurface(c);
    ASSERT_TRUE(entered);
    ASSERT_NO_FATAL_FAILURE(c.waitForCameraToRest());

    // The mining card of the palette, aimed at a free deposit: a click builds there.
    QQuickItem* palette = openPalette(c);
    ASSERT_TRUE(palette);
    ASSERT_NO_FATAL_FAILURE(
        clickItem(c, cardLabelled(palette, QStringLiteral("Bâtiment minier")), "the mining card"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().selectedTool == miningTool; }, 5000));
    const std::optional<int> depositIdx = chooseDeposit(c, entered->planet, entered->warehouseId);
    ASSERT_TRUE(depositIdx) << "no free metal ore deposit";
    ASSERT_NO_FATAL_FAILURE(hoverDeposit(c, entered->planet, *depositIdx));
    const std::optional<JsonId> built =
        clickToBuild(c, c.objects().hotspotStates[static_cast<std::size_t>(*depositIdx)].sprite->position);
    ASSERT_TRUE(built);
    const JsonId mineId = *built;
    const vec3 markerAt = c.objects().facilityMarkers.value(mineId)->position;
    ASSERT_NO_FATAL_FAILURE(c.faceCamera(entered->planet, markerAt));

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

    // The server agrees: the building is active and plates reach the warehouse.
    const std::optional<PlanetStats> stats = await(player.api.getPlanetStats(entered->planetId), "stats");
    ASSERT_TRUE(stats);
    const auto activity = std::find_if(stats->facilities.cbegin(), stats->facilities.cend(),
                                       [&](const FacilityActivity& f) { return f.facilityId == mineId; });
    ASSERT_NE(activity, stats->facilities.cend());
    EXPECT_EQ(activity->active, true);
    // Nothing else makes plates, so any plate comes from this chain. (The
    // stock does not keep rising: the warehouse's sale route sells a share of
    // it every tick, so it levels off within a few seconds.)
    EXPECT_TRUE(QTest::qWaitFor([&] { return plates(player, entered->warehouseId) > 0; }, networkWaitMs))
        << "no plates in the warehouse; the server said: " << server.errors().toStdString();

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
    const auto stopped = await(player.api.getPlanetStats(entered->planetId), "stats");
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
