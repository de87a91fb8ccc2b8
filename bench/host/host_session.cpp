/*
 * Drives the programs under measurement from outside and reads their cost from /proc. The account
 * and keychain helpers start asynchronous operations and run the Qt event loop until these finish,
 * so they need a live QCoreApplication. Launched ties a child process to a clock and turns lines
 * of its output into times. The samplers give running totals, so a rate takes two samples and the
 * wall time between them. Failures come back as empty optionals, false, zeros or empty text rather
 * than as exceptions.
 */
#include "host_session.h"

#include "api_client.h"
#include "credential_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <unistd.h>

namespace velmora::bench {

namespace {

// This must be the key the client reads its sign-in from, or a stored token would go unnoticed.
const QString tokenKey = QStringLiteral("qv_token");

// Runs the event loop until `future` is done; its value, or nothing after a
// failure or `timeoutMs`.
template <typename T> std::optional<T> await(QFuture<T> future, int timeoutMs = 30000)
{
    // Events are handled while waiting because the replies arrive through this thread's event
    // loop; a plain blocking wait would hold them up. A timeout ends only the wait: the operation
    // itself is not cancelled.
    const QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    if (!future.isFinished()) {
        return std::nullopt;
    }
    try {
        if constexpr (std::is_void_v<T>) {
            future.waitForFinished();
            return std::nullopt;
        } else {
            return future.result();
        }
    } catch (...) {
        return std::nullopt;
    }
}

// NotFound counts as done, so removing a sign-in that was never stored succeeds. A timeout or an
// exception gives false.
bool keychainDone(QFuture<KeychainResult> operation)
{
    const std::optional<KeychainResult> result = await(std::move(operation));
    return result && (result->status == KeychainResult::Status::Done ||
                      result->status == KeychainResult::Status::NotFound);
}

// The value of a "Key:   1234 kB" line of a /proc file, in MiB.
double kibibyteField(const QByteArray& text, const QByteArray& key)
{
    // "VmRSS:   524288 kB" gives 512.0. The colon in the key keeps "Pss:" from matching
    // "Pss_Anon:". A missing key gives 0, which looks the same as a true zero.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0.0;
}

std::optional<QByteArray> readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

LocalServer::LocalServer()
    : m_server({QStringLiteral("--db"), m_folder.filePath(QStringLiteral("world.sqlite"))})
{}

std::optional<QString> makePlayer(const QString& origin, const QString& name)
{
    MemoryCredentialStore memory;
    ApiClient api(origin + QStringLiteral("/api"), memory);
    if (!await(
            api.registerAccount(name, name + QStringLiteral("@example.org"), QStringLiteral("password-1")))) {
        return std::nullopt;
    }
    // The company is founded through the same ApiClient, which carries the session that the
    // registration opened.
    if (!await(api.createCompany(name + QStringLiteral(" Works")))) {
        return std::nullopt;
    }
    return api.token();
}

bool storeSignIn(const QString& token)
{
    QtKeychainBackend keychain;
    return keychainDone(keychain.write(tokenKey, token));
}

bool forgetSignIn()
{
    QtKeychainBackend keychain;
    return keychainDone(keychain.remove(tokenKey));
}

Launched::Launched(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& extraEnvironment)
    : m_process(std::make_unique<QProcess>())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELMORA_REPORT_STARTUP"), QStringLiteral("1"));
    // The caller's variables go in last, so they win over inherited ones and over the report
    // switch above.
    for (const QString& key : extraEnvironment.keys()) {
        environment.insert(key, extraEnvironment.value(key));
    }
    m_process->setProcessEnvironment(environment);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clock starts before the process does, so the cost of creating the process is part of
    // each time.
    m_clock.start();
    m_process->start(program, arguments);
}

Launched::~Launched()
{
    dev::stopProcess(*m_process, 10000);
}

// Lines passed over are consumed, so waits on one launch must follow the order of printing: asking
// for "first star-system frame" first would discard an earlier "first frame". The time is taken
// when the line is read, so a late call gives a late figure.
std::optional<double> Launched::waitForLine(const QByteArray& start, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (m_process->canReadLine()) {
            const QByteArray line = m_process->readLine();
            if (line.startsWith(start)) {
                return static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
            }
        }
        // This is tested only after the buffer is drained, so a line printed just before the
        // program exited still counts. A program that failed to start also ends here.
        if (m_process->state() == QProcess::NotRunning) {
            return std::nullopt;
        }
        m_process->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    return std::nullopt;
}

QString clientExecutable()
{
    // Another build of the client (an earlier one, for a before/after table).
    const QString other = qEnvironmentVariable("VELMORA_BENCH_CLIENT");
    return other.isEmpty() ? QStringLiteral(VELMORA_EXECUTABLE) : other;
}

QString bareWindowExecutable()
{
    return QStringLiteral(BARE_WINDOW_EXECUTABLE);
}

std::optional<ProcessSample> sampleProcess(qint64 pid)
{
    const QString folder = QStringLiteral("/proc/%1/").arg(pid);
    const std::optional<QByteArray> stat = readProcFile(folder + QStringLiteral("stat"));
    const std::optional<QByteArray> status = readProcFile(folder + QStringLiteral("status"));
    const std::optional<QByteArray> rollup = readProcFile(folder + QStringLiteral("smaps_rollup"));
    if (!stat || !status) {
        return std::nullopt;
    }
    // The command name (field 2) may hold spaces: fields are counted after its ")".
    const QList<QByteArray> fields = stat->mid(stat->lastIndexOf(')') + 2).split(' ');
    // The list starts at field 3, just after the ")" and a space, so field n sits at index n - 3
    // and stime, field 15, needs 13 entries.
    if (fields.size() < 13) {
        return std::nullopt;
    }
    // utime and stime, fields 14 and 15 of the whole line.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    ProcessSample sample;
    // Both counts are in clock ticks: 250 + 50 at 100 ticks a second make 3.0 seconds.
    sample.cpuSeconds = (fields[11].toDouble() + fields[12].toDouble()) / ticks;
    sample.residentMiB = kibibyteField(*status, "VmRSS:");
    sample.anonymousMiB = kibibyteField(*status, "RssAnon:");
    // The rollup is optional: without it the proportional figure stays 0 and the rest of the
    // sample still stands.
    if (rollup) {
        sample.proportionalMiB = kibibyteField(*rollup, "Pss:");
    }
    return sample;
}

QMap<QString, double> threadCpuSeconds(qint64 pid)
{
    static const QRegularExpression numbered(QStringLiteral("[-:]?\\d+$"));
    QMap<QString, double> seconds;
    const QString tasks = QStringLiteral("/proc/%1/task/").arg(pid);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<QByteArray> stat = readProcFile(tasks + tid + QStringLiteral("/stat"));
        // A thread may end between the listing and this read. Its seconds then drop out of the
        // total for its name, so the difference between two calls can even be negative.
        if (!stat) {
            continue;
        }
        const qsizetype open = stat->indexOf('(');
        const qsizetype close = stat->lastIndexOf(')');
        QString name = QString::fromUtf8(stat->mid(open + 1, close - open - 1));
        // On Linux the first thread's id equals the process id. Its kernel name is normally the
        // program's, so it gets a fixed one.
        if (tid.toLongLong() == pid) {
            name = QStringLiteral("main");
        } else {
            name.remove(numbered);
        }
        const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
        if (fields.size() >= 13) {
            seconds[name] += (fields[11].toDouble() + fields[12].toDouble()) / ticks;
        }
    }
    return seconds;
}

QString loadAverage()
{
    const std::optional<QByteArray> text = readProcFile(QStringLiteral("/proc/loadavg"));
    // Keeps the first three fields, the 1, 5 and 15 minute averages: "0.52 0.58 0.59 1/467 12345"
    // gives "0.52 0.58 0.59".
    return text ? QString::fromLatin1(text->split(' ').mid(0, 3).join(' ')) : QString();
}

std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // Only a timeout leaves the tool running here. It is killed and given up to 2 seconds to
        // end, so a call can outlast timeoutMs by that much.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

} // namespace velmora::bench
