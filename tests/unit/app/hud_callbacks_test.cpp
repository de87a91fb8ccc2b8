// The HUD callbacks and the surface-update rule of the account flow, with the
// HUD and world replaced by recorders.

#include "account_flow.h"
#include "api_client.h"
#include "credential_store.h"
#include "localizer.h"
#include "realtime_channel.h"
#include "scripted_http_peer.h"

#include <QJsonValue>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The cases call the flow's callbacks directly and set SessionState and SurfaceState by hand, then
// compare what the flow asked of the HUD and world with an expected list of strings. The hooks
// only record, so entering a surface here does not make a planet active; a case that needs one
// sets it. Ids are built as numbers, which matters because the same digits held as text are a
// different id. The timer case alone starts the game, and it signs out again before the fixture
// goes.
JsonId num(double n)
{
    return JsonId::fromNumber(n);
}

// The name carries the id, so a recorded call shows which planet was handed over: 7 gives "Planète
// 7".
PlanetRecord planet(double id)
{
    PlanetRecord p;
    p.id = num(id);
    p.name = QStringLiteral("Planète %1").arg(id);
    return p;
}

class HudCallbacksTest : public ::testing::Test
{
protected:
    HudCallbacksTest()
        : api(peer.origin() + QStringLiteral("/api"), store), realtime(peer.origin()),
          flow(api, localizer, realtime, session, surface)
    {
        flow.hud.showPlacementCost = [this](const QString& type, double balance) {
            calls.append(QStringLiteral("cost %1 %2").arg(type).arg(balance));
        };
        flow.hud.clearPaletteSelection = [this] { calls.append(QStringLiteral("clear")); };
        // Stands in for the map: a planet is on it once a case has added its id to existing.
        flow.world.planetObjectExists = [this](const JsonId& id) { return existing.contains(id); };
        flow.world.enterSurfaceMode = [this](const PlanetRecord& p) {
            calls.append(QStringLiteral("enter ") + p.name.value_or(QString()));
        };
        flow.world.exitSurfaceMode = [this] { calls.append(QStringLiteral("exit")); };
        flow.world.refreshSurface = [this](const PlanetRecord& p) {
            calls.append(QStringLiteral("refresh ") + p.name.value_or(QString()));
        };
        callbacks = flow.hudCallbacks();
    }

    // Members are built in this order and destroyed in reverse. The client and channel need the
    // peer's origin, and the flow is given the objects above it, so it has to stay below them.
    test::ScriptedHttpPeer peer;
    MemoryCredentialStore store;
    Localizer localizer;
    ApiClient api;
    RealtimeChannel realtime;
    SessionState session;
    SurfaceState surface;
    AccountFlow flow;
    HudCallbacks callbacks;
    QList<JsonId> existing;
    QStringList calls;
};

TEST_F(HudCallbacksTest, CardSelectionSetsTheToolAndShowsTheCostOfBuildings)
{
    // No planet stats are set yet, so the cost is shown with a balance of 0 and the tool is still
    // selected.
    callbacks.onCardSelect(QStringLiteral("mining_building"));
    EXPECT_EQ(surface.selectedTool, QStringLiteral("mining_building"));
    PlanetStats stats;
    stats.credits = 1234;
    surface.planetStats = stats;
    callbacks.onCardSelect(QStringLiteral("mining_building"));
    callbacks.onCardSelect(QStringLiteral("route"));
    EXPECT_EQ(surface.selectedTool, QStringLiteral("route"));
    callbacks.onCardSelect(QStringLiteral("delete"));
    EXPECT_EQ(surface.selectedTool, QStringLiteral("delete"));
    // Four selections leave two entries: "route" and "delete" set the tool but show no cost.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("cost mining_building 0"),
                                  QStringLiteral("cost mining_building 1234")}));

    callbacks.onPlacementCancel();
    EXPECT_FALSE(surface.selectedTool.has_value());
    EXPECT_EQ(calls.last(), QStringLiteral("clear"));
}

TEST_F(HudCallbacksTest, SurfaceIsEnteredOnlyForAPlanetOnTheMapAndLeftOnlyWhenShown)
{
    callbacks.onEnterSurface(); // nothing selected
    surface.selectedPlanet = planet(7);
    callbacks.onEnterSurface(); // not on the map
    existing.append(num(7));
    callbacks.onEnterSurface();
    callbacks.onExitSurface(); // no active planet yet
    // Set by hand, since the recorded entry above changes no state; without it the exit would be
    // ignored again.
    surface.activePlanetId = num(7);
    callbacks.onExitSurface();
    // Comparing the whole list also proves that the three refused calls left no trace.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("enter Planète 7"), QStringLiteral("exit")}));
}

TEST_F(HudCallbacksTest, SurfaceUpdatesRefreshOnlyTheSurfaceShown)
{
    struct Case
    {
        const char* name;
        std::optional<JsonId> active;
        bool selected;
        std::optional<JsonId> payload;
        bool refreshes;
    };
    // A refresh needs an active planet, a selected record to pass on, and an update that names the
    // active planet or none at all. The text "7" does not match the number 7.
    const Case cases[] = {
        {"no surface shown", std::nullopt, true, num(7), false},
        {"another planet", num(7), true, num(8), false},
        {"this planet", num(7), true, num(7), true},
        {"no planet named", num(7), true, std::nullopt, true},
        {"same digits as text", num(7), true, JsonId::fromText(QStringLiteral("7")), false},
        {"nothing selected", num(7), false, num(7), false},
    };
    for (const Case& c : cases) {
        // Each row is judged by whether anything was recorded, so entries from the row before must
        // go first.
        calls.clear();
        surface.activePlanetId = c.active;
        surface.selectedPlanet = c.selected ? std::optional(planet(7)) : std::nullopt;
        flow.handleSurfaceUpdate(c.payload);
        EXPECT_EQ(!calls.isEmpty(), c.refreshes) << c.name;
    }
}

TEST_F(HudCallbacksTest, RefreshTimersKeepTheirStatedPeriods)
{
    // Coarse timers fire up to 5 % early or late; the periods are part of the game's pace.
    flow.startGame();
    // The timers are dereferenced below, so the case stops here if startGame did not create both.
    ASSERT_TRUE(session.autoRefreshTimer && session.warehouseRefreshTimer);
    EXPECT_EQ(session.autoRefreshTimer->interval(), 5000);
    EXPECT_EQ(session.warehouseRefreshTimer->interval(), 3000);
    EXPECT_EQ(session.autoRefreshTimer->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(session.warehouseRefreshTimer->timerType(), Qt::PreciseTimer);
    flow.signOut();
    // The game screen's requests get their answers before the flow goes.
    QTest::qWait(300);
}

TEST(ErrorLine, ShowsTheMessageAfterTheWordError)
{
    EXPECT_EQ(errorLineText(QStringLiteral("Existe déjà")), QStringLiteral("Error: Existe déjà"));
    // An empty message gives the bare word, with no colon or trailing space.
    EXPECT_EQ(errorLineText(QString()), QStringLiteral("Error"));
}

} // namespace
