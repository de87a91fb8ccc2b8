// velmora-server: the game server (REST under /api, Socket.IO on the same port).

#include "security.h"
#include "server_app.h"
#include "settings.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Both ends stay -1 until main creates the pair; main does that before it installs the handlers,
// so onSignal has a real descriptor to write to.
int g_signalPipe[2] = {-1, -1}; // written by the signal handler, read by the event loop

void onSignal(int)
{
    // A handler may call only async-signal-safe functions such as write, so it sends one byte and
    // leaves the shutdown to the notifier in main.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// One line from standard input, without its line end; echo is off while a terminal types it.
QString readPasswordLine()
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved = {};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        // Clears ECHO alone, so backspace and line editing still work at the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fputs("password for the new account: ", stderr);
    }
    QByteArray line;
    int c = 0;
    // End of input ends the line too, so piped text needs no final newline; input with nothing in
    // it gives an empty password.
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
        line.append(static_cast<char>(c));
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // Text with CRLF line ends leaves the '\r' behind: "abc\r\n" is read as "abc\r" and cut to
    // "abc".
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const QString password = QString::fromUtf8(line);
    line.fill('\0');
    return password;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-server"));

    QHash<QString, QString> environment;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys()) {
        environment.insert(key, env.value(key));
    }
    const SettingsResult parsed = parseSettings(QCoreApplication::arguments(), environment);
    // Asking for help exits with 0 and prints to stdout; rejected settings exit with 2, and the
    // start-up failures further down with 1.
    if (!parsed.settings) {
        std::fputs(parsed.message.toLocal8Bit().constData(), parsed.helpRequested ? stdout : stderr);
        return parsed.helpRequested ? 0 : 2;
    }
    if (!security::initialise()) {
        std::fputs("velmora-server: libsodium cannot be initialised\n", stderr);
        return 1;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        std::perror("velmora-server: socketpair");
        return 1;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets an interrupted read, such as the one at the password prompt, carry on. The
    // byte stays in the socket pair and is acted on once the event loop runs.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    ServerApp server(*parsed.settings);
    if (!parsed.settings->createAccountName.isEmpty()) {
        server.setCreateAccountPassword(readPasswordLine());
    }
    QString reason;
    if (!server.start(&reason)) {
        std::fprintf(stderr, "velmora-server: %s\n", reason.toLocal8Bit().constData());
        return 1;
    }
    for (const QString& line : server.startupLog()) {
        std::fprintf(stderr, "velmora-server: %s\n", line.toLocal8Bit().constData());
    }

    // Signals arrive between events, so the request being handled always finishes first.
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&]() {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        // A second signal must not start another shutdown, so the notifier goes quiet after its
        // first byte.
        notifier.setEnabled(false);
        server.shutdown();
        QCoreApplication::exit(0);
    });

    if (parsed.settings->fastPasswordHashing) {
        std::fputs("velmora-server: minimal password hashing limits are on; use this for tests only\n",
                   stderr);
    }
    QString host = parsed.settings->host;
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6 literal in a URL
    }
    std::printf("listening on http://%s:%u\n", host.toLocal8Bit().constData(),
                static_cast<unsigned>(server.port()));
    // When stdout is a pipe it is block-buffered, and a process waiting for this line would not
    // see it while exec runs.
    std::fflush(stdout);
    return app.exec();
}
