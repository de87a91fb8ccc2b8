// The HUD as the account flow drives it: the game screen installs it and
// fills it from the economy answer, "DÉCO" signs out and removes it, and a
// second game screen in the same run gets a fresh HUD with one shortcut handler.

#include "flow_harness.h"
#include "scripted_http_peer.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)

using namespace velmora;
using velmora::test::FlowHarness;
using velmora::test::shown;

namespace {

TEST(HudAccountFlow, GameScreenFillsTheHudAndSignOutRemovesIt)
{
    test::ScriptedHttpPeer peer;
    peer.script("GET /api/economy/state", 200,
                R"({"needsSetup":false,"company":{"name":"orion","credits":12345},"inventory":[]})");
    peer.script("GET /api/admin/me", 200, R"({"ok":true})");
    FlowHarness f(peer.origin());
    int adminOpened = 0;
    f.flow.world.openAdminOverlay = [&adminOpened] { ++adminOpened; };

    f.flow.startGame();
    ASSERT_TRUE(f.h.hud.installed());
    EXPECT_FALSE(f.h.hud.surfaceMode());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return f.h.text(QStringLiteral("hud-res-credits")) == u"12\u202F345"; }));
    EXPECT_EQ(f.h.text(QStringLiteral("hud-player-name")), QStringLiteral("orion"));
    EXPECT_EQ(f.h.item(QStringLiteral("hud-player-avatar"))->property("text").toString(),
              QStringLiteral("O"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.h.hud.adminVisible(); }));
    f.h.click(f.h.item(QStringLiteral("hp-admin-btn")));
    EXPECT_EQ(adminOpened, 1);

    f.h.hud.showPlanetBar(QStringLiteral("Aurelia"));
    f.h.click(f.h.item(QStringLiteral("hp-logout-btn")));
    EXPECT_EQ(f.flow.screen(), QStringLiteral("signIn"));
    EXPECT_FALSE(f.h.hud.installed());
    EXPECT_FALSE(f.session.autoRefreshTimer);

    // A second game screen: a fresh HUD, and "1" is handled exactly once.
    f.flow.startGame();
    ASSERT_TRUE(f.h.hud.installed());
    EXPECT_FALSE(shown(f.h.item(QStringLiteral("hud-planet-bar"))));
    f.h.press(QStringLiteral("1"));
    EXPECT_EQ(f.h.hud.openFlyout(), QStringLiteral("empire"));
    // Lets the second session's five requests be answered before the client
    // goes away: Qt 6.4 crashes when a request's promise dies unfinished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.h.hud.adminVisible() && peer.requests().size() >= 10; }))
        << peer.requests().join(", ").toStdString();
    QTest::qWait(100);
}

TEST(HudAccountFlow, PaletteCardsShowTheirCostAndFollowResearch)
{
    test::ScriptedHttpPeer peer;
    peer.script("GET /api/economy/state", 200,
                R"({"needsSetup":false,"company":{"name":"orion","credits":250},"inventory":[]})");
    peer.script("GET /api/admin/me", 200, R"({"ok":false})");
    peer.script("GET /api/research", 200, R"({"unlockedTechs":["basic_transport"]})");
    FlowHarness f(peer.origin());

    f.flow.startGame();
    ASSERT_TRUE(f.h.hud.installed());
    f.h.hud.setSurfaceHudMode(true);
    f.h.hud.toggleBuildPalette();
    QQuickItem* route = nullptr;
    for (QQuickItem* card : test::findAll(f.h.window.contentItem(), QStringLiteral("hud-build-card"))) {
        if (card->property("dataFacType").toString() == u"route") {
            route = card;
        }
    }
    ASSERT_NE(route, nullptr);
    // The research answer unlocks the route card.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !route->property("locked").toBool(); }));

    const struct
    {
        const char* name;
        std::optional<double> credits; // the planet's statistics, when loaded
        const char* balance;
    } cases[] = {
        {"balance 250", 250, "Solde après : -50 ¢"},
        {"no statistics", std::nullopt, "Solde après : -300 ¢"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.surface.planetStats.reset();
        if (c.credits) {
            f.surface.planetStats.emplace().credits = c.credits;
        }
        f.h.click(test::findAll(f.h.window.contentItem(), QStringLiteral("hud-build-card")).value(0));
        EXPECT_EQ(f.surface.selectedTool, QStringLiteral("mining_building"));
        EXPECT_EQ(f.h.text(QStringLiteral("pb-cost")), QStringLiteral("\u2212300 ¢"));
        EXPECT_EQ(f.h.text(QStringLiteral("pb-balance")), QString::fromUtf8(c.balance));
        // "✕ ANNULER" gives the tool up through the flow.
        f.h.click(f.h.item(QStringLiteral("pb-cancel")));
        EXPECT_FALSE(f.surface.selectedTool);
        EXPECT_EQ(f.h.hud.paletteSelection(), QString());
    }
    // Route placement is free: the flow asks for no cost.
    f.h.click(route);
    EXPECT_EQ(f.h.text(QStringLiteral("pb-cost")), QStringLiteral("Gratuit"));
    EXPECT_EQ(f.h.text(QStringLiteral("pb-balance")), QString());

    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.requests().size() >= 5; }))
        << peer.requests().join(", ").toStdString();
    QTest::qWait(100);
}

} // namespace
