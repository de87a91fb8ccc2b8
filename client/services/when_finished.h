#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

namespace velmora {

// Calls `done` on `context`'s thread once `future` has finished; nothing when
// `context` goes first. A watcher owned by the context rather than a
// continuation bound to it: work that outlives the context (an image being
// measured, a model being decoded) then simply finishes unheard.
template <typename T, typename Done> void whenFinished(QObject* context, const QFuture<T>& future, Done done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, done = std::move(done)]() mutable {
                         watcher->deleteLater();
                         done();
                     });
    watcher->setFuture(future);
}

} // namespace velmora
