#include "password_workers.h"

#include "security.h"

#include <QEventLoop>
#include <QRunnable>

namespace {

// A hash string to verify against when the account does not exist, made once per set of limits.
QByteArray dummyHash(bool fast)
{
    if (fast) {
        static const QByteArray minimal = security::hashPassword(QStringLiteral("not-a-password"), true);
        return minimal;
    }
    static const QByteArray interactive = security::hashPassword(QStringLiteral("not-a-password"), false);
    return interactive;
}

} // namespace

PasswordWorkers::PasswordWorkers(int threads, int queue, bool fast, QObject* parent)
    : QObject(parent), m_capacity(threads + queue), m_fast(fast)
{
    m_pool.setMaxThreadCount(threads);
    // Idle threads linger briefly so that a burst reuses them, then go away.
    m_pool.setExpiryTimeout(30000);
}

PasswordWorkers::~PasswordWorkers()
{
    m_pool.clear();
    m_pool.waitForDone();
}

bool PasswordWorkers::hash(const QString& password, QObject* context, std::function<void(QByteArray)> done)
{
    const bool fast = m_fast;
    return submit([password, fast]() { return security::hashPassword(password, fast); }, context,
                  std::move(done));
}

bool PasswordWorkers::verify(const QByteArray& storedHash, const QString& password, QObject* context,
                             std::function<void(bool)> done)
{
    const bool fast = m_fast;
    return submit(
        [storedHash, password, fast]() {
            const bool known = !storedHash.isEmpty();
            const bool ok = security::verifyPassword(known ? storedHash : dummyHash(fast), password);
            return QByteArray((known && ok) ? "1" : "");
        },
        context, [done = std::move(done)](const QByteArray& result) { done(!result.isEmpty()); });
}

bool PasswordWorkers::submit(std::function<QByteArray()> work, QObject* context,
                             std::function<void(QByteArray)> done)
{
    if (m_inFlight >= m_capacity) {
        return false;
    }
    ++m_inFlight;
    // The guard is made and read on this object's thread only; the worker sees nothing but `work`.
    QPointer<QObject> guard(context);
    m_pool.start([this, work = std::move(work), guard, done = std::move(done)]() {
        QByteArray result = work();
        // Posted to this object: if it is destroyed first, Qt discards the event with it.
        QMetaObject::invokeMethod(
            this,
            [this, guard, done, result]() {
                --m_inFlight;
                if (guard) {
                    done(result);
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

QByteArray PasswordWorkers::hashNow(const QString& password)
{
    QEventLoop loop;
    QByteArray out;
    bool finished = false;
    // Start-up work waits for a slot rather than failing: nothing else competes for the pool yet.
    while (!hash(password, &loop, [&](const QByteArray& result) {
        out = result;
        finished = true;
        loop.quit();
    })) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!finished) {
        loop.exec();
    }
    return out;
}
