#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <functional>

// Runs Argon2id hashing and verification on a small pool of threads so that the event loop keeps
// answering other requests while a password is being worked on (tens of milliseconds and 64 MiB each).
//
// A job gets only copies of the password and hash text; it never touches server state. Its result is
// handed back on the thread that owns this object (the event loop), and only while the `context` given
// with the job still exists. The number of jobs in flight is bounded: once it is reached, submit
// refuses at once, so a burst of sign-ups cannot pile up memory or delay answers without limit.
class PasswordWorkers : public QObject
{
    Q_OBJECT

public:
    // `threads` run jobs side by side; up to `queue` more wait for a free thread.
    PasswordWorkers(int threads, int queue, bool fast, QObject* parent = nullptr);
    // Drops jobs that have not started and waits for the running ones.
    ~PasswordWorkers() override;

    // Queues the hash of a password; `done` receives the hash string (empty on failure).
    // False, without queuing, when the pool is full.
    bool hash(const QString& password, QObject* context, std::function<void(QByteArray)> done);
    // Queues a check of a password against a stored hash string; with an empty stored hash the same
    // effort is spent on a dummy hash, so the answer's timing does not tell whether an account exists.
    // False, without queuing, when the pool is full.
    bool verify(const QByteArray& storedHash, const QString& password, QObject* context,
                std::function<void(bool)> done);

    // Jobs queued or running.
    int inFlight() const { return m_inFlight; }
    // Most jobs queued or running at once.
    int capacity() const { return m_capacity; }

    // Runs one hash on the pool and waits for it with a local event loop; for start-up work that
    // happens before the server answers anyone (--create-account).
    QByteArray hashNow(const QString& password);

private:
    bool submit(std::function<QByteArray()> work, QObject* context, std::function<void(QByteArray)> done);

    QThreadPool m_pool; // the worker threads
    int m_capacity;     // threads + queue
    int m_inFlight = 0; // jobs submitted and not yet handed back (event loop only)
    bool m_fast;        // minimal Argon2id limits (test servers)
};
