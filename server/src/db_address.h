#pragma once

#include <QString>
#include <optional>

// Where the store lives: an SQLite file (or ":memory:") or a PostgreSQL database given as
// postgresql://user[:password]@host[:port]/name or postgresql:///name?host=/run/postgresql.
struct DbAddress
{
    bool postgres = false; // PostgreSQL rather than SQLite
    QString path;          // SQLite: file path or ":memory:"
    QString host;          // PostgreSQL: host name, address or Unix socket folder (empty: libpq default)
    int port = -1;         // PostgreSQL: port (-1: default)
    QString user;          // PostgreSQL: role (empty: libpq default)
    QString password;      // PostgreSQL: password (empty: none, or from ~/.pgpass)
    QString database;      // PostgreSQL: database name
    QString sslMode;       // PostgreSQL: libpq sslmode (empty: libpq default)

    // Reads a --db value; nullopt with a reason when a postgresql:// address is malformed.
    // The reason never repeats the password.
    static std::optional<DbAddress> parse(const QString& text, QString* reason);
    // The same address without its password, for log lines.
    QString redacted() const;
    // The address again (with the password), e.g. to point a second connection elsewhere.
    QString toString() const;
};
