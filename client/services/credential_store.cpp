#include "credential_store.h"

#include "logging.h"

#include <QCoreApplication>
#include <QPromise>
#include <QSettings>
#include <QThread>
#include <memory>
#include <qt6keychain/keychain.h>

namespace velmora {
namespace {

const QString serviceName = QStringLiteral("Velmora");
const QString tokenKey = QStringLiteral("qv_token");

template <typename T> QFuture<T> readyFuture(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

QFuture<void> readyVoid()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

QFuture<std::optional<QString>> MemoryCredentialStore::readToken()
{
    return readyFuture(m_token);
}

QFuture<void> MemoryCredentialStore::writeToken(const QString& token)
{
    m_token = token;
    return readyVoid();
}

QFuture<void> MemoryCredentialStore::removeToken()
{
    m_token.reset();
    return readyVoid();
}

namespace {

// A flag, not a secret: the stored token still has to be removed.
const QString removalPendingKey = QStringLiteral("qv_token_removal_pending");

// The thread every QtKeychain job runs on, from the first backend to the end
// of the application. QtKeychain queues its jobs in one object of its own,
// which lives on the thread of the first job ever started: every later job
// must start there too, so the thread stays for the whole run.
QThread* g_keychainThread = nullptr;
QObject* g_keychainContext = nullptr; // lives on that thread, for work handed to it

void stopKeychainThread()
{
    if (g_keychainThread) {
        g_keychainThread->quit();
        g_keychainThread->wait();
        delete g_keychainContext;
        delete g_keychainThread;
        g_keychainContext = nullptr;
        g_keychainThread = nullptr;
    }
}

QThread& keychainThread()
{
    if (!g_keychainThread) {
        g_keychainThread = new QThread;
        g_keychainThread->setObjectName(QStringLiteral("keychain"));
        g_keychainContext = new QObject;
        g_keychainContext->moveToThread(g_keychainThread);
        g_keychainThread->start();
        // Run when the application object goes, while Qt still works.
        qAddPostRoutine(&stopKeychainThread);
    }
    return *g_keychainThread;
}

KeychainResult outcomeOf(const QKeychain::Job& job)
{
    KeychainResult result;
    if (job.error() == QKeychain::NoError) {
        result.status = KeychainResult::Status::Done;
        if (const auto* read = qobject_cast<const QKeychain::ReadPasswordJob*>(&job)) {
            result.text = read->textData();
        }
    } else if (job.error() == QKeychain::EntryNotFound) {
        result.status = KeychainResult::Status::NotFound;
    } else {
        result.status = KeychainResult::Status::Failed;
        result.error = job.errorString();
    }
    return result;
}

} // namespace

QtKeychainBackend::QtKeychainBackend(QObject* parent) : QObject(parent), m_jobs(new QObject)
{
    m_jobs->moveToThread(&keychainThread());
}

QtKeychainBackend::~QtKeychainBackend()
{
    // The jobs' answers are cut off on their own thread: once this returns
    // none can reach this backend. Jobs under way are left to finish there
    // (QtKeychain still answers a job it has started, so it must not be
    // deleted before then); answers already on their way here are dropped with
    // this object, and the futures still waiting end cancelled with m_unanswered.
    // Without the thread (the application went first) nothing can answer any more.
    QObject* jobs = m_jobs;
    if (g_keychainThread) {
        QMetaObject::invokeMethod(g_keychainContext, [jobs] { delete jobs; }, Qt::BlockingQueuedConnection);
    } else {
        delete jobs;
    }
}

QFuture<KeychainResult> QtKeychainBackend::run(std::function<QKeychain::Job*()> makeJob)
{
    const quint64 id = ++m_jobsMade;
    auto promise = std::make_shared<QPromise<KeychainResult>>();
    promise->start();
    QFuture<KeychainResult> future = promise->future();
    // The promise stays on this thread: the keychain thread knows the job by its number only.
    m_unanswered.emplace(id, std::move(promise));
    QMetaObject::invokeMethod(
        m_jobs,
        [this, id, jobs = m_jobs, makeJob = std::move(makeJob)] {
            // It deletes itself once it has finished (QtKeychain's default).
            QKeychain::Job* job = makeJob();
            job->setInsecureFallback(false);
            QObject::connect(job, &QKeychain::Job::finished, jobs, [this, id, job] {
                QMetaObject::invokeMethod(
                    this, [this, id, result = outcomeOf(*job)] { answer(id, result); }, Qt::QueuedConnection);
            });
            job->start();
        },
        Qt::QueuedConnection);
    return future;
}

void QtKeychainBackend::answer(quint64 job, KeychainResult result)
{
    const auto found = m_unanswered.find(job);
    if (found == m_unanswered.end()) {
        return;
    }
    const std::shared_ptr<QPromise<KeychainResult>> promise = std::move(found->second);
    m_unanswered.erase(found);
    promise->addResult(std::move(result));
    promise->finish();
}

QFuture<KeychainResult> QtKeychainBackend::read(const QString& key)
{
    return run([key] {
        auto* job = new QKeychain::ReadPasswordJob(serviceName);
        job->setKey(key);
        return job;
    });
}

QFuture<KeychainResult> QtKeychainBackend::write(const QString& key, const QString& value)
{
    return run([key, value] {
        auto* job = new QKeychain::WritePasswordJob(serviceName);
        job->setKey(key);
        job->setTextData(value);
        return job;
    });
}

QFuture<KeychainResult> QtKeychainBackend::remove(const QString& key)
{
    return run([key] {
        auto* job = new QKeychain::DeletePasswordJob(serviceName);
        job->setKey(key);
        return job;
    });
}

KeychainCredentialStore::KeychainCredentialStore(QObject* parent)
    : KeychainCredentialStore(std::make_unique<QtKeychainBackend>(), parent)
{}

KeychainCredentialStore::KeychainCredentialStore(std::unique_ptr<KeychainBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend)), m_lastOperation(readyFuture(KeychainResult{}))
{}

KeychainCredentialStore::~KeychainCredentialStore()
{
    // Operations still running are cancelled while this store exists: their
    // continuations never run.
    m_backend.reset();
}

bool KeychainCredentialStore::removalPending()
{
    return QSettings().value(removalPendingKey, false).toBool();
}

void KeychainCredentialStore::setRemovalPending(bool pending)
{
    QSettings settings;
    if (pending) {
        settings.setValue(removalPendingKey, true);
    } else if (settings.contains(removalPendingKey)) {
        settings.remove(removalPendingKey);
    }
}

void KeychainCredentialStore::fallBack(const QString& reason)
{
    m_fallingBack = true;
    if (m_warned) {
        return;
    }
    m_warned = true;
    // The reason comes from the keychain library and never holds the secret itself.
    qWarning().noquote()
        << "No keychain service answered; the access token is kept in memory for this run only:" << reason;
}

QFuture<KeychainResult>
KeychainCredentialStore::afterEarlierOperations(std::function<QFuture<KeychainResult>()> operation)
{
    // Continuations run where the previous answer arrives (the UI thread), or
    // at once when it is in already. A cancelled operation (its backend went
    // with this store) cancels the ones behind it, which never start.
    m_lastOperation = m_lastOperation
                          .then(QtFuture::Launch::Sync,
                                [operation = std::move(operation)](const KeychainResult&) { return operation(); })
                          .unwrap();
    return m_lastOperation;
}

QFuture<bool> KeychainCredentialStore::removeFromKeychain()
{
    // Owed from now on: should this run end before the keychain answers (or
    // a write still waiting land first), the next start removes the token.
    const quint64 asked = ++m_operationsAsked;
    m_lastRemovalAsked = asked;
    setRemovalPending(true);
    return afterEarlierOperations([this] { return m_backend->remove(tokenKey); })
        .then(QtFuture::Launch::Sync, [this, asked](const KeychainResult& result) {
            if (result.status != KeychainResult::Status::Failed) {
                m_fallingBack = false;
                // A later removal still waiting keeps the debt until it answers.
                if (m_lastRemovalAsked == asked) {
                    setRemovalPending(false);
                }
                return true;
            }
            fallBack(result.error);
            setRemovalPending(true);
            if (!m_removalWarned) {
                m_removalWarned = true;
                qWarning().noquote()
                    << "The stored access token could not be removed from the keychain; it will be "
                       "removed at the next start:"
                    << result.error;
            }
            return false;
        });
}

QFuture<std::optional<QString>> KeychainCredentialStore::readToken()
{
    // A removal owed from an earlier run comes first: until it is done, the
    // stored token is not used.
    if (removalPending()) {
        return removeFromKeychain().then(QtFuture::Launch::Sync, [this](bool) { return m_token; });
    }
    return afterEarlierOperations([this] { return m_backend->read(tokenKey); })
        .then(QtFuture::Launch::Sync, [this](const KeychainResult& result) {
            switch (result.status) {
            case KeychainResult::Status::Done:
                m_fallingBack = false;
                return std::optional<QString>(result.text);
            case KeychainResult::Status::NotFound:
                m_fallingBack = false;
                return std::optional<QString>();
            case KeychainResult::Status::Failed:
                break;
            }
            fallBack(result.error);
            return m_token;
        });
}

QFuture<void> KeychainCredentialStore::writeToken(const QString& token)
{
    // This run keeps the latest token whatever the keychain does with it.
    m_token = token;
    const quint64 asked = ++m_operationsAsked;
    return afterEarlierOperations([this, token] { return m_backend->write(tokenKey, token); })
        .then(QtFuture::Launch::Sync, [this, asked](const KeychainResult& result) {
            if (result.status == KeychainResult::Status::Failed) {
                fallBack(result.error);
                // Whatever the keychain still holds is an older token now.
                setRemovalPending(true);
                return;
            }
            m_fallingBack = false;
            // A sign-out asked for while this write waited still owes its
            // removal: the token just stored is no longer this run's.
            if (m_lastRemovalAsked < asked) {
                setRemovalPending(false);
            }
        });
}

QFuture<void> KeychainCredentialStore::removeToken()
{
    m_token.reset();
    return removeFromKeychain().then(QtFuture::Launch::Sync, [](bool) {});
}

} // namespace velmora
