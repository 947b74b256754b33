#include "account/KeychainTokenStore.h"

#include "platform/Keyring.h"

#include <QDateTime>
#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Pemrox {

namespace {

bool meansNoKeyring(const KeyringAnswer &answer)
{
    return answer.outcome == KeyringAnswer::Outcome::unavailable;
}

} // namespace

QString keychainAccountName(KeychainTokenKind kind)
{
    switch (kind) {
    case KeychainTokenKind::accessToken:
        return u"pemrox_supabase_access_token"_qs;
    case KeychainTokenKind::refreshToken:
        return u"pemrox_supabase_refresh_token"_qs;
    case KeychainTokenKind::expiresAt:
        return u"pemrox_supabase_expires_at"_qs;
    }
    return {};
}

QString expiryText(double secondsSince1970)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    if (ec != std::errc())
        return {};
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (!text.contains(u'.') && std::isfinite(secondsSince1970))
        text += u".0"_qs;
    return text;
}

std::optional<double> parseExpiryText(const QString &text)
{
    const QByteArray latin = text.toUtf8();
    if (latin.isEmpty())
        return std::nullopt;
    double value = 0;
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

KeychainTokenStore::KeychainTokenStore(QString service)
    : m_service(std::move(service))
{
}

KeychainTokenStore &KeychainTokenStore::shared()
{
    static KeychainTokenStore store;
    return store;
}

void KeychainTokenStore::fallBackToMemory()
{
    if (m_backend == Backend::memory)
        return;
    m_backend = Backend::memory;
    std::fputs("⚠️ No keyring available: the session is kept in memory for this run\n", stdout);
    std::fflush(stdout);
}

bool KeychainTokenStore::save(KeychainTokenKind kind, const QString &value)
{
    remove(kind);
    if (m_backend == Backend::memory) {
        m_memory.insert(kind, value);
        return true;
    }
    const KeyringAnswer written = Keyring::writeNow(m_service, keychainAccountName(kind), value.toUtf8(), true);
    if (written.outcome == KeyringAnswer::Outcome::ok) {
        m_backend = Backend::keyring;
        return true;
    }
    if (meansNoKeyring(written) || m_backend == Backend::unknown) {
        // No keyring answered at all: keep the value for this run only.
        fallBackToMemory();
        m_memory.insert(kind, value);
        return true;
    }
    return false;
}

std::optional<QString> KeychainTokenStore::read(KeychainTokenKind kind)
{
    if (m_backend == Backend::memory) {
        const auto it = m_memory.constFind(kind);
        return it == m_memory.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    const KeyringAnswer found = Keyring::readNow(m_service, keychainAccountName(kind));
    if (found.outcome != KeyringAnswer::Outcome::ok) {
        if (meansNoKeyring(found))
            fallBackToMemory();
        return std::nullopt;
    }
    m_backend = Backend::keyring;
    const QByteArray &data = found.data;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool KeychainTokenStore::remove(KeychainTokenKind kind)
{
    if (m_backend == Backend::memory) {
        m_memory.remove(kind);
        return true;
    }
    const KeyringAnswer removed = Keyring::removeNow(m_service, keychainAccountName(kind));
    if (removed.outcome == KeyringAnswer::Outcome::ok)
        return true;
    if (meansNoKeyring(removed)) {
        fallBackToMemory();
        m_memory.remove(kind);
        return true;
    }
    return false;
}

bool KeychainTokenStore::isStoredTokenExpired(double nowSecondsSince1970)
{
    const auto text = read(KeychainTokenKind::expiresAt);
    if (!text)
        return true;
    const auto expiry = parseExpiryText(*text);
    if (!expiry)
        return true;
    return nowSecondsSince1970 > *expiry - 300;
}

bool KeychainTokenStore::isStoredTokenExpired()
{
    return isStoredTokenExpired(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

bool saveKeychainToken(KeychainTokenKind kind, const QString &value)
{
    return KeychainTokenStore::shared().save(kind, value);
}

std::optional<QString> readKeychainToken(KeychainTokenKind kind)
{
    return KeychainTokenStore::shared().read(kind);
}

bool deleteKeychainToken(KeychainTokenKind kind)
{
    return KeychainTokenStore::shared().remove(kind);
}

bool isStoredTokenExpired()
{
    return KeychainTokenStore::shared().isStoredTokenExpired();
}

} // namespace Pemrox
