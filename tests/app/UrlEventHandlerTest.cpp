#include "app/UrlEventHandler.h"

#include "platform/NotificationCenter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

// Answers every request at once with a fixed answer and remembers what was asked.
class AnsweringConfirmation final : public SecurityConfirmationManager
{
public:
    bool answer = true;
    QStringList asked; // "path|source" or "prompt|source"

    // Overriding both request methods keeps the real dialogs out of these tests. The log entry is
    // made before done runs, so a request is recorded whether it is then allowed or denied.
    void requestAIPromptConfirmation(const QString &prompt, PromptSource source, Answer done) override
    {
        asked.append(u"prompt:"_s + prompt + u'|' + promptSourceText(source));
        done(answer);
    }
    void requestOpenPathConfirmation(const QString &path, const QString &source, PathAnswer done) override
    {
        asked.append(u"path:"_s + path + u'|' + source);
        // A denied path is reported as an empty optional, whereas a prompt gets a plain bool.
        done(answer ? std::optional(path) : std::nullopt);
    }
};

// One URL with the traces it should leave. The same row serves the allowed and the denied test:
// asked and printed must match in both, while posted applies to the allowed one.
struct UrlCase
{
    const char *name;
    const char *url;
    QStringList asked;   // what the confirmation was asked
    QStringList posted;  // notifications after Allow: "name=value"
    QStringList printed;
};

std::ostream &operator<<(std::ostream &out, const UrlCase &c)
{
    return out << c.url;
}

class UrlDispatch : public ::testing::TestWithParam<UrlCase>
{
protected:
    UrlDispatch()
        : handler(confirmation, notifications)
    {
        // Captures printed lines in a list so they can be compared. The two observers below do the
        // same for notifications, adding the name so that a request posted under the wrong one
        // shows up.
        handler.setPrinter([this](const QString &line) { printed.append(line); });
        notifications.observe(Notifications::openPath, &notifications, [this](const QVariantMap &info) {
            posted.append(u"openPath="_s + info.value(u"path"_s).toString());
        });
        notifications.observe(Notifications::sendAIPrompt, &notifications, [this](const QVariantMap &info) {
            posted.append(u"sendAIPrompt="_s + info.value(u"prompt"_s).toString());
        });
    }

    // The confirmation and the notification centre are declared before the handler because the
    // handler is constructed from them, and members are built in order of declaration.
    AnsweringConfirmation confirmation;
    NotificationCenter notifications;
    UrlEventHandler handler;
    QStringList posted;
    QStringList printed;
};

TEST_P(UrlDispatch, AllowedRequestIsPosted)
{
    handler.handleIncomingURL(QUrl(QString::fromUtf8(GetParam().url)));
    EXPECT_EQ(confirmation.asked, GetParam().asked);
    EXPECT_EQ(posted, GetParam().posted);
    EXPECT_EQ(printed, GetParam().printed);
}

// Denial changes nothing but the posting: the question is still asked, and lines about unknown
// hosts are still printed because they do not depend on an answer.
TEST_P(UrlDispatch, DeniedRequestPostsNothing)
{
    confirmation.answer = false;
    handler.handleIncomingURL(QUrl(QString::fromUtf8(GetParam().url)));
    EXPECT_EQ(confirmation.asked, GetParam().asked);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(printed, GetParam().printed);
}

// Values are decoded exactly once: a%252Fb becomes a%2Fb, and a second pass would wrongly turn it
// into a/b. In x%26y%3Dz the encoded & and = belong to the value and must not split the query. A
// missing or empty path ends silently, an unknown host prints a line, and another scheme is
// ignored although its host and path would otherwise fit.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlDispatch,
    ::testing::Values(
        UrlCase{"openPath", "pemrox://open?path=%2Ftmp%2Fproject", {u"path:/tmp/project|URL Scheme"_s},
                {u"openPath=/tmp/project"_s}, {}},
        // Decoded once: a literal percent sign arrives intact.
        UrlCase{"promptWithPercent", "pemrox://ai?prompt=100%25%20sure", {u"prompt:100% sure|URL Scheme"_s},
                {u"sendAIPrompt=100% sure"_s}, {}},
        UrlCase{"encodedEscapeStaysText", "pemrox://ai?prompt=a%252Fb", {u"prompt:a%2Fb|URL Scheme"_s},
                {u"sendAIPrompt=a%2Fb"_s}, {}},
        UrlCase{"firstPathWins", "pemrox://open?path=%2Fa&path=%2Fb", {u"path:/a|URL Scheme"_s},
                {u"openPath=/a"_s}, {}},
        UrlCase{"ampersandInValue", "pemrox://ai?prompt=x%26y%3Dz", {u"prompt:x&y=z|URL Scheme"_s},
                {u"sendAIPrompt=x&y=z"_s}, {}},
        UrlCase{"openWithoutQuery", "pemrox://open", {}, {}, {}},
        UrlCase{"openWithOtherItems", "pemrox://open?folder=%2Fa", {}, {}, {}},
        UrlCase{"openWithEmptyValue", "pemrox://open?path=", {}, {}, {}},
        UrlCase{"unknownHost", "pemrox://settings", {}, {}, {u"Unknown URL host: settings"_s}},
        UrlCase{"noHost", "pemrox:open", {}, {}, {u"Unknown URL host: nil"_s}},
        UrlCase{"otherScheme", "https://open?path=%2Ftmp", {}, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(UrlAuth, CallbackGetsTheWholeUrlAndAFailureNeverPrintsIt)
{
    AnsweringConfirmation confirmation;
    NotificationCenter notifications;
    UrlEventHandler handler(confirmation, notifications);
    QStringList printed;
    handler.setPrinter([&](const QString &line) { printed.append(line); });
    QUrl received;
    // Calling done with a text reports a failure, and the handler prints that text after its own
    // prefix. The callback receives the URL with its tokens, so the checks below make sure that
    // none of them reach the printed line.
    handler.setAuthCallback([&](const QUrl &url, auto done) {
        received = url;
        done(u"No sign-in is waiting for this callback"_s);
    });
    const QUrl url(u"pemrox://auth?token=secret-access&refresh_token=secret-refresh"_s);
    handler.handleIncomingURL(url);
    EXPECT_EQ(received, url);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed.first(), u"OAuth callback error: No sign-in is waiting for this callback"_s);
    EXPECT_FALSE(printed.first().contains(u"secret"));
    // Sign-in URLs do not go through the confirmation, so nothing may have been asked.
    EXPECT_TRUE(confirmation.asked.isEmpty());

    // Text of the request in a printed line never carries a raw escape byte.
    printed.clear();
    // The error text carries an escape and a bell character, which a terminal would act on. They
    // must be printed as the symbols U+241B and U+2407, each 0x2400 plus the original code.
    handler.setAuthCallback([](const QUrl &, auto done) { done(u"bad \u001B]0;owned\u0007 token"_s); });
    handler.handleIncomingURL(url);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed.first(), u"OAuth callback error: bad \u241B]0;owned\u2407 token"_s);
}

} // namespace
} // namespace Pemrox::Test
