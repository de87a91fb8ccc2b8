#pragma once

// Throwaway PostgreSQL databases for the server tests. scripts/test starts a private cluster and
// puts the address of its maintenance database in VELMORA_TEST_POSTGRES; without it the
// PostgreSQL variants skip.

#include "db_address.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

namespace pgtest {

// The variable scripts/test sets.
inline constexpr const char* kVariable = "VELMORA_TEST_POSTGRES";

// Why the PostgreSQL variant cannot run here, or empty when it can.
inline QString unavailableReason()
{
    if (qEnvironmentVariableIsEmpty(kVariable)) {
        return QStringLiteral("%1 is not set (scripts/test starts a throwaway PostgreSQL cluster and sets "
                              "it): PostgreSQL variant skipped")
            .arg(QLatin1String(kVariable));
    }
    return {};
}

// Runs one statement on the maintenance database; returns the error text, empty on success.
inline QString maintenance(const QString& statement)
{
    QString reason;
    const auto base = DbAddress::parse(qEnvironmentVariable(kVariable), &reason);
    if (!base) {
        return reason;
    }
    const QString name = QStringLiteral("pgtest-maintenance-") + QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setDatabaseName(base->database);
        db.setHostName(base->host);
        if (base->port > 0) {
            db.setPort(base->port);
        }
        db.setUserName(base->user);
        db.setPassword(base->password);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(statement)) {
                error = query.lastError().text();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// A database that exists for one test; dropped again on destruction.
class TemporaryDatabase
{
public:
    TemporaryDatabase()
    {
        static QAtomicInt serial;
        m_name = QStringLiteral("velmora_test_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(serial.fetchAndAddRelaxed(1));
        m_error = maintenance(QStringLiteral("CREATE DATABASE %1").arg(m_name));
        if (m_error.isEmpty()) {
            QString reason;
            DbAddress address = *DbAddress::parse(qEnvironmentVariable(kVariable), &reason);
            address.database = m_name;
            m_address = address.toString();
        }
    }
    ~TemporaryDatabase()
    {
        if (m_error.isEmpty()) {
            maintenance(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        }
    }
    TemporaryDatabase(const TemporaryDatabase&) = delete;
    TemporaryDatabase& operator=(const TemporaryDatabase&) = delete;

    // The postgresql:// address to hand to the server.
    QString address() const { return m_address; }
    // Why the database could not be made, or empty.
    QString error() const { return m_error; }

private:
    QString m_name;    // database name (made here, never from input)
    QString m_address; // its address
    QString m_error;   // creation failure
};

} // namespace pgtest
