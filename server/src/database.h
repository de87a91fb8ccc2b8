#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <optional>
#include <stdexcept>

// A failed statement; the request that ran it answers 500 and its transaction rolls back.
class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server's SQLite store: one connection, cached prepared statements, forward migrations.
class Database
{
public:
    // Opens (creating when needed) the database at path, or ":memory:".
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file, sets WAL and migrates the schema; false with a reason on failure.
    bool open(QString* reason);
    // Closes the connection (after a final checkpoint).
    void close();

    // Schema version this build writes.
    static int currentSchemaVersion();
    // Schema version found in the open database.
    int schemaVersion();

    // Runs a statement with positional values; returns rows affected.
    qint64 exec(const QString& sql, std::initializer_list<QVariant> values = {});
    // Runs an INSERT and returns the new row id.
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

private:
    QSqlQuery& run(const QString& sql, std::initializer_list<QVariant> values);
    bool migrate(QString* reason);

    QString m_path;                        // file path or ":memory:"
    QString m_connectionName;              // unique Qt connection name
    QSqlDatabase m_db;                     // the connection
    QHash<QString, QSqlQuery*> m_prepared; // statement text -> prepared query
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
