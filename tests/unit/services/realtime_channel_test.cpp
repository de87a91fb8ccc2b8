// The realtime channel over a scripted server: log lines, listener failures, the send
// queue and the not-connected answers. The same flows run against the official server in
// the interop suite.
#include "future_wait.h"
#include "realtime_channel.h"
#include "scripted_server.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace velmora;
using velmora::test::failureOf;
using velmora::test::Peer;
using velmora::test::ScriptedServer;
using velmora::test::spinUntil;
using velmora::test::waitFor;

namespace {

// Qt's message handler is a plain function that cannot capture anything, so the lines go to a
// global that SetUp empties for each test.
QStringList g_log;

void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    // The category becomes part of the stored line: "Connected" logged under "WS" is kept as "[WS]
    // Connected".
    g_log.append(category == u"default" ? message : QStringLiteral("[%1] %2").arg(category, message));
}

class RealtimeChannelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        m_previous = qInstallMessageHandler(recordMessage);
        // Tuned before a test can connect. The fixed random source takes chance out of the
        // client's reconnecting.
        channel.setClientTuning([](sio::ClientOptions& options) {
            options.backoff = {5, 20, 0.5};
            options.random = [] { return 0.0; };
        });
    }
    // Puts the earlier handler back, so messages logged after the test no longer land in g_log.
    void TearDown() override { qInstallMessageHandler(m_previous); }

    // Connects the channel with `token` through connection number `index` of the server.
    Peer& connectThrough(int index, const QString& token = QStringLiteral("tok"))
    {
        // The order matters: the channel has to start connecting before accept() can wait for that
        // connection and answer its CONNECT. The last wait lets the channel take in the answer.
        // The index is the number of connections made before, so 0 comes first and 1 follows a
        // reconnect or a new sign-in.
        channel.connectRealtime(token);
        Peer& peer = server.accept(index);
        spinUntil([&] { return channel.isConnected(); });
        return peer;
    }

    // Must stay above the channel, whose initializer reads the server's address. Members are
    // destroyed in reverse order, so the server also outlives the channel.
    ScriptedServer server;
    RealtimeChannel channel{server.url().toString()};

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST_F(RealtimeChannelTest, LogsListenerFailuresAndKeepsDispatching)
{
    int presenceCalls = 0;
    int activityCalls = 0;
    int surfaceCalls = 0;
    // Each failing listener is registered before a counting one, so a count of 1 shows that
    // dispatch went on past the exception. The thrown 42 is no std::exception and has no message,
    // hence "unknown error" in the log.
    channel.onMemberPresence([](const MemberPresence&) { throw std::runtime_error("presence broke"); });
    channel.onMemberPresence([&](const MemberPresence&) { ++presenceCalls; });
    channel.onPlayerActivity([](const PlayerActivity&) { throw 42; });
    channel.onPlayerActivity([&](const PlayerActivity&) { ++activityCalls; });
    channel.onSurfaceUpdate([](const SurfaceUpdate&) { throw std::logic_error("surface broke"); });
    channel.onSurfaceUpdate([&](const SurfaceUpdate&) { ++surfaceCalls; });

    Peer& peer = connectThrough(0);
    EXPECT_EQ(peer.received.value(0), R"(40{"token":"tok"})");
    peer.socket->sendTextMessage(R"(42["member_presence",{"playerId":1,"online":true}])");
    peer.socket->sendTextMessage(R"(42["player_activity",{"playerId":1,"activity":"system"}])");
    peer.socket->sendTextMessage(R"(42["surface_update"])");
    peer.socket->sendTextMessage(R"(42["delta",{"anything":1}])");
    // The surface event is the last one with a listener and frames arrive in order, so once it is
    // counted the two earlier events have been handled too.
    ASSERT_TRUE(spinUntil([&] { return surfaceCalls == 1; }));
    EXPECT_EQ(presenceCalls, 1);
    EXPECT_EQ(activityCalls, 1);
    EXPECT_EQ(g_log, QStringList({"[WS] Connected", "[WS] Presence listener error: presence broke",
                                  "[WS] Activity listener error: unknown error",
                                  "[WS] SurfaceUpdate listener error: surface broke"}));
}

TEST_F(RealtimeChannelTest, QueuesActivityWhileReconnectingAndDropsItWithoutAConnection)
{
    channel.sendPlayerActivity({{"activity", "system"}}); // no connection: nothing to send to
    EXPECT_EQ(failureOf<RealtimeError>(channel.requestState()), "WebSocket not connected");

    Peer& first = connectThrough(0);
    first.socket->close();
    // The channel must have noticed the closed socket first; otherwise the next send might not go
    // through the queue.
    ASSERT_TRUE(spinUntil([&] { return !channel.isConnected(); }));
    EXPECT_TRUE(g_log.contains("[WS] Disconnected: transport close"));
    channel.sendPlayerActivity({{"activity", "surface"}, {"planetId", 3}});
    EXPECT_EQ(failureOf<RealtimeError>(channel.requestState()), "WebSocket not connected");

    Peer& second = server.accept(1);
    // Two frames are expected: the CONNECT and the activity sent while the connection was down.
    // The state request made in that gap failed at once and must not turn up here.
    ASSERT_TRUE(spinUntil([&] { return second.received.size() == 2; }));
    EXPECT_EQ(second.received[1], R"(42["player_activity",{"activity":"surface","planetId":3}])");
    EXPECT_EQ(first.received.size(), 1); // only the CONNECT went to the first connection
}

TEST_F(RealtimeChannelTest, RequestStateFailsWhenTheConnectionDropsBeforeTheAnswer)
{
    Peer& peer = connectThrough(0);
    const QFuture<QJsonValue> state = channel.requestState();
    ASSERT_TRUE(spinUntil([&] { return peer.received.size() == 2; }));
    // In "420", 4 is a message, 2 an event and 0 the acknowledgement id that an answer would
    // carry. The test never sends that answer, so closing the socket has to end the pending
    // future.
    EXPECT_EQ(peer.received[1], R"(420["request_state"])");
    peer.socket->close();
    EXPECT_EQ(failureOf<RealtimeError>(state), "socket has been disconnected");
}

TEST_F(RealtimeChannelTest, SignOutThenSignInUsesTheNewToken)
{
    connectThrough(0, "first-token");
    channel.connectRealtime("ignored-while-connected");
    channel.disconnectRealtime();
    EXPECT_FALSE(channel.isConnected());
    EXPECT_TRUE(g_log.contains("[WS] Disconnected: io client disconnect"));
    Peer& second = connectThrough(1, "second-token");
    EXPECT_EQ(second.received.value(0), R"(40{"token":"second-token"})");
    // Two connections in all show that the connect call made while already connected opened none
    // of its own.
    EXPECT_EQ(server.peers.size(), 2);
}
