#include "credential_store.h"

#include "logging.h"

#include <QPromise>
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

KeychainCredentialStore::KeychainCredentialStore(QObject* parent) : QObject(parent)
{}

void KeychainCredentialStore::fallBack(const QString& reason)
{
    if (m_fallingBack) {
        return;
    }
    m_fallingBack = true;
    // The reason comes from the keychain library and never holds the secret itself.
    qWarning().noquote()
        << "No keychain service answered; the access token is kept in memory for this run only:" << reason;
}

QFuture<std::optional<QString>> KeychainCredentialStore::readToken()
{
    if (m_fallingBack) {
        return m_memory.readToken();
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    auto* job = new QKeychain::ReadPasswordJob(serviceName, this);
    job->setKey(tokenKey);
    job->setInsecureFallback(false);
    connect(job, &QKeychain::Job::finished, this, [this, promise, job] {
        if (job->error() == QKeychain::NoError) {
            promise->addResult(std::optional<QString>(job->textData()));
        } else if (job->error() == QKeychain::EntryNotFound) {
            promise->addResult(std::optional<QString>());
        } else {
            fallBack(job->errorString());
            promise->addResult(std::optional<QString>());
        }
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<void> KeychainCredentialStore::writeToken(const QString& token)
{
    // The memory copy is kept in step so that a keychain that stops answering mid-run
    // still leaves the latest token in use.
    m_memory.writeToken(token);
    if (m_fallingBack) {
        return readyVoid();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* job = new QKeychain::WritePasswordJob(serviceName, this);
    job->setKey(tokenKey);
    job->setInsecureFallback(false);
    job->setTextData(token);
    connect(job, &QKeychain::Job::finished, this, [this, promise, job] {
        if (job->error() != QKeychain::NoError) {
            fallBack(job->errorString());
        }
        promise->finish();
    });
    job->start();
    return promise->future();
}

QFuture<void> KeychainCredentialStore::removeToken()
{
    m_memory.removeToken();
    if (m_fallingBack) {
        return readyVoid();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto* job = new QKeychain::DeletePasswordJob(serviceName, this);
    job->setKey(tokenKey);
    job->setInsecureFallback(false);
    connect(job, &QKeychain::Job::finished, this, [this, promise, job] {
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            fallBack(job->errorString());
        }
        promise->finish();
    });
    job->start();
    return promise->future();
}

} // namespace velmora
