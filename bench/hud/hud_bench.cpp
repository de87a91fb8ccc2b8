// marketPanelCpp, marketViewUpdate, marketViewRepeat, marketViewRebuild: the
// market panel with 20 sale routes of 3 stock lines (see marketViewCase).
//
// researchPanelRepeat, researchPanelChange: the research panel's drawing
// (palette locks, node statuses, edges) with the same or a changed state.
//
// The planet panel of a giant planet with 3 deposits and 40 facilities (one
// warehouse, 39 mining buildings at mixed levels, some idle).
//
//   panelSnapshot    the content the panel is filled from (planetPanelContent)
//   renderPanelCpp   HudFrame::renderPlanetPanel with no view attached
//   panelViewUpdate  renderPlanetPanel with data that changed (one level, one
//                    production figure) under the panel view, then the next
//                    frame's polish and scene-graph sync: bindings, delegates,
//                    layout, nodes. The view is drawn offscreen through a
//                    render control, so each frame step is timed on its own
//                    and no window-system or read-back cost gets in.
//   panelViewRepeat  the same with data equal to what is shown
// The view cases also report, per update: "recreated", the row delegates
// (stat, deposit and facility rows) destroyed, which a repeat with equal data
// should keep at 0; the parts of the time (bind_ms, delete_ms, polish_ms,
// sync_ms); render_ms, the frame's drawing, not counted in the time; idle_ms
// and idle_render_ms, the same steps of a frame with nothing changed.
//   tests/support/run-with-display build/ci/bench/hud/hud_bench --benchmark_repetitions=5

#include "fonts.h"
#include "hud_frame.h"
#include "market_panel.h"
#include "offscreen_quick.h"
#include "planet_panel.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)

using namespace velmora;

namespace {

PlanetRecord giantPlanet()
{
    PlanetRecord p;
    p.id = JsonId::fromText(QStringLiteral("p1"));
    p.name = QStringLiteral("Aurelia Prime");
    p.biome = QStringLiteral("volcanic");
    p.size = QStringLiteral("giant");
    p.resources = {
        {QStringLiteral("metal_ore"), 0.8}, {QStringLiteral("water"), 0.5}, {QStringLiteral("fuel"), 0.2}};
    return p;
}

QList<Facility> facilities(qint64 firstMiningLevel)
{
    QList<Facility> list;
    Facility warehouse;
    warehouse.id = JsonId::fromText(QStringLiteral("f0"));
    warehouse.facilityType = QStringLiteral("warehouse");
    warehouse.level = 1;
    list.append(warehouse);
    for (int i = 1; i < 40; ++i) {
        Facility f;
        f.id = JsonId::fromText(QStringLiteral("f%1").arg(i));
        f.facilityType = QStringLiteral("mining_building");
        f.level = i == 1 ? firstMiningLevel : 1 + i % 3;
        f.phi = 0.02 * i;
        f.theta = 0.1 * i;
        list.append(f);
    }
    return list;
}

PlanetStats stats(double metalPerTick)
{
    PlanetStats s;
    s.perTickOrder = {QStringLiteral("metal_ore"), QStringLiteral("metal"), QStringLiteral("energy")};
    s.perTick = {{QStringLiteral("metal_ore"), metalPerTick},
                 {QStringLiteral("metal"), 12},
                 {QStringLiteral("energy"), -5}};
    for (int i = 0; i < 40; ++i) {
        s.facilities.append({JsonId::fromText(QStringLiteral("f%1").arg(i)), i % 7 != 3});
    }
    s.credits = 1300;
    return s;
}

// Two data sets that differ in what shows, for alternating updates.
struct PanelData
{
    PlanetRecord planet = giantPlanet();
    std::optional<PlanetStats> stats;
    QList<Facility> facilities;
};
const PanelData& data(int variant)
{
    static const PanelData sets[] = {{giantPlanet(), stats(39), facilities(1)},
                                     {giantPlanet(), stats(40), facilities(2)}};
    return sets[variant % 2];
}

void panelSnapshot(benchmark::State& state)
{
    const PanelData& d = data(0);
    for (auto _ : state) {
        QVariantMap content = planetPanelContent(d.planet, d.stats, d.facilities);
        benchmark::DoNotOptimize(content);
    }
}
BENCHMARK(panelSnapshot)->Unit(benchmark::kMicrosecond);

void renderPanelCpp(benchmark::State& state)
{
    HudFrame hud;
    hud.installHud(HudCallbacks{});
    int i = 0;
    for (auto _ : state) {
        const PanelData& d = data(i++);
        hud.renderPlanetPanel(d.planet, d.stats, d.facilities);
    }
}
BENCHMARK(renderPanelCpp)->Unit(benchmark::kMicrosecond);

// The research panel's drawing with no view attached: the palette's locks,
// the nodes' statuses and the edges. "Repeat" draws what is shown already (the
// periodic refresh's usual case), "change" alternates two research states.
void researchPanelCase(benchmark::State& state, bool changed)
{
    HudFrame hud;
    hud.installHud(HudCallbacks{});
    const QStringList states[] = {{QStringLiteral("basic_transport")},
                                  {QStringLiteral("basic_transport"), QStringLiteral("metallurgy")}};
    int i = 0;
    for (auto _ : state) {
        hud.renderResearchPanel(states[changed ? i++ % 2 : 0], 450);
    }
}
void researchPanelRepeat(benchmark::State& state)
{
    researchPanelCase(state, false);
}
void researchPanelChange(benchmark::State& state)
{
    researchPanelCase(state, true);
}
BENCHMARK(researchPanelRepeat)->Unit(benchmark::kMicrosecond);
BENCHMARK(researchPanelChange)->Unit(benchmark::kMicrosecond);

void collect(QQuickItem* root, QList<QPointer<QQuickItem>>& rows)
{
    static const QStringList names{QStringLiteral("pp-stat-row"), QStringLiteral("pp-res-row"),
                                   QStringLiteral("pp-fac-item")};
    if (names.contains(root->objectName())) {
        rows.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collect(child, rows);
    }
}

using bench::FrameCost;
using bench::ms;

// The planet panel view over a HUD frame in surface mode, drawn offscreen
// through a render control: each step of a frame is called, and so timed, on
// its own, with no window system, swap chain or read-back in between.
class PanelView
{
public:
    // `file` is the view drawn over the HUD frame, at `size`; `firstDraw`
    // fills the frame's content before the first frame.
    PanelView(const QString& file, QSize viewSize, const std::function<void(HudFrame&)>& firstDraw)
        : size(viewSize), quick_(viewSize)
    {
        hud_.installHud(HudCallbacks{});
        hud_.setSurfaceHudMode(true);

        engine_ = std::make_unique<QQmlEngine>();
        QQmlComponent component(engine_.get(),
                                QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Hud/") + file));
        // The planet panel takes the frame, the market's body its content.
        const QVariantMap properties =
            file == u"PlanetPanel.qml"
                ? QVariantMap{{QStringLiteral("hud"), QVariant::fromValue(&hud_)}}
                : QVariantMap{{QStringLiteral("panel"), QVariant::fromValue(hud_.market())}};
        panel_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!panel_) {
            bench::fail(qPrintable(component.errorString()));
        }
        panel_->setParentItem(quick_.root());

        firstDraw(hud_);
        // Let the slide-in finish (its timer runs on the event loop), then
        // draw a few frames so that glyph caches and shaders exist.
        QElapsedTimer slide;
        slide.start();
        while (slide.elapsed() < 400) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        for (int i = 0; i < 5; ++i) {
            frame();
        }
    }

    ~PanelView()
    {
        quick_.makeCurrent();
        panel_.reset();
        engine_.reset();
    }

    PanelView(const PanelView&) = delete;
    PanelView& operator=(const PanelView&) = delete;

    FrameCost frame() { return quick_.frame(); }

    HudFrame& hud() { return hud_; }
    QQuickItem* panel() { return panel_.get(); }

    // Row delegates destroyed since `before` was collected, with the time
    // their deferred deletion took.
    static int destroyed(const QList<QPointer<QQuickItem>>& before, qint64& nanoseconds)
    {
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nanoseconds = clock.nsecsElapsed();
        int gone = 0;
        for (const QPointer<QQuickItem>& row : before) {
            gone += row.isNull() ? 1 : 0;
        }
        return gone;
    }

    const QSize size;

private:
    HudFrame hud_;
    bench::OffscreenQuick quick_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickItem> panel_;
};

// Made on first use, gone before the application; one view at a time.
std::unique_ptr<PanelView> theView;
QString theViewFile;
PanelView& view(const QString& file, QSize size, const std::function<void(HudFrame&)>& firstDraw)
{
    if (!theView || theViewFile != file) {
        theView.reset();
        theView = std::make_unique<PanelView>(file, size, firstDraw);
        theViewFile = file;
    }
    return *theView;
}
PanelView& panelView()
{
    return view(QStringLiteral("PlanetPanel.qml"), QSize(400, 700), [](HudFrame& hud) {
        const PanelData& d = data(0);
        hud.renderPlanetPanel(d.planet, d.stats, d.facilities);
    });
}

// Updates with changed data (or equal data) and draws the next frame. The
// time measured is the view's whole update on the UI thread: renderPlanetPanel
// (bindings and delegates change at once), the deletion of replaced
// delegates, and the frame's polish and scene-graph sync. The frame's render
// is reported apart ("render_ms"); "idle_ms" and "idle_render_ms" are the
// polish and sync, and the render, of a frame with nothing changed.
void panelViewCase(benchmark::State& state, bool changed)
{
    PanelView& view = panelView();
    int variant = 0;
    const PanelData* shown = &data(variant);
    view.hud().renderPlanetPanel(shown->planet, shown->stats, shown->facilities);
    view.frame();
    double recreated = 0;
    double rows = 0;
    qint64 bind = 0;
    qint64 removal = 0;
    qint64 polish = 0;
    qint64 sync = 0;
    qint64 render = 0;
    qint64 idle = 0;
    qint64 idleRender = 0;
    for (auto _ : state) {
        QList<QPointer<QQuickItem>> before;
        collect(view.panel(), before);
        rows += before.size();
        if (changed) {
            shown = &data(++variant);
        }
        QElapsedTimer clock;
        clock.start();
        view.hud().renderPlanetPanel(shown->planet, shown->stats, shown->facilities);
        const qint64 bound = clock.nsecsElapsed();
        qint64 removed = 0;
        recreated += PanelView::destroyed(before, removed);
        const FrameCost cost = view.frame();
        state.SetIterationTime(ms(bound + removed + cost.polish + cost.sync) / 1e3);
        bind += bound;
        removal += removed;
        polish += cost.polish;
        sync += cost.sync;
        render += cost.render;
        const FrameCost still = view.frame();
        idle += still.polish + still.sync;
        idleRender += still.render;
    }
    const auto average = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["rows"] = average(rows);
    state.counters["recreated"] = average(recreated);
    state.counters["bind_ms"] = average(ms(bind));
    state.counters["delete_ms"] = average(ms(removal));
    state.counters["polish_ms"] = average(ms(polish));
    state.counters["sync_ms"] = average(ms(sync));
    state.counters["render_ms"] = average(ms(render));
    state.counters["idle_ms"] = average(ms(idle));
    state.counters["idle_render_ms"] = average(ms(idleRender));
}
void panelViewUpdate(benchmark::State& state)
{
    panelViewCase(state, true);
}
void panelViewRepeat(benchmark::State& state)
{
    panelViewCase(state, false);
}
BENCHMARK(panelViewUpdate)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(panelViewRepeat)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The market panel with 20 sale routes of 3 stock lines each, from two
// warehouses that alternate their stock (variant 0 or 1); `routeCount`
// routes are listed.
struct MarketData
{
    std::optional<GalacticMarket> market;
    QList<ShipRoute> routes;
    WarehouseInventories inventories;
};
MarketData marketData(int variant, int routeCount = 20)
{
    MarketData d;
    GalacticMarket m;
    m.id = JsonId::fromNumber(1);
    m.basePrices = {{QStringLiteral("metal_ore"), 2},
                    {QStringLiteral("metal_ingot"), 8},
                    {QStringLiteral("metal_plate"), 15}};
    m.basePricesOrder = {QStringLiteral("metal_ore"), QStringLiteral("metal_ingot"),
                         QStringLiteral("metal_plate")};
    d.market = m;
    for (int i = 0; i < routeCount; ++i) {
        d.routes.append({JsonId::fromNumber(100 + i), JsonId::fromNumber(i), 5.0 * (1 + i % 10)});
        d.inventories.insert(JsonId::fromNumber(i), {{QStringLiteral("metal_ore"), 1000.0 + 37 * i + variant},
                                                     {QStringLiteral("metal_ingot"), 120.0 + i + variant},
                                                     {QStringLiteral("metal_plate"), 16.0 * i + variant}});
    }
    return d;
}
const MarketData& marketSet(int variant)
{
    // Two sets of 20 routes with different stock, and the empty list.
    static const MarketData sets[] = {marketData(0), marketData(1), marketData(0, 0)};
    return sets[variant];
}

void renderMarket(HudFrame& hud, const MarketData& d)
{
    hud.renderMarketPanel(d.market, d.routes, d.inventories, marketTickSeconds, nullptr);
}

// The market panel's drawing with no view attached: the content of 20 route
// blocks of 3 lines from the records.
void marketPanelCpp(benchmark::State& state)
{
    HudFrame hud;
    hud.installHud(HudCallbacks{});
    int i = 0;
    for (auto _ : state) {
        renderMarket(hud, marketSet(i++ % 2));
    }
}
BENCHMARK(marketPanelCpp)->Unit(benchmark::kMicrosecond);

void collectMarketRows(QQuickItem* root, QList<QPointer<QQuickItem>>& rows)
{
    if (root->objectName() == u"mp-route" || root->objectName() == u"mp-route-row") {
        rows.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collectMarketRows(child, rows);
    }
}

// The market panel's body (as wide as in a 1280 px window) drawn offscreen:
// renderMarketPanel, the deletion of replaced items, the next frame's polish
// and sync, as the planet panel's view cases. "Update" alternates the stock
// of 20 routes (the loads' usual case), "repeat" draws the same, "rebuild"
// alternates 20 routes and none, so every block is made anew each other time.
enum class MarketChange { Update, Repeat, Rebuild };
void marketViewCase(benchmark::State& state, MarketChange change)
{
    PanelView& v = view(QStringLiteral("MarketPanelView.qml"), QSize(612, 2400),
                        [](HudFrame& hud) { renderMarket(hud, marketSet(0)); });
    renderMarket(v.hud(), marketSet(0));
    v.frame();
    int variant = 0;
    double recreated = 0;
    double items = 0;
    qint64 polish = 0;
    qint64 sync = 0;
    qint64 render = 0;
    qint64 cpu = 0;
    for (auto _ : state) {
        QList<QPointer<QQuickItem>> before;
        collectMarketRows(v.panel(), before);
        items += before.size();
        switch (change) {
        case MarketChange::Update:
            variant = 1 - variant;
            break;
        case MarketChange::Repeat:
            break;
        case MarketChange::Rebuild:
            variant = variant == 0 ? 2 : 0;
            break;
        }
        const qint64 cpuStart = bench::threadCpuNanoseconds();
        QElapsedTimer clock;
        clock.start();
        renderMarket(v.hud(), marketSet(variant));
        const qint64 bound = clock.nsecsElapsed();
        qint64 removed = 0;
        recreated += PanelView::destroyed(before, removed);
        const qint64 cpuBeforeFrame = bench::threadCpuNanoseconds();
        const FrameCost cost = v.frame();
        state.SetIterationTime(ms(bound + removed + cost.polish + cost.sync) / 1e3);
        // The same steps in this thread's processor time, which other
        // processes on a busy machine do not inflate.
        cpu += (cpuBeforeFrame - cpuStart) + cost.polishSyncCpu;
        polish += cost.polish;
        sync += cost.sync;
        render += cost.render;
    }
    const auto average = [](double total) {
        return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state.counters["items"] = average(items);
    state.counters["cpu_ms"] = average(ms(cpu));
    state.counters["recreated"] = average(recreated);
    state.counters["polish_ms"] = average(ms(polish));
    state.counters["sync_ms"] = average(ms(sync));
    state.counters["render_ms"] = average(ms(render));
}
void marketViewUpdate(benchmark::State& state)
{
    marketViewCase(state, MarketChange::Update);
}
void marketViewRepeat(benchmark::State& state)
{
    marketViewCase(state, MarketChange::Repeat);
}
void marketViewRebuild(benchmark::State& state)
{
    marketViewCase(state, MarketChange::Rebuild);
}
BENCHMARK(marketViewUpdate)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(marketViewRepeat)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(marketViewRebuild)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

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
