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

#include "interior_scene.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

using namespace velmora;
using base::Cell;

namespace {

struct Bench : base::scenes::BaseBuilderScene
{
    QList<base::InteriorModule> modules;

    Bench(int level, int side, int first)
        : BaseBuilderScene(base::scenes::nowhere, [](const QString&) { return std::optional<QByteArray>(); })
    {
        base::scenes::showPlanetWithMine(*this,
                                         base::scenes::ceresSystem(7, QStringLiteral("ice"), std::nullopt),
                                         QSizeF(1280, 800), level);
        modules = base::scenes::fullInterior(side, first);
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
