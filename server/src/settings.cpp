#include "settings.h"

#include <QDir>
#include <QHash>

namespace {

// One setting: its option name, environment variable and how to apply a text value.
struct Option
{
    const char* name;
    const char* env;
    bool (*apply)(ServerSettings&, const QString&);
};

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

const Option kOptions[] = {
    {"host", "VELMORA_SERVER_HOST",
     [](ServerSettings& s, const QString& v) {
         s.host = v.trimmed();
         return !s.host.isEmpty();
     }},
    {"port", "VELMORA_SERVER_PORT",
     [](ServerSettings& s, const QString& v) {
         qint64 n = 0;
         if (!applyInt(v, 0, 65535, n)) {
             return false;
         }
         s.port = static_cast<quint16>(n);
         return true;
     }},
    {"db", "VELMORA_SERVER_DB",
     [](ServerSettings& s, const QString& v) {
         s.dbPath = v;
         return !v.isEmpty();
     }},
    {"admins", "VELMORA_ADMINS",
     [](ServerSettings& s, const QString& v) {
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
         s.fastPasswordHashing = (t == QLatin1String("1") || t == QLatin1String("true") || t.isEmpty());
         return true;
     }},
};

const QString kUsage = QStringLiteral(
    "usage: velmora-server [--host 127.0.0.1] [--port 8787] [--db PATH|postgresql://USER@HOST/NAME]\n"
    "                      [--admins NAME,NAME]\n"
    "                      [--create-account NAME EMAIL]   (password read from standard input)\n"
    "                      [--tick-ms 5000] [--start-credits 1600] [--seed 20261215]\n"
    "                      [--ping-interval-ms 25000] [--ping-timeout-ms 20000] [--fast-password-hashing]\n");

} // namespace

QString defaultDatabasePath(const QHash<QString, QString>& environment)
{
    QString base = environment.value(QStringLiteral("XDG_DATA_HOME"));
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
        if (it != environment.constEnd() && !option.apply(settings, it.value())) {
            result.message = QStringLiteral("invalid value in %1\n").arg(QString::fromLatin1(option.env));
            return result;
        }
    }

    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            result.helpRequested = true;
            result.message = kUsage;
            return result;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            result.message = QStringLiteral("unexpected argument: %1\n").arg(arg) + kUsage;
            return result;
        }
        arg = arg.mid(2);
        QString value;
        bool hasValue = false;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        const Option* found = nullptr;
        for (const Option& option : kOptions) {
            if (arg == QLatin1String(option.name)) {
                found = &option;
            }
        }
        if (!found) {
            result.message = QStringLiteral("unknown option: --%1\n").arg(arg) + kUsage;
            return result;
        }
        if (!hasValue && arg == QLatin1String("create-account")) {
            if (i + 2 >= arguments.size()) {
                result.message = QStringLiteral("--create-account needs NAME and EMAIL\n");
                return result;
            }
            value = arguments.at(i + 1) + QLatin1Char(' ') + arguments.at(i + 2);
            i += 2;
        } else if (!hasValue && arg != QLatin1String("fast-password-hashing")) {
            if (i + 1 >= arguments.size()) {
                result.message = QStringLiteral("missing value for --%1\n").arg(arg);
                return result;
            }
            value = arguments.at(++i);
        }
        if (!found->apply(settings, value)) {
            result.message = QStringLiteral("invalid value for --%1\n").arg(arg);
            return result;
        }
    }
    result.settings = settings;
    return result;
}
