// Frame harness of an open interior: the map of one planet at 1280 × 800 with
// the real planet image, surface mode on it, and the interior of a level-13
// building holding 900 modules on 30 × 30 cells, each with an outgoing
// conveyor (1 800 bodies, 900 status spheres), the conveyor tool's preview
// line following a still pointer. Draws 300 frames on a headless context and
// prints the median frame interval, the process CPU time per frame, the CPU
// time per frame outside GL (the interior's previews among it), and the draws
// of the last frame.
//   LIBGL_ALWAYS_SOFTWARE=1 build/release/bench/base/base_frame_bench

#include "frame_harness.h"
#include "interior_scene.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdio>

using namespace velmora;
using base::Cell;

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    constexpr int width = 1280;
    constexpr int height = 800;
    constexpr int frames = 300;
    engine::HeadlessContext context;
    const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    base::scenes::BaseBuilderScene scene(base::scenes::nowhere,
                                         [&store](const QString& path) { return store.open(path); });
    world::SystemView& view = scene.view;
    base::BaseBuildMode& mode = scene.mode;
    base::BaseBuildState& state = scene.state;
    view.interiorFrameStep = [&mode] { mode.frameStep(); };
    bench::OffscreenFrames out(width, height);

    base::scenes::showPlanetWithMine(scene,
                                     base::scenes::ceresSystem(1337, QStringLiteral("terran"), 0xFFD27F),
                                     QSizeF(width, height), 13);
    const json::JsonId mine = json::JsonId::fromNumber(6);
    const QList<base::InteriorModule> modules = base::scenes::fullInterior(30, -15);

    using Clock = std::chrono::steady_clock;
    const auto enterStart = Clock::now();
    mode.enterInterior(mine);
    mode.store().loadArrived(modules);
    const double enterMs = std::chrono::duration<double, std::milli>(Clock::now() - enterStart).count();
    auto& camera = *view.context().camera;
    camera.position = *view.tween().lerpToPos;
    camera.lookAt(*view.tween().lerpToTarget);
    view.context().controls->target = *view.tween().lerpToTarget;
    view.cancelCameraFlight();
    mode.selectTool(QStringLiteral("conveyor"));
    state.conveyorFrom = Cell{0, 0};
    mode.setPointerSource([] { return engine::vec2(0.1f, -0.2f); });

    const auto firstStart = Clock::now();
    out.draw(view, 0.0);
    const double firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - firstStart).count();

    const bench::FrameTimes times = out.measure(view, frames);

    std::printf("renderer: %s, %d sample(s) per pixel\n", context.rendererName().c_str(),
                out.renderer.samples());
    std::printf("entering until everything is in the scene: %.1f ms (target <= 50)\n", enterMs);
    std::printf("first frame with the interior (uploads included): %.1f ms\n", firstFrameMs);
    std::printf("median frame interval: %.1f ms\n", times.medianIntervalMs);
    std::printf("process CPU per frame: %.1f ms\n", times.cpuPerFrameMs);
    std::printf("CPU per frame outside GL (frame steps, previews): %.3f ms\n", times.outsideGlMs);
    std::printf("last frame: %d draws, %d triangles; preview line %s\n", out.renderer.stats().drawCalls,
                out.renderer.stats().triangles,
                state.conveyorPreviewLine && state.conveyorPreviewLine->visible ? "shown" : "NOT SHOWN");
    view.teardownScene();
    return 0;
}
