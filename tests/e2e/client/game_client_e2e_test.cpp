// The client assembled as the executable assembles it, in a real window
// against a scripted game server: the HUD keeps the pointer from the map,
// the tutorial card comes back with a new game screen, and game screens
// leave nothing behind when the player signs out and in again.

#include "drone_bench.h"
#include "e2e_client.h"
#include "engine/controls/orbit_controls.h"
#include "engine/gl/gl_renderer.h"
#include "engine/object3d.h"
#include "game_client.h"
#include "held_credential_store.h"
#include "quick_items.h"
#include "resource_store.h"
#include "scripted_http_peer.h"
#include "velmora_resources.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>
#include <glm/gtc/epsilon.hpp>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_DroneBenchPlugin)

using namespace velmora;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::HeldCredentialStore;
using velmora::test::outputPath;

namespace {

// The answers of a game server for one signed-in player with one system.
void scriptGameServer(test::ScriptedHttpPeer& peer)
{
    peer.script("GET /api/economy/state", 200,
                R"({"needsSetup":false,"company":{"name":"orion","credits":1600},"inventory":[]})");
    peer.script("GET /api/admin/me", 403, R"({"error":"Forbidden"})");
    peer.script("GET /api/world/system/1", 200,
                R"({"id":1,"seed":5,"starColor":"#ffcc88","rings":[
                    {"radius":90,"planets":[{"id":3,"name":"Nova","angle":0.6,"biome":"ocean","size":"giant"}]},
                    {"radius":160,"planets":[{"id":4,"name":"Brume","angle":2.0,"biome":"ice","size":"small"}]}]})");
    peer.script("GET /api/world/system/1/market", 404, R"({"error":"Market not found"})");
    peer.script("GET /api/research", 200, R"({"unlocked":[]})");
    peer.script("GET /api/market/book", 200, "[]");
    peer.script("GET /api/market/my-orders", 200, "[]");
    peer.script("POST /api/auth/login", 200, R"({"accessToken":"tok-again"})");
}

struct TestClient : test::ClientWindow
{
    explicit TestClient(const QString& origin, QSize size = QSize(1280, 800))
        : ClientWindow(origin + QStringLiteral("/api"), origin, QStringLiteral("tok-signed-in"), size)
    {}

    ~TestClient()
    {
        // Lets the answers still on their way arrive while their receivers exist.
        QTest::qWait(200);
    }

    // Starts the client and waits until the map of the game screen draws.
    void startAndWaitForMap()
    {
        waitForMap([this] { client->start(); });
    }

    void waitForMap(const std::function<void()>& action)
    {
        world::WorldView* before = client->map().viewItem();
        action();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                world::WorldView* view = client->map().viewItem();
                return view && view != before && client->map().view().hasScene() && view->framesDrawn() >= 3;
            },
            30000));
    }

    // Lays out pending changes, then draws a frame.
    void settle()
    {
        QSignalSpy drawn(&window, &QQuickWindow::frameSwapped);
        window.update();
        drawn.wait(2000);
    }

    QPointF centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    }

    void wheel(QPointF at)
    {
        QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(&window, &event);
    }

    void click(QPointF at) { QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint()); }

    // Brings the giant planet so close that it fills the whole view, so that
    // any click reaching the map lands on it; such clicks count in `entries`.
    void fillTheViewWithAPlanet(int& entries)
    {
        world::SystemView& view = client->map().view();
        view.enterSurfaceMode = [&entries](const PlanetRecord&) { ++entries; };
        const world::PlanetObject& giant = view.objects().planetObjects.front();
        view.cancelCameraFlight();
        view.context().controls->target = giant.worldPos;
        view.context().camera->position = giant.worldPos + engine::vec3(0.0f, 0.0f, giant.radius * 1.25f);
        view.context().controls->update();
        settle();
    }
};

// The camera's distance from its target and its position, to see whether anything moved it.
struct Pose
{
    engine::vec3 position;
    engine::vec3 target;
    bool operator==(const Pose& other) const
    {
        return glm::all(glm::epsilonEqual(position, other.position, 1e-4f)) &&
               glm::all(glm::epsilonEqual(target, other.target, 1e-4f));
    }
};

Pose poseOf(GameClient& client)
{
    const world::RenderContext& ctx = client.map().view().context();
    return {ctx.camera->position, ctx.controls->target};
}

} // namespace

TEST(GameClientE2e, TheHudKeepsWheelClicksAndHoverFromTheMap)
{
    test::ScriptedHttpPeer peer;
    scriptGameServer(peer);
    TestClient c(peer.origin());
    c.startAndWaitForMap();
    GameClient& client = *c.client;
    int surfaceEntries = 0;
    c.fillTheViewWithAPlanet(surfaceEntries);
    world::SystemView& view = client.map().view();

    // The tutorial card and the research panel open, as a player would have them.
    c.click(c.centreOf(c.item(QStringLiteral("hud-tutorial-btn"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.item(QStringLiteral("tutorial-card")) != nullptr; }));
    client.hud().toggleFlyoutPanel(QStringLiteral("research"));
    QTest::qWait(250); // its fade-in
    c.settle();
    const Pose before = poseOf(client);
    const engine::vec2 hoverBefore = view.mouseMoveNDC();
    c.window.grabWindow().save(outputPath(QStringLiteral("hud_over_map")));

    QList<QPair<QString, QPointF>> regions;
    for (const char* name :
         {"hud-logo", "hud-resources", "hud-player-avatar", "tutorial-card", "hud-fp-research"}) {
        QQuickItem* region = c.item(QLatin1String(name));
        ASSERT_NE(region, nullptr) << name;
        regions.append({QLatin1String(name), c.centreOf(region)});
    }
    QQuickItem* dock = c.item(QStringLiteral("hud-dock"));
    ASSERT_NE(dock, nullptr);
    for (QQuickItem* button : findAll(dock, QStringLiteral("dock-btn"))) {
        regions.append(
            {QStringLiteral("dock ") + button->property("dataAction").toString(), c.centreOf(button)});
    }
    const QList<QQuickItem*> buttons = findAll(dock, QStringLiteral("dock-btn"));
    ASSERT_GE(buttons.size(), 2);
    // The 8 px gap between the first two dock buttons.
    regions.append({QStringLiteral("dock gap"),
                    buttons[0]->mapToScene(QPointF(buttons[0]->width() + 4, buttons[0]->height() / 2))});

    for (const auto& [name, at] : std::as_const(regions)) {
        SCOPED_TRACE(name.toStdString());
        QTest::mouseMove(&c.window, at.toPoint());
        c.wheel(at);
        c.wheel(at);
        // Dock buttons and "?" act on a click; only the inert BUILD, the gap
        // and the passive blocks are clicked.
        if (!name.startsWith(u"dock ") || name == u"dock build" || name == u"dock gap" ||
            name == u"tutorial-card") {
            c.click(at);
        }
        c.settle();
        c.settle();
        EXPECT_TRUE(poseOf(client) == before);
        EXPECT_EQ(surfaceEntries, 0);
        EXPECT_EQ(view.mouseMoveNDC(), hoverBefore);
        EXPECT_FALSE(view.tween().lerpToPos.has_value());
    }

    // The same events over the open map do reach it: the checks above can fail.
    // (Right of the research panel, whose tree reaches x = 1090.)
    const QPointF open(1180, 450);
    c.wheel(open);
    c.settle();
    c.settle();
    EXPECT_FALSE(poseOf(client) == before);
    c.click(open);
    EXPECT_EQ(surfaceEntries, 1);
}

TEST(GameClientE2e, ReleasingOverAPanelIsNoClickOnTheMap)
{
    test::ScriptedHttpPeer peer;
    scriptGameServer(peer);
    TestClient c(peer.origin());
    c.startAndWaitForMap();
    int surfaceEntries = 0;
    c.fillTheViewWithAPlanet(surfaceEntries);

    // Pressed on the map in the gap just left of the player block, released
    // 3 px away inside the block: short enough to be a click, but over the HUD.
    QQuickItem* block = c.item(QStringLiteral("hud-player"));
    ASSERT_NE(block, nullptr);
    c.settle();
    const QPointF edge = block->mapToScene(QPointF(0, block->height() / 2));
    const QPoint pressAt = QPointF(edge.x() - 2, edge.y()).toPoint();
    const QPoint releaseAt = QPointF(edge.x() + 1, edge.y()).toPoint();
    QTest::mousePress(&c.window, Qt::LeftButton, {}, pressAt);
    QTest::mouseRelease(&c.window, Qt::LeftButton, {}, releaseAt);
    c.settle();
    EXPECT_EQ(surfaceEntries, 0);
    // The same short press and release on the open map is a click.
    QTest::mousePress(&c.window, Qt::LeftButton, {}, pressAt);
    QTest::mouseRelease(&c.window, Qt::LeftButton, {}, pressAt + QPoint(-1, 1));
    EXPECT_EQ(surfaceEntries, 1);
}

TEST(GameClientE2e, TheNoSystemLineIsClearOfTheTopBar)
{
    test::ScriptedHttpPeer peer;
    scriptGameServer(peer);
    peer.script("GET /api/world/system/1", 200, "null");
    TestClient c(peer.origin());
    c.client->start();
    QQuickItem* line = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        line = c.item(QStringLiteral("no-system"));
        return line && line->isVisible();
    }));
    c.settle();
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Aucun système chargé."));
    const QRectF text = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
    QQuickItem* topBar = c.item(QStringLiteral("hud-topbar"));
    ASSERT_NE(topBar, nullptr);
    const QRectF bar = topBar->mapRectToScene(QRectF(0, 0, topBar->width(), topBar->height()));
    EXPECT_GT(text.top(), bar.bottom());
    c.window.grabWindow().save(outputPath(QStringLiteral("no_system")));
}

TEST(GameClientE2e, TheTutorialCardComesBackWithTheNextGameScreen)
{
    test::ScriptedHttpPeer peer;
    scriptGameServer(peer);
    TestClient c(peer.origin());
    c.startAndWaitForMap();
    c.click(c.centreOf(c.item(QStringLiteral("hud-tutorial-btn"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.item(QStringLiteral("tutorial-card")) != nullptr; }));

    c.click(c.centreOf(c.item(QStringLiteral("hp-logout-btn"))));
    ASSERT_EQ(c.client->flow().screen(), QStringLiteral("signIn"));
    EXPECT_TRUE(c.client->surface().tutorialOpen);
    c.waitForMap(
        [&] { c.client->flow().submitLogin(QStringLiteral("orion@example.org"), QStringLiteral("pw")); });
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QQuickItem* card = c.item(QStringLiteral("tutorial-card"));
        return card && card->isVisible();
    }));
}

TEST(GameClientE2e, PickingTheShownLanguageKeepsWhatWasTyped)
{
    test::ScriptedHttpPeer peer;
    TestClient c(peer.origin());
    c.client->flow().showSignIn(QStringLiteral("login"));
    QTest::qWait(50);
    QQuickItem* field = c.item(QStringLiteral("inp-user"));
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QStringLiteral("orion@example.org"));
    const int generation = c.client->flow().screenGeneration();

    c.client->flow().changeLocale(c.client->flow().locale());
    QTest::qWait(50);
    EXPECT_EQ(c.client->flow().screenGeneration(), generation);
    field = c.item(QStringLiteral("inp-user"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("orion@example.org"));

    // A real change still draws the screen again.
    c.client->flow().changeLocale(c.client->flow().locale() == u"fr" ? QStringLiteral("en")
                                                                     : QStringLiteral("fr"));
    EXPECT_GT(c.client->flow().screenGeneration(), generation);
}

TEST(GameClientE2e, GameScreensLeaveNothingBehindAcrossSignOutAndSignIn)
{
    test::ScriptedHttpPeer peer;
    scriptGameServer(peer);
    TestClient c(peer.origin());
    c.startAndWaitForMap();

    struct Counts
    {
        std::size_t gpu = 0; // the renderer's geometries and textures
        int targets = 0;     // the views' frames (a whole window's pixels each)
        std::int64_t nodes = 0;
        int items = 0;
    };
    auto countItems = [&c] {
        std::function<int(QQuickItem*)> count = [&count](QQuickItem* item) {
            int n = 1;
            for (QQuickItem* child : item->childItems()) {
                n += count(child);
            }
            return n;
        };
        return count(c.window.contentItem());
    };
    auto measure = [&] {
        // Planet images and nebulae arrive over the first frames.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.client->map().view().imagesComplete(); }, 60000));
        c.settle();
        c.settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        c.settle();
        const engine::GlRenderer* renderer = c.client->map().renderers().existing();
        return Counts{renderer ? renderer->liveGpuObjects() : 0, world::WorldView::liveGlTargets(),
                      engine::Object3D::liveCount(), countItems()};
    };
    auto cycle = [&] {
        c.click(c.centreOf(c.item(QStringLiteral("hp-logout-btn"))));
        ASSERT_EQ(c.client->flow().screen(), QStringLiteral("signIn"));
        c.waitForMap(
            [&] { c.client->flow().submitLogin(QStringLiteral("orion@example.org"), QStringLiteral("pw")); });
    };

    cycle();
    const Counts first = measure();
    EXPECT_GT(first.gpu, 0u);
    EXPECT_EQ(first.targets, 1);
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    const Counts later = measure();
    EXPECT_EQ(later.gpu, first.gpu);
    EXPECT_EQ(later.targets, first.targets);
    EXPECT_EQ(later.nodes, first.nodes);
    EXPECT_EQ(later.items, first.items);
    // Every game screen asks for the surface's models; each file is read once a run:
    // the extractor's three pieces, the drone and the lab.
    EXPECT_EQ(c.client->models().filesOpened(), 5);
}

TEST(GameClientE2e, TheMarketPanelFollowsTheSystemsMarketAndItsMarker)
{
    test::ScriptedHttpPeer peer;
    scriptGameServer(peer);
    {
        // No market in the system: the panel says so.
        TestClient c(peer.origin());
        c.startAndWaitForMap();
        MarketPanel* panel = c.client->hud().market();
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel->drawn(); }));
        EXPECT_FALSE(panel->hasMarket());
    }

    peer.script("GET /api/world/system/1/market", 200,
                R"({"market":{"id":1,"orbitAngle":0.8,"basePrices":{"metal_ore":2,"metal_plate":15}}})");
    peer.script("GET /api/ships/routes", 200,
                R"({"routes":[{"id":7,"fromWarehouseId":9,"percentToSend":25}]})");
    peer.script("GET /api/ships/warehouse/9/inventory", 200,
                R"({"inventory":[{"resourceType":"metal_ore","amount":103}]})");
    TestClient c(peer.origin());
    c.startAndWaitForMap();
    MarketPanel* panel = c.client->hud().market();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->drawn() && panel->routeCount() == 1; }));
    EXPECT_EQ(c.client->hud().openFlyout(), QString());

    // A click on the marker reloads and opens the panel.
    world::SystemView& view = c.client->map().view();
    ASSERT_TRUE(view.objects().galacticMarketObject);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.tween().lerpToPos.has_value(); }, 10000));
    c.settle();
    engine::PerspectiveCamera& camera = *view.context().camera;
    camera.updateWorldMatrix(true, false);
    const engine::vec3 ndc = camera.project(view.objects().galacticMarketObject->position);
    world::WorldView* canvas = c.client->map().viewItem();
    const QPointF origin = canvas->mapToScene(QPointF(0, 0));
    const QPointF marker(origin.x() + (ndc.x + 1) / 2 * canvas->width(),
                         origin.y() + (1 - ndc.y) / 2 * canvas->height());
    ASSERT_EQ(world::pointerTargetAt(c.window.contentItem(), marker), canvas);
    const qsizetype loads = peer.requests().count("GET /api/ships/routes");
    c.click(marker);
    EXPECT_EQ(c.client->hud().openFlyout(), QStringLiteral("market"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.requests().count("GET /api/ships/routes") == loads + 1; }));
    c.settle();
    QQuickItem* revenue = findItem(c.window.contentItem(), QStringLiteral("mp-route-rev"));
    ASSERT_NE(revenue, nullptr);
    EXPECT_EQ(revenue->property("text").toString(), QStringLiteral("+600 ¢/min"));
}

// The calibration bench over the running game: above the HUD and the notice,
// its view drawn beside the map's with the one renderer while the map goes
// on drawing behind it; closed, its framebuffer and scene are gone and a
// second opening leaves as little behind as the first.
TEST(GameClientE2e, TheCalibrationBenchOpensOverTheMapAndLeavesNothingBehind)
{
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
        test::ScriptedHttpPeer peer;
        scriptGameServer(peer);
        TestClient c(peer.origin(), size);
        c.startAndWaitForMap();
        world::WorldView* map = c.client->map().viewItem();
        ASSERT_TRUE(map);
        dronebench::DroneBench& bench = c.client->droneBench();
        struct Counts
        {
            int targets = 0;
            std::size_t gpu = 0;
            std::int64_t nodes = 0;
        };
        auto measure = [&c] {
            c.settle();
            c.settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            c.settle();
            const engine::GlRenderer* renderer = c.client->map().renderers().existing();
            return Counts{world::WorldView::liveGlTargets(), renderer ? renderer->liveGpuObjects() : 0,
                          engine::Object3D::liveCount()};
        };
        auto open = [&] {
            c.client->openDroneBench();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return bench.canvas() && bench.scene() && bench.scene()->looping &&
                           bench.canvas()->framesDrawn() >= 1;
                },
                60000));
            c.settle();
        };

        open();
        QQuickItem* overlay = c.item(QStringLiteral("drone-cal-overlay"));
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->parentItem(), c.window.contentItem());
        for (QQuickItem* layer : c.window.contentItem()->childItems()) {
            if (layer != overlay) {
                EXPECT_LT(layer->z(), overlay->z());
            }
        }
        EXPECT_EQ(bench.scene()->extractors.size(), 2u) << "the surface's real templates";
        EXPECT_TRUE(bench.scene()->drone);
        EXPECT_EQ(world::WorldView::liveGlTargets(), 2);
        // The map keeps drawing behind the bench; the bench draws again when its view is turned.
        const int mapFrames = map->framesDrawn();
        const int benchFrames = bench.canvas()->framesDrawn();
        c.wheel(c.centreOf(bench.canvas()));
        c.settle();
        c.settle();
        EXPECT_GT(map->framesDrawn(), mapFrames);
        EXPECT_GT(bench.canvas()->framesDrawn(), benchFrames);
        // The HUD under the overlay gets nothing: a click where the sign-out button lies.
        c.click(c.centreOf(c.item(QStringLiteral("hp-logout-btn"))));
        EXPECT_EQ(c.client->flow().screen(), QStringLiteral("game"));
        c.settle();
        const QString name = QStringLiteral("drone_bench_%1x%2").arg(size.width()).arg(size.height());
        EXPECT_TRUE(c.window.grabWindow().save(outputPath(name)));
        EXPECT_EQ(c.item(QStringLiteral("drone-cal-panel"))->height(), size.height());

        c.click(c.centreOf(c.item(QStringLiteral("drone-cal-close"))));
        EXPECT_FALSE(bench.isOpen());
        const Counts first = measure();
        EXPECT_EQ(first.targets, 1) << "the bench's framebuffer is handed back";
        open();
        c.click(c.centreOf(c.item(QStringLiteral("drone-cal-close"))));
        const Counts second = measure();
        EXPECT_EQ(second.targets, 1);
        EXPECT_EQ(second.gpu, first.gpu);
        EXPECT_EQ(second.nodes, first.nodes);
        // The map draws on.
        const int after = map->framesDrawn();
        c.settle();
        EXPECT_GT(map->framesDrawn(), after);
    }
}

namespace {

// The client as the host assembles it, in a window of its own, against no
// server, with a keychain whose read answers only when the test says so.
struct StartingClient
{
    // With `hostReads`, the read of the stored token starts before the client
    // is made, as the host starts it while it makes the window.
    explicit StartingClient(std::chrono::milliseconds storedTokenWait, bool hostReads = false)
    {
        window.resize(1280, 800);
        auto store = std::make_unique<HeldCredentialStore>();
        keychain = store.get();
        GameClientSetup setup;
        setup.apiBase = QStringLiteral("http://127.0.0.1:9/api");
        setup.realtimeOrigin = QStringLiteral("http://127.0.0.1:9");
        setup.openResource = [](const QString& path) { return test::packedResources().open(path); };
        if (hostReads) {
            setup.storedTokenRead = store->readToken();
        }
        setup.credentials = std::move(store);
        setup.calibrationStore = std::make_unique<test::MemoryCalibrationStore>();
        setup.storedTokenWait = storedTokenWait;
        client = std::make_unique<GameClient>(engine, window, std::move(setup));
        app.setParentItem(window.contentItem());
        app.setSize(QSizeF(1280, 800));
    }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem app;
    HeldCredentialStore* keychain = nullptr; // owned by the client
    std::unique_ptr<GameClient> client;      // goes first
};

} // namespace

// The renderer's warm-up holds the UI thread for a long while on a software
// rasteriser: it must not stand between the window and its first screen.
TEST(GameClientStartUp, TheRendererWarmsUpOnlyAfterTheFirstScreenShows)
{
    // The keychain is slow, but well within the wait.
    StartingClient s(std::chrono::minutes(10));
    GameClient& client = *s.client;
    ASSERT_TRUE(client.attach(&s.app));
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    client.start();

    // The stored token is still being read: frames go on, nothing is set up.
    QSignalSpy frames(&s.window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < 3; ++i) {
        s.window.update();
        ASSERT_TRUE(frames.wait(5000));
    }
    EXPECT_EQ(client.map().renderers().existing(), nullptr);

    bool readyWhenTheScreenCame = true;
    QObject::connect(&client.flow(), &AccountFlow::screenChanged, &s.window,
                     [&] { readyWhenTheScreenCame = client.map().renderers().existing() != nullptr; });
    s.keychain->answer(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.flow().screen() == u"signIn"; }, 5000));
    EXPECT_FALSE(readyWhenTheScreenCame);
    // Then it gets ready while the player signs in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.map().renderers().existing() != nullptr; }, 60000));
}

// A keychain that does not answer (a prompt left open, a service that hangs)
// must not leave the window empty: after the wait the sign-in screen shows,
// and the read's late answer changes nothing.
TEST(GameClientStartUp, AKeychainThatDoesNotAnswerLeadsToTheSignInScreen)
{
    StartingClient s(std::chrono::milliseconds(200));
    GameClient& client = *s.client;
    ASSERT_TRUE(client.attach(&s.app));

    client.start();
    EXPECT_NE(client.flow().screen(), u"signIn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.flow().screen() == u"signIn"; }, 5000));

    s.keychain->answer(QStringLiteral("stored-token"));
    QTest::qWait(50);
    EXPECT_EQ(client.flow().screen(), u"signIn");
    EXPECT_FALSE(client.api().token());
}

// The host starts reading the stored token before it makes the window: the
// start takes that read's answer and reads no second time. An answer already
// there when the client starts picks the first screen at once, so that the
// window's first frame shows it.
TEST(GameClientStartUp, TakesTheAnswerOfTheReadTheHostStarted)
{
    for (const bool answeredFirst : {true, false}) {
        SCOPED_TRACE(answeredFirst ? "answered before the start" : "answered after the start");
        StartingClient s(std::chrono::minutes(10), /*hostReads=*/true);
        GameClient& client = *s.client;
        ASSERT_TRUE(client.attach(&s.app));
        if (answeredFirst) {
            s.keychain->answer(std::nullopt);
        }

        client.start();
        if (answeredFirst) {
            EXPECT_EQ(client.flow().screen(), u"signIn");
        } else {
            EXPECT_NE(client.flow().screen(), u"signIn");
            s.keychain->answer(std::nullopt);
            EXPECT_TRUE(QTest::qWaitFor([&] { return client.flow().screen() == u"signIn"; }, 5000));
        }
        EXPECT_EQ(s.keychain->reads(), 1);
    }
}
