#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <functional>
#include <memory>

namespace velmora {

// A one-shot countdown that the notice restarts at each message. The real one
// runs on a QTimer; tests drive a manual one.
class NoticeTimer
{
public:
    virtual ~NoticeTimer() = default;
    // Calls `onTimeout` once, `ms` from now, replacing any pending countdown.
    virtual void start(int ms, std::function<void()> onTimeout) = 0;
    // Drops the pending countdown, if any.
    virtual void cancel() = 0;
};

// NoticeTimer on the event loop's clock.
class QtNoticeTimer final : public NoticeTimer
{
public:
    QtNoticeTimer();
    void start(int ms, std::function<void()> onTimeout) override;
    void cancel() override;

private:
    QTimer m_timer;
    std::function<void()> m_onTimeout;
};

// The one-line message near the top of the screen. One element at most: a new
// message replaces the text of the one shown and restarts its countdown; the
// element goes away 3000 ms after the last message. It belongs to the window,
// not to the HUD, so it outlives a sign-out until its time is up.
class GameNotice : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host")

    // True while the element exists.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // "info" or "error".
    Q_PROPERTY(QString kind READ kind NOTIFY textChanged)
    // Grows each time the element is created anew (each creation fades in).
    Q_PROPERTY(int generation READ generation NOTIFY shownChanged)

public:
    // How long a message stays, in milliseconds.
    static constexpr int displayMs = 3000;

    explicit GameNotice(std::unique_ptr<NoticeTimer> timer = std::make_unique<QtNoticeTimer>(),
                        QObject* parent = nullptr);

    bool shown() const { return m_shown; }
    QString text() const { return m_text; }
    QString kind() const { return m_kind; }
    int generation() const { return m_generation; }

public slots:
    // Shows `text` (plain text); `kind` is "error" or anything else for info.
    void showGameNotice(const QString& text, const QString& kind = QStringLiteral("info"));

signals:
    void shownChanged();
    void textChanged();

private:
    void hide();

    std::unique_ptr<NoticeTimer> m_timer;
    bool m_shown = false;
    QString m_text;
    QString m_kind = QStringLiteral("info");
    int m_generation = 0;
};

} // namespace velmora
