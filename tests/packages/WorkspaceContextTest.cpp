// The /workspace collection: its parsers, and whole runs in real folders and
// git repositories (made here with fixed authors and dates), through the fake
// tab and through the headless driver.
#include "packages/WorkspaceContext.h"

#include "session/PayloadRecords.h"

#include "FakeTabContext.h"
#include "Tabctl.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Makes missing parent folders, and replaces an existing file, as WriteOnly alone truncates. A
// short write counts as failure too.
bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// git in folder as a fixed author at a fixed date.
QString git(const QString &folder, const QStringList &arguments, const QString &author = u"Ann Author"_qs)
{
    QProcess process;
    // Starts from the inherited environment so that PATH and HOME stay. The identity variables
    // below let commits work without a configured user, and LC_ALL=C keeps git's messages
    // untranslated.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GIT_AUTHOR_NAME"_qs, author);
    environment.insert(u"GIT_AUTHOR_EMAIL"_qs, u"author@example.com"_qs);
    environment.insert(u"GIT_COMMITTER_NAME"_qs, author);
    environment.insert(u"GIT_COMMITTER_EMAIL"_qs, u"author@example.com"_qs);
    environment.insert(u"GIT_AUTHOR_DATE"_qs, u"2024-01-02T03:04:05Z"_qs);
    environment.insert(u"GIT_COMMITTER_DATE"_qs, u"2024-01-02T03:04:05Z"_qs);
    environment.insert(u"LC_ALL"_qs, u"C"_qs);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(u"git"_qs, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    // Any non-zero status fails the test with git's own message but does not stop it, as the
    // function returns a value and cannot use a fatal assertion.
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// add -A takes in untracked, changed and deleted files, so whatever should stay uncommitted must
// be written after this call.
void commitAll(const QString &folder, const QString &message, const QString &author = u"Ann Author"_qs)
{
    git(folder, {u"add"_qs, u"-A"_qs}, author);
    git(folder, {u"commit"_qs, u"-q"_qs, u"-m"_qs, message}, author);
}

// A collection through the fake tab, after the "/workspace" entry.
struct Collected
{
    // Empty when the run left no card, or one that does not decode.
    std::optional<WorkspaceContextData> data;
    // Empty when the run had not finished within the wait.
    std::optional<std::int32_t> exitCode;
};

// Starts a run and waits up to a minute for its exit code before reading the history. The scan
// does not stop at the first card, so in a tab with several runs the latest one is returned.
Collected collect(FakeTabContext &tab)
{
    const CommandRun run = tab.beginCommand(u"/workspace"_qs);
    showWorkspaceContext(tab, run);
    EXPECT_TRUE(waitUntil([&] { return tab.exitCodeOf(run).has_value(); }, 60000));
    Collected result{{}, tab.exitCodeOf(run)};
    for (const HistoryEntry &entry : tab.session().history()) {
        if (entry.type == EntryType::workspaceContextUI)
            result.data = decodeRecord<WorkspaceContextData>(entry.content);
    }
    return result;
}

} // namespace

// Feeds single search hits to the parser, then single snippets to the tag finder.
TEST(WorkspaceParsersTest, TodoLines)
{
    const QChar nul(0);
    const struct
    {
        const char *name;
        QString line;
        QString folder;
        // Fields in order: file, line, snippet, full path, tag, author. The parser leaves the
        // author empty. A folder with or without a trailing slash gives the same path, an absolute
        // file keeps its own, and an unreadable line number becomes 0. Without a file name or text
        // there is no item.
        std::optional<TodoItem> item;
    } cases[] = {
        {"relative file, trimmed snippet", u"src/app.js"_qs + nul + u"12:  \t// todo: refactor this"_qs, u"/p"_qs,
         TodoItem{u"src/app.js"_qs, 12, u"// todo: refactor this"_qs, u"/p/src/app.js"_qs, u"TODO"_qs, {}}},
        {"colons in the name and the text", u"a:b.js"_qs + nul + u"3:x = 1 // FIXME: a:b"_qs, u"/p/"_qs,
         TodoItem{u"a:b.js"_qs, 3, u"x = 1 // FIXME: a:b"_qs, u"/p/a:b.js"_qs, u"FIXME"_qs, {}}},
        {"absolute file outside the folder", u"/q/x.c"_qs + nul + u"7:HACK"_qs, u"/p"_qs,
         TodoItem{u"/q/x.c"_qs, 7, u"HACK"_qs, u"/q/x.c"_qs, u"HACK"_qs, {}}},
        {"line that is no number", u"n.txt"_qs + nul + u"x1:todo"_qs, u"/p"_qs,
         TodoItem{u"n.txt"_qs, 0, u"todo"_qs, u"/p/n.txt"_qs, u"TODO"_qs, {}}},
        {"no text after the line number", u"n.txt"_qs + nul + u"4:"_qs, u"/p"_qs, std::nullopt},
        {"no file name", nul + u"4:TODO"_qs, u"/p"_qs, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseTodoLine(c.line, c.folder), c.item);
    }
    // Case does not matter, and a word inside another counts: "debug" yields BUG. In the two
    // snippets with two markers, the one that wins also stands first in the text.
    const struct
    {
        const char *snippet;
        const char *tag;
    } tags[] = {{"FIXME: debug this", "FIXME"}, {"a debug line", "BUG"},   {"hack around", "HACK"},
                {"optimize me", "OPTIMIZE"},   {"Todo later", "TODO"},    {"bug and hack", "BUG"}};
    for (const auto &t : tags)
        EXPECT_EQ(todoTag(QString::fromUtf8(t.snippet)), QString::fromUtf8(t.tag)) << t.snippet;
}

// Checks the parsers on fixed outputs, so no repository or process is needed.
TEST(WorkspaceParsersTest, GitStatusAndToolOutputs)
{
    const struct
    {
        const char *name;
        QString output;
        int exitCode;
        // Fields in order: branch, ahead, behind, staged, unstaged, untracked, lines. The first
        // column of a line is the index, the second the working tree, so "MM a.txt" counts in
        // both: with "A  c.txt" that makes 2 staged, with " M b.txt" 2 unstaged. The header and
        // empty lines are not kept among the lines.
        GitStatusSummary summary;
    } cases[] = {
        {"upstream, ahead and behind, every kind of line",
         u"## main...origin/main [ahead 2, behind 1]\nMM a.txt\n M b.txt\nA  c.txt\n?? d.txt\n\n"_qs, 0,
         {u"main"_qs, 2, 1, 2, 2, 1, {u"MM a.txt"_qs, u" M b.txt"_qs, u"A  c.txt"_qs, u"?? d.txt"_qs}}},
        {"behind only", u"## feature/x...origin/feature/x [behind 3]\n?? n.txt\n M m.txt\n"_qs, 0,
         {u"feature/x"_qs, 0, 3, 0, 1, 1, {u"?? n.txt"_qs, u" M m.txt"_qs}}},
        {"branch without upstream", u"## topic\n"_qs, 0, {u"topic"_qs, 0, 0, 0, 0, 0, {}}},
        // The branch of a repository without commits is its name, not the word "No".
        {"no commits yet", u"## No commits yet on main\n?? a\n"_qs, 0, {u"main"_qs, 0, 0, 0, 0, 1, {u"?? a"_qs}}},
        {"outside a repository", u""_qs, 128, {u"unknown"_qs, 0, 0, 0, 0, 0, {}}},
        {"no header", u" M a\n"_qs, 0, {u"unknown"_qs, 0, 0, 0, 1, 0, {u" M a"_qs}}},
        {"count that is no number", u"## m...o/m [ahead x]\n"_qs, 0, {u"m"_qs, 0, 0, 0, 0, 0, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summarizeGitStatus(c.output, c.exitCode), c.summary);
    }
    // du separates size and path with a tab; the part before it is the size.
    EXPECT_EQ(projectSizeFromDu(u"24M\t.\n"_qs), u"24M"_qs);
    EXPECT_EQ(projectSizeFromDu(QString()), QString());
    EXPECT_EQ(lastCommitFromLog(u"  3 hours ago\n\n"_qs), u"3 hours ago"_qs);
    // Blank output means no commit, which is shown as a word instead of an empty field.
    EXPECT_EQ(lastCommitFromLog(u"\n"_qs), u"Never"_qs);
    // The author line must not be confused with author-mail, and the spaces around the name are
    // dropped.
    EXPECT_EQ(blameAuthor(u"abc 1 1 1\nauthor  Ann Author \nauthor-mail <a>\n"_qs), u"Ann Author"_qs);
    EXPECT_EQ(blameAuthor(u"abc 1 1 1\n"_qs), std::nullopt);
    // The root folder already ends in a slash. Cutting its length plus one more for a separator
    // would leave "tc".
    EXPECT_EQ(relativeToFolder(u"/etc"_qs, u"/"_qs), u"etc"_qs);
}

// Covers the choice and order of recent files, then that of recent commands.
TEST(WorkspaceParsersTest, RecentFilesAndCommands)
{
    QTemporaryDir folder;
    // A day back, so that all the dates set below lie in the past.
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    const QStringList names{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs, u"f"_qs, u"g"_qs, u".hidden"_qs};
    for (int i = 0; i < names.size(); ++i) {
        const QString path = folder.filePath(names[i]);
        ASSERT_TRUE(writeText(path, "x"));
        QFile file(path);
        // ReadWrite, because setting a time needs an open file and WriteOnly alone would empty it.
        // The time is set after the writing, which would otherwise renew it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // d and e share a date; the hidden one is the newest.
        const int minutes = names[i] == u"e" ? 3 : i;
        ASSERT_TRUE(file.setFileTime(base.addSecs(60 * minutes), QFileDevice::FileModificationTime));
    }
    QStringList shown;
    for (const WorkspaceFile &file : recentWorkspaceFiles(folder.path()))
        shown << file.relativePath;
    EXPECT_EQ(shown, (QStringList{u"g"_qs, u"f"_qs, u"d"_qs, u"e"_qs, u"c"_qs})) << "equal dates keep the listing order";
    const WorkspaceFile first = recentWorkspaceFiles(folder.path(), 1).value(0);
    EXPECT_EQ(first.path, folder.filePath(u"g"_qs));
    // g is the seventh name, index 6, so its date is base plus 6 times 60 seconds.
    EXPECT_EQ(first.modifiedAt, QLocale().toString(base.addSecs(360), u"MMM d HH:mm"_qs));

    QTemporaryDir hiddenOnly;
    ASSERT_TRUE(writeText(hiddenOnly.filePath(u".git/config"_qs), "x"));
    EXPECT_TRUE(recentWorkspaceFiles(hiddenOnly.path()).isEmpty());
    EXPECT_TRUE(recentWorkspaceFiles(u"/nonexistent-folder"_qs).isEmpty());
    // The root folder is the case where cutting off the prefix could leave a leading slash.
    for (const WorkspaceFile &file : recentWorkspaceFiles(u"/"_qs))
        EXPECT_FALSE(file.relativePath.startsWith(u'/')) << file.relativePath.toStdString();

    FakeTabContext tab(folder.path());
    // Six commands for a list of five: "ls", the oldest, drops out, and the rest stay oldest
    // first.
    for (const QString &line : {u"ls"_qs, u"pwd"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"/workspace"_qs})
        tab.completeCommand(tab.beginCommand(line), 0);
    // An output entry is no command and must not take a place in the list.
    tab.appendOutputEntry(u"out\n"_qs);
    EXPECT_EQ(recentCommandLines(tab.session()),
              (QStringList{u"pwd"_qs, u"a"_qs, u"b"_qs, u"c"_qs, u"/workspace"_qs}));
}

// Counts files, folders and links, hidden ones included, without entering a link.
TEST(WorkspaceParsersTest, EntryCountFollowsNoLinks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeText(folder.filePath(u"d/e/f.txt"_qs), "x"));
    ASSERT_TRUE(writeText(folder.filePath(u".hidden/g"_qs), "x"));
    // Leads from d/e back to the top folder, so following it would go round in circles.
    ASSERT_TRUE(QFile::link(u"../.."_qs, folder.filePath(u"d/e/loop"_qs)));
    ASSERT_TRUE(QFile::link(u"/"_qs, folder.filePath(u"root"_qs)));
    // The target does not exist, yet the link itself is an entry and counts.
    ASSERT_TRUE(QFile::link(u"missing"_qs, folder.filePath(u"broken"_qs)));
    // d, d/e, d/e/f.txt, d/e/loop, .hidden, .hidden/g, root, broken
    EXPECT_EQ(countWorkspaceEntries(folder.path()), 8);
    // The second argument is a ceiling: counting stops there even though more entries remain.
    EXPECT_EQ(countWorkspaceEntries(folder.path(), 3), 3);
    EXPECT_EQ(countWorkspaceEntries(u"/nonexistent-folder"_qs), 0);
}

// Runs the whole collection over file names that would break a command line put together as text.
TEST(WorkspaceCollectionTest, RepositoryWithOddFileNames)
{
    QTemporaryDir folder;
    const QString p = folder.path();
    // Naming the branch makes the result independent of the user's default branch setting.
    git(p, {u"init"_qs, u"-q"_qs, u"-b"_qs, u"main"_qs});
    // In turn: a shell separator with a command behind it, a name that looks like an option, a
    // quote, and a colon like the one after a hit's line number.
    const QStringList odd{u"a;touch PWNED.js"_qs, u"-x.js"_qs, u"it's.js"_qs, u"a:b.js"_qs};
    for (int i = 0; i < odd.size(); ++i)
        ASSERT_TRUE(writeText(folder.filePath(odd[i]), "let x = 1;\n// FIXME number " + QByteArray::number(i) + "\n"));
    commitAll(p, u"odd names"_qs, u"Bob Odd"_qs);
    // Written after the commit, so it is the one untracked file. It has no marker and adds no
    // item.
    ASSERT_TRUE(writeText(folder.filePath(u"new.txt"_qs), "plain\n"));

    FakeTabContext tab(p);
    const Collected result = collect(tab);
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_TRUE(result.data);
    const WorkspaceContextData &data = *result.data;
    EXPECT_EQ(data.workspacePath, p);
    ASSERT_EQ(data.todos.size(), 4);
    QStringList files;
    for (const TodoItem &item : data.todos) {
        files << item.file;
        // The author comes from the commit, so a match shows that the blame lookup coped with each
        // name too.
        EXPECT_EQ(item.author, u"Bob Odd"_qs) << item.file.toStdString();
        EXPECT_EQ(item.line, 2);
        EXPECT_EQ(item.tag, u"FIXME"_qs);
        EXPECT_EQ(item.path, folder.filePath(item.file));
    }
    // Sorted on both sides, since the order in which the search visits files is not part of the
    // check.
    files.sort();
    QStringList expected = odd;
    expected.sort();
    EXPECT_EQ(files, expected);
    // These would exist if a shell had run the part of the first name after the semicolon.
    EXPECT_FALSE(QFile::exists(folder.filePath(u"PWNED.js"_qs)));
    EXPECT_FALSE(QFile::exists(folder.filePath(u"PWNED"_qs)));
    EXPECT_EQ(data.gitStatus.branch, u"main"_qs);
    EXPECT_EQ(data.gitStatus.untracked, 1);
    EXPECT_EQ(data.gitStatus.statusLines, QStringList{u"?? new.txt"_qs});
    // The collecting command is in the history already, so it lists itself.
    EXPECT_EQ(data.recentCommands, QStringList{u"/workspace"_qs});
    EXPECT_EQ(data.totalFiles, countWorkspaceEntries(p));
    EXPECT_FALSE(data.projectSize.isEmpty());
    // The commit's date is fixed but its age grows, so the exact text cannot be compared.
    EXPECT_NE(data.lastCommitAt, u"Never"_qs);
    EXPECT_EQ(data.progress, 1.0);
    EXPECT_EQ(data.status, u"Ready"_qs);
}

// One file with twelve markers exceeds both limits of the search.
TEST(WorkspaceCollectionTest, MarkerSearchStopsAtFiveItems)
{
    QTemporaryDir folder;
    QByteArray text;
    for (int i = 0; i < 12; ++i)
        text += "// TODO " + QByteArray::number(i) + "\n";
    // At most six hits a file, five items in all.
    ASSERT_TRUE(writeText(folder.filePath(u"many.txt"_qs), text));
    FakeTabContext tab(folder.path());
    const Collected result = collect(tab);
    ASSERT_TRUE(result.data);
    ASSERT_EQ(result.data->todos.size(), 5);
    // The kept items are the file's first five lines, in order.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(result.data->todos[i].line, i + 1);
        EXPECT_FALSE(result.data->todos[i].author) << "outside a repository no line has an author";
    }
}

// Two folders with little to report: one that is no repository, and a repository without a commit.
TEST(WorkspaceCollectionTest, OutsideRepositoriesAndWithoutCommits)
{
    QTemporaryDir plain;
    ASSERT_TRUE(QDir(plain.path()).mkpath(u"d"_qs));
    // Points from d back to its parent, which would make an endless walk if links were entered.
    ASSERT_TRUE(QFile::link(u".."_qs, plain.filePath(u"d/loop"_qs)));
    ASSERT_TRUE(QFile::link(u"/"_qs, plain.filePath(u"root"_qs)));
    {
        FakeTabContext tab(plain.path());
        const Collected result = collect(tab);
        ASSERT_TRUE(result.data);
        EXPECT_EQ(result.data->gitStatus, (GitStatusSummary{u"unknown"_qs, 0, 0, 0, 0, 0, {}}));
        EXPECT_EQ(result.data->lastCommitAt, u"Never"_qs);
        EXPECT_TRUE(result.data->todos.isEmpty());
        // The three are d, d/loop and root.
        EXPECT_EQ(result.data->totalFiles, 3) << "the loop and the link to / are counted, not entered";
        EXPECT_EQ(result.data->recentCommands, QStringList{u"/workspace"_qs});
    }
    QTemporaryDir fresh;
    git(fresh.path(), {u"init"_qs, u"-q"_qs, u"-b"_qs, u"main"_qs});
    FakeTabContext tab(fresh.path());
    const Collected result = collect(tab);
    ASSERT_TRUE(result.data);
    // The branch is known before any commit exists, while the last commit is not.
    EXPECT_EQ(result.data->gitStatus.branch, u"main"_qs);
    EXPECT_EQ(result.data->lastCommitAt, u"Never"_qs);
    EXPECT_TRUE(result.data->recentFiles.isEmpty()) << ".git is hidden";
}

// Interrupts a run straight after its start, then lets a second one finish in the same tab.
TEST(WorkspaceCollectionTest, InterruptEndsTheRunOnceAndWritesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeText(folder.filePath(u"a.txt"_qs), "// TODO\n"));
    FakeTabContext tab(folder.path());
    const CommandRun run = tab.beginCommand(u"/workspace"_qs);
    showWorkspaceContext(tab, run);
    tab.interrupt(run);
    // Checked without waiting: the interrupt itself completes the run, with 130 as for Ctrl-C in a
    // shell.
    EXPECT_EQ(tab.exitCodeOf(run), 130);
    // A second run after it finishes; the first one has written nothing by then.
    const Collected second = collect(tab);
    ASSERT_TRUE(second.data);
    int cards = 0;
    // Goes through the whole history, so a late card of the interrupted run would raise the sum to
    // 2.
    for (const HistoryEntry &entry : tab.session().history())
        cards += entry.type == EntryType::workspaceContextUI;
    EXPECT_EQ(cards, 1);
    // The work that was under way must not complete the run a second time when it winds down.
    EXPECT_EQ(tab.completionCount(run), 1);
}

// Builds a branch that has diverged from its upstream and a working tree with one change of each
// kind, then reads the result from the driver's JSON.
TEST(WorkspaceCollectionTest, ThroughTabctlWithUpstream)
{
    QTemporaryDir root;
    const QString upstream = root.filePath(u"up.git"_qs);
    const QString work = root.filePath(u"work"_qs);
    const QString other = root.filePath(u"other"_qs);
    ASSERT_TRUE(QDir().mkpath(upstream) && QDir().mkpath(work));
    // A bare repository accepts pushes to its branch. Its HEAD names main, so the clone below
    // checks that branch out.
    git(upstream, {u"init"_qs, u"-q"_qs, u"--bare"_qs, u"-b"_qs, u"main"_qs});
    git(work, {u"init"_qs, u"-q"_qs, u"-b"_qs, u"main"_qs});
    ASSERT_TRUE(writeText(work + u"/app.js"_qs, "function f() {}\n// TODO: split this\n"));
    ASSERT_TRUE(writeText(work + u"/b.txt"_qs, "b\n"));
    commitAll(work, u"first"_qs);
    git(work, {u"remote"_qs, u"add"_qs, u"origin"_qs, upstream});
    // -u records origin/main as the upstream; without it git status would report neither ahead nor
    // behind.
    git(work, {u"push"_qs, u"-q"_qs, u"-u"_qs, u"origin"_qs, u"main"_qs});
    git(root.path(), {u"clone"_qs, u"-q"_qs, upstream, other});
    ASSERT_TRUE(writeText(other + u"/c.txt"_qs, "c\n"));
    commitAll(other, u"theirs"_qs, u"Cy Other"_qs);
    // Puts a commit upstream that work does not have yet: the one it will be behind.
    git(other, {u"push"_qs, u"-q"_qs});
    ASSERT_TRUE(writeText(work + u"/d.txt"_qs, "d\n"));
    // The commit work is ahead by. It also makes d.txt a tracked file, so the later edit counts as
    // unstaged, not untracked.
    commitAll(work, u"ours"_qs);
    // Fetching moves origin/main without merging. Before this, work would not know that it is
    // behind.
    git(work, {u"fetch"_qs, u"-q"_qs});
    // One staged, one unstaged, one untracked.
    ASSERT_TRUE(writeText(work + u"/b.txt"_qs, "b2\n"));
    git(work, {u"add"_qs, u"b.txt"_qs});
    ASSERT_TRUE(writeText(work + u"/d.txt"_qs, "d2\n"));
    ASSERT_TRUE(writeText(work + u"/e.txt"_qs, "e\n"));
    {
        // Newer than the rest beyond the file system's clock steps.
        QFile e(work + u"/e.txt"_qs);
        ASSERT_TRUE(e.open(QIODevice::ReadWrite));
        // A minute ahead of now, so no file written above can tie with it.
        ASSERT_TRUE(e.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }

    const auto json = runTabctl(work, {u"echo hi"_qs, u"/workspace"_qs}).json;
    ASSERT_TRUE(json.is_array());
    std::optional<WorkspaceContextData> data;
    int cards = 0;
    std::optional<int> exitCode;
    for (const auto &entry : json) {
        if (entry["type"] == "workspaceContextUI") {
            ++cards;
            data = decodeRecord<WorkspaceContextData>(entry["content"].get<std::string>());
        }
        // The session holds another command as well, so the content picks out the right exit code.
        if (entry["type"] == "command" && entry["content"] == "/workspace" && entry.contains("exitCode"))
            exitCode = entry["exitCode"].get<int>();
    }
    EXPECT_EQ(cards, 1);
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->gitStatus.branch, u"main"_qs);
    EXPECT_EQ(data->gitStatus.ahead, 1);
    EXPECT_EQ(data->gitStatus.behind, 1);
    EXPECT_EQ(data->gitStatus.staged, 1);
    EXPECT_EQ(data->gitStatus.unstaged, 1);
    EXPECT_EQ(data->gitStatus.untracked, 1);
    // Only app.js contains a marker; the other files are there for the git counts.
    ASSERT_EQ(data->todos.size(), 1);
    EXPECT_EQ(data->todos[0].file, u"app.js"_qs);
    EXPECT_EQ(data->todos[0].author, u"Ann Author"_qs);
    // value() instead of an index: on an empty list it gives an empty string for position -1, and
    // the comparison fails without a crash.
    EXPECT_EQ(data->recentCommands.value(data->recentCommands.size() - 1), u"/workspace"_qs);
    EXPECT_EQ(data->recentCommands.value(0), u"echo hi"_qs);
    ASSERT_FALSE(data->recentFiles.isEmpty());
    // Newest first: e.txt was written last.
    EXPECT_EQ(data->recentFiles[0].name, u"e.txt"_qs);
    // From the second item on, as the first has just been compared; .git must not show up.
    for (qsizetype i = 1; i < data->recentFiles.size(); ++i)
        EXPECT_FALSE(data->recentFiles[i].name.startsWith(u'.'));
    EXPECT_NE(data->lastCommitAt, u"Never"_qs);
}
