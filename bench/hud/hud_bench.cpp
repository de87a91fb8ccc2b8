// The planet panel of a giant planet with 3 deposits and 40 facilities (one
// warehouse, 39 mining buildings at mixed levels, some idle).
//
//   panelSnapshot    the content the panel is filled from (planetPanelContent)
//   renderPanelCpp   HudFrame::renderPlanetPanel with no view attached
//   panelViewUpdate  renderPlanetPanel with data that changed (one level, one
//                    production figure) in a window that holds the panel view,
//                    and the next frame's polish and sync: bindings, delegates,
//                    layout (the frame's render is counted apart, render_ms)
//   panelViewRepeat  the same with data equal to what is shown
//   panelViewIdle    a whole frame with nothing changed, read back; synced_ms
//                    is the update cases' span with nothing changed (baseline)
// The view cases report "recreated": delegates of the panel's rows (stat,
// deposit and facility rows) destroyed per update; a repeat with equal data
// should recreate none.
//   tests/support/run-with-display build/ci/bench/hud/hud_bench --benchmark_repetitions=5

#include "hud_frame.h"
#include "planet_panel.h"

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

// The planet panel view in its own window, over a HUD frame in surface mode.
struct PanelWindow
{
    PanelWindow()
    {
        hud.installHud(HudCallbacks{});
        hud.setSurfaceHudMode(true);
        window.resize(400, 700);
        QQmlComponent component(
            &engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Hud/PlanetPanel.qml")));
        panel.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("hud"), QVariant::fromValue(&hud)}})));
        if (!panel) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(2);
        }
        panel->setParentItem(window.contentItem());
        window.show();
        const PanelData& d = data(0);
        hud.renderPlanetPanel(d.planet, d.stats, d.facilities);
        // The slide-in done.
        for (int i = 0; i < 60; ++i) {
            frame();
        }
    }

    void frame() { benchmark::DoNotOptimize(window.grabWindow()); }

    // Row delegates destroyed since `before` was collected.
    static int destroyed(const QList<QPointer<QQuickItem>>& before)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int gone = 0;
        for (const QPointer<QQuickItem>& row : before) {
            gone += row.isNull() ? 1 : 0;
        }
        return gone;
    }

    HudFrame hud;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> panel;
};

// Made on first use, gone before the application.
std::unique_ptr<PanelWindow> theWindow;
PanelWindow& panelWindow()
{
    if (!theWindow) {
        theWindow = std::make_unique<PanelWindow>();
    }
    return *theWindow;
}

// Updates with `changed` data (or equal data) and draws the next frame. The
// time measured is the view's update on the UI thread: renderPlanetPanel
// (bindings and delegates change at once), then the frame's polish (layout)
// and scene-graph sync, up to afterSynchronizing. The render and read-back of
// the frame (software GL here) follow and are reported apart as "render_ms".
void panelView(benchmark::State& state, bool changed)
{
    PanelWindow& w = panelWindow();
    int variant = 0;
    const PanelData* shown = &data(variant);
    w.hud.renderPlanetPanel(shown->planet, shown->stats, shown->facilities);
    w.frame();
    QElapsedTimer clock;
    clock.start();
    qint64 syncedAt = 0;
    const QMetaObject::Connection synced = QObject::connect(
        &w.window, &QQuickWindow::afterSynchronizing, &w.window, [&] { syncedAt = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    double recreated = 0;
    double rows = 0;
    double binding = 0;
    double render = 0;
    for (auto _ : state) {
        QList<QPointer<QQuickItem>> before;
        collect(w.panel.get(), before);
        rows += before.size();
        if (changed) {
            shown = &data(++variant);
        }
        const qint64 start = clock.nsecsElapsed();
        w.hud.renderPlanetPanel(shown->planet, shown->stats, shown->facilities);
        const qint64 bound = clock.nsecsElapsed();
        w.frame();
        const qint64 drawn = clock.nsecsElapsed();
        state.SetIterationTime(static_cast<double>((bound - start) + (syncedAt - bound)) / 1e9);
        binding += static_cast<double>(bound - start) / 1e6;
        render += static_cast<double>(drawn - syncedAt) / 1e6;
        recreated += PanelWindow::destroyed(before);
    }
    QObject::disconnect(synced);
    state.counters["rows"] = benchmark::Counter(rows, benchmark::Counter::kAvgIterations);
    state.counters["recreated"] = benchmark::Counter(recreated, benchmark::Counter::kAvgIterations);
    state.counters["bind_ms"] = benchmark::Counter(binding, benchmark::Counter::kAvgIterations);
    state.counters["render_ms"] = benchmark::Counter(render, benchmark::Counter::kAvgIterations);
}
void panelViewUpdate(benchmark::State& state)
{
    panelView(state, true);
}
void panelViewRepeat(benchmark::State& state)
{
    panelView(state, false);
}
BENCHMARK(panelViewUpdate)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
BENCHMARK(panelViewRepeat)->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);

void panelViewIdle(benchmark::State& state)
{
    PanelWindow& w = panelWindow();
    QElapsedTimer clock;
    clock.start();
    qint64 syncedAt = 0;
    const QMetaObject::Connection synced = QObject::connect(
        &w.window, &QQuickWindow::afterSynchronizing, &w.window, [&] { syncedAt = clock.nsecsElapsed(); },
        Qt::DirectConnection);
    double untilSynced = 0;
    for (auto _ : state) {
        const qint64 start = clock.nsecsElapsed();
        w.frame();
        untilSynced += static_cast<double>(syncedAt - start) / 1e6;
    }
    QObject::disconnect(synced);
    // The same span as the update cases' time, with nothing changed: their baseline.
    state.counters["synced_ms"] = benchmark::Counter(untilSynced, benchmark::Counter::kAvgIterations);
}
BENCHMARK(panelViewIdle)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWindow.reset();
    return 0;
}
