#pragma once

// A built star-system scene (no renderer: nothing is drawn) with surface mode
// on one planet, a scripted game server and the base builder mode over them.

#include "interior_builders.h"
#include "interior_scene.h"
#include "scripted_http_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace velmora::base::test_support {

inline Facility facility(int id, const QString& type, std::optional<qint64> level)
{
    Facility f;
    f.id = json::JsonId::fromNumber(id);
    f.facilityType = type;
    f.phi = 1.0;
    f.theta = 1.0;
    f.level = level;
    return f;
}

// A load or save answer holding `modules`, each with a server id.
inline QByteArray modulesAnswer(const QList<InteriorModule>& modules)
{
    QJsonArray list;
    for (const InteriorModule& m : modules) {
        QJsonObject record = writeInteriorModule(m);
        record.insert(QStringLiteral("id"), QStringLiteral("srv"));
        list.append(record);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("modules"), list}}).toJson(QJsonDocument::Compact);
}

// The scripted game server, made before the scene that talks to it.
struct ScriptedServer
{
    velmora::test::ScriptedHttpPeer peer;
};

struct InteriorFixture : ::testing::Test, ScriptedServer, scenes::BaseBuilderScene
{
    InteriorFixture()
        : BaseBuilderScene(peer.origin() + QStringLiteral("/api"),
                           [](const QString&) { return std::optional<QByteArray>(); })
    {}

    QStringList calls;
    engine::vec2 pointer{0.0f};
    qint64 clock = 1'700'000'000'000;

    static inline const QByteArray getMine = "GET /api/surface/facilities/6/interior";
    static inline const QByteArray putMine = "PUT /api/surface/facilities/6/interior";
    static inline const json::JsonId mine = json::JsonId::fromNumber(6);

    void SetUp() override
    {
        view.setSynchronousLoads(true);
        view.buildSystemScene(scenes::ceresSystem(7, QStringLiteral("ice"), 0xFFCC88), QSizeF(1000, 600),
                              QSize(), 1.0);
        view.handleInteriorClick = [this](const engine::Raycaster& ray) { return mode.interiorClick(ray); };
        view.interiorFrameStep = [this] { mode.frameStep(); };
        view.interiorTornDown = [this] { mode.resetOnTeardown(); };
        mode.setPointerSource([this] { return pointer; });
        mode.setClock([this] { return clock++; });
        mode.hooks.drawPanel = [this] { calls << QStringLiteral("panel"); };
        mode.hooks.refreshSurface = [this](const PlanetRecord& p) {
            calls << QStringLiteral("refresh ") + *p.name;
        };
        hud.showGameNotice = [this](const QString& text, const QString& kind) {
            calls << QStringLiteral("notice %1 %2").arg(kind, text);
        };
        hud.syncSurfaceHud = [this](const PlanetRecord& p) { calls << QStringLiteral("sync ") + *p.name; };
        surface.facilities = {facility(5, QStringLiteral("warehouse"), 1),
                              facility(6, QStringLiteral("mining_building"), 1),
                              facility(9, QStringLiteral("mining_building"), 3)};
        peer.script(getMine, 200, modulesAnswer({}));
        peer.script("GET /api/surface/facilities/9/interior", 200, modulesAnswer({}));
        peer.script(putMine, 200, modulesAnswer({}));
    }

    void TearDown() override { QTest::qWait(30); }

    const world::PlanetObject& ceres() const { return *view.planetObject(json::JsonId::fromNumber(11)); }

    // Surface mode on Ceres, as the surface's entry leaves it.
    void showCeres()
    {
        surface.selectedPlanet = ceres().planet;
        ASSERT_TRUE(view.focusPlanet(ceres().planet));
    }

    // Enters the mine's interior, waits for its bodies, and puts the camera at
    // the framing goal (the flight's end) looking at the floor.
    void enterMine(const QList<InteriorModule>& stored = {}, const json::JsonId& id = mine)
    {
        peer.script("GET /api/surface/facilities/" + id.toText().toUtf8() + "/interior", 200,
                    modulesAnswer(stored));
        int drawn = 0;
        const auto connection = QObject::connect(&mode, &BaseBuildMode::modulesDrawn, [&] { ++drawn; });
        mode.enterInterior(id);
        ASSERT_TRUE(state.active);
        ASSERT_TRUE(QTest::qWaitFor([&] { return drawn > 0; }, 5000));
        QObject::disconnect(connection);
        settleCamera();
    }

    void settleCamera()
    {
        world::CameraTween& tween = view.tween();
        auto& camera = *view.context().camera;
        if (tween.lerpToPos && tween.lerpToTarget) {
            camera.position = *tween.lerpToPos;
            view.context().controls->target = *tween.lerpToTarget;
            camera.lookAt(*tween.lerpToTarget);
        }
        view.cancelCameraFlight();
        camera.updateWorldMatrix(true, false);
    }

    // NDC of a point in the interior's frame.
    engine::vec2 ndcOfLocal(double x, double y, double z) const
    {
        const engine::vec3 world =
            state.root->position +
            engine::vec3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        const engine::vec3 ndc = view.context().camera->project(world);
        return {ndc.x, ndc.y};
    }

    // A click through the interior's point (x, y, z), as the map routes it.
    bool clickLocal(double x, double y, double z)
    {
        engine::Raycaster ray;
        ray.setFromCamera(ndcOfLocal(x, y, z), *view.context().camera);
        return mode.interiorClick(ray);
    }

    // Clicks a cell's floor point, or the top of what stands there.
    bool clickCell(double x, double z, double y = 0.0) { return clickLocal(x, y, z); }

    void hover(double x, double y, double z)
    {
        pointer = ndcOfLocal(x, y, z);
        mode.frameStep();
    }

    QList<InteriorModule> shown() const { return state.modulesByFac.value(mine); }

    int count(const QByteArray& line) const { return peer.requests().count(line); }
};

} // namespace velmora::base::test_support
