// Hot paths of the realtime channel and the REST error mapping.
#include "friendly_error.h"
#include "protocol_records.h"
#include "socketio/codec.h"

#include <QJsonDocument>
#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// Decoding takes two steps: decodeEio unwraps the outer packet, and the data it yields goes to
// decodeSio, so the time covers both.
void decodeEventFrame(benchmark::State& state)
{
    const QString frame =
        QStringLiteral(R"(42["player_activity",{"playerId":12,"activity":"surface","planetName":"Kepler"}])");
    for (auto _ : state) {
        const auto eio = sio::decodeEio(frame);
        // std::get throws if the frame decodes to another alternative, so the literal above must
        // stay a valid packet.
        benchmark::DoNotOptimize(sio::decodeSio(std::get<sio::EioPacket>(eio).data));
    }
}
BENCHMARK(decodeEventFrame);

void encodeEventFrame(benchmark::State& state)
{
    // Built before the loop, so that only the encoding is timed.
    const sio::SioPacket packet{
        sio::SioType::Event, QStringLiteral("/"), 3,
        QJsonArray{QStringLiteral("player_activity"),
                   QJsonObject{{QStringLiteral("activity"), QStringLiteral("system")}}},
        0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sio::encodeMessageFrame(packet));
    }
}
BENCHMARK(encodeEventFrame);

void mapServerError(benchmark::State& state)
{
    // One fixed text, so the figure holds for the path this sentence takes through the mapping.
    const QString text = QStringLiteral("Cannot create route between these facilities");
    for (auto _ : state) {
        benchmark::DoNotOptimize(friendlyError(text));
    }
}
BENCHMARK(mapServerError);

void readStarSystemAnswer(benchmark::State& state)
{
    QJsonArray rings;
    for (int r = 0; r < 6; ++r) {
        QJsonArray planets;
        for (int p = 0; p < 4; ++p) {
            // Ids stay unique while a ring has at most ten planets: ring 2, planet 3 gets 23.
            planets.append(QJsonObject{
                {"id", r * 10 + p},
                {"name", "Planet"},
                {"angle", 0.5},
                {"biome", "ice"},
                {"size", "large"},
                {"resources", QJsonArray{QJsonObject{{"resourceType", "metal_ore"}, {"richness", 0.5}}}}});
        }
        rings.append(QJsonObject{{"radius", 30 + r * 10}, {"planets", planets}});
    }
    // 6 rings of 4 make 24 planets; the answer is already a QJsonObject, so parsing JSON text is
    // not timed.
    const QJsonObject answer{{"id", 1}, {"seed", 42}, {"starColor", "#ffcc66"}, {"rings", rings}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(readStarSystem(answer));
    }
}
BENCHMARK(readStarSystemAnswer);

} // namespace

BENCHMARK_MAIN();
