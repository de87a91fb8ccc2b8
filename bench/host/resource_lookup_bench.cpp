#include "resource_store.h"
#include "velmora_resources.h"

#include <benchmark/benchmark.h>

namespace {

// Decompresses the largest resource of the executable's store per iteration,
// the way the client asks for a planet texture.
void BM_OpenLargestResource(benchmark::State& state)
{
    const std::optional<ResourceStore> store = ResourceStore::fromPack(velmoraResourcePack());
    if (!store) {
        state.SkipWithError("the embedded pack does not parse");
        return;
    }
    QString largest;
    qsizetype largestSize = -1;
    for (const QString& path : store->paths()) {
        const qsizetype size = store->open(path).value_or(QByteArray()).size();
        if (size > largestSize) {
            largest = path;
            largestSize = size;
        }
    }
    state.SetLabel(largest.toStdString());
    for (auto _ : state) {
        std::optional<QByteArray> bytes = store->open(largest);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * largestSize);
}
BENCHMARK(BM_OpenLargestResource)->Unit(benchmark::kMillisecond);

// Parsing the pack's table, which the host does once at start.
void BM_ParsePackTable(benchmark::State& state)
{
    for (auto _ : state) {
        std::optional<ResourceStore> store = ResourceStore::fromPack(velmoraResourcePack());
        benchmark::DoNotOptimize(store);
    }
}
BENCHMARK(BM_ParsePackTable)->Unit(benchmark::kMicrosecond);

} // namespace
