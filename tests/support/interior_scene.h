#pragma once

// The map of one planet, Ceres, with the base builder mode over it as the
// client wires them, and full interiors to open there; built headless (the
// scene holds no GL objects until something draws it).

#include "api_client.h"
#include "base_build_mode.h"
#include "credential_store.h"
#include "production_chain.h"
#include "system_view.h"

#include <numbers>
#include <optional>

namespace velmora::base::scenes {

// A system of one medium planet, Ceres (id 11), a quarter turn round a ring
// of radius 100.
inline StarSystem ceresSystem(qint64 seed, const QString& biome, std::optional<quint32> starColor)
{
    StarSystem system;
    system.id = json::JsonId::fromNumber(1);
    system.seed = seed;
    system.starColor = starColor;
    OrbitRing ring;
    ring.radius = 100;
    PlanetRecord planet;
    planet.id = json::JsonId::fromNumber(11);
    planet.name = QStringLiteral("Ceres");
    planet.angle = std::numbers::pi / 2;
    planet.biome = biome;
    planet.size = QStringLiteral("medium");
    ring.planets = {planet};
    system.rings = {ring};
    return system;
}

// `side` × `side` modules from cell (first, first), each feeding the next in
// row order (the last the first) by a conveyor of its own.
inline QList<InteriorModule> fullInterior(int side, int first)
{
    const char* const types[] = {"extractor", "foundry", "constructor", "landing_pad"};
    QList<InteriorModule> modules;
    const int count = side * side;
    auto cellOf = [&](int i) { return Cell{first + i % side, first + i / side}; };
    for (int i = 0; i < count; ++i) {
        const Cell cell = cellOf(i);
        modules.append({QStringLiteral("m%1").arg(i), QString::fromLatin1(types[i % 4]), cell.x, cell.z, 1,
                        std::nullopt});
    }
    for (int i = 0; i < count; ++i) {
        const Cell from = cellOf(i);
        const Cell to = cellOf((i + 1) % count);
        modules.append({QStringLiteral("c%1").arg(i), QStringLiteral("conveyor"), from.x + 50, from.z + 50, 1,
                        cellKey(to.x, to.z)});
    }
    return modules;
}

// The map's scene and the base builder mode over it, talking to `apiBase`.
struct BaseBuilderScene
{
    BaseBuilderScene(const QString& apiBase, world::ResourceOpener opener)
        : api(apiBase, credentials), view(std::move(opener), surface)
    {}

    MemoryCredentialStore credentials;
    ApiClient api;
    SurfaceState surface;
    HudPort hud;
    BaseBuildState state;
    world::SystemView view;
    BaseBuildMode mode{api, surface, view, hud, state};
};

// Nothing listens there: requests to it fail, unheard by what is measured.
inline const QString nowhere = QStringLiteral("http://127.0.0.1:9/api");

// `scene`'s map built from `system` in a `size` view, surface mode on its
// first planet, and a mining building (id 6) of `level` there.
inline void showPlanetWithMine(BaseBuilderScene& scene, const StarSystem& system, QSizeF size, int level)
{
    scene.view.setSynchronousLoads(true);
    scene.view.buildSystemScene(system, size, QSize(), 1.0);
    const world::PlanetObject& planet = scene.view.objects().planetObjects.front();
    scene.surface.selectedPlanet = planet.planet;
    scene.view.focusPlanet(planet.planet);
    Facility mine;
    mine.id = json::JsonId::fromNumber(6);
    mine.facilityType = QStringLiteral("mining_building");
    mine.level = level;
    scene.surface.facilities = {mine};
}

} // namespace velmora::base::scenes
