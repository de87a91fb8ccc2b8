// The game notice on a clock the test drives, and the tutorial card over
// game states of a fresh account, a landed player and a working planet.

#include "game_notice.h"
#include "hud_harness.h"
#include "tutorial.h"

#include <QPointer>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::HudHarness;
using velmora::test::makeLayer;
using velmora::test::shown;

namespace {

// A countdown on a clock that moves only when the test says so.
class ManualTimer final : public NoticeTimer
{
public:
    // Keeps a reference to the caller's clock, which therefore has to outlive the timer.
    explicit ManualTimer(qint64& now) : m_now(now) {}
    // Holds one countdown at a time: starting again replaces both the deadline and the callback,
    // so the earlier one never fires.
    void start(int ms, std::function<void()> onTimeout) override
    {
        m_due = m_now + ms;
        m_onTimeout = std::move(onTimeout);
    }
    // A null callback is what marks the timer as idle; the old deadline may stay, since it is not
    // looked at without a callback.
    void cancel() override { m_onTimeout = nullptr; }
    // Moves the clock to `time`, firing the countdown when it is due.
    void advanceTo(qint64 time)
    {
        // The clock moves before the callback runs, so a countdown started from inside it counts
        // from the new time.
        m_now = time;
        // The deadline itself counts as due: a countdown of 3000 started at 1000 fires at 4000 but
        // not at 3999.
        if (m_onTimeout && m_due <= m_now) {
            // The callback is taken out and the member cleared before the call, so it can start a
            // new countdown without that one being wiped afterwards. The explicit null is needed
            // because a moved-from std::function has no specified content.
            const std::function<void()> fire = std::move(m_onTimeout);
            m_onTimeout = nullptr;
            fire();
        }
    }

private:
    // The same variable as the harness's `now`.
    qint64& m_now;
    qint64 m_due = 0;
    std::function<void()> m_onTimeout;
};

// Puts a GameNotice on a manual clock and shows it through its real QML view, in the window of a
// HUD harness.
struct NoticeHarness
{
    NoticeHarness()
    {
        auto owned = std::make_unique<ManualTimer>(now);
        // The notice takes ownership of the timer, so this plain pointer is good only as long as
        // the notice lives.
        timer = owned.get();
        notice = std::make_unique<GameNotice>(std::move(owned));
        view = makeLayer(h.engine, h.window, QStringLiteral("GameNoticeView.qml"),
                         {{QStringLiteral("notice"), QVariant::fromValue(notice.get())}});
    }

    // The notice element, or null when there is none.
    QQuickItem* element()
    {
        const QList<QQuickItem*> found = findAll(h.window.contentItem(), QStringLiteral("game-notice"));
        // Allows none or one; two would mean that a new notice was stacked on the old instead of
        // replacing it.
        EXPECT_LE(found.size(), 1);
        return found.isEmpty() ? nullptr : found.constFirst();
    }

    HudHarness h;
    qint64 now = 0;
    ManualTimer* timer = nullptr;
    // Members are destroyed in reverse order, so the view goes before the notice it shows, and
    // both go before the clock and the engine. Keep this order when adding members.
    std::unique_ptr<GameNotice> notice;
    std::unique_ptr<QQuickItem> view;
};

// The second notice comes at 1000, so it has to last until 4000 and not end at 3000 with the
// first.
TEST(GameNotice, ASecondNoticeReplacesTheFirstAndRestartsTheCountdown)
{
    NoticeHarness n;
    n.notice->showGameNotice(QStringLiteral("Placez le bâtiment sur un gisement de minerai."));
    // A QPointer turns null when its item is deleted, so the test can tell a kept element from a
    // replaced one.
    QPointer<QQuickItem> first = n.element();
    ASSERT_TRUE(first);
    // A notice given without a kind is an info notice.
    EXPECT_TRUE(first->property("gameNoticeInfo").toBool());

    n.timer->advanceTo(1000);
    n.notice->showGameNotice(QStringLiteral("Crédits insuffisants"), QStringLiteral("error"));
    EXPECT_EQ(n.element(), first.data()); // same element, no new fade
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("Crédits insuffisants"));
    EXPECT_TRUE(first->property("gameNoticeError").toBool());
    EXPECT_FALSE(first->property("gameNoticeInfo").toBool());

    n.timer->advanceTo(3999);
    EXPECT_NE(n.element(), nullptr);
    n.timer->advanceTo(4000);
    // Lets pending events run, so that the view can drop the element before it is looked for.
    QTest::qWait(0);
    EXPECT_EQ(n.element(), nullptr);
    // Two notices but one generation: a replacement while one is showing does not count as a new
    // appearance.
    EXPECT_EQ(n.notice->generation(), 1);
}

// Here the first notice has ended before the second begins, so the number goes up and a fresh
// element is made.
TEST(GameNotice, ANoticeAfterTheLastOneWentIsANewElement)
{
    NoticeHarness n;
    n.notice->showGameNotice(QStringLiteral("Route créée"));
    QPointer<QQuickItem> first = n.element();
    n.timer->advanceTo(3000);
    QTest::qWait(0);
    EXPECT_EQ(n.element(), nullptr);

    n.timer->advanceTo(3500);
    n.notice->showGameNotice(QStringLiteral("<b>Route</b> supprimée"));
    QQuickItem* second = n.element();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first.isNull()); // the old element is gone: the new one fades in afresh
    EXPECT_EQ(n.notice->generation(), 2);
    EXPECT_EQ(second->property("text").toString(), QStringLiteral("<b>Route</b> supprimée"));
    // Tags in a notice are shown as typed, not rendered.
    EXPECT_EQ(second->property("textFormat").toInt(), Qt::PlainText);
    // Shown at 3500 for 3000 ms, it is due at 6500, so one millisecond earlier it must still be
    // there.
    n.timer->advanceTo(6499);
    EXPECT_NE(n.element(), nullptr);
}

// The notice has its own layer in the window, so removing the HUD neither hides it nor stops its
// countdown.
TEST(GameNotice, OutlivesTheHud)
{
    NoticeHarness n;
    n.h.hud.installHud({});
    n.notice->showGameNotice(QStringLiteral("Bâtiment placé"));
    n.h.hud.removeHud();
    EXPECT_NE(n.element(), nullptr);
    n.timer->advanceTo(3000);
    QTest::qWait(0);
    EXPECT_EQ(n.element(), nullptr);
}

Facility facility(const char* type)
{
    Facility f;
    f.facilityType = QString::fromLatin1(type);
    return f;
}

// A player on the surface: build mode and an active planet are set together, because the first
// step counts as done only with both.
SurfaceState onPlanet(QList<Facility> facilities)
{
    SurfaceState s;
    s.buildMode = true;
    s.activePlanetId = JsonId::fromText(QStringLiteral("p1"));
    s.facilities = std::move(facilities);
    return s;
}

// Runs a Tutorial over a state the tests can edit at will; it works on this `surface` itself, so
// later changes are seen without passing them again.
struct TutorialHarness
{
    TutorialHarness() : tutorial(surface)
    {
        // Stands for the game screen's overlay: full size, hidden, no clicks.
        overlay = std::make_unique<QQuickItem>();
        overlay->setParentItem(h.window.contentItem());
        overlay->setSize(QSizeF(1280, 800));
        overlay->setZ(45);
        // Hidden and disabled at first, so the tests show that opening the tutorial turns it on.
        // Items under a disabled parent get no clicks, and the card's buttons could not be pressed
        // otherwise.
        overlay->setVisible(false);
        overlay->setEnabled(false);
        tutorial.setOverlay([this] { return overlay.get(); }, &h.engine);
    }

    QQuickItem* item(const QString& name)
    {
        const QList<QQuickItem*> found = findAll(overlay.get(), name);
        // Exactly one match is wanted, so a card left over from an earlier step would be noticed
        // too.
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.isEmpty() ? nullptr : found.constFirst();
    }

    HudHarness h;
    SurfaceState surface;
    Tutorial tutorial;
    std::unique_ptr<QQuickItem> overlay;
};

// Opens the card over four states. The step shown is the first one not done, while the progress
// counts the done steps wherever they stand.
TEST(Tutorial, CardFollowsTheGameState)
{
    const struct
    {
        const char* name;
        SurfaceState state;
        // Counted from 0, while titles count from 1. With a warehouse but no mining building,
        // steps 0 and 2 are done: the card stays at index 1, yet progress reads 2/4.
        int stepIdx;
        const char* title;
        const char* progress;
        // Done steps out of four, so 3/4 fills 0.75 of the bar.
        qreal fillFraction;
        bool prev;
        // False in each case, since the card rests on a step that is not done yet.
        bool next;
    } cases[] = {
        {"fresh account on the map", SurfaceState{}, 0, "1. Entrer en mode surface", "Progression: 0/4", 0,
         false, false},
        {"landed, warehouse placed", onPlanet({facility("warehouse")}), 1, "2. Poser un bâtiment minier",
         "Progression: 2/4", 0.5, true, false},
        {"mining building and warehouse", onPlanet({facility("warehouse"), facility("mining_building")}), 3,
         "4. Entrer dans le bâtiment minier", "Progression: 3/4", 0.75, true, false},
        {"facilities but back on the map",
         [] {
             SurfaceState s = onPlanet({facility("mining_building")});
             s.buildMode = false;
             return s;
         }(),
         0, "1. Entrer en mode surface", "Progression: 1/4", 0.25, false, false},
    };
    for (const auto& c : cases) {
        TutorialHarness t;
        // Set after the tutorial was built but before it opens, which is when the step is chosen.
        t.surface = c.state;
        t.h.hud.installHud({});
        // The top bar's help control opens the card.
        QObject::connect(&t.h.hud, &HudFrame::tutorialRequested, &t.tutorial, &Tutorial::openTutorial);
        t.h.click(t.h.item(QStringLiteral("hud-tutorial-btn")));
        ASSERT_TRUE(t.surface.tutorialOpen) << c.name;
        EXPECT_TRUE(t.overlay->isVisible()) << c.name;
        EXPECT_EQ(t.surface.tutorialStepIdx, c.stepIdx) << c.name;
        EXPECT_EQ(t.item(QStringLiteral("tutorial-title"))->property("text").toString(),
                  QString::fromUtf8(c.title))
            << c.name;
        EXPECT_EQ(t.item(QStringLiteral("tutorial-progress-text"))->property("text").toString(),
                  QLatin1String(c.progress))
            << c.name;
        QQuickItem* bar = t.item(QStringLiteral("tutorial-progress-bar"));
        // Measured against the bar's own width, so the check does not depend on the size of the
        // card.
        EXPECT_DOUBLE_EQ(t.item(QStringLiteral("tutorial-progress-fill"))->width(),
                         bar->width() * c.fillFraction)
            << c.name;
        EXPECT_EQ(t.item(QStringLiteral("btn-tutorial-prev"))->isEnabled(), c.prev) << c.name;
        EXPECT_EQ(t.item(QStringLiteral("btn-tutorial-next"))->isEnabled(), c.next) << c.name;
    }
}

// Follows one card through its buttons while the state beneath it changes.
TEST(Tutorial, ButtonsStepBackCloseAndKeepTheStep)
{
    TutorialHarness t;
    t.surface = onPlanet({});
    t.tutorial.openTutorial();
    EXPECT_EQ(t.surface.tutorialStepIdx, 1);
    EXPECT_EQ(t.item(QStringLiteral("tutorial-details"))->property("text").toString(),
              QStringLiteral("Place au moins un bâtiment minier \u26CF\uFE0F sur la planète."));

    // Back to a step that is still done: the advance returns at once.
    t.h.click(t.item(QStringLiteral("btn-tutorial-prev")));
    EXPECT_EQ(t.surface.tutorialStepIdx, 1);

    // Leaving the surface makes step 1 undone again: back stays there.
    t.surface.buildMode = false;
    // With build mode off and no planet, step 0 is undone again, so nothing moves the card forward
    // from it.
    t.surface.activePlanetId.reset();
    t.h.click(t.item(QStringLiteral("btn-tutorial-prev")));
    EXPECT_EQ(t.surface.tutorialStepIdx, 0);
    EXPECT_EQ(t.item(QStringLiteral("tutorial-details"))->property("text").toString(),
              QStringLiteral("Sélectionne une planète puis clique sur \"Entrer en mode surface\"."));
    // "Suivant" is disabled there and its click does nothing.
    t.h.click(t.item(QStringLiteral("btn-tutorial-next")));
    EXPECT_EQ(t.surface.tutorialStepIdx, 0);

    t.h.click(t.item(QStringLiteral("btn-tutorial-close")));
    // The card is looked for only after pending events have run, as it may not go within the click
    // itself.
    QTest::qWait(0);
    EXPECT_FALSE(t.surface.tutorialOpen);
    EXPECT_FALSE(t.overlay->isVisible());
    EXPECT_TRUE(findAll(t.overlay.get(), QStringLiteral("tutorial-card")).isEmpty());
    // Closing leaves the step index as it was.
    EXPECT_EQ(t.surface.tutorialStepIdx, 0);
}

// The open flag is set even when there is no overlay, but no card is made.
TEST(Tutorial, NothingHappensWithoutItsOverlay)
{
    SurfaceState surface = onPlanet({facility("warehouse")});
    Tutorial tutorial(surface);
    tutorial.setOverlay([] { return nullptr; }, nullptr);
    tutorial.openTutorial();
    EXPECT_TRUE(surface.tutorialOpen);
    // Step 0 is done in this state, so with an overlay the index would have moved to 1; without
    // one it is left alone.
    EXPECT_EQ(surface.tutorialStepIdx, 0);
    EXPECT_EQ(tutorial.card(), nullptr);
}

TEST(Tutorial, StepDoneTests)
{
    // Step 3 is not met by the buildings alone, even with both placed.
    EXPECT_FALSE(tutorialStepDone(3, onPlanet({facility("warehouse"), facility("mining_building")})));
    SurfaceState noPlanet;
    noPlanet.buildMode = true;
    // Build mode without an active planet does not complete the first step.
    EXPECT_FALSE(tutorialStepDone(0, noPlanet));
    EXPECT_TRUE(tutorialStepDone(0, onPlanet({})));
}

} // namespace
