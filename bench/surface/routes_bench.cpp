// Transport route benchmarks, headless (no GL context: nothing is drawn).
//
//   - flyDrones: the per-frame drone step for 200 drones with the default
//     calibration (target ≤ 0.1 ms per frame). A counting allocator wraps the
//     whole program; the case reports the heap allocations per frame, and the
//     program exits non-zero when the drone step allocated at all.
//   - buildRoutes: the lines and drones of a rebuild for 50 routes, with copies
//     of the real drone model and with stand-in spheres (reported, no target).
//
//   build/release/bench/surface/routes_bench --benchmark_repetitions=5

#include "engine/nodes.h"
#include "model_templates.h"
#include "resource_store.h"
#include "surface_objects.h"
#include "transport_routes.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> heapAllocations{0};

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

using namespace velmora;
using namespace velmora::surface;
using engine::vec3;

namespace {

bool droneStepAllocated = false;
engine::ObjectPtr droneModel;

Facility facility(int id, const char* type, double phi, double theta)
{
    return Facility{JsonId::fromNumber(id), QString::fromLatin1(type), phi, theta, 1};
}

// `count` facilities spread over a planet, and `routes` routes between them,
// many sharing a destination.
struct Network
{
    QList<Facility> facilities;
    QList<SurfaceRoute> routes;
};

Network network(int facilityCount, int routeCount)
{
    Network n;
    for (int i = 0; i < facilityCount; ++i) {
        n.facilities.append(facility(i + 1, i % 3 == 0 ? "mining_building" : "warehouse",
                                     0.3 + 2.5 * i / facilityCount, 0.7 * i));
    }
    for (int i = 0; i < routeCount; ++i) {
        const int from = i % facilityCount + 1;
        const int to = (i * 7 + 3) % facilityCount + 1;
        n.routes.append(
            SurfaceRoute{JsonId::fromNumber(1000 + i), JsonId::fromNumber(from), JsonId::fromNumber(to)});
    }
    return n;
}

void flyDronesCase(benchmark::State& state)
{
    const Network net = network(60, 200);
    engine::Scene scene;
    SurfaceObjects objects;
    const CalibrationRecords calibration;
    buildRouteObjects(scene, vec3(120.0f, 0.0f, -40.0f), 2.0f, net.facilities, net.routes, calibration,
                      droneModel, objects);
    double t = 0.0;
    flyDrones(t, objects.droneMeshes, calibration.drone);
    const long long before = heapAllocations.load();
    long long frames = 0;
    for (auto _ : state) {
        t += 1.0 / 60.0;
        flyDrones(t, objects.droneMeshes, calibration.drone);
        benchmark::DoNotOptimize(objects.droneMeshes.front().line->position);
        ++frames;
    }
    const long long allocated = heapAllocations.load() - before;
    droneStepAllocated = droneStepAllocated || allocated > 0;
    state.counters["drones"] = static_cast<double>(objects.droneMeshes.size());
    state.counters["allocsPerFrame"] = frames ? static_cast<double>(allocated) / frames : 0.0;
}
BENCHMARK(flyDronesCase)->Name("flyDrones/200")->Unit(benchmark::kMicrosecond);

void buildRoutesCase(benchmark::State& state)
{
    const bool model = state.range(0) != 0;
    const Network net = network(30, 50);
    const CalibrationRecords calibration;
    engine::Scene scene;
    for (auto _ : state) {
        SurfaceObjects objects;
        buildRouteObjects(scene, vec3(120.0f, 0.0f, -40.0f), 2.0f, net.facilities, net.routes, calibration,
                          model ? droneModel : nullptr, objects);
        state.PauseTiming();
        scene.clear();
        state.ResumeTiming();
    }
    state.counters["routes"] = static_cast<double>(net.routes.size());
}
BENCHMARK(buildRoutesCase)
    ->Name("buildRoutes/50")
    ->ArgName("droneModel")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    QCoreApplication app(argc, argv);
    ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    ModelTemplates models{[&store](const QString& path) { return store.open(path); }};
    // The template is decoded off this thread and cached on it: keep the event loop going.
    models.ensureSurfaceModelTemplate(QStringLiteral("drone"));
    const QDeadlineTimer deadline(10000);
    while (!models.cached(QStringLiteral("drone")) && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
    }
    droneModel = models.cached(QStringLiteral("drone"));
    std::printf("drone model: %s\n", droneModel ? "loaded" : "MISSING (spheres stand in)");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    droneModel.reset();
    std::printf("drone step heap allocations: %s\n", droneStepAllocated ? "SOME (FAILED)" : "none");
    return droneStepAllocated ? 1 : 0;
}
