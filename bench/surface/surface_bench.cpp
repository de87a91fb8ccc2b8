// Surface mode benchmarks on a built star-system scene (no GL context: the
// scene is built headless and nothing is drawn).
//
// Before the Google Benchmark cases, the program prints:
//   - the first surface rebuild of the process (font database loaded, hotspot
//     badge images painted), and the first rebuild of a fresh surface mode
//     once fonts are loaded (badge images painted, the client's "cold" rebuild);
//   - the check that each badge image is painted once per cache key: after
//     several rebuilds of several planets of both badge looks, the painted
//     count must equal the number of distinct (type, colour, variant) keys.
//     The program exits non-zero when it does not.
// The cases then measure the warm rebuild (the target), the cold one, one
// badge painting, the parts of a rebuild, and the per-frame surface work.
//
// A rebuild waits on two futures (extractor template, planet luminance); both
// are cached before any measurement, so their futures are ready and the
// continuation runs within rebuildSurfaceMarkers() itself. The harness still
// drives the event loop until the rebuild is applied in case it does not, and
// reports the share of rebuilds that were applied without it ("inline").
// "Time" is wall time; "CPU" is the main thread's CPU time (Qt may scale the
// colour emoji on its own threads, and the machine is shared).
//   build/release/bench/surface/surface_bench --benchmark_repetitions=5

#include "api_client.h"
#include "credential_store.h"
#include "engine/camera.h"
#include "engine/object3d.h"
#include "extractor_markers.h"
#include "facility_markers.h"
#include "hotspots.h"
#include "model_templates.h"
#include "realtime_channel.h"
#include "resource_store.h"
#include "surface_coords.h"
#include "surface_mode.h"
#include "system_view.h"
#include "velmora_resources.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QSet>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

using namespace velmora;
using namespace velmora::surface;
using engine::vec3;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

PlanetResource resource(const char* type, double richness)
{
    return PlanetResource{QString::fromLatin1(type), richness};
}

PlanetRecord planet(double id, const char* name, double angle, const char* biome,
                    const QList<PlanetResource>& resources)
{
    PlanetRecord record;
    record.id = JsonId::fromNumber(id);
    record.name = QString::fromLatin1(name);
    record.angle = angle;
    record.biome = QString::fromLatin1(biome);
    record.size = QStringLiteral("giant");
    record.resources = resources;
    return record;
}

// The measured planet first (a giant with three resources), then giants of
// every biome (dark and light badge looks) for the painted-once check.
constexpr double measuredPlanetId = 11;

StarSystem benchSystem()
{
    StarSystem system;
    system.id = JsonId::fromNumber(1);
    system.seed = 7;
    system.starColor = 0xFFCC88;
    const QList<PlanetResource> measured{resource("metal_ore", 0.8), resource("ore", 0.5),
                                         resource("water", 0.3)};
    const QList<PlanetResource> other{resource("metal_ore", 1.0), resource("metal", 0.4),
                                      resource("energy", 0.6), resource("crystal", 0.2)};
    const char* biomes[] = {"desert", "ocean", "volcanic", "gas", "barren", "terran"};
    OrbitRing inner;
    inner.radius = 100;
    inner.planets = {planet(measuredPlanetId, "Ceres", std::numbers::pi / 2, "ice", measured)};
    OrbitRing outer;
    outer.radius = 200;
    for (int i = 0; i < 6; ++i) {
        outer.planets.append(planet(21 + i, biomes[i], i * 1.0, biomes[i], i % 2 == 0 ? other : measured));
    }
    system.rings = {inner, outer};
    return system;
}

Facility facility(int id, const char* type, double phi, double theta)
{
    return Facility{JsonId::fromNumber(id), QString::fromLatin1(type), phi, theta, 1};
}

// Ten facilities: two mining buildings (one of the three metal_ore hotspots
// stays free for the preview), two warehouses and six others, with
// four routes between them (the markers turn toward their first partner).
void loadFacilities(SurfaceState& surface)
{
    const char* types[] = {"mining_building", "warehouse", "refinery", "solar_plant", "mining_building",
                           "habitat",         "warehouse", "shipyard", "depot",       "research_lab"};
    surface.facilities.clear();
    for (int i = 0; i < 10; ++i) {
        surface.facilities.append(facility(100 + i, types[i], 0.3 + 0.25 * i, 0.6 * i));
    }
    surface.routes.clear();
    for (int i = 0; i < 4; ++i) {
        surface.routes.append(SurfaceRoute{JsonId::fromNumber(500 + i), JsonId::fromNumber(100 + 2 * i),
                                           JsonId::fromNumber(101 + 2 * i)});
    }
}

// Drives the event loop until `done` holds (at most 10 s).
template <typename Predicate> bool waitFor(Predicate done)
{
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The map and what surface mode needs around it, with the planet images from
// the client's resource pack. The API and realtime peers point nowhere: the
// benchmarks never refresh, they load the facilities into the surface state.
struct Bench
{
    ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    MemoryCredentialStore credentials;
    ApiClient api{QStringLiteral("http://127.0.0.1:9/api"), credentials};
    RealtimeChannel realtime{QStringLiteral("http://127.0.0.1:9")};
    SessionState session;
    SurfaceState surface;
    HudPort hud;
    CalibrationRecords calibration;
    ModelTemplates models{[this](const QString& path) { return store.open(path); }};
    world::SystemView view{[this](const QString& path) { return store.open(path); }, surface};
    std::unique_ptr<SurfaceMode> mode;
    int inlineRebuilds = 0;
    int rebuilds = 0;

    Bench()
    {
        view.setSynchronousLoads(true);
        view.buildSystemScene(benchSystem(), QSizeF(1280, 800), QSize(), 1.0);
        mode = newMode();
    }

    ~Bench()
    {
        mode->clearSurfaceObjects();
        view.teardownScene();
    }

    std::unique_ptr<SurfaceMode> newMode()
    {
        auto made =
            std::make_unique<SurfaceMode>(api, realtime, session, surface, view, hud, calibration, models);
        view.surfaceFrameStep = [m = made.get()](double t) { m->frameStep(t); };
        return made;
    }

    // A surface mode with an empty badge cache; the old one's objects leave the scene.
    void replaceMode()
    {
        mode->clearSurfaceObjects();
        mode = newMode();
    }

    const world::PlanetObject& object(double id) const { return *view.planetObject(JsonId::fromNumber(id)); }

    // Extractor template and planet luminance in their caches, as they are
    // after the first visit of a surface.
    bool warmCaches()
    {
        const QFuture<engine::ObjectPtr> extractor =
            models.ensureSurfaceModelTemplate(QStringLiteral("extractor"));
        if (!waitFor([&] { return extractor.isFinished(); }) || !extractor.result()) {
            return false;
        }
        for (const world::PlanetObject& planet : view.objects().planetObjects) {
            const QFuture<double> luminance =
                view.textures().textureLuminance(world::planetTexturePath(planet.planet));
            if (!waitFor([&luminance] { return luminance.isFinished(); })) {
                return false;
            }
        }
        // Cached now: a second request answers with a ready future.
        return std::all_of(
            view.objects().planetObjects.begin(), view.objects().planetObjects.end(),
            [this](const world::PlanetObject& planet) {
                return view.textures().textureLuminance(world::planetTexturePath(planet.planet)).isFinished();
            });
    }

    double luminance(const world::PlanetObject& planet)
    {
        const double value =
            view.textures().textureLuminance(world::planetTexturePath(planet.planet)).result();
        return std::isfinite(value) ? value : 0.5;
    }

    // One rebuild, until its objects are in the scene.
    bool rebuild(const world::PlanetObject& planet)
    {
        const int before = mode->rebuildsApplied();
        mode->rebuildSurfaceMarkers(planet);
        ++rebuilds;
        if (mode->rebuildsApplied() > before) {
            ++inlineRebuilds;
            return true;
        }
        return waitFor([&] { return mode->rebuildsApplied() > before; });
    }

    // Surface mode on the measured planet with the mining tool, the camera 3 R
    // out in front of the first metal_ore hotspot and the pointer on it (the
    // preview snaps) or `away` radians beside it (no snap).
    bool aimAtOre(float away)
    {
        const world::PlanetObject& ceres = object(measuredPlanetId);
        if (!view.focusPlanet(ceres.planet)) {
            return false;
        }
        surface.selectedTool = QStringLiteral("mining_building");
        const auto& states = mode->objects().hotspotStates;
        const auto ore = std::find_if(states.begin(), states.end(), [this](const HotspotState& s) {
            return s.resourceType == metalOreType && !surface.consumedHotspotKeys.contains(s.key);
        });
        if (ore == states.end()) {
            return false;
        }
        view.cancelCameraFlight();
        engine::PerspectiveCamera& camera = *view.context().camera;
        camera.position = ceres.worldPos + ore->normal * (3.0f * ceres.radius);
        camera.lookAt(ceres.worldPos);
        camera.updateWorldMatrix(true, false);
        vec3 side = glm::cross(ore->normal, vec3(0.0f, 1.0f, 0.0f));
        side = glm::dot(side, side) < 1e-6f ? vec3(1.0f, 0.0f, 0.0f) : glm::normalize(side);
        const vec3 direction = glm::normalize(ore->normal * std::cos(away) + side * std::sin(away));
        const vec3 ndc = camera.project(ceres.worldPos + direction * ceres.radius);
        const engine::vec2 pointer(ndc.x, ndc.y);
        mode->setPointerSource([pointer] { return pointer; });
        return true;
    }

    void leaveSurface()
    {
        view.showOverview();
        surface.selectedTool.reset();
        mode->hideGhost();
    }
};

Bench* bench = nullptr;

// ---- Rebuild ------------------------------------------------------------------

// One rebuild of the measured giant (3 resources, 9 hotspots, 10 facilities)
// with template, luminance and badge images cached: clearing the previous
// objects, hotspots, markers, consumption, until `rebuilt` was emitted.
void surfaceRebuildWarm(benchmark::State& state)
{
    Bench& b = *bench;
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    b.rebuild(ceres); // badges painted outside the measurement
    const int inlineBefore = b.inlineRebuilds;
    const int rebuildsBefore = b.rebuilds;
    for (auto _ : state) {
        if (!b.rebuild(ceres)) {
            state.SkipWithError("the rebuild was never applied");
            break;
        }
    }
    state.counters["hotspots"] = static_cast<double>(b.mode->objects().hotspotStates.size());
    state.counters["markers"] = static_cast<double>(b.mode->objects().facilityMarkers.size());
    state.counters["inline"] =
        static_cast<double>(b.inlineRebuilds - inlineBefore) / std::max(1, b.rebuilds - rebuildsBefore);
}
BENCHMARK(surfaceRebuildWarm)->Unit(benchmark::kMicrosecond);

// The first rebuild of a fresh surface mode (empty badge cache, fonts already
// loaded): the same rebuild plus the painting of its six badge images.
void surfaceRebuildCold(benchmark::State& state)
{
    Bench& b = *bench;
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    for (auto _ : state) {
        state.PauseTiming();
        b.replaceMode();
        state.ResumeTiming();
        if (!b.rebuild(ceres)) {
            state.SkipWithError("the rebuild was never applied");
            break;
        }
    }
    state.counters["painted"] = b.mode->hotspotTextures().paintedCount();
}
BENCHMARK(surfaceRebuildCold)->Unit(benchmark::kMillisecond);

// The parts of a warm rebuild on their own: the nine hotspot sprites of the
// measured giant (badges cached) into a scratch group, then released.
void generateHotspotsWarm(benchmark::State& state)
{
    Bench& b = *bench;
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    const double luma = b.luminance(ceres);
    HotspotTextures textures;
    {
        engine::Group warm;
        SurfaceObjects objects;
        generateHotspots(warm, ceres, hotspotVariant(luma), luma, objects, textures);
    }
    for (auto _ : state) {
        engine::Group scene;
        SurfaceObjects objects;
        generateHotspots(scene, ceres, hotspotVariant(luma), luma, objects, textures);
        benchmark::DoNotOptimize(objects.hotspotStates.data());
    }
}
BENCHMARK(generateHotspotsWarm)->Unit(benchmark::kMicrosecond);

// Ten sphere markers (10 × 10 segments each), turned and tagged, then released.
void sphereMarkers(benchmark::State& state)
{
    Bench& b = *bench;
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    const QList<Facility> marked = markedFacilities(b.surface.facilities);
    for (auto _ : state) {
        std::vector<engine::ObjectPtr> markers;
        markers.reserve(static_cast<std::size_t>(marked.size()));
        for (const Facility& f : marked) {
            engine::ObjectPtr marker = buildSphereMarker(ceres, f);
            tagFacility(*marker, f);
            markers.push_back(std::move(marker));
        }
        benchmark::DoNotOptimize(markers.data());
    }
}
BENCHMARK(sphereMarkers)->Unit(benchmark::kMicrosecond);

// The extractor model as the caches hold it, or null (and the benchmark marked skipped).
engine::ObjectPtr loadedExtractor(benchmark::State& state)
{
    engine::ObjectPtr extractor = bench->models.cached(QStringLiteral("extractor"));
    if (!extractor) {
        state.SkipWithError("no extractor model");
    }
    return extractor;
}

// Ten mining buildings as extractor copies of the loaded model: copy, pose,
// own platform materials, halos and lightning, each facing a partner.
void extractorMarkers(benchmark::State& state)
{
    Bench& b = *bench;
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    const engine::ObjectPtr extractor = loadedExtractor(state);
    if (!extractor) {
        return;
    }
    QList<Facility> mines;
    for (int i = 0; i < 10; ++i) {
        mines.append(facility(200 + i, "mining_building", 0.3 + 0.25 * i, 0.6 * i));
    }
    const engine::vec3 partner = surfacePoint(ceres.worldPos, ceres.radius, 1.4, 0.2);
    for (auto _ : state) {
        std::vector<engine::ObjectPtr> markers;
        markers.reserve(10);
        for (const Facility& f : mines) {
            MarkerParts parts;
            markers.push_back(buildExtractorMarker(ceres, f, *extractor, b.calibration, partner, parts));
        }
        benchmark::DoNotOptimize(markers.data());
    }
}
BENCHMARK(extractorMarkers)->Unit(benchmark::kMicrosecond);

// The lamps' pulse and the lightning of twenty extractors, on plain frames
// (arg 0: 16 ms apart, a flicker every fourth) and on flicker frames only (arg 1).
void extractorLamps(benchmark::State& state)
{
    Bench& b = *bench;
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    const engine::ObjectPtr extractor = loadedExtractor(state);
    if (!extractor) {
        return;
    }
    SurfaceObjects objects;
    std::vector<engine::ObjectPtr> keep;
    for (int i = 0; i < 20; ++i) {
        MarkerParts parts;
        keep.push_back(buildExtractorMarker(ceres,
                                            facility(300 + i, "mining_building", 0.2 + 0.13 * i, 0.3 * i),
                                            *extractor, b.calibration, std::nullopt, parts));
        objects.markerParts.insert(JsonId::fromNumber(300 + i), parts);
    }
    LampAnimator lamps;
    const double step = state.range(0) == 1 ? 0.056 : 0.016;
    double t = 0.0;
    for (auto _ : state) {
        t += step;
        lamps.animateExtractorLamps(t, objects);
    }
}
BENCHMARK(extractorLamps)->ArgName("flickerEveryFrame")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- Badge painting -----------------------------------------------------------

// Painting one badge image (and its texture) into an empty cache. Types:
// 0 metal_ore (two letters), 1 water (a colour emoji), 2 ore (an emoji with a
// variation selector); variant 0 dark, 1 light.
void paintHotspotImage(benchmark::State& state)
{
    const QString types[] = {QStringLiteral("metal_ore"), QStringLiteral("water"), QStringLiteral("ore")};
    const QString& type = types[state.range(0)];
    const HotspotVariant variant = state.range(1) == 0 ? HotspotVariant::Dark : HotspotVariant::Light;
    const std::uint32_t colour =
        variant == HotspotVariant::Light ? lightVariantColor(hotspotColor(type)) : hotspotColor(type);
    for (auto _ : state) {
        HotspotTextures textures;
        const HotspotImage image = textures.makeHotspotTexture(type, colour, variant);
        benchmark::DoNotOptimize(image.texture.get());
    }
    state.SetLabel(type.toStdString() + (variant == HotspotVariant::Light ? "/light" : "/dark"));
}
BENCHMARK(paintHotspotImage)
    ->ArgNames({"type", "light"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// ---- Per frame ----------------------------------------------------------------

// SurfaceMode::frameStep with the mining tool selected on the measured giant:
// hotspot shading, the preview's ray against the planet, the snap search and
// the pulse. Pointer on a free metal_ore hotspot (snapped=1) or 0.5 rad beside
// it (snapped=0).
void surfaceFrameStep(benchmark::State& state)
{
    Bench& b = *bench;
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    if (!b.rebuild(ceres) || !b.aimAtOre(state.range(0) != 0 ? 0.0f : 0.5f)) {
        state.SkipWithError("no free metal_ore hotspot to aim at");
        return;
    }
    b.mode->frameStep(0.0); // makes the preview once
    double t = 0.0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        b.mode->frameStep(t);
    }
    state.counters["snapped"] = b.surface.ghostSnappedIdx ? 1.0 : 0.0;
    state.counters["hotspots"] = static_cast<double>(b.mode->objects().hotspotStates.size());
    b.leaveSurface();
}
BENCHMARK(surfaceFrameStep)->ArgName("snapped")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// ---- Printed figures and the painted-once check --------------------------------

// The first rebuild of the process, then of a fresh surface mode.
bool printFirstRebuilds(Bench& b)
{
    const world::PlanetObject& ceres = b.object(measuredPlanetId);
    auto start = Clock::now();
    if (!b.rebuild(ceres)) {
        return false;
    }
    const double firstOfProcess = msSince(start);
    const int painted = b.mode->hotspotTextures().paintedCount();
    b.replaceMode();
    start = Clock::now();
    if (!b.rebuild(ceres)) {
        return false;
    }
    const double firstOfMode = msSince(start);
    start = Clock::now();
    b.rebuild(ceres);
    const double second = msSince(start);
    std::printf(
        "measured planet: giant, %d resources, %lld hotspots, %lld facility markers, luminance %.3f (%s "
        "badges)\n",
        static_cast<int>(ceres.planet.resources.size()),
        static_cast<long long>(b.mode->objects().hotspotStates.size()),
        static_cast<long long>(b.mode->objects().facilityMarkers.size()), b.luminance(ceres),
        hotspotVariant(b.luminance(ceres)) == HotspotVariant::Light ? "light" : "dark");
    std::printf("first rebuild of the process (font database loads, %d badges painted): %.1f ms\n", painted,
                firstOfProcess);
    std::printf("first rebuild of a fresh surface mode (%d badges painted): %.2f ms; the next one: %.3f ms "
                "(target <= 20)\n",
                b.mode->hotspotTextures().paintedCount(), firstOfMode, second);
    return true;
}

// Every planet rebuilt three times over, in a fresh surface mode: each badge
// key must have been painted once, and no rebuild after the first round
// paints anything.
bool checkPaintedOnce(Bench& b)
{
    b.replaceMode();
    QSet<QString> expected;
    int paintedAfterFirstRound = -1;
    for (int round = 0; round < 3; ++round) {
        for (const world::PlanetObject& planet : b.view.objects().planetObjects) {
            if (!b.rebuild(planet)) {
                std::printf("painted-once check: a rebuild was never applied\n");
                return false;
            }
            const HotspotVariant variant = hotspotVariant(b.luminance(planet));
            for (const PlanetResource& r : planet.planet.resources) {
                if (!r.resourceType || r.resourceType->isEmpty()) {
                    continue;
                }
                const std::uint32_t colour = hotspotColor(*r.resourceType);
                expected.insert(hotspotTextureKey(*r.resourceType, colour, HotspotVariant::Dark));
                expected.insert(hotspotTextureKey(
                    *r.resourceType, variant == HotspotVariant::Light ? lightVariantColor(colour) : colour,
                    HotspotVariant::Light));
            }
        }
        if (round == 0) {
            paintedAfterFirstRound = b.mode->hotspotTextures().paintedCount();
        }
    }
    int lightPlanets = 0;
    for (const world::PlanetObject& planet : b.view.objects().planetObjects) {
        lightPlanets += hotspotVariant(b.luminance(planet)) == HotspotVariant::Light ? 1 : 0;
    }
    const HotspotTextures& textures = b.mode->hotspotTextures();
    const int rebuilds = 3 * static_cast<int>(b.view.objects().planetObjects.size());
    const bool ok = textures.paintedCount() == expected.size() && textures.size() == expected.size() &&
                    paintedAfterFirstRound == textures.paintedCount();
    std::printf(
        "painted once per key: %d rebuilds of %d planets (%d with light badges): painted %d, cached %d, "
        "distinct keys %lld, painted after the first round %d -> %s\n",
        rebuilds, static_cast<int>(b.view.objects().planetObjects.size()), lightPlanets,
        textures.paintedCount(), textures.size(), static_cast<long long>(expected.size()),
        paintedAfterFirstRound, ok ? "ok" : "FAILED");
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    // Badges paint text: a QGuiApplication with fonts, no window needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);

    Bench b;
    bench = &b;
    if (!b.warmCaches()) {
        std::printf("the planet luminance never arrived\n");
        return 1;
    }
    loadFacilities(b.surface);
    if (!printFirstRebuilds(b)) {
        std::printf("the first rebuild was never applied\n");
        return 1;
    }
    const bool paintedOnce = checkPaintedOnce(b);
    std::fflush(stdout);

    b.replaceMode();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("rebuilds applied inline (no event-loop wait): %d of %d\n", b.inlineRebuilds, b.rebuilds);
    bench = nullptr;
    return paintedOnce ? 0 : 1;
}
