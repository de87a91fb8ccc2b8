// Pictures of the whole HUD over a stand-in star field, written to the test's
// output folder so that a person can look at them.

#include "fonts.h"
#include "game_notice.h"
#include "golden_image.h"
#include "hud_harness.h"
#include "resource_store.h"
#include "tutorial.h"
#include "velmora_resources.h"

#include <QDir>
#include <QtQml/qqmlextensionplugin.h>
#include <optional>

// A QML plugin linked in statically must be named in the program, or the engine cannot find its
// module at run time. These two let the `import Velmora.Theme` of the harness and the HUD's own
// QML files resolve.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)

using namespace velmora;
using velmora::test::HudHarness;
using velmora::test::makeLayer;

namespace {

// A dark sky with a star and a few planets, standing in for the 3D view.
const char* const skyQml = R"(
    import QtQuick
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "#0a1030" }
            GradientStop { position: 1; color: "#04060f" }
        }
        Repeater {
            model: 140
            Rectangle {
                required property int index
                x: (index * 7919) % 1280; y: (index * 104729) % 800
                width: 1 + index % 2; height: width; radius: width / 2
                color: "#cfe0ff"; opacity: 0.3 + (index % 5) / 8
            }
        }
        Rectangle { x: 560; y: 330; width: 140; height: 140; radius: 70; color: "#ffcc66"
            Rectangle { anchors.centerIn: parent; width: 220; height: 220; radius: 110; color: "#33ffaa44"; z: -1 } }
        Rectangle { x: 300; y: 420; width: 46; height: 46; radius: 23; color: "#3f7fbf" }
        Rectangle { x: 930; y: 250; width: 64; height: 64; radius: 32; color: "#b7683f" }
        Rectangle { x: 860; y: 560; width: 30; height: 30; radius: 15; color: "#6fbf8f" }
    })";

// The ASSERT returns from this function only, so after a failed grab the calling test still runs
// its next steps. An existing picture of the same name is overwritten, hence the size or state in
// each name.
void save(QQuickWindow& window, const QString& name)
{
    QTest::qWait(400); // let fades and slides finish
    const QString dir = qEnvironmentVariable("VELMORA_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Called at the start of each test, before the harness builds any text. The static flag lasts as
// long as the process, so the fonts are registered once however many of these tests run and in
// whatever order.
void loadFonts()
{
    static bool fontsReady = false;
    if (!fontsReady) {
        registerAppFonts(ResourceStore::fromPack(velmoraResourcePack()).value());
        fontsReady = true;
    }
}

// Puts the stand-in star field under the HUD and hides the test's text field;
// with a size, the window and the sky take it first.
std::unique_ptr<QQuickItem> addSky(HudHarness& h, std::optional<QSize> size = std::nullopt)
{
    // The window is resized before the sky joins it. The stars and planets keep coordinates meant
    // for 1280 by 800: at 1024 by 600 the outer ones fall outside the window, and at 1920 by 1080
    // the extra room shows only the gradient.
    if (size) {
        h.window.resize(*size);
    }
    QQmlComponent skyComponent(&h.engine);
    skyComponent.setData(skyQml, QUrl(QStringLiteral("qrc:/sky.qml")));
    std::unique_ptr<QQuickItem> sky(qobject_cast<QQuickItem*>(skyComponent.create()));
    // ASSERT needs a void function, so a QML error is only recorded here and a null pointer goes
    // back. Callers stop on it with their own ASSERT_TRUE(sky).
    EXPECT_TRUE(sky) << skyComponent.errorString().toStdString();
    if (sky) {
        // This sets the visual parent only; the returned pointer remains the owner. Callers hold
        // it in a local declared after the harness, so the sky goes before the window and the
        // engine do.
        sky->setParentItem(h.window.contentItem());
        // Among siblings of equal z the one added last is drawn on top. The sky is added after the
        // HUD layer and would cover it without a lower z.
        sky->setZ(-1);
        if (size) {
            sky->setSize(*size);
        }
    }
    h.field->setVisible(false);
    return sky;
}

TEST(HudScreenshot, PaletteWithASelectionAndThePlacementBar)
{
    loadFonts();
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
        // A new harness for each size, so no open palette, panel or selection carries over from
        // the first round to the second.
        HudHarness h;
        const std::unique_ptr<QQuickItem> sky = addSky(h, size);
        ASSERT_TRUE(sky);
        h.hud.installHud({});
        h.hud.setSurfaceHudMode(true);
        h.hud.showPlanetBar(QStringLiteral("Aurelia"));
        h.hud.toggleBuildPalette();
        h.hud.showPlacementCost(QStringLiteral("mining_building"), 250);
        PlanetRecord planet;
        planet.name = QStringLiteral("Aurelia");
        planet.biome = QStringLiteral("desert");
        planet.size = QStringLiteral("medium");
        planet.resources = {
            {QStringLiteral("ore"), 0.9}, {QStringLiteral("fuel"), 0.5}, {QStringLiteral("helium"), 0.2}};
        PlanetStats stats;
        stats.perTick = {{QStringLiteral("metal_ore"), 3}, {QStringLiteral("energy"), -2}};
        // The id f2 is that of the `idle` facility below, which ties this entry to it. The mine f1
        // and the warehouse w1 have no entry.
        stats.facilities = {{JsonId::fromText(QStringLiteral("f2")), false}};
        Facility mine;
        mine.id = JsonId::fromText(QStringLiteral("f1"));
        mine.facilityType = QStringLiteral("mining_building");
        mine.level = 2;
        // Copies the type and level 2 from the mine, so only the id tells the two apart.
        Facility idle = mine;
        idle.id = JsonId::fromText(QStringLiteral("f2"));
        Facility warehouse;
        warehouse.id = JsonId::fromText(QStringLiteral("w1"));
        warehouse.facilityType = QStringLiteral("warehouse");
        warehouse.level = 1;
        h.hud.renderPlanetPanel(planet, stats, {mine, idle, warehouse});
        QTest::qWait(400); // the palette and the panel slide in
        // save() waits another 400 ms of its own, so the boxes below are measured at least 800 ms
        // after the panel was filled, with the slides over.
        save(h.window, QStringLiteral("hud_palette_%1x%2").arg(size.width()).arg(size.height()));
        // In the smallest window the bar must still leave the panel's buttons free,
        // and stay clear of the dock.
        const auto sceneRect = [](QQuickItem* item) {
            // The three items may sit under different parents, so their boxes can be compared only
            // once mapped to the scene.
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF bar = sceneRect(h.item(QStringLiteral("hud-placement-bar")));
        const QRectF panel = sceneRect(h.item(QStringLiteral("hud-planet-panel")));
        const QRectF dock = sceneRect(h.item(QStringLiteral("hud-dock")));
        // Rectangles that merely share an edge do not intersect: a bar ending at y 500 above a
        // panel starting at y 500 passes, while one unit of overlap fails.
        EXPECT_FALSE(bar.intersects(panel))
            << size.width() << "x" << size.height() << " bar " << bar.y() << "-" << bar.bottom() << " panel "
            << panel.y() << "-" << panel.bottom();
        EXPECT_FALSE(bar.intersects(dock)) << size.width() << "x" << size.height();
    }
}

TEST(HudScreenshot, ResearchTreeAtBothSizes)
{
    loadFonts();
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
        HudHarness h;
        const std::unique_ptr<QQuickItem> sky = addSky(h, size);
        ASSERT_TRUE(sky);
        h.hud.installHud({});
        EconomyState economy;
        economy.company = Company{QStringLiteral("Orion Industries"), 450.0};
        h.hud.updateResourceCounters(economy);
        h.hud.renderResearchPanel({QStringLiteral("basic_transport")}, 450);
        // The harness turns each character into a key click on the window. Key 2 brings up the
        // research panel, already filled by the call above.
        h.press(QStringLiteral("2"));
        const QString name = QStringLiteral("hud_research_tree_%1x%2").arg(size.width()).arg(size.height());
        save(h.window, name);
        // The short window scrolls the tree; the edges and the glass move with it.
        QQuickItem* body =
            test::findItem(h.item(QStringLiteral("hud-fp-research")), QStringLiteral("fp-body"));
        ASSERT_NE(body, nullptr);
        // A second picture is taken only when the tree is taller than its view. The offset is the
        // largest that still fills the view: content 900 high in a body of 500 gives a contentY of
        // 400, with the last row at the bottom edge.
        if (body->property("contentHeight").toReal() > body->height()) {
            body->setProperty("contentY", body->property("contentHeight").toReal() - body->height());
            save(h.window, name + QStringLiteral("_scrolled"));
        }
    }
}

TEST(HudScreenshot, MarketWithSaleRoutes)
{
    loadFonts();
    HudHarness h;
    const std::unique_ptr<QQuickItem> sky = addSky(h, QSize(1280, 800));
    ASSERT_TRUE(sky);
    h.hud.installHud({});
    EconomyState economy;
    economy.company = Company{QStringLiteral("Orion Industries"), 1600.0};
    h.hud.updateResourceCounters(economy);
    GalacticMarket market;
    market.basePrices = {{QStringLiteral("metal_ore"), 2},
                         {QStringLiteral("metal_ingot"), 8},
                         {QStringLiteral("metal_plate"), 15}};
    // The display order travels beside the prices, because sorting by key would put the ingot
    // before the ore.
    market.basePricesOrder = {QStringLiteral("metal_ore"), QStringLiteral("metal_ingot"),
                              QStringLiteral("metal_plate")};
    const QList<ShipRoute> routes{{JsonId::fromNumber(7), JsonId::fromNumber(9), 25},
                                  {JsonId::fromNumber(8), JsonId::fromNumber(10), 10}};
    // Only warehouse 9 has stock here. Route 7 sells 25 percent from it, while route 8 draws on
    // warehouse 10, which has no entry, so one picture covers both kinds of block. The ingot line
    // is present with an amount of zero.
    const WarehouseInventories stock{{JsonId::fromNumber(9),
                                      {{QStringLiteral("metal_ore"), 103.0},
                                       {QStringLiteral("metal_ingot"), 0.0},
                                       {QStringLiteral("metal_plate"), 1600.0}}}};
    h.hud.renderMarketPanel(market, routes, stock, marketTickSeconds, nullptr);
    h.press(QStringLiteral("3"));
    save(h.window, QStringLiteral("hud_market_routes_1280x800"));
}

// Three pictures come from one harness, each state reached from the one before: surface mode, then
// the research panel, then the tutorial. Moving a step changes the later pictures too.
TEST(HudScreenshot, WholeHudOverTheStarField)
{
    loadFonts();
    HudHarness h;
    const std::unique_ptr<QQuickItem> sky = addSky(h);
    ASSERT_TRUE(sky);

    // The view keeps a pointer to this notice, so the notice is declared first and outlives it.
    GameNotice notice;
    const std::unique_ptr<QQuickItem> noticeView =
        makeLayer(h.engine, h.window, QStringLiteral("GameNoticeView.qml"),
                  {{QStringLiteral("notice"), QVariant::fromValue(&notice)}});
    noticeView->setZ(2);

    SurfaceState surface;
    surface.buildMode = true;
    surface.activePlanetId = JsonId::fromText(QStringLiteral("p1"));
    Facility warehouse;
    warehouse.facilityType = QStringLiteral("warehouse");
    surface.facilities = {warehouse};
    // The overlay lives on the stack and has the window's content item as visual parent only, so
    // nothing else deletes it. It is declared after the harness and before the tutorial, whose
    // callback returns its address; destruction in reverse order keeps that address valid for the
    // tutorial's whole life.
    QQuickItem overlay;
    overlay.setParentItem(h.window.contentItem());
    overlay.setSize(QSizeF(1280, 800));
    overlay.setVisible(false);
    overlay.setZ(-0.5); // inside the game screen, under the HUD layer
    Tutorial tutorial(surface);
    tutorial.setOverlay([&overlay] { return &overlay; }, &h.engine);

    h.hud.installHud({});
    h.hud.setSurfaceHudMode(true);
    EconomyState economy;
    economy.company = Company{QStringLiteral("Orion Industries"), 12345.0};
    h.hud.updateResourceCounters(economy);
    h.hud.setPlayerBlock(QStringLiteral("Orion Industries"));
    h.hud.showAdminButton([] {});
    h.hud.showPlanetBar(QStringLiteral("Aurelia"));
    h.hud.renderWarehouseCells({InventoryLine{QStringLiteral("metal_ore"), 1250.0},
                                InventoryLine{QStringLiteral("metal_ingot"), 0.0},
                                InventoryLine{QStringLiteral("metal_plate"), 36.0},
                                InventoryLine{QStringLiteral("helium3"), 4.0}});
    h.hud.toggleBuildPalette();
    h.hud.selectPaletteEntry(QStringLiteral("mining_building"));
    notice.showGameNotice(QStringLiteral("Placez le bâtiment sur un gisement de minerai."));
    save(h.window, QStringLiteral("hud_surface_mode"));

    // Undoes the surface state piece by piece, so that the selection, the surface mode and the
    // planet bar do not linger in the research picture.
    h.hud.clearPaletteSelection();
    h.hud.setSurfaceHudMode(false);
    h.hud.hidePlanetBar();
    h.press(QStringLiteral("2"));
    save(h.window, QStringLiteral("hud_research_panel"));

    h.press(QStringLiteral("\x1b"));
    // Connected before the click, since a signal emitted with no receiver is lost. The picture
    // thus goes through the real button rather than a direct call to openTutorial().
    QObject::connect(&h.hud, &HudFrame::tutorialRequested, &tutorial, &Tutorial::openTutorial);
    h.click(h.item(QStringLiteral("hud-tutorial-btn")));
    save(h.window, QStringLiteral("hud_tutorial"));
}

// The tutorial card, an open flyout panel, the planet bar, the top bar and the
// dock each keep their own room, from the smallest window the game allows to
// a large one; at the two ends the picture is compared with a reviewed copy.
TEST(HudScreenshot, TutorialFlyoutAndBarsKeepApartAtEverySize)
{
    loadFonts();
    for (const QSize size : {QSize(1024, 600), QSize(1280, 800), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        HudHarness h;
        const std::unique_ptr<QQuickItem> sky = addSky(h, size);
        ASSERT_TRUE(sky);
        SurfaceState surface;
        QQuickItem overlay;
        overlay.setParentItem(h.window.contentItem());
        overlay.setSize(size);
        overlay.setZ(-0.5);
        Tutorial tutorial(surface);
        tutorial.setOverlay([&overlay] { return &overlay; }, &h.engine);
        keepTutorialClearOfHud(h.hud, tutorial);

        h.hud.installHud({});
        EconomyState economy;
        economy.company = Company{QStringLiteral("Orion Industries"), 450.0};
        h.hud.updateResourceCounters(economy);
        h.hud.setPlayerBlock(QStringLiteral("Orion Industries"));
        h.hud.renderResearchPanel({QStringLiteral("basic_transport")}, 450);
        // Opened once and left open: the five cases below all expect the card on screen.
        tutorial.openTutorial();

        struct Case
        {
            // `key` is the digit to press, and `panel` the end of the flyout's object name:
            // "research" stands for hud-fp-research.
            const char* key;
            const char* panel;
            bool planetBar;
            bool palette; // on a planet's surface with the build palette out
        };
        // The palette case must stay last. Nothing below leaves surface mode or folds the palette
        // away again, so a case placed after it would inherit both.
        for (const Case& c : {Case{"2", "research", false, false}, Case{"2", "research", true, false},
                              Case{"3", "market", true, false}, Case{"1", "empire", false, false},
                              Case{"2", "research", true, true}}) {
            SCOPED_TRACE(std::string(c.panel) + (c.planetBar ? " with the planet bar" : "") +
                         (c.palette ? " and the build palette" : ""));
            if (c.planetBar) {
                h.hud.showPlanetBar(QStringLiteral("Aurelia"));
            } else {
                // The bar may still be up from the case before: the empire case follows the market
                // one, which shows it.
                h.hud.hidePlanetBar();
            }
            if (c.palette) {
                h.hud.setSurfaceHudMode(true);
                h.hud.toggleBuildPalette();
            }
            h.press(QString::fromLatin1(c.key));
            // The panel fades in and the palette slides out: measure once both
            // have ended, however long a busy machine takes over them.
            QQuickItem* flyout = h.item(QStringLiteral("hud-fp-") + QLatin1String(c.panel));
            QQuickItem* palette = h.item(QStringLiteral("hud-build-palette"));
            ASSERT_NE(flyout, nullptr);
            ASSERT_NE(palette, nullptr);
            // The 16 is the palette's left edge at rest, in scene coordinates. If that margin
            // changes in the layout, this number must follow, or the wait runs its full ten
            // seconds and fails.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return flyout->opacity() == 1.0 &&
                           (!c.palette || palette->mapToScene(QPointF(0, 0)).x() == 16);
                },
                10000));
            QTest::qWait(50); // the frame that shows it
            QList<std::pair<QString, QRectF>> boxes;
            for (const QString& name :
                 {QStringLiteral("tutorial-card"), QStringLiteral("hud-topbar"),
                  QStringLiteral("hud-planet-bar"), QStringLiteral("hud-dock"),
                  QStringLiteral("hud-build-palette"), QStringLiteral("hud-fp-") + QLatin1String(c.panel)}) {
                // Bars not due in this case are left out, since the check below reports anything
                // not shown. That leaves four boxes in the plain cases, five with the planet bar
                // and six with the palette as well.
                if ((name == u"hud-planet-bar" && !c.planetBar) ||
                    (name == u"hud-build-palette" && !c.palette)) {
                    continue;
                }
                QQuickItem* item = h.item(name);
                ASSERT_NE(item, nullptr);
                if (test::shown(item)) {
                    boxes.append({name, test::sceneBox(item)});
                } else {
                    ADD_FAILURE() << name.toStdString() << " is not shown";
                }
            }
            // Each box must lie inside the window, edges included, and each pair is compared once:
            // four boxes make 6 pairs, six make 15.
            for (qsizetype i = 0; i < boxes.size(); ++i) {
                EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(boxes[i].second))
                    << boxes[i].first.toStdString();
                for (qsizetype j = i + 1; j < boxes.size(); ++j) {
                    EXPECT_FALSE(boxes[i].second.intersects(boxes[j].second))
                        << boxes[i].first.toStdString() << " and " << boxes[j].first.toStdString();
                }
            }
            // Holds for the first case only, at 1024 by 600 and 1920 by 1080, so there are two
            // reference pictures. The other research cases show the planet bar.
            if (size != QSize(1280, 800) && std::string(c.panel) == "research" && !c.planetBar) {
                const QString name =
                    QStringLiteral("hud_tutorial_research_%1x%2").arg(size.width()).arg(size.height());
                const test::GoldenResult golden = test::compareWithGolden(h.window.grabWindow(), name);
                EXPECT_TRUE(golden.matches) << golden.message.toStdString();
            }
            // Escape closes the flyout before the next case. The number keys toggle, so pressing 2
            // again on an open research panel would close it and the wait for full opacity would
            // time out.
            h.press(QStringLiteral("\x1b"));
        }
    }
}

} // namespace
