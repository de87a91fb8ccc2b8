#include "startup_report.h"

#include <algorithm>

StartupReport::StartupReport(QQuickWindow& window, QElapsedTimer sinceStart, Hooks hooks, QObject* parent)
    : QObject(parent), m_sinceStart(sinceStart), m_hooks(std::move(hooks)),
      m_inThisFrame(m_hooks.milestones.size(), false), m_reported(m_hooks.milestones.size(), false)
{
    // The basic render loop makes frames on this thread: the state the frame
    // takes at its synchronisation is what its swap shows. (The map draws
    // into its own target during a frame; the window takes that target at
    // the next synchronisation, so its first drawing shows one frame later.)
    m_starting = connect(&window, &QQuickWindow::beforeSynchronizing, this, &StartupReport::frameStarting,
                         Qt::DirectConnection);
    m_shown = connect(&window, &QQuickWindow::frameSwapped, this, &StartupReport::frameShown);
}

void StartupReport::frameStarting()
{
    for (qsizetype i = 0; i < m_hooks.milestones.size(); ++i) {
        const Milestone& milestone = m_hooks.milestones[i];
        if (!m_reported[i] && !m_inThisFrame[i] && milestone.reached && milestone.reached()) {
            m_inThisFrame[i] = true;
        }
    }
}

void StartupReport::frameShown()
{
    const QByteArray after = " after " + QByteArray::number(m_sinceStart.elapsed()) + " ms in main";
    if (!m_firstFrameReported) {
        m_firstFrameReported = true;
        if (m_hooks.print) {
            m_hooks.print("first frame" + after);
        }
        if (m_hooks.quit) {
            disconnect(m_starting);
            disconnect(m_shown);
            m_hooks.quit();
            return;
        }
    }
    for (qsizetype i = 0; i < m_hooks.milestones.size(); ++i) {
        if (m_inThisFrame[i] && !m_reported[i]) {
            m_reported[i] = true;
            if (m_hooks.print) {
                m_hooks.print("first " + m_hooks.milestones[i].name + " frame" + after);
            }
        }
    }
    if (std::all_of(m_reported.cbegin(), m_reported.cend(), [](bool done) { return done; })) {
        disconnect(m_starting);
        disconnect(m_shown);
    }
}
