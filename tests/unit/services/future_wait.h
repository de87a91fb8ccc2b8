#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <functional>

namespace velmora::test {

// Runs the event loop until `done` holds. The long guard only keeps a broken build from
// hanging the run; no test depends on how long anything takes.
inline bool spinUntil(const std::function<bool()>& done, int guardMs = 60000)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > guardMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Waits for a future to finish, running the event loop meanwhile.
template <typename T> bool waitFor(const QFuture<T>& future)
{
    return spinUntil([&] { return future.isFinished(); });
}

// The failure message of a finished future, or an empty text when it did not fail.
template <typename Error, typename T> QString failureOf(QFuture<T> future)
{
    waitFor(future);
    try {
        future.waitForFinished();
        if constexpr (!std::is_void_v<T>) {
            (void)future.result();
        }
    } catch (const Error& error) {
        return error.message();
    }
    return QString();
}

} // namespace velmora::test
