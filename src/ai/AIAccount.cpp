/*
 * Answers the chat client's account questions by forwarding them: sign-in state and refresh go to
 * the session service, token expiry and the token itself to the token store.
 */
#include "ai/AIAccount.h"

#include "account/KeychainTokenStore.h"

#include <QPointer>

namespace Pemrox {

namespace {

class SupabaseAccount final : public AIAccount
{
public:
    SupabaseAccount(SupabaseService &service, KeychainTokenStore &store)
        : m_service(&service)
        , m_store(&store)
    {
    }

    bool isAuthenticated() const override { return m_service && m_service->isAuthenticated(); }
    void isTokenExpired(std::function<void(bool)> done) const override
    {
        m_store->isStoredTokenExpired(m_store, std::move(done));
    }
    void refreshSession(std::function<void(std::optional<AuthError>)> done) override
    {
        // With the service gone nothing else would call done, so the failure is reported here,
        // before this method returns.
        if (!m_service)
            return done(AuthError{AuthError::Kind::refreshFailed, {}});
        m_service->refreshSession(std::move(done));
    }
    void accessToken(std::function<void(std::optional<QString>)> done) const override
    {
        m_store->read(KeychainTokenKind::accessToken, m_store, std::move(done));
    }

private:
    // Becomes null when the service is destroyed; isAuthenticated() is then false. The store
    // pointer below gets no such reset.
    QPointer<SupabaseService> m_service;
    KeychainTokenStore *m_store;
};

} // namespace

std::unique_ptr<AIAccount> accountOf(SupabaseService &service, KeychainTokenStore &store)
{
    return std::make_unique<SupabaseAccount>(service, store);
}

} // namespace Pemrox
