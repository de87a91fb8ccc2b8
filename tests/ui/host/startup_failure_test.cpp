/*
 * Starts the built program as a child process in an environment where it cannot come up, and
 * checks its exit code and its single line of error output. Each test passes a function that
 * alters a copy of the system's environment, so the test process itself is not affected.
 */
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Outcome
{
    // Stays at -1 when the program did not end by itself, which no test here expects.
    int exitCode = -1;
    QStringList errorLines;
};

// Runs the real executable with a changed environment and collects what it
// says on standard error (Qt's own chatter about runtime folders aside).
Outcome runExecutable(const std::function<void(QProcessEnvironment&)>& change,
                      const QStringList& arguments = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::tempPath());
    // Runs last, so a test may also override the runtime folder set above.
    change(env);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELMORA_EXECUTABLE), arguments);
    Outcome outcome;
    // A program that hangs is killed after 20 seconds and reported without error lines, so the
    // caller's checks fail.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // After a crash the process's exit code means nothing, so it is replaced by -1.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    for (const QString& line : QString::fromLocal8Bit(process.readAllStandardError()).split(u'\n')) {
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("QStandardPaths:"))) {
            outcome.errorLines.append(line);
        }
    }
    return outcome;
}

void withoutDisplay(QProcessEnvironment& env)
{
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A platform plugin chosen in the caller's environment could let the program start without a
    // display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
}

TEST(StartupFailure, WithoutADisplayItSaysSoAndFails)
{
    const Outcome outcome = runExecutable(withoutDisplay);
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(outcome.errorLines.size(), 1) << outcome.errorLines.join(u'|').toStdString();
    EXPECT_TRUE(outcome.errorLines.first().startsWith(QStringLiteral("velmora: no display")));
}

TEST(StartupFailure, AMistakenOptionIsToldBeforeTheMissingDisplay)
{
    const Outcome outcome =
        runExecutable(withoutDisplay, {QStringLiteral("--server"), QStringLiteral("ftp://x")});
    // Both faults are present; code 2 and the single line show that the options are checked first.
    EXPECT_EQ(outcome.exitCode, 2);
    ASSERT_EQ(outcome.errorLines.size(), 1) << outcome.errorLines.join(u'|').toStdString();
    EXPECT_TRUE(outcome.errorLines.first().contains(QStringLiteral("--server")));
}

TEST(StartupFailure, WithoutAUsableOpenGlContextItSaysSoAndFails)
{
    // Mesa then offers no context of the version our renderer needs.
    const Outcome outcome = runExecutable([](QProcessEnvironment& env) {
        env.insert(QStringLiteral("MESA_GL_VERSION_OVERRIDE"), QStringLiteral("3.0"));
    });
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(outcome.errorLines.size(), 1) << outcome.errorLines.join(u'|').toStdString();
    EXPECT_TRUE(outcome.errorLines.first().contains(QStringLiteral("OpenGL")));
}

} // namespace
