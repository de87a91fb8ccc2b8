// The real executable: start-up line, shutdown, persistence across restarts and
// crashes, and what the HTTP front door does with malformed or oversized input.

#include "database.h"
#include "postgres_test_db.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A velmora-server child process on a free loopback port.
class ServerProcess
{
public:
    // `extraArgs` go on the command line; `input`, when given, is written to standard input
    // (which is then closed) and standard error is kept for errors() instead of forwarded.
    // `fastHashing` off gives the real Argon2id limits, for tests about the cost of hashing.
    explicit ServerProcess(const QString& db, const QStringList& extraArgs = {},
                           const std::optional<QByteArray>& input = std::nullopt, bool fastHashing = true)
    {
        m_process.setProgram(QStringLiteral(VELMORA_SERVER_BINARY));
        m_process.setArguments(QStringList{"--port", "0", "--db", db, "--tick-ms", "3600000"} +
                               (fastHashing ? QStringList{"--fast-password-hashing"} : QStringList{}) +
                               extraArgs);
        m_process.setProcessChannelMode(input ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            return;
        }
        if (input) {
            m_process.write(*input);
            m_process.closeWriteChannel();
        }
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(10000)) {
            out += m_process.readAllStandardOutput();
        }
        const auto match =
            QRegularExpression("^listening on http://127\\.0\\.0\\.1:(\\d+)\\n").match(QString(out));
        if (match.hasMatch()) {
            port = static_cast<quint16>(match.captured(1).toUInt());
        }
    }
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Sends a signal and waits for the exit; returns the exit code (-1 when it crashed or hung).
    int stop(int signal)
    {
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return m_process.exitCode();
    }

    // Everything written on standard error so far (after stop(), all of it); kept mode only.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    // Exit code once the process has ended on its own (-1 when it still runs after 10 s).
    int exitCode()
    {
        return m_process.waitForFinished(10000) || m_process.state() == QProcess::NotRunning
                   ? m_process.exitCode()
                   : -1;
    }

    quint16 port = 0; // bound port, 0 when the start-up line never came

private:
    QProcess m_process; // the child
};

// An answer: status, headers and body as received.
struct Raw
{
    int status = 0;   // HTTP status
    QByteArray head;  // status line and headers
    QJsonObject json; // body parsed as an object
};

// Writes raw bytes on a fresh connection and reads one answer.
Raw exchange(quint16 port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    Raw raw;
    if (!socket.waitForConnected(5000)) {
        return raw;
    }
    socket.write(bytes);
    QByteArray in;
    while (socket.waitForReadyRead(5000)) {
        in += socket.readAll();
        const qsizetype end = in.indexOf("\r\n\r\n");
        if (end < 0) {
            continue;
        }
        const auto length = QRegularExpression("Content-Length: (\\d+)").match(QString(in.left(end)));
        if (length.hasMatch() && in.size() >= end + 4 + length.captured(1).toLongLong()) {
            raw.head = in.left(end);
            raw.status = in.mid(9, 3).toInt();
            raw.json = QJsonDocument::fromJson(in.mid(end + 4)).object();
            break;
        }
    }
    return raw;
}

Raw request(quint16 port, const QByteArray& method, const QByteArray& path, const QJsonObject& body = {},
            const QString& token = {})
{
    const QByteArray payload =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray bytes =
        method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty()) {
        bytes += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    }
    bytes +=
        "Content-Length: " + QByteArray::number(payload.size()) + "\r\nConnection: close\r\n\r\n" + payload;
    return exchange(port, bytes);
}

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "server-process-tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
        ASSERT_TRUE(m_dir.isValid());
        m_db = m_dir.filePath("nested/world.sqlite");
    }

    QTemporaryDir m_dir; // holds the database
    QString m_db;        // database path (its folder does not exist yet)
};

TEST_F(ProcessTest, AcknowledgedWritesSurviveAKillAndACleanRestart)
{
    QString token;
    qint64 facility = 0;
    {
        ServerProcess server(m_db);
        ASSERT_NE(server.port, 0);
        token = request(server.port, "POST", "/api/auth/register",
                        {{"username", "keeper"}, {"email", "k@example.org"}, {"password", "password-1"}})
                    .json.value("accessToken")
                    .toString();
        ASSERT_EQ(request(server.port, "POST", "/api/economy/company", {{"name", "Keep"}}, token).status,
                  201);
        const Raw placed =
            request(server.port, "POST", "/api/surface/planets/1/facilities",
                    {{"facilityType", "mining_building"}, {"phi", 0.5}, {"theta", 0.5}}, token);
        ASSERT_EQ(placed.status, 201);
        facility = placed.json.value("facility").toObject().value("id").toInteger();
        EXPECT_EQ(server.stop(SIGKILL), -1);
    }
    {
        ServerProcess server(m_db);
        ASSERT_NE(server.port, 0);
        const Raw state = request(server.port, "GET", "/api/economy/state", {}, token);
        ASSERT_EQ(state.status, 200);
        EXPECT_EQ(state.json.value("company").toObject().value("credits").toInt(), 1300);
        const Raw interior =
            request(server.port, "GET",
                    "/api/surface/facilities/" + QByteArray::number(facility) + "/interior", {}, token);
        EXPECT_EQ(interior.status, 200);
        ASSERT_EQ(request(server.port, "POST", "/api/research/basic_transport", {}, token).status, 200);
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    {
        ServerProcess server(m_db);
        ASSERT_NE(server.port, 0);
        EXPECT_EQ(request(server.port, "GET", "/api/economy/state", {}, token)
                      .json.value("company")
                      .toObject()
                      .value("credits")
                      .toInt(),
                  1050);
        EXPECT_EQ(request(server.port, "POST", "/api/auth/login",
                          {{"email", "k@example.org"}, {"password", "password-1"}})
                      .status,
                  200);
        EXPECT_EQ(server.stop(SIGINT), 0);
    }
    Database db(m_db);
    QString reason;
    ASSERT_TRUE(db.open(&reason)) << reason.toStdString();
    EXPECT_EQ(db.schemaVersion(), Database::currentSchemaVersion());
    EXPECT_EQ(db.scalar("PRAGMA journal_mode").toString(), "wal");
    // Only a digest of the token is stored, and the password only as an Argon2id hash.
    EXPECT_FALSE(db.scalar("SELECT 1 FROM tokens WHERE digest = ? OR hex(digest) = upper(?)", {token, token})
                     .isValid());
    EXPECT_TRUE(db.scalar("SELECT password_hash FROM users").toString().startsWith("$argon2id$"));
}

TEST_F(ProcessTest, AnUnreachableOrRefusedPostgresStopsTheStartWithOneLine)
{
    QStringList addresses = {
        // Nothing listens on port 1.
        QStringLiteral("postgresql://velmora:hunter22-secret@127.0.0.1:1/velmora"),
        // No socket in that folder.
        QStringLiteral("postgresql:///velmora?user=velmora&password=hunter22-secret&host=") +
            m_dir.filePath("none"),
    };
    if (pgtest::unavailableReason().isEmpty()) {
        // A running cluster that does not know the role.
        QString reason;
        DbAddress refused = *DbAddress::parse(qEnvironmentVariable(pgtest::kVariable), &reason);
        refused.user = QStringLiteral("nosuchrole");
        refused.password = QStringLiteral("hunter22-secret");
        addresses.append(refused.toString());
    }
    for (const QString& address : addresses) {
        QString unused;
        SCOPED_TRACE(DbAddress::parse(address, &unused)->redacted().toStdString());
        ServerProcess server(address, {}, QByteArray());
        EXPECT_EQ(server.port, 0);
        EXPECT_EQ(server.exitCode(), 1);
        const QString errors = server.errors();
        EXPECT_EQ(errors.count(QLatin1Char('\n')), 1) << errors.toStdString();
        EXPECT_TRUE(errors.startsWith("velmora-server: cannot connect to PostgreSQL at postgresql://"))
            << errors.toStdString();
        EXPECT_FALSE(errors.contains("hunter22")) << errors.toStdString();
    }
}

TEST_F(ProcessTest, AdministratorAccountIsMadeAtStartAndItsNameCannotBeClaimed)
{
    const QString password = QStringLiteral("keeper-secret-1");
    QString token;
    {
        ServerProcess server(m_db,
                             {"--admins", "Keeper,ghost", "--create-account", "keeper", "k@example.org"},
                             password.toUtf8() + "\n");
        ASSERT_NE(server.port, 0) << server.errors().toStdString();
        const Raw login = request(server.port, "POST", "/api/auth/login",
                                  {{"email", "k@example.org"}, {"password", password}});
        ASSERT_EQ(login.status, 200);
        token = login.json.value("accessToken").toString();
        const Raw me = request(server.port, "GET", "/api/admin/me", {}, token);
        EXPECT_EQ(me.status, 200);
        EXPECT_EQ(me.json.value("username").toString(), "keeper");
        for (const char* name : {"ghost", "GHOST", "KEEPER"}) {
            const Raw r =
                request(server.port, "POST", "/api/auth/register",
                        {{"username", name}, {"email", "g@example.org"}, {"password", "password-1"}});
            EXPECT_EQ(r.status, 409) << name;
            EXPECT_EQ(r.json.value("error").toString(), "Username already exists") << name;
        }
        EXPECT_EQ(server.stop(SIGTERM), 0);
        const QString log = server.errors();
        EXPECT_TRUE(log.contains("account keeper created")) << log.toStdString();
        EXPECT_TRUE(log.contains("administrator keeper is account 1")) << log.toStdString();
        EXPECT_TRUE(log.contains("administrator ghost has no account")) << log.toStdString();
        EXPECT_FALSE(log.contains(password)) << log.toStdString();
    }
    {
        // A second start with the account present leaves it (and its password) as it was.
        ServerProcess server(m_db, {"--admins", "keeper", "--create-account", "keeper", "other@example.org"},
                             QByteArray("another-password\n"));
        ASSERT_NE(server.port, 0) << server.errors().toStdString();
        EXPECT_EQ(request(server.port, "POST", "/api/auth/login",
                          {{"email", "k@example.org"}, {"password", password}})
                      .status,
                  200);
        EXPECT_EQ(request(server.port, "POST", "/api/auth/login",
                          {{"email", "other@example.org"}, {"password", "another-password"}})
                      .status,
                  401);
        EXPECT_EQ(request(server.port, "GET", "/api/admin/me", {}, token).status, 200);
        EXPECT_EQ(server.stop(SIGTERM), 0);
        EXPECT_TRUE(server.errors().contains("account keeper exists"));
    }
    {
        // Without the list the same account is an ordinary player.
        ServerProcess server(m_db);
        ASSERT_NE(server.port, 0);
        const Raw me = request(server.port, "GET", "/api/admin/me", {}, token);
        EXPECT_EQ(me.status, 403);
        EXPECT_EQ(me.json.value("error").toString(), "Forbidden");
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    const struct
    {
        const char* name;
        QStringList args;
        QByteArray input;
    } refused[] = {
        {"short password", {"--create-account", "warden", "w@example.org"}, "short\n"},
        {"no password", {"--create-account", "warden", "w@example.org"}, ""},
        {"bad e-mail", {"--create-account", "warden", "nowhere"}, "password-1\n"},
        {"bad name", {"--create-account", "a b", "w@example.org"}, "password-1\n"},
        {"e-mail of another account", {"--create-account", "warden", "k@example.org"}, "password-1\n"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        ServerProcess server(m_db, c.args, c.input);
        EXPECT_EQ(server.port, 0);
        EXPECT_NE(server.exitCode(), 0);
        EXPECT_FALSE(server.errors().contains("password-1"));
    }
}

TEST_F(ProcessTest, SchemaMigratesForwardFromItsStoredVersionAndRefusesANewerOne)
{
    QString reason;
    {
        Database db(m_db);
        ASSERT_TRUE(db.open(&reason)) << reason.toStdString();
        db.exec("INSERT INTO users (username, email, password_hash, created_at) VALUES ('old', 'o@x.io', "
                "'h', 0)");
        // Back to how a version-1 server left it: without the lookup indexes and later tables.
        for (const QVariantList& index :
             db.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")) {
            db.exec("DROP INDEX " + index.at(0).toString());
        }
        for (const char* table : {"login_failures", "presence", "activity_events"}) {
            db.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
        }
        db.exec("PRAGMA user_version=1");
    }
    {
        Database db(m_db);
        ASSERT_TRUE(db.open(&reason)) << reason.toStdString();
        EXPECT_EQ(db.schemaVersion(), Database::currentSchemaVersion());
        EXPECT_GT(
            db.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL").toInt(),
            0);
        EXPECT_EQ(db.scalar("SELECT username FROM users").toString(), "old");
        db.exec("PRAGMA user_version=99");
    }
    Database db(m_db);
    EXPECT_FALSE(db.open(&reason));
    EXPECT_TRUE(reason.contains("newer")) << reason.toStdString();
}

TEST_F(ProcessTest, MalformedOrOversizedRequestsGetJsonErrors)
{
    ServerProcess server(m_db);
    ASSERT_NE(server.port, 0);
    const QByteArray big(2 * 1024 * 1024, 'x');
    const struct
    {
        const char* name;
        QByteArray bytes;
        int status;
        QString error;
    } cases[] = {
        {"body over 1 MiB",
         "POST /api/auth/register HTTP/1.1\r\nContent-Length: " + QByteArray::number(big.size()) +
             "\r\n\r\n" + big,
         413, "Payload too large"},
        {"body announced over 1 MiB, never sent",
         "POST /api/auth/login HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 413, "Payload too large"},
        {"chunked body", "POST /api/auth/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411,
         "Length required"},
        {"garbage request line", "HELLO\r\n\r\n", 400, "Invalid request"},
        {"negative length", "POST /api/auth/login HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400,
         "Invalid request"},
        {"not JSON", "POST /api/auth/login HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 400,
         "Invalid request"},
        {"long polling", "GET /socket.io/?EIO=4&transport=polling HTTP/1.1\r\n\r\n", 400, "Invalid request"},
        {"upgrade with a session id",
         "GET /socket.io/?EIO=4&transport=websocket&sid=abc HTTP/1.1\r\nUpgrade: websocket\r\nConnection: "
         "Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         400, "Invalid request"},
        {"upgrade with Engine.IO 3",
         "GET /socket.io/?EIO=3&transport=websocket HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         400, "Invalid request"},
        {"upgrade without a key",
         "GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         400, "Invalid request"},
        {"upgrade elsewhere",
         "GET /api/economy/state HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         400, "Invalid request"},
        {"outside /api", "GET / HTTP/1.1\r\n\r\n", 404, "Not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Raw r = exchange(server.port, c.bytes);
        EXPECT_EQ(r.status, c.status) << r.head.toStdString();
        EXPECT_EQ(r.json.value("error").toString(), c.error);
        EXPECT_TRUE(r.head.contains("Content-Type: application/json"));
    }

    // Keep-alive: two requests on one connection, answered in order.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write("GET /api/research HTTP/1.1\r\n\r\nGET /api/nothing HTTP/1.1\r\nConnection: close\r\n\r\n");
    QByteArray in;
    while (socket.waitForReadyRead(5000)) {
        in += socket.readAll();
    }
    EXPECT_TRUE(in.startsWith("HTTP/1.1 401 ")) << in.toStdString();
    EXPECT_TRUE(in.contains("\r\n\r\n{\"error\":\"Unauthorized\"}HTTP/1.1 404 ")) << in.toStdString();
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A request written on its own connection, whose answer is collected as the event loop runs.
struct Exchange
{
    std::unique_ptr<QTcpSocket> socket; // the connection
    QByteArray in;                      // bytes received
    int order = 0; // 1 for the first complete answer, 2 for the next, …; 0 while waiting

    int status() const { return in.mid(9, 3).toInt(); }
    bool complete() const
    {
        const qsizetype end = in.indexOf("\r\n\r\n");
        const auto length = QRegularExpression("Content-Length: (\\d+)").match(QString(in.left(end)));
        return end >= 0 && length.hasMatch() && in.size() >= end + 4 + length.captured(1).toLongLong();
    }
};

QByteArray requestBytes(const QByteArray& method, const QByteArray& path, const QJsonObject& body,
                        const QString& token = {})
{
    const QByteArray payload =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: localhost\r\n";
    if (!token.isEmpty()) {
        bytes += "Authorization: Bearer " + token.toLatin1() + "\r\n";
    }
    return bytes + "Content-Length: " + QByteArray::number(payload.size()) + "\r\n\r\n" + payload;
}

// Sends every request on its own connection, in order, and waits for all answers, noting the order
// in which they complete (the wait is bounded only so that a lost answer fails instead of hanging).
void exchangeAll(quint16 port, std::vector<Exchange>& exchanges, const std::vector<QByteArray>& requests)
{
    int answered = 0;
    QEventLoop loop;
    for (const QByteArray& bytes : requests) {
        exchanges.push_back(Exchange{std::make_unique<QTcpSocket>(), {}, 0});
        Exchange* e = &exchanges.back();
        e->socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(e->socket->waitForConnected(5000));
        e->socket->write(bytes);
        ASSERT_TRUE(e->socket->waitForBytesWritten(5000));
    }
    for (Exchange& e : exchanges) {
        QObject::connect(e.socket.get(), &QTcpSocket::readyRead, &loop, [&e, &answered, &exchanges, &loop]() {
            e.in += e.socket->readAll();
            if (e.order == 0 && e.complete()) {
                e.order = ++answered;
                if (answered == static_cast<int>(exchanges.size())) {
                    loop.quit();
                }
            }
        });
        // Bytes that arrived before the connection above was made are still waiting in the socket.
        if (e.socket->bytesAvailable() > 0) {
            QMetaObject::invokeMethod(e.socket.get(), &QTcpSocket::readyRead, Qt::QueuedConnection);
        }
    }
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(ProcessTest, ABurstOfSignUpsHashesOffTheEventLoopAndOtherRequestsAreAnsweredMeanwhile)
{
    // Real hashing limits: each sign-up costs tens of milliseconds of Argon2id and 64 MiB.
    ServerProcess server(m_db, {}, std::nullopt, false);
    ASSERT_NE(server.port, 0);
    const Raw first = request(
        server.port, "POST", "/api/auth/register",
        QJsonObject{{"username", "watcher"}, {"email", "watcher@example.org"}, {"password", "password-1"}});
    ASSERT_EQ(first.status, 201);
    const QString token = first.json.value("accessToken").toString();

    std::vector<QByteArray> requests;
    for (int i = 0; i < 20; ++i) {
        requests.push_back(requestBytes("POST", "/api/auth/register",
                                        QJsonObject{{"username", QString("burst%1").arg(i)},
                                                    {"email", QString("burst%1@example.org").arg(i)},
                                                    {"password", "password-1"}}));
    }
    requests.push_back(requestBytes("GET", "/api/economy/state", {}, token));
    std::vector<Exchange> exchanges;
    exchangeAll(server.port, exchanges, requests);

    const Exchange& state = exchanges.back();
    ASSERT_NE(state.order, 0) << "no answer to the state request";
    EXPECT_EQ(state.status(), 200) << state.in.toStdString();
    int lastSignUp = 0;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(exchanges[i].status(), 201) << exchanges[i].in.toStdString();
        lastSignUp = std::max(lastSignUp, exchanges[i].order);
    }
    // Sent after all twenty, answered before the last of them: it did not wait behind the hashing.
    EXPECT_LT(state.order, lastSignUp);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ProcessTest, BehindATrustedProxyFailedSignInsCountPerForwardedClient)
{
    ServerProcess server(m_db, {"--trusted-proxies", "127.0.0.1"});
    ASSERT_NE(server.port, 0);
    // What a balancer on this host sends for a client; the client's own header line comes first.
    const auto login = [&server](const QByteArray& client, const QByteArray& forged = {}) {
        const QByteArray body = R"({"email":"nobody@example.org","password":"wrong-password"})";
        QByteArray bytes =
            "POST /api/auth/login HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";
        if (!forged.isEmpty()) {
            bytes += "X-Forwarded-For: " + forged + "\r\n";
        }
        if (!client.isEmpty()) {
            bytes += "X-Forwarded-For: " + client + "\r\n";
        }
        return exchange(server.port, bytes + "Content-Length: " + QByteArray::number(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body)
            .status;
    };
    // Ten failures from one client, each forging a different address in vain, block that client...
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(login("203.0.113.5", "192.0.2." + QByteArray::number(i)), 401);
    }
    EXPECT_EQ(login("203.0.113.5"), 429);
    EXPECT_EQ(login("203.0.113.5", "192.0.2.77"), 429);
    // ...and nobody else: neither another forwarded client nor the balancer's own address.
    EXPECT_EQ(login("203.0.113.6"), 401);
    EXPECT_EQ(login({}), 401);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ProcessTest, AClientThatHangsUpDuringItsSignUpLeavesTheServerAnswering)
{
    ServerProcess server(m_db, {}, std::nullopt, false);
    ASSERT_NE(server.port, 0);
    for (int i = 0; i < 6; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(requestBytes("POST", "/api/auth/register",
                                  QJsonObject{{"username", QString("leaver%1").arg(i)},
                                              {"email", QString("leaver%1@example.org").arg(i)},
                                              {"password", "password-1"}}));
        ASSERT_TRUE(socket.waitForBytesWritten(5000));
        socket.abort();
    }
    // Queued behind the abandoned ones (two workers, first come first served), so these answers come
    // once the abandoned results have been handed back and dropped.
    for (int i = 0; i < 3; ++i) {
        const Raw r = request(server.port, "POST", "/api/auth/register",
                              QJsonObject{{"username", QString("stayer%1").arg(i)},
                                          {"email", QString("stayer%1@example.org").arg(i)},
                                          {"password", "password-1"}});
        EXPECT_EQ(r.status, 201);
    }
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ProcessTest, HelpAndVersionGoToStandardOutputAndABadCommandLineExitsTwoWithTheUsage)
{
    const struct
    {
        QStringList args;
        int exitCode;
        bool onStdout;      // the text is on standard output (else on standard error)
        QByteArray textHas; // part of that text
    } cases[] = {
        {{"--help"}, 0, true, "Usage: velmora-server [options]"},
        {{"--version"}, 0, true, "velmora-server "},
        {{"--no-such-option"}, 2, false, "Usage: velmora-server [options]"},
        {{"--port", "99999"}, 2, false, "invalid value for --port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(VELMORA_SERVER_BINARY), c.args);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exitCode);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        EXPECT_TRUE((c.onStdout ? out : err).contains(c.textHas)) << out.toStdString() << err.toStdString();
        EXPECT_TRUE((c.onStdout ? err : out).isEmpty());
    }
}

} // namespace
