#pragma once

#include "appearance/ThemeManager.h"
#include "session/GitInteractiveRecords.h"
#include "terminal/TerminalViewModel.h"

#include <QPointer>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace Pemrox {



// The callbacks that cards hand back to their tab. Cards never run commands
// themselves: each action calls one operation of the tab's view model, and
// anything that came from a record is checked before it reaches a command
// line. One per tab transcript; holds the tab weakly, so a card that outlives
// its tab does nothing.
class CardActions final
{
public:
    CardActions(TerminalViewModel &viewModel, ThemeManager &themeManager);

    // The actions of one card: its git lines run in the folder its entry was
    // made in, not the tab's folder of the moment; when that folder is gone
    // they run nothing and an error entry says so.
    CardActions forEntry(const QString &entryId) const;
    static QString folderGoneText(const QString &folder);

    TerminalViewModel *viewModel() const { return m_viewModel.data(); }
    ThemeManager &themeManager() const { return *m_themeManager; }

    // Runs the line as if the user had typed it and pressed Return.
    void submitCommandLine(const QString &line);
    // Hands the line to the tab's router without a command entry of its own;
    // the transcript shows what the route appends.
    void dispatchShellCommand(const QString &line);
    // Makes an existing folder (relative to the current one) the tab's folder;
    // false, with an error entry, when it is not a folder.
    bool changeDirectory(const QString &path);
    // Lists a folder as a new command "ls" of the tab: the folder becomes the
    // tab's folder first (the line never holds the path). False, with
    // changeDirectory's error entry and nothing run, when it is not a folder.
    bool listFolder(const QString &path);
    // The tab's folder without a listing: "→ " + path in the transcript.
    void setCurrentDirectory(const QString &path);
    // "Opening: " + path in the transcript, then the default application.
    void openFile(const QString &path);
    // The same for a file whose name is not valid UTF-8: shownPath is what the
    // line says, nativePath its bytes percent-encoded as in a file URL.
    void openNativeFile(const QString &shownPath, const QString &nativePath);
    // A folder whose name is not valid UTF-8 cannot be the tab's folder (a
    // text path): an error entry says so, and nothing else happens.
    void refuseNativeFolder(const QString &shownPath);

    // "git stash apply|pop|drop " + reference. Only a reference of the form
    // stash@{N} goes on; anything else gives an error entry and false. With
    // the stash commit's hash the line runs only while the reference still
    // names that commit (else an output entry says the list changed).
    bool applyStash(const QString &reference, const std::optional<QString> &hash = std::nullopt)
    {
        return runStash(u"git stash apply "_qs, reference, hash);
    }
    bool popStash(const QString &reference, const std::optional<QString> &hash = std::nullopt)
    {
        return runStash(u"git stash pop "_qs, reference, hash);
    }
    bool dropStash(const QString &reference, const std::optional<QString> &hash = std::nullopt)
    {
        return runStash(u"git stash drop "_qs, reference, hash);
    }
    static bool isStashReference(QStringView reference);

    // Starts "git rebase -i " + base as a command of the tab. Blanks and line
    // breaks around the base are dropped; an empty base does nothing; a base
    // that is not a revision gives an error entry and false.
    bool confirmRebaseBase(const QString &base);
    static bool isRevision(QStringView revision);

    // The blame of a file of the tab's folder, for the blame browser: git runs
    // off the main thread; done is not called once context is gone.
    void fetchGitBlame(QObject *context, const QString &file, std::function<void(std::optional<GitBlameData>)> done);
    // The conflict resolver's save: writes the kept sides, then stages the
    // file with "git add" as a command of the tab (its card follows).
    void saveConflictResolution(const GitConflictData &data);
    // The rebase editor's start, on the next turn of the event loop.
    void startInteractiveRebase(const GitRebaseEditorData &data);

    // Reruns a push card's executed line with "--force-with-lease" after
    // "git push", as a command of its own; the input bar is left alone. A line
    // that is not a simple "git push ..." line runs nothing: an error entry
    // says why, and false.
    bool retryPushWithForceWithLease(const QString &executedCommand);
    // That line, or nothing when it may not run.
    static std::optional<QString> forceWithLeaseLine(const QString &executedCommand);

    // The key goes to the program on the tab's pseudo-terminal; false when
    // none runs or the key belongs to the window.
    bool writePTYKey(const TerminalKey &key);

    // Does nothing: what a card's cancel button is given.
    static void ignore() {}

private:
    bool runStash(const QString &command, const QString &reference, const std::optional<QString> &hash);
    void appendError(const QString &text);
    // Where the card's actions run: its entry's folder (the tab's when it has
    // none); nothing, with an error entry, when that folder is gone.
    std::optional<QString> actionFolder();

    QPointer<TerminalViewModel> m_viewModel;
    QPointer<ThemeManager> m_themeManager;
    QString m_entryId;
};

} // namespace Pemrox
