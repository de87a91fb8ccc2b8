/*
 * Turns the environment and the command line into ServerSettings by way of one table, kOptions,
 * whose rows tie an option name and a variable to a function that checks and stores the text.
 * parseSettings() first applies the variables that are set, then the options given, so a later
 * value overwrites an earlier one and both pass the same checks. The first unusable value ends the
 * call with a message and no settings. Help texts sit in a second table, kHelp, and are matched by
 * option name.
 */
#include "settings.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHash>

namespace {

// One setting: its option name, environment variable and how to apply a text value.
struct Option
{
    const char* name;
    const char* env;
    // Stores the value and returns true, or returns false to reject the text. It is a plain
    // function pointer, so the lambdas in kOptions cannot capture anything.
    bool (*apply)(ServerSettings&, const QString&);
};

// Accepts a whole decimal number between low and high, both included, with blanks around it
// allowed. Text with other characters, an overflow or a value out of range returns false and
// leaves out as it was.
bool applyInt(const QString& text, qint64 low, qint64 high, qint64& out)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// Row order matters: parseSettings() builds its parser options in this order and later pairs them
// with these rows by index. It is also the order in which they are added to the help.
const Option kOptions[] = {
    {"host", "VELMORA_SERVER_HOST",
     [](ServerSettings& s, const QString& v) {
         s.host = v.trimmed();
         // Only blank text is refused here; whether it is a usable address is decided in
         // ServerApp::start().
         return !s.host.isEmpty();
     }},
    {"port", "VELMORA_SERVER_PORT",
     [](ServerSettings& s, const QString& v) {
         qint64 n = 0;
         // The range check has to come before the narrowing cast: 65536 cast to quint16 would
         // become 0, which means any free port.
         if (!applyInt(v, 0, 65535, n)) {
             return false;
         }
         s.port = static_cast<quint16>(n);
         return true;
     }},
    {"db", "VELMORA_SERVER_DB",
     [](ServerSettings& s, const QString& v) {
         s.dbPath = v;
         // Taken as it stands, without trimming, since blanks can be part of a file name.
         return !v.isEmpty();
     }},
    {"admins", "VELMORA_ADMINS",
     [](ServerSettings& s, const QString& v) {
         // Cleared first so that a list from the command line replaces the one from the
         // environment instead of adding to it. Blank entries are dropped: "ann, ,bob" gives ann
         // and bob, and an empty value gives no administrators.
         s.admins.clear();
         for (const QString& name : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
             if (!name.trimmed().isEmpty()) {
                 s.admins.append(name.trimmed());
             }
         }
         return true;
     }},
    // "NAME EMAIL"; on the command line the two words follow the option.
    {"create-account", "VELMORA_SERVER_CREATE_ACCOUNT",
     [](ServerSettings& s, const QString& v) {
         // simplified() folds runs of white space into one blank, so exactly two words must
         // remain; a name containing a blank makes three and is refused.
         const QStringList parts = v.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
         if (parts.size() != 2) {
             return false;
         }
         s.createAccountName = parts.at(0);
         s.createAccountEmail = parts.at(1);
         return true;
     }},
    {"tick-ms", "VELMORA_SERVER_TICK_MS",
     [](ServerSettings& s, const QString& v) {
         qint64 n = 0;
         if (!applyInt(v, 50, 3600000, n)) {
             return false;
         }
         s.tickMs = static_cast<int>(n);
         return true;
     }},
    {"start-credits", "VELMORA_SERVER_START_CREDITS",
     [](ServerSettings& s, const QString& v) { return applyInt(v, 0, 1000000000000LL, s.startCredits); }},
    {"seed", "VELMORA_SERVER_SEED",
     [](ServerSettings& s, const QString& v) {
         qint64 n = 0;
         // The upper bound is the largest quint32, so the cast below loses nothing.
         if (!applyInt(v, 0, 4294967295LL, n)) {
             return false;
         }
         s.seed = static_cast<quint32>(n);
         return true;
     }},
    {"ping-interval-ms", "VELMORA_SERVER_PING_INTERVAL_MS",
     [](ServerSettings& s, const QString& v) {
         qint64 n = 0;
         if (!applyInt(v, 100, 600000, n)) {
             return false;
         }
         s.pingIntervalMs = static_cast<int>(n);
         return true;
     }},
    {"ping-timeout-ms", "VELMORA_SERVER_PING_TIMEOUT_MS",
     [](ServerSettings& s, const QString& v) {
         qint64 n = 0;
         if (!applyInt(v, 100, 600000, n)) {
             return false;
         }
         s.pingTimeoutMs = static_cast<int>(n);
         return true;
     }},
    {"fast-password-hashing", "VELMORA_SERVER_FAST_PASSWORD_HASHING",
     [](ServerSettings& s, const QString& v) {
         const QString t = v.trimmed().toLower();
         // Empty text means on, because parseSettings() passes an empty value for a flag given on
         // the command line. Text other than 1, true or empty turns the setting off and is not
         // reported as an error.
         s.fastPasswordHashing = (t == QLatin1String("1") || t == QLatin1String("true") || t.isEmpty());
         return true;
     }},
    {"trusted-proxies", "VELMORA_SERVER_TRUSTED_PROXIES",
     [](ServerSettings& s, const QString& v) {
         const auto proxies = TrustedProxies::parse(v);
         // A list that cannot be parsed leaves the proxies already in the settings unchanged.
         if (!proxies) {
             return false;
         }
         s.trustedProxies = *proxies;
         return true;
     }},
};

// What --help says about each option: the name of its value (none for a flag) and one line.
struct OptionHelp
{
    const char* name;      // option name, as in kOptions
    const char* valueName; // shown after the option; null for a flag
    const char* text;      // one line of help
};

// Looked up by name, so the order here is free, but a name must match its row in kOptions exactly.
const OptionHelp kHelp[] = {
    {"host", "ADDR", "Address to bind, an IP address or localhost (default 127.0.0.1)."},
    {"port", "N", "Port to listen on; 0 picks a free one (default 8787)."},
    {"db", "PATH|URL",
     "SQLite file, :memory:, or postgresql://USER@HOST/NAME (default "
     "$XDG_DATA_HOME/velmora-server/world.sqlite)."},
    {"admins", "NAME,NAME", "Accounts with administrator rights."},
    {"create-account", "NAME EMAIL",
     "Creates this account at start; the password is read from standard input."},
    {"tick-ms", "N", "Production and sales tick period in milliseconds (default 5000)."},
    {"start-credits", "N", "Balance of a newly founded company (default 1600)."},
    {"seed", "N", "Star-system generation seed (default 20261215)."},
    {"ping-interval-ms", "N", "Realtime heartbeat period in milliseconds (default 25000)."},
    {"ping-timeout-ms", "N", "How long a heartbeat answer may take, in milliseconds (default 20000)."},
    {"fast-password-hashing", nullptr, "Minimal Argon2id limits; for test servers only."},
    {"trusted-proxies", "ADDR,SUBNET",
     "Load balancers whose X-Forwarded-For names the client, e.g. 127.0.0.1,10.0.0.0/8 (default none)."},
};

const OptionHelp* helpFor(const char* name)
{
    for (const OptionHelp& help : kHelp) {
        if (qstrcmp(help.name, name) == 0) {
            return &help;
        }
    }
    // Not fatal: parseSettings() then shows an empty description and treats the option as one that
    // takes a value.
    return nullptr;
}

// --create-account takes two values, which the parser does not know of: its two words become one
// "--create-account=NAME EMAIL" argument. False when they are missing.
bool joinCreateAccount(QStringList& arguments)
{
    // Starts at 1 because the first argument is the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--")) {
            // After "--" everything is positional, so the words behind it must not be joined.
            break;
        }
        if (arg != QLatin1String("--create-account")) {
            continue;
        }
        // Both words must exist: with the option at index 1, the list needs at least 4 entries.
        if (i + 2 >= arguments.size()) {
            return false;
        }
        arguments[i] = QStringLiteral("--create-account=") + arguments.at(i + 1) + QLatin1Char(' ') +
                       arguments.at(i + 2);
        // The two words now live in the joined argument; left in place they would be reported as
        // unexpected positional arguments.
        arguments.remove(i + 1, 2);
    }
    return true;
}

} // namespace

QString defaultDatabasePath(const QHash<QString, QString>& environment)
{
    QString base = environment.value(QStringLiteral("XDG_DATA_HOME"));
    // An XDG_DATA_HOME that is set but empty counts as unset.
    if (base.isEmpty()) {
        base = environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/velmora-server/world.sqlite");
}

SettingsResult parseSettings(const QStringList& arguments, const QHash<QString, QString>& environment)
{
    SettingsResult result;
    ServerSettings settings;
    settings.dbPath = defaultDatabasePath(environment);

    for (const Option& option : kOptions) {
        const auto it = environment.constFind(QString::fromLatin1(option.env));
        // A variable that is set but empty is still applied. Since this loop runs before the
        // arguments are read, a bad variable ends the call even when an option would override it
        // or --help was given.
        if (it != environment.constEnd() && !option.apply(settings, it.value())) {
            result.message = QStringLiteral("invalid value in %1\n").arg(QString::fromLatin1(option.env));
            return result;
        }
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The Velmora game server: REST under /api and the realtime channel on one port.\n"
        "Every option also reads the environment variable in brackets; the command line wins."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QList<QCommandLineOption> lines; // in the order of kOptions
    for (const Option& option : kOptions) {
        const OptionHelp* about = helpFor(option.name);
        QCommandLineOption line(QString::fromLatin1(option.name),
                                QString::fromUtf8(about ? about->text : "") + QStringLiteral(" [") +
                                    QString::fromLatin1(option.env) + QLatin1Char(']'));
        // QCommandLineParser treats an option without a value name as a flag, so the null
        // valueName in kHelp is what makes one.
        if (!about || about->valueName) {
            line.setValueName(QString::fromLatin1(about ? about->valueName : "VALUE"));
        }
        lines.append(line);
        parser.addOption(line);
    }
    const auto usage = [&parser]() {
        // The parser names the program after the path it was started by (or nothing without an
        // application object); one fixed name reads the same everywhere.
        const QString text = parser.helpText();
        // Keeps everything from the first line break on and so replaces only the parser's own
        // usage line.
        return QStringLiteral("Usage: velmora-server [options]") + text.mid(text.indexOf(QLatin1Char('\n')));
    };

    QStringList args = arguments;
    if (!joinCreateAccount(args)) {
        result.message =
            QStringLiteral("velmora-server: --create-account needs NAME and EMAIL\n\n") + usage();
        return result;
    }
    // parse() only reports, whereas process() would print and exit by itself; that is why errors,
    // help and version are handled by hand here.
    if (!parser.parse(args)) {
        result.message = QStringLiteral("velmora-server: %1\n\n").arg(parser.errorText()) + usage();
        return result;
    }
    // addHelpOption() also adds --help-all (Qt's own options as well); it must not start a server.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.helpRequested = true;
        result.message = usage();
        return result;
    }
    if (parser.isSet(version)) {
        result.helpRequested = true;
        result.message = QStringLiteral("velmora-server %1\n").arg(QStringLiteral(VELMORA_SERVER_VERSION));
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.message = QStringLiteral("velmora-server: unexpected argument: %1\n\n")
                             .arg(parser.positionalArguments().first()) +
                         usage();
        return result;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QCommandLineOption& line = lines.at(i);
        if (!parser.isSet(line)) {
            continue;
        }
        // For an option given more than once, value() returns the last one.
        const QString value = line.valueName().isEmpty() ? QString() : parser.value(line);
        // Index i fits both lists because lines was filled by walking kOptions.
        if (!kOptions[i].apply(settings, value)) {
            result.message =
                QStringLiteral("velmora-server: invalid value for --%1\n").arg(line.names().first());
            return result;
        }
    }
    // The only place where settings is filled in, so each earlier return leaves the optional
    // empty.
    result.settings = settings;
    return result;
}
