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
// and size limits refuse dangerous prompts, system folders and oversized
// requests at once, and everything else is put to the user in an
// application-modal Allow/Deny dialog. It never carries out a request.
//
// Outside requests are untrusted: a request equal to one whose dialog is open
// is refused without a second dialog, at most maxOpenDialogs stack, a dialog
// ignores keys for its first keyDelayMs (a keystroke meant for the terminal
// must not answer it) and shows long text elided. A folder is resolved when
// the request arrives and again when Allow is pressed; only the same checked
// real path is given back to open. One shared instance; the URL handler is its
// only caller. Tests may subclass it to answer themselves.
class SecurityConfirmationManager : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(bool allowed)>;
    // The real folder to open, as checked when Allow was pressed; nothing when refused.
    using PathAnswer = std::function<void(std::optional<QString> path)>;

    static constexpr int maxPromptCharacters = 10000;
    static constexpr int maxPathBytes = 4096;
    static constexpr int maxOpenDialogs = 3;
    static constexpr int keyDelayMs = 1000;
    // Longer request text is cut in the dialog, with the count of what is left out.
    static constexpr int maxShownCharacters = 20000;

    explicit SecurityConfirmationManager(QObject *parent = nullptr);
    static SecurityConfirmationManager &shared();

    // The folder the prompt's "@" mentions resolve against (the active tab's);
    // the prompt dialog lists the files they name. The home folder when unset.
    void setActiveFolderSource(std::function<QString()> source) { m_activeFolder = std::move(source); }

    // The answer comes later, on the main thread, exactly once.
    virtual void requestAIPromptConfirmation(const QString &prompt, PromptSource source, Answer answer);
    virtual void requestOpenPathConfirmation(const QString &path, const QString &source, PathAnswer answer);

    static bool isSafePrompt(const QString &prompt);
    static bool isSafePath(const QString &path);

    // The path with a leading "~" or "~user" expanded; anything else unchanged.
    static QString expandTilde(const QString &path);
    // The absolute real location of path: "~" expanded, links resolved for the
    // part that exists, the rest appended.
    static QString resolvedPath(const QString &path);
    // Number of user-perceived characters.
    static qsizetype characterCount(const QString &text);
    // text with control characters, line breaks and direction-changing
    // characters shown as visible marks, so the dialog cannot be made to show
    // something other than the request.
    static QString visibleText(const QString &text);
    // What the dialog shows of text: at most maxShownCharacters and a note of the rest.
    static QString elidedText(const QString &text);

    // Dialogs now open.
    int openDialogCount() const { return int(m_open.size()); }

private:
    // Opens the dialog unless an equal request is open or too many are; false when refused.
    bool ask(const QString &key, const QString &title, const QString &intro, const QString &request,
             const QString &detail, const QString &source, Answer answer);

    QStringList m_open;
    std::function<QString()> m_activeFolder;
};

} // namespace Pemrox
