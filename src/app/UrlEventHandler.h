#pragma once

#include "app/SecurityConfirmationManager.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace Pemrox {

class NotificationCenter;

// Answers URLs of the app's own scheme: "open" (query item "path") and "ai"
// (query item "prompt") go through the confirmation manager and only an
// approved request is posted as "openPath" or "sendAIPrompt"; "auth" goes to
// the account service's sign-in callback, whose URL is never printed. Owned by
// the app delegate; URLs come from the command line and from later launches
// over D-Bus.
class UrlEventHandler final : public QObject
{
    Q_OBJECT

public:
    static inline const QString scheme = QStringLiteral("pemrox");
    static inline const QString sourceText = QStringLiteral("URL Scheme");

    // Hands the whole callback URL to the account service; done gets an error text or nothing.
    using AuthCallback = std::function<void(const QUrl &url, std::function<void(std::optional<QString> error)> done)>;
    using Printer = std::function<void(const QString &line)>;

    UrlEventHandler(SecurityConfirmationManager &confirmation, NotificationCenter &notifications,
                    QObject *parent = nullptr);

    void setAuthCallback(AuthCallback callback) { m_auth = std::move(callback); }
    void setPrinter(Printer printer) { m_print = std::move(printer); }

    void handleIncomingURL(const QUrl &url);

    // The value of the first query item called name, percent-decoded once; nothing when absent or empty.
    static std::optional<QString> queryValue(const QUrl &url, const QString &name);

private:
    void print(const QString &line) const;

    SecurityConfirmationManager &m_confirmation;
    NotificationCenter &m_notifications;
    AuthCallback m_auth;
    Printer m_print;
};

} // namespace Pemrox
