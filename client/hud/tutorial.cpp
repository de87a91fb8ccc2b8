/*
 * Guides the player through the first steps on a card laid over the game. The surface state holds
 * whether the tutorial is open and which step is shown; the click handlers change that state and
 * then call renderTutorial(), which derives texts and progress from it and creates, keeps or drops
 * the card. setOverlay() has to come first, since without an overlay a render changes nothing.
 * keepTutorialClearOfHud() links card and HUD so that each makes room for the other.
 */
#include "tutorial.h"

#include "hud_frame.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

struct TutorialStep
{
    const char* title;
    const char* details;
};

const TutorialStep steps[Tutorial::stepCount] = {
    {"1. Entrer en mode surface", "Sélectionne une planète puis clique sur \"Entrer en mode surface\"."},
    {"2. Poser un bâtiment minier", "Place au moins un bâtiment minier \u26CF\uFE0F sur la planète."},
    {"3. Identifier l'entrepôt pré-placé", "L'entrepôt est automatiquement posé à un emplacement fixe."},
    {"4. Entrer dans le bâtiment minier",
     "Clique sur le bâtiment minier pour configurer la chaîne de production intérieure."},
};

const char* const finishedTitle = "Tutoriel terminé \u2705";
const char* const finishedDetails =
    "La chaîne de base est opérationnelle. Tu peux optimiser avec dépôts et routes.";

bool hasFacility(const SurfaceState& surface, QStringView type)
{
    // A facility without a type matches nothing; that check must come before the dereference.
    return std::any_of(surface.facilities.cbegin(), surface.facilities.cend(),
                       [type](const Facility& f) { return f.facilityType && *f.facilityType == type; });
}

} // namespace

bool tutorialStepDone(int index, const SurfaceState& surface)
{
    switch (index) {
    case 0:
        return surface.buildMode && surface.activePlanetId.has_value();
    case 1:
        return hasFacility(surface, u"mining_building");
    case 2:
        return hasFacility(surface, u"warehouse");
    default:
        // Entering the mining building leaves no trace in the shared state.
        return false;
    }
}

Tutorial::Tutorial(SurfaceState& surface, QObject* parent) : QObject(parent), m_surface(surface)
{}

Tutorial::~Tutorial()
{
    // The card is given a pointer to this object but is owned by the overlay, so it is deleted
    // here rather than left to outlive the tutorial.
    delete m_card.data();
}

void Tutorial::setOverlay(std::function<QQuickItem*()> findOverlay, QQmlEngine* engine)
{
    // The function is kept rather than its result: each render asks again, so a replaced overlay
    // is picked up.
    m_findOverlay = std::move(findOverlay);
    m_engine = engine;
}

QQuickItem* Tutorial::card() const
{
    return m_card;
}

QString Tutorial::progressText() const
{
    return QStringLiteral("Progression: %1/%2").arg(m_doneCount).arg(stepCount);
}

int Tutorial::progressPercent() const
{
    // 100.0 makes the division floating-point, so lround has a fraction to round: two steps of
    // three would give 67, not 66.
    return static_cast<int>(std::lround(100.0 * m_doneCount / stepCount));
}

void Tutorial::dropCard()
{
    // The card's own buttons call in here: let their handlers finish first.
    const bool wasShown = m_card != nullptr;
    if (m_card) {
        m_card->setVisible(false);
        m_card->setParentItem(nullptr);
        m_card->deleteLater();
    }
    m_card = nullptr;
    // Sent after m_card is cleared, so a slot that asks for card() already gets null.
    if (wasShown) {
        emit cardShownChanged(false);
    }
}

void Tutorial::setCardPlace(qreal x, qreal top)
{
    if (x != m_cardX || top != m_cardTop) {
        m_cardX = x;
        m_cardTop = top;
        emit cardPlaceChanged();
    }
}

void Tutorial::hideOverlay(QQuickItem* overlay)
{
    dropCard();
    overlay->setVisible(false);
    overlay->setEnabled(false);
}

void Tutorial::renderTutorial()
{
    QQuickItem* overlay = m_findOverlay ? m_findOverlay() : nullptr;
    // The open flag set by openTutorial() survives this return, so a later render that finds an
    // overlay shows the card.
    if (!overlay) {
        return;
    }
    if (!m_surface.tutorialOpen) {
        hideOverlay(overlay);
        return;
    }

    const int last = stepCount - 1;
    // The index comes from shared state and selects an entry of steps, so it is brought into range
    // first.
    m_surface.tutorialStepIdx = std::clamp(m_surface.tutorialStepIdx, 0, last);
    // Steps already done are passed over in one go, but never beyond the last. The loop only moves
    // forward: undoing an earlier step lowers the count below, not the index.
    while (m_surface.tutorialStepIdx < last && tutorialStepDone(m_surface.tutorialStepIdx, m_surface)) {
        ++m_surface.tutorialStepIdx;
    }
    const int current = m_surface.tutorialStepIdx;
    m_doneCount = 0;
    // Counts done steps wherever they stand: with a warehouse present but build mode off, step 0
    // can be shown while the count is already 1.
    for (int i = 0; i < stepCount; ++i) {
        m_doneCount += tutorialStepDone(i, m_surface) ? 1 : 0;
    }
    const bool allDone = m_doneCount == stepCount;
    m_nextEnabled = tutorialStepDone(current, m_surface) && current != last;
    m_prevEnabled = current > 0;
    m_title = QString::fromUtf8(allDone ? finishedTitle : steps[current].title);
    m_details = QString::fromUtf8(allDone ? finishedDetails : steps[current].details);
    // Sent before a card is made, so a new card starts from the final values and a kept one is
    // told of them.
    emit changed();

    overlay->setVisible(true);
    overlay->setEnabled(true);
    // A card on the current overlay is kept; one left on an earlier overlay is replaced below.
    if (m_card && m_card->parentItem() == overlay) {
        return;
    }
    dropCard();
    if (!m_engine) {
        return;
    }
    QQmlComponent component(m_engine,
                            QUrl(QStringLiteral("qrc:/qt-project.org/imports/Velmora/Hud/TutorialCard.qml")));
    QObject* made =
        component.createWithInitialProperties({{QStringLiteral("tutorial"), QVariant::fromValue(this)}});
    m_card = qobject_cast<QQuickItem*>(made);
    if (!m_card) {
        qWarning("tutorial card: %s", qPrintable(component.errorString()));
        // Covers both failures: a null result, where delete does nothing, and an object that is
        // not an item.
        delete made;
        return;
    }
    m_card->setParentItem(overlay);
    // The card belongs to the overlay: it goes when the game screen goes.
    m_card->setParent(overlay);
    // A card that goes with its overlay (not through dropCard) still tells.
    connect(m_card, &QObject::destroyed, this, [this] {
        if (!m_card) {
            emit cardShownChanged(false);
        }
    });
    emit cardShownChanged(true);
}

void Tutorial::openTutorial()
{
    m_surface.tutorialOpen = true;
    renderTutorial();
}

void Tutorial::closeClicked()
{
    m_surface.tutorialOpen = false;
    renderTutorial();
}

void Tutorial::prevClicked()
{
    m_surface.tutorialStepIdx = std::max(0, m_surface.tutorialStepIdx - 1);
    renderTutorial();
}

void Tutorial::nextClicked()
{
    if (!m_nextEnabled) {
        return;
    }
    m_surface.tutorialStepIdx = std::min(stepCount - 1, m_surface.tutorialStepIdx + 1);
    renderTutorial();
}

void keepTutorialClearOfHud(HudFrame& hud, Tutorial& tutorial)
{
    const auto place = [&hud, &tutorial] {
        // The palette slides out from the left edge; the card waits beside it
        // until it has gone.
        const bool paletteOut = !hud.paletteState().isEmpty();
        tutorial.setCardPlace(paletteOut ? HudFrame::paletteRight + 12 : Tutorial::cardUsualLeft,
                              hud.planetBarVisible() ? HudFrame::planetBarBottom + 8
                                                     : Tutorial::cardUsualTop);
    };
    const auto reserve = [&hud, &tutorial] {
        // Reserves the space up to the card's right edge, and gives it back with 0 once no card is
        // shown.
        hud.setLeftReserve(tutorial.cardShown() ? tutorial.cardX() + Tutorial::cardWidth : 0);
    };
    // The third argument is the context object: Qt drops the connection when either side is
    // destroyed, so the captured references are not used after that.
    QObject::connect(&hud, &HudFrame::planetBarChanged, &tutorial, place);
    QObject::connect(&hud, &HudFrame::paletteChanged, &tutorial, place);
    QObject::connect(&tutorial, &Tutorial::cardShownChanged, &hud, reserve);
    QObject::connect(&tutorial, &Tutorial::cardPlaceChanged, &hud, reserve);
}

} // namespace velmora
