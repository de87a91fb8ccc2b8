// The empire panel with 50 members, one presence event at a time (a member
// going on or off line, another each time):
//
//   presenceCpp   the presence handler and the member list's drawing, with no
//                 view attached
//   presenceView  the same under the panel's view, then the next frame's
//                 polish and scene-graph sync: bindings, layout, nodes. The
//                 view is drawn offscreen through a render control, so each
//                 frame step is timed on its own with no window system or
//                 read-back in between. "render_ms" is the frame's drawing,
//                 not counted in the time; "recreated" the row delegates
//                 destroyed per event (0 expected: the row changes in place).
//   tests/support/run-with-display build/ci/bench/hud/empire_bench --benchmark_repetitions=5

#include "empire_panel.h"
#include "fonts.h"
#include "hud_frame.h"
#include "offscreen_quick.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)

using namespace velmora;

namespace {

constexpr int memberCount = 50;

QJsonObject stateAnswer()
{
    QJsonArray members;
    for (int i = 0; i < memberCount; ++i) {
        members.append(QJsonObject{
            {QStringLiteral("playerId"), i + 1},
            {QStringLiteral("username"), QStringLiteral("Commandant %1").arg(i + 1)},
            {QStringLiteral("online"), i % 3 != 0},
            {QStringLiteral("role"), i == 0 ? QStringLiteral("owner") : QStringLiteral("member")}});
    }
    return QJsonObject{{QStringLiteral("members"), members}};
}

// A HUD whose empire panel is open with 50 members, its presence listener at hand.
struct OpenPanel
{
    OpenPanel()
    {
        EmpirePorts ports;
        ports.onMemberPresence = [this](RealtimeChannel::PresenceListener l) {
            presence = std::move(l);
            return Unsubscribe([this] { presence = nullptr; });
        };
        ports.onPlayerActivity = [this](RealtimeChannel::ActivityListener l) {
            activity = std::move(l);
            return Unsubscribe([this] { activity = nullptr; });
        };
        ports.requestState = [] {
            QPromise<QJsonValue> promise;
            promise.start();
            promise.addResult(stateAnswer());
            promise.finish();
            return promise.future();
        };
        installEmpirePanel(hud, std::move(ports));
        hud.installHud(HudCallbacks{});
        hud.toggleFlyoutPanel(QStringLiteral("empire"));
        for (int i = 0; i < 5 && hud.empire()->loading(); ++i) {
            QCoreApplication::processEvents();
        }
        // A few members somewhere, so rows carry an activity line too.
        for (int i = 0; i < memberCount; i += 4) {
            activity({json::JsonId::fromNumber(i + 1), QStringLiteral("surface"), QStringLiteral("Kepler")});
        }
        if (hud.empire()->rows().size() != memberCount) {
            std::fprintf(stderr, "the member list did not load\n");
            std::exit(2);
        }
    }

    // The next event: member `i` (cycling) flips its presence.
    void nextPresence()
    {
        const int index = next++ % memberCount;
        online[index] = !online[index];
        presence({json::JsonId::fromNumber(index + 1), online[index]});
    }

    HudFrame hud;
    RealtimeChannel::PresenceListener presence;
    RealtimeChannel::ActivityListener activity;
    int next = 0;
    bool online[memberCount] = {};
};

void presenceCpp(benchmark::State& state)
{
    OpenPanel open;
    for (auto _ : state) {
        open.nextPresence();
    }
}
BENCHMARK(presenceCpp)->Unit(benchmark::kMicrosecond);

using bench::ms;

// The panel's view over an open panel, drawn offscreen through a render control.
class EmpireView
{
public:
    EmpireView() : quick_(size)
    {
        engine_ = std::make_unique<QQmlEngine>();
        QQmlComponent component(
            engine_.get(),
            QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Hud/EmpirePanelView.qml")));
        view_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("panel"), QVariant::fromValue(open_.hud.empire())}})));
        if (!view_) {
            bench::fail(qPrintable(component.errorString()));
        }
        view_->setParentItem(quick_.root());
        // The flyout body's width at 1280 × 800.
        view_->setWidth(640 - 28);
        for (int i = 0; i < 5; ++i) {
            frame();
        }
    }

    ~EmpireView()
    {
        quick_.makeCurrent();
        view_.reset();
        engine_.reset();
    }

    EmpireView(const EmpireView&) = delete;
    EmpireView& operator=(const EmpireView&) = delete;

    // Polish and sync (timed together), then the drawing.
    std::pair<qint64, qint64> frame()
    {
        const bench::FrameCost cost = quick_.frame();
        return {cost.polish + cost.sync, cost.render};
    }

    OpenPanel& open() { return open_; }
    QQuickItem* view() { return view_.get(); }

    static constexpr QSize size{640, 800};

private:
    OpenPanel open_;
    bench::OffscreenQuick quick_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickItem> view_;
};

void collectRows(QQuickItem* root, QList<QPointer<QQuickItem>>& rows)
{
    if (root->objectName() == u"em-row") {
        rows.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collectRows(child, rows);
    }
}

std::unique_ptr<EmpireView> theView;

void presenceView(benchmark::State& state)
{
    if (!theView) {
        theView = std::make_unique<EmpireView>();
    }
    EmpireView& view = *theView;
    double recreated = 0;
    double rows = 0;
    qint64 render = 0;
    for (auto _ : state) {
        QList<QPointer<QQuickItem>> before;
        collectRows(view.view(), before);
        rows += before.size();
        QElapsedTimer clock;
        clock.start();
        view.open().nextPresence();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 handled = clock.nsecsElapsed();
        const auto [update, drawing] = view.frame();
        state.SetIterationTime(ms(handled + update) / 1e3);
        render += drawing;
        for (const QPointer<QQuickItem>& row : before) {
            recreated += row.isNull() ? 1 : 0;
        }
    }
    const auto average = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["rows"] = average(rows);
    state.counters["recreated"] = average(recreated);
    state.counters["render_ms"] = average(ms(render));
}
BENCHMARK(presenceView)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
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
