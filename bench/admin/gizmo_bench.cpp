// What one pointer move of a gizmo drag costs after the gizmo has moved its
// object: the write-back into the live calibration record and the admin
// overlay's fields brought in line (the overlay drawn, no view attached). The
// record goes to the per-user settings once, when the drag ends: that store
// is measured apart.
//
//   extractorMove/mode  an extractor marker (0 move, 1 turn, 2 scale)
//   droneTurn           a frozen drone turned
//   dragEndStore        the extractor tuning written to the settings file
//   tests/support/run-with-display build/ci/bench/admin/gizmo_bench --benchmark_repetitions=5

#include "admin_overlay.h"
#include "api_client.h"
#include "credential_store.h"
#include "engine/nodes.h"
#include "gizmo_writeback.h"
#include "transport_routes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <numbers>

using namespace velmora;

namespace {

struct Rig
{
    Rig()
        : api(QStringLiteral("http://127.0.0.1:9/api"), credentials),
          overlay(state, session, api, calibration, &store, QStringLiteral("demo"))
    {
        session.isAdminSession = true;
        state.menuOpen = true;
        overlay.draw();
    }

    MemoryCredentialStore credentials;
    ApiClient api;
    SessionState session;
    AdminState state;
    surface::CalibrationRecords calibration;
    surface::SettingsCalibrationStore store;
    admin::AdminOverlay overlay;
};

void extractorMove(benchmark::State& state)
{
    Rig rig;
    const auto mode = static_cast<admin::GizmoMode>(state.range(0));
    surface::ExtractorGizmoContext context{{0.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 2.0f, 0.18f, 0.4f};
    engine::Group marker;
    marker.position = context.basePos;
    marker.scale = engine::vec3(0.03f);
    int step = 0;
    for (auto _ : state) {
        // What the gizmo did since the last move.
        const float s = static_cast<float>(++step % 100) * 0.001f;
        marker.position = context.basePos + context.outward * s;
        marker.scale = engine::vec3(0.03f + s);
        marker.quaternion = glm::angleAxis(s, engine::vec3(0.0f, 1.0f, 0.0f));
        rig.calibration.extractor = admin::extractorWriteBack(rig.calibration.extractor, mode, marker, context);
        rig.overlay.calibrationWritten();
    }
}
BENCHMARK(extractorMove)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void droneTurn(benchmark::State& state)
{
    Rig rig;
    std::vector<surface::DroneEntry> drones{
        surface::DroneEntry{std::make_shared<engine::Group>(), JsonId::fromNumber(1), {}, true}};
    drones.front().flight.arc = surface::makeRouteArc({0.3, 0.9, 0.2}, {-0.5, 0.6, 0.7});
    drones.front().flight.radius = 2.0;
    surface::flyDrones(1.0, drones, rig.calibration.drone);
    engine::Object3D& drone = *drones.front().line;
    const admin::DroneDragStart start{glm::dquat(drone.quaternion), rig.calibration.drone};
    int step = 0;
    for (auto _ : state) {
        const double angle = static_cast<double>(++step % 100) * 0.01;
        drone.quaternion = engine::quat(glm::angleAxis(angle, glm::dvec3(0.0, 1.0, 0.0)) * start.pose);
        rig.calibration.drone =
            admin::droneWriteBack(rig.calibration.drone, admin::GizmoMode::Rotate, drone, 0.08, start);
        benchmark::DoNotOptimize(rig.calibration.drone);
    }
}
BENCHMARK(droneTurn)->Unit(benchmark::kMicrosecond);

void dragEndStore(benchmark::State& state)
{
    Rig rig;
    int step = 0;
    for (auto _ : state) {
        rig.calibration.extractor.scaleMul = 0.1 + static_cast<double>(++step % 100) * 0.001;
        surface::saveExtractorTuning(rig.store, rig.calibration.extractor);
    }
}
BENCHMARK(dragEndStore)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The settings go to a throwaway place, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-bench"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
