// Entering an interior until everything is in the scene: floor, grid lines,
// border, one body per record and the status spheres, with the load's answer
// injected (no server), on the map's scene built headless (no GL context).
// Two interiors: 900 modules on 30 × 30 cells of a level-13 building, each
// with an outgoing conveyor (1 800 bodies, 900 spheres), and a full level-1
// floor (49 modules, 49 conveyors). Target: ≤ 50 ms client time each.
//
// Also the per-frame conveyor preview over those bodies (a ray against every
// body under the pointer) and the placement preview, which frame the interior
// frame time of the frame loop.
//   build/release/bench/base/base_mode_bench --benchmark_repetitions=5

#include "api_client.h"
#include "base_build_mode.h"
#include "credential_store.h"
#include "production_chain.h"
#include "system_view.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <numbers>

using namespace velmora;
using base::Cell;

namespace {

StarSystem benchSystem()
{
    StarSystem system;
    system.id = json::JsonId::fromNumber(1);
    system.seed = 7;
    OrbitRing ring;
    ring.radius = 100;
    PlanetRecord planet;
    planet.id = json::JsonId::fromNumber(11);
    planet.name = QStringLiteral("Ceres");
    planet.angle = std::numbers::pi / 2;
    planet.biome = QStringLiteral("ice");
    planet.size = QStringLiteral("medium");
    ring.planets = {planet};
    system.rings = {ring};
    return system;
}

const char* const types[] = {"extractor", "foundry", "constructor", "landing_pad"};

// `side` × `side` modules from cell (first, first), each feeding the next in
// row order (the last the first).
QList<base::InteriorModule> fullInterior(int side, int first)
{
    QList<base::InteriorModule> modules;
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
                        base::cellKey(to.x, to.z)});
    }
    return modules;
}

struct Bench
{
    MemoryCredentialStore credentials;
    // Nothing listens there: the real load fails later, unheard by the timings.
    ApiClient api{QStringLiteral("http://127.0.0.1:9/api"), credentials};
    SurfaceState surface;
    HudPort hud;
    base::BaseBuildState state;
    world::SystemView view{[](const QString&) { return std::optional<QByteArray>(); }, surface};
    base::BaseBuildMode mode{api, surface, view, hud, state};
    QList<base::InteriorModule> modules;

    Bench(int level, int side, int first)
    {
        view.setSynchronousLoads(true);
        view.buildSystemScene(benchSystem(), QSizeF(1280, 800), QSize(), 1.0);
        const world::PlanetObject& planet = view.objects().planetObjects.front();
        surface.selectedPlanet = planet.planet;
        view.focusPlanet(planet.planet);
        Facility mine;
        mine.id = json::JsonId::fromNumber(6);
        mine.facilityType = QStringLiteral("mining_building");
        mine.level = level;
        surface.facilities = {mine};
        modules = fullInterior(side, first);
    }

    void enter()
    {
        mode.enterInterior(json::JsonId::fromNumber(6));
        mode.store().loadArrived(modules);
    }

    // The camera at the framing goal, the pointer at the floor's centre.
    void settle()
    {
        auto& camera = *view.context().camera;
        camera.position = *view.tween().lerpToPos;
        camera.lookAt(*view.tween().lerpToTarget);
        view.cancelCameraFlight();
        mode.setPointerSource([] { return engine::vec2(0.05f, -0.1f); });
    }
};

void enterUntilDrawn(benchmark::State& run, int level, int side, int first)
{
    Bench bench(level, side, first);
    for (auto _ : run) {
        bench.enter();
        benchmark::DoNotOptimize(bench.state.statusIndicators.data());
        run.PauseTiming();
        bench.mode.leaveInterior(false, false);
        run.ResumeTiming();
    }
    run.counters["bodies"] = static_cast<double>(bench.modules.size());
}

void BM_EnterFullLevel13Interior(benchmark::State& run)
{
    enterUntilDrawn(run, 13, 30, -15);
}
BENCHMARK(BM_EnterFullLevel13Interior)->Unit(benchmark::kMillisecond);

void BM_EnterFullLevel1Interior(benchmark::State& run)
{
    enterUntilDrawn(run, 1, 7, -3);
}
BENCHMARK(BM_EnterFullLevel1Interior)->Unit(benchmark::kMillisecond);

void BM_ConveyorPreviewOver1800Bodies(benchmark::State& run)
{
    Bench bench(13, 30, -15);
    bench.enter();
    bench.settle();
    bench.mode.selectTool(QStringLiteral("conveyor"));
    bench.state.conveyorFrom = Cell{0, 0};
    for (auto _ : run) {
        bench.mode.frameStep();
    }
    if (!bench.state.conveyorPreviewLine || !bench.state.conveyorPreviewLine->visible) {
        run.SkipWithError("the preview line does not show");
    }
}
BENCHMARK(BM_ConveyorPreviewOver1800Bodies)->Unit(benchmark::kMicrosecond);

void BM_PlacementPreviewOnAFullInterior(benchmark::State& run)
{
    Bench bench(13, 30, -15);
    bench.enter();
    bench.settle();
    for (auto _ : run) {
        bench.mode.frameStep();
    }
    if (!bench.state.bbGhostMesh || !bench.state.bbGhostMesh->visible) {
        run.SkipWithError("the preview body does not show");
    }
}
BENCHMARK(BM_PlacementPreviewOnAFullInterior)->Unit(benchmark::kMicrosecond);

// The whole frame step of the map (spin, pulse, interior, flight, orbit) with
// the full interior open and the conveyor preview on.
void BM_InteriorFrameStep(benchmark::State& run)
{
    Bench bench(13, 30, -15);
    bench.view.interiorFrameStep = [&bench] { bench.mode.frameStep(); };
    bench.enter();
    bench.settle();
    bench.mode.selectTool(QStringLiteral("conveyor"));
    bench.state.conveyorFrom = Cell{0, 0};
    double t = 0;
    for (auto _ : run) {
        t += 1.0 / 60.0;
        bench.view.advanceFrame(1.0 / 60.0, t);
    }
}
BENCHMARK(BM_InteriorFrameStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
