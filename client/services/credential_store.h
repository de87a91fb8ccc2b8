#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace QKeychain {
class Job;
}

namespace velmora {

// Where the access token is kept between runs. Implementations never write the token to
// a plain file or a log line.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // The stored token, or nothing when none is stored.
    virtual QFuture<std::optional<QString>> readToken() = 0;

    // Replaces the stored token.
    virtual QFuture<void> writeToken(const QString& token) = 0;

    // Removes the stored token (no error when there is none).
    virtual QFuture<void> removeToken() = 0;
};

// Keeps the token in memory only; a test double, and what a run without a keychain uses.
class MemoryCredentialStore final : public CredentialStore
{
public:
    QFuture<std::optional<QString>> readToken() override;
    QFuture<void> writeToken(const QString& token) override;
    QFuture<void> removeToken() override;

private:
    std::optional<QString> m_token;
};

// What one keychain operation came to.
struct KeychainResult
{
    enum class Status { Done, NotFound, Failed };
    Status status = Status::Failed;
    QString text;  // the value read, for a read that was done
    QString error; // the keychain's reason, for a failure (never holds the secret)
};

// The platform keychain's three operations on one key. The seam between the
// store's rules and QtKeychain, so that tests can make it fail and recover.
class KeychainBackend
{
public:
    virtual ~KeychainBackend() = default;
    virtual QFuture<KeychainResult> read(const QString& key) = 0;
    virtual QFuture<KeychainResult> write(const QString& key, const QString& value) = 0;
    virtual QFuture<KeychainResult> remove(const QString& key) = 0;
};

// QtKeychain under the service name "Velmora", without any plain-file fallback.
//
// Its jobs run on a thread kept for them, so that the keychain's exchanges
// over D-Bus go on while the UI thread is busy elsewhere (making the window,
// at start). The answers come back to the thread that made the backend, and
// only there do its futures finish: what follows them runs on that thread.
// Jobs still running when it goes are cancelled with it.
class QtKeychainBackend final : public QObject, public KeychainBackend
{
    Q_OBJECT

public:
    explicit QtKeychainBackend(QObject* parent = nullptr);
    ~QtKeychainBackend() override;
    QFuture<KeychainResult> read(const QString& key) override;
    QFuture<KeychainResult> write(const QString& key, const QString& value) override;
    QFuture<KeychainResult> remove(const QString& key) override;

private:
    // Makes a job with `makeJob` on the keychain thread and starts it there.
    QFuture<KeychainResult> run(std::function<QKeychain::Job*()> makeJob);
    void answer(quint64 job, KeychainResult result);

    QObject* m_jobs; // lives on the keychain thread; the jobs answer through it
    quint64 m_jobsMade = 0;
    std::unordered_map<quint64, std::shared_ptr<QPromise<KeychainResult>>> m_unanswered;
};

// The token in the platform keychain (key `qv_token`). Every write and remove
// goes to the keychain, even after an earlier failure: one unanswered read at
// start must not leave the previous run's token stored. While the keychain
// does not answer, the token is kept in memory for the run and one warning
// (without the token) is logged. A removal that could not reach the keychain
// is remembered (a flag in the settings, never the token) and done at the next
// start before any stored token is used; until it succeeds no stored token is
// read. A write that fails also marks the stored token for removal, since it
// is no longer the current one.
//
// The keychain sees the operations one at a time, in the order they were
// asked for: a write may wait behind the desktop's "new keyring" prompt for
// as long as the player leaves it open, and a sign-out meanwhile must not be
// overtaken by that write landing afterwards. A removal counts as owed from
// the moment it is asked for until the keychain confirms it.
class KeychainCredentialStore final : public QObject, public CredentialStore
{
    Q_OBJECT

public:
    explicit KeychainCredentialStore(QObject* parent = nullptr);
    // With another backend (tests).
    explicit KeychainCredentialStore(std::unique_ptr<KeychainBackend> backend, QObject* parent = nullptr);
    ~KeychainCredentialStore() override;

    QFuture<std::optional<QString>> readToken() override;
    QFuture<void> writeToken(const QString& token) override;
    QFuture<void> removeToken() override;

    // True while the last keychain operation failed and the memory copy is in use.
    bool usingMemoryFallback() const { return m_fallingBack; }
    // True while a removal of the stored token is owed to the keychain.
    static bool removalPending();

private:
    // Notes a keychain failure; logs once per run.
    void fallBack(const QString& reason);
    void setRemovalPending(bool pending);
    // Removes the stored token from the keychain; `done` tells whether it is gone.
    QFuture<bool> removeFromKeychain();
    // Starts `operation` once every keychain operation asked for earlier has answered.
    QFuture<KeychainResult> afterEarlierOperations(std::function<QFuture<KeychainResult>()> operation);

    std::unique_ptr<KeychainBackend> m_backend;
    QFuture<KeychainResult> m_lastOperation; // the latest operation handed to the keychain queue
    quint64 m_operationsAsked = 0;           // numbers the writes and removals in asking order
    quint64 m_lastRemovalAsked = 0;          // the number of the latest removal asked for
    std::optional<QString> m_token; // this run's token, whatever the keychain did
    bool m_fallingBack = false;
    bool m_warned = false;
    bool m_removalWarned = false;
};

} // namespace velmora
