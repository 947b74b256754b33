#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace Pemrox {

// Names of the in-process notifications.
namespace Notifications {
inline const QString openPath = QStringLiteral("openPath");
inline const QString sendAIPrompt = QStringLiteral("sendAIPrompt");
inline const QString updateAvailable = QStringLiteral("updateAvailable");
inline const QString recordingStarted = QStringLiteral("recordingStarted");
inline const QString recordingStopped = QStringLiteral("recordingStopped");
inline const QString recordingError = QStringLiteral("recordingError");
inline const QString showWelcomeAnimation = QStringLiteral("showWelcomeAnimation");
inline const QString brewPackagesChanged = QStringLiteral("brewPackagesChanged");
} // namespace Notifications

// The in-process notification hub: a poster names a notification and hands a
// user-info map; observers registered for that name are called on the main
// thread, in order of registration. An observer lives as long as its context.
class NotificationCenter final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QVariantMap &userInfo)>;

    explicit NotificationCenter(QObject *parent = nullptr);

    static NotificationCenter &shared();

    // Calls handler for every later post of name, until context is destroyed.
    QMetaObject::Connection observe(const QString &name, const QObject *context, Handler handler);

    void post(const QString &name, const QVariantMap &userInfo = {});

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
};

} // namespace Pemrox
