// The time a player waits between launching Velmora and seeing it:
//  - to the sign-in screen's first frame, against a bare Qt Quick window of
//    the same size on the same software GL started in turn with it (machines
//    differ too much for an absolute figure; the ratio is what counts);
//  - with a stored sign-in, to the first frame of the star-system map, from
//    a velmora-server with a fresh world on this machine.
// Times are taken from outside, from the launch to the line the program
// prints once the frame is shown. Needs the private desktop of run-in-desktop
// (a Secret Service for the stored sign-in):
//   bench/host/run-in-desktop build/release/bench/host/bench_cold_start

#include "host_session.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace velmora::bench;

namespace {

constexpr int launchTimeoutMs = 60000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void addLoadLabel(benchmark::State& state)
{
    state.SetLabel("load average " + loadAverage().toStdString());
}

// One launch of `program`: the milliseconds to the line beginning with `line`.
std::optional<double> launchUntil(const QString& program, const QStringList& arguments,
                                  const QByteArray& line)
{
    Launched launched(program, arguments, {});
    return launched.waitForLine(line, launchTimeoutMs);
}

// Each iteration starts the bare window, then the client, and times both;
// the iteration's time is the client's. The counters are the medians.
void BM_SignInScreenAgainstBareWindow(benchmark::State& state)
{
    if (!forgetSignIn()) {
        state.SkipWithError("no Secret Service to clear the stored sign-in (use run-in-desktop)");
        return;
    }
    std::vector<double> bare, client;
    for (auto _ : state) {
        const std::optional<double> bareMs = launchUntil(bareWindowExecutable(), {}, "first frame");
        const std::optional<double> clientMs = launchUntil(clientExecutable(), {}, "first sign-in frame");
        if (!bareMs || !clientMs) {
            state.SkipWithError("a program did not report its first frame (is there a display?)");
            return;
        }
        bare.push_back(*bareMs);
        client.push_back(*clientMs);
        state.SetIterationTime(*clientMs / 1e3);
    }
    state.counters["bare_ms"] = median(bare);
    state.counters["sign_in_ms"] = median(client);
    state.counters["ratio"] = median(client) / median(bare);
    addLoadLabel(state);
}
BENCHMARK(BM_SignInScreenAgainstBareWindow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// From the launch with a stored sign-in to the first frame of the star-system
// map (also the time to the window's first frame, for comparison), and that
// time against the bare window's first frame, started in turn with it.
void BM_StoredSignInToStarSystem(benchmark::State& state)
{
    LocalServer server;
    if (server.origin().isEmpty()) {
        state.SkipWithError("velmora-server did not start");
        return;
    }
    const std::optional<QString> token = makePlayer(server.origin(), QStringLiteral("benchpilot"));
    if (!token || !storeSignIn(*token)) {
        state.SkipWithError("no player, or no Secret Service to store the sign-in (use run-in-desktop)");
        return;
    }
    std::vector<double> bare, firstFrame, map;
    for (auto _ : state) {
        const std::optional<double> bareMs = launchUntil(bareWindowExecutable(), {}, "first frame");
        if (!bareMs) {
            state.SkipWithError("the bare window did not report its first frame (is there a display?)");
            return;
        }
        bare.push_back(*bareMs);
        Launched client(clientExecutable(), {QStringLiteral("--server"), server.origin()}, {});
        const std::optional<double> firstMs = client.waitForLine("first frame", launchTimeoutMs);
        const std::optional<double> mapMs = client.waitForLine("first star-system frame", launchTimeoutMs);
        if (!firstMs || !mapMs) {
            state.SkipWithError("the client did not show the star-system map");
            return;
        }
        firstFrame.push_back(*firstMs);
        map.push_back(*mapMs);
        state.SetIterationTime(*mapMs / 1e3);
    }
    state.counters["first_frame_ms"] = median(firstFrame);
    state.counters["star_system_ms"] = median(map);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(map) / median(bare);
    addLoadLabel(state);
    forgetSignIn();
}
BENCHMARK(BM_StoredSignInToStarSystem)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    // The network and keychain helpers answer through a Qt event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
