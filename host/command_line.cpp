/*
 * Turns an argument list into a CommandLine value without printing or exiting; the caller acts on
 * the returned action. Parse errors are tested first, then stray arguments, help and version, and
 * last the values of --server and --lang; the first match returns. Options are filled in only for
 * Run, since the other returns leave them at their defaults.
 */
#include "command_line.h"

#include "app_metadata.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QUrl>

namespace velmora {
namespace {

QString programName(const QStringList& arguments)
{
    const QString first = arguments.value(0);
    // With no slash this is -1, so mid(0) keeps the whole name; "/usr/bin/velmora" gives 8, and
    // mid(9) is "velmora".
    const qsizetype slash = first.lastIndexOf(u'/');
    return first.isEmpty() ? QStringLiteral("velmora") : first.mid(slash + 1);
}

CommandLine failure(const QString& program, const QString& line, const QString& usage = QString())
{
    CommandLine result;
    result.action = CommandLine::Action::FailAndExit;
    result.exitCode = 2;
    result.text = program + QStringLiteral(": ") + line + u'\n';
    if (!usage.isEmpty()) {
        result.text += u'\n' + usage;
    }
    return result;
}

// An absolute http(s) address with a host: what the REST and realtime
// clients can both be pointed at.
bool isHttpAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Velmora, a space economy game shared by its players."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("The game server for this run (overrides VELMORA_SERVER_URL)."),
                                    QStringLiteral("url"));
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("The language for this run, fr or en (not remembered)."),
                                  QStringLiteral("fr|en"));
    const QCommandLineOption resetSession(QStringLiteral("reset-session"),
                                          QStringLiteral("Forget the stored session before signing in."));
    parser.addOptions({server, lang, resetSession});

    // main also calls this before the application object exists, so the name must come from
    // `arguments`, not from QCoreApplication.
    const QString program = programName(arguments);
    // The usage names the program as it was called, without its folder.
    const QString usage = parser.helpText().replace(
        QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: ") + program);

    // parse() only reports an error, where process() would print and exit by itself. Because this
    // test precedes the help test, --help beside an unknown option still fails with code 2.
    if (!parser.parse(arguments)) {
        return failure(program, parser.errorText(), usage);
    }
    if (!parser.positionalArguments().isEmpty()) {
        return failure(program,
                       QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()),
                       usage);
    }
    if (parser.isSet(help)) {
        return {CommandLine::Action::PrintAndExit, {}, usage, 0};
    }
    if (parser.isSet(version)) {
        return {CommandLine::Action::PrintAndExit,
                {},
                QStringLiteral("%1 %2\n").arg(QLatin1String(app::productName), QLatin1String(app::version)),
                0};
    }

    CommandLine result;
    // When the option is absent the optional stays unset and main falls back to the configured
    // address; an empty "--server=" is refused, not treated as absent.
    if (parser.isSet(server)) {
        const QString address = parser.value(server).trimmed();
        // The value is not repeated: an address may carry a password.
        if (!isHttpAddress(address)) {
            return failure(program, QStringLiteral("--server takes an http:// or https:// address."));
        }
        result.options.serverAddress = address;
    }
    if (parser.isSet(lang)) {
        // Normalised before the comparison, so " FR " is stored as "fr". If the option is
        // repeated, the last value counts.
        const QString locale = parser.value(lang).trimmed().toLower();
        if (locale != u"fr" && locale != u"en") {
            return failure(program, QStringLiteral("--lang takes fr or en."));
        }
        result.options.locale = locale;
    }
    result.options.resetSession = parser.isSet(resetSession);
    return result;
}

} // namespace velmora
