#include "engine/gl/gl_renderer.h"
#include "engine/gl/headless_context.h"
#include "engine/image_io.h"
#include "engine/nodes.h"
#include "engine/raycaster.h"
#include "engine/render_list.h"
#include "reference_scene.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <random>

using namespace velmora::engine;
using namespace velmora::engine::bench;

namespace {

// Per-frame CPU work before any GL call: world matrices, culling, light
// gathering and the two sorted draw lists.
void sceneTraversalAndSort(benchmark::State& state)
{
    ReferenceScene r = makeReferenceScene();
    RenderList list;
    for (auto _ : state) {
        r.scene->children()[2]->scale =
            vec3(1.0f + 0.03f * float(state.iterations() % 7)); // the pulsing star
        buildRenderList(*r.scene, *r.camera, list);
        benchmark::DoNotOptimize(list.transparent.data());
    }
    state.counters["draws"] = double(list.opaque.size() + list.transparent.size());
}
BENCHMARK(sceneTraversalAndSort)->Unit(benchmark::kMicrosecond);

// Picking: a ray from the camera through a random pointer position against
// all 20 planet spheres at triangle level, nearest first.
void raycastPlanets(benchmark::State& state)
{
    ReferenceScene r = makeReferenceScene();
    r.scene->updateWorldMatrix();
    r.camera->updateWorldMatrix();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
    std::uniform_real_distribution<float> ndc(-0.8f, 0.8f);
    const bool aimed = state.range(0) != 0;
    Raycaster rc;
    std::size_t hits = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        // Aimed rays go through a planet (triangle tests run); the others mostly miss.
        vec2 at(ndc(rng), ndc(rng));
        if (aimed) {
            const vec3 p = r.camera->project(r.planets[next++ % r.planets.size()]->worldPosition());
            at = vec2(p.x + jitter(rng), p.y + jitter(rng));
        }
        rc.setFromCamera(at, *r.camera);
        const auto found = rc.intersectObjects(r.planets, false);
        hits += found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["hitsPerRay"] = double(hits) / double(state.iterations());
}
BENCHMARK(raycastPlanets)->ArgName("aimed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One full frame at 1280 × 800 with MSAA ×4, shadows and the frosted-glass
// blur. Iteration time is until the GPU finished; "cpuMs" is the time to
// issue the frame (traversal, state and draw calls) before waiting.
void frameTime1280x800(benchmark::State& state)
{
    HeadlessContext context;
    ReferenceScene r = makeReferenceScene();
    if (state.range(2) == 0) {
        // Without the nebula sprites, to show their share of the fill.
        for (const ObjectPtr& child : r.scene->children())
            if (child->kind() == ObjectKind::Sprite)
                child->visible = false;
    }
    GlRenderer renderer(int(state.range(3)));
    renderer.settings.shadows = state.range(0) != 0;
    renderer.settings.exposure = 1.25f;
    renderer.settings.clearColor = Color::fromHex(0x04060F);
    renderer.blurEnabled = state.range(1) != 0;
    OffscreenTarget target(1280, 800);
    auto frame = [&] {
        renderer.beginFrame(target.fbo(), 1280, 800);
        renderer.render(*r.scene, *r.camera);
        renderer.endFrame();
    };
    frame(); // uploads textures and compiles shaders
    renderer.finish();
    if (const char* snapshot = std::getenv("VELMORA_BENCH_SNAPSHOT")) {
        // A look at the reference frame, for whoever reads the figures.
        const std::string bytes = target.readPixels();
        RgbaImage image{1280, 800, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
        writePng(snapshot, image);
    }
    double cpuTotal = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        const auto t1 = std::chrono::steady_clock::now();
        renderer.finish();
        const auto t2 = std::chrono::steady_clock::now();
        cpuTotal += std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    state.counters["cpuMs"] = cpuTotal / double(state.iterations());
    state.counters["drawCalls"] = renderer.stats().drawCalls;
    state.counters["shadowDraws"] = renderer.stats().shadowDraws;
    state.SetLabel(context.rendererName());
}
BENCHMARK(frameTime1280x800)
    ->ArgNames({"shadows", "blur", "sprites", "msaa"})
    ->Args({1, 1, 1, 4})
    ->Args({0, 1, 1, 4})
    ->Args({1, 0, 1, 4})
    ->Args({1, 1, 0, 4})
    ->Args({1, 1, 1, 1})
    ->Args({0, 0, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
