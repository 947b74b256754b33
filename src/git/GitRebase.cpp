#include "git/GitRebase.h"

#include "git/GitLineWords.h"
#include "platform/Uuid.h"
#include "session/PayloadRecords.h"
#include "shell/ShellQuote.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace Pemrox {

namespace {

const QChar fieldSeparator(0x1f);

GitRebaseBasePromptData basePrompt()
{
    return GitRebaseBasePromptData{u"HEAD~3"_qs,
                                   u"Pick a base commit (HEAD~N or branch name) to start editing your history."_qs};
}

void fail(TabContext &tab, const CommandRun &run)
{
    tab.appendOutputEntry(rebaseFailureText);
    tab.completeCommand(run, 1);
}

// The private folder of one todo file, removed with it.
class TodoFolder final : public QObject
{
public:
    // Being a child of parent, the folder is removed with it at the latest, even if nothing
    // deletes it earlier.
    explicit TodoFolder(QObject *parent)
        : QObject(parent)
        , m_dir(QDir::temp().filePath(u"pemrox-rebase-XXXXXX"_qs))
    {
    }
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir; // mode 0700
};

// Written to a new file only (never through an existing one), mode 0600.
std::optional<QString> writeTodo(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // NewOnly makes the open fail when the path already exists.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return file.errorString();
    // The flush brings a write error, such as a full disk, to light here, before git is started
    // with a truncated list.
    if (file.write(text) != text.size() || !file.flush())
        return file.errorString();
    file.close();
    return std::nullopt;
}

} // namespace

QString rebaseTodoText(const GitRebaseEditorData &data)
{
    QString text;
    for (const RebaseEntry &entry : data.entries) {
        // A subject is one line; a line break in a record would start a new todo line.
        QString subject = entry.message;
        subject.replace(u'\n', u' ').replace(u'\r', u' ');
        // One line per commit in the form git rebase reads: action, hash, subject, as in "pick
        // 1a2b3c4 Fix typo". The order of the entries is the order in which git applies them.
        text += QString::fromLatin1(enumText(entry.action).data(), qsizetype(enumText(entry.action).size())) + u' ' + entry.hash + u' ' + subject + u'\n';
    }
    return text;
}

QList<RebaseEntry> parseRebaseCommits(const QString &output)
{
    QList<RebaseEntry> entries;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(fieldSeparator);
        if (parts.size() < 4)
            continue;
        // The subject is the last field, so joining the rest restores any separator inside it.
        // Each commit starts as a pick, which leaves the history as it is until the user edits the
        // list.
        entries.push_back(RebaseEntry{parts.at(0), parts.at(1), parts.mid(3).join(fieldSeparator), parts.at(2),
                                      RebaseAction::pick});
    }
    return entries;
}

QStringList rebaseBaseCheckArguments(const QString &base)
{
    // The suffix makes git resolve the base down to a commit: an annotated tag gives the commit it
    // points to, while a tree or file fails. After --end-of-options a base that begins with "-"
    // can't act as an option.
    return {u"rev-parse"_qs, u"--verify"_qs, u"--quiet"_qs, u"--end-of-options"_qs, base + u"^{commit}"_qs};
}

void launchInteractiveRebase(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line)
{
    const auto base = rebaseBaseOfLine(line);
    if (!base) {
        tab.appendRecord(EntryType::gitRebaseBaseUI, basePrompt());
        tab.completeCommand(run, 0);
        return;
    }
    git.run(tab, run, rebaseBaseCheckArguments(*base), [git, &tab, run, base = *base](const ProcessResult &check) {
        const QString hash = check.output.trimmed();
        if (check.exitCode != 0 || hash.isEmpty())
            return fail(tab, run);
        const QStringList log{u"log"_qs, u"--reverse"_qs, u"--format=%H%x1f%h%x1f%an%x1f%s"_qs,
                              u"--end-of-options"_qs, hash + u"..HEAD"_qs};
        git.run(tab, run, log, [&tab, run, base](const ProcessResult &result) {
            if (result.exitCode != 0)
                return fail(tab, run);
            tab.appendRecord(EntryType::gitRebaseUI, GitRebaseEditorData{base, parseRebaseCommits(result.output)});
            tab.completeCommand(run, 0);
        });
    });
}

void startInteractiveRebase(TabContext &tab, const GitRebaseEditorData &data,
                            std::function<void(const CommandRun &run)> started, const GitRunner &git,
                            const QString &folder)
{
    // Tells the caller that no command began, by way of a default CommandRun; started may be
    // empty.
    const auto notStarted = [started] {
        if (started)
            started(CommandRun{});
    };
    // A base that begins with "-" would be an option of git rebase.
    if (data.baseBranch.trimmed().isEmpty() || data.baseBranch.startsWith(u'-')) {
        tab.appendOutputEntry(rebaseFailureText);
        return notStarted();
    }
    QPointer<QObject> lifetime(tab.lifetime());
    // Checked anew, since the base may have been changed or removed while the card was open.
    git.runDetached(tab.lifetime(), folder.isEmpty() ? tab.currentPath() : folder, rebaseBaseCheckArguments(data.baseBranch),
                    [&tab, lifetime, data, started, notStarted, runFolder = folder](const ProcessResult &check) {
                        // The lambda holds tab by reference, so this test has to come before any
                        // use of it.
                        if (!lifetime)
                            return;
                        if (check.exitCode != 0 || check.output.trimmed().isEmpty()) {
                            tab.appendOutputEntry(rebaseFailureText);
                            return notStarted();
                        }
                        auto *todo = new TodoFolder(tab.lifetime());
                        const QString path = todo->filePath(u"pemrox_rebase_todo_"_qs + newUuidText());
                        // Validity is tested before writing, because without a folder the path
                        // leads nowhere useful.
                        const auto error = todo->isValid() ? writeTodo(path, rebaseTodoText(data).toUtf8())
                                                           : std::optional(u"Cannot create a private folder"_qs);
                        if (error) {
                            // Nothing will run that could remove the folder later, so it goes now.
                            delete todo;
                            tab.appendOutputEntry(u"Failed to write rebase todo file: "_qs + *error + u'\n');
                            return notStarted();
                        }
                        const QString line = u"GIT_SEQUENCE_EDITOR="_qs + shellQuote(u"cp "_qs + shellQuote(path))
                                           + u" git rebase -i "_qs + shellQuote(data.baseBranch);
                        // A given folder is also where the base was checked, so the command must
                        // begin there and not in the tab's current path.
                        const CommandRun run = runFolder.isEmpty() ? tab.beginCommand(line) : tab.beginCommandIn(line, runFolder);
                        // The tab's lifetime object may delete the folder first; the guard is then
                        // null and deleting it does nothing.
                        QPointer<TodoFolder> guard(todo);
                        tab.runInPTY(run, line, [guard] { delete guard.data(); });
                        if (started)
                            started(run);
                    });
}

} // namespace Pemrox
