// Resident memory and CPU time of the real client at the star-system
// overview, as a player leaves it: in front and focused, behind another
// window (unfocused), and minimised. A velmora-server with a fresh world, a
// new player with a company whose sign-in is stored as the client stores it,
// then the client itself, launched a second time (the first fills the shader
// caches); its figures come from /proc, from outside.
// Needs the private desktop of run-in-desktop (a window manager, xdotool and
// a Secret Service):
//   bench/host/run-in-desktop build/release/bench/host/bench_host_resources [seconds]

#include "host_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace velmora::bench;

namespace {

void settle(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
}

// The shown X window of the process `pid` whose title holds `title`, by xdotool.
QByteArray windowOf(qint64 pid, const QString& title)
{
    const std::optional<QByteArray> found =
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), title},
                20000);
    return found ? found->split('\n').front().trimmed() : QByteArray();
}

bool xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments).has_value();
}

struct Reading
{
    double cpuPerSecond = 0;
    ProcessSample end;
    QString threads; // the busiest threads' share of the CPU per second
};

// "main 0.61, llvmpipe 0.30": the threads that took the most CPU between two samples.
QString busiestThreads(const QMap<QString, double>& before, const QMap<QString, double>& after, double wall)
{
    QList<QPair<double, QString>> shares;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        shares.append({(it.value() - before.value(it.key())) / wall, it.key()});
    }
    std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, shares.size()); ++i) {
        if (shares[i].first >= 0.005) {
            parts.append(QStringLiteral("%1 %2").arg(shares[i].second).arg(shares[i].first, 0, 'f', 2));
        }
    }
    return parts.join(QStringLiteral(", "));
}

// CPU seconds per second of wall time over `seconds`, and the memory at the end.
std::optional<Reading> measure(qint64 pid, int seconds)
{
    const std::optional<ProcessSample> before = sampleProcess(pid);
    const QMap<QString, double> threadsBefore = threadCpuSeconds(pid);
    QElapsedTimer clock;
    clock.start();
    settle(seconds * 1000);
    const std::optional<ProcessSample> after = sampleProcess(pid);
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!before || !after) {
        return std::nullopt;
    }
    return Reading{(after->cpuSeconds - before->cpuSeconds) / wall, *after,
                   busiestThreads(threadsBefore, threadCpuSeconds(pid), wall)};
}

int failWith(const char* message)
{
    std::fprintf(stderr, "bench_host_resources: %s\n", message);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return failWith("no display: run it under bench/host/run-in-desktop");
    }

    LocalServer server;
    if (server.origin().isEmpty()) {
        std::fprintf(stderr, "%s", qPrintable(server.errors()));
        return failWith("velmora-server did not start");
    }
    const std::optional<QString> token = makePlayer(server.origin(), QStringLiteral("benchpilot"));
    if (!token) {
        return failWith("the player could not be registered");
    }
    if (!storeSignIn(*token)) {
        return failWith("the sign-in could not be stored (no Secret Service? use run-in-desktop)");
    }

    // A first launch of each fills the shader caches of the fresh home
    // (Mesa's, Qt Quick's and the client's own), as a player's very first
    // launch does; the figures come from the next, as from any launch after it.
    {
        Launched first(bareWindowExecutable(), {}, {});
        Launched firstClient(clientExecutable(), {QStringLiteral("--server"), server.origin()}, {});
        if (!first.waitForLine("first frame", 30000) ||
            !firstClient.waitForLine("first star-system frame", 120000)) {
            return failWith("the first launches did not reach their first frames");
        }
        settle(5000);
    }

    // The window the player moves to: it draws nothing once shown.
    Launched elsewhere(bareWindowExecutable(), {}, {});
    if (!elsewhere.waitForLine("first frame", 30000)) {
        return failWith("the bare window did not show");
    }
    Launched client(clientExecutable(), {QStringLiteral("--server"), server.origin()}, {});
    const std::optional<double> mapMs = client.waitForLine("first star-system frame", 120000);
    if (!mapMs) {
        return failWith("the client did not reach the star-system overview");
    }
    const QByteArray clientWindow = windowOf(client.pid(), QStringLiteral("Velmora"));
    const QByteArray otherWindow = windowOf(elsewhere.pid(), QStringLiteral("Bare window"));
    if (clientWindow.isEmpty() || otherWindow.isEmpty()) {
        return failWith("xdotool did not find the windows");
    }
    std::printf("star-system overview after %.0f ms; load average %s\n", *mapMs, qPrintable(loadAverage()));

    struct State
    {
        const char* name;
        QStringList move; // the xdotool command that brings the state about
    };
    const State states[] = {
        {"focused",
         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(clientWindow)}},
        {"unfocused",
         {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::fromLatin1(otherWindow)}},
        {"minimized",
         {QStringLiteral("windowminimize"), QStringLiteral("--sync"), QString::fromLatin1(clientWindow)}},
    };
    // Planet images and the scene's first flight settle before anything is measured.
    settle(5000);
    std::printf("%-10s %8s %8s %8s %8s  %-24s %s\n", "state", "CPU s/s", "RSS MiB", "PSS MiB", "anon MiB",
                "load (1, 5, 15 min)", "busiest threads (CPU s/s)");
    for (const State& state : states) {
        if (!xdotool(state.move)) {
            return failWith("xdotool could not move the focus or minimise the window");
        }
        settle(2000);
        const std::optional<Reading> reading = measure(client.pid(), seconds);
        if (!reading) {
            return failWith("the client's /proc entries could not be read");
        }
        std::printf("%-10s %8.3f %8.1f %8.1f %8.1f  %-24s %s\n", state.name, reading->cpuPerSecond,
                    reading->end.residentMiB, reading->end.proportionalMiB, reading->end.anonymousMiB,
                    qPrintable(loadAverage()), qPrintable(reading->threads));
        std::fflush(stdout);
    }

    // The yardstick: what any Qt Quick window of the same size on the same
    // software GL holds (its GL driver, libLLVM's code, Qt Quick), read at
    // the same moment. The client's figure over it is the game's own share.
    const std::optional<ProcessSample> bare = sampleProcess(elsewhere.pid());
    const std::optional<ProcessSample> game = sampleProcess(client.pid());
    if (!bare || !game) {
        return failWith("the windows' /proc entries could not be read");
    }
    std::printf("%-10s %8s %8.1f %8.1f %8.1f  (the bare window; the client holds %.1f MiB resident over it)\n",
                "bare", "", bare->residentMiB, bare->proportionalMiB, bare->anonymousMiB,
                game->residentMiB - bare->residentMiB);
    return 0;
}
