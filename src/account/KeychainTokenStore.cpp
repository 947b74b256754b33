/*
 * Puts each keyring request into a first-in, first-out queue on the event loop and moves to an
 * in-memory map once no keyring can be used. A public call wraps its work in a step and hands it
 * to enqueue; runNext starts one step at a time, and a step has to call next after its answer, or
 * the steps behind it stay waiting. The steps share m_backend, which starts as unknown, becomes
 * keyring after a successful read or write, and keeps the value memory for good once it has it.
 * The expiry helpers turn the stored text into a number and decide whether it is too old.
 */
#include "account/KeychainTokenStore.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "platform/Keyring.h"

#include <QDateTime>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Pemrox {

namespace {

// Other failures are left to the caller: they do not by themselves prove that the desktop has no
// keyring.
bool meansNoKeyring(const KeyringAnswer &answer)
{
    return answer.outcome == KeyringAnswer::Outcome::unavailable;
}

} // namespace

// Items are looked up by these texts, so changing one makes an item stored under the old text
// unreachable and the user has to sign in again.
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
    // Without a precision argument to_chars writes the fewest digits that read back to the same
    // value, and it ignores the locale, so the decimal sign is a point everywhere.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    // A number too long for the buffer, such as 1e300 with its 301 digits, gives a null text.
    // parseExpiryText rejects that, so the token then counts as expired.
    if (ec != std::errc())
        return {};
    QString text = QString::fromLatin1(buffer, end - buffer);
    // A whole number such as 1700000000 comes out without a point and gets ".0" here; "inf" and
    // "nan" are left as they are.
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
    // from_chars also reads "inf" and "nan", hence the finite check. Comparing stop with end
    // rejects a text such as "1700x", of which just 1700 was read.
    if (ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isExpiryPassed(const std::optional<QString> &stored, double nowSecondsSince1970)
{
    const auto expiry = stored ? parseExpiryText(*stored) : std::nullopt;
    // The margin is exclusive: with an expiry of 10000, the time 9700 still counts as valid and
    // 9701 as expired.
    return !expiry || nowSecondsSince1970 > *expiry - 300;
}

KeychainTokenStore::KeychainTokenStore(QString service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

KeychainTokenStore &KeychainTokenStore::shared()
{
    // Allocated once and not deleted, so no destructor runs at exit after the Qt application
    // object is gone. The store belongs to the thread that calls this first, and that thread's
    // event loop runs the queue.
    static auto *store = new KeychainTokenStore;
    return *store;
}

// Nothing is copied over from the keyring: after the switch, reads find just what is saved from
// then on. The early return keeps the message to one per store.
void KeychainTokenStore::fallBackToMemory()
{
    if (m_backend == Backend::memory)
        return;
    m_backend = Backend::memory;
    printDiagnostic(lcAccount, u"⚠️ No keyring available: the session is kept in memory for this run"_qs);
}

void KeychainTokenStore::enqueue(Step step)
{
    m_steps.push_back(std::move(step));
    // m_running stays true from the first scheduling until runNext finds the queue empty, so a
    // call made inside a step or an answer is only appended and no second chain of steps starts.
    if (m_running)
        return;
    m_running = true;
    // The zero timer lets the caller return first, even when the memory map could answer at once.
    QTimer::singleShot(0, this, &KeychainTokenStore::runNext);
}

void KeychainTokenStore::runNext()
{
    if (m_steps.empty()) {
        m_running = false;
        return;
    }
    // The step leaves the queue before it runs because it may add new steps itself. This local
    // copy ends with the function while a keyring answer may still be pending, so the callbacks
    // inside a step must hold their own copies of done and next.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();
    // Going through the timer again, instead of calling runNext directly, keeps the stack flat
    // when many memory steps follow each other.
    step([this] { QTimer::singleShot(0, this, &KeychainTokenStore::runNext); });
}

namespace {

// done, unless the caller's context went away meanwhile.
template<typename Done>
auto guarded(QObject *context, Done done)
{
    // A null context looks the same as a destroyed one, so done is not called then either. The
    // test of done is what makes the empty default callbacks legal.
    return [guard = QPointer<QObject>(context), done = std::move(done)](auto &&...values) {
        if (guard && done)
            done(std::forward<decltype(values)>(values)...);
    };
}

std::optional<QString> decodedText(const QByteArray &data)
{
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // chunk. Bytes that are not valid UTF-8 are then treated like a missing item.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void KeychainTokenStore::save(KeychainTokenKind kind, const QString &value, QObject *context, WriteDone done)
{
    enqueue([this, kind, value, done = guarded(context, std::move(done))](std::function<void()> next) {
        // An item is never updated in place: the old one goes first.
        if (m_backend == Backend::memory) {
            m_memory.insert(kind, value);
            done(true);
            return next();
        }
        const QString account = keychainAccountName(kind);
        Keyring::remove(m_service, account, this, [this, kind, value, account, done, next](const KeyringAnswer &removed) {
            if (meansNoKeyring(removed))
                fallBackToMemory();
            // Any other result of the removal, a failure included, still goes on to the write.
            if (m_backend == Backend::memory) {
                m_memory.insert(kind, value);
                done(true);
                return next();
            }
            Keyring::writeText(m_service, account, value, this, [this, kind, value, done, next](const KeyringAnswer &written) {
                // A removal leaves m_backend as it was, so while it is still unknown a write that
                // fails for whatever reason switches to memory and reports true. After a
                // successful read or write, the same failure reports false, unless it means that
                // there is no keyring.
                bool saved = false;
                if (written.outcome == KeyringAnswer::Outcome::ok) {
                    m_backend = Backend::keyring;
                    saved = true;
                } else if (meansNoKeyring(written) || m_backend == Backend::unknown) {
                    // No keyring answered at all: keep the value for this run only.
                    fallBackToMemory();
                    m_memory.insert(kind, value);
                    saved = true;
                }
                done(saved);
                next();
            });
        });
    });
}

void KeychainTokenStore::readItem(KeychainTokenKind kind, ReadDone done)
{
    if (m_backend == Backend::memory) {
        const auto it = m_memory.constFind(kind);
        // In memory mode done runs before readItem returns; callers must not count on a delay
        // here.
        return done(it == m_memory.cend() ? std::nullopt : std::optional<QString>(*it));
    }
    Keyring::read(m_service, keychainAccountName(kind), this, [this, done = std::move(done)](const KeyringAnswer &found) {
        // The caller cannot tell a missing item from a failed read: both give nothing, and
        // m_backend changes only when no keyring is available.
        if (found.outcome != KeyringAnswer::Outcome::ok) {
            if (meansNoKeyring(found))
                fallBackToMemory();
            return done(std::nullopt);
        }
        m_backend = Backend::keyring;
        done(decodedText(found.data));
    });
}

void KeychainTokenStore::read(KeychainTokenKind kind, QObject *context, ReadDone done)
{
    enqueue([this, kind, done = guarded(context, std::move(done))](std::function<void()> next) {
        readItem(kind, [done, next](std::optional<QString> value) {
            done(std::move(value));
            next();
        });
    });
}

void KeychainTokenStore::readTokens(QObject *context, std::function<void(StoredTokens)> done)
{
    // The three reads sit inside one step, so no save or remove of this store can come between
    // them and the values belong together.
    enqueue([this, done = guarded(context, std::move(done))](std::function<void()> next) {
        readItem(KeychainTokenKind::accessToken, [this, done, next](std::optional<QString> access) {
            readItem(KeychainTokenKind::refreshToken, [this, done, next, access](std::optional<QString> refresh) {
                readItem(KeychainTokenKind::expiresAt, [done, next, access, refresh](std::optional<QString> expiry) {
                    done(StoredTokens{access, refresh, expiry});
                    next();
                });
            });
        });
    });
}

void KeychainTokenStore::remove(KeychainTokenKind kind, QObject *context, WriteDone done)
{
    enqueue([this, kind, done = guarded(context, std::move(done))](std::function<void()> next) {
        if (m_backend == Backend::memory) {
            m_memory.remove(kind);
            done(true);
            return next();
        }
        Keyring::remove(m_service, keychainAccountName(kind), this, [this, kind, done, next](const KeyringAnswer &removed) {
            bool gone = removed.outcome == KeyringAnswer::Outcome::ok;
            // Without a keyring there is no item left to find, so this counts as gone. Other
            // failures report false, and the item may still be there.
            if (!gone && meansNoKeyring(removed)) {
                fallBackToMemory();
                m_memory.remove(kind);
                gone = true;
            }
            done(gone);
            next();
        });
    });
}

void KeychainTokenStore::isStoredTokenExpired(double nowSecondsSince1970, QObject *context,
                                              std::function<void(bool)> done)
{
    // The given time is used as passed, however long the read waits in the queue.
    read(KeychainTokenKind::expiresAt, context, [nowSecondsSince1970, done = std::move(done)](std::optional<QString> text) {
        done(isExpiryPassed(text, nowSecondsSince1970));
    });
}

void KeychainTokenStore::isStoredTokenExpired(QObject *context, std::function<void(bool)> done)
{
    // The time of the answer, not of the question.
    read(KeychainTokenKind::expiresAt, context, [done = std::move(done)](std::optional<QString> text) {
        done(isExpiryPassed(text, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0));
    });
}

// These free functions all go through shared() and therefore one queue, so the order of calls also
// holds between different callers.
void saveKeychainToken(KeychainTokenKind kind, const QString &value, QObject *context,
                       KeychainTokenStore::WriteDone done)
{
    KeychainTokenStore::shared().save(kind, value, context, std::move(done));
}

void readKeychainToken(KeychainTokenKind kind, QObject *context, KeychainTokenStore::ReadDone done)
{
    KeychainTokenStore::shared().read(kind, context, std::move(done));
}

void deleteKeychainToken(KeychainTokenKind kind, QObject *context, KeychainTokenStore::WriteDone done)
{
    KeychainTokenStore::shared().remove(kind, context, std::move(done));
}

void isStoredTokenExpired(QObject *context, std::function<void(bool)> done)
{
    KeychainTokenStore::shared().isStoredTokenExpired(context, std::move(done));
}

} // namespace Pemrox
