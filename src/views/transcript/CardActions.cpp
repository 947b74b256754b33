/*
 * Carries out what the cards' buttons ask for by passing it to the tab's view model. A copy made
 * by forEntry is tied to one transcript entry, and actionFolder then picks the folder that entry
 * was made in, so a git action still runs there after the tab has moved on. Actions that need a
 * folder get it before they begin a run, so a refusal leaves no half-started run. Refusals appear
 * as error entries in the transcript; without a view model the actions do nothing.
 */
#include "views/transcript/CardActions.h"

#include "appearance/ThemeManager.h"
#include "git/GitConflicts.h"
#include "git/GitListings.h"
#include "git/GitRebase.h"
#include "git/GitStashCheck.h"
#include "tab/CommandEntryPoints.h"
#include "terminal/FileViewer.h"
#include "terminal/ShellCommandRouter.h"

#include <QDir>
#include <QUrl>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace Pemrox {

CardActions::CardActions(TerminalViewModel &viewModel, ThemeManager &themeManager)
    : m_viewModel(&viewModel)
    , m_themeManager(&themeManager)
{
}

// Returns a copy, so the original keeps its own entry id and one object can serve many cards.
CardActions CardActions::forEntry(const QString &entryId) const
{
    CardActions actions = *this;
    actions.m_entryId = entryId;
    return actions;
}

QString CardActions::folderGoneText(const QString &folder)
{
    return u"The folder this card was made in no longer exists: "_qs + folder;
}

// Starts from the tab's current folder and replaces it with the entry's recorded path, if the
// entry is found and has one. A folder that no longer exists appends an error here, so callers
// just return when they get no value.
std::optional<QString> CardActions::actionFolder()
{
    if (!m_viewModel)
        return std::nullopt;
    QString folder = m_viewModel->currentPath();
    const ShellSession &session = m_viewModel->session();
    if (const qsizetype index = session.indexOf(m_entryId); !m_entryId.isEmpty() && index >= 0) {
        if (const auto &path = session.history().at(index).path)
            folder = *path;
    }
    if (!QFileInfo(folder).isDir()) {
        appendError(folderGoneText(folder));
        return std::nullopt;
    }
    return folder;
}

// Takes the same way as typed input, so whatever stood in the input is replaced.
// dispatchShellCommand below leaves the input alone.
void CardActions::submitCommandLine(const QString &line)
{
    if (!m_viewModel)
        return;
    m_viewModel->updateInput(line);
    m_viewModel->executeCurrentInput();
}

void CardActions::dispatchShellCommand(const QString &line)
{
    if (!m_viewModel)
        return;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return;
    // A run with no command entry: the route still completes it exactly once.
    const CommandRun run = m_viewModel->beginRun(QString(), trimmed);
    m_viewModel->dispatchShellCommand(run, trimmed);
}

bool CardActions::changeDirectory(const QString &path)
{
    if (!m_viewModel)
        return false;
    // A relative path is resolved against the tab's folder and an absolute one is taken as it is.
    // An empty path would resolve to the tab's folder itself, so it is refused separately.
    const QFileInfo info(QDir(m_viewModel->currentPath()), path);
    if (path.isEmpty() || !info.isDir()) {
        appendError(u"cd: no such directory: "_qs + path);
        return false;
    }
    // Cleaning removes dot segments by text alone: "../b" seen from /home/a becomes /home/b.
    m_viewModel->setCurrentPath(QDir::cleanPath(info.absoluteFilePath()));
    return true;
}

bool CardActions::listFolder(const QString &path)
{
    // The folder changes before the command begins, so the listing runs in the new folder, and a
    // failed change starts no run.
    if (!m_viewModel || !changeDirectory(path))
        return false;
    const QString line = u"ls"_qs;
    const CommandRun run = m_viewModel->beginCommand(line);
    m_viewModel->dispatchShellCommand(run, line);
    return true;
}

void CardActions::setCurrentDirectory(const QString &path)
{
    if (m_viewModel)
        Pemrox::setCurrentDirectory(*m_viewModel, path);
}

void CardActions::openFile(const QString &path)
{
    if (m_viewModel)
        Pemrox::openFile(*m_viewModel, path);
}

void CardActions::openNativeFile(const QString &shownPath, const QString &nativePath)
{
    if (!m_viewModel)
        return;
    m_viewModel->appendOutputEntry(u"Opening: "_qs + shownPath + u'\n');
    m_viewModel->openUrl(QUrl::fromEncoded("file://" + nativePath.toLatin1(), QUrl::StrictMode));
}

void CardActions::refuseNativeFolder(const QString &shownPath)
{
    appendError(u"cd: "_qs + shownPath + u": the folder's name is not valid UTF-8, so it cannot be the tab's folder"_qs);
}

bool CardActions::isStashReference(QStringView reference)
{
    return Pemrox::isStashReference(reference);
}

// The reference is checked before it is joined to the command. True means that the run was
// started; with a hash, the stash action itself still depends on the check.
bool CardActions::runStash(const QString &command, const QString &reference, const std::optional<QString> &hash)
{
    if (!m_viewModel)
        return false;
    if (!isStashReference(reference)) {
        appendError(u"Invalid stash reference: "_qs + reference);
        return false;
    }
    const auto folder = actionFolder();
    if (!folder)
        return false;
    // The two parts are joined without a separator, so command has to end in a space.
    const QString line = command + reference;
    // The check and the action share one run without a command entry.
    const CommandRun run = m_viewModel->beginRun(QString(), line, *folder);
    if (!hash) {
        m_viewModel->dispatchShellCommand(run, line);
        return true;
    }
    // The callback may run later, so it holds copies of the run and the line and tests the view
    // model again.
    runIfStashUnchanged(*m_viewModel, run, reference, *hash,
                        [viewModel = m_viewModel, run, line] {
                            if (viewModel)
                                viewModel->dispatchShellCommand(run, line);
                        });
    return true;
}

bool CardActions::isRevision(QStringView revision)
{
    // Names, hashes and the suffixes git reads (~N, ^N, @{N}); no leading "-",
    // so a base can never become an option, and nothing the shell would act on.
    static const QRegularExpression pattern(u"^[A-Za-z0-9_][A-Za-z0-9_./~^@{}+-]*$"_qs);
    // The pattern allows single dots, as in v1.2, and so would also let a range through; the
    // second test refuses main..topic.
    return pattern.match(revision).hasMatch() && !revision.contains(u".."_qs);
}

bool CardActions::confirmRebaseBase(const QString &base)
{
    if (!m_viewModel)
        return false;
    const QString trimmed = base.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (!isRevision(trimmed)) {
        appendError(u"Invalid rebase base: "_qs + trimmed);
        return false;
    }
    const auto folder = actionFolder();
    if (!folder)
        return false;
    const QString line = u"git rebase -i "_qs + trimmed;
    const CommandRun run = m_viewModel->beginCommandIn(line, *folder);
    // The input and the suggestions are cleared only once every check has passed, so a refused
    // base leaves them as they were.
    m_viewModel->setCurrentInput(QString());
    m_viewModel->closeSuggestions();
    m_viewModel->dispatchShellCommand(run, line);
    return true;
}

// Puts the option right after "git push ", ahead of the other arguments: "git push origin main"
// becomes "git push --force-with-lease origin main". A line that already has the option, with or
// without a value, comes back trimmed but otherwise unchanged.
std::optional<QString> CardActions::forceWithLeaseLine(const QString &executedCommand)
{
    const QString line = executedCommand.trimmed();
    const QString push = u"git push "_qs;
    if (!line.startsWith(push) || !isSimpleCommandLine(line))
        return std::nullopt;
    static const QRegularExpression lease(u"(^|\\s)--force-with-lease(=|\\s|$)"_qs);
    if (lease.match(line).hasMatch())
        return line;
    return push + u"--force-with-lease "_qs + line.mid(push.size()).trimmed();
}

bool CardActions::retryPushWithForceWithLease(const QString &executedCommand)
{
    if (!m_viewModel)
        return false;
    const auto line = forceWithLeaseLine(executedCommand);
    if (!line) {
        appendError(u"Not retried: \"%1\" is not a plain git push line"_qs.arg(executedCommand.trimmed()));
        return false;
    }
    const auto folder = actionFolder();
    if (!folder)
        return false;
    const CommandRun run = m_viewModel->beginCommandIn(*line, *folder);
    m_viewModel->dispatchShellCommand(run, *line);
    return true;
}

bool CardActions::writePTYKey(const TerminalKey &key)
{
    return m_viewModel && m_viewModel->writePTYKey(key);
}

void CardActions::fetchGitBlame(QObject *context, const QString &file,
                                std::function<void(std::optional<GitBlameData>)> done)
{
    // When no folder is available, done is not called.
    const auto folder = actionFolder();
    if (!folder)
        return;
    Pemrox::fetchGitBlame(context, *folder, file, std::move(done));
}

namespace {

// The save's "git add" goes through the tab's router like a typed line, so
// it reaches whichever git entry points the tab has.
class RouterEntryPoints final : public CommandEntryPoints
{
public:
    explicit RouterEntryPoints(TerminalViewModel &viewModel)
        : m_viewModel(viewModel)
    {
    }
    void runGitGenericCommand(TabContext &, const CommandRun &run, const QString &line, const QString &) override
    {
        // The run and line are all the router needs, so the tab context and the last argument go
        // unused.
        m_viewModel.dispatchShellCommand(run, line);
    }

private:
    TerminalViewModel &m_viewModel;
};

} // namespace

void CardActions::saveConflictResolution(const GitConflictData &data)
{
    // A folder is returned only while the view model exists, so it can be dereferenced below
    // without another test.
    const auto folder = actionFolder();
    if (!folder)
        return;
    RouterEntryPoints entryPoints(*m_viewModel);
    Pemrox::saveConflictResolution(*m_viewModel, entryPoints, data, *folder);
}

void CardActions::startInteractiveRebase(const GitRebaseEditorData &data)
{
    const auto folder = actionFolder();
    if (!folder)
        return;
    // The rebase starts from the event loop, after the caller has returned. Data and folder are
    // captured by value, so a folder change in between has no effect, and the view model as
    // context drops the call if it is destroyed first.
    QTimer::singleShot(0, m_viewModel.data(), [viewModel = m_viewModel, data, folder = *folder] {
        if (viewModel)
            Pemrox::startInteractiveRebase(*viewModel, data, {}, GitRunner(), folder);
    });
}

void CardActions::appendError(const QString &text)
{
    if (m_viewModel)
        m_viewModel->appendTypedEntry(EntryType::error, text);
}

} // namespace Pemrox
