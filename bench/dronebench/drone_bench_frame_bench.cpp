// Frame harness of the drone calibration bench: what the open bench adds to
// each frame at 1280 × 800 (target ≤ 15 ms on llvmpipe), with its view still
// (the bench draws a frame again only when something in it changed) and
// while its view is turned every frame (each frame drawn). The map of a
// game-sized system draws into a 1280 × 800 target as in the client; with
// the bench open the same shared renderer also draws the bench's scene (real
// extractor and drone models) into a 940 × 800 target of its own, the width
// the 340 px panel leaves, every frame. Prints the median frame interval and
// the process CPU per frame without and with the bench (three alternating
// runs of 300 frames each, averaged), their difference,
// and the heap allocations of the bench's own frame step (orbit controls,
// scene draw).
//   LIBGL_ALWAYS_SOFTWARE=1 build/release/bench/dronebench/drone_bench_frame_bench

#include "bench_scene.h"
#include "calibration.h"
#include "frame_harness.h"
#include "model_templates.h"
#include "resource_store.h"
#include "system_view.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

using namespace velmora;

namespace {

std::atomic<long> heapAllocations{0};

engine::ObjectPtr awaitTemplate(surface::ModelTemplates& models, const QString& key)
{
    QFuture<engine::ObjectPtr> loading = models.ensureSurfaceModelTemplate(key);
    while (!loading.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return loading.result();
}

} // namespace

// Every allocation of the program passes here.
void* operator new(std::size_t size)
{
    heapAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int width = 1280;
    constexpr int height = 800;
    constexpr int benchWidth = width - 340;
    constexpr int frames = 300;
    engine::HeadlessContext context;
    const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    const world::ResourceOpener opener = [&store](const QString& path) { return store.open(path); };
    SurfaceState surface;
    world::SystemView view(opener, surface);
    view.setSynchronousLoads(true);
    bench::OffscreenFrames out(width, height);
    view.buildSystemScene(bench::gameSizedSystem(), QSizeF(width, height), QSize(), 1.0);
    for (int i = 0; i < 30; ++i) {
        out.draw(view, i / 60.0); // uploads and warms every path the map uses
    }

    surface::ModelTemplates models(opener);
    const engine::ObjectPtr extractor = awaitTemplate(models, QStringLiteral("extractor"));
    const engine::ObjectPtr drone = awaitTemplate(models, QStringLiteral("drone"));
    std::unique_ptr<dronebench::BenchScene> benchScene =
        dronebench::makeBenchScene(QSize(benchWidth, height), 1.0);
    dronebench::addBenchModels(*benchScene, extractor, drone, surface::DroneCalibration{});
    benchScene->looping = true;
    engine::OffscreenTarget benchTarget(benchWidth, height);
    // The bench's frame as the client draws it: its view publishes no glass.
    // While turning, the orbit controls move the camera every frame, so every frame is drawn.
    long benchAllocations = 0;
    bool turning = false;
    int step = 0;
    dronebench::benchPointerPress(*benchScene, engine::PointerButton::Primary, QPointF(300, 300));
    auto drawBench = [&] {
        const long before = heapAllocations.load(std::memory_order_relaxed);
        if (turning) {
            dronebench::benchPointerMove(*benchScene, QPointF(300 + (++step % 400), 300));
        }
        dronebench::advanceBench(*benchScene);
        if (dronebench::benchNeedsDraw(*benchScene)) {
            out.renderer.blurEnabled = false;
            out.renderer.beginFrame(benchTarget.fbo(), benchWidth, height);
            dronebench::renderBench(*benchScene, out.renderer);
            out.renderer.endFrame();
            out.renderer.blurEnabled = true;
        }
        benchAllocations += heapAllocations.load(std::memory_order_relaxed) - before;
    };
    turning = true;
    for (int i = 0; i < 30; ++i) {
        drawBench();
    }
    // One window frame: the map's view, then (bench open) the bench's view,
    // one after the other with the shared renderer.
    using Clock = std::chrono::steady_clock;
    auto run = [&](bool benchOpen, bool turn) {
        turning = turn;
        std::vector<double> intervals;
        const double cpuStart = bench::processCpuMs();
        auto last = Clock::now();
        for (int i = 1; i <= frames; ++i) {
            view.advanceFrame(1.0 / 60.0, i / 60.0);
            out.renderer.beginFrame(out.target.fbo(), width, height);
            view.renderFrame(out.renderer);
            out.renderer.endFrame();
            if (benchOpen) {
                drawBench();
            }
            out.renderer.finish();
            const auto now = Clock::now();
            intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        bench::FrameTimes times;
        times.cpuPerFrameMs = (bench::processCpuMs() - cpuStart) / frames;
        std::nth_element(intervals.begin(), intervals.begin() + frames / 2, intervals.end());
        times.medianIntervalMs = intervals[static_cast<std::size_t>(frames / 2)];
        return times;
    };
    // Alternated, so that a slower spell of a shared machine weighs on both.
    bench::FrameTimes mapOnly;
    bench::FrameTimes withBench;
    bench::FrameTimes whileTurning;
    constexpr int rounds = 3;
    auto add = [](bench::FrameTimes& sum, const bench::FrameTimes& run) {
        sum.medianIntervalMs += run.medianIntervalMs / rounds;
        sum.cpuPerFrameMs += run.cpuPerFrameMs / rounds;
    };
    for (int round = 0; round < rounds; ++round) {
        add(mapOnly, run(false, false));
        add(withBench, run(true, false));
        benchAllocations = 0;
        add(whileTurning, run(true, true));
    }

    std::printf("renderer: %s, %d sample(s) per pixel\n", context.rendererName().c_str(),
                out.renderer.samples());
    std::printf("map alone:      median frame interval %.2f ms, process CPU per frame %.2f ms\n",
                mapOnly.medianIntervalMs, mapOnly.cpuPerFrameMs);
    std::printf("map and bench, the bench's view still:   median interval %.2f ms, process CPU %.2f ms\n",
                withBench.medianIntervalMs, withBench.cpuPerFrameMs);
    std::printf("map and bench, the bench's view turning: median interval %.2f ms, process CPU %.2f ms\n",
                whileTurning.medianIntervalMs, whileTurning.cpuPerFrameMs);
    std::printf(
        "the open bench adds %.2f ms per frame at %d x %d (target <= 15), %.2f ms while its view turns\n",
        withBench.medianIntervalMs - mapOnly.medianIntervalMs, width, height,
        whileTurning.medianIntervalMs - mapOnly.medianIntervalMs);
    std::printf("process CPU added: %.2f ms per frame, %.2f ms while turning\n",
                withBench.cpuPerFrameMs - mapOnly.cpuPerFrameMs,
                whileTurning.cpuPerFrameMs - mapOnly.cpuPerFrameMs);
    std::printf(
        "heap allocations per bench frame while turning (controls, scene draw, renderer frame): %.1f\n",
        static_cast<double>(benchAllocations) / frames);
    view.teardownScene();
    return 0;
}
