// The empire panel driven through the HUD over a scripted channel and server:
// member rows from state answers and events (bad input included), the loading
// and give-up texts, subscriptions that end whichever way the panel closes,
// answers of an earlier opening or press, the invitation code and its copy on
// a clock the test drives.

#include "api_error.h"
#include "empire_panel.h"
#include "fonts.h"
#include "hud_harness.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <deque>
#include <map>

using namespace velmora;
using velmora::test::findAll;
using velmora::test::findItem;
using velmora::test::HudHarness;
using velmora::test::shown;

namespace {

// Text that does not parse becomes a JSON null instead of an error, so a typing mistake in a
// payload acts like one more bad input. Before `::` the language looks only for namespaces and
// types, so `json::` is not mistaken for this function.
QJsonValue json(const char* text)
{
    return json::parseValue(QByteArray(text)).value_or(QJsonValue());
}

// A request the test answers when it likes (or never).
class Pending
{
public:
    // start() marks the promise as running, so its future counts as unfinished until answer() or
    // fail() is called. One that is never answered is cancelled when the promise is destroyed.
    Pending() { m_promise.start(); }
    QFuture<QJsonValue> future() { return m_promise.future(); }
    void answer(const QJsonValue& value)
    {
        // The value has to be added before finish(): once the promise is finished, further results
        // are ignored.
        m_promise.addResult(value);
        m_promise.finish();
    }
    // A template, so that ApiError and RealtimeError both reach setException with their own type
    // and the panel can read the message from it.
    template <typename Error> void fail(const Error& error)
    {
        m_promise.setException(error);
        m_promise.finish();
    }

private:
    QPromise<QJsonValue> m_promise;
};

// The channel and the server as the panel sees them: listener lists, state
// requests and invitation requests kept for the test to answer.
struct FakeServices
{
    // The lambdas keep `this`, so the services must stay in place and outlive the panel that holds
    // the ports.
    EmpirePorts ports()
    {
        EmpirePorts p;
        p.onMemberPresence = [this](RealtimeChannel::PresenceListener l) {
            // Both maps draw their ids from one counter, so an id is never used twice.
            // Unsubscribing erases by id and touches no other listener; doing it a second time
            // finds nothing and does nothing.
            const int id = nextId++;
            presence.emplace(id, std::move(l));
            return Unsubscribe([this, id] { presence.erase(id); });
        };
        p.onPlayerActivity = [this](RealtimeChannel::ActivityListener l) {
            const int id = nextId++;
            activity.emplace(id, std::move(l));
            return Unsubscribe([this, id] { activity.erase(id); });
        };
        // Without a connection the caller gets a future that has already failed. The local promise
        // may go out of scope after that, because the future shares its state. With a connection
        // each call adds a request for the test to answer.
        p.requestState = [this] {
            if (!connected) {
                Pending failed;
                failed.fail(RealtimeError(QStringLiteral("WebSocket not connected")));
                return failed.future();
            }
            // Adding at the end of a deque leaves references to its other elements valid, so a
            // test can hold on to an earlier Pending while newer requests come in.
            return states.emplace_back().future();
        };
        // Does not look at `connected`: only state requests fail when the channel is down.
        p.createInvite = [this] { return invites.emplace_back().future(); };
        return p;
    }

    // An event as the channel reads it off the wire.
    void sendPresence(const QJsonValue& payload)
    {
        // Goes through the same reading function as wire data, so malformed payloads in the tests
        // exercise the real handling of missing and mistyped fields.
        const MemberPresence read = readMemberPresence(payload);
        // Iterates over a copy, because a listener may unsubscribe while it is being called, and
        // that would erase the map entry the loop stands on.
        const auto listeners = presence;
        for (const auto& [id, l] : listeners) {
            l(read);
        }
    }
    void sendActivity(const QJsonValue& payload)
    {
        const PlayerActivity read = readPlayerActivity(payload);
        const auto listeners = activity;
        for (const auto& [id, l] : listeners) {
            l(read);
        }
    }
    // An open panel accounts for exactly two, one for presence and one for activity; a closed one
    // must leave zero.
    size_t listeners() const { return presence.size() + activity.size(); }

    bool connected = true;
    int nextId = 1;
    std::map<int, RealtimeChannel::PresenceListener> presence;
    std::map<int, RealtimeChannel::ActivityListener> activity;
    std::deque<Pending> states;
    std::deque<Pending> invites;
};

// One-shot timers on a clock that moves only when the test says so.
struct ManualClock
{
    // Files each callback under the absolute time at which it falls due. Nothing runs until
    // advanceTo reaches that time, and callbacks due at the same time run in the order they were
    // set.
    EmpireScheduler scheduler()
    {
        return [this](int ms, std::function<void()> fn) { due.emplace(now + ms, std::move(fn)); };
    }
    void advanceTo(qint64 time)
    {
        // A timer due exactly at `time` runs as well, so 4999 and 5000 fall on either side of a
        // 5000 ms time-out. Timers set by a callback also run in this loop if they fall due by
        // then.
        while (!due.empty() && due.begin()->first <= time) {
            // The entry leaves the map before its callback runs, so the callback is free to set
            // new timers, and `now` stands at its due time so that they count from there.
            auto next = due.extract(due.begin());
            now = next.key();
            next.mapped()();
        }
        now = time;
    }

    qint64 now = 0;
    std::multimap<qint64, std::function<void()>> due;
};

struct EmpireHarness
{
    // The manual scheduler goes in before any test can open the panel, so no time-out ever runs on
    // real time.
    EmpireHarness()
    {
        installEmpirePanel(h.hud, services.ports());
        panel().setScheduler(clock.scheduler());
        h.hud.installHud({});
    }

    EmpirePanel& panel() { return *h.hud.empire(); }

    // Lets queued continuations (answers) run.
    static void flush()
    {
        // Handling one queued event may post another, for instance when an answer's continuation
        // sets off the next step. Three rounds let such short chains finish.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Opens the empire panel with key 1 and answers its state request.
    void openWith(const char* state)
    {
        // The key toggles, so this expects the panel to be closed. If no request was made, the
        // ASSERT leaves only this helper: the calling test is marked as failed but carries on.
        h.press(QStringLiteral("1"));
        ASSERT_FALSE(services.states.empty());
        services.states.back().answer(json(state));
        flush();
    }

    // The list as shown: its placeholder text, or one line per row,
    // "● name | activity | BADGE" (○ for a grey dot; no activity part when
    // the row shows none).
    QStringList listLook()
    {
        QQuickItem* list = h.item(QStringLiteral("empire-member-list"));
        if (!list) {
            return {};
        }
        // A placeholder such as "Chargement…" is the list item's own text and is empty while rows
        // are shown, so it decides which of the two forms is returned.
        if (!list->property("text").toString().isEmpty()) {
            return {list->property("text").toString()};
        }
        QStringList looks;
        for (QQuickItem* row : findAll(list, QStringLiteral("em-row"))) {
            // The dot's colour is the only sign of presence in a row: green is online, grey is
            // offline. Any other colour gives "?", so a changed shade fails the comparison instead
            // of passing for one of the two.
            const QColor dot = findItem(row, QStringLiteral("em-dot"))->property("color").value<QColor>();
            QString look = dot == QColor("#4ade80")   ? QStringLiteral("● ")
                           : dot == QColor("#555555") ? QStringLiteral("○ ")
                                                      : QStringLiteral("? ");
            look += findItem(row, QStringLiteral("em-name"))->property("text").toString();
            QQuickItem* activity = findItem(row, QStringLiteral("em-activity"));
            // isVisible() also depends on the parents, so an activity would be missing from the
            // result if the panel itself were hidden.
            if (activity->isVisible()) {
                look += QStringLiteral(" | ") + activity->property("text").toString();
            }
            look +=
                QStringLiteral(" | ") + findItem(row, QStringLiteral("em-role"))->property("text").toString();
            looks << look;
        }
        return looks;
    }

    // The services outlive the HUD, as in the client: the panel ends its
    // subscriptions when it goes.
    FakeServices services;
    // The panel's scheduler points at this clock, so like the services it stands before the HUD
    // and is destroyed after it.
    ManualClock clock;
    HudHarness h;
};

// The usual starting point: Orion (id 1) is online and the owner, Vega (id 2) is offline and a
// plain member. It reads as "● Orion | CHEF" and "○ Vega | MEMBRE".
const char* const twoMembers = R"({"members":[
    {"playerId":1,"username":"Orion","online":true,"role":"owner"},
    {"playerId":2,"username":"Vega","online":false,"role":"member"}]})";

// Each case opens a panel, answers its state request, sends the events and compares the whole
// list. Fields count only with the exact type and spelling: Lyra's `"online":1` is not a boolean
// and leaves her offline, and her role "OWNER" is not "owner", so she shows as MEMBRE.
TEST(EmpirePanel, MemberRowsFromStateAndEvents)
{
    const struct
    {
        const char* name;
        const char* state;
        // Events in order: "p" presence or "a" activity, and the payload.
        std::vector<std::pair<char, const char*>> events;
        // The list after the last event, not after each one. A stray event has to leave both rows
        // as the state answer made them.
        QStringList look;
    } cases[] = {
        {"owner online, member offline", twoMembers, {}, {"● Orion | CHEF", "○ Vega | MEMBRE"}},
        {"presence turns a member on and off",
         twoMembers,
         {{'p', R"({"playerId":2,"online":true})"}, {'p', R"({"playerId":1,"online":false})"}},
         {"○ Orion | CHEF", "● Vega | MEMBRE"}},
        {"presence of a stranger, without a boolean or without an id is ignored",
         twoMembers,
         {{'p', R"({"playerId":9,"online":false})"},
          {'p', R"({"playerId":1,"online":"false"})"},
          {'p', R"({"playerId":1})"},
          {'p', R"({"online":false})"},
          {'p', R"("not an object")"}},
         {"● Orion | CHEF", "○ Vega | MEMBRE"}},
        {"activity on a named planet",
         twoMembers,
         {{'a', R"({"playerId":2,"activity":"surface","planetId":4,"planetName":"Kepler"})"}},
         {"● Orion | CHEF", "○ Vega | Sur Kepler | MEMBRE"}},
        {"activity on a planet without a name, or with an empty one",
         twoMembers,
         {{'a', R"({"playerId":1,"activity":"surface"})"},
          {'a', R"({"playerId":2,"activity":"surface","planetName":""})"}},
         {"● Orion | Sur une planète | CHEF", "○ Vega | Sur une planète | MEMBRE"}},
        {"the latest activity wins; anything but surface is orbit",
         twoMembers,
         {{'a', R"({"playerId":1,"activity":"surface","planetName":"Kepler"})"},
          {'a', R"({"playerId":1,"activity":"system"})"},
          {'a', R"({"playerId":2,"activity":"docked"})"}},
         {"● Orion | En orbite | CHEF", "○ Vega | En orbite | MEMBRE"}},
        {"activity without an id or of a stranger shows nowhere",
         twoMembers,
         {{'a', R"({"activity":"surface","planetName":"Kepler"})"},
          {'a', R"({"playerId":9,"activity":"system"})"}},
         {"● Orion | CHEF", "○ Vega | MEMBRE"}},
        // 7 and "7" are different ids.
        {"an id of another JSON type matches nobody",
         twoMembers,
         {{'p', R"({"playerId":"2","online":true})"}},
         {"● Orion | CHEF", "○ Vega | MEMBRE"}},
        {"no members", R"({"members":[]})", {}, {"Aucun membre"}},
        {"members not an array", R"({"members":{"playerId":1}})", {}, {"Aucun membre"}},
        {"an answer that is not an object", R"([1,2])", {}, {"Aucun membre"}},
        {"missing name, presence and role; entries that are not members skipped",
         R"({"members":[{"playerId":3},"x",7,{"playerId":4,"username":"Lyra","online":1,"role":"OWNER"}]})",
         {{'p', R"({"playerId":3,"online":true})"}},
         {"● — | MEMBRE", "○ Lyra | MEMBRE"}},
        {"names stay plain text on one line",
         R"({"members":[{"playerId":1,"username":"<b>Bold</b> &amp;\nnext","online":true}]})",
         {{'a', R"({"playerId":1,"activity":"surface","planetName":"<i>K</i>\nline"})"}},
         {"● <b>Bold</b> &amp; next | Sur <i>K</i> line | MEMBRE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmpireHarness e;
        e.openWith(c.state);
        for (const auto& [kind, payload] : c.events) {
            // The events go out after the state has been answered, so presence finds its rows.
            // What happens to events that come earlier is checked in the loading test.
            kind == 'p' ? e.services.sendPresence(json(payload)) : e.services.sendActivity(json(payload));
        }
        EXPECT_EQ(e.listLook(), c.look);
    }
}

TEST(EmpirePanel, LongAndMarkedUpNamesStayPlainOnOneLine)
{
    EmpireHarness e;
    const QString longName(200, u'W');
    e.h.press(QStringLiteral("1"));
    // Built in code rather than as JSON text, because the first name is 200 letters long. The
    // second is markup that a rich-text item would turn into a red word.
    e.services.states.back().answer(QJsonObject{
        {QStringLiteral("members"),
         QJsonArray{
             QJsonObject{{QStringLiteral("playerId"), 1}, {QStringLiteral("username"), longName}},
             QJsonObject{{QStringLiteral("playerId"), 2},
                         {QStringLiteral("username"), QStringLiteral("<font color='red'>Red</font>")}}}}});
    e.flush();
    // The flush creates the rows; settling then gives them their sizes, which the geometry checks
    // below depend on.
    e.h.settle();
    const QList<QQuickItem*> names = findAll(e.h.window.contentItem(), QStringLiteral("em-name"));
    ASSERT_EQ(names.size(), 2);
    QQuickItem* list = e.h.item(QStringLiteral("empire-member-list"));
    for (QQuickItem* name : names) {
        EXPECT_EQ(name->property("textFormat").toInt(), Qt::PlainText);
        EXPECT_EQ(name->property("lineCount").toInt(), 1);
        // Compared in the list's own coordinates, since the name sits inside a row and its local x
        // says nothing about the list's edge.
        EXPECT_LE(name->mapRectToItem(list, name->boundingRect()).right(), list->width());
    }
    EXPECT_TRUE(names[0]->property("truncated").toBool());
    // Both rows keep the badge in view at the right edge.
    for (QQuickItem* role : findAll(list, QStringLiteral("em-role"))) {
        EXPECT_NEAR(role->mapRectToItem(list, role->boundingRect()).right(), list->width(), 0.5);
    }
}

// Plays two openings on one clock, the first left to time out at 5000 ms and the second answered
// in time.
TEST(EmpirePanel, LoadingThenGivingUpOnAnUnansweredStateRequest)
{
    EmpireHarness e;
    e.h.press(QStringLiteral("1"));
    EXPECT_TRUE(shown(e.h.item(QStringLiteral("empire-content"))));
    EXPECT_EQ(e.listLook(), QStringList{"Chargement…"});
    // An activity before the list is in is kept; a presence finds nobody and is lost.
    e.services.sendActivity(json(R"({"playerId":2,"activity":"surface","planetName":"Kepler"})"));
    e.services.sendPresence(json(R"({"playerId":2,"online":true})"));
    // The panel was opened at time 0, so one millisecond before the limit it must still be
    // loading.
    e.clock.advanceTo(4999);
    EXPECT_EQ(e.listLook(), QStringList{"Chargement…"});
    e.clock.advanceTo(5000);
    EXPECT_EQ(e.listLook(), QStringList{"Aucun membre"});
    // The answer that comes after giving up changes nothing.
    e.services.states.back().answer(json(twoMembers));
    e.flush();
    // The request was given up, not merely slow: its answer arrives in full and is still ignored.
    EXPECT_EQ(e.listLook(), QStringList{"Aucun membre"});

    // Answered in time: the early activity shows, the early presence does not.
    e.h.press(QStringLiteral("11"));
    // The activity is sent again because reopening forgets the earlier one. This opening began at
    // 5000, so its own time-out falls due at 10000, which the jump to 20000 passes.
    e.services.sendActivity(json(R"({"playerId":2,"activity":"surface","planetName":"Kepler"})"));
    e.services.sendPresence(json(R"({"playerId":2,"online":true})"));
    e.services.states.back().answer(json(twoMembers));
    e.flush();
    EXPECT_EQ(e.listLook(), (QStringList{"● Orion | CHEF", "○ Vega | Sur Kepler | MEMBRE"}));
    // Its time-out, when it comes, leaves the list alone.
    e.clock.advanceTo(20000);
    EXPECT_EQ(e.listLook(), (QStringList{"● Orion | CHEF", "○ Vega | Sur Kepler | MEMBRE"}));
}

// The request comes back already failed. The clock is never advanced here, so it is the failure
// and not the time-out that ends the loading text.
TEST(EmpirePanel, ChannelDownShowsNoMembers)
{
    EmpireHarness e;
    e.services.connected = false;
    e.h.press(QStringLiteral("1"));
    e.flush();
    EXPECT_EQ(e.listLook(), QStringList{"Aucun membre"});
}

TEST(EmpirePanel, EveryWayOfClosingEndsTheSubscriptions)
{
    const struct
    {
        const char* name;
        // Gets both the HUD and the harness, as some ways of closing are calls on the frame and
        // others are keys or clicks.
        std::function<void(HudFrame&, HudHarness&)> close;
    } cases[] = {
        {"key 1 again", [](HudFrame&, HudHarness& h) { h.press(QStringLiteral("1")); }},
        {"switching to research", [](HudFrame&, HudHarness& h) { h.press(QStringLiteral("2")); }},
        {"switching to market",
         [](HudFrame& hud, HudHarness&) { hud.toggleFlyoutPanel(QStringLiteral("market")); }},
        {"Escape", [](HudFrame&, HudHarness& h) { h.press(QStringLiteral("\x1b")); }},
        {"the close button",
         [](HudFrame&, HudHarness& h) {
             h.click(findItem(h.item(QStringLiteral("hud-fp-empire")), QStringLiteral("fp-close")));
         }},
        {"leaving surface mode", [](HudFrame& hud, HudHarness&) { hud.setSurfaceHudMode(false); }},
        {"signing out", [](HudFrame& hud, HudHarness&) { hud.removeHud(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmpireHarness e;
        // Switched on in every case, so that "leaving surface mode" has a mode to leave and the
        // others start from the same state.
        e.h.hud.setSurfaceHudMode(true);
        e.openWith(twoMembers);
        EXPECT_EQ(e.services.listeners(), 2u);
        c.close(e.h.hud, e.h);
        // Asks only that the empire panel is no longer the open one: after switching to research
        // or market another panel has taken its place.
        EXPECT_EQ(e.h.hud.openFlyout() == u"empire", false);
        EXPECT_EQ(e.services.listeners(), 0u);
        EXPECT_FALSE(e.panel().isOpen());
    }
}

TEST(EmpirePanel, ReopeningStartsAfreshAndForgetsActivity)
{
    EmpireHarness e;
    e.openWith(twoMembers);
    e.services.sendActivity(json(R"({"playerId":1,"activity":"surface","planetName":"Kepler"})"));
    EXPECT_EQ(e.listLook(), (QStringList{"● Orion | Sur Kepler | CHEF", "○ Vega | MEMBRE"}));
    // The first press closes the panel and the second opens it again, which makes a new state
    // request. The two listeners counted next show that the old pair was dropped and not added to.
    e.h.press(QStringLiteral("1"));
    e.h.press(QStringLiteral("1"));
    // One subscription per event, whatever happened before.
    EXPECT_EQ(e.services.listeners(), 2u);
    EXPECT_EQ(e.listLook(), QStringList{"Chargement…"});
    // back() is the request of the second opening. The same members come in again, but Orion's
    // stay on Kepler is gone, since activity is kept for one opening only.
    e.services.states.back().answer(json(twoMembers));
    e.flush();
    EXPECT_EQ(e.listLook(), (QStringList{"● Orion | CHEF", "○ Vega | MEMBRE"}));
}

// Each opening makes its own state request, and only the current one's answer may fill the list.
// Tried with the panel closed, then with a newer opening waiting.
TEST(EmpirePanel, AnswersOfAnEarlierOpeningAreDropped)
{
    EmpireHarness e;
    e.h.press(QStringLiteral("1"));
    Pending& first = e.services.states.back();
    e.h.press(QStringLiteral("1"));
    // Closed: a late answer fills nothing.
    first.answer(json(twoMembers));
    e.flush();
    // Looks at the panel's rows rather than at the screen, because a closed panel shows no list
    // that could give a wrong fill away.
    EXPECT_TRUE(e.panel().rows().isEmpty());

    e.h.press(QStringLiteral("1"));
    Pending& second = e.services.states.back();
    // Two key presses, close and open, while `second` is still unanswered. From here on only
    // `third` belongs to the panel.
    e.h.press(QStringLiteral("11"));
    Pending& third = e.services.states.back();
    second.answer(json(R"({"members":[{"playerId":5,"username":"Old","online":true}]})"));
    e.flush();
    EXPECT_EQ(e.listLook(), QStringList{"Chargement…"});
    third.answer(json(twoMembers));
    e.flush();
    EXPECT_EQ(e.listLook(), (QStringList{"● Orion | CHEF", "○ Vega | MEMBRE"}));
    // The earlier openings' time-outs do not end this one's list either.
    e.clock.advanceTo(5000);
    // The clock stood at 0 throughout, so the time-outs of all three openings fall due here
    // together. Even this opening's own must do nothing, since its answer has arrived.
    EXPECT_EQ(e.listLook(), (QStringList{"● Orion | CHEF", "○ Vega | MEMBRE"}));
}

// Goes through good and bad answers to the invitation request. A failure shows its message and
// leaves an earlier code in the box; a good code replaces the old one and leaves no error.
TEST(EmpirePanel, InvitationCodesAndErrors)
{
    EmpireHarness e;
    e.openWith(twoMembers);
    QQuickItem* box = e.h.item(QStringLiteral("empire-invite-box"));
    QQuickItem* error = e.h.item(QStringLiteral("empire-invite-err"));
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(error->isVisible());

    // All the cases share one panel and build on each other, so their order matters: the refusal
    // must come before the first code to find the box hidden, and the cases after it expect
    // "k3x9qa7m" to be still there.
    const struct
    {
        const char* name;
        std::function<void(Pending&)> answer;
        const char* token; // shown in the box ("" when the box stays hidden)
        const char* error; // "" when the error line is hidden
    } cases[] = {
        {"a refusal before any code",
         [](Pending& p) { p.fail(ApiError(QStringLiteral("Non autorisé"), 401)); }, "",
         "Error: Non autorisé"},
        {"a code", [](Pending& p) { p.answer(json(R"({"token":"k3x9qa7m"})")); }, "k3x9qa7m", ""},
        {"an answer without a code keeps the earlier one",
         [](Pending& p) { p.answer(json(R"({"code":"zz"})")); }, "k3x9qa7m", "Error: Données invalides"},
        {"a code that is not text", [](Pending& p) { p.answer(json(R"({"token":12345})")); }, "k3x9qa7m",
         "Error: Données invalides"},
        {"an answer that is not an object", [](Pending& p) { p.answer(json(R"("k3x9")")); }, "k3x9qa7m",
         "Error: Données invalides"},
        {"a newer code replaces it", [](Pending& p) { p.answer(json(R"({"token":"p2w8ee01"})")); },
         "p2w8ee01", ""},
        {"a failure with no message", [](Pending& p) { p.fail(RealtimeError(QString())); }, "p2w8ee01",
         "Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        e.h.click(e.h.item(QStringLiteral("empire-invite-btn")));
        // Pressing hides the last error at once.
        EXPECT_FALSE(error->isVisible());
        ASSERT_FALSE(e.services.invites.empty());
        // back() is the request this press has just made; the earlier ones have all been answered.
        c.answer(e.services.invites.back());
        e.flush();
        EXPECT_EQ(box->isVisible(), *c.token != 0);
        if (*c.token) {
            EXPECT_EQ(e.h.text(QStringLiteral("empire-invite-token")), QLatin1String(c.token));
        }
        // An error reads "Error: " and the message, or plain "Error" when the message is empty, as
        // in the last case.
        EXPECT_EQ(error->isVisible(), *c.error != 0);
        if (*c.error) {
            EXPECT_EQ(e.h.text(QStringLiteral("empire-invite-err")), QString::fromUtf8(c.error));
        }
    }
    // One request per press, whether it ended in a code or in an error.
    EXPECT_EQ(e.services.invites.size(), std::size(cases));
}

TEST(EmpirePanel, TheNewestPressWinsWhateverOrderTheAnswersCome)
{
    for (const bool newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst ? "newer answer first" : "answers in order");
        EmpireHarness e;
        e.openWith(twoMembers);
        QQuickItem* button = e.h.item(QStringLiteral("empire-invite-btn"));
        e.h.click(button);
        e.h.click(button);
        // The second press is not held back while the first is waiting, so two requests are open
        // at once and their answers can cross.
        ASSERT_EQ(e.services.invites.size(), 2u);
        Pending& older = e.services.invites[0];
        Pending& newer = e.services.invites[1];
        if (newerFirst) {
            newer.answer(json(R"({"token":"newer"})"));
            // Delivers the first answer before the second is given. Without the flush both would
            // be queued together and this would not test a late arrival.
            e.flush();
            older.answer(json(R"({"token":"older"})"));
        } else {
            older.answer(json(R"({"token":"older"})"));
            e.flush();
            newer.answer(json(R"({"token":"newer"})"));
        }
        e.flush();
        EXPECT_EQ(e.h.text(QStringLiteral("empire-invite-token")), QStringLiteral("newer"));
        // A late refusal of the older press does not show either.
        EXPECT_FALSE(e.panel().inviteErrorVisible());
    }

    // A code asked for in an earlier opening does not land in the fresh body.
    EmpireHarness e;
    e.openWith(twoMembers);
    e.h.click(e.h.item(QStringLiteral("empire-invite-btn")));
    // Closes and reopens the panel while the invitation request is still open, so its answer meets
    // a panel that never asked for it.
    e.h.press(QStringLiteral("11"));
    e.services.invites.back().answer(json(R"({"token":"stale"})"));
    e.flush();
    EXPECT_FALSE(e.h.item(QStringLiteral("empire-invite-box"))->isVisible());
    // The hidden box alone could still have a code behind it, so the stored token is checked as
    // well.
    EXPECT_TRUE(e.panel().inviteToken().isEmpty());
}

// Captures every log line while it lives.
struct LogCapture
{
    // While it lives, messages are only collected and not printed; the destructor puts the earlier
    // handler back.
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; }
    // The handler is a plain function pointer with no object attached, so the lines live in a
    // static list. It is not emptied between captures: a second one would still find the lines of
    // the first.
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    QtMessageHandler previous;
};

TEST(EmpirePanel, CopyingTheCodeShowsTheConfirmationForTwoSeconds)
{
    // Declared before the harness, so it also collects what is logged while the panel is built and
    // opened.
    LogCapture log;
    EmpireHarness e;
    e.openWith(twoMembers);
    // A text unlikely to turn up in a log line by chance, so a match at the end of the test can
    // only mean the code was logged.
    const QString code = QStringLiteral("s3cr3t-c0de-9f2k");
    e.h.click(e.h.item(QStringLiteral("empire-invite-btn")));
    e.services.invites.back().answer(QJsonObject{{QStringLiteral("token"), code}});
    e.flush();
    QQuickItem* ok = e.h.item(QStringLiteral("empire-copy-ok"));
    QQuickItem* copy = e.h.item(QStringLiteral("empire-copy-btn"));
    EXPECT_FALSE(ok->isVisible());

    // The system clipboard gets the code.
    e.h.click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_EQ(e.h.text(QStringLiteral("empire-copy-ok")), QStringLiteral("Copié !"));
    // A second copy 1500 ms later: the first one's hide still comes at 2000 ms.
    e.clock.advanceTo(1500);
    // This copy sets its own hide for 3500 but does not cancel the first one, due at 2000. Its
    // confirmation therefore lasts 500 ms, and the later hide finds nothing left to do.
    e.h.click(copy);
    e.clock.advanceTo(1999);
    EXPECT_TRUE(ok->isVisible());
    e.clock.advanceTo(2000);
    EXPECT_FALSE(ok->isVisible());
    e.clock.advanceTo(3500);
    EXPECT_FALSE(ok->isVisible());

    // A clipboard that does not give the code back: nothing shows.
    QString held;
    // Replaces the clipboard with a pair of functions, one that writes and one that reads. The
    // write stores a different text, so reading back does not give the code, and the confirmation
    // must stay away.
    e.panel().setClipboard(
        {[&held](const QString&) { held = QStringLiteral("something else"); }, [&held] { return held; }});
    e.h.click(copy);
    EXPECT_FALSE(ok->isVisible());

    // The code reached no log line.
    for (const QString& line : LogCapture::lines()) {
        EXPECT_FALSE(line.contains(code)) << line.toStdString();
    }
}

// Checks the box with a code of 160 letters, far too long for one line: the code wraps, the copy
// button keeps its place and neither button is stretched or squeezed.
TEST(EmpirePanel, InvitationBoxLayout)
{
    EmpireHarness e;
    e.openWith(twoMembers);
    e.h.click(e.h.item(QStringLiteral("empire-invite-btn")));
    // A long code with no blank wraps anywhere inside its frame.
    const QString code(160, u'x');
    e.services.invites.back().answer(QJsonObject{{QStringLiteral("token"), code}});
    e.flush();
    e.h.settle();
    QQuickItem* token = e.h.item(QStringLiteral("empire-invite-token"));
    QQuickItem* copy = e.h.item(QStringLiteral("empire-copy-btn"));
    QQuickItem* invite = e.h.item(QStringLiteral("empire-invite-btn"));
    QQuickItem* box = e.h.item(QStringLiteral("empire-invite-box"));
    // More than one line proves that the text wrapped; an elided or overflowing one would still
    // count as a single line.
    EXPECT_GT(token->property("lineCount").toInt(), 1);
    EXPECT_LE(token->mapRectToItem(box, token->boundingRect()).right(),
              copy->mapRectToItem(box, copy->boundingRect()).left() - 6 + 0.5);
    // Buttons at their natural width, "Copier" at the right edge.
    EXPECT_EQ(copy->width(), copy->implicitWidth());
    EXPECT_EQ(invite->width(), invite->implicitWidth());
    // Rules out a button stretched across the box, which could still pass the check above if its
    // implicit width had grown with it.
    EXPECT_LT(invite->width(), box->width() / 2);
    EXPECT_NEAR(copy->mapRectToItem(box, copy->boundingRect()).right(), box->width(), 0.5);
}

// The panel with two members, one on a planet, and a fresh code, over a dark
// backdrop in the client's faces, for a person to look at.
TEST(EmpirePanel, Picture)
{
    // Registered before the harness exists, so that the HUD's texts find the client's faces from
    // the moment they are built.
    registerAppFonts(ResourceStore::fromPack(velmoraResourcePack()).value());
    EmpireHarness e;
    e.h.field->setVisible(false);
    QQmlComponent backdrop(&e.h.engine);
    backdrop.setData("import QtQuick\nRectangle { anchors.fill: parent; color: '#070b1d' }",
                     QUrl(QStringLiteral("qrc:/backdrop.qml")));
    // setParentItem below sets only the visual parent, so the unique_ptr remains the owner. It is
    // declared after the harness and thus goes before the window does. A mistake in the QML gives
    // null, which the ASSERT catches.
    std::unique_ptr<QQuickItem> sky(qobject_cast<QQuickItem*>(backdrop.create()));
    ASSERT_TRUE(sky);
    sky->setParentItem(e.h.window.contentItem());
    // Puts the backdrop beneath its sibling items, though it was added after them.
    sky->setZ(-1);
    e.openWith(R"({"members":[
        {"playerId":1,"username":"Orion","online":true,"role":"owner"},
        {"playerId":2,"username":"Vega","online":true,"role":"member"}]})");
    e.services.sendActivity(json(R"({"playerId":2,"activity":"surface","planetName":"Kepler"})"));
    e.h.click(e.h.item(QStringLiteral("empire-invite-btn")));
    e.services.invites.back().answer(json(R"({"token":"a7f3k9q2m8x1c4v6"})"));
    e.flush();
    // The manual clock is not moved afterwards, so "Copié !" is still showing when the picture is
    // taken.
    e.h.click(e.h.item(QStringLiteral("empire-copy-btn")));
    // A real wait, because the fade runs on real time and not on the test's clock.
    QTest::qWait(400); // the fade-in
    const QString dir = qEnvironmentVariable("VELMORA_TEST_OUTPUT_DIR", QDir::tempPath());
    QDir().mkpath(dir);
    const QImage image = e.h.window.grabWindow();
    // The grabbed image is measured in device pixels, so this size holds only at a scale factor of
    // 1.
    ASSERT_EQ(image.size(), QSize(1280, 800));
    EXPECT_TRUE(image.save(dir + QStringLiteral("/empire-panel.png")));
}

} // namespace
