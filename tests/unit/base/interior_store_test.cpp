// Loading and saving interiors against a scripted game server whose answers
// can be held back: one save in flight, edits made meanwhile, failures, late
// loads, and answers that carry no usable list.

#include "api_client.h"
#include "credential_store.h"
#include "interior_builders.h"
#include "interior_store.h"
#include "scripted_http_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace velmora::base;
using velmora::ApiClient;
using velmora::MemoryCredentialStore;
using velmora::refusalMessage;
namespace json = velmora::json;
namespace test = velmora::test;
using namespace velmora::base::sample;

namespace {

// These request lines are the keys under which the peer scripts, holds and counts requests. The
// numbers in the paths must match the ids of buildingA and buildingB below, or the scripted
// answers would not be found.
const QByteArray getA = "GET /api/surface/facilities/7/interior";
const QByteArray putA = "PUT /api/surface/facilities/7/interior";
const QByteArray getB = "GET /api/surface/facilities/8/interior";
const QByteArray putB = "PUT /api/surface/facilities/8/interior";
const json::JsonId buildingA = json::JsonId::fromNumber(7);
const json::JsonId buildingB = json::JsonId::fromNumber(8);

// Builds a server answer from the same writer the client saves with. That writer leaves ids out,
// so each record gets the id "srv" here, which lets the list read back compare equal to one made
// with module().
QByteArray modulesJson(const QList<InteriorModule>& modules)
{
    QJsonObject answer = writeSaveBody(modules);
    QJsonArray withIds;
    for (const QJsonValue& entry : answer.value(QStringLiteral("modules")).toArray()) {
        QJsonObject record = entry.toObject();
        record.insert(QStringLiteral("id"), QStringLiteral("srv"));
        withIds.append(record);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("modules"), withIds}}).toJson(QJsonDocument::Compact);
}

// The modules a PUT body sends.
QList<InteriorModule> sentModules(const QByteArray& body)
{
    // A body that cannot be read gives an empty list instead of stopping, so the mismatch shows in
    // the caller's comparison.
    QList<InteriorModule> modules =
        readModulesAnswer(QJsonDocument::fromJson(body).object()).value_or(QList<InteriorModule>());
    // A save carries no ids, so they are filled in to match the builders' records.
    for (InteriorModule& m : modules) {
        m.id = QStringLiteral("srv");
    }
    return modules;
}

// Members are constructed in the order they are declared, and that order matters: api needs the
// peer's origin and the credentials, and store needs api and state. Destruction runs the other way
// round, so store goes first.
struct StoreFixture : ::testing::Test
{
    test::ScriptedHttpPeer peer;
    MemoryCredentialStore credentials;
    ApiClient api{peer.origin() + QStringLiteral("/api"), credentials};
    BaseBuildState state;
    InteriorStore store{api, state};
    QStringList notices;
    // Counts the shownListChanged signals. visit() uses it to tell that a load has finished, and
    // other tests to show that nothing changed.
    int shownChanges = 0;

    void SetUp() override
    {
        store.showGameNotice = [this](const QString& text, const QString&) { notices << text; };
        QObject::connect(&store, &InteriorStore::shownListChanged, [this] { ++shownChanges; });
        // Default answers, which a test may replace. The PUT answers are fixed and do not echo
        // what was sent, so a test that saves some other list and reads the result has to script
        // its own answer.
        peer.script(getA, 200, modulesJson({}));
        peer.script(getB, 200, modulesJson({}));
        peer.script(putA, 200, modulesJson({module("extractor", 0, 0)}));
        peer.script(putB, 200, modulesJson({module("foundry", 1, 1)}));
    }

    // Runs the event loop briefly while the members still exist, so that replies and deferred work
    // left by the test are handled before the fixture is destroyed.
    void TearDown() override { QTest::qWait(30); }

    // Opens a building's interior as the mode does, and waits for its load.
    void visit(const json::JsonId& facilityId, bool waitForLoad = true)
    {
        state.active = true;
        state.facilityId = facilityId;
        // Taken before beginVisit so that a change signalled during that call counts too. A failed
        // load also signals, so waiting works for both outcomes.
        const int before = shownChanges;
        store.beginVisit(facilityId);
        if (waitForLoad) {
            // A failed ASSERT in a helper leaves only the helper; the calling test records the
            // failure and carries on.
            ASSERT_TRUE(QTest::qWaitFor([&] { return shownChanges > before; }, 5000));
        }
    }

    // Ends the visit but does not itself touch modulesByFac or saving: the cached list and a save
    // on its way outlive the visit.
    void leave()
    {
        state.active = false;
        state.facilityId.reset();
        store.endVisit();
    }

    // A request counts once it reaches the peer, even while its answer is held. The count runs
    // over the whole test, so later phases compare against an earlier value.
    int count(const QByteArray& line) const { return peer.requests().count(line); }

    // Succeeds on n or more requests; a test that must rule out an extra one compares count()
    // exactly.
    bool waitForRequests(const QByteArray& line, int n)
    {
        return QTest::qWaitFor([&] { return count(line) >= n; }, 5000);
    }

    // Relies on requests() and bodies() being parallel lists. The result is in order of arrival,
    // so at(0) is the first save and last() the newest.
    QList<QByteArray> bodiesOf(const QByteArray& line) const
    {
        QList<QByteArray> found;
        for (qsizetype i = 0; i < peer.requests().size(); ++i) {
            if (peer.requests()[i] == line) {
                found << peer.bodies()[i];
            }
        }
        return found;
    }
};

} // namespace

TEST_F(StoreFixture, AnEditDuringASaveGoesOutAfterItsAnswerWithTheWholeList)
{
    visit(buildingA);
    // The hold has to be in place before the edit, or the answer could arrive before the second
    // edit is made.
    peer.hold(putA);
    const QList<InteriorModule> one{module("extractor", 0, 0)};
    const QList<InteriorModule> two{module("extractor", 0, 0), module("foundry", 1, 0)};
    ASSERT_TRUE(store.commitEdit(one));
    ASSERT_TRUE(waitForRequests(putA, 1));
    EXPECT_TRUE(state.saving);
    ASSERT_TRUE(store.commitEdit(two));
    // Gives a second PUT time to show up if one were wrongly sent alongside the first.
    QTest::qWait(50);
    EXPECT_EQ(peer.heldCount(putA), 1); // still one in flight
    EXPECT_TRUE(store.isPending(buildingA));

    // The first answer knows only the first module: the second edit survives it.
    peer.script(putA, 200, modulesJson(one));
    // A held request is answered with whatever is scripted when it is released. Releasing also
    // ends the hold, so it is set again at once to catch the second PUT, which goes out after the
    // first answer has been handled.
    peer.release(putA);
    peer.hold(putA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.heldCount(putA) == 1; }, 5000));
    EXPECT_EQ(state.modulesByFac.value(buildingA), two);
    EXPECT_EQ(sentModules(bodiesOf(putA).at(0)), one);
    EXPECT_EQ(sentModules(bodiesOf(putA).at(1)), two);

    // The second answer replaces the list with the server's.
    QList<InteriorModule> stored = two;
    // The changed level makes the server's list differ from the client's, so the check below can
    // tell which of the two was kept.
    stored[1].level = 2;
    peer.script(putA, 200, modulesJson(stored));
    peer.release(putA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.saving; }, 5000));
    EXPECT_EQ(state.modulesByFac.value(buildingA), stored);
    EXPECT_FALSE(store.isPending(buildingA));
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(StoreFixture, SigningOutDropsWhatWasNotSentAndTheAnswerOnItsWay)
{
    // At sign-out there is one save in flight and one edit still queued behind it, so both ways of
    // leaking into the next session are covered.
    visit(buildingA);
    peer.hold(putA);
    ASSERT_TRUE(store.commitEdit({module("extractor", 0, 0)}));
    ASSERT_TRUE(waitForRequests(putA, 1));
    ASSERT_TRUE(store.commitEdit({module("extractor", 0, 0), module("foundry", 1, 0)}));
    EXPECT_TRUE(store.isPending(buildingA));

    leave();
    store.endSession();
    EXPECT_FALSE(store.isPending(buildingA));
    EXPECT_FALSE(state.saving);
    EXPECT_TRUE(state.modulesByFac.isEmpty());
    // A refusal would normally raise a notice, so the empty notice list below shows that the
    // answer was ignored and not merely harmless.
    peer.script(putA, 403, R"({"error":"Not your facility"})");
    peer.release(putA);
    // Nothing is expected to happen, so there is no condition to wait for, only a fixed time.
    QTest::qWait(200);
    EXPECT_EQ(count(putA), 1); // nothing queued went out after the answer
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(state.modulesByFac.isEmpty());
}

TEST_F(StoreFixture, AFailedSaveKeepsTheEditAndTheNextEditSendsBoth)
{
    visit(buildingA);
    // Each round makes one save fail in a different way and then lets the next one through. An
    // error status shows the server's own message; a 200 without a modules array shows the store's
    // general notice.
    for (const auto& [status, body, notice] :
         {std::tuple{500, QByteArray(R"({"error":"Module invalide"})"),
                     refusalMessage(R"({"error":"Module invalide"})")},
          // An answer without its list is a failure, never an empty interior.
          std::tuple{200, QByteArray("{}"), saveFailedNotice},
          std::tuple{200, QByteArray(R"({"modules":{"0":1}})"), saveFailedNotice}}) {
        SCOPED_TRACE(body.toStdString());
        notices.clear();
        const QList<InteriorModule> before = state.modulesByFac.value(buildingA);
        peer.script(putA, status, body);
        const int sent = count(putA);
        QList<InteriorModule> first = before;
        first.append(module("extractor", 0, 0));
        ASSERT_TRUE(store.commitEdit(first));
        // The count alone is reached when the request arrives, before its answer has been handled;
        // saving turning false marks the end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(putA) == sent + 1 && !state.saving; }, 5000));
        EXPECT_EQ(notices, QStringList{notice});
        EXPECT_EQ(state.modulesByFac.value(buildingA), first);
        QTest::qWait(50);
        EXPECT_EQ(count(putA), sent + 1); // no retry on its own

        // The successful answer is an empty list, which replaces the local one. The next round
        // therefore starts from an empty interior again, and its extractor at (0, 0) does not land
        // on an old one.
        peer.script(putA, 200, modulesJson({}));
        QList<InteriorModule> second = first;
        second.append(module("foundry", 2, 2));
        ASSERT_TRUE(store.commitEdit(second));
        ASSERT_TRUE(QTest::qWaitFor([&] { return count(putA) == sent + 2 && !state.saving; }, 5000));
        EXPECT_EQ(sentModules(bodiesOf(putA).last()), second);
    }
}

TEST_F(StoreFixture, AnotherBuildingsSaveWaitsForTheOneInFlight)
{
    // The limit of one save in flight holds across all buildings, not per building: B's edit is
    // accepted and pending, but its PUT waits for A's answer.
    visit(buildingA);
    peer.hold(putA);
    ASSERT_TRUE(store.commitEdit({module("extractor", 0, 0)}));
    ASSERT_TRUE(waitForRequests(putA, 1));
    leave();
    visit(buildingB);
    ASSERT_TRUE(store.commitEdit({module("foundry", 1, 1)}));
    QTest::qWait(50);
    EXPECT_EQ(count(putB), 0);
    EXPECT_TRUE(store.isPending(buildingB));

    peer.release(putA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(putB) == 1 && !state.saving; }, 5000));
    // A's answer is stored although A is no longer shown; B's too.
    EXPECT_EQ(state.modulesByFac.value(buildingA), QList<InteriorModule>{module("extractor", 0, 0)});
    EXPECT_EQ(state.modulesByFac.value(buildingB), QList<InteriorModule>{module("foundry", 1, 1)});
}

TEST_F(StoreFixture, NoEditGoesOutUntilTheVisitHoldsTheServersList)
{
    // An earlier visit left a cached list; the new visit's load is slow.
    state.modulesByFac.insert(buildingA, {module("extractor", 0, 0)});
    peer.hold(getA);
    // The load is held, so waiting for it here would only time out.
    visit(buildingA, false);
    ASSERT_TRUE(waitForRequests(getA, 1));
    EXPECT_FALSE(store.editable());
    // A refused edit returns false and is not queued for later: no PUT has gone out even after the
    // load opens editing.
    EXPECT_FALSE(store.commitEdit({}));
    peer.script(getA, 200, modulesJson({module("foundry", 3, 3)}));
    peer.release(getA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.editable(); }, 5000));
    EXPECT_EQ(state.modulesByFac.value(buildingA), QList<InteriorModule>{module("foundry", 3, 3)});
    EXPECT_EQ(count(putA), 0);
}

TEST_F(StoreFixture, AFailedLoadKeepsTheCachedListAndEditingOff)
{
    const QList<InteriorModule> cached{module("extractor", 0, 0)};
    // The last body is valid JSON but an array instead of an object, and it is treated like an
    // answer without its list.
    for (const auto& [status, body, notice] :
         {std::tuple{500, QByteArray(R"({"error":"Bâtiment introuvable"})"),
                     refusalMessage(R"({"error":"Bâtiment introuvable"})")},
          std::tuple{200, QByteArray("{}"), loadFailedNotice},
          std::tuple{200, QByteArray(R"({"modules":null})"), loadFailedNotice},
          std::tuple{200, QByteArray("[1,2]"), loadFailedNotice}}) {
        SCOPED_TRACE(body.toStdString());
        // Put back each round so that every kind of failure starts from the same cached list.
        state.modulesByFac.insert(buildingA, cached);
        notices.clear();
        peer.script(getA, status, body);
        visit(buildingA);
        EXPECT_EQ(notices, QStringList{notice});
        EXPECT_EQ(state.modulesByFac.value(buildingA), cached);
        EXPECT_FALSE(store.editable());
        // An empty edit would wipe the interior on the server if it were accepted while the real
        // list is unknown.
        EXPECT_FALSE(store.commitEdit({}));
        leave();
    }
    EXPECT_EQ(count(putA), 0);
}

TEST_F(StoreFixture, LateLoadsChangeNothingNotEvenTheCache)
{
    peer.script(getA, 200, modulesJson({module("extractor", 0, 0)}));
    peer.hold(getA);
    visit(buildingA, false);
    ASSERT_TRUE(waitForRequests(getA, 1));
    leave();
    peer.release(getA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(getA) == 1; }, 5000));
    // Leaves time for the released answer to arrive, so that the unchanged cache and signal count
    // mean it was ignored.
    QTest::qWait(50);
    EXPECT_FALSE(state.modulesByFac.contains(buildingA));
    EXPECT_EQ(shownChanges, 0);

    // An answer of an earlier visit of the same building is just as late.
    peer.hold(getA);
    visit(buildingA, false);
    // Two, because the first visit's request is still in the count.
    ASSERT_TRUE(waitForRequests(getA, 2));
    leave();
    // The old answer, with the extractor, is let go just before the new visit starts and may
    // arrive during it. Being for the same building is not enough for it to be used; the foundry
    // from the new visit's load must win.
    peer.release(getA);
    peer.script(getA, 200, modulesJson({module("foundry", 1, 1)}));
    visit(buildingA);
    EXPECT_EQ(state.modulesByFac.value(buildingA), QList<InteriorModule>{module("foundry", 1, 1)});
}

TEST_F(StoreFixture, ASaveOnItsWayIsNewerThanTheNextVisitsLoad)
{
    visit(buildingA);
    peer.hold(putA);
    const QList<InteriorModule> edited{module("extractor", 0, 0)};
    ASSERT_TRUE(store.commitEdit(edited));
    ASSERT_TRUE(waitForRequests(putA, 1));
    leave();

    // Back in while the save is on its way: the load (which may not know the
    // edit yet) must not replace the list, nor open editing.
    peer.script(getA, 200, modulesJson({}));
    visit(buildingA);
    EXPECT_EQ(state.modulesByFac.value(buildingA), edited);
    // The load has finished, yet editing stays closed until the save's answer arrives, because
    // only that answer is known to include the edit.
    EXPECT_FALSE(store.editable());

    peer.script(putA, 200, modulesJson(edited));
    peer.release(putA);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.editable(); }, 5000));
    EXPECT_EQ(state.modulesByFac.value(buildingA), edited);
}

TEST_F(StoreFixture, RecordsThatCannotBePlacedAreDroppedOnReading)
{
    // Of the eight entries, 1, 6 and 7 survive. The others have a fractional x, no type, a numeric
    // type, a z given as text, or are not an object at all. Numeric ids are read as text.
    peer.script(getA, 200, R"({"modules":[
        {"id":1,"moduleType":"extractor","x":0,"z":0,"level":3,"direction":null},
        {"id":2,"moduleType":"foundry","x":1.5,"z":0},
        {"id":3,"x":2,"z":2},
        {"id":4,"moduleType":7,"x":2,"z":2},
        {"id":5,"moduleType":"press","x":2,"z":"3"},
        {"id":6,"moduleType":"press","x":-2,"z":3,"level":0},
        {"id":7,"moduleType":"conveyor","x":50,"z":50,"level":2.5,"direction":4},
        "junk"]})");
    visit(buildingA);
    const QList<InteriorModule> read = state.modulesByFac.value(buildingA);
    // Stops the test on a wrong size, since the lines below index into the list.
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read[0],
              (InteriorModule{QStringLiteral("1"), QStringLiteral("extractor"), 0, 0, 3, std::nullopt}));
    // An unknown type stays (and is sent back); a level below 1 reads as 1.
    EXPECT_EQ(read[1],
              (InteriorModule{QStringLiteral("6"), QStringLiteral("press"), -2, 3, 1, std::nullopt}));
    // A level of 2.5 reads as 1 and a numeric direction as none; neither makes the record
    // unplaceable.
    EXPECT_EQ(read[2],
              (InteriorModule{QStringLiteral("7"), QStringLiteral("conveyor"), 50, 50, 1, std::nullopt}));

    ASSERT_TRUE(store.commitEdit(read));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(putA) == 1; }, 5000));
    // Compares the raw JSON and not the records read back from it, so an extra or missing field in
    // the body would show as well.
    EXPECT_EQ(QJsonDocument::fromJson(bodiesOf(putA).first()).object(), writeSaveBody(read));
}
