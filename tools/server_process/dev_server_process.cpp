#include "dev_server_process.h"

#include <QRegularExpression>

namespace velmora::dev {

ServerProcess::ServerProcess(const QStringList& extraArgs, const QByteArray& input)
    : m_process(std::make_unique<QProcess>())
{
    QStringList args = {QStringLiteral("--host"),
                        QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"),
                        QStringLiteral("0"),
                        QStringLiteral("--db"),
                        QStringLiteral(":memory:"),
                        QStringLiteral("--fast-password-hashing")};
    args += extraArgs;
    m_process->start(QStringLiteral(VELMORA_SERVER_BINARY), args);
    if (!m_process->waitForStarted(10000)) {
        return;
    }
    if (!input.isEmpty()) {
        m_process->write(input);
    }
    m_process->closeWriteChannel();
    static const QRegularExpression listening(QStringLiteral("^listening on (http://\\S+)"));
    // The limit applies to each wait, not to the whole startup. The second condition picks up
    // complete lines that were buffered before the wait.
    while (m_process->waitForReadyRead(10000) || m_process->canReadLine()) {
        while (m_process->canReadLine()) {
            const QRegularExpressionMatch match =
                listening.match(QString::fromUtf8(m_process->readLine()).trimmed());
            if (match.hasMatch()) {
                m_origin = match.captured(1);
                return;
            }
        }
    }
}

void stopProcess(QProcess& process, int graceMs)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(graceMs)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

ServerProcess::~ServerProcess()
{
    stopProcess(*m_process, 5000);
}

QString ServerProcess::errors() const
{
    // Reading drains the buffer, so a second call returns only what arrived since.
    return QString::fromUtf8(m_process->readAllStandardError());
}

} // namespace velmora::dev
