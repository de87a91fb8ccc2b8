// What SQLite and PostgreSQL do differently: connecting, the schema version, DDL words, new ids,
// row locks, sections and the tick lead across instances, notifications, and telling a lost
// connection from a failed statement.

#include "database.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <cstdio>
#include <libpq-fe.h>

namespace {

// Advisory lock keys ("VELMORA" and a number) that every instance of this server agrees on.
constexpr qint64 kSchemaLockKey = 0x56454C4D4F524101LL;
constexpr qint64 kTickLockKey = 0x56454C4D4F524102LL;

// How long a lost PostgreSQL connection waits between attempts to come back.
constexpr int kReconnectIntervalMs = 1000;

// Messages the server sends outside any statement ("terminating connection due to administrator
// command", …) in this program's log format rather than libpq's bare lines.
void logServerNotice(void*, const char* message)
{
    const QString line = QString::fromUtf8(message).simplified();
    std::fprintf(stderr, "velmora-server: PostgreSQL says: %s\n", line.toLocal8Bit().constData());
}

// The first line of a driver message, trimmed: libpq explains a refused connection over
// several lines, and one clear line is what an operator reads.
QString firstLine(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

bool Database::connect(QString* reason)
{
    const QString name = m_connectionName + QString::number(++m_connectionSerial);
    if (!m_address.postgres) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        m_db.setDatabaseName(m_address.path);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!m_db.open()) {
            *reason = m_db.lastError().text();
            return false;
        }
        return true;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *reason = QStringLiteral("Qt's PostgreSQL driver is not installed (Debian package libqt6sql6-psql)");
        return false;
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    m_db.setDatabaseName(m_address.database);
    if (!m_address.host.isEmpty()) {
        m_db.setHostName(m_address.host);
    }
    if (m_address.port > 0) {
        m_db.setPort(m_address.port);
    }
    if (!m_address.user.isEmpty()) {
        m_db.setUserName(m_address.user);
    }
    if (!m_address.password.isEmpty()) {
        m_db.setPassword(m_address.password);
    }
    // The application name carries the instance id: instances see which of them are alive.
    QString options = QStringLiteral("connect_timeout=5;application_name=velmora/") + m_instanceId;
    if (!m_address.sslMode.isEmpty()) {
        options += QStringLiteral(";sslmode=") + m_address.sslMode;
    }
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        *reason = QStringLiteral("cannot connect to PostgreSQL at %1: %2")
                      .arg(m_address.redacted(), firstLine(m_db.lastError().databaseText()));
        disconnect();
        return false;
    }
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() &&
        (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0)) {
        if (PGconn* connection = *static_cast<PGconn* const*>(handle.constData())) {
            PQsetNoticeProcessor(connection, logServerNotice, nullptr);
        }
    }
    return true;
}

bool Database::setUpSession(QString* reason)
{
    if (m_address.postgres) {
        // Notices ("relation already exists, skipping", …) would otherwise go to standard error.
        QSqlQuery quiet(m_db);
        if (!quiet.exec(QStringLiteral("SET client_min_messages = warning"))) {
            *reason = firstLine(quiet.lastError().text());
            return false;
        }
        return true;
    }
    // This process is the store's only user: holding the lock for the whole run spares a
    // file-lock round trip on every statement and keeps a second server off the same file.
    exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
    if (m_address.path != QLatin1String(":memory:")) {
        const QVariant mode = scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (mode.toString().toLower() != QLatin1String("wal")) {
            *reason = QStringLiteral("the database does not accept WAL mode");
            return false;
        }
    }
    // NORMAL in WAL mode keeps every committed transaction across a crash of
    // this process; only a power cut may lose the last ones.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    return true;
}

QString Database::ddl(const QString& statement) const
{
    if (!m_address.postgres) {
        return statement;
    }
    // PostgreSQL's INTEGER and REAL are 32-bit; SQLite's are 64-bit.
    static const QList<std::pair<QRegularExpression, QString>> words = {
        {QRegularExpression(QStringLiteral("\\bINTEGER PRIMARY KEY AUTOINCREMENT\\b")),
         QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")},
        {QRegularExpression(QStringLiteral("\\bINTEGER\\b")), QStringLiteral("BIGINT")},
        {QRegularExpression(QStringLiteral("\\bREAL\\b")), QStringLiteral("DOUBLE PRECISION")},
        {QRegularExpression(QStringLiteral("\\bBLOB\\b")), QStringLiteral("BYTEA")},
        {QRegularExpression(QStringLiteral("\\s+COLLATE NOCASE\\b")), QString()},
    };
    QString out = statement;
    for (const auto& [pattern, replacement] : words) {
        out.replace(pattern, replacement);
    }
    return out;
}

int Database::schemaVersion()
{
    if (!m_address.postgres) {
        return scalar(QStringLiteral("PRAGMA user_version")).toInt();
    }
    // Utility statements cannot be prepared on PostgreSQL; this one has no values anyway.
    QSqlQuery create(m_db);
    if (!create.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)"))) {
        throw failure(QStringLiteral("schema version: "), create.lastError());
    }
    return scalar(QStringLiteral("SELECT MAX(version) FROM schema_version")).toInt();
}

void Database::writeSchemaVersion(int version)
{
    if (!m_address.postgres) {
        // PRAGMA takes no bound values; the number comes from this build, not from outside.
        QSqlQuery setVersion(m_db);
        if (!setVersion.exec(QStringLiteral("PRAGMA user_version=%1").arg(version))) {
            throw failure(QStringLiteral("schema version: "), setVersion.lastError());
        }
        return;
    }
    exec(QStringLiteral("DELETE FROM schema_version"));
    exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version});
}

qint64 Database::insert(const QString& sql, std::initializer_list<QVariant> values)
{
    if (m_address.postgres) {
        // libpq reports no row id; the statement hands it back instead.
        return scalar(sql + QStringLiteral(" RETURNING id"), values).toLongLong();
    }
    QSqlQuery& query = run(sql, values);
    const qint64 id = query.lastInsertId().toLongLong();
    query.finish();
    return id;
}

void Database::lock(LockedRow table, qint64 id)
{
    if (!m_address.postgres) {
        return;
    }
    switch (table) {
    case LockedRow::Company:
        scalar(QStringLiteral("SELECT 1 FROM companies WHERE id = ? FOR UPDATE"), {id});
        break;
    case LockedRow::User:
        scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ? FOR UPDATE"), {id});
        break;
    }
}

void Database::lockEvery(LockedRow table)
{
    if (!m_address.postgres) {
        return;
    }
    switch (table) {
    case LockedRow::Company:
        rows(QStringLiteral("SELECT id FROM companies ORDER BY id FOR UPDATE"));
        break;
    case LockedRow::User:
        rows(QStringLiteral("SELECT id FROM users ORDER BY id FOR UPDATE"));
        break;
    }
}

void Database::enter(Section section)
{
    if (!m_address.postgres) {
        return;
    }
    switch (section) {
    case Section::Schema:
        scalar(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kSchemaLockKey});
        break;
    }
}

bool Database::holdsTickLead()
{
    if (!m_address.postgres) {
        return true;
    }
    if (m_lost) {
        return false;
    }
    if (!m_tickLead) {
        try {
            // Session level: kept across transactions, released when this session ends.
            m_tickLead = scalar(QStringLiteral("SELECT pg_try_advisory_lock(?)"), {kTickLockKey}).toBool();
            if (m_tickLead) {
                std::fputs("velmora-server: this instance runs the production tick\n", stderr);
            }
        } catch (const DbError&) {
            m_tickLead = false;
        }
    }
    return m_tickLead;
}

void Database::notify(const QString& channel, const QByteArray& payload)
{
    if (!m_address.postgres) {
        return;
    }
    scalar(QStringLiteral("SELECT pg_notify(?, ?)"), {channel, QString::fromUtf8(payload)});
}

bool Database::listen(const QString& channel, QObject* receiver,
                      std::function<void(const QString&, const QByteArray&)> handler)
{
    if (!m_address.postgres) {
        return false;
    }
    m_listener = receiver;
    m_channels.insert(channel, std::move(handler));
    resubscribe();
    return !m_lost;
}

void Database::resubscribe()
{
    if (m_channels.isEmpty() || !m_listener || !m_db.isOpen()) {
        return;
    }
    QSqlDriver* driver = m_db.driver();
    QObject::disconnect(driver, &QSqlDriver::notification, m_listener, nullptr);
    for (auto it = m_channels.cbegin(); it != m_channels.cend(); ++it) {
        if (!driver->subscribedToNotifications().contains(it.key())) {
            driver->subscribeToNotification(it.key());
        }
    }
    QObject::connect(driver, &QSqlDriver::notification, m_listener,
                     [this](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                         const auto it = m_channels.constFind(name);
                         if (it != m_channels.constEnd()) {
                             it.value()(name, payload.toString().toUtf8());
                         }
                     });
}

QStringList Database::liveInstances()
{
    if (!m_address.postgres) {
        return {m_instanceId};
    }
    QStringList out;
    const auto rows = this->rows(QStringLiteral("SELECT substr(application_name, 9) FROM pg_stat_activity "
                                                "WHERE application_name LIKE 'velmora/%'"));
    for (const QVariantList& r : rows) {
        out.append(r.at(0).toString());
    }
    return out;
}

bool Database::available()
{
    if (!m_lost) {
        return true;
    }
    if (m_lastAttempt.isValid() && m_lastAttempt.elapsed() < kReconnectIntervalMs) {
        return false;
    }
    m_lastAttempt.start();
    disconnect();
    QString reason;
    if (!connect(&reason) || !setUpSession(&reason)) {
        disconnect();
        return false;
    }
    m_lost = false;
    m_tickLead = false;
    resubscribe();
    std::fputs("velmora-server: the database connection is back\n", stderr);
    return true;
}

DbError Database::failure(const QString& what, const QSqlError& error)
{
    const QString text = what + error.text().simplified();
    if (!m_address.postgres) {
        return DbError(text.toStdString());
    }
    const QString state = error.nativeErrorCode();
    // Serialisation failure, deadlock, and a duplicate key that a concurrent insert won.
    if (state == QLatin1String("40001") || state == QLatin1String("40P01") ||
        state == QLatin1String("23505")) {
        return DbError(text.toStdString(), DbError::Kind::Conflict);
    }
    bool lost = state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P"));
    if (!lost && !m_db.isOpen()) {
        lost = true; // the driver gave the connection up itself
    } else if (!lost && state.isEmpty()) {
        // No SQLSTATE: the server did not answer at all, or the driver refused beforehand. A probe
        // tells them apart (an aborted transaction still answers, with 25P02).
        QSqlQuery probe(m_db);
        lost = !probe.exec(QStringLiteral("SELECT 1")) && probe.lastError().nativeErrorCode().isEmpty();
    }
    if (lost) {
        if (!m_lost) {
            std::fputs("velmora-server: lost the database connection; answering 503 until it is back\n",
                       stderr);
        }
        m_lost = true;
        m_tickLead = false;
        m_lastAttempt.invalidate();
        return DbError(text.toStdString(), DbError::Kind::Unavailable);
    }
    return DbError(text.toStdString());
}
