// Frame harness of an open interior: the map of one planet at 1280 × 800 with
// the real planet image, surface mode on it, and the interior of a level-13
// building holding 900 modules on 30 × 30 cells, each with an outgoing
// conveyor (1 800 bodies, 900 status spheres), the conveyor tool's preview
// line following a still pointer. Draws 300 frames on a headless context and
// prints the median frame interval, the process CPU time per frame, the CPU
// time per frame outside GL (the interior's previews among it), and the draws
// of the last frame.
//   LIBGL_ALWAYS_SOFTWARE=1 build/release/bench/base/base_frame_bench

#include "api_client.h"
#include "base_build_mode.h"
#include "credential_store.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/headless_context.h"
#include "production_chain.h"
#include "resource_store.h"
#include "system_view.h"
#include "velmora_resources.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <vector>

using namespace velmora;
using base::Cell;

namespace {

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

StarSystem onePlanet()
{
    StarSystem system;
    system.id = json::JsonId::fromNumber(1);
    system.seed = 1337;
    system.starColor = 0xFFD27F;
    OrbitRing ring;
    ring.radius = 100;
    PlanetRecord planet;
    planet.id = json::JsonId::fromNumber(11);
    planet.name = QStringLiteral("Ceres");
    planet.angle = std::numbers::pi / 2;
    planet.biome = QStringLiteral("terran");
    planet.size = QStringLiteral("medium");
    ring.planets = {planet};
    system.rings = {ring};
    return system;
}

QList<base::InteriorModule> fullInterior()
{
    const char* const types[] = {"extractor", "foundry", "constructor", "landing_pad"};
    constexpr int side = 30;
    constexpr int first = -15;
    auto cellOf = [](int i) { return Cell{first + i % side, first + i / side}; };
    QList<base::InteriorModule> modules;
    for (int i = 0; i < side * side; ++i) {
        const Cell cell = cellOf(i);
        modules.append({QString(), QString::fromLatin1(types[i % 4]), cell.x, cell.z, 1, std::nullopt});
    }
    for (int i = 0; i < side * side; ++i) {
        const Cell from = cellOf(i);
        const Cell to = cellOf((i + 1) % (side * side));
        modules.append(
            {QString(), QStringLiteral("conveyor"), from.x + 50, from.z + 50, 1, base::cellKey(to.x, to.z)});
    }
    return modules;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    constexpr int width = 1280;
    constexpr int height = 800;
    constexpr int frames = 300;
    engine::HeadlessContext context;
    const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    SurfaceState surface;
    HudPort hud;
    base::BaseBuildState state;
    MemoryCredentialStore credentials;
    // Nothing listens there: the interior's own load fails unheard.
    ApiClient api(QStringLiteral("http://127.0.0.1:9/api"), credentials);
    world::SystemView view([&store](const QString& path) { return store.open(path); }, surface);
    view.setSynchronousLoads(true);
    base::BaseBuildMode mode(api, surface, view, hud, state);
    view.interiorFrameStep = [&mode] { mode.frameStep(); };
    engine::GlRenderer renderer(engine::GlRenderer::preferredSamples());
    renderer.blurEnabled = true;
    renderer.warmUp();
    engine::OffscreenTarget target(width, height);
    renderer.setSize(width, height);

    view.buildSystemScene(onePlanet(), QSizeF(width, height), QSize(), 1.0);
    const world::PlanetObject& planet = view.objects().planetObjects.front();
    surface.selectedPlanet = planet.planet;
    view.focusPlanet(planet.planet);
    Facility mine;
    mine.id = json::JsonId::fromNumber(6);
    mine.facilityType = QStringLiteral("mining_building");
    mine.level = 13;
    surface.facilities = {mine};
    const QList<base::InteriorModule> modules = fullInterior();

    using Clock = std::chrono::steady_clock;
    const auto enterStart = Clock::now();
    mode.enterInterior(*mine.id);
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

    auto drawFrame = [&](double t) {
        view.advanceFrame(1.0 / 60.0, t);
        renderer.beginFrame(target.fbo(), width, height);
        view.renderFrame(renderer);
        renderer.endFrame();
        renderer.finish();
    };
    const auto firstStart = Clock::now();
    drawFrame(0.0);
    const double firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - firstStart).count();

    std::vector<double> intervals;
    double outsideGlMs = 0.0;
    const double cpuStart = processCpuMs();
    auto last = Clock::now();
    for (int i = 1; i <= frames; ++i) {
        const double before = threadCpuMs();
        view.advanceFrame(1.0 / 60.0, i / 60.0);
        outsideGlMs += threadCpuMs() - before;
        renderer.beginFrame(target.fbo(), width, height);
        view.renderFrame(renderer);
        renderer.endFrame();
        renderer.finish();
        const auto now = Clock::now();
        intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    const double cpuPerFrame = (processCpuMs() - cpuStart) / frames;
    std::nth_element(intervals.begin(), intervals.begin() + frames / 2, intervals.end());

    std::printf("renderer: %s, %d sample(s) per pixel\n", context.rendererName().c_str(), renderer.samples());
    std::printf("entering until everything is in the scene: %.1f ms (target <= 50)\n", enterMs);
    std::printf("first frame with the interior (uploads included): %.1f ms\n", firstFrameMs);
    std::printf("median frame interval: %.1f ms\n", intervals[frames / 2]);
    std::printf("process CPU per frame: %.1f ms\n", cpuPerFrame);
    std::printf("CPU per frame outside GL (frame steps, previews): %.3f ms\n", outsideGlMs / frames);
    std::printf("last frame: %d draws, %d triangles; preview line %s\n", renderer.stats().drawCalls,
                renderer.stats().triangles,
                state.conveyorPreviewLine && state.conveyorPreviewLine->visible ? "shown" : "NOT SHOWN");
    view.teardownScene();
    return 0;
}
