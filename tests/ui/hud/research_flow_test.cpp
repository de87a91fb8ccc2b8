// Buying research through the account flow against a scripted server: one
// purchase at a time, the counters and the tree redrawn after it, and research
// answers that are late, malformed or refused changing nothing.

#include "flow_harness.h"
#include "scripted_http_peer.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Velmora_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Velmora_HudPlugin)

using namespace velmora;
using velmora::test::findAll;

namespace {

const QByteArray researchPath = "GET /api/research";
const QByteArray buyTransport = "POST /api/research/basic_transport";

QByteArray economy(int credits)
{
    return QStringLiteral(R"({"needsSetup":false,"company":{"name":"orion","credits":%1},"inventory":[]})")
        .arg(credits)
        .toUtf8();
}

// The scripted server goes first: the flow's services are made with its origin.
struct ScriptedServer
{
    test::ScriptedHttpPeer peer;
};

struct ResearchFlow : ScriptedServer, test::FlowHarness
{
    ResearchFlow() : FlowHarness(peer.origin())
    {
        peer.script("GET /api/economy/state", 200, economy(300));
        peer.script("GET /api/admin/me", 200, R"({"ok":false})");
        peer.script(researchPath, 200, R"({"unlockedTechs":[]})");
        flow.startGame();
        h.press(QStringLiteral("2"));
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return status(QStringLiteral("basic_transport")) == u"rt-available"; }));
    }

    ~ResearchFlow()
    {
        // Every request answered before the client goes: Qt 6.4 crashes when a
        // request's promise dies unfinished.
        for (const QByteArray& path : {researchPath, buyTransport}) {
            peer.release(path);
        }
        QTest::qWait(200);
    }

    QString status(const QString& techId)
    {
        const QQuickItem* found = node(techId);
        return found ? found->property("status").toString() : QString();
    }

    QQuickItem* node(const QString& techId)
    {
        for (QQuickItem* node : findAll(h.window.contentItem(), QStringLiteral("rt-node"))) {
            if (node->property("dataTechId").toString() == techId) {
                return node;
            }
        }
        return nullptr;
    }

    qsizetype count(const QByteArray& request) const { return peer.requests().count(request); }

    // Runs an economy refresh and waits until its research answer is in.
    void refreshAndWait()
    {
        const qsizetype before = count(researchPath);
        flow.refreshEconomy();
        EXPECT_TRUE(QTest::qWaitFor([&] { return count(researchPath) > before; }));
        QTest::qWait(100);
    }
};

TEST(ResearchFlow, ADoubleClickBuysOnceAndTheCountersFollowAtOnce)
{
    ResearchFlow f;
    // A refused purchase changes nothing and leaves the next click free.
    f.peer.script(buyTransport, 400, R"({"error":"Not enough credits"})");
    f.h.click(f.node(QStringLiteral("basic_transport")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.count(buyTransport) == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(f.status(QStringLiteral("basic_transport")), QStringLiteral("rt-available"));

    f.peer.script(buyTransport, 200, R"({"ok":true})");
    f.peer.hold(buyTransport);
    f.h.click(f.node(QStringLiteral("basic_transport")));
    f.h.click(f.node(QStringLiteral("basic_transport")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(buyTransport) == 1; }));
    QTest::qWait(100);
    EXPECT_EQ(f.count(buyTransport), 2) << "the second click of a double click was sent";

    f.peer.script(researchPath, 200, R"({"unlockedTechs":["basic_transport"]})");
    f.peer.script("GET /api/economy/state", 200, economy(50));
    f.peer.release(buyTransport);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.status(QStringLiteral("basic_transport")) == u"rt-done"; }));
    // The counters show the lowered balance without waiting for the timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.h.text(QStringLiteral("hud-res-credits")) == u"50"; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.status(QStringLiteral("logistics")) == u"rt-poor"; }));
    EXPECT_FALSE(f.h.hud.lockedTypes().contains(QStringLiteral("route")));
}

TEST(ResearchFlow, ResearchAnswersThatSayNothingChangeNothing)
{
    const struct
    {
        const char* name;
        int status;
        QByteArray body;
        const char* transport; // basic_transport's status afterwards
        const char* logistics;
    } cases[] = {
        // Failures keep the tree as drawn, transport acquired: none of them
        // may read as "nothing researched".
        {"refused", 500, R"({"error":"boom"})", "rt-done", "rt-poor"},
        {"no list", 200, R"({})", "rt-done", "rt-poor"},
        {"list as text", 200, R"({"unlockedTechs":"basic_transport"})", "rt-done", "rt-poor"},
        {"not an object", 200, R"(["basic_transport"])", "rt-done", "rt-poor"},
        {"null list", 200, R"({"unlockedTechs":null})", "rt-done", "rt-poor"},
        // Entries that are not text are skipped; the rest counts.
        {"odd entries", 200, R"({"unlockedTechs":[1,null,{"id":"basic_transport"},"logistics"]})",
         "rt-available", "rt-done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResearchFlow f;
        f.peer.script(researchPath, 200, R"({"unlockedTechs":["basic_transport"]})");
        f.refreshAndWait();
        ASSERT_EQ(f.status(QStringLiteral("basic_transport")), QStringLiteral("rt-done"));
        f.peer.script(researchPath, c.status, c.body);
        f.refreshAndWait();
        EXPECT_EQ(f.status(QStringLiteral("basic_transport")), QLatin1String(c.transport));
        EXPECT_EQ(f.status(QStringLiteral("logistics")), QLatin1String(c.logistics));
    }
}

TEST(ResearchFlow, AnOlderResearchAnswerArrivingLateIsDropped)
{
    ResearchFlow f;
    f.peer.hold(researchPath);
    f.flow.refreshEconomy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(researchPath) == 1; }));
    f.flow.refreshEconomy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.peer.heldCount(researchPath) == 2; }));

    // The newer request is answered first with the purchase in it...
    f.peer.script(researchPath, 200, R"({"unlockedTechs":["basic_transport"]})");
    f.peer.releaseNewest(researchPath);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.status(QStringLiteral("basic_transport")) == u"rt-done"; }));
    // ...then the older one, from before it: it must not take the purchase back.
    f.peer.script(researchPath, 200, R"({"unlockedTechs":[]})");
    f.peer.release(researchPath);
    QTest::qWait(200);
    EXPECT_EQ(f.status(QStringLiteral("basic_transport")), QStringLiteral("rt-done"));
    EXPECT_FALSE(f.h.hud.lockedTypes().contains(QStringLiteral("route")));
}

} // namespace
