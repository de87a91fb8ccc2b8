// Frame harness of the star-system overview: builds the map from a system of
// the game's size (5 rings × 4 planets, every biome) at 1280 × 800 with the
// real planet images, draws 300 frames on a headless context and prints the
// time to the first frame, the median frame interval, the process CPU time
// per frame, the CPU time per frame spent outside GL and the resident memory.
// As in the client, the renderer is made and warmed up before the system
// arrives (the client does it while the player signs in), and images load on
// worker threads while the first frames are drawn; the time to the first
// frame that shows all of them (planet images and nebulae) is printed too.
//   LIBGL_ALWAYS_SOFTWARE=1 build/release/bench/world/world_frame_bench

#include "frame_harness.h"
#include "resource_store.h"
#include "system_view.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>

using namespace velmora;
using namespace velmora::world;

namespace {

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0.0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0.0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int width = 1280;
    constexpr int height = 800;
    constexpr int frames = 300;
    engine::HeadlessContext context;
    const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    SurfaceState surface;
    SystemView view([&store](const QString& path) { return store.open(path); }, surface);
    bench::OffscreenFrames out(width, height);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    view.buildSystemScene(bench::gameSizedSystem(), QSizeF(width, height), QSize(), 1.0);
    const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto drawFrame = [&](double t) { out.draw(view, t); };
    drawFrame(0.0);
    const double firstFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Frames go on while the images arrive, as in the client's loop.
    int framesUntilComplete = 1;
    while (!view.imagesComplete()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        drawFrame(framesUntilComplete++ / 60.0);
    }
    drawFrame(framesUntilComplete / 60.0); // the one that uploads and shows the last arrivals
    const double completeFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    int shadowRedraws = 0;
    const bench::FrameTimes times =
        out.measure(view, frames, [&] { shadowRedraws += out.renderer.stats().shadowPasses; });

    std::printf("renderer: %s, %d sample(s) per pixel\n", context.rendererName().c_str(),
                out.renderer.samples());
    std::printf("fixture -> first frame: %.1f ms (target <= 250), of which scene build: %.1f ms\n",
                firstFrameMs, buildMs);
    std::printf("fixture -> first frame with every planet image and nebula: %.1f ms (%d frames)\n",
                completeFrameMs, framesUntilComplete + 1);
    std::printf("median frame interval: %.1f ms\n", times.medianIntervalMs);
    std::printf("process CPU per frame: %.1f ms (target <= 40)\n", times.cpuPerFrameMs);
    std::printf("CPU per frame outside GL: %.3f ms (target <= 0.5)\n", times.outsideGlMs);
    std::printf("last frame: %d draws, %d triangles, %d points; shadow cube drawn in %d of %d frames\n",
                out.renderer.stats().drawCalls, out.renderer.stats().triangles, out.renderer.stats().points,
                shadowRedraws, frames);
    std::printf("resident memory: %.0f MB (target <= 200)\n", residentMb());
    view.teardownScene();
    return 0;
}
