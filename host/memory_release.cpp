/*
 * Returns free heap memory to the system, and runs an action once a condition polled after each
 * frame first holds.
 */
#include "memory_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void releaseFreeHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

OnceSettled::OnceSettled(QQuickWindow& window, std::function<bool()> settled, std::function<void()> action,
                         QObject* parent)
    : QObject(parent), m_settled(std::move(settled)), m_action(std::move(action))
{
    m_frames = connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_done || !m_settled || !m_settled()) {
            return;
        }
        // Marked done and disconnected before the action runs, so a frame swapped during it cannot
        // start it again.
        m_done = true;
        disconnect(m_frames);
        if (m_action) {
            m_action();
        }
    });
}
