// Protocol behaviour of our Socket.IO client against a scripted in-process server, for
// the cases the official server cannot be made to produce on demand.
#include "future_wait.h"
#include "scripted_server.h"
#include "socketio/client.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace velmora::sio;
using velmora::test::Peer;
using velmora::test::ScriptedServer;
using velmora::test::spinUntil;

namespace {

// Options that keep the tests fast and repeatable: short reconnect delays, and a random source
// pinned to 0.0, which takes the spread out of the delays as the Backoff table in
// sio_codec_test.cpp shows.
ClientOptions optionsFor(const ScriptedServer& server)
{
    ClientOptions options;
    options.serverUrl = server.url();
    options.auth = [] { return QJsonObject{{"token", "abc"}}; };
    options.backoff = {5, 20, 0.5};
    options.random = [] { return 0.0; };
    return options;
}

} // namespace

TEST(SioClient, HandshakesWithAuthAndAnswersPings)
{
    ScriptedServer server;
    Client client(optionsFor(server));
    QSignalSpy connected(&client, &Client::connected);
    client.open();
    Peer& peer = server.accept(0);
    ASSERT_TRUE(spinUntil([&] { return connected.count() == 1; }));
    EXPECT_EQ(peer.requestUrl.path(), "/socket.io/");
    EXPECT_EQ(peer.requestUrl.query(), "EIO=4&transport=websocket");
    // The first 4 is the Engine.IO message type and the 0 behind it the Socket.IO connect type;
    // the auth object follows as payload.
    EXPECT_EQ(peer.received.value(0), R"(40{"token":"abc"})");

    peer.socket->sendTextMessage("2");
    ASSERT_TRUE(spinUntil([&] { return peer.received.size() == 2; }));
    EXPECT_EQ(peer.received.value(1), "3");
    EXPECT_TRUE(client.isConnected());
}

TEST(SioClient, CountsAckIdsFromZeroAndCallsEachAckOnce)
{
    ScriptedServer server;
    Client client(optionsFor(server));
    client.open();
    Peer& peer = server.accept(0);
    ASSERT_TRUE(spinUntil([&] { return client.isConnected(); }));

    QList<AckResult> answers;
    EXPECT_EQ(client.emitEvent("a", {}, [&](const AckResult& r) { answers.append(r); }), EmitResult::Sent);
    EXPECT_EQ(client.emitEvent("b", {1}, [&](const AckResult& r) { answers.append(r); }), EmitResult::Sent);
    // Three frames: the connect packet at index 0, then the two events. In 420["a"] the digits are
    // message, event and ack id 0; the second event carries id 1.
    ASSERT_TRUE(spinUntil([&] { return peer.received.size() == 3; }));
    EXPECT_EQ(peer.received[1], R"(420["a"])");
    EXPECT_EQ(peer.received[2], R"(421["b",1])");

    peer.socket->sendTextMessage(R"(430[{"x":1}])");
    peer.socket->sendTextMessage("430[]"); // a second answer to id 0 is ignored
    peer.socket->sendTextMessage("439[]"); // so is an id we never used
    // Frames of one WebSocket arrive in order, so by the time this answer is in, the two strays
    // before it have been handled, and isConnected() below shows that they did not count as
    // protocol faults.
    peer.socket->sendTextMessage("431[]");
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].args, QJsonArray({QJsonObject{{"x", 1}}}));
    EXPECT_TRUE(answers[1].args.isEmpty());
    EXPECT_TRUE(client.isConnected());
}

TEST(SioClient, QueuedEmitsGoBeforeEmitsOfTheConnectHandler)
{
    ScriptedServer server;
    Client client(optionsFor(server));
    QObject::connect(&client, &Client::connected, [&] { client.emitEvent("from-handler"); });
    client.open();
    // open() has been called but the event loop has not run yet, so no handshake can be complete
    // and both events wait in the queue.
    EXPECT_EQ(client.emitEvent("queued-1"), EmitResult::Queued);
    EXPECT_EQ(client.emitEvent("queued-2"), EmitResult::Queued);
    Peer& peer = server.accept(0);
    ASSERT_TRUE(spinUntil([&] { return peer.received.size() == 4; }));
    // mid(1) drops the connect packet. The handler runs during the connected signal, so this order
    // holds only if the queue is flushed before that signal or the handler's emit lines up behind
    // it.
    EXPECT_EQ(peer.received.mid(1),
              QStringList({R"(42["queued-1"])", R"(42["queued-2"])", R"(42["from-handler"])"}));
}

TEST(SioClient, TransportLossFailsAcksInFlightKeepsQueuedOnesAndReconnects)
{
    ScriptedServer server;
    Client client(optionsFor(server));
    QSignalSpy disconnected(&client, &Client::disconnected);
    client.open();
    Peer& first = server.accept(0);
    ASSERT_TRUE(spinUntil([&] { return client.isConnected(); }));

    QList<AckResult> inFlight;
    QList<AckResult> queued;
    client.emitEvent("sent", {}, [&](const AckResult& r) { inFlight.append(r); });
    // Waits until the server has the event behind the connect packet, so the ack is truly in
    // flight when the socket closes.
    ASSERT_TRUE(spinUntil([&] { return first.received.size() == 2; }));
    first.socket->close();
    ASSERT_TRUE(spinUntil([&] { return disconnected.count() == 1; }));
    EXPECT_EQ(disconnected.first().first().toString(), "transport close");
    // No further spinning: the pending ack must have failed by the time disconnected is seen.
    ASSERT_EQ(inFlight.size(), 1);
    EXPECT_FALSE(inFlight[0].ok);
    EXPECT_EQ(inFlight[0].error, "socket has been disconnected");

    // Emitted while the connection is down, so it is held back and sent after the next handshake,
    // with its ack still pending.
    client.emitEvent("later", {}, [&](const AckResult& r) { queued.append(r); });
    Peer& second = server.accept(1);
    ASSERT_TRUE(spinUntil([&] { return second.received.size() == 2; }));
    EXPECT_EQ(second.received[0], R"(40{"token":"abc"})"); // auth sent again
    EXPECT_EQ(second.received[1], R"(421["later"])");      // ids are not reset
    second.socket->sendTextMessage("431[true]");
    ASSERT_TRUE(spinUntil([&] { return queued.size() == 1; }));
    EXPECT_TRUE(queued[0].ok);
}

TEST(SioClient, ClosesOnProtocolFaultsAndReconnectsOnlyWhenItShould)
{
    // Table of ways to lose a connection. The reason is the text that the disconnected signal must
    // carry; reconnects tells whether the client should then dial again by itself.
    const struct
    {
        const char* frame; // what the server sends once connected (empty: stay silent)
        int pingInterval;
        const char* reason;
        bool reconnects;
    } cases[] = {
        {R"(42["connect"])", 25000, "parse error", true}, // reserved event name
        {"7", 25000, "parse error", true},                // unknown Engine.IO type
        {R"(42["x")", 25000, "parse error", true},        // truncated JSON
        {"", 250, "ping timeout", true},                  // the server never pings
        {"41", 25000, "io server disconnect", false},     // the server sends us away
        {"1", 25000, "transport close", true},            // Engine.IO close
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ScriptedServer server;
        Client client(optionsFor(server));
        QSignalSpy disconnected(&client, &Client::disconnected);
        client.open();
        // The same number serves as ping interval and ping timeout. With 250 the silent case runs
        // out after 250 + 250 = 500 ms, while 25000 keeps the heartbeat out of the other cases.
        Peer& peer = server.accept(0, c.pingInterval, c.pingInterval);
        ASSERT_TRUE(spinUntil([&] { return client.isConnected(); }));
        if (*c.frame) {
            peer.socket->sendTextMessage(QString::fromUtf8(c.frame));
        }
        ASSERT_TRUE(spinUntil([&] { return disconnected.count() == 1; }));
        EXPECT_EQ(disconnected.first().first().toString(), c.reason);
        // A second peer proves that the client dialled again. After a "41" it must instead have
        // gone inactive, with no retry pending.
        if (c.reconnects) {
            server.peerAt(1);
            EXPECT_EQ(server.peers.size(), 2);
        } else {
            EXPECT_FALSE(client.isActive());
        }
    }
}

TEST(SioClient, RefusesOversizedEmitsLocally)
{
    ScriptedServer server;
    Client client(optionsFor(server));
    client.open();
    // The last argument limits the payload to 64, which the 100 characters of the "big" event
    // exceed even without its name and brackets.
    Peer& peer = server.accept(0, 25000, 20000, 64);
    ASSERT_TRUE(spinUntil([&] { return client.isConnected(); }));
    bool called = false;
    EXPECT_EQ(client.emitEvent("big", {QString(100, 'x')}, [&](const AckResult&) { called = true; }),
              EmitResult::TooLarge);
    EXPECT_EQ(client.emitEvent("small"), EmitResult::Sent);
    ASSERT_TRUE(spinUntil([&] { return peer.received.size() == 2; }));
    EXPECT_EQ(peer.received[1], R"(42["small"])");
    EXPECT_FALSE(called);
    EXPECT_TRUE(client.isConnected());
}

TEST(SioClient, ReportsTimeoutsAndGivesUpAfterTheLastAttempt)
{
    ScriptedServer server; // accepts the socket but never sends the open packet
    ClientOptions options = optionsFor(server);
    options.connectTimeoutMs = 20;
    options.reconnectionAttempts = 2;
    Client client(options);
    QSignalSpy failed(&client, &Client::connectFailed);
    QSignalSpy attempts(&client, &Client::reconnectAttempt);
    QSignalSpy gaveUp(&client, &Client::reconnectFailed);
    client.open();
    // Spins on the last signal alone; once it has come, the other two counts are final.
    ASSERT_TRUE(spinUntil([&] { return gaveUp.count() == 1; }));
    EXPECT_EQ(failed.count(), 3); // the first connection and two attempts
    EXPECT_EQ(failed.first().first().toString(), "timeout");
    EXPECT_EQ(attempts.count(), 2);
    EXPECT_FALSE(client.isActive());
}

TEST(SioClient, OwnCloseSaysGoodbyeWithANormalCloseCode)
{
    ScriptedServer server;
    Client client(optionsFor(server));
    QSignalSpy disconnected(&client, &Client::disconnected);
    client.open();
    Peer& peer = server.accept(0);
    ASSERT_TRUE(spinUntil([&] { return client.isConnected(); }));
    // close() emits disconnected before it returns, which is why the reason is read without
    // spinning. The goodbye frame and the close code reach the server later, through the event
    // loop.
    client.close();
    EXPECT_EQ(disconnected.first().first().toString(), "io client disconnect");
    ASSERT_TRUE(spinUntil([&] { return peer.closed; }));
    EXPECT_EQ(peer.received.last(), "41");
    EXPECT_EQ(peer.closeCode, 1000);
    EXPECT_FALSE(client.isActive());
}

namespace {
// Global because a Qt message handler is a plain function pointer and cannot carry captured state.
QStringList g_qtMessages;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_qtMessages.append(message);
}
} // namespace

TEST(SioClient, RefusedConnectionsLeaveNoSocketNoiseInTheLog)
{
    // A port nobody listens on: every attempt is refused at once.
    QTcpServer probe;
    // The system picks a free port for the probe; closing the probe frees it again, so that
    // connecting there is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    ClientOptions options;
    options.serverUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    options.backoff = {5, 20, 0.5};
    options.random = [] { return 0.0; };
    options.reconnectionAttempts = 3;
    g_qtMessages.clear();
    // Installed before the client exists and removed after the inner block has destroyed it, so
    // messages from construction through destruction are caught.
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    {
        Client client(options);
        QSignalSpy gaveUp(&client, &Client::reconnectFailed);
        client.open();
        // EXPECT and not ASSERT: an early return would leave keepMessage installed for the tests
        // that follow.
        EXPECT_TRUE(spinUntil([&] { return gaveUp.count() == 1; }));
        // Sockets of failed attempts go at the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    qInstallMessageHandler(previous);
    for (const QString& line : std::as_const(g_qtMessages)) {
        EXPECT_FALSE(line.contains(QStringLiteral("QSocketNotifier"))) << line.toStdString();
    }
}
