#pragma once

// Frames of the map drawn on a headless GL context into an offscreen target,
// with the renderer made and warmed up as the client makes it, and the
// timings the frame harnesses print.

#include "engine/gl/gl_renderer.h"
#include "engine/gl/headless_context.h"
#include "system_view.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace velmora::bench {

// A star system of the size the game serves: 5 rings of 4 planets, every
// biome and size.
inline StarSystem gameSizedSystem()
{
    const char* biomes[] = {"terran", "ocean", "desert", "ice", "volcanic", "gas", "barren"};
    const char* sizes[] = {"tiny", "small", "medium", "large", "giant"};
    StarSystem system;
    system.id = JsonId::fromNumber(1);
    system.seed = 1337;
    system.starColor = 0xFFD27F;
    int n = 0;
    for (int r = 0; r < 5; ++r) {
        OrbitRing ring;
        ring.radius = 60 + 45 * r;
        for (int p = 0; p < 4; ++p, ++n) {
            PlanetRecord planet;
            planet.id = JsonId::fromNumber(n + 1);
            planet.name = QStringLiteral("P%1").arg(n);
            planet.angle = p * 1.57 + r * 0.4;
            planet.biome = QString::fromLatin1(biomes[n % 7]);
            planet.size = QString::fromLatin1(sizes[n % 5]);
            ring.planets.append(planet);
        }
        system.rings.append(ring);
    }
    return system;
}

inline double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// What a run of frames took.
struct FrameTimes
{
    double medianIntervalMs = 0.0;
    double cpuPerFrameMs = 0.0; // the process's, GL driver threads included
    double outsideGlMs = 0.0;   // per frame, the frame step before drawing
};

// A renderer with blur on, warmed up, drawing into a `width` × `height`
// offscreen target, on the headless context made before it.
struct OffscreenFrames
{
    OffscreenFrames(int width, int height) : width(width), height(height), target(width, height)
    {
        renderer.blurEnabled = true;
        renderer.warmUp();
        renderer.setSize(width, height);
    }

    // Draws one frame of `view`, its frame step at `t` seconds, and waits for it.
    void draw(world::SystemView& view, double t)
    {
        view.advanceFrame(1.0 / 60.0, t);
        renderer.beginFrame(target.fbo(), width, height);
        view.renderFrame(renderer);
        renderer.endFrame();
        renderer.finish();
    }

    // Draws `frames` frames at 60 per second from t = 1/60; `drawn` runs after
    // each frame's draws, before the frame ends.
    FrameTimes measure(world::SystemView& view, int frames, const std::function<void()>& drawn = {})
    {
        using Clock = std::chrono::steady_clock;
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
            if (drawn) {
                drawn();
            }
            renderer.endFrame();
            renderer.finish();
            const auto now = Clock::now();
            intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        }
        FrameTimes times;
        times.cpuPerFrameMs = (processCpuMs() - cpuStart) / frames;
        times.outsideGlMs = outsideGlMs / frames;
        std::nth_element(intervals.begin(), intervals.begin() + frames / 2, intervals.end());
        times.medianIntervalMs = intervals[static_cast<std::size_t>(frames / 2)];
        return times;
    }

    int width;
    int height;
    engine::GlRenderer renderer{engine::GlRenderer::preferredSamples()};
    engine::OffscreenTarget target;
};

} // namespace velmora::bench
