// Signing in does not wait on the token store: the game screen comes first,
// and a store that refuses or never answers leaves the session working.

#include "account_flow.h"
#include "api_client.h"
#include "api_error.h"
#include "credential_store.h"
#include "localizer.h"
#include "realtime_channel.h"
#include "scripted_http_peer.h"

#include <QPromise>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace velmora;

namespace {

// The in-memory store, with its writes and removals answered as the test says.
class ScriptedStore final : public CredentialStore
{
public:
    // Later and Never hold a write in the same way. They differ in removeToken(), which Never
    // holds too, while Later and Refuse pass the removal straight to the memory store.
    enum class Answers {
        Later,  // held until answerAll(), as behind a keyring prompt
        Refuse, // writes fail at once
        Never,  // writes and removals never finish
    };

    explicit ScriptedStore(Answers answers) : m_answers(answers) {}

    QFuture<std::optional<QString>> readToken() override { return m_memory.readToken(); }

    QFuture<void> writeToken(const QString& token) override
    {
        // The promise is started, given its exception and finished before its future is returned,
        // so the caller receives a write that has already failed and needs no answerAll().
        if (m_answers == Answers::Refuse) {
            QPromise<void> refused;
            refused.start();
            refused.setException(ApiError(QStringLiteral("the keyring is locked")));
            refused.finish();
            return refused.future();
        }
        // The token is captured by value because the work may run long after the caller's
        // reference has ended. The memory store is untouched until then, so stored() shows the new
        // token only after answerAll().
        return hold([this, token] { m_memory.writeToken(token); });
    }

    QFuture<void> removeToken() override
    {
        if (m_answers == Answers::Never) {
            return hold([this] { m_memory.removeToken(); });
        }
        return m_memory.removeToken();
    }

    // Carries out and answers everything held, oldest first.
    void answerAll()
    {
        // The exchange empties m_held before any work runs, so a write started in reaction to an
        // answer joins a fresh list and does not change the one being walked. The work runs before
        // finish(), so whoever waits on the future finds the token already stored.
        for (const auto& [promise, work] : std::exchange(m_held, {})) {
            work();
            promise->finish();
        }
    }

    int heldCount() const { return static_cast<int>(m_held.size()); }
    std::optional<QString> stored() { return m_memory.readToken().result(); }

private:
    // Returns a future that is started but unfinished, and queues the work with its promise. A
    // QPromise cannot be copied, so it sits behind a shared pointer that lets the list's pairs be
    // copied.
    QFuture<void> hold(std::function<void()> work)
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_held.append({promise, std::move(work)});
        return promise->future();
    }

    Answers m_answers;
    MemoryCredentialStore m_memory;
    // Unfinished at the end of a test: cancelled with the store.
    QList<std::pair<std::shared_ptr<QPromise<void>>, std::function<void()>>> m_held;
};

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own. Cleared at the start of each row.
QStringList g_log;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

// Members are built in the order they are declared: store exists before api is given it, and flow,
// which is handed five of the others, is built last and destroyed first.
struct Client
{
    explicit Client(test::ScriptedHttpPeer& peer, ScriptedStore::Answers answers)
        : store(answers), api(peer.origin() + QStringLiteral("/api"), store), realtime(peer.origin()),
          flow(api, localizer, realtime, session, surface)
    {}

    void signIn()
    {
        flow.submitLogin(QStringLiteral("orion@example.org"), QStringLiteral("password-1"));
    }

    ScriptedStore store;
    Localizer localizer;
    ApiClient api;
    RealtimeChannel realtime;
    SessionState session;
    SurfaceState surface;
    AccountFlow flow;
};

// The token is spliced into the JSON as it stands, so it must need no escaping. "tok-first" gives
// {"accessToken":"tok-first","user":{"username":"orion"}}.
void scriptLogin(test::ScriptedHttpPeer& peer, const char* token)
{
    peer.script("POST /api/auth/login", 200,
                QByteArray(R"({"accessToken":")") + token + R"(","user":{"username":"orion"}})");
}

} // namespace

// Each row gets its own peer and client and goes through sign-in, sign-out, a second sign-in and a
// last sign-out, so a write left waiting by the first round is still there during the second.
TEST(SignInStore, TheGameComesFirstWhateverTheStoreAnswers)
{
    const struct
    {
        const char* what;
        ScriptedStore::Answers answers;
        // Log lines expected for one sign-in. A row signs in twice, so the final check doubles it:
        // 1 for a refusing store means 2 lines.
        int refusalLines;
    } rows[] = {
        {"answers later", ScriptedStore::Answers::Later, 0},
        {"refuses", ScriptedStore::Answers::Refuse, 1},
        {"never answers", ScriptedStore::Answers::Never, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_log.clear();
        // Installed before the peer and the client exist, so that messages from their construction
        // are recorded as well.
        const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
        test::ScriptedHttpPeer peer;
        peer.script("GET /api/economy/state", 200,
                    R"({"needsSetup":false,"company":{"name":"orion","credits":10},"inventory":[]})");
        peer.script("GET /api/admin/me", 200, R"({"ok":false})");
        scriptLogin(peer, "tok-first");
        Client client(peer, row.answers);
        client.flow.showSignIn();

        client.signIn();
        // Waits by running the event loop, which the network replies need, and goes on as soon as
        // the screen changes. Ten seconds is only the upper limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.flow.screen() == u"game"; }, 10000));
        EXPECT_EQ(client.api.token(), QStringLiteral("tok-first"));
        // A refused write is answered at once and never enters the held list, so the count is
        // checked for the other two answers only.
        if (row.answers != ScriptedStore::Answers::Refuse) {
            EXPECT_EQ(client.store.heldCount(), 1) << "routed while the write still waits";
        }
        // The signed-in session's requests go out and are answered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.session.ecoState.has_value(); }, 10000));

        if (row.answers == ScriptedStore::Answers::Later) {
            client.store.answerAll();
            EXPECT_EQ(client.store.stored(), QStringLiteral("tok-first"));
        }

        // Signing out does not wait either, and the next sign-in is the same.
        client.flow.signOut();
        // Checked with no event loop turn after signOut(), so the screen and the token must have
        // changed by the time that call returns, even where the removal is being held.
        EXPECT_EQ(client.flow.screen(), QStringLiteral("signIn"));
        EXPECT_FALSE(client.api.token());
        // A different token from the first round, so the checks below cannot pass on a value left
        // over from it.
        scriptLogin(peer, "tok-second");
        client.signIn();
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.flow.screen() == u"game"; }, 10000));
        EXPECT_EQ(client.api.token(), QStringLiteral("tok-second"));
        if (row.answers == ScriptedStore::Answers::Later) {
            client.store.answerAll();
            EXPECT_EQ(client.store.stored(), QStringLiteral("tok-second"));
        }
        // Lets the game screen's requests be answered before the client goes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.session.ecoState.has_value(); }, 10000));
        QTest::qWait(100);
        client.flow.signOut();

        qInstallMessageHandler(previous);
        const QStringList refusals = g_log.filter(QStringLiteral("could not be stored"));
        EXPECT_EQ(refusals.size(), row.refusalLines * 2) << "one line per refused write";
        // Tokens must not reach the log. Both scripted ones begin with "tok-", so a single search
        // finds either.
        for (const QString& line : std::as_const(g_log)) {
            EXPECT_FALSE(line.contains(QStringLiteral("tok-"))) << line.toStdString();
        }
    }
}
