/*
 * Lets a test enter a planet's surface, aim the camera, click and read back what happened, with a
 * scripted peer answering the requests. SetUp builds a scene of two planets, ties the view and the
 * mode together through callbacks and scripts answers with which either planet can load. HUD calls
 * are logged in order as strings in `calls`, while clicks handed on to other features raise
 * counters. A test scripts its own answers before enter(), which waits for the markers to be
 * rebuilt; the camera helpers then turn world points into pointer positions for clickAt().
 */
#pragma once

// A built star-system scene with surface mode over it, against a scripted
// game server whose answers can be held back.

#include "api_client.h"
#include "credential_store.h"
#include "realtime_channel.h"
#include "scripted_http_peer.h"
#include "surface_mode.h"
#include "system_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>
#include <array>
#include <numbers>

namespace velmora::surface::test_fixture {

using engine::vec3;

inline PlanetRecord planet(double id, const QString& name, double angle, const QString& biome,
                           const QString& size, const QList<PlanetResource>& resources)
{
    PlanetRecord record;
    record.id = JsonId::fromNumber(id);
    record.name = name;
    record.angle = angle;
    record.biome = biome;
    record.size = size;
    record.resources = resources;
    return record;
}

inline PlanetResource resource(const QString& type, double richness)
{
    return PlanetResource{type, richness};
}

// The tests count on these values: Ceres (11) is a giant with three resources and gets nine
// hotspots, Dune (21) is small with one resource and gets one. Changing a size or a resource list
// changes those counts.
inline StarSystem fixtureSystem()
{
    StarSystem system;
    system.id = JsonId::fromNumber(1);
    system.seed = 7;
    system.starColor = 0xFFCC88;
    OrbitRing inner;
    inner.radius = 100;
    inner.planets = {planet(11, QStringLiteral("Ceres"), std::numbers::pi / 2, QStringLiteral("ice"),
                            QStringLiteral("giant"),
                            {resource(QStringLiteral("metal_ore"), 0.8), resource(QStringLiteral("ore"), 0.5),
                             resource(QStringLiteral("water"), 0.3)})};
    OrbitRing outer;
    outer.radius = 200;
    outer.planets = {planet(21, QStringLiteral("Dune"), 0.0, QStringLiteral("volcanic"),
                            QStringLiteral("small"), {resource(QStringLiteral("metal_ore"), 1.0)})};
    system.rings = {inner, outer};
    return system;
}

// Extractor templates on demand: ready, absent, or held until the test lets them go.
class TestModels final : public ModelTemplates
{
public:
    // With this set, both lookups answer with a null template, and the future is already finished,
    // so callers go on without waiting.
    bool absent = false;
    bool holding = false;
    // Promises handed out while `holding` was set, oldest first; their futures stay unfinished
    // until releaseAll().
    std::vector<std::shared_ptr<QPromise<engine::ObjectPtr>>> held;

    engine::ObjectPtr cached(const QString& key) const override
    {
        return absent ? nullptr : ModelTemplates::cached(key);
    }
    QFuture<engine::ObjectPtr> ensureSurfaceModelTemplate(const QString& key) override
    {
        if (absent) {
            return QtFuture::makeReadyFuture(engine::ObjectPtr());
        }
        // The base class is asked even when the answer will be held, so that the template can be
        // in its cache by the time releaseAll() reads it from there.
        QFuture<engine::ObjectPtr> ready = ModelTemplates::ensureSurfaceModelTemplate(key);
        if (!holding) {
            return ready;
        }
        auto promise = std::make_shared<QPromise<engine::ObjectPtr>>();
        // A promise has to be started before it can take a result.
        promise->start();
        held.push_back(promise);
        return promise->future();
    }
    void releaseAll()
    {
        for (const auto& promise : held) {
            // Each waiter gets the extractor, whatever key it asked for.
            promise->addResult(ModelTemplates::cached(QStringLiteral("extractor")));
            promise->finish();
        }
        // Dropping the finished promises keeps a later releaseAll() to those held since.
        held.clear();
    }
};

inline QByteArray facilitiesJson(const QList<QJsonObject>& facilities)
{
    QJsonArray list;
    for (const QJsonObject& f : facilities) {
        list.append(f);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("facilities"), list}}).toJson(QJsonDocument::Compact);
}

// A route list's JSON: one {id, fromFacilityId, toFacilityId} per entry.
inline QByteArray routesJson(const QList<std::array<int, 3>>& routes)
{
    QJsonArray list;
    for (const auto& [id, from, to] : routes) {
        list.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("fromFacilityId"), from},
                                {QStringLiteral("toFacilityId"), to}});
    }
    // This is the bare array; scriptPlanet() puts the object with the "routes" key around it,
    // whereas facilitiesJson() brings its own wrapper.
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

inline QJsonObject facility(int id, const QString& type, double phi, double theta)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("facilityType"), type},
                       {QStringLiteral("phi"), phi},
                       {QStringLiteral("theta"), theta},
                       {QStringLiteral("level"), 1}};
}

// Members are built in this order and destroyed in reverse. The peer comes first because the
// clients need its origin, and the mode comes last because it is handed the objects above it.
struct SurfaceFixture : ::testing::Test
{
    test::ScriptedHttpPeer peer;
    MemoryCredentialStore store;
    ApiClient api{peer.origin() + QStringLiteral("/api"), store};
    RealtimeChannel realtime{peer.origin()};
    SessionState session;
    SurfaceState surface;
    HudPort hud;
    QStringList calls;
    // The loader finds no file for any name, so the scene is built without assets from outside.
    world::SystemView view{[](const QString&) { return std::optional<QByteArray>(); }, surface};
    CalibrationRecords calibration;
    TestModels models;
    SurfaceMode mode{api, realtime, session, surface, view, hud, calibration, models};
    int interiorsOpened = 0;
    int routeClicks = 0;
    int adminPicks = 0;
    // The answer given to the mode when it offers a facility click to the admin hook: true means
    // that the hook has used the click.
    bool adminTakes = false;
    // Pointer position in normalised device coordinates, -1 to 1 on both axes; the mode reads it
    // through the pointer source set in SetUp.
    engine::vec2 pointer{0.0f};

    void SetUp() override
    {
        // Set before the scene is built, so that the build itself already runs with synchronous
        // loads.
        view.setSynchronousLoads(true);
        view.buildSystemScene(fixtureSystem(), QSizeF(1000, 600), QSize(), 1.0);
        view.handleSurfaceClick = [this](const engine::Raycaster& ray) {
            return mode.handleSurfaceClick(ray);
        };
        view.surfaceFrameStep = [this](double t) { mode.frameStep(t); };
        view.sceneTornDown = [this] { mode.dropScene(); };
        view.enterSurfaceMode = [this](const PlanetRecord& p) { mode.enterSurfaceMode(p); };
        mode.setPointerSource([this] { return pointer; });
        mode.hooks.openInterior = [this](const JsonId&) { ++interiorsOpened; };
        mode.hooks.routeClick = [this](const engine::Intersection&) { ++routeClicks; };
        mode.hooks.adminFacilityPick = [this](const engine::Intersection&) {
            ++adminPicks;
            return adminTakes;
        };
        hud.showPlanetBar = [this](const QString& name) { calls << QStringLiteral("planetBar ") + name; };
        hud.hidePlanetBar = [this] { calls << QStringLiteral("hidePlanetBar"); };
        hud.hidePlanetPanel = [this] { calls << QStringLiteral("hidePlanetPanel"); };
        hud.syncSurfaceHud = [this](const PlanetRecord& p) { calls << QStringLiteral("sync ") + *p.name; };
        hud.renderTutorial = [this] { calls << QStringLiteral("tutorial"); };
        hud.clearPaletteSelection = [this] { calls << QStringLiteral("clearPalette"); };
        hud.setSurfaceHudMode = [this](bool on) { calls << QStringLiteral("surfaceHud %1").arg(on); };
        hud.showGameNotice = [this](const QString& text, const QString&) {
            calls << QStringLiteral("notice ") + text;
        };
        hud.renderWarehouseCells = [this](const QList<InventoryLine>&) { calls << QStringLiteral("cells"); };
        scriptPlanet(11, {facility(5, QStringLiteral("warehouse"), 1.0, 1.0)});
        scriptPlanet(21, {});
        peer.script("GET /api/research", 200, R"({"unlocked":[]})");
        // Warehouse 5 is the one scripted for Ceres above; the "cells" entry in `calls` shows that
        // its inventory has been drawn.
        peer.script("GET /api/ships/warehouse/5/inventory", 200,
                    R"({"inventory":[{"resourceType":"metal_ore","amount":12}]})");
    }

    void TearDown() override
    {
        // Answers still on their way arrive while their receivers exist.
        QTest::qWait(50);
    }

    // Scripts the three per-planet answers. Tests call it again to replace the defaults, before
    // the planet is entered. `routes` is pasted into the body as it is, so it must be valid JSON.
    void scriptPlanet(int id, const QList<QJsonObject>& facilities, const QByteArray& routes = "[]")
    {
        const QByteArray base = "GET /api/surface/planets/" + QByteArray::number(id);
        peer.script(base + "/facilities", 200, facilitiesJson(facilities));
        peer.script(base + "/routes", 200, R"({"routes":)" + routes + "}");
        peer.script(base + "/stats", 200, R"({"perTick":{},"facilities":[],"credits":1600})");
    }

    // The lookup is dereferenced unchecked, so `id` must belong to a planet of the built scene, 11
    // or 21.
    const world::PlanetObject& object(double id) { return *view.planetObject(JsonId::fromNumber(id)); }

    PlanetRecord record(double id) { return object(id).planet; }

    // Enters the planet's surface by a click and waits for its rebuild.
    void enter(double id)
    {
        const int before = mode.rebuildsApplied();
        mode.enterSurfaceMode(record(id));
        // Comparing with the count from before makes this work for second and later entries too. A
        // failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return mode.rebuildsApplied() > before; }, 10000));
    }

    // Puts the camera 3 R out along `direction` from the planet, looking at it.
    void lookAlong(const world::PlanetObject& planet, vec3 direction)
    {
        // Entering a surface starts a camera flight, which would otherwise pull the camera away
        // from the position set here.
        view.cancelCameraFlight();
        auto& camera = *view.context().camera;
        camera.position = planet.worldPos + glm::normalize(direction) * (3.0f * planet.radius);
        camera.lookAt(planet.worldPos);
        // No frame is drawn between this and the next projection, so the matrices that ndcOf() and
        // clickAt() use have to be brought up to date here.
        camera.updateWorldMatrix(true, false);
    }

    engine::vec2 ndcOf(const vec3& world)
    {
        // Depth is dropped, so a point on the far side of the planet also gives a position, but a
        // click there meets the near side first.
        const vec3 ndc = view.context().camera->project(world);
        return {ndc.x, ndc.y};
    }

    // Clicks through the scene at `ndc`, as the map's click routing does.
    bool clickAt(engine::vec2 ndc)
    {
        engine::Raycaster ray;
        ray.setFromCamera(ndc, *view.context().camera);
        return mode.handleSurfaceClick(ray);
    }

    // Ceres with its warehouse and mining building 6, the camera facing the building.
    engine::ObjectPtr enterWithAMine()
    {
        scriptPlanet(11, {facility(5, QStringLiteral("warehouse"), 1.0, 1.0),
                          facility(6, QStringLiteral("mining_building"), 1.6, 2.4)});
        enter(11);
        const engine::ObjectPtr mine = mode.objects().facilityMarkers.value(JsonId::fromNumber(6));
        // Without a marker the camera stays where it is and null is returned, which the caller has
        // to check.
        if (mine) {
            lookAlong(object(11), mine->position - object(11).worldPos);
        }
        return mine;
    }

    // Counts exact matches of method and path, such as "GET /api/research".
    int requestsOf(const QByteArray& line) const { return peer.requests().count(line); }
};

} // namespace velmora::surface::test_fixture
