#pragma once

#include "shared_state.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <functional>

class QQuickItem;

namespace velmora {

class HudFrame;

// Whether tutorial step `index` (0 to 3) is done in `surface` right now.
bool tutorialStepDone(int index, const SurfaceState& surface);

// The tutorial card: four first steps of the economy, each done by itself
// when the game state shows it. The open flag and the step index live in
// SurfaceState; this object works out what the card shows and draws it into
// the game screen's tutorial overlay.
class Tutorial : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the host")

    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString details READ details NOTIFY changed)
    // "Progression: 2/4".
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(int doneCount READ doneCount NOTIFY changed)
    // Width of the progress fill in percent of the bar.
    Q_PROPERTY(int progressPercent READ progressPercent NOTIFY changed)
    Q_PROPERTY(bool prevEnabled READ prevEnabled NOTIFY changed)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    // Where the card lies: clear of whatever the HUD shows in the upper-left
    // corner at the moment.
    Q_PROPERTY(qreal cardX READ cardX NOTIFY cardPlaceChanged)
    Q_PROPERTY(qreal cardTop READ cardTop NOTIFY cardPlaceChanged)

public:
    // Number of steps.
    static constexpr int stepCount = 4;
    // The card's place in the window: usual left edge, width and usual top
    // (below the top bar).
    static constexpr qreal cardUsualLeft = 14;
    static constexpr qreal cardWidth = 320;
    static constexpr qreal cardUsualTop = 70;

    explicit Tutorial(SurfaceState& surface, QObject* parent = nullptr);
    ~Tutorial() override;

    // Where the card goes: returns the game screen's overlay, or null while
    // there is none. `engine` builds the card's view.
    void setOverlay(std::function<QQuickItem*()> findOverlay, QQmlEngine* engine);

    QString title() const { return m_title; }
    QString details() const { return m_details; }
    QString progressText() const;
    int doneCount() const { return m_doneCount; }
    int progressPercent() const;
    bool prevEnabled() const { return m_prevEnabled; }
    bool nextEnabled() const { return m_nextEnabled; }

    // The card currently drawn, if any.
    QQuickItem* card() const;
    // Whether a card is drawn now.
    bool cardShown() const { return m_card != nullptr; }
    qreal cardX() const { return m_cardX; }
    qreal cardTop() const { return m_cardTop; }
    // Moves the card (the HUD's upper-left corner grew or shrank).
    void setCardPlace(qreal x, qreal top);

public slots:
    // Redraws the card from the game state (hides it while closed).
    void renderTutorial();
    // Opens the card (the top bar's help control).
    void openTutorial();
    // The card's three buttons.
    void closeClicked();
    void prevClicked();
    void nextClicked();

signals:
    void changed();
    void cardPlaceChanged();
    // A card appeared or went.
    void cardShownChanged(bool shown);

private:
    void hideOverlay(QQuickItem* overlay);
    // Takes the card off the screen and deletes it once control returns.
    void dropCard();

    SurfaceState& m_surface;
    std::function<QQuickItem*()> m_findOverlay;
    QQmlEngine* m_engine = nullptr;
    QPointer<QQuickItem> m_card;
    QString m_title;
    QString m_details;
    int m_doneCount = 0;
    bool m_prevEnabled = false;
    bool m_nextEnabled = false;
    qreal m_cardX = cardUsualLeft;
    qreal m_cardTop = cardUsualTop;
};

// The card and the HUD share the upper-left corner: the card moves below the
// planet bar while it shows and beside the build palette while that is out,
// and flyout panels keep clear of the card.
void keepTutorialClearOfHud(HudFrame& hud, Tutorial& tutorial);

} // namespace velmora
