// The platform keychain store, against a real Secret Service (run through run-with-keyring)
// and with no keychain service at all.
#include "credential_store.h"
#include "future_wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using velmora::KeychainCredentialStore;
using velmora::test::waitFor;

namespace {

QStringList g_log;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log.append(message);
}

std::optional<QString> readBack(KeychainCredentialStore& store)
{
    const auto future = store.readToken();
    waitFor(future);
    return future.result();
}

// True when `needle` appears in any file under `root` (a plain-file leak of the token).
bool foundInFiles(const QString& root, const QByteArray& needle)
{
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(RealKeychain, StoresReadsAndRemovesTheToken)
{
    {
        KeychainCredentialStore store;
        ASSERT_TRUE(waitFor(store.writeToken("tok-in-keyring-42")));
        ASSERT_FALSE(store.usingMemoryFallback()) << "the Secret Service did not answer";
    }
    KeychainCredentialStore restarted;
    EXPECT_EQ(readBack(restarted), "tok-in-keyring-42");
    EXPECT_FALSE(foundInFiles(qEnvironmentVariable("XDG_CONFIG_HOME"), "tok-in-keyring-42"));
    ASSERT_TRUE(waitFor(restarted.removeToken()));
    EXPECT_FALSE(readBack(restarted));
    EXPECT_FALSE(restarted.usingMemoryFallback());
}

// The keychain's exchanges go on while the UI thread is busy (the host reads
// the stored token while it makes the window); its answers, and what follows
// them in the store, come back on the UI thread. A store that goes with a
// read under way leaves that read cancelled.
TEST(RealKeychain, AnswersWhileTheUiThreadIsBusyAndOnlyThere)
{
    KeychainCredentialStore store;
    ASSERT_TRUE(waitFor(store.writeToken("tok-busy-ui")));
    ASSERT_FALSE(store.usingMemoryFallback()) << "the Secret Service did not answer";

    QThread* answeredOn = nullptr;
    const QFuture<std::optional<QString>> read = store.readToken().then(
        QtFuture::Launch::Sync, [&answeredOn](const std::optional<QString>& token) {
            answeredOn = QThread::currentThread();
            return token;
        });
    // Busy, without a turn of the event loop, far longer than a local read takes.
    QThread::msleep(1500);
    QCoreApplication::processEvents();
    ASSERT_TRUE(read.isFinished()) << "the keychain waited for the UI thread";
    EXPECT_EQ(read.result(), "tok-busy-ui");
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    ASSERT_TRUE(waitFor(store.removeToken()));

    QFuture<std::optional<QString>> dropped;
    {
        KeychainCredentialStore leaving;
        dropped = leaving.readToken();
    }
    ASSERT_TRUE(waitFor(dropped));
    EXPECT_TRUE(dropped.isCanceled());
}

TEST(KeychainFallback, KeepsTheTokenInMemoryAndWarnsWithoutIt)
{
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    KeychainCredentialStore store;
    EXPECT_FALSE(readBack(store));
    EXPECT_TRUE(store.usingMemoryFallback());
    ASSERT_TRUE(waitFor(store.writeToken("tok-only-in-memory")));
    EXPECT_EQ(readBack(store), "tok-only-in-memory");
    ASSERT_TRUE(waitFor(store.removeToken()));
    EXPECT_FALSE(readBack(store));
    qInstallMessageHandler(previous);

    // One line that the token lives in memory, one that a stored token (of an
    // earlier run, if any) still has to be removed; neither holds the token.
    ASSERT_EQ(g_log.size(), 2) << g_log.join('\n').toStdString();
    EXPECT_TRUE(g_log.at(0).contains("kept in memory"));
    EXPECT_TRUE(g_log.at(1).contains("removed at the next start"));
    for (const QString& line : std::as_const(g_log)) {
        EXPECT_FALSE(line.contains("tok-only-in-memory"));
    }
    EXPECT_FALSE(foundInFiles(qEnvironmentVariable("XDG_CONFIG_HOME"), "tok-only-in-memory"));
}
