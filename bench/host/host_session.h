#pragma once

// What the host benchmarks set up around the real executables: a game server
// with a fresh world, a player signed in and stored as the client stores its
// sign-in, the client or the bare window started as separate processes, and
// what the kernel says of their CPU time and memory.

#include "dev_server_process.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace velmora::bench {

// A velmora-server on a free loopback port with a fresh SQLite world in a
// temporary folder, as a player's local server keeps it. Stopped, and its
// world removed, on destruction.
class LocalServer
{
public:
    LocalServer();

    // "http://127.0.0.1:PORT", or empty when the server did not start.
    const QString& origin() const { return m_server.origin(); }
    // What the server said on standard error (for a failure line).
    QString errors() const { return m_server.errors(); }

private:
    QTemporaryDir m_folder; // made before the server, removed after it
    dev::ServerProcess m_server;
};

// Registers a player named `name` on the server at `origin` and founds its
// company; gives the session's token, which stays in memory.
std::optional<QString> makePlayer(const QString& origin, const QString& name);

// Keeps `token` where the client keeps its sign-in between runs (the
// platform keychain), so that the next client start is a stored sign-in.
bool storeSignIn(const QString& token);
// Removes the stored sign-in, so that the next client start shows the sign-in screen.
bool forgetSignIn();

// A program of the benchmarks, started at construction with its start-up
// report on and a clock started just before; ended on destruction.
class Launched
{
public:
    Launched(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& extraEnvironment);
    ~Launched();

    // Waits for a line that begins with `start` on the program's standard
    // output; gives the milliseconds since the launch when it came.
    std::optional<double> waitForLine(const QByteArray& start, int timeoutMs);

    qint64 pid() const { return m_process->processId(); }
    bool running() const { return m_process->state() == QProcess::Running; }

private:
    std::unique_ptr<QProcess> m_process;
    QElapsedTimer m_clock;
};

// The executables under measurement (set by the build; VELMORA_BENCH_CLIENT
// names another client executable to measure instead).
QString clientExecutable();
QString bareWindowExecutable();

// What the kernel says of a process at one moment.
struct ProcessSample
{
    double cpuSeconds = 0;      // user and system time of all its threads so far
    double residentMiB = 0;     // VmRSS
    double proportionalMiB = 0; // PSS: shared pages split among their users
    double anonymousMiB = 0;    // RssAnon: the process's own heap and stacks
};
std::optional<ProcessSample> sampleProcess(qint64 pid);

// CPU seconds so far of each thread of a process, by thread name (threads of
// one name added up: Mesa's "llvmpipe-N" become "llvmpipe").
QMap<QString, double> threadCpuSeconds(qint64 pid);

// The load average over the last minute, from /proc/loadavg.
QString loadAverage();

// Runs `program` with `arguments` and gives its standard output, or nothing
// when it failed or took longer than `timeoutMs`.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments,
                                  int timeoutMs = 10000);

} // namespace velmora::bench
