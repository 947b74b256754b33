#pragma once

// The account session's tokens in the desktop keyring (Secret Service, through
// QtKeychain): the access token, the refresh token and the access token's
// expiry. Every call goes to the keyring; nothing is cached. The caller waits for
// each job in a local loop that takes no user input. When
// the desktop has no keyring, or its keyring would ask for a password first,
// the values are held in memory for the rest of the run and are never written
// to disk. Owned by the process (shared()); the account session
// writes and deletes, the AI client reads.

#include <QHash>
#include <QString>

#include <optional>

namespace Pemrox {

enum class KeychainTokenKind { accessToken, refreshToken, expiresAt };

// The fixed account name of each item.
QString keychainAccountName(KeychainTokenKind kind);

// Seconds since 1970 as the shortest decimal text that reads back to the same
// value, always with a fractional part ("1700000000.0").
QString expiryText(double secondsSince1970);
// The whole text as a finite number; nothing for leading blanks, trailing text or no number.
std::optional<double> parseExpiryText(const QString &text);

class KeychainTokenStore final
{
public:
    // The keyring service name of the items: a reverse-domain name of our own.
    static constexpr auto defaultService = "dev.pemrox.terminal.session";

    explicit KeychainTokenStore(QString service = QString::fromLatin1(defaultService));

    static KeychainTokenStore &shared();

    // Replaces the item of kind; true when the keyring (or the in-memory fallback) holds it.
    bool save(KeychainTokenKind kind, const QString &value);
    std::optional<QString> read(KeychainTokenKind kind);
    // True when the item is gone afterwards (also when there was none).
    bool remove(KeychainTokenKind kind);
    // Expired when the expiry is missing or unreadable, or less than 300 s remain.
    bool isStoredTokenExpired(double nowSecondsSince1970);
    bool isStoredTokenExpired();

    // False once the keyring turned out to be missing and values are held in memory.
    bool usesKeyring() const { return m_backend != Backend::memory; }

private:
    enum class Backend { unknown, keyring, memory };

    void fallBackToMemory();

    QString m_service;
    Backend m_backend = Backend::unknown;
    QHash<KeychainTokenKind, QString> m_memory;
};

bool saveKeychainToken(KeychainTokenKind kind, const QString &value);
std::optional<QString> readKeychainToken(KeychainTokenKind kind);
bool deleteKeychainToken(KeychainTokenKind kind);
bool isStoredTokenExpired();

} // namespace Pemrox
