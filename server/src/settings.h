#pragma once

#include "client_address.h"

#include <QString>
#include <QStringList>
#include <optional>

// Everything the server can be told at start-up. Each field has a command-line
// option and an environment variable; the command line wins.
struct ServerSettings
{
    QString host = QStringLiteral("127.0.0.1"); // address to bind (loopback unless told otherwise)
    quint16 port = 8787;                        // 0 picks a free port
    QString dbPath;                             // SQLite file, ":memory:" or a postgresql:// address
    QStringList admins;                         // user names with administrator rights
    QString createAccountName;                  // account to create at start (empty: none)
    QString createAccountEmail;                 // its e-mail address
    int tickMs = 5000;                          // production and market tick period
    qint64 startCredits = 1600;                 // balance of a newly founded company
    quint32 seed = 20261215;                    // star-system generation seed
    bool fastPasswordHashing = false;           // minimal Argon2id limits, for test servers only
    int pingIntervalMs = 25000;                 // Engine.IO heartbeat period
    int pingTimeoutMs = 20000;                  // how long a pong may take
    int passwordThreads = 2;                    // threads that hash and check passwords
    int passwordQueue = 30;                     // password jobs that may wait for a thread (then 503)
    TrustedProxies trustedProxies;              // balancers whose X-Forwarded-For is believed
};

// Outcome of reading the command line: settings, or a message for the user.
struct SettingsResult
{
    std::optional<ServerSettings> settings; // set when the arguments were usable
    QString message;                        // error (with the usage) or help or version text otherwise
    bool helpRequested = false;             // --help or --version was given: message to stdout, exit 0
};

// Reads the environment, then the command line (which wins), into settings.
SettingsResult parseSettings(const QStringList& arguments, const QHash<QString, QString>& environment);

// The default database location: $XDG_DATA_HOME/velmora-server/world.sqlite.
QString defaultDatabasePath(const QHash<QString, QString>& environment);
