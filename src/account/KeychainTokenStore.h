#pragma once

// The account session's tokens in the desktop keyring (Secret Service, through
// QtKeychain): the access token, the refresh token and the access token's
// expiry. Every call goes to the keyring; nothing is cached. The calls are
// asynchronous: nothing waits on the main thread for the keyring. When
// the desktop has no keyring, or its keyring would ask for a password first,
// the values are held in memory for the rest of the run and are never written
// to disk. Owned by the process (shared()); the account session
// writes and deletes, the AI client reads.

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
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
// A stored expiry text means expired when it is missing or unreadable, or less than 300 s remain.
bool isExpiryPassed(const std::optional<QString> &stored, double nowSecondsSince1970);

// The three items as one read found them.
struct StoredTokens
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> expiresAt;
};

class KeychainTokenStore final : public QObject
{
public:
    using ReadDone = std::function<void(std::optional<QString>)>;
    using WriteDone = std::function<void(bool)>;

    // The keyring service name of the items: a reverse-domain name of our own.
    static constexpr auto defaultService = "dev.pemrox.terminal.session";

    explicit KeychainTokenStore(QString service = QString::fromLatin1(defaultService), QObject *parent = nullptr);

    static KeychainTokenStore &shared();

    // Every call answers later on this thread's event loop (never inside the
    // call), in the order the calls were made, so a read sees every save and
    // delete asked before it; no answer comes once context is gone.

    // Replaces the item of kind; true when the keyring (or the in-memory fallback) holds it.
    void save(KeychainTokenKind kind, const QString &value, QObject *context, WriteDone done = {});
    void read(KeychainTokenKind kind, QObject *context, ReadDone done);
    // True when the item is gone afterwards (also when there was none).
    void remove(KeychainTokenKind kind, QObject *context, WriteDone done = {});
    void readTokens(QObject *context, std::function<void(StoredTokens)> done);
    // Expired when the expiry is missing or unreadable, or less than 300 s remain.
    void isStoredTokenExpired(double nowSecondsSince1970, QObject *context, std::function<void(bool)> done);
    void isStoredTokenExpired(QObject *context, std::function<void(bool)> done);

    // False once the keyring turned out to be missing and values are held in memory.
    bool usesKeyring() const { return m_backend != Backend::memory; }

private:
    enum class Backend { unknown, keyring, memory };
    // One call: it runs when the calls before it are done, and calls next once it is.
    using Step = std::function<void(std::function<void()> next)>;

    void enqueue(Step step);
    void runNext();
    // One read, outside the queue: the step that calls it holds the queue.
    void readItem(KeychainTokenKind kind, ReadDone done);
    void fallBackToMemory();

    QString m_service;
    Backend m_backend = Backend::unknown;
    QHash<KeychainTokenKind, QString> m_memory;
    std::deque<Step> m_steps;
    bool m_running = false;
};

void saveKeychainToken(KeychainTokenKind kind, const QString &value, QObject *context,
                       KeychainTokenStore::WriteDone done = {});
void readKeychainToken(KeychainTokenKind kind, QObject *context, KeychainTokenStore::ReadDone done);
void deleteKeychainToken(KeychainTokenKind kind, QObject *context, KeychainTokenStore::WriteDone done = {});
void isStoredTokenExpired(QObject *context, std::function<void(bool)> done);

} // namespace Pemrox
