#pragma once

// The whole client as the executable assembles it, in a real window, and the
// moves of a player on its star map and planet surfaces, for end-to-end tests.

#include "api_client.h"
#include "api_error.h"
#include "credential_store.h"
#include "game_client.h"
#include "memory_calibration_store.h"
#include "packed_resources.h"
#include "quick_items.h"
#include "server_process.h"
#include "world_view_item.h"

#include <QColor>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <numbers>
#include <optional>

namespace velmora::test {

inline constexpr int networkWaitMs = 30000;
inline constexpr int renderWaitMs = 90000;

inline const QString miningTool = QStringLiteral("mining_building");

// Waits for `future` and gives its value, or nothing (with a test failure)
// when it failed or took too long.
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

// A player of the test's world, driven through the REST interface alone.
struct Account
{
    explicit Account(const QString& apiBase) : api(apiBase, credentials) {}

    // Registers `name`; the account's id comes from the answer.
    bool registerAs(const QString& name)
    {
        const std::optional<QJsonValue> answer = await(
            api.registerAccount(name, name + QStringLiteral("@example.org"), QStringLiteral("password-1")),
            "register");
        if (!answer) {
            return false;
        }
        playerId = JsonId::from(answer->toObject().value(QStringLiteral("user")).toObject().value(u"id"));
        return playerId.has_value() && api.token().has_value();
    }

    // Registers `name` and founds the company `company`.
    bool found(const QString& name, const QString& company)
    {
        return registerAs(name) && await(api.createCompany(company), "company").has_value();
    }

    std::optional<double> credits()
    {
        const std::optional<EconomyState> state = await(api.getEconomyState(), "economy state");
        if (!state || !state->company) {
            return std::nullopt;
        }
        return state->company->credits;
    }

    QList<Facility> facilities(const JsonId& planetId)
    {
        return await(api.getPlanetFacilities(planetId), "facilities")
            .value_or(std::nullopt)
            .value_or(QList<Facility>());
    }

    MemoryCredentialStore credentials;
    ApiClient api;
    std::optional<JsonId> playerId;
};


// The client in its own window of `size`, talking to `apiBase` and
// `realtimeOrigin`, signed in with `token` when there is one.
struct ClientWindow
{
    ClientWindow(const QString& apiBase, const QString& realtimeOrigin, const std::optional<QString>& token,
                 QSize size = QSize(1280, 800))
    {
        window.resize(size);
        window.setColor(QColor(0x04, 0x06, 0x0f)); // the host window's background
        auto store = std::make_unique<MemoryCredentialStore>();
        if (token) {
            store->writeToken(*token);
        }
        GameClientSetup setup;
        setup.apiBase = apiBase;
        setup.realtimeOrigin = realtimeOrigin;
        setup.openResource = [](const QString& path) { return packedResources().open(path); };
        setup.credentials = std::move(store);
        setup.calibrationStore = std::make_unique<test::MemoryCalibrationStore>();
        client = std::make_unique<GameClient>(engine, window, std::move(setup));
        app.setParentItem(window.contentItem());
        app.setSize(QSizeF(size));
        QString error;
        EXPECT_TRUE(client->attach(&app, &error)) << error.toStdString();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QQuickItem* item(const QString& name) { return findItem(window.contentItem(), name); }

    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem app;
    std::unique_ptr<GameClient> client;
};

// The client against a real server, signed in as `account`.
struct TestClient : ClientWindow
{
    TestClient(const ServerProcess& server, const Account& account, QSize size = QSize(1280, 800))
        : ClientWindow(server.apiBase(), server.origin(), account.api.token(), size)
    {}

    ~TestClient() { close(); }

    // Closes the client as the host does when the game ends.
    void close()
    {
        if (client) {
            // Lets the answers still on their way arrive while their receivers exist.
            QTest::qWait(1000);
            client.reset();
        }
    }

    // Starts the client and waits until the star-system map draws and the
    // realtime channel is up.
    void startAndWaitForMap()
    {
        client->start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                world::WorldView* view = client->map().viewItem();
                return view && map().hasScene() && !map().objects().planetObjects.empty() &&
                       view->framesDrawn() >= 3;
            },
            renderWaitMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->realtime().isConnected(); }, networkWaitMs));
    }

    world::SystemView& map() { return client->map().view(); }
    SurfaceState& surface() { return client->surface(); }
    surface::SurfaceObjects& objects() { return client->surfaceMode().objects(); }

    // Waits until `count` more frames have been drawn.
    void frames(int count)
    {
        world::WorldView* view = client->map().viewItem();
        const int target = view->framesDrawn() + count;
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->framesDrawn() >= target; }, renderWaitMs));
    }

    // Where `point` shows in the window.
    QPointF project(const engine::vec3& point)
    {
        world::WorldView* view = client->map().viewItem();
        engine::PerspectiveCamera& camera = *map().context().camera;
        camera.updateWorldMatrix(true, false);
        const engine::vec3 ndc = camera.project(point);
        const QPointF origin = view->mapToScene(QPointF(0, 0));
        return {origin.x() + (ndc.x + 1) / 2 * view->width(), origin.y() + (1 - ndc.y) / 2 * view->height()};
    }

    // Whether a press at `at` would reach the map (nothing of the HUD above it).
    bool onOpenMap(QPointF at)
    {
        world::WorldView* view = client->map().viewItem();
        return QRectF(view->mapToScene(QPointF(0, 0)), view->size()).adjusted(2, 2, -2, -2).contains(at) &&
               world::pointerTargetAt(window.contentItem(), at) == view;
    }

    // Waits for any camera flight to end, then for a few frames drawn from there.
    void waitForCameraToRest()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !map().tween().lerpToPos.has_value(); }, renderWaitMs));
        frames(2);
    }

    // Flies the camera in front of `point` on the shown planet, looking at its centre.
    void faceCamera(const world::PlanetObject& planet, const engine::vec3& point)
    {
        const engine::vec3 outward = glm::normalize(point - planet.worldPos);
        map().flyToPose(
            world::CameraPose{planet.worldPos + outward * (2.8f * planet.radius), planet.worldPos});
        waitForCameraToRest();
    }

    // Puts the pointer over `point` as a mouse would, and waits until the map has it.
    void hover(const engine::vec3& point)
    {
        const QPointF at = project(point);
        ASSERT_TRUE(onOpenMap(at)) << at.x() << "," << at.y();
        QTest::mouseMove(&window, at.toPoint());
        world::WorldView* view = client->map().viewItem();
        const QPointF local = view->mapFromScene(QPointF(at.toPoint()));
        const engine::vec2 expected(static_cast<float>(2 * local.x() / view->width() - 1),
                                    static_cast<float>(1 - 2 * local.y() / view->height()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return glm::distance(map().mouseMoveNDC(), expected) < 1e-4f; }, 5000));
        frames(2);
    }

    // Clicks the map where `point` shows.
    void click(const engine::vec3& point)
    {
        const QPointF at = project(point);
        ASSERT_TRUE(onOpenMap(at)) << at.x() << "," << at.y();
        QTest::mouseClick(&window, Qt::LeftButton, {}, at.toPoint());
    }
};

inline bool hasMetalOre(const PlanetRecord& planet)
{
    return std::any_of(planet.resources.cbegin(), planet.resources.cend(),
                       [](const PlanetResource& r) { return r.resourceType == u"metal_ore"; });
}

// The largest planet with metal ore whose centre can be clicked on the overview.
inline std::optional<world::PlanetObject> clickablePlanet(TestClient& c)
{
    std::optional<world::PlanetObject> best;
    for (const world::PlanetObject& planet : c.map().objects().planetObjects) {
        if (!planet.planet.id || !hasMetalOre(planet.planet) || !c.onOpenMap(c.project(planet.worldPos))) {
            continue;
        }
        if (!best || planet.radius > best->radius) {
            best = planet;
        }
    }
    return best;
}

inline const Facility* findFacility(const QList<Facility>& facilities, const QString& type)
{
    const auto found = std::find_if(facilities.cbegin(), facilities.cend(),
                                    [&](const Facility& f) { return f.facilityType == type && f.id; });
    return found == facilities.cend() ? nullptr : &*found;
}

inline bool hasFacilityId(const QList<Facility>& facilities, const JsonId& id)
{
    return std::any_of(facilities.cbegin(), facilities.cend(), [&](const Facility& f) { return f.id == id; });
}

// Enters the surface of the largest clickable planet with a real click on
// the overview; gives that planet.
inline std::optional<world::PlanetObject> enterByClick(TestClient& c)
{
    c.waitForCameraToRest();
    const std::optional<world::PlanetObject> planet = clickablePlanet(c);
    EXPECT_TRUE(planet) << "no planet with metal ore in the open map";
    if (!planet) {
        return std::nullopt;
    }
    c.click(planet->worldPos);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.surface().activePlanetId == planet->planet.id; }, 5000))
        << "the click did not enter the planet's surface";
    return planet;
}

// The surface of `planet` as it shows once entered: the server's warehouse
// with its marker, the deposits, the planet bar with the name, the HUD in
// surface mode. Gives the warehouse's id.
inline std::optional<JsonId> waitForSurface(TestClient& c, const world::PlanetObject& planet)
{
    const bool shown = QTest::qWaitFor(
        [&] {
            const Facility* warehouse = findFacility(c.surface().facilities, QStringLiteral("warehouse"));
            return c.surface().activePlanetId == planet.planet.id && warehouse &&
                   c.objects().facilityMarkers.contains(*warehouse->id) &&
                   !c.objects().hotspotStates.empty() && c.client->hud().surfaceMode() &&
                   c.client->hud().planetBarVisible();
        },
        networkWaitMs);
    EXPECT_TRUE(shown) << "the surface of " << planet.planet.name.value_or(QString()).toStdString()
                       << " did not show";
    if (!shown) {
        return std::nullopt;
    }
    EXPECT_EQ(c.client->hud().planetName(), planet.planet.name.value_or(QString()));
    QQuickItem* bar = c.item(QStringLiteral("hud-planet-bar"));
    QQuickItem* name = c.item(QStringLiteral("hud-planet-bar-name"));
    EXPECT_TRUE(bar && bar->isVisible());
    EXPECT_TRUE(name && name->property("text").toString() == planet.planet.name.value_or(QString()));
    return findFacility(c.surface().facilities, QStringLiteral("warehouse"))->id;
}

// A planet's surface entered by a click on the overview, and its warehouse.
struct EnteredSurface
{
    world::PlanetObject planet;
    JsonId planetId;
    JsonId warehouseId;
};

// Starts the client, then enters the surface of the largest clickable planet
// with a real click on the overview and waits until it shows (see
// waitForSurface).
inline std::optional<EnteredSurface> startAndClickIntoSurface(TestClient& c)
{
    c.startAndWaitForMap();
    if (::testing::Test::HasFatalFailure()) {
        return std::nullopt;
    }
    const std::optional<world::PlanetObject> planet = enterByClick(c);
    const std::optional<JsonId> warehouseId = planet ? waitForSurface(c, *planet) : std::nullopt;
    if (!warehouseId) {
        return std::nullopt;
    }
    return EnteredSurface{*planet, *planet->planet.id, *warehouseId};
}

// The free metal ore deposit to build on: away from the warehouse, and away
// from the poles so that the camera can look straight at it.
inline std::optional<int> chooseDeposit(TestClient& c, const world::PlanetObject& planet,
                                        const JsonId& warehouseId)
{
    const engine::vec3 warehouseDir =
        glm::normalize(c.objects().facilityMarkers.value(warehouseId)->position - planet.worldPos);
    std::optional<int> best;
    double bestScore = 0;
    for (int i = 0; i < static_cast<int>(c.objects().hotspotStates.size()); ++i) {
        const surface::HotspotState& state = c.objects().hotspotStates[static_cast<std::size_t>(i)];
        if (state.resourceType != u"metal_ore" || state.key.isEmpty() ||
            c.surface().consumedHotspotKeys.contains(state.key)) {
            continue;
        }
        const double phi = std::acos(std::clamp(static_cast<double>(state.normal.y), -1.0, 1.0));
        const double fromWarehouse =
            std::acos(std::clamp(static_cast<double>(glm::dot(state.normal, warehouseDir)), -1.0, 1.0));
        const double score = std::min(fromWarehouse, 0.4) * 4 - std::abs(phi - std::numbers::pi / 2);
        if (!best || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

// Puts the pointer over the deposit `depositIdx`, the camera in front of it,
// with a building tool in hand; waits until the preview snaps to it.
inline void hoverDeposit(TestClient& c, const world::PlanetObject& planet, int depositIdx)
{
    const engine::vec3 at = c.objects().hotspotStates[static_cast<std::size_t>(depositIdx)].sprite->position;
    c.faceCamera(planet, at);
    c.hover(at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.surface().ghostSnappedIdx == depositIdx; }, 10000))
        << "the preview does not snap to the deposit under the pointer";
    ASSERT_TRUE(c.objects().ghostMesh);
    EXPECT_TRUE(c.objects().ghostMesh->visible);
}

// Clicks `at` with the mining tool; gives the new mining building once its
// marker shows.
inline std::optional<JsonId> clickToBuild(TestClient& c, const engine::vec3& at)
{
    const QList<JsonId> before = c.objects().facilityMarkers.keys();
    c.click(at);
    std::optional<JsonId> built;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const Facility& f : c.surface().facilities) {
                if (f.facilityType == miningTool && f.id && !before.contains(*f.id) &&
                    c.objects().facilityMarkers.contains(*f.id)) {
                    built = f.id;
                    return true;
                }
            }
            return false;
        },
        networkWaitMs))
        << "no marker of a new mining building";
    return built;
}

// The first item named `name` under `root` whose `property` holds `value`.
inline QQuickItem* itemWith(QQuickItem* root, const QString& name, const char* property,
                            const QVariant& value)
{
    const QList<QQuickItem*> found = findAll(root, name);
    const auto match = std::find_if(found.cbegin(), found.cend(), [&](const QQuickItem* item) {
        return item->property(property) == value;
    });
    return match == found.cend() ? nullptr : *match;
}

inline QString textOf(const QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

// The palette card whose name reads `label`.
inline QQuickItem* cardLabelled(QQuickItem* palette, const QString& label)
{
    for (QQuickItem* card : findAll(palette, QStringLiteral("hud-build-card"))) {
        if (textOf(findItem(card, QStringLiteral("bc-name"))) == label) {
            return card;
        }
    }
    return nullptr;
}

// Clicks the centre of `item` with the mouse once it is shown and has stopped
// moving (its slide over), after checking that nothing above it takes the press.
inline void clickItem(TestClient& c, QQuickItem* item, const char* what)
{
    ASSERT_TRUE(item) << what << ": no such item";
    ASSERT_TRUE(QTest::qWaitFor([&] { return item->isVisible() && item->isEnabled(); }, networkWaitMs))
        << what << " does not show";
    world::WorldView* view = c.client->map().viewItem();
    const auto centre = [&] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
    QPointF last = centre();
    int stillSince = view->framesDrawn();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (const QPointF now = centre(); now != last) {
                last = now;
                stillSince = view->framesDrawn();
                return false;
            }
            return view->framesDrawn() - stillSince >= 4;
        },
        renderWaitMs))
        << what << " keeps moving";
    const QPointF at = centre();
    const QQuickItem* target = world::pointerTargetAt(c.window.contentItem(), at);
    ASSERT_TRUE(target && (target == item || item->isAncestorOf(target)))
        << what << " at " << at.x() << "," << at.y() << " is covered by "
        << (target ? target->objectName().toStdString() + " (" + target->metaObject()->className() + ")"
                   : std::string("nothing"));
    QTest::mouseClick(&c.window, Qt::LeftButton, {}, at.toPoint());
}

// Clicks the BUILD button of the dock and waits for the palette to open;
// gives the palette, or nullptr (with a test failure) when it does not open.
inline QQuickItem* openPalette(TestClient& c, const char* what = "the BUILD dock button")
{
    clickItem(
        c,
        itemWith(c.window.contentItem(), QStringLiteral("dock-btn"), "dataAction", QStringLiteral("build")),
        what);
    QQuickItem* palette = c.item(QStringLiteral("hud-build-palette"));
    const bool open =
        !::testing::Test::HasFatalFailure() && palette &&
        QTest::qWaitFor([&] { return palette->isVisible() && c.client->hud().paletteState() == u"open"; },
                        networkWaitMs);
    EXPECT_TRUE(open) << what << ": the palette does not open";
    return open ? palette : nullptr;
}

} // namespace velmora::test
