// The keychain store's rules against a keychain that fails and recovers: a
// failure early in a run must never leave an older token stored for the next
// start.
#include "credential_store.h"
#include "future_wait.h"

#include <QPromise>
#include <QSettings>
#include <gtest/gtest.h>

using velmora::KeychainBackend;
using velmora::KeychainCredentialStore;
using velmora::KeychainResult;
using velmora::test::waitFor;

namespace {

// The keychain between runs: what it holds and whether it answers.
struct FakeKeychain
{
    // Empty means that the keychain has no entry, which a read reports as NotFound and not as a
    // failure.
    std::optional<QString> stored;
    int failuresLeft = 0; // the next operations that fail
    QStringList calls;
};

// Works on a FakeKeychain that it does not own. The backend is destroyed with its store at the end
// of a run while the keychain stays, which is what lets a test restart against the same contents.
class FakeBackend final : public KeychainBackend
{
public:
    explicit FakeBackend(FakeKeychain& keychain) : m_keychain(keychain) {}

    QFuture<KeychainResult> read(const QString& key) override
    {
        return answer(QStringLiteral("read ") + key, [this] {
            return m_keychain.stored ? KeychainResult{KeychainResult::Status::Done, *m_keychain.stored, {}}
                                     : KeychainResult{KeychainResult::Status::NotFound, {}, {}};
        });
    }
    QFuture<KeychainResult> write(const QString& key, const QString& value) override
    {
        // A held write is logged but skips answer(), so it uses up none of failuresLeft and leaves
        // the stored value alone until it lands.
        if (m_holdWrites) {
            m_keychain.calls.append(QStringLiteral("write ") + key);
            // A QPromise can be moved but not copied; the shared pointer lets it wait in the list
            // together with its value.
            auto promise = std::make_shared<QPromise<KeychainResult>>();
            promise->start();
            m_heldWrites.append({promise, value});
            return promise->future();
        }
        return answer(QStringLiteral("write ") + key, [this, value] {
            m_keychain.stored = value;
            return KeychainResult{KeychainResult::Status::Done, {}, {}};
        });
    }
    QFuture<KeychainResult> remove(const QString& key) override
    {
        return answer(QStringLiteral("remove ") + key, [this] {
            // Noted before the reset, so that removing from an empty keychain can be told apart as
            // NotFound.
            const bool had = m_keychain.stored.has_value();
            m_keychain.stored.reset();
            return KeychainResult{
                had ? KeychainResult::Status::Done : KeychainResult::Status::NotFound, {}, {}};
        });
    }

    // From now on writes wait for landHeldWrite(), as behind an open prompt.
    void holdWrites() { m_holdWrites = true; }

    // The oldest write waiting lands in the keychain and is answered.
    void landHeldWrite()
    {
        ASSERT_FALSE(m_heldWrites.isEmpty());
        const auto [promise, value] = m_heldWrites.takeFirst();
        // Stored before the promise is answered: finishing it can run a continuation at once, and
        // a removal started from there must find this value already in place.
        m_keychain.stored = value;
        promise->addResult(KeychainResult{KeychainResult::Status::Done, {}, {}});
        promise->finish();
    }

private:
    QFuture<KeychainResult> answer(const QString& call, const std::function<KeychainResult()>& done)
    {
        // Logged before the failure check, so calls also lists attempts that the keychain refused.
        m_keychain.calls.append(call);
        if (m_keychain.failuresLeft > 0) {
            --m_keychain.failuresLeft;
            return QtFuture::makeReadyFuture(KeychainResult{
                KeychainResult::Status::Failed, {}, QStringLiteral("the collection is locked")});
        }
        // The action runs just on this path, so a failed operation leaves the stored value as it
        // was.
        return QtFuture::makeReadyFuture(done());
    }

    FakeKeychain& m_keychain;
    bool m_holdWrites = false;
    // Unanswered writes go with the backend, cancelled, as QtKeychain's jobs do.
    QList<std::pair<std::shared_ptr<QPromise<KeychainResult>>, QString>> m_heldWrites;
};

std::unique_ptr<KeychainCredentialStore> startRun(FakeKeychain& keychain)
{
    // Stands for one start of the program. What survives from an earlier run is the FakeKeychain
    // and what was written to QSettings.
    return std::make_unique<KeychainCredentialStore>(std::make_unique<FakeBackend>(keychain));
}

std::optional<QString> readAtStart(KeychainCredentialStore& store)
{
    const auto future = store.readToken();
    EXPECT_TRUE(waitFor(future));
    return future.result();
}

// Global because a Qt message handler is a plain function pointer and cannot carry state of its
// own.
QStringList g_log;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

class CredentialStoreRetry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored settings outlive a test, and a removal still owed from an earlier one would
        // change how the next begins.
        QSettings().clear();
        g_log.clear();
        // Messages are collected from here on instead of printed, until TearDown() puts the
        // previous handler back.
        m_previous = qInstallMessageHandler(recordMessage);
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST_F(CredentialStoreRetry, AFailedFirstReadDoesNotKeepLaterWritesAndRemovesFromTheKeychain)
{
    // One run whose first read fails, the keychain answering from then on.
    struct Row
    {
        const char* what;
        bool signInAgain; // write a new token during the run
        bool signOut;     // remove it afterwards
        std::optional<QString> storedAfter;
        std::optional<QString> readAtNextStart;
    };
    const Row rows[] = {
        {"sign-in writes the new token", true, false, QStringLiteral("tok-new"), QStringLiteral("tok-new")},
        {"sign-out removes the old token", false, true, std::nullopt, std::nullopt},
        {"sign-in then sign-out", true, true, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The 1 is the number of failures to come. The first read uses it up, so later operations
        // in the row succeed.
        FakeKeychain keychain{QStringLiteral("tok-previous-player"), 1, {}};
        {
            // The store lives in an inner block: its destruction ends the run before the stored
            // value is checked and the next run starts.
            auto store = startRun(keychain);
            EXPECT_FALSE(readAtStart(*store));
            EXPECT_TRUE(store->usingMemoryFallback());
            if (row.signInAgain) {
                ASSERT_TRUE(waitFor(store->writeToken(QStringLiteral("tok-new"))));
                // A write that succeeds also ends the memory fallback which the failed read had
                // begun.
                EXPECT_FALSE(store->usingMemoryFallback());
            }
            if (row.signOut) {
                ASSERT_TRUE(waitFor(store->removeToken()));
            }
        }
        EXPECT_EQ(keychain.stored, row.storedAfter);
        // The keychain took the change itself, so nothing is left over for the next start.
        EXPECT_FALSE(KeychainCredentialStore::removalPending());
        auto restarted = startRun(keychain);
        EXPECT_EQ(readAtStart(*restarted), row.readAtNextStart);
    }
}

TEST_F(CredentialStoreRetry, ARemovalThatCannotReachTheKeychainIsDoneAtTheNextStart)
{
    FakeKeychain keychain{QStringLiteral("tok-signed-out-player"), 0, {}};
    {
        auto store = startRun(keychain);
        EXPECT_EQ(readAtStart(*store), QStringLiteral("tok-signed-out-player"));
        // Far more failures than the run has operations, so retries within it cannot succeed
        // either.
        keychain.failuresLeft = 100; // the keychain stops answering at sign-out
        // Signing out completes even though the keychain refused; the unfinished part is kept as a
        // pending removal.
        ASSERT_TRUE(waitFor(store->removeToken()));
        EXPECT_TRUE(KeychainCredentialStore::removalPending());
        EXPECT_FALSE(readAtStart(*store)) << "the run itself forgets the token";
    }
    ASSERT_TRUE(keychain.stored); // still there: the keychain did not answer
    keychain.failuresLeft = 0;

    keychain.calls.clear();
    auto restarted = startRun(keychain);
    EXPECT_FALSE(readAtStart(*restarted));
    // The comparison covers the complete list of calls: one removal and no read, so the old token
    // is not even fetched.
    EXPECT_EQ(keychain.calls, QStringList{QStringLiteral("remove qv_token")}) << "removed before any read";
    EXPECT_FALSE(keychain.stored);
    EXPECT_FALSE(KeychainCredentialStore::removalPending());

    // The test tokens share the prefix tok-, so this one search would find either a whole token or
    // its beginning in the log.
    for (const QString& line : std::as_const(g_log)) {
        EXPECT_FALSE(line.contains(QStringLiteral("tok-"))) << line.toStdString();
    }
    EXPECT_TRUE(g_log.join('\n').contains(QStringLiteral("removed at the next start")));
}

TEST_F(CredentialStoreRetry, AFailedWriteLeavesNoOlderTokenForTheNextStart)
{
    // Player A's token is stored; B signs in while the keychain refuses the write.
    FakeKeychain keychain{QStringLiteral("tok-player-a"), 0, {}};
    {
        auto store = startRun(keychain);
        EXPECT_EQ(readAtStart(*store), QStringLiteral("tok-player-a"));
        keychain.failuresLeft = 1;
        ASSERT_TRUE(waitFor(store->writeToken(QStringLiteral("tok-player-b"))));
        EXPECT_TRUE(store->usingMemoryFallback());
        // Player A's token is still in the keychain at this point, so it is marked for removal;
        // otherwise the next start would sign A in again.
        EXPECT_TRUE(KeychainCredentialStore::removalPending());
    }
    auto restarted = startRun(keychain);
    // Player B's token was held in memory alone and ended with the run, so the next start has no
    // token at all.
    EXPECT_FALSE(readAtStart(*restarted)) << "neither A's stale token nor anything else";
    EXPECT_FALSE(keychain.stored);
}

TEST_F(CredentialStoreRetry, ASignOutWhileAWriteWaitsIsNotUndoneByThatWrite)
{
    // Player A signs in while the keychain's prompt is open, then signs out.
    for (const bool writeLands : {true, false}) {
        SCOPED_TRACE(writeLands ? "the prompt is answered" : "the run ends with the prompt open");
        // SetUp() runs once for the whole test, so the second pass has to clear the settings
        // itself.
        QSettings().clear();
        FakeKeychain keychain{QStringLiteral("tok-previous-run"), 0, {}};
        {
            auto backend = std::make_unique<FakeBackend>(keychain);
            // Taken before the move. Moving the unique_ptr does not move the object, so the
            // reference holds for as long as the store does.
            FakeBackend& keychainSide = *backend;
            KeychainCredentialStore store(std::move(backend));
            EXPECT_EQ(readAtStart(store), QStringLiteral("tok-previous-run"));

            // Switched on after the first read, so the write is the operation that gets stuck.
            keychainSide.holdWrites();
            const QFuture<void> written = store.writeToken(QStringLiteral("tok-player-a"));
            // Neither future is waited for here: the write cannot finish until the test lands it,
            // and the removal is queued behind it.
            const QFuture<void> removed = store.removeToken();
            EXPECT_TRUE(KeychainCredentialStore::removalPending()) << "owed from the moment it is asked";
            EXPECT_EQ(keychain.calls, (QStringList{QStringLiteral("read qv_token"), QStringLiteral("write qv_token")}))
                << "the removal waits for the write";
            // Landing the write puts player A's token into the keychain, and the queued removal
            // then takes it out. On the other pass the block ends with both unanswered, and the
            // previous run's token is still stored.
            if (writeLands) {
                keychainSide.landHeldWrite();
                ASSERT_TRUE(waitFor(removed));
                EXPECT_TRUE(written.isFinished());
                EXPECT_EQ(keychain.calls.last(), QStringLiteral("remove qv_token"));
                EXPECT_FALSE(keychain.stored);
                EXPECT_FALSE(KeychainCredentialStore::removalPending());
            }
        }
        auto restarted = startRun(keychain);
        // On the pass where the write never landed, it is the pending removal, carried over the
        // restart, that clears the token before it can be read.
        EXPECT_FALSE(readAtStart(*restarted)) << "neither A's token nor the previous run's";
        EXPECT_FALSE(keychain.stored);
    }
}
