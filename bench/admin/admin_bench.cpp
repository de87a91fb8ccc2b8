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
#include "resource_store.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlEngine>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_AdminPlugin)

using namespace velmora;

namespace {

double ms(qint64 nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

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

struct FrameCost
{
    qint64 polish = 0;
    qint64 sync = 0;
    qint64 render = 0;
};

// The overlay view in a 1280 x 800 offscreen window through a render control.
class OverlayView
{
public:
    OverlayView()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        context_ = std::make_unique<QOpenGLContext>();
        context_->create();
        surface_ = std::make_unique<QOffscreenSurface>();
        surface_->setFormat(context_->format());
        surface_->create();
        if (!context_->isValid() || !surface_->isValid() || !context_->makeCurrent(surface_.get())) {
            fail("no OpenGL context");
        }
        control_ = std::make_unique<QQuickRenderControl>();
        window_ = std::make_unique<QQuickWindow>(control_.get());
        window_->setGeometry(0, 0, size.width(), size.height());
        window_->contentItem()->setSize(size);
        window_->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(context_.get()));
        if (!control_->initialize()) {
            fail("the render control did not start");
        }
        QOpenGLFunctions* gl = context_->functions();
        gl->glGenTextures(1, &texture_);
        gl->glBindTexture(GL_TEXTURE_2D, texture_);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        window_->setRenderTarget(QQuickRenderTarget::fromOpenGLTexture(texture_, size));

        engine_ = std::make_unique<QQmlEngine>();
        overlayItem_ = std::make_unique<QQuickItem>();
        overlayItem_->setObjectName(QStringLiteral("admin-overlay"));
        overlayItem_->setParentItem(window_->contentItem());
        overlayItem_->setSize(size);
        rig_ = std::make_unique<OverlayRig>();
        rig_->overlay.setEngine(engine_.get());
        rig_->overlay.ports.findOverlay = [this] { return overlayItem_.get(); };
        rig_->overlay.draw();
        if (!rig_->overlay.view()) {
            fail("the overlay view was not built");
        }
        for (int i = 0; i < 5; ++i) {
            frame();
        }
    }

    ~OverlayView()
    {
        context_->makeCurrent(surface_.get());
        rig_.reset();
        overlayItem_.reset();
        engine_.reset();
        window_.reset();
        control_.reset();
        context_->functions()->glDeleteTextures(1, &texture_);
        context_->doneCurrent();
    }

    OverlayView(const OverlayView&) = delete;
    OverlayView& operator=(const OverlayView&) = delete;

    FrameCost frame()
    {
        FrameCost cost;
        QElapsedTimer clock;
        clock.start();
        control_->polishItems();
        cost.polish = clock.nsecsElapsed();
        control_->beginFrame();
        const qint64 begun = clock.nsecsElapsed();
        control_->sync();
        cost.sync = clock.nsecsElapsed() - begun;
        const qint64 synced = clock.nsecsElapsed();
        control_->render();
        control_->endFrame();
        context_->functions()->glFinish();
        cost.render = clock.nsecsElapsed() - synced;
        return cost;
    }

    OverlayRig& rig() { return *rig_; }

    static constexpr QSize size{1280, 800};

private:
    [[noreturn]] static void fail(const char* why)
    {
        std::fprintf(stderr, "%s\n", why);
        std::exit(2);
    }

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QQuickRenderControl> control_;
    std::unique_ptr<QQuickWindow> window_;
    GLuint texture_ = 0;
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
