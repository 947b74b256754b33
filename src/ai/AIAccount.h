#pragma once

// What the AI chat client needs of the account: whether a user is signed in,
// whether the stored access token is (nearly) expired, a refresh, and the
// access token itself. The app hands in the account session's form
// (accountOf); tests may give their own.

#include "account/SupabaseService.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

class KeychainTokenStore;

class AIAccount
{
public:
    virtual ~AIAccount() = default;

    virtual bool isAuthenticated() const = 0;
    // The answers of isTokenExpired and accessToken come on the main thread,
    // at once or later (the keyring answers asynchronously).
    // True when no expiry is stored, it cannot be read, or less than 300 s remain.
    virtual void isTokenExpired(std::function<void(bool)> done) const = 0;
    // done comes on the main thread with the refresh's own error, or none.
    virtual void refreshSession(std::function<void(std::optional<AuthError>)> done) = 0;
    virtual void accessToken(std::function<void(std::optional<QString>)> done) const = 0;
};

// The account session and its token store; both must outlive the result.
std::unique_ptr<AIAccount> accountOf(SupabaseService &service, KeychainTokenStore &store);

} // namespace Pemrox
