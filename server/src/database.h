#pragma once

#include "db_address.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>

// A failed statement; the request that ran it answers 500 (503 while the store is unreachable)
// and its transaction rolls back.
class DbError : public std::runtime_error
{
public:
    enum class Kind {
        Statement,   // the statement itself failed
        Unavailable, // the connection to the store is gone
        Conflict,    // a concurrent transaction won (serialisation failure, deadlock, duplicate key)
    };
    explicit DbError(const std::string& what, Kind kind = Kind::Statement)
        : std::runtime_error(what), m_kind(kind)
    {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind; // why it failed
};

// Rows a transaction may lock against other server instances (fixed names, never from input).
enum class LockedRow {
    Company, // companies.id: credits and everything the company builds
    User,    // users.id: the player's presence across instances
};

// Sections that only one instance at a time may run, held until the transaction ends.
enum class Section {
    Schema, // migrations and preparing the world at start
};

// The server's store: SQLite (one process, the default) or PostgreSQL (shared by several
// instances). One connection, cached prepared statements, forward migrations. What only one of
// the two understands lives in the dialect part (database_dialect.cpp); handlers stay portable.
class Database
{
public:
    // address: an SQLite file, ":memory:", or a postgresql:// address.
    explicit Database(const QString& address);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the store and migrates the schema; false with a one-line reason on failure.
    bool open(QString* reason);
    // Closes the connection (after a final checkpoint).
    void close();

    // True for PostgreSQL.
    bool isShared() const { return m_address.postgres; }
    // The address without any password, for log lines.
    QString description() const { return m_address.redacted(); }
    // A name for this process among the instances sharing the store.
    QString instanceId() const { return m_instanceId; }

    // Schema version this build writes.
    static int currentSchemaVersion();
    // Schema version found in the open database.
    int schemaVersion();

    // Runs a statement with positional values; returns rows affected.
    qint64 exec(const QString& sql, std::initializer_list<QVariant> values = {});
    // Runs an INSERT into a table with an `id` column and returns the new row's id.
    qint64 insert(const QString& sql, std::initializer_list<QVariant> values = {});
    // All rows of a query, each as a list of column values.
    QList<QVariantList> rows(const QString& sql, std::initializer_list<QVariant> values = {});
    // The first row of a query, if any.
    std::optional<QVariantList> row(const QString& sql, std::initializer_list<QVariant> values = {});
    // The first column of the first row, or an invalid QVariant.
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> values = {});

    // Starts a transaction; throws on failure.
    void begin();
    // Commits the open transaction; throws on failure.
    void commit();
    // Rolls back the open transaction (never throws).
    void rollback();

    // Dialect seam --------------------------------------------------------------------------
    // Locks a row until the transaction ends, so that concurrent instances read-check-write it
    // one after the other (SELECT … FOR UPDATE). SQLite: nothing to do, one process owns the file.
    void lock(LockedRow table, qint64 id);
    // Locks every row of the table, in id order, until the transaction ends.
    void lockEvery(LockedRow table);
    // Enters a section that one instance at a time runs, until the transaction ends.
    void enter(Section section);
    // Whether this instance runs the periodic tick: PostgreSQL hands it to one session at a time
    // and to another when that session ends. Always true on SQLite.
    bool holdsTickLead();
    // Publishes a notification to every instance listening (after commit when in a transaction).
    void notify(const QString& channel, const QByteArray& payload);
    // Subscribes this connection to a notification channel (again after each reconnect).
    bool listen(const QString& channel, QObject* receiver,
                std::function<void(const QString& channel, const QByteArray& payload)> handler);

    // Instance ids of the server processes connected to the store now (this one included).
    QStringList liveInstances();

    // False while a lost PostgreSQL connection cannot be re-established (tried at most once a
    // second); requests then answer 503. Always true on SQLite.
    bool available();

private:
    QSqlQuery& run(const QString& sql, std::initializer_list<QVariant> values);
    bool connect(QString* reason);
    void disconnect();
    bool setUpSession(QString* reason);
    bool migrate(QString* reason);
    void writeSchemaVersion(int version);
    QString ddl(const QString& statement) const;
    DbError failure(const QString& what, const class QSqlError& error);
    void resubscribe();

    DbAddress m_address;                   // where the store lives
    QString m_addressError;                // why the address could not be read, if it could not
    QString m_instanceId;                  // random per process
    QString m_connectionName;              // unique Qt connection name
    QSqlDatabase m_db;                     // the connection
    QHash<QString, QSqlQuery*> m_prepared; // statement text -> prepared query
    bool m_lost = false;                   // the PostgreSQL connection broke
    bool m_tickLead = false;               // this session holds the tick lock
    QElapsedTimer m_lastAttempt;           // last reconnection attempt
    QHash<QString, std::function<void(const QString&, const QByteArray&)>> m_channels; // subscriptions
    QObject* m_listener = nullptr; // context object of the subscriptions
    int m_connectionSerial = 0;    // makes each reconnection's Qt name unique
};

// Rolls back on scope exit unless commit() was called: every mutation runs in one.
class Transaction
{
public:
    explicit Transaction(Database& db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done) {
            m_db.rollback();
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Makes the changes permanent.
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database& m_db;      // the store
    bool m_done = false; // committed
};
