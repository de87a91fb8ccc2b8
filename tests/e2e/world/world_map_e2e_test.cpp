// The map tab in a real window: against the real server after sign-in (the
// view draws, publishes its blurred frame and shows lit planets), and against
// a scripted peer for the answers the server never gives.

#include "account_flow.h"
#include "api_client.h"
#include "credential_store.h"
#include "localizer.h"
#include "packed_resources.h"
#include "quick_items.h"
#include "realtime_channel.h"
#include "resource_store.h"
#include "scripted_http_peer.h"
#include "server_process.h"
#include "velmora_resources.h"
#include "world_map.h"
#include "world_view_item.h"

#include <QDir>
#include <QLineF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGTextureProvider>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

// Runs the account flow and the map against one HTTP origin and checks what reaches the window.
// Client wires the two together. Answers and frames arrive through the event loop, so the tests
// spin it in bounded waits until a condition shows. The server tests register an account, then
// read frame counters and grabbed pixels. The peer tests skip sign-in, call loadStarSystem
// directly and choose each status. RetryClock stands in for the map's scheduling, so delays of
// seconds are checked without waiting them out. The plugin imports link the static QML modules
// into the test executable.
Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Velmora_WorldPlugin)

using namespace velmora;

namespace {

using velmora::test::findItem;
using velmora::test::outputPath;

// The client as the executable wires it: screens in a window and the map in its tab.
struct Client
{
    // The tab is passed as a lookup, not as an item, because tab-map need not exist yet when the
    // map is constructed. The lookup searches the window's content at the time it is called.
    explicit Client(const QString& origin)
        : api(origin + QStringLiteral("/api"), credentials), realtime(origin),
          flow(api, localizer, realtime, session, surface),
          map(
              api, session, surface, [](const QString& path) { return test::packedResources().open(path); },
              engine, [this] { return findItem(window.contentItem(), QStringLiteral("tab-map")); })
    {
        // Flow and map are joined before the root appears, so the flow already has its map when
        // the first screen is up.
        world::installWorldPort(flow, map);
        root = test::showAppRoot(engine, window, &flow);
        map.prepareRenderer(&window); // as the executable does after its first frame
    }

    // Declaration order matters here: members are built from top to bottom and destroyed in
    // reverse. The api takes credentials, the flow takes five of the members above it, and the map
    // takes the engine, so each must come after what it refers to.
    QQmlEngine engine;
    QQuickWindow window;
    MemoryCredentialStore credentials;
    Localizer localizer;
    ApiClient api;
    RealtimeChannel realtime;
    SessionState session;
    SurfaceState surface;
    AccountFlow flow;
    world::WorldMap map;
    // Last, so that the root item is destroyed first, while the flow, the window and the engine it
    // was created with still exist.
    std::unique_ptr<QQuickItem> root;
};

} // namespace

TEST(WorldMapServer, SignedInPlayerSeesTheLitSystemAndTheGlass)
{
    test::ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Client client(server.origin());
    bool registered = false;
    // The company request starts only after the account is registered. unwrap() flattens the
    // nested result, so registered turns true when the company has been answered, not merely when
    // it has been asked for.
    client.api
        .registerAccount(QStringLiteral("orion"), QStringLiteral("orion@example.org"),
                         QStringLiteral("password-1"))
        .then([&](const QJsonValue&) { return client.api.createCompany(QStringLiteral("Orion Industries")); })
        .unwrap()
        .then([&](const QJsonValue&) { registered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return registered; }, 20000));
    // The renderer is ready before any map exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.map.renderers().existing() != nullptr; }, 20000));
    // Kept to compare addresses later: the same pointer must come back after the map has been
    // built and rebuilt.
    const engine::GlRenderer* prepared = client.map.renderers().existing();
    client.flow.startClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.flow.screen() == u"game"; }, 20000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client.map.viewItem() && client.map.view().hasScene(); }, 20000));
    world::WorldView* view = client.map.viewItem();
    ASSERT_FALSE(client.map.view().objects().planetObjects.empty());
    // Let the sky paint and the planet images arrive, then a few more frames.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.map.view().textures().pendingLoads() == 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.map.view().context().backdrop->imagesReady(); }, 60000));
    // The count starts after the images are in, so the three further frames are drawn with them
    // and the grab below cannot catch an earlier one.
    const int drawn = view->framesDrawn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesDrawn() >= drawn + 3; }, 60000));

    const QImage shot = client.window.grabWindow();
    shot.save(outputPath(QStringLiteral("world_after_sign_in")));

    // The HUD's frosted panels get the blurred frame.
    QSGTextureProvider* glass = view->glass()->textureProvider();
    ASSERT_NE(glass, nullptr);
    EXPECT_NE(glass->texture(), nullptr);

    // Planets in view show a lit, textured side somewhere on their disc.
    const QPointF origin = view->mapToScene(QPointF(0, 0));
    auto& camera = *client.map.view().context().camera;
    // Brought up to date before project() and worldQuaternion() are used below.
    camera.updateWorldMatrix(true, false);
    // The grabbed image is measured in device pixels and item positions in logical ones, so every
    // position is multiplied by this ratio.
    const qreal ratio = shot.devicePixelRatio();
    // Maps a world point to a pixel of the grab. Normalised coordinates run from -1 to 1 with y
    // upwards, hence the flip. In an 800 by 600 view at the window's origin with ratio 2, (0, 0)
    // gives (400, 300) and then (800, 600).
    auto toShot = [&](const engine::vec3& world) {
        const engine::vec3 ndc = camera.project(world);
        return QPointF(origin.x() + (ndc.x + 1) / 2 * view->width(),
                       origin.y() + (1 - ndc.y) / 2 * view->height()) *
               ratio;
    };
    // The camera's own up direction in world space. A step along it lies across the line of sight,
    // so its projected length gives the planet's radius on screen from whatever angle the camera
    // looks.
    const engine::vec3 up = camera.worldQuaternion() * engine::vec3(0.0f, 1.0f, 0.0f);
    int inView = 0;
    int lit = 0;
    for (const world::PlanetObject& planet : client.map.view().objects().planetObjects) {
        const QPointF centre = toShot(planet.worldPos);
        // A depth above 1 is outside the camera's range, and such a point can still project onto
        // the picture. Planets skipped here count neither as in view nor as lit.
        if (camera.project(planet.worldPos).z > 1 || !shot.rect().contains(centre.toPoint())) {
            continue;
        }
        ++inView;
        const double radius = QLineF(centre, toShot(planet.worldPos + up * planet.radius)).length();
        int brightest = 0;
        // Samples a grid over the disc, in units of its radius. The limit 0.72 is about 0.85
        // squared, so points near the rim are left out and the sky around the planet cannot pass
        // for a lit side. The corner (0.85, 0.85) gives 1.445 and is dropped.
        for (double dy = -0.85; dy <= 0.85; dy += 0.1) {
            for (double dx = -0.85; dx <= 0.85; dx += 0.1) {
                const QPoint at = (centre + QPointF(dx, dy) * radius).toPoint();
                if (dx * dx + dy * dy <= 0.72 && shot.rect().contains(at)) {
                    const QColor c = shot.pixelColor(at);
                    brightest = std::max(brightest, c.red() + c.green() + c.blue());
                }
            }
        }
        // One bright sample is enough, as part of the disc may lie in shadow. The sum of the three
        // channels runs from 0 to 765.
        lit += brightest > 200 ? 1 : 0;
    }
    EXPECT_GT(inView, 0);
    // At least three quarters, written without division. With 5 planets in view, 4 lit pass (16 >=
    // 15) and 3 fail (12 < 15).
    EXPECT_GE(lit * 4, inView * 3) << lit << " of " << inView << " planets show a lit side";

    // A rebuilt map draws with the same renderer: nothing to set up again.
    EXPECT_EQ(client.map.renderers().existing(), prepared);
    // The view is asked for again after the rebuild; the earlier view pointer is not used past
    // this point.
    client.map.renderMapTab();
    world::WorldView* rebuilt = client.map.viewItem();
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rebuilt->framesDrawn() >= 2; }, 30000));
    EXPECT_EQ(client.map.renderers().existing(), prepared);
}

// The map draws for the player who looks at it: a window left for another
// draws at most 20 frames a second, a hidden one none, and both come back.
TEST(WorldMapServer, FramesFollowWhereThePlayerLooks)
{
    test::ServerProcess server;
    ASSERT_TRUE(server.isRunning()) << server.errors().toStdString();
    Client client(server.origin());
    bool registered = false;
    client.api
        .registerAccount(QStringLiteral("vega"), QStringLiteral("vega@example.org"), QStringLiteral("password-1"))
        .then([&](const QJsonValue&) { return client.api.createCompany(QStringLiteral("Vega Mining")); })
        .unwrap()
        .then([&](const QJsonValue&) { registered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return registered; }, 20000));
    client.flow.startClient();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client.map.viewItem() && client.map.view().hasScene(); }, 30000));
    world::WorldView* view = client.map.viewItem();
    client.window.requestActivate();
    // The rates below depend on which window has the focus, so without focus there is nothing to
    // measure.
    if (!QTest::qWaitForWindowActive(&client.window)) {
        GTEST_SKIP() << "this display gives no window the focus";
    }
    // Counts the frames drawn during a wait. qWait keeps the event loop running, so drawing goes
    // on; a plain sleep would hold it up.
    const auto framesOver = [&](int milliseconds) {
        const int before = view->framesDrawn();
        QTest::qWait(milliseconds);
        return view->framesDrawn() - before;
    };
    EXPECT_GT(framesOver(500), 0);

    // Another window takes the focus: the map slows to its unfocused rate.
    QWindow elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    elsewhere.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    // Lets the change of focus settle, so that frames still drawn at the full rate are not
    // counted.
    QTest::qWait(200);
    // Measured over one second, so the count is itself the rate. The 2 extra frames allowed below
    // leave room for a wait that runs slightly long.
    const int unfocused = framesOver(1000);
    EXPECT_GT(unfocused, 0);
    EXPECT_LE(unfocused, world::WorldView::unfocusedFramesPerSecond + 2);

    // Hidden: nothing is drawn; shown and focused again, the loop resumes.
    client.window.hide();
    // A frame already under way when the window is hidden may still finish; it must not fall into
    // the count.
    QTest::qWait(100);
    EXPECT_EQ(framesOver(600), 0);
    client.window.show();
    client.window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&client.window));
    const int back = view->framesDrawn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->framesDrawn() > back + 5; }, 10000));
}

TEST(WorldMapPeer, FailedOrEmptySystemAnswers)
{
    test::ScriptedHttpPeer peer;
    Client client(peer.origin());
    // Stands in for the tab of the game screen, which is never reached here: the name is the one
    // Client's lookup searches for. setParentItem sets only the visual parent, so the item stays
    // owned by the stack and goes before the client does.
    QQuickItem tabMap;
    tabMap.setObjectName(QStringLiteral("tab-map"));
    tabMap.setSize(QSizeF(800, 600));
    tabMap.setParentItem(client.window.contentItem());

    // A failed request draws nothing and says nothing.
    peer.script("GET /api/world/system/1", 500, R"({"error":"down"})");
    client.map.loadStarSystem();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.requests().contains("GET /api/world/system/1"); }, 10000));
    // The wait above proves only that the request arrived. This one gives the answer time to reach
    // the client, so that the checks for nothing are meaningful.
    QTest::qWait(200);
    EXPECT_FALSE(client.map.tabItem());
    EXPECT_FALSE(client.map.view().hasScene());
    EXPECT_FALSE(client.session.currentSystem);

    // The server has no system: one plain line.
    peer.script("GET /api/world/system/1", 200, "null");
    client.map.loadStarSystem();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.map.tabItem() != nullptr; }, 10000));
    QQuickItem* line = findItem(client.map.tabItem(), QStringLiteral("no-system"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("Aucun système chargé."));
    EXPECT_FALSE(client.map.view().hasScene());

    // A system whose market request fails still draws, without a marker.
    peer.script("GET /api/world/system/1", 200,
                R"({"id":1,"seed":5,"starColor":"#ffcc88","rings":[{"radius":90,"planets":[
                    {"id":3,"name":"<b>Nova</b>","angle":1.0,"biome":"ocean","size":"large"}]}]})");
    peer.script("GET /api/world/system/1/market", 500, R"({"error":"down"})");
    bool marketDone = false;
    // Connected before the load, so the signal cannot be missed.
    QObject::connect(&client.map, &world::WorldMap::marketLoaded, [&](bool found) {
        marketDone = true;
        EXPECT_FALSE(found);
    });
    client.map.loadStarSystem();
    ASSERT_TRUE(QTest::qWaitFor([&] { return marketDone; }, 10000));
    EXPECT_TRUE(client.map.view().hasScene());
    EXPECT_EQ(client.map.view().objects().planetObjects.size(), 1u);
    EXPECT_FALSE(client.map.view().objects().galacticMarketObject);
    EXPECT_TRUE(client.map.planetObjectExists(JsonId::fromNumber(3)));
    world::WorldView* view = client.map.viewItem();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesDrawn() >= 2; }, 30000));
}

// The delay is 1000 ms doubled for each failure after the first, then capped. The fifth gives
// 16000; the sixth would give 32000 and is held at 30000. The row with 60 failures guards against
// overflow, since 59 doublings do not fit an int.
TEST(WorldMapRetry, WaitsDoubleFromOneSecondUpToHalfAMinute)
{
    const struct
    {
        int failures;
        int delayMs;
    } rows[] = {{1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 16000}, {6, 30000}, {7, 30000}, {60, 30000}};
    for (const auto& row : rows) {
        EXPECT_EQ(world::starSystemRetryDelayMs(row.failures), row.delayMs) << row.failures;
    }
}

namespace {

// The map's retries on the test's own clock: each is run when the test says.
struct RetryClock
{
    // Takes over the map's scheduling hook: nothing runs by itself, the delay is recorded and the
    // attempt kept. Only the latest attempt is held, while delays keeps them all. The hook
    // captures this, so the clock must stay in place as long as the map can schedule.
    explicit RetryClock(world::WorldMap& map)
    {
        map.scheduleRetry = [this](int delayMs, std::function<void()> attempt) {
            delays.append(delayMs);
            next = std::move(attempt);
        };
    }

    // The time of the retry waiting comes.
    void runNext()
    {
        // A failed assertion leaves only this function, not the calling test, but it keeps an
        // empty function from being called.
        ASSERT_TRUE(next);
        // next is emptied before the attempt runs, so a retry scheduled by that attempt is kept,
        // and an empty next afterwards means none was scheduled.
        std::exchange(next, nullptr)();
    }

    QList<int> delays;
    std::function<void()> next;
};

// Method and path together are the key under which the peer scripts, counts and holds a request.
const QByteArray systemRequest = "GET /api/world/system/1";
const QByteArray systemAnswer =
    R"({"id":1,"seed":5,"starColor":"#ffcc88","rings":[{"radius":90,"planets":[{"id":3,"name":"Nova","angle":1.0,"biome":"ocean","size":"large"}]}]})";

} // namespace

// Two failures and a success make three requests but only two delays, 1000 and 2000: the first
// request is the load itself, and the success schedules nothing.
TEST(WorldMapPeer, AFailedLoadIsTriedAgainUntilTheSystemComes)
{
    test::ScriptedHttpPeer peer;
    Client client(peer.origin());
    RetryClock clock(client.map);
    const auto attempts = [&] { return peer.requests().count(systemRequest); };

    peer.script(systemRequest, 500, R"({"error":"down"})");
    client.map.loadStarSystem();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.next != nullptr; }, 10000));
    clock.runNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.delays.size() == 2; }, 10000));
    EXPECT_FALSE(client.session.currentSystem);

    // Scripted before the retry is run, so the third request is the first to be given a system.
    peer.script(systemRequest, 200, systemAnswer);
    clock.runNext();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.session.currentSystem.has_value(); }, 10000));
    EXPECT_EQ(attempts(), 3);
    EXPECT_EQ(clock.delays, (QList<int>{1000, 2000}));
    EXPECT_FALSE(client.map.starSystemRetryPending());
    EXPECT_FALSE(clock.next);
}

TEST(WorldMapPeer, RetriesAndLateAnswersEndWithTheGameScreen)
{
    test::ScriptedHttpPeer peer;
    Client client(peer.origin());
    RetryClock clock(client.map);
    const auto attempts = [&] { return peer.requests().count(systemRequest); };

    // A retry waiting when the player signs out never asks.
    peer.script(systemRequest, 500, R"({"error":"down"})");
    client.map.loadStarSystem();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.map.starSystemRetryPending(); }, 10000));
    client.flow.signOut();
    EXPECT_FALSE(client.map.starSystemRetryPending());
    // Signing out does not empty the clock, which still holds the attempt. Running it acts as a
    // timer that fires too late: the attempt itself has to notice that its screen has ended.
    clock.runNext();
    QTest::qWait(200);
    EXPECT_EQ(attempts(), 1);

    // Answers of a game screen that has ended change nothing, success or failure.
    for (const int status : {200, 500}) {
        SCOPED_TRACE(status);
        // The peer holds the answer back until release, which places the sign-out between request
        // and answer on every run instead of leaving it to timing.
        peer.hold(systemRequest);
        client.map.loadStarSystem();
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.heldCount(systemRequest) == 1; }, 10000));
        client.flow.signOut();
        peer.script(systemRequest, status, status == 200 ? systemAnswer : QByteArray(R"({"error":"down"})"));
        peer.release(systemRequest);
        QTest::qWait(300);
        EXPECT_FALSE(client.session.currentSystem);
        EXPECT_FALSE(client.map.starSystemRetryPending());
        // The single delay is the one from the first part of the test, so the late 500 has
        // scheduled no retry.
        EXPECT_EQ(clock.delays.size(), 1);
    }
}
