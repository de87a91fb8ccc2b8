#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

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

// The platform keychain through QtKeychain (service "Velmora", key `qv_token`). When no
// keychain service answers, the token is kept in memory for the rest of the run and one
// warning (without the token) is logged.
class KeychainCredentialStore final : public QObject, public CredentialStore
{
    Q_OBJECT

public:
    explicit KeychainCredentialStore(QObject* parent = nullptr);

    QFuture<std::optional<QString>> readToken() override;
    QFuture<void> writeToken(const QString& token) override;
    QFuture<void> removeToken() override;

    // True once the keychain failed and the memory fallback is in use.
    bool usingMemoryFallback() const { return m_fallingBack; }

private:
    // Switches to memory for the rest of the run (logs once).
    void fallBack(const QString& reason);

    MemoryCredentialStore m_memory;
    bool m_fallingBack = false;
};

} // namespace velmora
