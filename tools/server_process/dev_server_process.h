#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace velmora::dev {

// Ends `process` if it still runs: asked first (SIGTERM), then killed when it
// has not left within `graceMs` milliseconds.
void stopProcess(QProcess& process, int graceMs);

// A velmora-server on a free loopback port with an in-memory world, for the
// tests and benchmarks that drive the client against the real server.
// Stopped on destruction.
class ServerProcess
{
public:
    // Starts the server; `extraArgs` are added to its command line (a later
    // --db replaces the in-memory world) and `input` (for instance the
    // password that --create-account reads) is written to its standard
    // input, which is then closed.
    explicit ServerProcess(const QStringList& extraArgs = {}, const QByteArray& input = {});
    ~ServerProcess();

    // Whether it started and printed its address.
    bool isRunning() const { return !m_origin.isEmpty(); }
    // "http://127.0.0.1:PORT", or empty when it did not start.
    const QString& origin() const { return m_origin; }
    // The REST base: origin + "/api".
    QString apiBase() const { return m_origin + QStringLiteral("/api"); }
    // What the server said on standard error so far (for failure messages).
    QString errors() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_origin;
};

} // namespace velmora::dev
