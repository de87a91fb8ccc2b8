/*
 * Creates one shared thread pool on first use; max(1, ideal − 1) still leaves a single-core
 * machine one worker.
 */
#include "image_workers.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace velmora::world {

namespace {

struct ImageWorkers : QThreadPool
{
    ImageWorkers() { setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1)); }
};

Q_GLOBAL_STATIC(ImageWorkers, workers)

} // namespace

QThreadPool* imageWorkers()
{
    return workers();
}

} // namespace velmora::world
