// The planet panel driven through its view and through the surface refresh's
// entry: header, production, deposits, facility groups and its buttons.

#include "hud_harness.h"
#include "hud_port.h"

#include <QColor>
#include <algorithm>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::HudHarness;
using velmora::test::sceneBox;
using velmora::test::shown;

namespace {

// Drives a real HUD in a test window: a Panel wires the port to the HUD and to a SurfaceState,
// syncSurfaceHud receives a record built by planet(), and the QML items found by name are compared
// with expected texts, visibility and positions. The state has to be filled in before the sync,
// because the sync is what carries it to the view. The record's id "p1" must equal the state's
// activePlanetId, or the panel stays hidden. Table tests build a new Panel for each case, so no
// palette, statistics or facilities carry over from one case to the next.
PlanetRecord planet(const QString& size, QList<PlanetResource> deposits = {})
{
    PlanetRecord p;
    p.id = JsonId::fromText(QStringLiteral("p1"));
    p.name = QStringLiteral("Aurelia");
    p.biome = QStringLiteral("desert");
    p.size = size;
    p.resources = std::move(deposits);
    return p;
}

// Sets only the fields the panel tests vary. The id matters when a FacilityActivity refers to the
// building; the type decides which group it joins.
Facility facility(const QString& id, const QString& type, qint64 level)
{
    Facility f;
    f.id = JsonId::fromText(id);
    f.facilityType = type;
    f.level = level;
    return f;
}

// The texts of `name` items under `root`, in tree order.
QStringList texts(QQuickItem* root, const QString& name)
{
    QStringList out;
    // Hidden items are collected too, so a list can hold texts the player does not see, such as
    // the "×1" badge. Use shownTexts() where visibility matters.
    for (QQuickItem* item : findAll(root, name)) {
        out << item->property("text").toString();
    }
    return out;
}

// The texts of the shown items under `root` that start with one of `prefixes`.
QStringList shownTexts(QQuickItem* root, const QStringList& prefixes)
{
    QStringList out;
    for (QQuickItem* item : findAll(root, QString())) {
        const QString text = item->property("text").toString();
        const bool wanted = std::any_of(prefixes.cbegin(), prefixes.cend(),
                                        [&text](const QString& prefix) { return text.startsWith(prefix); });
        // isVisible() is the effective state, so an item inside a hidden parent is left out even
        // if its own flag is on.
        if (wanted && item->isVisible()) {
            out << text;
        }
    }
    return out;
}

// One HUD with its port and surface state. The callbacks and the interior check capture `this`, so
// a Panel must stay where it was built: copying or moving it would leave them pointing at the old
// object.
struct Panel
{
    Panel()
    {
        HudCallbacks callbacks;
        callbacks.onExitSurface = [this] { calls << QStringLiteral("exit"); };
        callbacks.onEnterSurface = [this] { calls << QStringLiteral("enter"); };
        h.hud.installHud(callbacks);
        // Build mode on, planet "p1" active and no interior are the conditions under which a sync
        // shows the panel. Tests that want it hidden change one of them afterwards.
        surface.buildMode = true;
        surface.activePlanetId = JsonId::fromText(QStringLiteral("p1"));
        connectHudPort(port, h.hud);
        // The lambda reads `interior` when it is called, so a test can change the field after
        // construction and the next sync sees it.
        connectSurfaceHud(port, h.hud, surface, [this] { return interior; });
    }

    QQuickItem* panel() { return h.item(QStringLiteral("hud-planet-panel")); }
    QStringList all(const QString& name) { return texts(panel(), name); }

    HudHarness h;
    HudPort port;
    SurfaceState surface;
    bool interior = false;
    // The exit and enter callbacks in the order they fired, one entry per call.
    QStringList calls;
};

// The node count follows the planet's size, not the deposit: 1 for tiny and asteroid, 2 for
// medium, 3 for giant. The qualities sit close to the limits: 0.66 is still "Moyen" and 0.33 still
// "Rare", while 0.34 is already "Moyen". The last case has no deposits and expects no rows at all.
TEST(PlanetPanel, DepositRows)
{
    const struct
    {
        const char* size;
        QList<PlanetResource> deposits;
        QStringList names;
        QStringList nodes;
        QStringList qualities;
        QStringList icons;
    } cases[] = {
        {"medium",
         {{QStringLiteral("ore"), 0.9}, {QStringLiteral("water"), 0.5}, {QStringLiteral("grain"), 0.2}},
         {"ore", "water", "grain"},
         {"2", "2", "2"},
         {"Riche", "Moyen", "Rare"},
         {"ore", "water", "grain"}},
        {"giant",
         {{QStringLiteral("fuel"), 0.66}, {QStringLiteral("plasma"), 0.33}, {QStringLiteral("food"), 0.34}},
         {"fuel", "plasma", "food"},
         {"3", "3", "3"},
         {"Moyen", "Rare", "Moyen"},
         {"rocket", "plus", "pulse"}},
        {"tiny", {{QStringLiteral("energy"), 1.0}}, {"energy"}, {"1"}, {"Riche"}, {"energy"}},
        {"asteroid", {{QStringLiteral("metal"), 0.0}}, {"metal"}, {"1"}, {"Rare"}, {"metal"}},
        {"large", {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Panel p;
        p.port.syncSurfaceHud(planet(QLatin1String(c.size), c.deposits));
        p.h.settle();
        EXPECT_EQ(p.all(QStringLiteral("pp-res-name")), c.names);
        EXPECT_EQ(p.all(QStringLiteral("pp-res-nodes")), c.nodes);
        EXPECT_EQ(p.all(QStringLiteral("pp-res-qual")), c.qualities);
        QStringList icons;
        // The icon is read as the row's first child, so an item placed before it in the row would
        // break this lookup. Most deposits use their own id as the icon key; fuel, plasma and food
        // map to rocket, plus and pulse.
        for (QQuickItem* row : findAll(p.panel(), QStringLiteral("pp-res-row"))) {
            icons << row->childItems().value(0)->property("key").toString();
        }
        EXPECT_EQ(icons, c.icons);
        // Without deposits the cell has no title either.
        EXPECT_EQ(p.h.item(QStringLiteral("pp-resources"))->isVisible(), !c.deposits.isEmpty());
    }
}

// Amounts of 0 get no row, so food is missing even where the order names it. Ids in perTickOrder
// come first and the others follow: with only "water" listed, water stands before ore. Positive
// amounts carry an explicit "+".
TEST(PlanetPanel, ProductionRows)
{
    const struct
    {
        const char* name;
        QStringList order; // as the server wrote perTick
        QStringList names;
        QStringList values;
    } cases[] = {
        {"server order", {"water", "ore", "food"}, {"water", "ore"}, {"-2", "+3"}},
        {"order unknown", {}, {"ore", "water"}, {"+3", "-2"}},
        {"order in part", {"water"}, {"water", "ore"}, {"-2", "+3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        PlanetStats stats;
        stats.perTick = {
            {QStringLiteral("ore"), 3}, {QStringLiteral("water"), -2}, {QStringLiteral("food"), 0}};
        stats.perTickOrder = c.order;
        p.surface.planetStats = stats;
        p.port.syncSurfaceHud(planet(QStringLiteral("small")));
        p.h.settle();
        EXPECT_EQ(p.all(QStringLiteral("sk")), c.names);
        EXPECT_EQ(p.all(QStringLiteral("sv")), c.values);
        for (QQuickItem* value : findAll(p.panel(), QStringLiteral("sv"))) {
            // The sign is taken from the displayed text, which ties the colour to what the player
            // reads: "-2" red, "+3" green.
            const bool negative = value->property("text").toString().startsWith(u'-');
            EXPECT_EQ(value->property("color").value<QColor>(), QColor(negative ? "#ff6b6b" : "#6cf08a"));
        }
    }
}

// Tells empty statistics from missing ones. Both leave the panel without rows, but only missing
// statistics bring up the placeholder.
TEST(PlanetPanel, ProductionWithoutRows)
{
    Panel p;
    p.surface.planetStats.emplace();
    // Every amount 0: the title alone. No statistics: "Aucune production".
    p.surface.planetStats->perTick = {{QStringLiteral("food"), 0}};
    p.port.syncSurfaceHud(planet(QStringLiteral("small")));
    QQuickItem* cell = p.h.item(QStringLiteral("pp-production"));
    // One prefix matches the title and the other the placeholder, so a single list shows which of
    // the two are visible.
    const QStringList heads{QStringLiteral("Production"), QStringLiteral("Aucune")};
    EXPECT_TRUE(findAll(p.panel(), QStringLiteral("sk")).isEmpty());
    EXPECT_EQ(shownTexts(cell, heads), QStringList{QStringLiteral("Production / tick")});
    // The same panel is synced again, so this also checks that the placeholder appears on a cell
    // that was already drawn without it.
    p.surface.planetStats.reset();
    p.port.syncSurfaceHud(planet(QStringLiteral("small")));
    EXPECT_TRUE(findAll(p.panel(), QStringLiteral("sk")).isEmpty());
    EXPECT_EQ(shownTexts(cell, heads), (QStringList{"Production / tick", "Aucune production"}));
}

// Facilities are grouped by type in order of first appearance: the third mine comes after the
// warehouse yet is counted in the first row, giving "×3". That row reads Lv.2 although the other
// two mines are level 1. An unknown type is shown by its raw id.
TEST(PlanetPanel, FacilityGroups)
{
    const QList<Facility> facilities{
        facility(QStringLiteral("f1"), QStringLiteral("mining_building"), 2),
        facility(QStringLiteral("f2"), QStringLiteral("mining_building"), 1),
        facility(QStringLiteral("w1"), QStringLiteral("warehouse"), 1),
        facility(QStringLiteral("f3"), QStringLiteral("mining_building"), 1),
    };
    const struct
    {
        const char* name;
        QList<Facility> facilities;
        std::optional<QList<FacilityActivity>> activity; // none: no statistics
        QStringList rows;
        QStringList badges;
        QStringList status;
    } cases[] = {
        {"all active",
         facilities,
         QList<FacilityActivity>{},
         {"Bâtiment minier Lv.2", "Entrepôt Lv.1"},
         {"×3", "×1"},
         {"● Actif", "● Actif"}},
        {"one idle mine",
         facilities,
         QList<FacilityActivity>{{JsonId::fromText(QStringLiteral("f3")), false},
                                 {JsonId::fromText(QStringLiteral("w1")), true}},
         {"Bâtiment minier Lv.2", "Entrepôt Lv.1"},
         {"×3", "×1"},
         {"▲ Alerte", "● Actif"}},
        {"no statistics",
         facilities,
         std::nullopt,
         {"Bâtiment minier Lv.2", "Entrepôt Lv.1"},
         {"×3", "×1"},
         {"● Actif", "● Actif"}},
        {"unknown type",
         {facility(QStringLiteral("x"), QStringLiteral("fusion_reactor"), 4)},
         std::nullopt,
         {"fusion_reactor Lv.4"},
         {"×1"},
         {"● Actif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.surface.facilities = c.facilities;
        // An empty activity list still creates statistics, while nullopt leaves them unset. Both
        // read as active: a facility counts as idle only when an entry says so, and one idle mine,
        // f3, puts its whole group on alert.
        if (c.activity) {
            p.surface.planetStats.emplace().facilities = *c.activity;
        }
        p.port.syncSurfaceHud(planet(QStringLiteral("small")));
        p.h.settle();
        EXPECT_EQ(p.all(QStringLiteral("pp-fac-name")), c.rows);
        EXPECT_EQ(p.all(QStringLiteral("pp-fac-count")), c.badges);
        EXPECT_EQ(p.all(QStringLiteral("pp-fac-status")), c.status);
        QStringList shownBadges;
        for (QQuickItem* badge : findAll(p.panel(), QStringLiteral("pp-fac-count"))) {
            shownBadges << (badge->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"));
        }
        QStringList expected;
        for (const QString& badge : c.badges) {
            // A group of one keeps its badge item with the text "×1" but hides it, which is why
            // the badge texts above still include it.
            expected << (badge == u"×1" ? QStringLiteral("hidden") : QStringLiteral("shown"));
        }
        EXPECT_EQ(shownBadges, expected);
        // Rows and expected statuses are matched by position, so both must be in group order. The
        // warning flag has to agree with the alert text.
        const QList<QQuickItem*> rows = findAll(p.panel(), QStringLiteral("pp-fac-item"));
        for (int i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->property("warn").toBool(), c.status.value(i) == u"▲ Alerte");
        }
    }
}

// Checks the spacing in scene pixels. In the second case four facilities make three rows, since
// the two mines share one, so rows with and without a badge are measured side by side.
TEST(PlanetPanel, FacilityRowsStandInTheirMargins)
{
    const struct
    {
        const char* name;
        QList<Facility> facilities;
    } cases[] = {
        {"one row", {facility(QStringLiteral("w1"), QStringLiteral("warehouse"), 1)}},
        {"badge and none",
         {facility(QStringLiteral("f1"), QStringLiteral("mining_building"), 2),
          facility(QStringLiteral("w1"), QStringLiteral("warehouse"), 1),
          facility(QStringLiteral("f2"), QStringLiteral("mining_building"), 1),
          facility(QStringLiteral("x1"), QStringLiteral("fusion_reactor"), 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.surface.facilities = c.facilities;
        p.port.syncSurfaceHud(planet(QStringLiteral("small")));
        QQuickItem* cell = p.h.item(QStringLiteral("pp-facilities"));
        QTest::qWait(400); // the panel slides in
        p.h.settle();
        // Measured only after the slide has ended: scene coordinates taken while the panel moves
        // would not match those of the rows read later.
        const QRectF cellBox = sceneBox(cell);
        QQuickItem* title = nullptr;
        for (QQuickItem* item : findAll(cell, QString())) {
            // The title has no name to look up here, so it is found by its text. The open
            // parenthesis belongs to the form that carries a count; an empty cell's title is plain
            // "Installations".
            if (item->property("text").toString().startsWith(u"Installations (")) {
                title = item;
            }
        }
        ASSERT_NE(title, nullptr);
        const QList<QQuickItem*> rows = findAll(cell, QStringLiteral("pp-fac-item"));
        ASSERT_FALSE(rows.isEmpty());
        // 2 px above and below each row, merged where they meet: the title's
        // 6 px hold the first row's margin, rows stand 2 px apart, and the
        // last one 2 px over the cell's 8 px padding.
        qreal top = sceneBox(title).bottom();
        for (QQuickItem* row : rows) {
            const QRectF box = sceneBox(row);
            // `top` holds the bottom of the item above: the title for the first row, then the
            // previous row. The expected gap is therefore 0 once and 2 after that.
            EXPECT_NEAR(box.top() - top, row == rows.first() ? 0 : 2, 0.01);
            top = box.bottom();
            EXPECT_NEAR(box.left(), cellBox.left() + 10, 0.01);
            EXPECT_NEAR(box.right(), cellBox.right() - 10, 0.01);
            // 5 × 8 px padding: the status ends 8 px in, badge or not.
            QQuickItem* status = findAll(row, QStringLiteral("pp-fac-status")).value(0);
            ASSERT_NE(status, nullptr);
            EXPECT_NEAR(sceneBox(status).right(), box.right() - 8, 0.5);
            // The name's line (12 px type, line height 1.4) sets the height.
            EXPECT_NEAR(box.height(), 12 * 1.4 + 10, 0.01);
        }
        // After the loop `top` is the last row's bottom, leaving its 2 px margin plus the 8 px
        // padding, 10 px in all.
        EXPECT_NEAR(cellBox.bottom() - top, 2 + 8, 0.01);
    }
}

// Before the first sync the panel is hidden and its header shows dashes. A sync with neither
// statistics nor facilities then fills the header, turns surface mode on and shows both
// placeholders.
TEST(PlanetPanel, EmptyCellsAndHeader)
{
    Panel p;
    EXPECT_TRUE(p.panel()->property("hidden").toBool());
    EXPECT_FALSE(p.panel()->isVisible());
    EXPECT_EQ(p.h.text(QStringLiteral("pp-name")), QStringLiteral("—"));
    EXPECT_EQ(p.h.text(QStringLiteral("pp-type")), QStringLiteral("—"));

    p.port.syncSurfaceHud(planet(QStringLiteral("medium")));
    EXPECT_FALSE(p.panel()->property("hidden").toBool());
    EXPECT_TRUE(p.h.hud.surfaceMode());
    EXPECT_EQ(p.h.text(QStringLiteral("pp-name")), QStringLiteral("Aurelia"));
    EXPECT_EQ(p.h.text(QStringLiteral("pp-type")), QStringLiteral("desert · medium"));
    EXPECT_EQ(shownTexts(p.panel(), {QStringLiteral("Aucune"), QStringLiteral("Installations")}),
              (QStringList{"Aucune production", "Installations", "Aucune installation."}));
}

// The panel shows only if build mode is on, the synced planet is the active one and the base
// builder is closed. Each of the last three cases breaks exactly one of these conditions.
TEST(PlanetPanel, SyncSurfaceHudDecidesTheMode)
{
    const struct
    {
        const char* name;
        bool buildMode;
        const char* activePlanet;
        bool interior;
        bool shown;
    } cases[] = {
        {"planet being worked on", true, "p1", false, true},
        {"another planet", true, "p2", false, false},
        {"not building", false, "p1", false, false},
        {"base builder open", true, "p1", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.port.syncSurfaceHud(planet(QStringLiteral("small"))); // in surface mode first
        // An open palette with a selected entry gives the second sync something to clear. Staying
        // in surface mode must keep both; leaving it must drop the selection and close the
        // palette.
        p.h.hud.toggleBuildPalette();
        p.h.hud.selectPaletteEntry(QStringLiteral("mining_building"));
        p.surface.buildMode = c.buildMode;
        p.surface.activePlanetId = JsonId::fromText(QLatin1String(c.activePlanet));
        p.interior = c.interior;
        p.port.syncSurfaceHud(planet(QStringLiteral("small")));
        EXPECT_EQ(p.h.hud.surfaceMode(), c.shown);
        EXPECT_EQ(p.panel()->property("hidden").toBool(), !c.shown);
        EXPECT_EQ(p.h.hud.paletteSelection(), c.shown ? QStringLiteral("mining_building") : QString());
        EXPECT_EQ(p.h.hud.paletteState() == u"open", c.shown);
    }
}

// The surface button works both ways: in surface mode it exits, just like the return button, and
// outside it enters.
TEST(PlanetPanel, ButtonsLeaveOrEnterSurfaceMode)
{
    Panel p;
    p.port.syncSurfaceHud(planet(QStringLiteral("small")));
    QQuickItem* panel = p.panel();
    // Waits until the panel's right edge rests at x = 1256, 24 px inside the 1280 px window.
    // Clicking earlier would aim at buttons that are still moving.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return panel->mapToScene(QPointF(panel->width(), 0)).x() == 1280 - 24; }));
    EXPECT_EQ(p.h.text(QStringLiteral("pp-exit")), QStringLiteral("← RETOUR"));
    p.h.click(p.h.item(QStringLiteral("pp-exit")));
    p.h.click(p.h.item(QStringLiteral("pp-enter-surface")));
    EXPECT_EQ(p.calls, (QStringList{"exit", "exit"}));

    // Outside surface mode the button enters; the hidden panel takes no clicks,
    // so the call is made directly.
    p.h.hud.setSurfaceHudMode(false);
    p.h.hud.surfaceButtonClicked();
    EXPECT_EQ(p.calls.last(), QStringLiteral("enter"));

    // The hidden flag and the loss of input take effect at once, while the item itself may stay
    // visible a little longer, so that last check waits.
    p.port.hidePlanetPanel();
    EXPECT_TRUE(panel->property("hidden").toBool());
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }));
}

} // namespace

// Names sent by the server must appear literally, tags included, and must not widen the panel or
// run past its right edge.
TEST(PlanetPanel, ServerTextsStayPlainAndInsideThePanel)
{
    Panel p;
    // Combines tags that rich text would interpret, an emoji, and 300 letters without a space,
    // which offer no word boundary to wrap at.
    const QString markup = QStringLiteral("<b>Nova</b> 🚀 <img src=x> ") + QString(300, u'W');
    PlanetRecord record = planet(QStringLiteral("medium"), {{markup, 0.5}});
    record.name = markup;
    record.biome = QStringLiteral("<i>ice</i>");
    // A type the panel does not know is displayed as it is, which brings the markup into the
    // facility row too.
    p.surface.facilities = {facility(QStringLiteral("f1"), markup, 1)};
    p.port.syncSurfaceHud(record);
    QTest::qWait(400); // the panel slides in
    EXPECT_EQ(p.h.text(QStringLiteral("pp-name")), markup);
    const QRectF panel = p.panel()->mapRectToScene(QRectF(0, 0, p.panel()->width(), p.panel()->height()));
    EXPECT_LE(panel.width(), 360.0);
    QList<QQuickItem*> items{p.panel()};
    // The list grows while it is walked, so each item's children are visited in turn until the
    // whole tree is covered. The index stays valid when appending reallocates the list; an
    // iterator would not.
    for (qsizetype i = 0; i < items.size(); ++i) {
        items += items[i]->childItems();
    }
    int checked = 0;
    for (QQuickItem* item : std::as_const(items)) {
        // Only visible text items containing "<" are checked, so fixed labels are skipped. The
        // count of checked items keeps the loop from passing without having examined anything.
        if (!item->inherits("QQuickText") || !shown(item) ||
            !item->property("text").toString().contains(u'<')) {
            continue;
        }
        ++checked;
        EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText))
            << item->property("text").toString().left(40).toStdString();
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_LE(box.right(), panel.right() + 0.5)
            << item->property("text").toString().left(40).toStdString();
    }
    EXPECT_GE(checked, 3); // the name, the kind, the deposit and the facility rows
}
