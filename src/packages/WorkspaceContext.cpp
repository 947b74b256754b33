/*
 * Gathers a snapshot of the tab's folder and writes it as one entry, with the text parsing kept in
 * free functions that need no running process. WorkspaceCollection starts two background walks, du
 * and the rg search together; the end of rg leads to the blames one by one, then git status, then
 * git log. Each branch stores its part in m_data, sets its own flag and calls finishIfDone(), so
 * the branches may end in any order and the last one writes the entry. Ctrl+C sets m_stopped,
 * after which results are dropped and no further tool starts.
 */
#include "packages/WorkspaceContext.h"

#include "shell/ProcessRunner.h"
#include "shell/ShellEnvironmentCache.h"
#include "tab/BuiltinOutcome.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace Pemrox {

namespace {

// Cuts spaces and tabs only, unlike QString::trimmed(), so a carriage return or line feed at
// either end stays.
QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString joinedPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/'))
        return folder + name;
    return folder + u'/' + name;
}

// git's English texts, whatever the user's language.
const QMap<QString, QString> gitEnvironment{{u"LC_ALL"_qs, u"C"_qs}};

} // namespace

QStringList workspaceTodoSearchArguments()
{
    // --null ends the file name with a NUL, so a colon inside a name cannot be taken for the one
    // after the line number; parseTodoLine() depends on this. --max-count applies per file, so the
    // total is limited separately in searchTodos().
    return {u"--null"_qs,       u"--no-heading"_qs, u"--with-filename"_qs, u"--line-number"_qs, u"--max-count"_qs,
            u"6"_qs,            u"-i"_qs,           u"-e"_qs,              u"TODO|FIXME|BUG|OPTIMIZE|HACK"_qs};
}

QStringList workspaceBlameArguments(qint64 line, const QString &file)
{
    // The range names the same line twice, as in "12,12", so git blames just that line. The "--"
    // keeps a file name that starts with a dash from being read as an option.
    const QString number = QString::number(line);
    return {u"blame"_qs, u"-L"_qs, number + u',' + number, u"--porcelain"_qs, u"--"_qs, file};
}

QString todoTag(const QString &snippet)
{
    const QString upper = snippet.toUpper();
    for (const QString &tag : {u"FIXME"_qs, u"BUG"_qs, u"HACK"_qs, u"OPTIMIZE"_qs}) {
        if (upper.contains(tag))
            return tag;
    }
    return u"TODO"_qs;
}

std::optional<TodoItem> parseTodoLine(const QString &line, const QString &folder)
{
    const qsizetype nul = line.indexOf(QChar(0));
    if (nul <= 0)
        return std::nullopt;
    const QString filePart = line.left(nul);
    const QString rest = line.mid(nul + 1);
    const qsizetype colon = rest.indexOf(u':');
    if (colon <= 0 || colon + 1 >= rest.size())
        return std::nullopt;
    TodoItem item;
    item.path = filePart.startsWith(u'/') ? filePart : joinedPath(folder, filePart);
    item.file = relativeToFolder(item.path, folder);
    bool ok = false;
    const qint64 number = rest.left(colon).toLongLong(&ok);
    // A number that does not parse becomes 0, which blameNext() skips; the item is still listed,
    // without an author.
    item.line = ok ? number : 0;
    item.snippet = trimmedBlanks(rest.mid(colon + 1));
    item.tag = todoTag(item.snippet);
    return item;
}

std::optional<QString> blameAuthor(const QString &output)
{
    // The space at the end matters: the porcelain output also has "author-mail" and "author-time"
    // lines, which must not match.
    static const QString prefix = u"author "_qs;
    for (const QString &line : output.split(u'\n')) {
        if (line.startsWith(prefix))
            return trimmedBlanks(line.mid(prefix.size()));
    }
    return std::nullopt;
}

GitStatusSummary summarizeGitStatus(const QString &output, int exitCode)
{
    GitStatusSummary summary;
    // This branch name and zero counts are what a failed git status leaves, for instance outside a
    // repository.
    summary.branch = u"unknown"_qs;
    if (exitCode != 0)
        return summary;
    bool haveHeader = false;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u"##")) {
            if (haveHeader)
                continue;
            haveHeader = true;
            QString header = line;
            header.remove(u"## "_qs);
            // A repository without commits: the branch is the last word.
            static const QString noCommits = u"No commits yet on "_qs;
            static const QString initial = u"Initial commit on "_qs;
            if (header.startsWith(noCommits))
                header = header.mid(noCommits.size());
            else if (header.startsWith(initial))
                header = header.mid(initial.size());
            // "## main...origin/main [ahead 2, behind 1]" has lost its "## " by now. The first
            // word is "main...origin/main", cut at the dots to "main"; the bracket is split at the
            // comma and gives ahead 2 and behind 1. A "[gone]" matches neither word and leaves
            // both counts as they were.
            QString branch = header.section(u' ', 0, 0);
            const qsizetype dots = branch.indexOf(u"..."_qs);
            summary.branch = dots >= 0 ? branch.left(dots) : branch;
            const qsizetype open = header.indexOf(u'[');
            const qsizetype close = header.indexOf(u']');
            if (open >= 0 && close > open) {
                for (const QString &piece : header.mid(open + 1, close - open - 1).split(u',', Qt::SkipEmptyParts)) {
                    const QString part = trimmedBlanks(piece);
                    const qint64 count = part.section(u' ', -1).toLongLong();
                    if (part.startsWith(u"ahead"))
                        summary.ahead = count;
                    else if (part.startsWith(u"behind"))
                        summary.behind = count;
                }
            }
            continue;
        }
        summary.statusLines << line;
        if (trimmedBlanks(line).startsWith(u"??")) {
            ++summary.untracked;
            continue;
        }
        // The first column is the index, the second the working tree. "M  a" counts as staged, " M
        // a" as unstaged and "MM a" as both; untracked files were counted above and reach neither.
        if (line[0] != u' ')
            ++summary.staged;
        if (line.size() > 1 && line[1] != u' ')
            ++summary.unstaged;
    }
    return summary;
}

QString projectSizeFromDu(const QString &output)
{
    // du separates size and path with a tab, so "  1.2G", a tab and "." give "1.2G". Empty output
    // gives an empty size.
    return trimmedBlanks(output.section(u'\t', 0, 0)).trimmed();
}

QString lastCommitFromLog(const QString &output)
{
    // Output without text, as from a repository without commits, gives "Never".
    const QString first = output.trimmed().section(u'\n', 0, 0);
    return first.isEmpty() ? u"Never"_qs : first;
}

QStringList recentCommandLines(const ShellSession &session, int limit)
{
    QStringList lines;
    for (const HistoryEntry &entry : session.history()) {
        if (entry.type == EntryType::command)
            lines << entry.content;
    }
    // With 12 commands and a limit of 5 this starts at index 7. With 3 commands the difference is
    // negative and max() makes it 0, so all of them are kept.
    return lines.mid(std::max<qsizetype>(0, lines.size() - limit));
}

QString relativeToFolder(const QString &path, const QString &folder)
{
    // The slash belongs to the prefix, so folder "/w" is not cut from "/work/a". A path outside
    // the folder comes back unchanged.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix) ? path.mid(prefix.size()) : path;
}

QList<WorkspaceFile> recentWorkspaceFiles(const QString &folder, int limit)
{
    struct Dated
    {
        QString name;
        QDateTime modified;
    };
    QList<Dated> dated;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &info : entries) {
        if (info.fileName().startsWith(u'.'))
            continue;
        const QDateTime modified = info.lastModified();
        if (modified.isValid())
            dated.push_back({info.fileName(), modified});
    }
    // The entries arrive sorted by name, and the stable sort keeps that order among those with the
    // same modification time.
    std::stable_sort(dated.begin(), dated.end(),
                     [](const Dated &a, const Dated &b) { return a.modified > b.modified; });
    QList<WorkspaceFile> files;
    const QLocale locale;
    for (const Dated &entry : dated.mid(0, limit)) {
        WorkspaceFile file;
        file.name = entry.name;
        file.path = joinedPath(folder, entry.name);
        file.relativePath = relativeToFolder(file.path, folder);
        file.modifiedAt = locale.toString(entry.modified, u"MMM d HH:mm"_qs);
        files << file;
    }
    return files;
}

qint64 countWorkspaceEntries(const QString &folder, qint64 limit, std::optional<QDateTime> deadline,
                             const std::atomic<bool> *cancelled)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return 0;
    // No FollowSymlinks: a link is counted, never entered, so loops end.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    qint64 count = 0;
    while (count < limit && it.hasNext()) {
        it.next();
        ++count;
        // The flag and the clock are consulted once per 1024 entries to keep the walk fast. A
        // smaller tree is therefore counted to its end whatever the deadline says.
        if ((count & 0x3ff) == 0) {
            if (cancelled && cancelled->load())
                break;
            if (deadline && QDateTime::currentDateTimeUtc() >= *deadline)
                break;
        }
    }
    return count;
}

namespace {

// One /workspace run: rg, the blames, git status and git log one after
// another; du and the folder walks beside them (du on its own takes about as
// long as all the rest); a child of the tab's lifetime, gone after its entry.
class WorkspaceCollection final : public QObject
{
public:
    WorkspaceCollection(TabContext &tab, const CommandRun &run, ShellEnvironmentCache &cache)
        : QObject(tab.lifetime())
        , m_tab(tab)
        , m_run(run)
        , m_cache(cache)
        , m_cancelled(std::make_shared<std::atomic<bool>>(false))
    {
    }

    void start()
    {
        // The folder is read once and kept in m_folder, so every tool and walk describes the same
        // place even if the tab's folder changes meanwhile.
        m_tab.setInterruptHandler(m_run, [this] { stop(); });
        m_folder = m_tab.currentPath();
        m_data.workspacePath = m_folder;
        m_data.collectedAt = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm"_qs);
        startWalks();
        measureSize();
        searchTodos();
    }

private:
    bool active() const { return !m_stopped && m_tab.isRunActive(m_run); }

    void stop()
    {
        if (m_stopped)
            return;
        // The flag is set before the runners are killed, so a result caused by the kill finds
        // active() false and starts no further tool.
        m_stopped = true;
        m_cancelled->store(true);
        for (const QPointer<ProcessRunner> &runner : std::as_const(m_runners)) {
            if (runner)
                runner->kill();
        }
        deleteLater();
    }

    void startWalks()
    {
        // The background functions capture copies of the folder and the deadline and share the
        // cancel flag, and never touch this object, so a walk can outlast it.
        const QString folder = m_folder;
        runInBackground<QList<WorkspaceFile>>(
            this, [folder] { return recentWorkspaceFiles(folder); },
            [this](QList<WorkspaceFile> files) {
                m_data.recentFiles = std::move(files);
                m_haveFiles = true;
                finishIfDone();
            });
        const auto cancelled = m_cancelled;
        // The deadline is a fixed point in time, so any wait before the walk begins counts against
        // it too.
        const QDateTime deadline = QDateTime::currentDateTimeUtc().addSecs(workspaceToolTimeout.count());
        runInBackground<qint64>(
            this, [folder, cancelled, deadline] { return countWorkspaceEntries(folder, workspaceCountLimit, deadline, cancelled.get()); },
            [this](qint64 count) {
                m_data.totalFiles = count;
                m_haveCount = true;
                finishIfDone();
            });
    }

    // Runs one program in the folder; done gets its result while the run is active.
    ProcessRunner *runTool(const QString &program, const QStringList &arguments, bool git,
                           ProcessRunner::ChunkHandler onChunk, std::function<void(const ProcessResult &)> done,
                           std::optional<std::chrono::milliseconds> timeout = std::nullopt)
    {
        auto *runner = new ProcessRunner(m_cache, this);
        m_runners.append(runner);
        ProcessRequest request;
        request.program = program;
        request.arguments = arguments;
        request.workingDirectory = m_folder;
        if (git)
            request.extraEnvironment = gitEnvironment;
        // The runner is the timer's context, so the timer goes with it and cannot reach a runner
        // that has been deleted.
        if (timeout) {
            QTimer::singleShot(*timeout, runner, [runner] { runner->kill(); });
        }
        runner->start(request, std::move(onChunk), [this, runner, done = std::move(done)](const ProcessResult &result) {
            m_runners.removeAll(runner);
            runner->deleteLater();
            // Dropping the result here is what breaks the chain of tools, since each next one is
            // started from the done handler of the one before.
            if (active())
                done(result);
        });
        return runner;
    }

    void searchTodos()
    {
        auto buffer = std::make_shared<QString>();
        // The chunk handler needs the runner in order to stop it, but exists before runTool()
        // returns it; this shared holder is filled afterwards and reads as null until then.
        auto search = std::make_shared<QPointer<ProcessRunner>>();
        auto onChunk = [this, buffer, search](ProcessStream stream, const QString &chunk) {
            if (stream != ProcessStream::output || m_todos.size() >= workspaceTodoLimit)
                return;
            buffer->append(chunk);
            qsizetype start = 0;
            // Chunks can end in the middle of a line. If one brings "1:TO" and the next "DO x"
            // with a line feed, the first stays in the buffer and the second completes it. start
            // follows the last complete line, and the removal after the loop leaves just the
            // unfinished tail.
            for (qsizetype end = buffer->indexOf(u'\n'); end >= 0; end = buffer->indexOf(u'\n', start)) {
                const QString line = buffer->mid(start, end - start);
                start = end + 1;
                if (line.isEmpty())
                    continue;
                if (auto item = parseTodoLine(line, m_folder))
                    m_todos << *item;
                if (m_todos.size() >= workspaceTodoLimit) {
                    // Enough: the rest is neither read nor blamed.
                    if (*search)
                        (*search)->kill();
                    break;
                }
            }
            buffer->remove(0, start);
        };
        *search = runTool(u"rg"_qs, workspaceTodoSearchArguments(), false, onChunk, [this, buffer](const ProcessResult &) {
            // A last line without a line feed.
            if (m_todos.size() < workspaceTodoLimit && !buffer->isEmpty()) {
                if (auto item = parseTodoLine(*buffer, m_folder))
                    m_todos << *item;
            }
            // rg's exit code is not examined: it is 1 when nothing matches, and a search that
            // reached the limit was killed. Both go on with the items found.
            blameNext(0);
        });
    }

    void blameNext(qsizetype index)
    {
        // Items without a line number cannot be blamed. The list no longer grows at this point, so
        // the index stays valid from one blame to the next.
        while (index < m_todos.size() && m_todos[index].line <= 0)
            ++index;
        if (index >= m_todos.size()) {
            m_data.todos = m_todos;
            summarizeStatus();
            return;
        }
        const TodoItem &item = m_todos[index];
        runTool(u"git"_qs, workspaceBlameArguments(item.line, item.file), true, {},
                [this, index](const ProcessResult &result) {
                    // A failed blame, as for an untracked file, leaves the author unset and the
                    // chain goes on.
                    if (result.exitCode == 0)
                        m_todos[index].author = blameAuthor(result.output);
                    blameNext(index + 1);
                });
    }

    void summarizeStatus()
    {
        runTool(u"git"_qs, {u"status"_qs, u"-sb"_qs}, true, {}, [this](const ProcessResult &result) {
            m_data.gitStatus = summarizeGitStatus(result.output, result.exitCode);
            m_data.recentCommands = recentCommandLines(m_tab.session());
            readLastCommit();
        });
    }

    void measureSize()
    {
        runTool(
            u"du"_qs, {u"-sh"_qs, u"."_qs}, false, {},
            [this](const ProcessResult &result) {
                // The exit code is not looked at, and the flag is set even when du failed, so the
                // entry is not held back for want of a size.
                m_data.projectSize = projectSizeFromDu(result.output);
                m_haveSize = true;
                finishIfDone();
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(workspaceToolTimeout));
    }

    void readLastCommit()
    {
        runTool(u"git"_qs, {u"log"_qs, u"-1"_qs, u"--format=%cr"_qs}, true, {}, [this](const ProcessResult &result) {
            m_data.lastCommitAt = lastCommitFromLog(result.output);
            // git log is the last link of the chain that began with rg, so this one flag stands
            // for the search, the blames and the status as well.
            m_toolsDone = true;
            finishIfDone();
        });
    }

    void finishIfDone()
    {
        // Each branch calls this after setting its flag, and all but the last return here. The
        // flags are plain members, so they must be set on this object's thread, not inside the
        // background functions.
        if (!m_toolsDone || !m_haveSize || !m_haveFiles || !m_haveCount || !active())
            return;
        m_data.progress = 1.0;
        m_data.status = u"Ready"_qs;
        // A negative index means that no entry was written; the run then ends with a plain message
        // and exit code 1.
        if (m_tab.appendRecord(EntryType::workspaceContextUI, m_data) >= 0) {
            m_tab.completeCommand(m_run, 0);
        } else {
            m_tab.appendOutputEntry(u"Unable to encode workspace context.\n"_qs);
            m_tab.completeCommand(m_run, 1);
        }
        // Marks the collection as finished, so a later stop() returns at once. The deletion is
        // queued because this runs inside a callback of the object itself.
        m_stopped = true;
        deleteLater();
    }

    TabContext &m_tab;
    CommandRun m_run;
    ShellEnvironmentCache &m_cache;
    // Shared with the counting walk, which may still read it after this object is gone.
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QString m_folder;
    WorkspaceContextData m_data;
    QList<TodoItem> m_todos;
    // The tools still running, for stop() to kill; runTool() adds each one and its result handler
    // takes it out.
    QList<QPointer<ProcessRunner>> m_runners;
    bool m_stopped = false;
    bool m_toolsDone = false;
    bool m_haveSize = false;
    bool m_haveFiles = false;
    bool m_haveCount = false;
};

} // namespace

void showWorkspaceContext(TabContext &tab, const CommandRun &run, ShellEnvironmentCache *cache)
{
    // Nobody keeps this pointer: the collection is a child of the tab's lifetime and deletes
    // itself when it finishes or is stopped.
    auto *collection = new WorkspaceCollection(tab, run, cache ? *cache : ShellEnvironmentCache::shared());
    collection->start();
}

} // namespace Pemrox
