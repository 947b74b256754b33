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
    bool isTokenExpired() const override { return m_store->isStoredTokenExpired(); }
    void refreshSession(std::function<void(std::optional<AuthError>)> done) override
    {
        if (!m_service)
            return done(AuthError{AuthError::Kind::refreshFailed, {}});
        m_service->refreshSession(std::move(done));
    }
    std::optional<QString> accessToken() const override { return m_store->read(KeychainTokenKind::accessToken); }

private:
    QPointer<SupabaseService> m_service;
    KeychainTokenStore *m_store;
};

} // namespace

std::unique_ptr<AIAccount> accountOf(SupabaseService &service, KeychainTokenStore &store)
{
    return std::make_unique<SupabaseAccount>(service, store);
}

} // namespace Pemrox
