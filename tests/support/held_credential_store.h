#pragma once

#include "credential_store.h"

#include <QPromise>
#include <optional>

namespace velmora::test {

// A keychain whose read answers only when the test says so (a slow or hung
// Secret Service); writes and removals answer at once.
class HeldCredentialStore final : public CredentialStore
{
public:
    HeldCredentialStore() { m_read.start(); }
    QFuture<std::optional<QString>> readToken() override
    {
        ++m_reads;
        return m_read.future();
    }
    QFuture<void> writeToken(const QString&) override { return QtFuture::makeReadyFuture(); }
    QFuture<void> removeToken() override { return QtFuture::makeReadyFuture(); }
    void answer(const std::optional<QString>& token)
    {
        m_read.addResult(token);
        m_read.finish();
    }

    // How many reads were asked for.
    int reads() const { return m_reads; }

private:
    QPromise<std::optional<QString>> m_read;
    int m_reads = 0;
};

} // namespace velmora::test
