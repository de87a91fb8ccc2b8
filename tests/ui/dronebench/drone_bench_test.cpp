// The drone calibration bench in a window, with the surface's templates,
// storage and rebuild as doubles: the overlay over the HUD and the notice,
// the sliders and texts, "Reset" that stores nothing, "Sauvegarder" that
// stores and rebuilds, the scene built 100 ms after opening (or never, when
// the bench closes first), and closing handing back the view's framebuffer.

#include "drone_bench.h"
#include "engine/geometry_builders.h"
#include "engine/gl/gl_renderer.h"
#include "engine/material.h"
#include "engine/nodes.h"
#include "model_templates.h"
#include "planet_looks.h"
#include "quick_items.h"
#include "world_view_item.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

// Each test builds a BenchHarness, which owns a real window, the live calibration record and a
// DroneBench, and answers the bench's requests with lambdas that note what was asked for. Input
// goes in as mouse and wheel events on the window or through the bench's own methods. Results are
// read from the QML items by object name, from the bench's scene and from the harness's lists.
// Layout, drawing and the scene's build happen on later turns of the event loop, so a test has to
// settle or wait for a signal between acting and checking.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_DroneBenchPlugin)

using namespace velmora;
using namespace velmora::dronebench;
using surface::DroneCalibration;
using velmora::test::findAll;
using velmora::test::findItem;

namespace {

engine::ObjectPtr standInDrone()
{
    auto material = std::make_shared<engine::BasicMaterial>();
    material->color = engine::Color::fromHex(0xE0E0FF);
    auto group = std::make_shared<engine::Group>();
    group->add(std::make_shared<engine::Mesh>(engine::makeBox(5.4f, 1.2f, 3.9f), material));
    return group;
}

// The extractor's stand-in with a lit lamp, as the real model's lamps are.
engine::ObjectPtr standInExtractor()
{
    engine::ObjectPtr extractor = surface::makeStandInExtractor();
    // The redraw test looks for a StandardMaterial of this kind in the scene's sharedLit list and
    // brightens it.
    auto lamp = std::make_shared<engine::StandardMaterial>();
    lamp->emissive = engine::Color::fromHex(0xFFAA22);
    extractor->add(std::make_shared<engine::Mesh>(engine::makeSphere(1.0f, 8, 6), lamp));
    return extractor;
}

// A window with the HUD's and the notice's layers (each counting the clicks
// it gets), the bench over it and the doubles of what the bench asks for.
struct BenchHarness
{
    BenchHarness()
    {
        window.resize(1280, 800);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            Item {
                property int clicks: 0
                anchors.fill: parent
                MouseArea { anchors.fill: parent; onClicked: parent.clicks += 1 }
            })",
                          QUrl(QStringLiteral("qrc:/layer.qml")));
        // The bench's overlay must come out above the higher of these two, z 2, to cover both
        // layers.
        for (qreal z : {1.0, 2.0}) {
            auto* layer = qobject_cast<QQuickItem*>(component.create());
            EXPECT_TRUE(layer) << component.errorString().toStdString();
            // The object parent owns the layer, since create() leaves ownership to the caller; the
            // visual parent below is what puts it on screen.
            layer->setParent(window.contentItem());
            layer->setParentItem(window.contentItem());
            layer->setZ(z);
            layers.append(layer);
        }
        DroneBenchPorts ports;
        ports.ensureSurfaceModelTemplate = [this](const QString& key) {
            asked << key;
            // A held request gets a future that stays unfinished until the test adds a result to
            // the promise and finishes it.
            if (hold) {
                QPromise<engine::ObjectPtr>& promise = key == u"drone" ? dronePromise : extractorPromise;
                promise.start();
                return promise.future();
            }
            // A template set to null still gives a finished future, one that carries a null
            // pointer; the test without templates relies on this.
            return QtFuture::makeReadyFuture(key == u"drone" ? droneTemplate : extractorTemplate);
        };
        // The list keeps a copy, so later edits of the live record do not change what was noted as
        // saved.
        ports.saveDroneCalibration = [this](const DroneCalibration& calibration) { saved << calibration; };
        // The member is read when the bench asks, so a test may set activePlanet after the harness
        // is built.
        ports.activePlanetObject = [this]() -> const world::PlanetObject* { return activePlanet; };
        ports.rebuildSurfaceMarkers = [this](const world::PlanetObject& planet) { rebuilt << &planet; };
        // The overlay becomes a sibling of the two layers, which makes their z values comparable.
        ports.overlayHost = [this] { return window.contentItem(); };
        // With a ratio of 1 the scene's draw size equals the view's size in window units, as in
        // 940 by 800 for the first test.
        ports.devicePixelRatio = [] { return 1.0; };
        installDroneBench(bench, std::move(ports), engine, renderers);
        window.show();
        // Frames are swapped only for an exposed window, and settle() and the drawing checks wait
        // for such frames.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    ~BenchHarness()
    {
        // The bench closes and one more frame passes while the window, the engine and the renderer
        // slot still exist.
        bench.close();
        settle();
    }

    // Opens the bench and waits until its view drew its scene with the models.
    void openAndDraw()
    {
        bench.openDroneBench();
        // The looping flag is part of the condition because the view draws nothing while the
        // templates are pending. The long limit only matters on a slow machine, as the wait ends
        // once the condition holds.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return bench.canvas() && bench.scene() && bench.scene()->looping &&
                       bench.canvas()->framesDrawn() >= 1;
            },
            30000));
        settle();
    }

    // Lays out pending changes, then draws a frame.
    void settle()
    {
        // The spy exists before the update is requested, so the frame cannot slip past it. A wait
        // that runs out after two seconds is not an error here; the checks that follow decide.
        QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
        window.update();
        drawn.wait(2000);
    }

    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }
    QString text(const QString& name)
    {
        // A missing item yields a text that no check expects, so the comparison fails with a
        // readable message instead of using a null pointer.
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }
    QQuickItem* slider(const QString& key)
    {
        // The sliders share one object name and are told apart by their dataKey property; an
        // unknown key gives null.
        for (QQuickItem* found : findAll(window.contentItem(), QStringLiteral("drone-cal-slider"))) {
            if (found->property("dataKey").toString() == key) {
                return found;
            }
        }
        return nullptr;
    }
    void click(QQuickItem* target, QPointF local)
    {
        ASSERT_TRUE(target);
        // The point is given in the target's own coordinates and mapped to the window's, because
        // the click goes to the window and must find its receiver through the normal stacking of
        // items.
        QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(local).toPoint());
    }
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        click(target, QPointF(target->width() / 2, target->height() / 2));
    }
    int layerClicks() const
    {
        // One sum covers both layers: zero means that neither received a click.
        return layers[0]->property("clicks").toInt() + layers[1]->property("clicks").toInt();
    }
    std::size_t gpuObjects() const
    {
        const engine::GlRenderer* renderer = renderers.existing();
        // Before a renderer exists in the slot the count is zero, and asking for it does not
        // create one.
        return renderer ? renderer->liveGpuObjects() : 0;
    }

    QQmlEngine engine;
    QQuickWindow window;
    QList<QQuickItem*> layers;
    world::RendererSlot renderers;
    // The bench edits this record in place, so it is declared before the bench and outlives it.
    DroneCalibration live;
    DroneBench bench{live};
    engine::ObjectPtr extractorTemplate = standInExtractor();
    engine::ObjectPtr droneTemplate = standInDrone();
    // Set this before the templates are requested; it has no effect on a future already handed
    // out.
    bool hold = false;
    QPromise<engine::ObjectPtr> extractorPromise;
    QPromise<engine::ObjectPtr> dronePromise;
    QStringList asked;
    QList<DroneCalibration> saved;
    // Not owned: the planet a test puts here must live as long as the harness uses it.
    const world::PlanetObject* activePlanet = nullptr;
    QList<const world::PlanetObject*> rebuilt;
};

::testing::AssertionResult droneShows(const BenchScene* scene, const DroneCalibration& calibration)
{
    if (!scene || !scene->drone) {
        return ::testing::AssertionFailure() << "no bench drone";
    }
    // The expected pose comes from the bench's own function, so this checks that the drawn drone
    // follows the record, not that the pose formula is right.
    const BenchDronePose pose = benchDronePose(calibration);
    const engine::Object3D& drone = *scene->drone;
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product. For equal rotations it is 1; a drone turned one degree too far gives cos(0.5°),
    // about 0.99996, which is below the limit of 0.999999 and fails.
    if (glm::length(drone.position - pose.position) > 1e-5f ||
        glm::length(drone.scale - pose.scale) > 1e-5f ||
        std::abs(glm::dot(drone.quaternion, pose.orientation)) < 1.0f - 1e-6f) {
        return ::testing::AssertionFailure() << "the drone does not show the calibration";
    }
    return ::testing::AssertionSuccess();
}

// The first test pairs this list with its expected texts by index, so the order must match there:
// scales, rotations, offsets.
const QStringList sliderKeys{QStringLiteral("scaleX"),  QStringLiteral("scaleY"),  QStringLiteral("scaleZ"),
                             QStringLiteral("rotXDeg"), QStringLiteral("rotYDeg"), QStringLiteral("rotZDeg"),
                             QStringLiteral("offsetX"), QStringLiteral("offsetY"), QStringLiteral("offsetZ")};

} // namespace

TEST(DroneBenchView, OpensOverTheHudAndTheNoticeWithThePanelOnTheRight)
{
    BenchHarness h;
    h.openAndDraw();
    QQuickItem* overlay = h.item(QStringLiteral("drone-cal-overlay"));
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->parentItem(), h.window.contentItem());
    EXPECT_GT(overlay->z(), h.layers[1]->z());
    EXPECT_EQ(overlay->size(), QSizeF(1280, 800));
    QQuickItem* panel = h.item(QStringLiteral("drone-cal-panel"));
    QQuickItem* wrap = h.item(QStringLiteral("drone-cal-canvas-wrap"));
    ASSERT_TRUE(panel && wrap);
    EXPECT_EQ(panel->width(), 340);
    // The panel's right edge, mapped to the window, must lie exactly on the window's right border.
    EXPECT_EQ(panel->mapToScene(QPointF(panel->width(), 0)).x(), 1280);
    EXPECT_EQ(wrap->width(), 1280 - 340);
    // The panel's 340 is taken off the width: 1280 - 340 leaves 940, at the full height of 800.
    EXPECT_EQ(h.bench.scene()->draw.size, QSize(940, 800));
    for (const char* name : {"drone-cal-close", "drone-cal-reset", "drone-cal-save", "drone-cal-preset"}) {
        EXPECT_TRUE(h.item(QString::fromLatin1(name))) << name;
    }
    EXPECT_EQ(h.text(QStringLiteral("drone-cal-title")), QStringLiteral("Calibration Drone"));
    EXPECT_EQ(h.text(QStringLiteral("drone-cal-preset")),
              QStringLiteral("SCALE 0.89 0.89 0.89  ROT 1 89 1  OFF -0.12 0.48 -0.01"));
    // Scales and offsets are shown with two decimals, rotations as whole degrees.
    const QStringList shown{"0.89", "0.89", "0.89", "1", "89", "1", "-0.12", "0.48", "-0.01"};
    for (qsizetype i = 0; i < sliderKeys.size(); ++i) {
        EXPECT_EQ(h.text(QStringLiteral("cal-val-") + sliderKeys[i]), shown[i])
            << sliderKeys[i].toStdString();
        ASSERT_TRUE(h.slider(sliderKeys[i])) << sliderKeys[i].toStdString();
    }
    // The templates were both asked for; both models and the drone are in the scene.
    EXPECT_EQ(h.asked, (QStringList{QStringLiteral("extractor"), QStringLiteral("drone")}));
    // Two extractors stand in the scene although their template was requested once.
    EXPECT_EQ(h.bench.scene()->extractors.size(), 2u);
    EXPECT_TRUE(droneShows(h.bench.scene(), h.live));
    // Nothing under the overlay takes a click, on the view or on the panel.
    h.click(wrap, QPointF(300, 300));
    h.click(panel, QPointF(170, 700));
    EXPECT_EQ(h.layerClicks(), 0);
    // A second opening adds no second bench.
    h.bench.openDroneBench();
    EXPECT_EQ(findAll(h.window.contentItem(), QStringLiteral("drone-cal-overlay")).size(), 1);
}

TEST(DroneBenchView, SlidersEditTheLiveRecordAndTheDrone)
{
    BenchHarness h;
    h.openAndDraw();
    QQuickItem* roll = h.slider(QStringLiteral("rotZDeg"));
    ASSERT_TRUE(roll);
    // A press on the track puts the slider there: the record, its text, the preset and the drone follow.
    h.click(roll, QPointF(roll->width() * 0.75, roll->height() / 2));
    const double value = roll->property("value").toDouble();
    // Only a lower bound is checked, since the exact value under the press depends on how the
    // slider lays out its handle and track.
    EXPECT_GT(value, 30);
    EXPECT_EQ(h.live.rotZDeg, value);
    // Rotations are kept as whole degrees, so rounding the stored value must not change it.
    EXPECT_EQ(h.live.rotZDeg, std::round(h.live.rotZDeg));
    EXPECT_EQ(h.text(QStringLiteral("cal-val-rotZDeg")), QString::number(value, 'f', 0));
    EXPECT_EQ(
        h.text(QStringLiteral("drone-cal-preset")),
        QStringLiteral("SCALE 0.89 0.89 0.89  ROT 1 89 %1  OFF -0.12 0.48 -0.01").arg(value, 0, 'f', 0));
    EXPECT_TRUE(droneShows(h.bench.scene(), h.live));

    // The controller's entry, as each slider calls it, table-wise.
    struct Case
    {
        const char* key;
        double input;
        double stored;
        const char* shown;
    };
    // The cases cover rounding to two decimals (2.345 becomes 2.35), a text padded to two decimals
    // (-1.5 reads -1.50) and a value below the range (-200 is held at -180).
    const Case cases[] = {
        {"scaleY", 2.345, 2.35, "2.35"}, {"offsetX", -1.5, -1.5, "-1.50"}, {"rotXDeg", -200, -180, "-180"}};
    for (const Case& c : cases) {
        h.bench.setSliderValue(QString::fromLatin1(c.key), c.input);
        h.settle();
        // The slider's description holds a pointer to the member it edits, so the key alone leads
        // to the right field of the live record.
        EXPECT_EQ(h.live.*benchSlider(QString::fromLatin1(c.key))->field, c.stored) << c.key;
        EXPECT_EQ(h.text(QStringLiteral("cal-val-") + QString::fromLatin1(c.key)), c.shown) << c.key;
        EXPECT_DOUBLE_EQ(h.slider(QString::fromLatin1(c.key))->property("value").toDouble(), c.stored)
            << c.key;
        EXPECT_TRUE(droneShows(h.bench.scene(), h.live)) << c.key;
    }
    // Neither a press on the track nor a direct call stores anything; that is left to saving.
    EXPECT_TRUE(h.saved.isEmpty());
}

TEST(DroneBenchView, AStoredScaleBeyondTheSliderShowsItsMaximum)
{
    BenchHarness h;
    // The value is put into the record before the bench opens, so it does not pass through the
    // limits that setSliderValue applies.
    h.live.scaleX = 8;
    h.openAndDraw();
    // The control stops at 6 while the text and the drone take 8 from the record. The control's
    // limited value must not flow back into the record, or merely opening the bench would change a
    // stored calibration.
    EXPECT_EQ(h.slider(QStringLiteral("scaleX"))->property("value").toDouble(), 6.0);
    EXPECT_EQ(h.text(QStringLiteral("cal-val-scaleX")), QStringLiteral("8.00"));
    EXPECT_EQ(h.live.scaleX, 8) << "showing it changes nothing";
    EXPECT_TRUE(droneShows(h.bench.scene(), h.live));
}

TEST(DroneBenchView, ResetPutsTheDefaultsBackAndStoresNothing)
{
    BenchHarness h;
    // One scale, one rotation and one offset are moved off their defaults, so a reset that missed
    // one of these groups would show.
    h.live.scaleZ = 3;
    h.live.rotZDeg = -40;
    h.live.offsetY = 1.25;
    h.openAndDraw();
    h.click(QStringLiteral("drone-cal-reset"));
    h.settle();
    // A default-constructed record is the reference for what a reset restores.
    EXPECT_EQ(h.live, DroneCalibration{});
    EXPECT_TRUE(h.saved.isEmpty());
    EXPECT_TRUE(h.bench.isOpen());
    EXPECT_EQ(h.text(QStringLiteral("cal-val-scaleZ")), QStringLiteral("0.89"));
    EXPECT_EQ(h.text(QStringLiteral("cal-val-rotZDeg")), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(h.slider(QStringLiteral("offsetY"))->property("value").toDouble(), 0.48);
    EXPECT_EQ(h.text(QStringLiteral("drone-cal-preset")),
              QStringLiteral("SCALE 0.89 0.89 0.89  ROT 1 89 1  OFF -0.12 0.48 -0.01"));
    EXPECT_TRUE(droneShows(h.bench.scene(), h.live));
    // Not stored, yet live: closing keeps the defaults in effect for the routes.
    h.click(QStringLiteral("drone-cal-close"));
    h.settle();
    EXPECT_FALSE(h.bench.isOpen());
    EXPECT_EQ(h.live, DroneCalibration{});
    EXPECT_TRUE(h.saved.isEmpty());
    EXPECT_TRUE(h.rebuilt.isEmpty());
}

TEST(DroneBenchView, SavingStoresClosesAndRebuildsTheShownSurfaceOnly)
{
    // Declared outside the loop, so the address stays valid for each harness and can be compared
    // with the one passed to the rebuild.
    world::PlanetObject planet;
    struct Case
    {
        const char* what;
        const world::PlanetObject* active;
        qsizetype rebuilds;
    };
    const Case cases[] = {{"a planet shown in surface mode", &planet, 1}, {"no active planet", nullptr, 0}};
    for (const Case& c : cases) {
        BenchHarness h;
        h.activePlanet = c.active;
        h.openAndDraw();
        // The edit makes the record differ from the defaults, so the saved copy shows that the
        // edited values were stored.
        h.bench.setSliderValue(QStringLiteral("scaleX"), 1.5);
        h.click(QStringLiteral("drone-cal-save"));
        h.settle();
        ASSERT_EQ(h.saved.size(), 1) << c.what;
        EXPECT_EQ(h.saved.front().scaleX, 1.5) << c.what;
        EXPECT_EQ(h.saved.front(), h.live) << c.what;
        EXPECT_FALSE(h.bench.isOpen()) << c.what;
        EXPECT_FALSE(h.item(QStringLiteral("drone-cal-overlay"))) << c.what;
        // Saving stores and closes in both cases; only the rebuild depends on there being an
        // active planet.
        ASSERT_EQ(h.rebuilt.size(), c.rebuilds) << c.what;
        if (c.rebuilds) {
            EXPECT_EQ(h.rebuilt.front(), &planet);
        }
    }
}

TEST(DroneBenchView, TheSceneWaitsAHundredMillisecondsAndOnlyForAnOpenBench)
{
    struct Case
    {
        const char* what;
        int closeAfterMs;  // -1: stays open
        int reopenAfterMs; // -1: not reopened
        int builds;
    };
    const Case cases[] = {
        {"open", -1, -1, 1},
        {"closed at once", 0, -1, 0},
        {"closed after 50 ms", 50, -1, 0},
        {"closed and opened again within 100 ms: the second opening's build only", 20, 40, 1},
    };
    for (const Case& c : cases) {
        BenchHarness h;
        QSignalSpy built(&h.bench, &DroneBench::sceneBuilt);
        QSignalSpy added(&h.bench, &DroneBench::modelsAdded);
        h.bench.openDroneBench();
        if (c.closeAfterMs >= 0) {
            QTest::qWait(c.closeAfterMs);
            h.bench.close();
            EXPECT_FALSE(h.item(QStringLiteral("drone-cal-overlay"))) << c.what;
        }
        if (c.reopenAfterMs >= 0) {
            // Both times count from the first opening, so only the difference is waited here: 40 -
            // 20 = 20 ms.
            QTest::qWait(c.reopenAfterMs - c.closeAfterMs);
            h.bench.openDroneBench();
        }
        // Long enough for the 100 ms delay to end even after a reopening, so a build that should
        // not happen would be seen.
        QTest::qWait(400);
        EXPECT_EQ(built.size(), c.builds) << c.what;
        EXPECT_EQ(added.size(), c.builds) << c.what;
        EXPECT_EQ(h.bench.scene() != nullptr, c.builds > 0) << c.what;
        // Each build requests two templates, the extractor's and the drone's; a bench closed in
        // time requests none.
        EXPECT_EQ(h.asked.size(), 2 * c.builds) << c.what;
    }
    // The build comes no earlier than 100 ms after opening.
    BenchHarness h;
    QSignalSpy built(&h.bench, &DroneBench::sceneBuilt);
    QElapsedTimer clock;
    // The clock starts before the opening, so the measured time cannot come out shorter than the
    // delay itself.
    clock.start();
    h.bench.openDroneBench();
    ASSERT_TRUE(built.wait(2000));
    EXPECT_GE(clock.elapsed(), 100);
}

TEST(DroneBenchView, ClosingBeforeTheTemplatesArriveAddsNothingAndDrawsNothing)
{
    BenchHarness h;
    h.hold = true;
    QSignalSpy built(&h.bench, &DroneBench::sceneBuilt);
    QSignalSpy added(&h.bench, &DroneBench::modelsAdded);
    h.bench.openDroneBench();
    ASSERT_TRUE(built.wait(2000));
    h.settle();
    // Waiting for the templates: no frame loop yet.
    ASSERT_TRUE(h.bench.canvas());
    EXPECT_EQ(h.bench.canvas()->framesDrawn(), 0);
    h.bench.close();
    // Counted after closing and before the templates arrive, so a copy made for the closed bench
    // would raise the number.
    const std::int64_t nodes = engine::Object3D::liveCount();
    // Both promises deliver real templates, so the missing copies are due to the closed bench and
    // not to empty results.
    h.extractorPromise.addResult(h.extractorTemplate);
    h.extractorPromise.finish();
    h.dronePromise.addResult(h.droneTemplate);
    h.dronePromise.finish();
    QTest::qWait(100);
    EXPECT_EQ(added.size(), 0);
    EXPECT_EQ(engine::Object3D::liveCount(), nodes) << "no copy was made";
    EXPECT_FALSE(h.bench.scene());
}

TEST(DroneBenchView, WithoutTemplatesTheSlidersStillEditAndSavingStillStores)
{
    BenchHarness h;
    h.extractorTemplate = nullptr;
    h.droneTemplate = nullptr;
    // Returning from here already shows that the frame loop starts and a frame is drawn without
    // models.
    h.openAndDraw();
    EXPECT_TRUE(h.bench.scene()->extractors.empty());
    EXPECT_FALSE(h.bench.scene()->drone);
    // The guide does not come from a template, so it is there even when both models are missing.
    EXPECT_TRUE(h.bench.scene()->guide);
    h.bench.setSliderValue(QStringLiteral("offsetZ"), 0.5);
    EXPECT_EQ(h.live.offsetZ, 0.5);
    h.bench.save();
    ASSERT_EQ(h.saved.size(), 1);
    EXPECT_EQ(h.saved.front().offsetZ, 0.5);
}

TEST(DroneBenchView, ClosingHandsTheFramebufferBackAndLeavesNothingBehind)
{
    BenchHarness h;
    struct Counts
    {
        int targets;
        std::size_t gpu;
        std::int64_t nodes;
    };
    auto measure = [&h] {
        h.settle();
        h.settle();
        // Objects released with deleteLater would otherwise wait for a later turn of the event
        // loop. Their deletion is forced here, and the frame after it lets the render side drop
        // what they held before the counts are read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        h.settle();
        return Counts{world::WorldView::liveGlTargets(), h.gpuObjects(), engine::Object3D::liveCount()};
    };
    const int before = world::WorldView::liveGlTargets();
    auto cycle = [&h] {
        h.openAndDraw();
        // Without this check the later comparison would also pass if the view had never held a
        // framebuffer.
        EXPECT_TRUE(h.bench.canvas()->holdsGlTargets());
        h.click(QStringLiteral("drone-cal-close"));
    };
    cycle();
    // GPU objects and nodes are compared with the state after one full cycle, not with an empty
    // start, because what the first opening sets up for good is no leak. Growth in the two further
    // cycles would be.
    const Counts first = measure();
    EXPECT_EQ(first.targets, before);
    EXPECT_FALSE(h.bench.canvas());
    EXPECT_FALSE(h.bench.overlay());
    for (int i = 0; i < 2; ++i) {
        cycle();
    }
    const Counts later = measure();
    EXPECT_EQ(later.targets, before);
    EXPECT_EQ(later.gpu, first.gpu) << "the grid and guide go with their scene";
    EXPECT_EQ(later.nodes, first.nodes);
    // With the bench closed the window is not asked for frames any more.
    QSignalSpy swapped(&h.window, &QQuickWindow::frameSwapped);
    QTest::qWait(300);
    // One frame requested before the closing may still arrive; a running loop would give many in
    // 300 ms.
    EXPECT_LE(swapped.size(), 1);
}

TEST(DroneBenchView, AnUnchangedBenchIsNotDrawnAgainButEveryChangeIs)
{
    BenchHarness h;
    h.openAndDraw();
    // The pointer stays valid because the bench remains open through the whole test.
    world::WorldView* canvas = h.bench.canvas();
    ASSERT_TRUE(canvas);
    QSignalSpy swapped(&h.window, &QQuickWindow::frameSwapped);
    const int drawn = canvas->framesDrawn();
    QTest::qWait(300);
    // The window goes on swapping frames while the view's own count stands still: the loop runs,
    // but the view skips a redraw when nothing differs.
    EXPECT_GT(swapped.size(), 3) << "the bench's frame loop runs";
    EXPECT_EQ(canvas->framesDrawn(), drawn) << "nothing changed, nothing drawn";

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a slider", [&h] { h.bench.setSliderValue(QStringLiteral("rotZDeg"), 45); }},
        {"Reset", [&h] { h.bench.reset(); }},
        {"the wheel over the view",
         [&h, canvas] {
             const QPointF at = canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() / 2));
             // The angle delta of -120 is one notch of an ordinary mouse wheel; the pixel delta is
             // left empty.
             QWheelEvent event(at, h.window.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QGuiApplication::sendEvent(&h.window, &event);
         }},
        {"a drag over the view",
         [&h, canvas] {
             // Press, move and release all go to the window, with the move 40 right and 10 down,
             // so the drag reaches the view as a user's would.
             const QPoint from = canvas->mapToScene(QPointF(300, 300)).toPoint();
             QTest::mousePress(&h.window, Qt::LeftButton, {}, from);
             QTest::mouseMove(&h.window, from + QPoint(40, 10));
             QTest::mouseRelease(&h.window, Qt::LeftButton, {}, from + QPoint(40, 10));
         }},
        {"the lamps the extractors share with the surface",
         [&h] {
             ASSERT_FALSE(h.bench.scene()->sharedLit.empty());
             // The scene sees the shared material as const. Casting that away plays the surface
             // changing its lamps behind the bench's back, with no call that would tell the bench
             // about it.
             auto* shared = const_cast<engine::StandardMaterial*>(h.bench.scene()->sharedLit.front());
             shared->emissiveIntensity += 0.5f;
         }},
        {"the window's size", [&h] { h.window.resize(1100, 700); }},
    };
    for (const Case& c : cases) {
        // The count is read before the change, so a frame drawn at once is counted too.
        const int before = canvas->framesDrawn();
        c.change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->framesDrawn() > before; }, 3000)) << c.what;
        // Any further frames of this change pass here, so they are not taken for the next case's
        // redraw.
        h.settle();
    }
    // The resize case has run by now: 1100 - 340 = 760 wide and 700 high.
    EXPECT_EQ(h.bench.scene()->draw.size, QSize(1100 - 340, 700));
}
