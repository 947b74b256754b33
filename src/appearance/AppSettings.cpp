#include "appearance/AppSettings.h"

#include "platform/UserDefaults.h"

#include <QTimer>

namespace Pemrox {

namespace {

struct PermissionTexts
{
    const char16_t *fieldName;
    const char16_t *rawValue;
    bool defaultValue;
};

constexpr std::array<PermissionTexts, allPermissionTypes.size()> permissionTexts{{
    {u"createFilesOrFolders", u"CREATE_FILES_OR_FOLDERS", true},
    {u"deleteFilesOrFolders", u"DELETE_FILES_OR_FOLDERS", false},
    {u"overwriteFilesOrFolders", u"OVERWRITE_FILES_OR_FOLDERS", true},
    {u"installPackages", u"INSTALL_PACKAGES", false},
    {u"executeScripts", u"EXECUTE_SCRIPTS", false},
    {u"network", u"NETWORK", false},
    {u"showHiddenFiles", u"SHOW_HIDDEN_FILES", false},
}};

} // namespace

QString rawValue(PermissionType type)
{
    return QString::fromUtf16(permissionTexts[std::size_t(type)].rawValue);
}

std::optional<PermissionType> permissionTypeFromRawValue(QStringView text)
{
    for (PermissionType type : allPermissionTypes) {
        if (text == QStringView(permissionTexts[std::size_t(type)].rawValue))
            return type;
    }
    return std::nullopt;
}

QString AppSettings::key(PermissionType type)
{
    return u"permission."_qs + QString::fromUtf16(permissionTexts[std::size_t(type)].fieldName);
}

bool AppSettings::defaultValue(PermissionType type)
{
    return permissionTexts[std::size_t(type)].defaultValue;
}

AppSettings::AppSettings(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
{
}

AppSettings &AppSettings::shared()
{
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
        m_toolSetUpPending = false;
        if (m_toolSetUpRunning && m_toolSetUpRunning())
            return;
        if (m_startToolSetUp)
            m_startToolSetUp();
    });
}

} // namespace Pemrox
