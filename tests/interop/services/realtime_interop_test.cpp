// Our realtime client against the official npm Socket.IO server (tests/interop/node_modules,
// installed by `npm ci`). Skipped when node or the packages are missing.
#include "../../unit/services/future_wait.h"
#include "logging.h"
#include "realtime_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace velmora;
using velmora::test::failureOf;
using velmora::test::spinUntil;
using velmora::test::waitFor;

namespace {

// One log line as the host would print it: "[WS] text".
QStringList g_log;

// Takes the place of Qt's message handler from SetUp to TearDown, so tests can compare log lines
// by exact text. The severity is dropped and nothing is passed on to the previous handler.
void recordMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The context may carry no category. Treating that as "default" makes the next line store the
    // message without a prefix.
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    g_log.append(category == u"default" ? message : QStringLiteral("[%1] %2").arg(category, message));
}

// The reference server in a child process, driven through its standard input.
class NodePeer
{
public:
    // Blocks until the child has reported its port or has stopped. On the early return no process
    // starts, so port() stays 0 and SetUp skips the test.
    NodePeer()
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString script = QStringLiteral(VELMORA_INTEROP_DIR "/services/sio_peer.js");
        if (node.isEmpty() ||
            !QFileInfo::exists(QStringLiteral(VELMORA_INTEROP_DIR "/node_modules/socket.io"))) {
            return;
        }
        // One signal may bring several lines or part of one. The loop takes complete lines and
        // leaves a partial one buffered for the next signal.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
            }
        });
        // The child's stderr goes straight to the test's own stderr and stays out of the lines
        // parsed here.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(node, {script});
        // The second condition ends the wait early when node fails to start or exits before it
        // listens.
        spinUntil([this] { return port() != 0 || m_process.state() == QProcess::NotRunning; });
    }

    ~NodePeer()
    {
        // Closing the pipe gives the child end of input and five seconds to exit before it is
        // killed. Doing this in the destructor body matters: output arriving meanwhile still finds
        // m_lines alive, which is destroyed before m_process.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // 0 until the server listens.
    int port() const
    {
        // "PORT 40123" yields 40123. Text that is not a number yields 0, which reads as not
        // listening.
        for (const QString& line : m_lines) {
            if (line.startsWith(u"PORT ")) {
                return line.mid(5).toInt();
            }
        }
        return 0;
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    // Returns without waiting for the server to act, so a test has to wait for the effect before
    // checking it.
    void command(const QByteArray& line) { m_process.write(line + '\n'); }

    // Waits for a line starting with `prefix` after the first `skip` such lines; returns it.
    QString awaitLine(const QString& prefix, int skip = 0)
    {
        // The scan restarts from the first line on each poll, so lines received before the call
        // count too. Stays empty if the wait gives up.
        QString found;
        spinUntil([&] {
            int seen = 0;
            for (const QString& line : m_lines) {
                // seen advances on matching lines alone. With skip 1, the first match compares 0
                // with 1 and is passed over; the second compares 1 with 1 and is returned.
                if (line.startsWith(prefix) && seen++ == skip) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

class RealtimeInterop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (peer.port() == 0) {
            GTEST_SKIP() << "node or tests/interop/node_modules missing (run npm ci in tests/interop)";
        }
        // The log is global, so lines left by an earlier test would upset countLogged.
        g_log.clear();
        m_previousHandler = qInstallMessageHandler(recordMessage);
        // Short, fixed reconnection delays keep the run quick; the schedule itself is
        // covered by the backoff tests.
        channel.setClientTuning([](sio::ClientOptions& options) {
            options.backoff.minMs = 50;
            options.backoff.maxMs = 200;
            options.random = [] { return 0.0; };
        });
    }

    void TearDown() override
    {
        // Disconnect while recordMessage is still installed, so the closing log lines go to g_log.
        channel.disconnectRealtime();
        // TearDown also runs after a skip. The pointer is then still null, which makes Qt install
        // its default handler.
        qInstallMessageHandler(m_previousHandler);
    }

    bool logged(const QString& line) const { return g_log.contains(line); }
    int countLogged(const QString& line) const { return static_cast<int>(g_log.count(line)); }

    // Must stay declared before channel, whose initialiser asks it for the port. Destruction runs
    // in reverse, so the channel goes while the server is still up.
    NodePeer peer;
    RealtimeChannel channel{peer.origin()};

private:
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(RealtimeInterop, ConnectsWithTheTokenAndHandsEventsToEveryListener)
{
    QList<MemberPresence> presences;
    QList<SurfaceUpdate> updates;
    channel.onMemberPresence([](const MemberPresence&) { throw std::runtime_error("boom"); });
    channel.onMemberPresence([&](const MemberPresence& p) { presences.append(p); });
    const Unsubscribe stop = channel.onSurfaceUpdate([&](const SurfaceUpdate& u) { updates.append(u); });
    // The same function may stand twice; each handle removes its own entry.
    int twice = 0;
    const auto count = [&](const SurfaceUpdate&) { ++twice; };
    const Unsubscribe firstCount = channel.onSurfaceUpdate(count);
    // This handle is dropped, so the second entry stays registered to the end of the test.
    channel.onSurfaceUpdate(count);

    channel.connectRealtime("good-token");
    ASSERT_TRUE(spinUntil([&] { return !presences.isEmpty(); }));
    EXPECT_EQ(peer.awaitLine("CONNECTED"), "CONNECTED ada");
    EXPECT_TRUE(logged("[WS] Connected"));
    // The throwing listener is reported and the next one still gets the payload.
    EXPECT_TRUE(logged("[WS] Presence listener error: boom"));
    EXPECT_EQ(presences.first().playerId, JsonId::fromNumber(2));
    EXPECT_EQ(presences.first().online, true);

    // A second call while connected opens nothing new.
    channel.connectRealtime("good-token");
    peer.command("count");
    EXPECT_EQ(peer.awaitLine("COUNT"), "COUNT 1");

    peer.command(R"(emit surface_update {"planetId":7})");
    ASSERT_TRUE(spinUntil([&] { return updates.size() == 1; }));
    EXPECT_EQ(updates.first().planetId, JsonId::fromNumber(7));
    EXPECT_EQ(twice, 2);

    stop();
    stop(); // harmless
    firstCount();
    // The repeated call must not remove the other entry of the same function; twice reaching 3
    // below shows that it survives.
    firstCount();
    peer.command("emit surface_update");
    // Sent after the update as a marker: once this second presence arrives, the earlier update has
    // been delivered, so an unchanged updates.size() proves that stop() worked.
    peer.command(R"(emit member_presence {"playerId":"u3","online":false})");
    ASSERT_TRUE(spinUntil([&] { return presences.size() == 2; }));
    EXPECT_EQ(updates.size(), 1);
    EXPECT_EQ(twice, 3);
}

TEST_F(RealtimeInterop, AnswersRequestStateThroughTheAck)
{
    EXPECT_EQ(failureOf<RealtimeError>(channel.requestState()), "WebSocket not connected");
    channel.connectRealtime("good-token");
    ASSERT_TRUE(spinUntil([&] { return channel.isConnected(); }));
    const QFuture<QJsonValue> state = channel.requestState();
    ASSERT_TRUE(waitFor(state));
    const QList<EmpireMember> members = readEmpireMembers(state.result());
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first().username, "ada");
    EXPECT_EQ(members.first().role, "owner");

    // After sign-out and a sign-in as someone else, the new token is used.
    channel.disconnectRealtime();
    // Checked without spinning, so disconnectRealtime has to log before it returns.
    EXPECT_TRUE(logged("[WS] Disconnected: io client disconnect"));
    channel.connectRealtime("second-token");
    ASSERT_TRUE(spinUntil([&] { return channel.isConnected(); }));
    const QFuture<QJsonValue> second = channel.requestState();
    ASSERT_TRUE(waitFor(second));
    // value(0) gives a default member for an empty list, so a bad answer fails the comparison
    // instead of indexing out of range.
    EXPECT_EQ(readEmpireMembers(second.result()).value(0).username, "bob");
}

TEST_F(RealtimeInterop, ActivitySentWhileReconnectingGoesOutOnceBack)
{
    QList<PlayerActivity> echoed;
    channel.onPlayerActivity([&](const PlayerActivity& a) { echoed.append(a); });
    channel.connectRealtime("good-token");
    ASSERT_TRUE(spinUntil([&] { return channel.isConnected(); }));

    peer.command("drop");
    // Without this wait the activity could leave on the old connection and the test would not
    // cover sending while offline.
    ASSERT_TRUE(spinUntil([&] { return !channel.isConnected(); }));
    channel.sendPlayerActivity({{"activity", "surface"}, {"planetId", 4}, {"planetName", "Kepler"}});

    ASSERT_TRUE(spinUntil([&] { return !echoed.isEmpty(); }));
    EXPECT_TRUE(logged("[WS] Disconnected: transport close"));
    EXPECT_EQ(countLogged("[WS] Connected"), 2);
    EXPECT_EQ(echoed.first().playerId, JsonId::fromText("ada"));
    EXPECT_EQ(echoed.first().planetName, "Kepler");
    // Compares raw text, so a change in key order or spacing fails as well.
    EXPECT_EQ(peer.awaitLine("ACTIVITY"),
              R"(ACTIVITY {"activity":"surface","planetId":4,"planetName":"Kepler"})");
}

TEST_F(RealtimeInterop, MalformedFrameClosesAndReconnects)
{
    channel.connectRealtime("good-token");
    ASSERT_TRUE(spinUntil([&] { return channel.isConnected(); }));
    peer.command("garbage");
    // Waits for the second connection by count, because isConnected() may still be true from the
    // first one just after the command.
    ASSERT_TRUE(spinUntil([&] { return countLogged("[WS] Connected") == 2; }));
    EXPECT_TRUE(logged("[WS] Disconnected: parse error"));
}

// Drives sio::Client directly to observe connectRefused and isActive(). The fixture's channel is
// never connected here.
TEST_F(RealtimeInterop, RefusalIsReportedAndNotRetried)
{
    sio::ClientOptions options;
    options.serverUrl = QUrl(peer.origin());
    options.auth = [] { return QJsonObject{{"token", "stolen"}}; };
    sio::Client client(options);
    QString refusal;
    QObject::connect(&client, &sio::Client::connectRefused,
                     [&](const QString& message) { refusal = message; });
    client.open();
    ASSERT_TRUE(spinUntil([&] { return !refusal.isEmpty(); }));
    EXPECT_EQ(refusal, "Not authorized");
    EXPECT_FALSE(client.isActive()); // no reconnection scheduled
    EXPECT_FALSE(client.isConnected());
}
