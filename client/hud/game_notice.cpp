#include "game_notice.h"

namespace velmora {

QtNoticeTimer::QtNoticeTimer()
{
    m_timer.setSingleShot(true);
    // The notice's lifetime is a stated period: coarse timers end it up to 5 % early or late.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The callback may start a new countdown: call a copy.
        const std::function<void()> onTimeout = std::move(m_onTimeout);
        m_onTimeout = nullptr;
        if (onTimeout) {
            onTimeout();
        }
    });
}

void QtNoticeTimer::start(int ms, std::function<void()> onTimeout)
{
    m_onTimeout = std::move(onTimeout);
    m_timer.start(ms);
}

void QtNoticeTimer::cancel()
{
    m_timer.stop();
    m_onTimeout = nullptr;
}

GameNotice::GameNotice(std::unique_ptr<NoticeTimer> timer, QObject* parent)
    : QObject(parent), m_timer(std::move(timer))
{}

void GameNotice::showGameNotice(const QString& text, const QString& kind)
{
    const QString newKind = kind == u"error" ? QStringLiteral("error") : QStringLiteral("info");
    const bool created = !m_shown;
    m_text = text;
    m_kind = newKind;
    if (created) {
        m_shown = true;
        ++m_generation;
    }
    emit textChanged();
    if (created) {
        emit shownChanged();
    }
    m_timer->cancel();
    m_timer->start(displayMs, [this] { hide(); });
}

void GameNotice::hide()
{
    if (!m_shown) {
        return;
    }
    m_shown = false;
    emit shownChanged();
}

} // namespace velmora
