#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QQuickWindow>
#include <functional>

// Tells a start-up benchmark, one line each on standard output, when the
// window first showed a frame and when it first showed each screen it is
// asked about ("first sign-in frame after 212 ms in main"), counted from the
// start of main. Nothing else is said: no address, name or token reaches
// these lines.
class StartupReport : public QObject
{
    Q_OBJECT

public:
    // A screen to report: `reached` says whether the window's next frame
    // would show it (asked just before each frame takes the scene's state).
    struct Milestone
    {
        QByteArray name;
        std::function<bool()> reached;
    };

    // What the report needs of the running program.
    struct Hooks
    {
        QList<Milestone> milestones;
        // Where the lines go (standard output in the executable).
        std::function<void(const QByteArray& line)> print;
        // Called after the first-frame line when the run should end there.
        std::function<void()> quit;
    };

    // Watches the frames that `window` shows. `sinceStart` was started when main began.
    StartupReport(QQuickWindow& window, QElapsedTimer sinceStart, Hooks hooks, QObject* parent = nullptr);

private:
    void frameStarting();
    void frameShown();

    QElapsedTimer m_sinceStart;
    Hooks m_hooks;
    QList<bool> m_inThisFrame; // per milestone: the frame being made shows it
    QList<bool> m_reported;    // per milestone
    bool m_firstFrameReported = false;
    QMetaObject::Connection m_starting;
    QMetaObject::Connection m_shown;
};
