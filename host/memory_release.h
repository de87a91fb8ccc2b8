#pragma once

#include <QObject>
#include <QQuickWindow>
#include <functional>

// Hands the pages that the C library's allocator keeps free back to the
// system. Building the first star system decodes images, decompresses
// resources and compiles shaders on several threads; what that freed would
// otherwise stay resident for as long as the game runs. Nothing where the
// allocator offers no such call.
void releaseFreeHeap();

// Runs `action` once, at the first frame of `window` after which `settled`
// holds (checked at each frame shown, so it costs one call per frame until then).
class OnceSettled : public QObject
{
    Q_OBJECT

public:
    OnceSettled(QQuickWindow& window, std::function<bool()> settled, std::function<void()> action,
                QObject* parent = nullptr);

    bool done() const { return m_done; }

private:
    std::function<bool()> m_settled;
    std::function<void()> m_action;
    QMetaObject::Connection m_frames;
    bool m_done = false;
};
