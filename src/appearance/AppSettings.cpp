/*
 * Passes reads and writes straight to the defaults store, which must outlive this object, and
 * defers the tool set-up a switch can trigger. setPermission() stores, signals, then queues, so
 * directly connected handlers finish before any set-up starts. The hooks are read again when the
 * timer fires, so one installed in between is used.
 */
#include "appearance/AppSettings.h"

#include "platform/UserDefaults.h"

#include <QTimer>

namespace Pemrox {

AppSettings::AppSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
{
}

AppSettings &AppSettings::shared()
{
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static AppSettings *instance = new AppSettings(UserDefaults::standard());
    return *instance;
}

bool AppSettings::permission(PermissionType type) const
{
    return m_defaults->boolValue(key(type), defaultValue(type));
}

void AppSettings::setPermission(PermissionType type, bool on)
{
    m_defaults->setValue(key(type), on);
    Q_EMIT changed();
    // Writing true counts as a switch-on even if the stored value was already true.
    if (type == PermissionType::executeScripts && on)
        scheduleToolSetUp();
}

QString AppSettings::username() const
{
    return m_defaults->stringValue(usernameKey, u"user"_qs);
}

QString AppSettings::displayName() const
{
    return m_defaults->stringValue(displayNameKey, u"User"_qs);
}

QString AppSettings::email() const
{
    return m_defaults->stringValue(emailKey);
}

QString AppSettings::bio() const
{
    return m_defaults->stringValue(bioKey);
}

std::optional<QByteArray> AppSettings::avatarData() const
{
    // A missing or non-text value means no avatar; malformed base64 below gives the same answer,
    // not partial bytes.
    if (m_defaults->value(avatarDataKey).typeId() != QMetaType::QString)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(m_defaults->stringValue(avatarDataKey).toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

void AppSettings::setToolInstaller(std::function<void()> start, std::function<bool()> isRunning)
{
    m_startToolSetUp = std::move(start);
    m_toolSetUpRunning = std::move(isRunning);
}

void AppSettings::scheduleToolSetUp()
{
    // The writer does not wait: the set-up starts from the event loop. One
    // pending or running set-up absorbs further switch-ons.
    if (m_toolSetUpPending || (m_toolSetUpRunning && m_toolSetUpRunning()))
        return;
    m_toolSetUpPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the hook runs, so a later switch-on can queue again.
        m_toolSetUpPending = false;
        // Asked again because a set-up may have begun since the timer was queued.
        if (m_toolSetUpRunning && m_toolSetUpRunning())
            return;
        if (m_startToolSetUp)
            m_startToolSetUp();
    });
}

} // namespace Pemrox
