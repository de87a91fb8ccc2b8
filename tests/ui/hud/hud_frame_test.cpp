// The HUD frame driven through its view: installation and removal, the top
// bar's figures, the planet bar, the dock, flyout panels and shortcuts.

#include "hud_harness.h"

#include <QColor>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::HudHarness;
using velmora::test::shown;

namespace {

// Counts the calls of each callback and of the empire panel's hooks.
struct Calls
{
    int logout = 0;
    int cancel = 0;
    int empireStarts = 0;
    int empireEnds = 0;

    // The lambdas capture this object, so their counts land in the Calls a test reads afterwards;
    // a copied Calls would leave them counting into the original.
    HudCallbacks callbacks()
    {
        HudCallbacks c;
        c.onLogout = [this] { ++logout; };
        c.onPlacementCancel = [this] { ++cancel; };
        return c;
    }

    // These two hooks are members of the HUD itself, not part of HudCallbacks, so they are set
    // apart from installation. They outlast removeHud(): the sign-out test sets them once and
    // still counts the panel start of the second installation.
    void watchEmpire(HudFrame& hud)
    {
        hud.startEmpirePanel = [this] { ++empireStarts; };
        hud.endEmpirePanel = [this] { ++empireEnds; };
    }
};

// Passing nullopt gives a company whose credits are unknown, which is a different case from a
// state without a company. The counter test covers both.
EconomyState economyWithCredits(std::optional<double> credits)
{
    EconomyState state;
    state.company = Company{QStringLiteral("Orion"), credits};
    return state;
}

TEST(HudFrame, InstallingTwiceKeepsTheFirstHudAndCallbacks)
{
    HudHarness h;
    Calls first;
    Calls second;
    // The two installations carry separate counters, so one later click on the sign-out button
    // tells which set of callbacks is in force.
    h.hud.installHud(first.callbacks());
    // The name is set between the two installations: a second HUD, or a reset of the first, would
    // show the blank "—" again instead of "Orion".
    h.hud.setPlayerBlock(QStringLiteral("Orion"));
    h.hud.installHud(second.callbacks());

    EXPECT_EQ(findAll(h.window.contentItem(), QStringLiteral("hud-topbar")).size(), 1);
    EXPECT_EQ(h.text(QStringLiteral("hud-player-name")), QStringLiteral("Orion"));
    h.click(h.item(QStringLiteral("hp-logout-btn")));
    EXPECT_EQ(first.logout, 1);
    EXPECT_EQ(second.logout, 0);
}

TEST(HudFrame, ElementsExistOnlyWhileInstalledAndStartBlank)
{
    HudHarness h;
    EXPECT_TRUE(findAll(h.window.contentItem(), QStringLiteral("hud-topbar")).isEmpty());
    h.hud.installHud({});
    EXPECT_TRUE(h.hud.gameMode());
    // A figure not yet received reads "—", while its rate stays empty. A shown "0" therefore means
    // a known balance of zero.
    EXPECT_EQ(h.text(QStringLiteral("hud-res-credits")), QStringLiteral("—"));
    EXPECT_EQ(h.text(QStringLiteral("hud-rate-credits")), QString());
    EXPECT_EQ(h.text(QStringLiteral("hud-player-name")), QStringLiteral("—"));
    EXPECT_EQ(h.item(QStringLiteral("hud-player-avatar"))->property("text").toString(), QStringLiteral("?"));
    EXPECT_FALSE(shown(h.item(QStringLiteral("hp-admin-btn"))));
    EXPECT_FALSE(shown(h.item(QStringLiteral("hud-planet-bar"))));
    EXPECT_FALSE(shown(h.item(QStringLiteral("hud-planet-panel"))));
    EXPECT_FALSE(shown(h.item(QStringLiteral("hud-build-palette"))));
    EXPECT_FALSE(shown(h.item(QStringLiteral("hud-placement-bar"))));
    // A single counter has no rule beside it.
    EXPECT_FALSE(h.item(QStringLiteral("res-sep"))->isVisible());
    EXPECT_EQ(findAll(h.window.contentItem(), QStringLiteral("dock-btn")).size(), 5);
    // The four panels exist from installation on and are merely hidden, so a missing item and a
    // visible one are told apart: the first stops the test before the pointer is used.
    for (const char* id : {"hud-fp-empire", "hud-fp-research", "hud-fp-market", "hud-fp-routes"}) {
        QQuickItem* panel = h.item(QLatin1String(id));
        ASSERT_NE(panel, nullptr) << id;
        EXPECT_FALSE(panel->isVisible()) << id;
    }
    // The loading text is already in place although no panel has been opened, so a panel has
    // something to show while its data is on the way.
    for (const char* body : {"empire-content", "research-content", "market-rows", "routes-content"}) {
        EXPECT_EQ(h.text(QLatin1String(body)), QStringLiteral("Chargement…")) << body;
    }

    // The searches below follow directly, without a wait for the event loop, so removal has to
    // take the elements out of the window's item tree before it returns.
    h.hud.removeHud();
    EXPECT_FALSE(h.hud.gameMode());
    EXPECT_TRUE(findAll(h.window.contentItem(), QStringLiteral("hud-topbar")).isEmpty());
    EXPECT_TRUE(findAll(h.window.contentItem(), QStringLiteral("hud-fp-empire")).isEmpty());
}

// A panel's body is made when the panel first opens, not with the HUD, and
// the same body serves every later opening.
TEST(HudFrame, FlyoutBodiesAreMadeAtTheirFirstOpeningAndKept)
{
    struct Case
    {
        const char* panel;
        const char* part; // a named part of the body
    };
    const Case cases[] = {
        {"research", "rt-tree"},
        {"market", "mp-section-title"},
        {"empire", "empire-member-list"},
    };
    HudHarness h;
    h.hud.installHud({});
    for (const Case& c : cases) {
        QQuickItem* panel = h.item(QStringLiteral("hud-fp-") + QLatin1String(c.panel));
        ASSERT_NE(panel, nullptr) << c.panel;
        // The search starts at the panel, not at the window, so a part of the same name elsewhere
        // could not satisfy or spoil the check.
        EXPECT_TRUE(findAll(panel, QLatin1String(c.part)).isEmpty()) << c.panel;

        h.hud.toggleFlyoutPanel(QLatin1String(c.panel));
        const QList<QQuickItem*> made = findAll(panel, QLatin1String(c.part));
        ASSERT_FALSE(made.isEmpty()) << c.panel;

        // The explicit close matters: toggling the open panel would close it, and the toggle on
        // the next line would then not be the second opening this test is about.
        h.hud.closeFlyoutPanel(QLatin1String(c.panel));
        h.hud.toggleFlyoutPanel(QLatin1String(c.panel));
        // The lists hold item pointers, so this compares identity. A body built again with the
        // same parts would fail although it looks the same.
        EXPECT_EQ(findAll(panel, QLatin1String(c.part)), made) << c.panel;
        h.hud.closeFlyoutPanel(QLatin1String(c.panel));
    }
}

TEST(HudFrame, CreditsCounterInFrenchFormat)
{
    struct Case
    {
        const char* name;
        std::optional<EconomyState> state;
        QString expected;
    };
    // The expected texts group thousands with U+202F, the narrow no-break space, and use a comma
    // for decimals: 1234567.25 becomes "1 234 567,25". A round figure gets no decimals, and the
    // minus sign is the plain ASCII one.
    const Case cases[] = {
        {"twelve thousand", economyWithCredits(12345), QStringLiteral("12\u202F345")},
        {"zero", economyWithCredits(0), QStringLiteral("0")},
        {"decimals", economyWithCredits(1234567.25), QStringLiteral("1\u202F234\u202F567,25")},
        {"negative", economyWithCredits(-4500), QStringLiteral("-4\u202F500")},
        // Missing figures leave what is shown.
        {"no state", std::nullopt, QStringLiteral("7")},
        {"no credits", economyWithCredits(std::nullopt), QStringLiteral("7")},
        {"no company", EconomyState{}, QStringLiteral("7")},
    };
    HudHarness h;
    h.hud.installHud({});
    for (const Case& c : cases) {
        // Each case starts from a shown 7. Without this, "no state" would find the -4 500 of the
        // case before it, and a counter that blanked itself could not be told from one left alone.
        h.hud.updateResourceCounters(economyWithCredits(7));
        h.hud.updateResourceCounters(c.state);
        EXPECT_EQ(h.text(QStringLiteral("hud-res-credits")), c.expected) << c.name;
    }
}

TEST(HudFrame, PlayerBlockShowsInitialAndName)
{
    // The avatar is the first character of the name in upper case, accents included: "élan" gives
    // "É". An empty name falls back to "?" and "—", the same texts a fresh HUD shows.
    const struct
    {
        QString name;
        QString avatar;
        QString line;
    } cases[] = {
        {QStringLiteral("orion industries"), QStringLiteral("O"), QStringLiteral("orion industries")},
        {QStringLiteral("élan"), QStringLiteral("É"), QStringLiteral("élan")},
        {QStringLiteral("<b>x</b>"), QStringLiteral("<"), QStringLiteral("<b>x</b>")},
        {QString(), QStringLiteral("?"), QStringLiteral("—")},
    };
    HudHarness h;
    h.hud.installHud({});
    for (const auto& c : cases) {
        h.hud.setPlayerBlock(c.name);
        EXPECT_EQ(h.item(QStringLiteral("hud-player-avatar"))->property("text").toString(), c.avatar);
        EXPECT_EQ(h.text(QStringLiteral("hud-player-name")), c.line);
        // Qt Quick's Text guesses the format by default and would render "<b>x</b>" as a bold x.
        // Plain text keeps a name with tags in it literal.
        EXPECT_EQ(h.item(QStringLiteral("hud-player-name"))->property("textFormat").toInt(), Qt::PlainText);
    }
}

TEST(HudFrame, WarehouseCells)
{
    auto line = [](const char* type, double amount) {
        return InventoryLine{QString::fromLatin1(type), amount};
    };
    struct Cell
    {
        QString type;
        QString amount;
        QString label;
        QString dot;
    };
    // Cells follow the order of the lines, and zero amounts are dropped before that. Plate 3, ore
    // 0, ore 1250 gives two cells: "3 Plaque", then "1 250 Minerai". A type without a known label
    // shows its raw id, such as "helium3", with a grey dot.
    const struct
    {
        const char* name;
        QList<InventoryLine> lines;
        QList<Cell> cells;
    } cases[] = {
        {"empty list", {}, {}},
        {"all zero", {line("metal_ore", 0), line("metal_ingot", 0)}, {}},
        {"known types in order, zero skipped",
         {line("metal_plate", 3), line("metal_ore", 0), line("metal_ore", 1250)},
         {{QStringLiteral("metal_plate"), QStringLiteral("3"), QStringLiteral("Plaque"),
           QStringLiteral("#22d3ee")},
          {QStringLiteral("metal_ore"), QStringLiteral("1\u202F250"), QStringLiteral("Minerai"),
           QStringLiteral("#94a3b8")}}},
        {"unknown type",
         {line("helium3", 42), line("metal_ingot", 1)},
         {{QStringLiteral("helium3"), QStringLiteral("42"), QStringLiteral("helium3"),
           QStringLiteral("#64748b")},
          {QStringLiteral("metal_ingot"), QStringLiteral("1"), QStringLiteral("Lingot"),
           QStringLiteral("#f59e0b")}}},
    };
    HudHarness h;
    h.hud.installHud({});
    h.hud.showPlanetBar(QStringLiteral("Aurelia"));
    EXPECT_TRUE(shown(h.item(QStringLiteral("hud-planet-bar"))));
    EXPECT_EQ(h.text(QStringLiteral("hud-planet-bar-name")), QStringLiteral("Aurelia"));
    for (const auto& c : cases) {
        h.hud.renderWarehouseCells({line("metal_ore", 9)}); // something to replace
        h.hud.renderWarehouseCells(c.lines);
        // One turn of the event loop, which also carries out deferred deletions, so cells of the
        // first rendering that are still waiting to be deleted are not counted with the new ones.
        QTest::qWait(0);
        const QList<QQuickItem*> cells = findAll(h.window.contentItem(), QStringLiteral("wh-cell"));
        // This has to stop the test rather than just record a failure: the loop below uses one
        // index for both lists and would run past the shorter one.
        ASSERT_EQ(cells.size(), c.cells.size()) << c.name;
        // There is one separator per cell, not one between neighbours, so a single cell already
        // brings its own.
        EXPECT_EQ(findAll(h.window.contentItem(), QStringLiteral("wh-sep")).size(), c.cells.size()) << c.name;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i]->property("resourceType").toString(), c.cells[i].type) << c.name;
            EXPECT_EQ(findAll(cells[i], QStringLiteral("wh-amount")).at(0)->property("text").toString(),
                      c.cells[i].amount)
                << c.name;
            EXPECT_EQ(findAll(cells[i], QStringLiteral("wh-label")).at(0)->property("text").toString(),
                      c.cells[i].label)
                << c.name;
            // Compared as colours, so the way the value is spelled, upper or lower case for
            // instance, does not matter.
            EXPECT_EQ(findAll(cells[i], QStringLiteral("wh-dot")).at(0)->property("color").value<QColor>(),
                      QColor(c.cells[i].dot))
                << c.name;
        }
    }

    // A cell is put back first, so that the empty list checked below results from hiding the bar
    // and not from the last case.
    h.hud.renderWarehouseCells({line("metal_ore", 9)});
    h.hud.hidePlanetBar();
    EXPECT_FALSE(shown(h.item(QStringLiteral("hud-planet-bar"))));
    EXPECT_TRUE(h.hud.warehouseCells().isEmpty());
}

TEST(HudFrame, AdminButtonAppearsAndRunsItsAction)
{
    HudHarness h;
    h.hud.installHud({});
    EXPECT_FALSE(shown(h.item(QStringLiteral("hp-admin-btn"))));
    int runs = 0;
    h.hud.showAdminButton([&runs] { ++runs; });
    ASSERT_TRUE(shown(h.item(QStringLiteral("hp-admin-btn"))));
    h.click(h.item(QStringLiteral("hp-admin-btn")));
    // The second click shows that the action stays attached after it has run once.
    h.click(h.item(QStringLiteral("hp-admin-btn")));
    EXPECT_EQ(runs, 2);
    // Both buttons of the column share one width.
    EXPECT_EQ(h.item(QStringLiteral("hp-admin-btn"))->width(),
              h.item(QStringLiteral("hp-logout-btn"))->width());
}

// One step of a key or click script and the state after it.
struct Step
{
    QString keys;     // typed into the window ("\x1b" is Escape)
    QString expected; // the open flyout panel afterwards
};

TEST(HudFrame, ShortcutsAndDockToggleOnePanelAtATime)
{
    // Starts and ends are counted over the whole script. In "1 then 2", the first key starts the
    // empire panel and the second ends it while opening research, hence 1 and 1. Scripts that
    // leave the empire panel alone expect 0 and 0.
    const struct
    {
        const char* name;
        QList<Step> steps;
        int empireStarts;
        int empireEnds;
    } cases[] = {
        {"1 twice opens then closes", {{"1", "empire"}, {"1", ""}}, 1, 1},
        {"1 then 2 swaps and ends the empire panel", {{"1", "empire"}, {"2", "research"}}, 1, 1},
        {"3 and 4", {{"3", "market"}, {"4", "routes"}, {"4", ""}}, 0, 0},
        {"escape closes the open panel", {{"2", "research"}, {"\x1b", ""}, {"\x1b", ""}}, 0, 0},
        {"5 and letters are left alone", {{"5", ""}, {"a", ""}, {"2", "research"}, {"5", "research"}}, 0, 0},
    };
    for (const auto& c : cases) {
        // A new HUD and new counters for each script, so an open panel or a count from one case
        // cannot leak into the next.
        HudHarness h;
        Calls calls;
        calls.watchEmpire(h.hud);
        h.hud.installHud(calls.callbacks());
        for (const Step& step : c.steps) {
            h.press(step.keys);
            EXPECT_EQ(h.hud.openFlyout(), step.expected) << c.name << " after " << step.keys.toStdString();
            // The HUD's own answer is compared with what is on screen for all listed panels. This
            // catches a swap that leaves the old panel visible; with an empty expected id, none
            // may be visible.
            for (const auto& panel : h.hud.flyoutPanelList()) {
                const QString id = panel.toMap().value(QStringLiteral("id")).toString();
                EXPECT_EQ(h.item(QStringLiteral("hud-fp-") + id)->isVisible(), id == step.expected) << c.name;
            }
        }
        EXPECT_EQ(calls.empireStarts, c.empireStarts) << c.name;
        EXPECT_EQ(calls.empireEnds, c.empireEnds) << c.name;
    }
}

TEST(HudFrame, DockButtonsAndCloseButtonsDriveThePanels)
{
    HudHarness h;
    h.hud.installHud({});
    h.click(h.dockButton(QStringLiteral("market")));
    EXPECT_EQ(h.hud.openFlyout(), QStringLiteral("market"));
    // The market panel is still open here, so this click tests the swap from the dock as well as
    // the opening.
    h.click(h.dockButton(QStringLiteral("routes")));
    EXPECT_EQ(h.hud.openFlyout(), QStringLiteral("routes"));
    QQuickItem* close = nullptr;
    // The panels' close buttons share one object name; the panel id they carry tells them apart.
    for (QQuickItem* b : findAll(h.window.contentItem(), QStringLiteral("fp-close"))) {
        if (b->property("dataPanel").toString() == u"routes") {
            close = b;
        }
    }
    h.click(close);
    EXPECT_EQ(h.hud.openFlyout(), QString());
    // Unknown ids are ignored by both operations.
    h.hud.toggleFlyoutPanel(QStringLiteral("fleet"));
    h.hud.closeFlyoutPanel(QStringLiteral("fleet"));
    EXPECT_EQ(h.hud.openFlyout(), QString());
}

TEST(HudFrame, KeysTypedIntoATextFieldAreText)
{
    HudHarness h;
    Calls calls;
    h.hud.installHud(calls.callbacks());
    h.hud.setSurfaceHudMode(true);
    // Gives Escape something to clear. If the key reached the HUD despite the focused field, the
    // selection would go and the cancel count would rise to 1.
    h.hud.selectPaletteEntry(QStringLiteral("mining_building"));
    h.field->forceActiveFocus();
    h.press(QStringLiteral("2\x1b"));
    EXPECT_EQ(h.hud.openFlyout(), QString());
    EXPECT_EQ(h.hud.paletteSelection(), QStringLiteral("mining_building"));
    EXPECT_EQ(calls.cancel, 0);
    // Just the "2" arrives as text; Escape adds no character to the field.
    EXPECT_EQ(h.field->property("text").toString(), QStringLiteral("2"));
}

TEST(HudFrame, KeysGoToAFocusedControlOfAnyKind)
{
    HudHarness h;
    h.hud.installHud({});
    // The controls the admin tools and panels bring, each able to hold the focus.
    QQmlComponent component(&h.engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        Column {
            x: 700; y: 300
            Slider { objectName: "slider" }
            CheckBox { objectName: "check" }
            ComboBox { objectName: "combo"; model: ["a", "b"] }
            ComboBox { objectName: "editable-combo"; editable: true; model: ["a", "b"] }
            SpinBox { objectName: "spin"; editable: true }
            Switch { objectName: "switch" }
        })",
                      QUrl(QStringLiteral("qrc:/controls.qml")));
    // The pointer owns the controls. setParentItem() below gives them a place in the window but no
    // owner, so resetting the pointer later is what takes them away. Declared after the harness,
    // it also releases them before the engine goes.
    std::unique_ptr<QQuickItem> controls(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(controls) << component.errorString().toStdString();
    controls->setParentItem(h.window.contentItem());

    for (const char* name : {"slider", "check", "combo", "editable-combo", "spin", "switch"}) {
        SCOPED_TRACE(name);
        QQuickItem* control = test::findAll(controls.get(), QLatin1String(name)).value(0);
        ASSERT_NE(control, nullptr);
        control->forceActiveFocus();
        // Without real focus the key would go elsewhere, and the check below would say nothing
        // about this control.
        ASSERT_TRUE(control->hasActiveFocus());
        h.press(QStringLiteral("1"));
        EXPECT_EQ(h.hud.openFlyout(), QString());
    }
    // Without them, "1" is the shortcut again.
    controls.reset();
    // The focused control has just been destroyed, so the key finds no control to take it and
    // opens the panel.
    h.press(QStringLiteral("1"));
    EXPECT_EQ(h.hud.openFlyout(), QStringLiteral("empire"));
}

TEST(HudFrame, EscapeClearsTheSelectionBeforeClosingThePanel)
{
    HudHarness h;
    Calls calls;
    h.hud.installHud(calls.callbacks());
    h.hud.setSurfaceHudMode(true);
    h.hud.selectPaletteEntry(QStringLiteral("delete"));
    // Opening a panel leaves the tool selected, so both are active when Escape is first pressed.
    // That press takes the selection and runs the cancel callback; the next one closes the panel
    // and leaves the count at 1.
    h.press(QStringLiteral("2"));

    h.press(QStringLiteral("\x1b"));
    EXPECT_EQ(h.hud.paletteSelection(), QString());
    EXPECT_EQ(calls.cancel, 1);
    EXPECT_EQ(h.hud.openFlyout(), QStringLiteral("research"));

    h.press(QStringLiteral("\x1b"));
    EXPECT_EQ(h.hud.openFlyout(), QString());
    EXPECT_EQ(calls.cancel, 1);
}

TEST(HudFrame, BuildButtonIsInertOutsideSurfaceMode)
{
    HudHarness h;
    h.hud.installHud({});
    QQuickItem* build = h.dockButton(QStringLiteral("build"));
    EXPECT_DOUBLE_EQ(build->opacity(), 0.4);
    h.click(build);
    EXPECT_EQ(h.hud.paletteState(), QString());
    // Calling the operation directly is refused too, so the rule sits in the HUD and not just in
    // the dimmed button.
    h.hud.toggleBuildPalette();
    EXPECT_EQ(h.hud.paletteState(), QString());

    h.hud.setSurfaceHudMode(true);
    EXPECT_DOUBLE_EQ(build->opacity(), 1.0);
    h.click(build);
    // The palette state runs from empty to "open", then "closing", and back to empty. The dock
    // button is lit in "open" alone and goes dark as soon as closing begins, while the palette
    // itself is hidden once the state is empty again.
    EXPECT_EQ(h.hud.paletteState(), QStringLiteral("open"));
    EXPECT_TRUE(build->property("dockActive").toBool());
    QQuickItem* palette = h.item(QStringLiteral("hud-build-palette"));
    EXPECT_TRUE(palette->isVisible());
    // It slides in to its place at the left edge.
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette->mapToScene(QPointF(0, 0)).x() == 16; }))
        << palette->mapToScene(QPointF(0, 0)).x();
    h.click(build);
    EXPECT_EQ(h.hud.paletteState(), QStringLiteral("closing"));
    EXPECT_FALSE(build->property("dockActive").toBool());
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.hud.paletteState().isEmpty(); }));
    EXPECT_FALSE(h.item(QStringLiteral("hud-build-palette"))->isVisible());
}

TEST(HudFrame, LeavingSurfaceModeClosesPanelsAndThePalette)
{
    HudHarness h;
    Calls calls;
    calls.watchEmpire(h.hud);
    h.hud.installHud({});
    h.hud.setSurfaceHudMode(true);
    EXPECT_TRUE(h.hud.surfaceMode());
    EXPECT_EQ(h.text(QStringLiteral("pp-enter-surface")), QStringLiteral("← SORTIR DE LA SURFACE"));
    EXPECT_EQ(h.item(QStringLiteral("hud-build-palette"))->y(), 108);
    h.hud.toggleBuildPalette();
    // The palette and a flyout panel can be open together; leaving surface mode has to deal with
    // both.
    h.press(QStringLiteral("1"));

    h.hud.setSurfaceHudMode(false);
    EXPECT_FALSE(h.hud.surfaceMode());
    EXPECT_EQ(h.hud.openFlyout(), QString());
    EXPECT_EQ(calls.empireEnds, 1);
    // The palette may still be sliding out at this point, so "closing" is as good as empty here.
    EXPECT_NE(h.hud.paletteState(), QStringLiteral("open"));
    EXPECT_FALSE(h.dockButton(QStringLiteral("build"))->property("dockActive").toBool());
    EXPECT_EQ(h.text(QStringLiteral("pp-enter-surface")), QStringLiteral("ENTRER EN SURFACE →"));
    // The palette sits 20 lower in surface mode, at 108 against 88, and goes back as soon as the
    // mode ends.
    EXPECT_EQ(h.item(QStringLiteral("hud-build-palette"))->y(), 88);
}

TEST(HudFrame, SignOutAndInAgainHandlesEachKeyOnce)
{
    HudHarness h;
    Calls calls;
    calls.watchEmpire(h.hud);
    h.hud.installHud({});
    // From here to the removal, the HUD is filled with state a second session must not inherit:
    // planet bar, warehouse cell, admin button, open panel and selected tool.
    h.hud.showPlanetBar(QStringLiteral("Aurelia"));
    h.hud.renderWarehouseCells({InventoryLine{QStringLiteral("metal_ore"), 5.0}});
    h.hud.showAdminButton([] {});
    h.press(QStringLiteral("1"));
    h.hud.selectPaletteEntry(QStringLiteral("mining_building"));

    h.hud.removeHud();
    // Removing the HUD with the empire panel open counts as closing it, so its end hook runs and
    // start and end stay paired.
    EXPECT_EQ(calls.empireEnds, 1);
    EXPECT_EQ(h.hud.paletteSelection(), QString());
    h.press(QStringLiteral("2")); // no HUD, no shortcut
    EXPECT_EQ(h.hud.openFlyout(), QString());

    h.hud.installHud({});
    // A key handler left over from the first HUD would show here: two handlers would toggle the
    // panel twice, open and shut again, and no panel would be reported open.
    h.press(QStringLiteral("1"));
    EXPECT_EQ(h.hud.openFlyout(), QStringLiteral("empire"));
    // One start from each session.
    EXPECT_EQ(calls.empireStarts, 2);
    EXPECT_FALSE(shown(h.item(QStringLiteral("hud-planet-bar"))));
    EXPECT_EQ(h.text(QStringLiteral("hud-planet-bar-name")), QStringLiteral("—"));
    EXPECT_TRUE(findAll(h.window.contentItem(), QStringLiteral("wh-cell")).isEmpty());
    EXPECT_FALSE(shown(h.item(QStringLiteral("hp-admin-btn"))));
}

} // namespace
