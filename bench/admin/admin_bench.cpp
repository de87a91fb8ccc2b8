// The admin overlay's redraw over a surface with 3 mining buildings and 6
// drones (the target select then lists 12 options).
//
//   overlaySnapshot  AdminOverlay::draw with no view attached: the snapshot
//                    (state, target options, tuning fields, presets)
//   overlayRedraw    draw() under the overlay view, then the next frame's
//                    polish and scene-graph sync: bindings, the select's
//                    model, layout, nodes. Drawn offscreen through a render
//                    control; the frame's render is reported apart
//                    ("render_ms"), as are the parts (draw_ms, polish_ms, sync_ms) and
//                    "idle_render_ms", the render of the next frame with nothing changed.
//   tests/support/run-with-display build/ci/bench/admin/admin_bench --benchmark_repetitions=5

#include "admin_overlay.h"
#include "api_client.h"
#include "credential_store.h"
#include "fonts.h"
#include "offscreen_quick.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AdminPlugin)

using namespace velmora;

namespace {

using bench::FrameCost;
using bench::ms;

admin::AdminTargets surfaceTargets()
{
    admin::AdminTargets targets;
    targets.buildings = 3;
    for (int i = 0; i < 6; ++i) {
        targets.droneRouteIds.append(QStringLiteral("route-%1-abcdef").arg(i));
    }
    return targets;
}

// The overlay's records and controller, as the client holds them.
struct OverlayRig
{
    OverlayRig()
        : api(QStringLiteral("http://127.0.0.1:9/api"), credentials),
          overlay(state, session, api, calibration, nullptr, QStringLiteral("demo"))
    {
        session.isAdminSession = true;
        state.menuOpen = true;
        state.lastFeedback =
            QStringLiteral("OK: bob reset.\nCredits apres reset: 1600\nWipe action log: non\n"
                           "Supprimes -> inv:1, fac:2, pf:1, routes:1, orders:0, trades:0, "
                           "contracts:0, research:3, logs:0");
        overlay.ports.targets = [] { return surfaceTargets(); };
    }

    MemoryCredentialStore credentials;
    ApiClient api;
    SessionState session;
    AdminState state;
    surface::CalibrationRecords calibration;
    admin::AdminOverlay overlay;
};

void overlaySnapshot(benchmark::State& state)
{
    OverlayRig rig;
    for (auto _ : state) {
        rig.overlay.draw();
        benchmark::DoNotOptimize(rig.overlay.snapshot());
    }
}
BENCHMARK(overlaySnapshot)->Unit(benchmark::kMicrosecond);

// The overlay view in a 1280 x 800 offscreen window through a render control.
class OverlayView
{
public:
    OverlayView() : quick_(size)
    {
        engine_ = std::make_unique<QQmlEngine>();
        overlayItem_ = std::make_unique<QQuickItem>();
        overlayItem_->setObjectName(QStringLiteral("admin-overlay"));
        overlayItem_->setParentItem(quick_.root());
        overlayItem_->setSize(size);
        rig_ = std::make_unique<OverlayRig>();
        rig_->overlay.setEngine(engine_.get());
        rig_->overlay.ports.findOverlay = [this] { return overlayItem_.get(); };
        rig_->overlay.draw();
        if (!rig_->overlay.view()) {
            bench::fail("the overlay view was not built");
        }
        for (int i = 0; i < 5; ++i) {
            frame();
        }
    }

    ~OverlayView()
    {
        quick_.makeCurrent();
        rig_.reset();
        overlayItem_.reset();
        engine_.reset();
    }

    OverlayView(const OverlayView&) = delete;
    OverlayView& operator=(const OverlayView&) = delete;

    FrameCost frame() { return quick_.frame(); }

    OverlayRig& rig() { return *rig_; }

    static constexpr QSize size{1280, 800};

private:
    bench::OffscreenQuick quick_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickItem> overlayItem_;
    std::unique_ptr<OverlayRig> rig_;
};

std::unique_ptr<OverlayView> theView;

void overlayRedraw(benchmark::State& state)
{
    if (!theView) {
        theView = std::make_unique<OverlayView>();
    }
    OverlayView& view = *theView;
    qint64 draw = 0, polish = 0, sync = 0, render = 0, idleRender = 0;
    int i = 0;
    for (auto _ : state) {
        // Alternate the target so that the select's choice changes as a click would.
        view.rig().state.gizmoTargetIdx = i++ % 6;
        QElapsedTimer clock;
        clock.start();
        view.rig().overlay.draw();
        const qint64 drawn = clock.nsecsElapsed();
        const FrameCost cost = view.frame();
        state.SetIterationTime(ms(drawn + cost.polish + cost.sync) / 1e3);
        draw += drawn;
        polish += cost.polish;
        sync += cost.sync;
        render += cost.render;
        const FrameCost still = view.frame();
        idleRender += still.render;
    }
    const auto average = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["draw_ms"] = average(ms(draw));
    state.counters["polish_ms"] = average(ms(polish));
    state.counters["sync_ms"] = average(ms(sync));
    state.counters["render_ms"] = average(ms(render));
    state.counters["idle_render_ms"] = average(ms(idleRender));
}
BENCHMARK(overlayRedraw)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The view lays its texts out in the faces the client ships.
    registerAppFonts(ResourceStore::fromPack(velmoraResourcePack()).value());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theView.reset();
    return 0;
}
