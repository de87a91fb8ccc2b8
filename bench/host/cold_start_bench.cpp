// Starts the executable and waits for its first drawn frame: the time a
// player waits between launching Velmora and seeing its window.

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

namespace {

void BM_ColdStartToFirstFrame(benchmark::State& state)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_QUIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(env);
        QElapsedTimer timer;
        timer.start();
        process.start(QStringLiteral(VELMORA_EXECUTABLE), {});
        while (!process.canReadLine() && process.waitForReadyRead(10000)) {
        }
        const qint64 elapsedNs = timer.nsecsElapsed();
        const QByteArray line = process.readLine();
        process.waitForFinished(10000);
        if (!line.startsWith("first frame")) {
            state.SkipWithError("the executable did not report a first frame (is there a display?)");
            return;
        }
        state.SetIterationTime(static_cast<double>(elapsedNs) / 1e9);
    }
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
