// The research panel open in the HUD over a frosted backdrop, drawn offscreen
// through a render control at the window sizes players use.
//
//   researchStill/W/H    frames with nothing moving: the reference
//   researchScroll/W/H   frames while the panel's body scrolls: 500 px of
//                        travel over the 120 frames (down and back, in 100 px
//                        legs, since at 1280 × 800 the tree fits and the body
//                        has no range of its own), one step per frame
//   researchViewRepeat   renderResearchPanel with what is shown, then the
//                        frame's polish and sync (the periodic refresh)
//   researchViewChange   the same alternating two research states
// Time: one frame's polish, sync and render (finished), or for the view
// cases the drawing plus polish and sync, render reported apart. Counters:
// "edge_paints", the edges painted during the run (scrolling and repeats
// should keep it at 0); "nodes_recreated", node items destroyed or added;
// "cpu_ms", the process's CPU per frame, the software rasteriser's threads
// included: steadier than the wall time while other work shares the machine.
//   tests/support/run-with-display build/ci/bench/hud/research_bench --benchmark_repetitions=5

#include "fonts.h"
#include "hud_frame.h"
#include "offscreen_quick.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <map>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)

using namespace velmora;
using velmora::bench::FrameCost;
using velmora::bench::ms;

namespace {

void collect(QQuickItem* root, const QString& name, QList<QPointer<QQuickItem>>& found)
{
    if (root->objectName() == name) {
        found.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collect(child, name, found);
    }
}

QQuickItem* findOne(QQuickItem* root, const QString& name)
{
    QList<QPointer<QQuickItem>> found;
    collect(root, name, found);
    if (found.isEmpty()) {
        bench::fail(qPrintable(QStringLiteral("no item ") + name));
    }
    return found.constFirst();
}

const QStringList researchStates[] = {{QStringLiteral("basic_transport")},
                                      {QStringLiteral("basic_transport"), QStringLiteral("metallurgy")}};

// The HUD layer with the research panel open, over a gradient standing in for
// the blurred map that the panels' frosted glass samples.
class ResearchView
{
public:
    explicit ResearchView(QSize size) : quick_(size)
    {
        hud_.installHud(HudCallbacks{});
        hud_.renderResearchPanel(researchStates[0], 450);

        QQmlComponent component(&engine_);
        component.setData(R"(
            import QtQuick
            import Velmora.Theme
            import Velmora.Hud
            Item {
                id: root
                required property HudFrame hud
                Rectangle {
                    id: sky
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0; color: "#101a3a" }
                        GradientStop { position: 1; color: "#3a1a30" }
                    }
                }
                ShaderEffectSource {
                    id: glass
                    anchors.fill: parent
                    sourceItem: sky
                    visible: false
                }
                Component.onCompleted: Theme.backdrop = glass
                HudLayer { anchors.fill: parent; hud: root.hud }
            })",
                          QUrl(QStringLiteral("qrc:/research_bench.qml")));
        root_.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("hud"), QVariant::fromValue(&hud_)}})));
        if (!root_) {
            bench::fail(qPrintable(component.errorString()));
        }
        root_->setSize(size);
        root_->setParentItem(quick_.root());
        hud_.toggleFlyoutPanel(QStringLiteral("research"));

        QQuickItem* panel = findOne(root_.get(), QStringLiteral("hud-fp-research"));
        body_ = findOne(panel, QStringLiteral("fp-body"));
        edges_ = findOne(panel, QStringLiteral("rt-edges"));
        // Let the fade-in finish (its timer runs on the event loop), then draw
        // a few frames so that glyph caches and shaders exist.
        QElapsedTimer fade;
        fade.start();
        while (fade.elapsed() < 400) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            quick_.frame();
        }
        for (int i = 0; i < 5; ++i) {
            quick_.frame();
        }
    }

    ~ResearchView()
    {
        quick_.makeCurrent();
        root_.reset();
    }

    ResearchView(const ResearchView&) = delete;
    ResearchView& operator=(const ResearchView&) = delete;

    FrameCost frame() { return quick_.frame(); }
    HudFrame& hud() { return hud_; }
    void scrollTo(qreal y) { body_->setProperty("contentY", y); }
    int edgePaints() const { return edges_->property("paintCount").toInt(); }
    QList<QPointer<QQuickItem>> nodes()
    {
        QList<QPointer<QQuickItem>> found;
        collect(root_.get(), QStringLiteral("rt-node"), found);
        return found;
    }

private:
    bench::OffscreenQuick quick_;
    HudFrame hud_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickItem> root_;
    QQuickItem* body_ = nullptr;
    QQuickItem* edges_ = nullptr;
};

// One view per size, made on first use and gone before the application.
std::map<std::pair<int, int>, std::unique_ptr<ResearchView>> theViews;
ResearchView& researchView(int width, int height)
{
    // One render control at a time: the others' contexts stay untouched.
    auto& view = theViews[{width, height}];
    if (!view) {
        view = std::make_unique<ResearchView>(QSize(width, height));
    }
    return *view;
}

double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int recreated(const QList<QPointer<QQuickItem>>& before, const QList<QPointer<QQuickItem>>& after)
{
    int changed = 0;
    for (const QPointer<QQuickItem>& node : before) {
        changed += node.isNull() ? 1 : 0;
    }
    for (const QPointer<QQuickItem>& node : after) {
        changed += before.contains(node) ? 0 : 1;
    }
    return changed;
}

// 500 px of travel in 100 px legs over 120 frames: 0 → 100 → 0 → …
qreal scrollAt(int frame)
{
    const qreal travel = 500.0 * frame / 120.0;
    const qreal leg = std::fmod(travel, 200.0);
    return leg <= 100.0 ? leg : 200.0 - leg;
}

void frameCase(benchmark::State& state, bool scrolling)
{
    ResearchView& view = researchView(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    view.scrollTo(0);
    view.frame();
    const QList<QPointer<QQuickItem>> before = view.nodes();
    const int paintsBefore = view.edgePaints();
    qint64 polish = 0;
    qint64 sync = 0;
    qint64 render = 0;
    int frame = 0;
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        if (scrolling) {
            view.scrollTo(scrollAt(++frame % 121));
        }
        const FrameCost cost = view.frame();
        state.SetIterationTime(ms(cost.total()) / 1e3);
        polish += cost.polish;
        sync += cost.sync;
        render += cost.render;
    }
    const double cpu = processCpuMs() - cpuBefore;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto average = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["edge_paints"] = view.edgePaints() - paintsBefore;
    state.counters["nodes_recreated"] = recreated(before, view.nodes());
    state.counters["nodes"] = static_cast<double>(before.size());
    state.counters["cpu_ms"] = average(cpu);
    state.counters["polish_ms"] = average(ms(polish));
    state.counters["sync_ms"] = average(ms(sync));
    state.counters["render_ms"] = average(ms(render));
}
void researchStill(benchmark::State& state)
{
    frameCase(state, false);
}
void researchScroll(benchmark::State& state)
{
    frameCase(state, true);
}
BENCHMARK(researchStill)->Args({1280, 800})->Args({1024, 600})->UseManualTime()->Iterations(120)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(researchScroll)->Args({1280, 800})->Args({1024, 600})->UseManualTime()->Iterations(120)
    ->Unit(benchmark::kMillisecond);

void viewCase(benchmark::State& state, bool changed)
{
    ResearchView& view = researchView(1280, 800);
    view.hud().renderResearchPanel(researchStates[0], 450);
    view.frame();
    const QList<QPointer<QQuickItem>> before = view.nodes();
    const int paintsBefore = view.edgePaints();
    qint64 render = 0;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        view.hud().renderResearchPanel(researchStates[changed ? ++i % 2 : 0], 450);
        const qint64 drawn = clock.nsecsElapsed();
        const FrameCost cost = view.frame();
        state.SetIterationTime(ms(drawn + cost.polish + cost.sync) / 1e3);
        render += cost.render;
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.counters["edge_paints"] = view.edgePaints() - paintsBefore;
    state.counters["nodes_recreated"] = recreated(before, view.nodes());
    state.counters["render_ms"] = benchmark::Counter(ms(render), benchmark::Counter::kAvgIterations);
}
void researchViewRepeat(benchmark::State& state)
{
    viewCase(state, false);
}
void researchViewChange(benchmark::State& state)
{
    viewCase(state, true);
}
BENCHMARK(researchViewRepeat)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(researchViewChange)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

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
    theViews.clear();
    return 0;
}
