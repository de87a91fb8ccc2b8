// The build palette and the placement bar driven through their views: cards,
// locks, demolish mode, the bar's texts, and how they answer the callbacks.

#include "build_palette.h"
#include "hud_harness.h"

#include <QFontMetricsF>
#include <cmath>
#include <limits>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::HudHarness;
using velmora::test::sceneBox;
using velmora::test::shown;

namespace {

// Records every callback in order ("select:<type>", "cancel", "exit").
struct Log
{
    // Holds the entries in call order. Tests compare the whole list, so a missing, extra or
    // swapped callback fails just as a wrong one does.
    QStringList calls;

    // The lambdas keep `this`, so the Log must stay where it is and outlive the HUD that receives
    // them. The tests declare it before their Palette, which is then destroyed first.
    HudCallbacks callbacks()
    {
        HudCallbacks c;
        c.onCardSelect = [this](const QString& type) { calls << QStringLiteral("select:") + type; };
        c.onPlacementCancel = [this] { calls << QStringLiteral("cancel"); };
        c.onExitSurface = [this] { calls << QStringLiteral("exit"); };
        return c;
    }
};

// A HUD in surface mode with the palette open and slid in.
struct Palette
{
    // Brings the HUD to the state the card tests start from: installed, in surface mode, palette
    // open. No research list has been applied yet, so the route card starts locked.
    explicit Palette(const HudCallbacks& callbacks)
    {
        h.hud.installHud(callbacks);
        h.hud.setSurfaceHudMode(true);
        h.hud.toggleBuildPalette();
        QQuickItem* palette = h.item(QStringLiteral("hud-build-palette"));
        // Waits for the slide-in to bring the left edge to scene x 16, so that later clicks aim at
        // cards at rest. EXPECT rather than ASSERT, because a fatal assertion returns from its
        // function and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitFor([&] { return palette->mapToScene(QPointF(0, 0)).x() == 16; }));
    }

    // The cards share one object name, so the card is told apart by its dataFacType property. A
    // type without a card records a failure and gives null.
    QQuickItem* card(const QString& type)
    {
        for (QQuickItem* c : findAll(h.window.contentItem(), QStringLiteral("hud-build-card"))) {
            if (c->property("dataFacType").toString() == type) {
                return c;
            }
        }
        ADD_FAILURE() << "no card " << type.toStdString();
        return nullptr;
    }

    // The one descendant of `parent` named `name`.
    static QQuickItem* part(QQuickItem* parent, const QString& name)
    {
        const QList<QQuickItem*> found = findAll(parent, name);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        // On an empty list value(0) gives a null pointer, where found[0] would read past the end.
        // With several matches the first is returned, after the failure has been recorded.
        return found.value(0);
    }

    // Reads a boolean property by name. A name the card does not have also reads as false, because
    // an invalid QVariant converts to false, so a misspelt state can pass an EXPECT_FALSE
    // unnoticed.
    bool flag(const QString& type, const char* state) { return card(type)->property(state).toBool(); }
    bool demolishActive() { return h.item(QStringLiteral("hud-demolish-btn"))->property("active").toBool(); }
    bool barShown() { return shown(h.item(QStringLiteral("hud-placement-bar"))); }
    // The argument is the whole list of finished research, not an addition to an earlier one: a
    // later call with an empty list locks the route again.
    void unlockRoute() { h.hud.applyResearchLocks({QStringLiteral("basic_transport")}); }

    HudHarness h;
};

// Amounts are written out in full digits: 1e21 becomes a 1 with 21 zeros, and 249.5 keeps its
// fraction. Negative zero loses its sign, and NaN and infinity fall back to "0".
TEST(BuildPalette, PlainCreditsNeverShowNaNOrExponents)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {-50, "-50"},
        {0, "0"},
        {-0.0, "0"},
        {12345, "12345"},
        {1e21, "1000000000000000000000"},
        {-1e21, "-1000000000000000000000"},
        {249.5, "249.5"},
        {-0.25, "-0.25"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plainCredits(c.value), QLatin1String(c.text)) << c.value;
    }
}

// Checks a fresh palette before any research is applied: headings, the cards in order, the texts
// of each card, the lock mark and the footer buttons.
TEST(BuildPalette, BuiltWithTwoCategoriesAndAFooter)
{
    Palette p({});
    EXPECT_EQ(p.h.text(QStringLiteral("bp-title")), QStringLiteral("CONSTRUCTION"));
    QStringList labels;
    for (QQuickItem* label : findAll(p.h.window.contentItem(), QStringLiteral("bp-cat-label"))) {
        // Counts only headings that are visible, so the expected list is what a player reads, in
        // the order findAll returns them.
        if (label->isVisible()) {
            labels << label->property("text").toString();
        }
    }
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Extraction"), QStringLiteral("Logistique")}));

    QStringList types;
    // Unlike the headings, cards are collected without asking whether they are visible: a
    // warehouse card that existed but was hidden would fail the comparison too.
    for (QQuickItem* c : findAll(p.h.window.contentItem(), QStringLiteral("hud-build-card"))) {
        types << c->property("dataFacType").toString();
    }
    // The warehouse is placed by the server: no card.
    EXPECT_EQ(types, (QStringList{QStringLiteral("mining_building"), QStringLiteral("route")}));

    const struct
    {
        const char* type;
        const char* name;
        const char* prod;
        const char* cost;
        bool locked;
    } cards[] = {
        {"mining_building", "Bâtiment minier", "Chaîne métal intérieure", "300¢", false},
        {"route", "Route de transport", "Relie 2 installations", "0¢", true},
    };
    for (const auto& c : cards) {
        SCOPED_TRACE(c.type);
        QQuickItem* card = p.card(QLatin1String(c.type));
        // The expected texts go through fromUtf8 because "â" and "¢" take two bytes each, which
        // QLatin1String would turn into two characters. The type ids are plain ASCII, so
        // QLatin1String does for them.
        EXPECT_EQ(Palette::part(card, QStringLiteral("bc-name"))->property("text").toString(),
                  QString::fromUtf8(c.name));
        EXPECT_EQ(Palette::part(card, QStringLiteral("bc-prod"))->property("text").toString(),
                  QString::fromUtf8(c.prod));
        EXPECT_EQ(Palette::part(card, QStringLiteral("bc-cost"))->property("text").toString(),
                  QString::fromUtf8(c.cost));
        EXPECT_EQ(Palette::part(card, QStringLiteral("bc-icon"))->width(), 20);
        EXPECT_EQ(card->property("locked").toBool(), c.locked);
        // A locked card is drawn at 0.4 opacity and a free one at full strength. Nothing is
        // selected here, so no dimming by a selection plays into the value.
        EXPECT_DOUBLE_EQ(card->opacity(), c.locked ? 0.4 : 1.0);
    }
    QQuickItem* lock = Palette::part(p.card(QStringLiteral("route")), QStringLiteral("bc-lock"));
    EXPECT_EQ(lock->property("text").toString(), QStringLiteral("🔒"));
    EXPECT_TRUE(shown(lock));
    EXPECT_FALSE(shown(Palette::part(p.card(QStringLiteral("mining_building")), QStringLiteral("bc-lock"))));

    EXPECT_EQ(p.h.text(QStringLiteral("hud-demolish-btn")), QStringLiteral("DÉMOLIR"));
    EXPECT_EQ(p.h.text(QStringLiteral("hud-exit-surface")), QStringLiteral("← SURFACE"));
    EXPECT_EQ(p.h.item(QStringLiteral("hud-build-palette"))->width(), 250);
    EXPECT_EQ(p.h.item(QStringLiteral("hud-build-palette"))->z(), 90);
}

TEST(BuildPalette, HeightStopsAboveTheBottomEdge)
{
    Palette p({});
    QQuickItem* palette = p.h.item(QStringLiteral("hud-build-palette"));
    // Taken before the window shrinks, as the height the palette has when nothing caps it. The
    // check further down needs it to prove that the cap really took effect.
    const qreal natural = palette->height();
    // A window too short for the palette: it is capped and its column scrolls.
    p.h.window.resize(1024, 300);
    p.h.settle();
    // The palette may use the window height less 138 px: in a window 300 px high that leaves 162.
    EXPECT_EQ(palette->height(), 300 - 138);
    EXPECT_LT(palette->height(), natural);
    QQuickItem* inner = p.h.item(QStringLiteral("bp-inner"));
    // Content taller than the item that holds it is what gives the column something to scroll.
    // Equal heights would mean the cards had been squeezed or cut off instead.
    EXPECT_GT(inner->property("contentHeight").toReal(), inner->height());
}

// Runs a series of clicks per case and then compares the end state: the selection, the callbacks
// made on the way, the bar, the demolish button and the flags of both cards.
TEST(BuildPalette, CardClicks)
{
    const struct
    {
        const char* name;
        // "demolish", "cancel" and "esc" stand for the button, the bar's cancel button and the
        // Escape key; any other word is taken as a card type. A second click on a selected card
        // gives it up, so mining_building twice logs a select and a cancel and leaves the
        // selection empty.
        QStringList clicks; // card types, "demolish", "cancel", "esc"
        QString selection;
        QStringList calls;
        bool bar;
        bool demolish;
    } cases[] = {
        {"one card", {"mining_building"}, "mining_building", {"select:mining_building"}, true, false},
        {"same card twice",
         {"mining_building", "mining_building"},
         "",
         {"select:mining_building", "cancel"},
         false,
         false},
        {"locked card", {"route"}, "", {}, false, false},
        {"cancel button",
         {"mining_building", "cancel"},
         "",
         {"select:mining_building", "cancel"},
         false,
         false},
        {"escape", {"mining_building", "esc"}, "", {"select:mining_building", "cancel"}, false, false},
        {"demolish on", {"demolish"}, "delete", {"select:delete"}, false, true},
        {"demolish off", {"demolish", "demolish"}, "", {"select:delete", "cancel"}, false, false},
        {"escape ends demolish", {"demolish", "esc"}, "", {"select:delete", "cancel"}, false, false},
        // Demolish mode takes the card's selection and hides the bar.
        {"card then demolish",
         {"mining_building", "demolish"},
         "delete",
         {"select:mining_building", "select:delete"},
         false,
         true},
        // A card takes the highlight from "DÉMOLIR".
        {"demolish then card",
         {"demolish", "mining_building"},
         "mining_building",
         {"select:delete", "select:mining_building"},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        // A new HUD and a new log for each case, so neither a selection nor a logged call carries
        // over from the case before.
        Palette p(log.callbacks());
        for (const QString& click : c.clicks) {
            if (click == u"demolish") {
                p.h.click(p.h.item(QStringLiteral("hud-demolish-btn")));
            } else if (click == u"cancel") {
                p.h.click(p.h.item(QStringLiteral("pb-cancel")));
            } else if (click == u"esc") {
                // "\x1b" is the Escape character. With a card selected or demolish mode on, Escape
                // gives that up and reports one "cancel".
                p.h.press(QStringLiteral("\x1b"));
            } else {
                p.h.click(p.card(click));
            }
        }
        // Demolish mode counts as a selection as well: it is stored as "delete", which is no
        // card's type.
        EXPECT_EQ(p.h.hud.paletteSelection(), c.selection);
        EXPECT_EQ(log.calls, c.calls);
        EXPECT_EQ(p.barShown(), c.bar);
        EXPECT_EQ(p.demolishActive(), c.demolish);
        // Any selection dims the cards that are not selected. With "delete" neither type matches,
        // so both cards are dimmed and none is selected; with an empty selection neither flag is
        // set.
        const bool anySelection = !c.selection.isEmpty();
        for (const char* type : {"mining_building", "route"}) {
            SCOPED_TRACE(type);
            const bool selected = c.selection == QLatin1String(type);
            EXPECT_EQ(p.flag(QLatin1String(type), "selected"), selected);
            EXPECT_EQ(p.flag(QLatin1String(type), "dimmed"), anySelection && !selected);
        }
        // Waits for the opacity instead of reading it at once, since it may still be on its way.
        // In "demolish then card" the card was dimmed by demolish mode first and has to come back
        // to full strength.
        if (c.selection == u"mining_building") {
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return p.card(QStringLiteral("mining_building"))->opacity() == 1.0; }));
        }
    }
}

// Applies one research list after another to the same palette. Each list replaces the one before:
// the route is free exactly when the current list holds "basic_transport", whatever else is in it.
TEST(BuildPalette, ResearchLocksTheRouteCard)
{
    Log log;
    Palette p(log.callbacks());
    // Fetched once and used through all the steps, so the same mark has to survive locking and
    // unlocking.
    QQuickItem* lock = Palette::part(p.card(QStringLiteral("route")), QStringLiteral("bc-lock"));
    // Measured while the card is locked and the mark shows, as the reference for the steps in
    // which the mark is hidden.
    const qreal costX = Palette::part(p.card(QStringLiteral("route")), QStringLiteral("bc-cost"))->x();

    const struct
    {
        QStringList researched;
        bool locked;
    } steps[] = {
        {{}, true},
        {{"mining_basics"}, true},
        {{"mining_basics", "basic_transport"}, false},
        {{"basic_transport"}, false},
        {{}, true}, // a list that loses it locks the card again
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.researched.join(u',').toStdString());
        p.h.hud.applyResearchLocks(s.researched);
        EXPECT_EQ(p.flag(QStringLiteral("route"), "locked"), s.locked);
        // The mark is hidden through a property of its own while isVisible() stays true. Qt's
        // positioners and layouts leave out invisible items, so switching `visible` off would free
        // the mark's place.
        EXPECT_EQ(lock->property("hidden").toBool(), !s.locked);
        EXPECT_TRUE(lock->isVisible());
        // The hidden mark keeps its place: the cost does not move.
        EXPECT_EQ(Palette::part(p.card(QStringLiteral("route")), QStringLiteral("bc-cost"))->x(), costX);
        EXPECT_FALSE(p.flag(QStringLiteral("mining_building"), "locked"));
        p.h.click(p.card(QStringLiteral("route")));
        EXPECT_EQ(p.h.hud.paletteSelection(), s.locked ? QString() : QStringLiteral("route"));
        if (!s.locked) {
            // Without this click the route would stay selected, and the click in the next unlocked
            // step would give it up instead of selecting it.
            p.h.click(p.card(QStringLiteral("route"))); // give it up again
        }
    }
    // Only the two unlocked steps add calls, a select and a cancel each. Clicks on the locked card
    // report nothing, and the last list locks a card that is no longer selected, so it adds no
    // cancel.
    EXPECT_EQ(log.calls, (QStringList{"select:route", "cancel", "select:route", "cancel"}));
}

TEST(BuildPalette, LockMarkStandsABlankBeforeTheCost)
{
    Palette p({});
    const struct
    {
        const char* name;
        QStringList researched;
    } steps[] = {{"locked", {}}, {"unlocked", {"basic_transport"}}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        p.h.hud.applyResearchLocks(s.researched);
        p.h.settle();
        QQuickItem* route = p.card(QStringLiteral("route"));
        QQuickItem* cost = Palette::part(route, QStringLiteral("bc-cost"));
        // A blank of the cost's own type after the mark, then the row's 3 px,
        // whether the mark shows or only keeps its place.
        const qreal blank = QFontMetricsF(cost->property("font").value<QFont>()).horizontalAdvance(u' ');
        // Measured in scene coordinates from the right edge of the mark to the left edge of the
        // amount, so it does not matter how the two items are nested.
        const qreal gap =
            sceneBox(cost).left() - sceneBox(Palette::part(route, QStringLiteral("bc-lock"))).right();
        EXPECT_NEAR(gap, blank + 3, 0.5);
        // Both amounts end flush with the cards' right padding.
        for (const char* type : {"mining_building", "route"}) {
            SCOPED_TRACE(type);
            QQuickItem* card = p.card(QLatin1String(type));
            // The amounts differ in length, "300¢" against "0¢", and only one of the cards has a
            // lock showing. Both must still end 8 px inside their card, give or take half a pixel.
            EXPECT_NEAR(sceneBox(Palette::part(card, QStringLiteral("bc-cost"))).right(),
                        sceneBox(card).right() - 8, 0.5);
        }
    }
}

// Only a selection that has just become locked is given up. Mining and demolish mode do not depend
// on the research list and must come through unchanged.
TEST(BuildPalette, LockingTheSelectedCardGivesTheSelectionUp)
{
    const struct
    {
        const char* name;
        const char* selected;
        bool cancelled;
    } cases[] = {
        {"route selected", "route", true},
        {"mining selected", "mining_building", false},
        {"demolish on", "demolish", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        Palette p(log.callbacks());
        // The route has to be free first, since a locked card cannot be selected.
        p.unlockRoute();
        if (QLatin1String(c.selected) == u"demolish") {
            p.h.click(p.h.item(QStringLiteral("hud-demolish-btn")));
        } else {
            p.h.click(p.card(QLatin1String(c.selected)));
        }
        const QString before = p.h.hud.paletteSelection();
        // Drops the "select" call made by the click above, so that the log holds only what the
        // locking itself reports.
        log.calls.clear();
        p.h.hud.applyResearchLocks({});
        EXPECT_TRUE(p.flag(QStringLiteral("route"), "locked"));
        EXPECT_EQ(p.h.hud.paletteSelection(), c.cancelled ? QString() : before);
        EXPECT_EQ(log.calls, c.cancelled ? QStringList{QStringLiteral("cancel")} : QStringList{});
        EXPECT_FALSE(p.flag(QStringLiteral("route"), "selected"));
        // The same list again changes nothing and reports nothing.
        p.h.hud.applyResearchLocks({});
        // The log is not cleared between the two calls, so the count stays at 1 where the first
        // call cancelled and at 0 elsewhere; a second cancel would make it 2.
        EXPECT_EQ(log.calls.size(), c.cancelled ? 1 : 0);
    }
}

// Checks the bar's texts for each type, with and without a known balance. The balance after
// building is the balance less the cost and may go below zero: 250 - 300 gives "-50 ¢", 12345 -
// 300 gives "12045 ¢".
TEST(BuildPalette, PlacementBarTexts)
{
    const struct
    {
        const char* name;
        const char* type;
        // An empty optional means the type is only selected, not priced. That differs from a
        // balance of 0, which does show a cost and "-300 ¢" as the rest.
        std::optional<double> balance; // costs are shown only with a balance
        bool active;
        const char* mode;
        const char* hint;
        const char* cost;
        const char* balanceText;
    } cases[] = {
        {"mining with 250", "mining_building", 250, true, "Mode — Bâtiment minier",
         "▶ Clique sur un gisement pour placer", "\u2212300 ¢", "Solde après : -50 ¢"},
        {"mining without statistics", "mining_building", 0, true, "Mode — Bâtiment minier",
         "▶ Clique sur un gisement pour placer", "\u2212300 ¢", "Solde après : -300 ¢"},
        {"mining with plenty", "mining_building", 12345, true, "Mode — Bâtiment minier",
         "▶ Clique sur un gisement pour placer", "\u2212300 ¢", "Solde après : 12045 ¢"},
        {"mining without a cost yet", "mining_building", std::nullopt, true, "Mode — Bâtiment minier",
         "▶ Clique sur un gisement pour placer", "—", "—"},
        {"route", "route", std::nullopt, true, "Mode — Route de transport",
         "▶ Clique sur 2 installations pour tracer la route", "Gratuit", ""},
        // A type the catalogue does not know: nothing at all.
        {"unknown type", "fusion_reactor", 500, false, "Mode placement",
         "▶ Clique sur la planète pour placer", "—", "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Palette p({});
        p.unlockRoute();
        // showPlacementCost selects the type by itself: the cases with a balance never call
        // selectPaletteEntry, yet below they expect the bar to show and the card to be selected.
        if (c.balance) {
            p.h.hud.showPlacementCost(QLatin1String(c.type), *c.balance);
        } else {
            p.h.hud.selectPaletteEntry(QLatin1String(c.type));
        }
        EXPECT_EQ(p.barShown(), c.active);
        EXPECT_EQ(p.h.text(QStringLiteral("pb-name")), QString::fromUtf8(c.mode));
        EXPECT_EQ(p.h.text(QStringLiteral("pb-hint")), QString::fromUtf8(c.hint));
        EXPECT_EQ(p.h.text(QStringLiteral("pb-cost")), QString::fromUtf8(c.cost));
        EXPECT_EQ(p.h.text(QStringLiteral("pb-balance")), QString::fromUtf8(c.balanceText));
        // facilityInfo gives null for a type outside the catalogue, and the icon key is then
        // expected to be empty, as in a bar that has not been filled yet.
        EXPECT_EQ(p.h.item(QStringLiteral("pb-icon-svg"))->property("key").toString(),
                  facilityInfo(QLatin1String(c.type)) ? facilityInfo(QLatin1String(c.type))->icon
                                                      : QString());
        if (c.active) {
            EXPECT_TRUE(p.flag(QLatin1String(c.type), "selected"));
            QQuickItem* bar = p.h.item(QStringLiteral("hud-placement-bar"));
            EXPECT_GE(bar->width(), 400);
            EXPECT_EQ(bar->z(), 95);
            // The bar's lower edge stays 200 px above the bottom of the window: in a window 800 px
            // high it lies at y 600.
            EXPECT_EQ(p.h.window.height() - (bar->y() + bar->height()), 200);
            EXPECT_EQ(bar->x() + bar->width() / 2, p.h.window.width() / 2);
        }
        // Clearing leaves the texts for the next selection.
        const QString cost = p.h.text(QStringLiteral("pb-cost"));
        // Called in the unknown-type case too, where nothing is selected: the bar then simply
        // stays hidden.
        p.h.hud.clearPaletteSelection();
        EXPECT_FALSE(p.barShown());
        EXPECT_EQ(p.h.text(QStringLiteral("pb-cost")), cost);
    }
}

// The exit button only reports, and the callback here only logs. The HUD therefore stays in
// surface mode with its palette open, and the second half of the test can go on clicking in it.
TEST(BuildPalette, ExitSurfaceAndBuildTwice)
{
    Log log;
    Palette p(log.callbacks());
    p.h.click(p.h.item(QStringLiteral("hud-exit-surface")));
    EXPECT_EQ(log.calls, QStringList{QStringLiteral("exit")});

    // Closing and reopening keeps the selection.
    p.h.click(p.card(QStringLiteral("mining_building")));
    QQuickItem* build = p.h.dockButton(QStringLiteral("build"));
    p.h.click(build);
    // The state goes from "open" through "closing" to empty. The dock button loses its highlight
    // as soon as closing begins, not when the slide-out is over.
    EXPECT_EQ(p.h.hud.paletteState(), QStringLiteral("closing"));
    EXPECT_FALSE(build->property("dockActive").toBool());
    // Waits for closing to finish, so that the next click opens a fully closed palette rather than
    // meeting one still on its way out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.h.hud.paletteState().isEmpty(); }));
    EXPECT_FALSE(p.h.item(QStringLiteral("hud-build-palette"))->isVisible());
    p.h.click(build);
    EXPECT_EQ(p.h.hud.paletteState(), QStringLiteral("open"));
    EXPECT_TRUE(build->property("dockActive").toBool());
    EXPECT_TRUE(p.flag(QStringLiteral("mining_building"), "selected"));
    EXPECT_TRUE(p.barShown());
}

} // namespace
