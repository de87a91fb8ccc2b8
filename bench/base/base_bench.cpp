// Base builder rules on a full interior: 900 modules on 30 × 30 cells, each with
// an outgoing conveyor to the next cell in row order (the last one back to the
// first), the four chain types taking turns, so the chain is complete.
//
// The target is the panel's work after an edit: chain check + estimate ≤ 1 ms.
// The "unwired" variant gives every landing pad a malformed outgoing conveyor
// and takes the pads out of the other conveyors' targets, so the check must
// look up every pad's cell before it knows the type is unwired (the slow
// path: a complete chain stops at the first wired module of each type).
//   build/release/bench/base/base_bench --benchmark_repetitions=5

#include "interior_edit.h"
#include "interior_geometry.h"
#include "interior_module.h"
#include "production_chain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <benchmark/benchmark.h>

using namespace velmora::base;

namespace {

constexpr int side = 30;
constexpr int first = -15; // cells −15 … 14, inside a level-22 floor (|x| < 25)

const char* const types[] = {"extractor", "foundry", "constructor", "landing_pad"};

Cell cellOf(int i)
{
    return {first + i % side, first + i / side};
}

QList<InteriorModule> fullInterior(bool padsUnwired)
{
    QList<InteriorModule> modules;
    const int count = side * side;
    for (int i = 0; i < count; ++i) {
        const Cell cell = cellOf(i);
        modules.append({QStringLiteral("m%1").arg(i), QString::fromLatin1(types[i % 4]), cell.x, cell.z,
                        1 + i % 3, std::nullopt});
    }
    for (int i = 0; i < count; ++i) {
        const Cell from = cellOf(i);
        int to = (i + 1) % count;
        if (padsUnwired && to % 4 == 3) {
            to = (to + 1) % count;
        }
        const Cell target = cellOf(to);
        QString direction = cellKey(target.x, target.z);
        if (padsUnwired && i % 4 == 3) {
            direction += u' ';
        }
        modules.append({QStringLiteral("c%1").arg(i), QStringLiteral("conveyor"), from.x + 50, from.z + 50, 1,
                        direction});
    }
    return modules;
}

void chainCheckAndEstimate(benchmark::State& state)
{
    const QList<InteriorModule> modules = fullInterior(state.range(0) != 0);
    for (auto _ : state) {
        const ChainCheck chain = checkChain(modules);
        const ProductionEstimate estimate = estimateProduction(modules, chain.complete);
        benchmark::DoNotOptimize(chain);
        benchmark::DoNotOptimize(estimate);
    }
    state.SetLabel(state.range(0) != 0 ? "pads unwired" : "complete");
}
BENCHMARK(chainCheckAndEstimate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What a redraw adds: one sphere colour per module.
void statusSpheresOfAll(benchmark::State& state)
{
    const QList<InteriorModule> modules = fullInterior(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(statusSpheres(modules));
    }
}
BENCHMARK(statusSpheresOfAll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void readLoadAnswer(benchmark::State& state)
{
    QJsonArray list;
    for (const InteriorModule& module : fullInterior(false)) {
        QJsonObject record = writeInteriorModule(module);
        record.insert(QStringLiteral("id"), module.id);
        list.append(record);
    }
    const QJsonObject answer{{QStringLiteral("modules"), list}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(readModulesAnswer(answer));
    }
}
BENCHMARK(readLoadAnswer)->Unit(benchmark::kMicrosecond);

// A placement on a free cell of the full interior (the occupancy scan and the copy).
void placeOnFullInterior(benchmark::State& state)
{
    const QList<InteriorModule> modules = fullInterior(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(placeModule(modules, u"foundry", {20, 20}, halfExtent(maxInteriorLevel), 0));
    }
}
BENCHMARK(placeOnFullInterior)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
