/*
 * Owns one connection to the store, SQLite or PostgreSQL, and brings its schema up to date. The
 * constructor only parses the address; open() connects, sets up the session and migrates, and has
 * to succeed before statements are run. exec(), rows(), row() and scalar() all go through run(),
 * which keeps one prepared statement per SQL text until disconnect(). Failures there are thrown as
 * DbError, while open() and migrate() report through a reason string. Once m_lost is set, run()
 * and begin() refuse at once and clean-up avoids talking to the server.
 */
#include "database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

namespace {

// Forward migrations: entry i brings a database from version i to version i + 1.
// Never edit a step that has shipped; append a new one. The text is SQLite's; on PostgreSQL the
// dialect maps its few store-specific words (Database::ddl), so both stores share one schema.
const char* const kMigrations[] = {
    // 0 -> 1: the whole game state.
    R"sql(
    CREATE TABLE users (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        username TEXT NOT NULL UNIQUE COLLATE NOCASE,
        email TEXT NOT NULL UNIQUE COLLATE NOCASE,
        password_hash TEXT NOT NULL,
        created_at INTEGER NOT NULL);
    CREATE TABLE tokens (
        digest BLOB PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL);
    CREATE TABLE companies (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL,
        credits INTEGER NOT NULL,
        created_at INTEGER NOT NULL);
    CREATE TABLE members (
        user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
        company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
        role TEXT NOT NULL,
        joined_at INTEGER NOT NULL);
    CREATE TABLE invites (
        code TEXT PRIMARY KEY,
        company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
        created_by INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        expires_at INTEGER NOT NULL);
    CREATE TABLE systems (
        id INTEGER PRIMARY KEY,
        seed INTEGER NOT NULL,
        star_color TEXT NOT NULL,
        market_id INTEGER NOT NULL,
        market_orbit_angle REAL NOT NULL);
    CREATE TABLE rings (
        system_id INTEGER NOT NULL REFERENCES systems(id),
        ring_index INTEGER NOT NULL,
        radius REAL NOT NULL,
        PRIMARY KEY (system_id, ring_index));
    CREATE TABLE planets (
        id INTEGER PRIMARY KEY,
        system_id INTEGER NOT NULL REFERENCES systems(id),
        ring_index INTEGER NOT NULL,
        position INTEGER NOT NULL,
        name TEXT NOT NULL,
        angle REAL NOT NULL,
        biome TEXT NOT NULL,
        size TEXT NOT NULL,
        resources TEXT NOT NULL);
    CREATE TABLE facilities (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
        planet_id INTEGER NOT NULL REFERENCES planets(id),
        facility_type TEXT NOT NULL,
        phi REAL NOT NULL,
        theta REAL NOT NULL,
        level INTEGER NOT NULL,
        created_at INTEGER NOT NULL);
    CREATE TABLE surface_routes (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
        planet_id INTEGER NOT NULL,
        from_facility_id INTEGER NOT NULL REFERENCES facilities(id) ON DELETE CASCADE,
        to_facility_id INTEGER NOT NULL REFERENCES facilities(id) ON DELETE CASCADE);
    CREATE TABLE interior_modules (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        facility_id INTEGER NOT NULL REFERENCES facilities(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        module_type TEXT NOT NULL,
        x INTEGER NOT NULL,
        z INTEGER NOT NULL,
        level INTEGER NOT NULL,
        direction TEXT);
    CREATE TABLE inventories (
        facility_id INTEGER NOT NULL REFERENCES facilities(id) ON DELETE CASCADE,
        resource_type TEXT NOT NULL,
        amount INTEGER NOT NULL,
        PRIMARY KEY (facility_id, resource_type));
    CREATE TABLE ship_routes (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
        from_warehouse_id INTEGER NOT NULL REFERENCES facilities(id) ON DELETE CASCADE,
        percent INTEGER NOT NULL);
    CREATE TABLE research (
        company_id INTEGER NOT NULL REFERENCES companies(id) ON DELETE CASCADE,
        tech_id TEXT NOT NULL,
        unlocked_at INTEGER NOT NULL,
        PRIMARY KEY (company_id, tech_id));
    CREATE TABLE action_log (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        at INTEGER NOT NULL,
        action TEXT NOT NULL,
        detail TEXT NOT NULL);
    )sql",
    // 1 -> 2: lookups that the per-request paths and the tick make.
    R"sql(
    CREATE INDEX tokens_user ON tokens(user_id);
    CREATE INDEX members_company ON members(company_id);
    CREATE INDEX facilities_company_planet ON facilities(company_id, planet_id);
    CREATE INDEX surface_routes_planet ON surface_routes(company_id, planet_id);
    CREATE INDEX interior_facility ON interior_modules(facility_id, position);
    CREATE INDEX ship_routes_company ON ship_routes(company_id);
    CREATE INDEX action_log_user ON action_log(user_id);
    )sql",
    // 2 -> 3: what instances sharing one store must agree on. Names are unique ignoring case
    // through lower(), which both stores index; failed sign-ins are counted for every
    // instance; presence and relayed activity are what other instances read back.
    R"sql(
    CREATE UNIQUE INDEX users_username_lower ON users(lower(username));
    CREATE UNIQUE INDEX users_email_lower ON users(lower(email));
    CREATE TABLE login_failures (
        address TEXT NOT NULL,
        at INTEGER NOT NULL);
    CREATE INDEX login_failures_address ON login_failures(address, at);
    CREATE TABLE presence (
        instance_id TEXT NOT NULL,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        PRIMARY KEY (instance_id, user_id));
    CREATE INDEX presence_user ON presence(user_id);
    CREATE TABLE activity_events (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        at INTEGER NOT NULL,
        body TEXT NOT NULL);
    )sql",
};

// The number of steps is the schema version: three entries bring a store to version 3, and
// appending a fourth makes it 4 with nothing else to change.
constexpr int kSchemaVersion = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);

} // namespace

// Does not connect and does not fail: a bad address is kept until open(). Qt registers connections
// by name for the whole process, so the random name lets several Database objects exist side by
// side. The instance id is new for each object, so presence rows written under an earlier id are
// not taken for its own.
Database::Database(const QString& address)
    : m_instanceId(QUuid::createUuid().toString(QUuid::Id128)),
      m_connectionName(QStringLiteral("velmora-") + QUuid::createUuid().toString())
{
    QString reason;
    if (auto parsed = DbAddress::parse(address, &reason)) {
        m_address = *parsed;
    } else {
        m_addressError = reason; // reported by open()
    }
}

Database::~Database()
{
    close();
}

// The version this build migrates to, not the one found in the store, which schemaVersion() reads.
int Database::currentSchemaVersion()
{
    return kSchemaVersion;
}

// The reason pointer must not be null, as failures write through it. When a step after connect()
// fails, the connection is left for close() or the destructor to end.
bool Database::open(QString* reason)
{
    if (!m_addressError.isEmpty()) {
        *reason = m_addressError;
        return false;
    }
    if (!m_address.postgres && m_address.path != QLatin1String(":memory:")) {
        // SQLite creates a missing database file but not the folder it lies in. An in-memory store
        // has no folder to make.
        const QFileInfo info(m_address.path);
        if (!QDir().mkpath(info.absolutePath())) {
            *reason = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
            return false;
        }
    }
    if (!connect(reason)) {
        return false;
    }
    try {
        // The session is set up first, and a false from it skips the migration. Both may also
        // throw DbError, which is turned into a reason here so that callers have one way to learn
        // of a failure.
        return setUpSession(reason) && migrate(reason);
    } catch (const DbError& e) {
        *reason = QString::fromUtf8(e.what());
        return false;
    }
}

// Can be called again, as the destructor does after an explicit close: the second time m_db is no
// longer valid and no statements are left.
void Database::close()
{
    if (m_db.isValid() && m_db.isOpen() && m_tickLead && !m_lost) {
        // Hand the tick over at once rather than when the session times out.
        try {
            // Advisory locks belong to the session, so one call gives up whatever this connection
            // holds. A failure is ignored because the end of the session releases them too.
            scalar(QStringLiteral("SELECT pg_advisory_unlock_all()"));
        } catch (const DbError&) {
        }
    }
    m_tickLead = false;
    m_channels.clear();
    m_listener = nullptr;
    disconnect();
}

namespace {

QtMessageHandler g_previousHandler = nullptr; // restored after a quiet clean-up

// The driver warns once per prepared statement that it cannot free it on a dead connection,
// which says nothing the single "lost the database connection" line has not said.
void quietAboutDeadStatements(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only the one known warning is held back; other messages still reach the handler that was
    // installed before.
    if (!message.startsWith(QLatin1String("Unable to free statement")) && g_previousHandler) {
        g_previousHandler(type, context, message);
    }
}

} // namespace

void Database::disconnect()
{
    if (m_lost) {
        // The filter is in place only while the statements are deleted, since it applies to the
        // whole process.
        g_previousHandler = qInstallMessageHandler(quietAboutDeadStatements);
    }
    // Statements hold on to the driver's connection, so they have to go before it is closed and
    // removed.
    qDeleteAll(m_prepared);
    m_prepared.clear();
    if (m_lost) {
        qInstallMessageHandler(g_previousHandler);
    }
    if (m_db.isValid()) {
        // The name is taken now because the handle is emptied below. removeDatabase() expects no
        // remaining copies of the connection, and m_db is one, so it has to be reset first.
        const QString name = m_db.connectionName();
        if (m_db.isOpen()) {
            m_db.close();
        }
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

// Runs all missing steps in one transaction. A store at version 1 runs entries 1 and 2 and ends at
// 3; one already at 3 skips the loop and just commits.
bool Database::migrate(QString* reason)
{
    Transaction tx(*this);
    // Instances starting together: the first migrates, the others wait and find it done.
    enter(Section::Schema);
    // Read only after enter(), so an instance that had to wait sees the version the first one
    // wrote and does not repeat its steps.
    const int found = schemaVersion();
    // A newer schema may differ in ways this build knows nothing of, so it is refused and left
    // untouched.
    if (found > kSchemaVersion) {
        *reason = QStringLiteral("the database has schema version %1, newer than this server (%2)")
                      .arg(found)
                      .arg(kSchemaVersion);
        return false;
    }
    for (int version = found; version < kSchemaVersion; ++version) {
        // The split is on plain text, so a step must not contain a semicolon inside a string, a
        // comment or a trigger body. The blank piece after the last semicolon is skipped below.
        const QStringList statements =
            QString::fromUtf8(kMigrations[version]).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& statement : statements) {
            if (statement.trimmed().isEmpty()) {
                continue;
            }
            // Schema statements run once, so they use a query of their own instead of filling the
            // prepared cache through run().
            QSqlQuery query(m_db);
            if (!query.exec(ddl(statement))) {
                *reason = query.lastError().text();
                return false;
            }
        }
        // Written after each step but kept only by the commit at the end, so the version and the
        // tables it describes change together.
        writeSchemaVersion(version + 1);
    }
    tx.commit();
    return true;
}

// The result is the cached query itself, not a copy: running the same SQL again reuses it and ends
// the earlier result. Callers therefore copy what they need and call finish() before returning.
// Cached statements stay until disconnect(), so values belong in placeholders; SQL text with
// values written into it would add an entry for each one.
QSqlQuery& Database::run(const QString& sql, std::initializer_list<QVariant> values)
{
    if (m_lost) {
        throw DbError("the database connection is lost", DbError::Kind::Unavailable);
    }
    QSqlQuery* query = m_prepared.value(sql);
    if (!query) {
        query = new QSqlQuery(m_db);
        if (!query->prepare(sql)) {
            // The error is copied because it belongs to the query that is deleted next. Nothing
            // has been cached yet, so the next call with this text prepares it afresh.
            const QSqlError error = query->lastError();
            delete query;
            throw failure(QStringLiteral("prepare failed: "), error);
        }
        m_prepared.insert(sql, query);
    }
    int index = 0;
    // Values are bound by position, so their number and order must match the question marks. A
    // cached statement can still hold the values of its last run, and a missing one would not be
    // cleared.
    for (const QVariant& value : values) {
        query->bindValue(index++, value);
    }
    if (!query->exec()) {
        // Copied before finish(), which can clear the query's error. finish() also leaves the
        // cached statement ready for its next use.
        const QSqlError error = query->lastError();
        query->finish();
        throw failure(QStringLiteral("statement failed: "), error);
    }
    return *query;
}

qint64 Database::exec(const QString& sql, std::initializer_list<QVariant> values)
{
    QSqlQuery& query = run(sql, values);
    // Read before finish(), since an inactive query reports -1.
    const qint64 affected = query.numRowsAffected();
    query.finish();
    return affected;
}

// Copies the whole result into memory, so the caller can run other statements, even the same SQL,
// while going through the list. No matching rows give an empty list.
QList<QVariantList> Database::rows(const QString& sql, std::initializer_list<QVariant> values)
{
    QSqlQuery& query = run(sql, values);
    QList<QVariantList> out;
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            row.append(query.value(c));
        }
        out.append(row);
    }
    query.finish();
    return out;
}

// Reads only the first row and drops the rest, so a query that may match several needs an ORDER BY
// if it matters which one comes back. No row gives an empty optional; a failed statement throws.
std::optional<QVariantList> Database::row(const QString& sql, std::initializer_list<QVariant> values)
{
    QSqlQuery& query = run(sql, values);
    std::optional<QVariantList> out;
    if (query.next()) {
        QVariantList row;
        const int columns = query.record().count();
        for (int c = 0; c < columns; ++c) {
            row.append(query.value(c));
        }
        out = row;
    }
    query.finish();
    return out;
}

QVariant Database::scalar(const QString& sql, std::initializer_list<QVariant> values)
{
    const auto r = row(sql, values);
    // An invalid QVariant means there was no row, so isValid() works as an existence test, and
    // toLongLong() on it gives 0.
    return r && !r->isEmpty() ? r->first() : QVariant();
}

void Database::begin()
{
    // Checked here as well because transaction() does not go through run().
    if (m_lost) {
        throw DbError("the database connection is lost", DbError::Kind::Unavailable);
    }
    if (!m_db.transaction()) {
        throw failure(QStringLiteral("begin failed: "), m_db.lastError());
    }
}

void Database::commit()
{
    // Until this succeeds the transaction's changes must not be reported as done. On PostgreSQL it
    // is also the moment when notifications sent inside the transaction go out.
    if (!m_db.commit()) {
        throw failure(QStringLiteral("commit failed: "), m_db.lastError());
    }
}

void Database::rollback()
{
    // Does not throw and ignores the result, so it can be used while another error is being
    // handled. On a lost connection there is nothing to send: the server drops an unfinished
    // transaction when its session ends.
    if (!m_lost) {
        m_db.rollback();
    }
}
