/*
 * Sorts an incoming URL by its host and turns it into at most one request. For "open" and "ai" the
 * notification is posted from the confirmation manager's callback, not from handleIncomingURL
 * itself; "auth" needs setAuthCallback to have been called before. Answers may come late, so the
 * callbacks hold QPointers and do nothing once their target is gone.
 */
#include "app/UrlEventHandler.h"
#include "platform/Diagnostics.h"
#include "platform/Logging.h"

#include "platform/NotificationCenter.h"
#include "platform/VisibleText.h"

#include <QPointer>
#include <QUrlQuery>

#include <cstdio>

namespace Pemrox {

using namespace Qt::StringLiterals;

UrlEventHandler::UrlEventHandler(SecurityConfirmationManager &confirmation, NotificationCenter &notifications,
                                 QObject *parent)
    : QObject(parent)
    , m_confirmation(confirmation)
    , m_notifications(notifications)
{
}

void UrlEventHandler::print(const QString &text) const
{
    // Parts of the request are in the line: no escape byte of it reaches the terminal.
    const QString line = visibleText(text);
    // A printer that was set replaces the diagnostic output.
    if (m_print) {
        m_print(line);
        return;
    }
    printDiagnostic(lcApp, line);
}

std::optional<QString> UrlEventHandler::queryValue(const QUrl &url, const QString &name)
{
    if (!url.hasQuery())
        return std::nullopt;
    // The raw query, so each value is decoded exactly once.
    const QUrlQuery query(url.query(QUrl::FullyEncoded));
    for (const auto &item : query.queryItems(QUrl::FullyEncoded)) {
        if (item.first != name)
            continue;
        // Decoding once turns "%2541" into "%41"; a second pass would make it "A".
        const QString value = QUrl::fromPercentEncoding(item.second.toUtf8());
        // An empty first match ends the search; a later item of the same name is not tried.
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

void UrlEventHandler::handleIncomingURL(const QUrl &url)
{
    // QUrl stores scheme and host in lower case, so the comparisons here need no case folding.
    if (!url.isValid() || url.scheme() != scheme)
        return;
    const QString host = url.host();
    if (host == u"auth") {
        if (!m_auth) {
            // Without a callback only this fixed text is printed, with no part of the URL.
            print(u"OAuth callback error: sign-in is not available in this build"_s);
            return;
        }
        QPointer<UrlEventHandler> self(this);
        m_auth(url, [self](std::optional<QString> error) {
            if (self && error)
                self->print(u"OAuth callback error: "_s + *error);
        });
        return;
    }
    if (host == u"open") {
        const auto path = queryValue(url, u"path"_s);
        if (!path)
            return;
        QPointer<NotificationCenter> center(&m_notifications);
        // The folder opened is the real one that was checked when Allow was pressed.
        m_confirmation.requestOpenPathConfirmation(*path, sourceText, [center](std::optional<QString> checked) {
            if (checked && center)
                center->post(Notifications::openPath, {{u"path"_s, *checked}});
        });
        return;
    }
    if (host == u"ai") {
        const auto prompt = queryValue(url, u"prompt"_s);
        if (!prompt)
            return;
        QPointer<NotificationCenter> center(&m_notifications);
        // The lambda keeps its own copy of the prompt, as the local one is gone when a later
        // answer arrives.
        m_confirmation.requestAIPromptConfirmation(*prompt, PromptSource::urlScheme,
                                                   [center, prompt = *prompt](bool allowed) {
                                                       if (allowed && center)
                                                           center->post(Notifications::sendAIPrompt,
                                                                        {{u"prompt"_s, prompt}});
                                                   });
        return;
    }
    // Prints the host alone, leaving path and query out of the line.
    print(u"Unknown URL host: "_s + (host.isEmpty() ? u"nil"_s : host));
}

} // namespace Pemrox
