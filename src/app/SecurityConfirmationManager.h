#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Pemrox {

// Where an outside prompt request came from; the text is what the dialog shows.
enum class PromptSource { urlScheme, cli, unknown };
QString promptSourceText(PromptSource source);
std::optional<PromptSource> promptSourceFromText(QStringView text);

// Decides whether a folder open or an AI prompt that reached the app from
// outside (a URL of the app's scheme) may be carried out: a fixed block list
// refuses dangerous prompts and system folders at once, and everything else is
// put to the user in an application-modal Allow/Deny dialog. It never carries
// out a request and keeps nothing between requests. One shared instance; the
// URL handler is its only caller. Tests may subclass it to answer themselves.
class SecurityConfirmationManager : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(bool allowed)>;

    static constexpr int maxPromptCharacters = 10000;

    explicit SecurityConfirmationManager(QObject *parent = nullptr);
    static SecurityConfirmationManager &shared();

    // The answer comes later, on the main thread, exactly once.
    virtual void requestAIPromptConfirmation(const QString &prompt, PromptSource source, Answer answer);
    virtual void requestOpenPathConfirmation(const QString &path, const QString &source, Answer answer);

    static bool isSafePrompt(const QString &prompt);
    static bool isSafePath(const QString &path);

    // The path with a leading "~" or "~user" expanded; anything else unchanged.
    static QString expandTilde(const QString &path);
    // Number of user-perceived characters.
    static qsizetype characterCount(const QString &text);
    // text with control and direction-changing characters shown as visible marks,
    // so the dialog cannot be made to show something other than the request.
    static QString visibleText(const QString &text);

private:
    void ask(const QString &title, const QString &intro, const QString &request, const QString &source,
             Answer answer);
};

} // namespace Pemrox
