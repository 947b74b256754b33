// The rebase, stash, graph, blame and conflict routes on real repositories,
// with the fake tab (and a real tab for the rebase on its pseudo-terminal).
#include "git/GitConflicts.h"
#include "git/GitEntryPoints.h"
#include "git/GitLineWords.h"
#include "git/GitListings.h"
#include "git/GitRebase.h"
#include "session/PayloadRecords.h"
#include "terminal/TerminalViewModel.h"

#include "FakeTabContext.h"
#include "GitFixture.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Five commits, each adding its own file, plus the awkward names.
void buildHistory(const GitRepo &repo)
{
    // No two commits touch the same file, so a rebase can squash or drop any of them without a
    // conflict. Commit 4 carries a pipe in its subject to show that listings don't split there.
    for (int i = 1; i <= 5; ++i) {
        QList<std::pair<QString, QByteArray>> files{{u"f%1.txt"_qs.arg(i), QByteArray::number(i) + "\n"}};
        if (i == 1)
            files += {{u"it's.txt"_qs, "quote (one)\n"}, {u"-x.txt"_qs, "dash\n"}, {u"a b.txt"_qs, "blank\n"}};
        repo.commit(i == 4 ? u"Commit 4 | piped"_qs : u"Commit %1"_qs.arg(i), files);
    }
}

// Needs buildHistory first: f1.txt must be tracked, since a plain stash push leaves untracked
// files alone. Git numbers stashes from the newest, so "pipe | in subject" ends up as stash@{0},
// the one with a body as stash@{1} and "plain" as stash@{2}.
void buildStashes(const GitRepo &repo)
{
    repo.write(u"f1.txt"_qs, "one\n");
    repo.run({u"stash"_qs, u"push"_qs, u"-q"_qs, u"-m"_qs, u"plain"_qs});
    repo.write(u"f1.txt"_qs, "two\n");
    repo.run({u"stash"_qs, u"push"_qs, u"-q"_qs, u"-m"_qs, u"with body\n\nthe body line"_qs});
    repo.write(u"f1.txt"_qs, "three\n");
    repo.run({u"stash"_qs, u"push"_qs, u"-q"_qs, u"-m"_qs, u"pipe | in subject"_qs});
}

// Decodes the history entries of one type, in order. An entry that doesn't decode fails the test
// and is left out, so a following count check fails as well.
template<EntryType Type>
QList<PayloadRecordOf<Type>> recordsOf(const FakeTabContext &tab)
{
    QList<PayloadRecordOf<Type>> records;
    for (const auto &entry : tab.session().history()) {
        if (entry.type == Type) {
            auto record = decodeRecord<PayloadRecordOf<Type>>(entry.content);
            EXPECT_TRUE(record) << entry.content.toStdString();
            if (record)
                records << *record;
        }
    }
    return records;
}

// Collects plain text output only; command lines and cards don't count, so an exact comparison
// proves that no other message was printed.
QStringList outputsOf(const FakeTabContext &tab)
{
    QStringList texts;
    for (const auto &entry : tab.session().history()) {
        if (entry.type == EntryType::output)
            texts << entry.content;
    }
    return texts;
}

// One fake tab with entry points of its own, meant for a single line. A new Route per line keeps
// the records of one case out of the counts of the next.
struct Route
{
    FakeTabContext tab;
    GitEntryPoints git{std::make_shared<CommandEntryPoints>()};
    CommandRun run;

    explicit Route(const QString &folder)
        : tab(folder)
    {
    }
    // Starts the line's route and waits for its completion.
    std::optional<std::int32_t> start(const std::function<void(GitEntryPoints &, TabContext &, const CommandRun &)> &route,
                                      const QString &line)
    {
        // The command has to begin before the route runs: the exit code is looked up by this run,
        // and some routes passed in here read the typed line back from the last history entry.
        run = tab.beginCommand(line);
        route(git, tab, run);
        // A route may complete later than its call returns, hence the wait of up to a minute. If
        // it times out, the returned optional is empty and the caller's comparison with an exit
        // code fails too.
        EXPECT_TRUE(waitUntil([&] { return tab.exitCodeOf(run).has_value(); }, 60000)) << line.toStdString();
        return tab.exitCodeOf(run);
    }
};

} // namespace

TEST(GitLineWords, BaseAndFileOfTypedLines)
{
    // Both readers are asked about every line whatever its verb, which is why a rebase line has a
    // blame file and a blame line has a base.
    struct Case
    {
        QString line;
        std::optional<QString> base;
        std::optional<QString> blameFile;
    };
    // In these rows the base is the first word after the verb that isn't an option, even when it
    // is an option's value: "-L 10,20 a.txt" gives 10,20. The blame file is the last word, so the
    // same line gives a.txt, and "-- -x.txt" gives -x.txt despite its dash. A lone dot names a
    // folder and gives no file. Shell quotes and escapes are resolved in both.
    const Case cases[] = {
        {u"git rebase -i"_qs, std::nullopt, std::nullopt},
        {u"git rebase -i HEAD~3"_qs, u"HEAD~3"_qs, u"HEAD~3"_qs},
        {u"git rebase main"_qs, u"main"_qs, u"main"_qs},
        {u"git blame ."_qs, u"."_qs, std::nullopt},
        {u"git blame \"a b.txt\""_qs, u"a b.txt"_qs, u"a b.txt"_qs},
        {u"git blame -L 10,20 a.txt"_qs, u"10,20"_qs, u"a.txt"_qs},
        {u"git blame HEAD~1 -- -x.txt"_qs, u"HEAD~1"_qs, u"-x.txt"_qs},
        {u"git blame 'it'\\''s.txt'"_qs, u"it's.txt"_qs, u"it's.txt"_qs},
        {u"git blame \"say \\\"hi\\\".txt\""_qs, u"say \"hi\".txt"_qs, u"say \"hi\".txt"_qs},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rebaseBaseOfLine(c.line), c.base) << c.line.toStdString();
        EXPECT_EQ(blameFileOfLine(c.line), c.blameFile) << c.line.toStdString();
    }
}

TEST(GitLineWords, DiffLinesRunInGitsLetterCase)
{
    // Only the word git and its verb are lowered, and for stash the word after it as well. Options
    // keep their case, since git tells -P from -p, and blanks and tabs stay as typed. "GITX DIFF"
    // is left alone because its first word isn't git.
    const std::pair<QString, QString> cases[] = {
        {u"GIT DIFF"_qs, u"git diff"_qs},
        {u"  Git Diff --Stat HEAD~1"_qs, u"  git diff --Stat HEAD~1"_qs},
        {u"git\tSHOW -P"_qs, u"git\tshow -P"_qs},
        {u"GIT STASH  SHOW -p"_qs, u"git stash  show -p"_qs},
        {u"GIT Format-Patch -1"_qs, u"git format-patch -1"_qs},
        {u"GIT LOG -p"_qs, u"git log -p"_qs},
        {u"git diffx"_qs, u"git diffx"_qs},
        {u"GITX DIFF"_qs, u"GITX DIFF"_qs},
    };
    for (const auto &[typed, run] : cases)
        EXPECT_EQ(gitDiffLineToRun(typed), run) << typed.toStdString();
}

TEST(GitConflictChunks, MarkersCountOnlyInsideAConflict)
{
    using T = ConflictChunkType;
    struct Case
    {
        const char *name;
        QString text;
        QList<std::pair<T, QString>> chunks;
    };
    // The newline before a marker belongs to no chunk, so "x\n<<<<<<<" gives "x", while the text
    // after a closing marker keeps its own ending, as in "y\n". An empty side yields no chunk, but
    // an empty tail after the closing newline does, which is what preserves that newline on
    // saving. A conflict that lacks its separator or its closing marker is not split at all: the
    // whole text stays one normal chunk.
    const Case cases[] = {
        {"no markers", u"a\nb\n"_qs, {{T::normal, u"a\nb\n"_qs}}},
        {"labelled conflict", u"x\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> topic\ny\n"_qs,
         {{T::normal, u"x"_qs}, {T::current, u"ours"_qs}, {T::incoming, u"theirs"_qs}, {T::normal, u"y\n"_qs}}},
        {"diff3 base dropped", u"<<<<<<< HEAD\nours\n||||||| base\nold\n=======\ntheirs\n>>>>>>> topic"_qs,
         {{T::current, u"ours"_qs}, {T::incoming, u"theirs"_qs}}},
        {"empty current side", u"<<<<<<< HEAD\n=======\ntheirs\n>>>>>>> topic\n"_qs,
         {{T::incoming, u"theirs"_qs}, {T::normal, QString()}}},
        {"underline outside a conflict", u"Title\n=======\ntext\n"_qs, {{T::normal, u"Title\n=======\ntext\n"_qs}}},
        {"unterminated conflict stays text", u"a\n<<<<<<< HEAD\nours\n=======\ntheirs\n"_qs,
         {{T::normal, u"a\n<<<<<<< HEAD\nours\n=======\ntheirs\n"_qs}}},
        {"closing marker without separator", u"<<<<<<< HEAD\nours\n>>>>>>> topic\n"_qs,
         {{T::normal, u"<<<<<<< HEAD\nours\n>>>>>>> topic\n"_qs}}},
    };
    for (const Case &c : cases) {
        QList<std::pair<T, QString>> got;
        for (const auto &chunk : parseConflictChunks(c.text)) {
            got.push_back({chunk.type, chunk.content});
            // Parsing picks no side; that is left to whoever shows the chunks.
            EXPECT_FALSE(chunk.isSelected);
        }
        EXPECT_EQ(got, c.chunks) << c.name;
    }
}

TEST(GitConflictChunks, SavedTextKeepsTheFinalNewlineAsTheFileHadIt)
{
    for (const QString &end : {u"\n"_qs, QString()}) {
        // Splits into x, ours, theirs and y plus the ending, so indexes 1 and 2 below are the two
        // sides.
        GitConflictData data{u"f"_qs, parseConflictChunks(u"x\n<<<<<<< a\nours\n=======\ntheirs\n>>>>>>> b\ny"_qs + end)};
        // Normal chunks and selected sides are joined with one newline between them. With nothing
        // selected that is "x", newline, "y", and the last chunk brings the file's own ending or
        // none.
        EXPECT_EQ(resolvedConflictText(data), u"x\ny"_qs + end); // neither side
        data.chunks[1].isSelected = true;
        data.chunks[2].isSelected = true;
        EXPECT_EQ(resolvedConflictText(data), u"x\nours\ntheirs\ny"_qs + end); // both, current first
        // Untouched text round-trips exactly.
        const QString plain = u"a\n\nb"_qs + end;
        EXPECT_EQ(resolvedConflictText(GitConflictData{u"f"_qs, parseConflictChunks(plain)}), plain);
    }
}

TEST(GitListingParsers, BlameAndGraphLines)
{
    // The caret is git's mark for a boundary commit and stays part of the hash. The author's
    // padding shrinks to single blanks. The content starts right after the first closing
    // parenthesis, so its five leading blanks and its later parentheses survive.
    const auto blame = parseGitBlameLine(u"^1a2b3c4 (Ada   Lovelace 2025-03-01  12)     call(f(x)) // (note)"_qs);
    ASSERT_TRUE(blame);
    EXPECT_EQ(blame->shortHash, u"^1a2b3c4"_qs);
    EXPECT_EQ(blame->author, u"Ada Lovelace"_qs);
    EXPECT_EQ(blame->date, u"2025-03-01"_qs);
    EXPECT_EQ(blame->lineNumber, 12);
    EXPECT_EQ(blame->content, u"     call(f(x)) // (note)"_qs);
    EXPECT_FALSE(parseGitBlameLine(u"no parenthesis"_qs));
    // Has the parentheses and the date, but "x" is no line number, so the line is refused.
    EXPECT_FALSE(parseGitBlameLine(u"abc (Ada 2025-03-01 x) y"_qs));

    const QChar s(0x1f);
    // The first line holds a commit's five fields, with the drawing "* " in front of the hash. The
    // second is a pure connector between commits, and the blank lines at the end yield no row,
    // which leaves two.
    const auto rows = parseGitGraph(u"* 1a2b3c4"_qs + s + u"Subject"_qs + s + u"Ada"_qs + s + u"2 days ago"_qs + s
                                    + u"HEAD -> main"_qs + u"\n|\\  \n\n"_qs);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].graphLine, u"* "_qs);
    EXPECT_EQ(rows[0].shortHash, u"1a2b3c4"_qs);
    EXPECT_EQ(rows[0].refs, u"HEAD -> main"_qs);
    EXPECT_FALSE(rows[1].refs);
    EXPECT_EQ(rows[1].graphLine, u"|\\  "_qs);
    // A connector has no commit hash, yet its field isn't left empty: it gets a text of 36
    // characters.
    EXPECT_EQ(rows[1].shortHash.size(), 36);
}

TEST(GitRebase, BasePromptAndEditorRecord)
{
    GitRepo repo;
    buildHistory(repo);
    // Takes the typed line from the last history entry. This works because Route::start begins the
    // command just before it calls the route.
    const auto launch = [](GitEntryPoints &git, TabContext &tab, const CommandRun &run) {
        git.launchInteractiveRebase(tab, run, tab.session().history().back().content);
    };
    {
        Route route(repo.path());
        // Without a base the route completes with 0 and asks for one, instead of opening the
        // editor.
        EXPECT_EQ(route.start(launch, u"git rebase -i"_qs), 0);
        const auto prompts = recordsOf<EntryType::gitRebaseBaseUI>(route.tab);
        ASSERT_EQ(prompts.size(), 1);
        EXPECT_EQ(prompts[0].suggestedBase, u"HEAD~3"_qs);
    }
    {
        Route route(repo.path());
        EXPECT_EQ(route.start(launch, u"git rebase -i HEAD~3"_qs), 0);
        const auto editors = recordsOf<EntryType::gitRebaseUI>(route.tab);
        ASSERT_EQ(editors.size(), 1);
        EXPECT_EQ(editors[0].baseBranch, u"HEAD~3"_qs);
        QStringList subjects;
        for (const auto &entry : editors[0].entries) {
            subjects << entry.message;
            EXPECT_EQ(entry.action, RebaseAction::pick);
            EXPECT_EQ(entry.hash.size(), 40);
            // The short hash must be a prefix of the full one, so both surely name the same
            // commit.
            EXPECT_TRUE(entry.hash.startsWith(entry.shortHash));
            EXPECT_EQ(entry.author, u"Ada Lovelace"_qs);
        }
        // HEAD~3 of five commits leaves the last three, oldest first, with the pipe in the subject
        // intact.
        EXPECT_EQ(subjects, (QStringList{u"Commit 3"_qs, u"Commit 4 | piped"_qs, u"Commit 5"_qs}));
    }
    // The first base names no commit and the second reaches past the five that exist. Both must
    // end with 1, a single message and no editor card.
    for (const QString &line : {u"git rebase -i nosuch"_qs, u"git rebase -i HEAD~9"_qs}) {
        Route route(repo.path());
        EXPECT_EQ(route.start(launch, line), 1);
        EXPECT_EQ(outputsOf(route.tab), QStringList{rebaseFailureText});
        EXPECT_TRUE(recordsOf<EntryType::gitRebaseUI>(route.tab).isEmpty());
    }
}

TEST(GitRebase, PlanGoesToAPrivateTodoFileAndUnsafeBasesRunNothing)
{
    GitRepo repo;
    buildHistory(repo);
    GitRebaseEditorData plan{u"HEAD~2"_qs,
                             {RebaseEntry{repo.run({u"rev-parse"_qs, u"HEAD~1"_qs}).trimmed(), {}, u"Commit 4 | piped"_qs, {}, RebaseAction::edit},
                              RebaseEntry{repo.run({u"rev-parse"_qs, u"HEAD"_qs}).trimmed(), {}, u"Commit 5"_qs, {}, RebaseAction::fixup}}};
    EXPECT_EQ(rebaseTodoText(plan), u"edit "_qs + plan.entries[0].hash + u" Commit 4 | piped\nfixup "_qs
                                        + plan.entries[1].hash + u" Commit 5\n"_qs);

    FakeTabContext tab(repo.path());
    bool started = false;
    startInteractiveRebase(tab, plan, [&](const CommandRun &run) { started = run.isValid(); });
    ASSERT_TRUE(waitUntil([&] { return !tab.ptyLines.isEmpty(); }));
    EXPECT_TRUE(started);
    const QRegularExpression form(u"^GIT_SEQUENCE_EDITOR='cp '\\\\''(/.+/pemrox_rebase_todo_[0-9A-F-]{36})'\\\\''' git rebase -i 'HEAD~2'$"_qs);
    const auto match = form.match(tab.ptyLines.first());
    ASSERT_TRUE(match.hasMatch()) << tab.ptyLines.first().toStdString();
    const QString todo = match.captured(1);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(todo).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(todo).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QFile file(todo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // By the time the line reaches the terminal the file must already hold the whole plan, because
    // git may copy it at once.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), rebaseTodoText(plan));
    // The rebase runs under a command of its own.
    EXPECT_EQ(tab.session().history().front().content, tab.ptyLines.first());

    // One base looks like an option, one carries a second shell command and one names nothing.
    // Each must be refused before any line reaches the terminal.
    for (const QString &base : {u"--exec=touch x"_qs, u"HEAD;touch x"_qs, u"nosuch"_qs}) {
        FakeTabContext refused(repo.path());
        // An optional tells "not called yet" from "called with an invalid run". A plain bool
        // starting as false would look like a refusal before the check had finished.
        std::optional<bool> ran;
        startInteractiveRebase(refused, GitRebaseEditorData{base, plan.entries},
                               [&](const CommandRun &run) { ran = run.isValid(); });
        ASSERT_TRUE(waitUntil([&] { return ran.has_value(); })) << base.toStdString();
        EXPECT_FALSE(*ran);
        EXPECT_TRUE(refused.ptyLines.isEmpty());
        EXPECT_EQ(outputsOf(refused), QStringList{rebaseFailureText});
    }
    // Either "touch x", had it run in the repository, would have left this file behind.
    EXPECT_FALSE(QFile::exists(repo.filePath(u"x"_qs)));
}

TEST(GitRebase, ConfirmedPlanRunsOnTheTerminalWithTheUsersEditor)
{
    GitRepo repo;
    buildHistory(repo);
    // The test editor rewords "Commit 5" and leaves every other message as git wrote it.
    const QString editor = repo.filePath(u"../editor-"_qs + QFileInfo(repo.path()).fileName() + u".sh"_qs);
    QFile script(editor);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nif grep -q '^Commit 5' \"$1\"; then printf 'Reworded five\\n' > \"$1\"; fi\n");
    // Closing writes out the buffered text and releases the file; git could otherwise find an
    // incomplete script or one still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    repo.run({u"config"_qs, u"core.editor"_qs, editor});
    // GIT_EDITOR outranks core.editor, so a value from the surrounding environment would win over
    // the config line above. It applies to the whole process and is therefore unset at the end.
    qputenv("GIT_EDITOR", QFile::encodeName(editor));

    // The plan comes from the fake tab's listing, as a user would get it, and is then run on a
    // real terminal tab.
    FakeTabContext lister(repo.path());
    GitEntryPoints git{std::make_shared<CommandEntryPoints>()};
    const CommandRun listing = lister.beginCommand(u"git rebase -i HEAD~4"_qs);
    git.launchInteractiveRebase(lister, listing, u"git rebase -i HEAD~4"_qs);
    ASSERT_TRUE(waitUntil([&] { return lister.exitCodeOf(listing).has_value(); }));
    auto plans = recordsOf<EntryType::gitRebaseUI>(lister);
    ASSERT_EQ(plans.size(), 1);
    GitRebaseEditorData plan = plans[0];
    ASSERT_EQ(plan.entries.size(), 4);
    // HEAD~4 lists Commit 2 to Commit 5. Entry 0 stays a pick, Commit 3 is squashed into it,
    // Commit 4 is dropped and Commit 5 is reworded.
    plan.entries[1].action = RebaseAction::squash;
    plan.entries[2].action = RebaseAction::drop;
    plan.entries[3].action = RebaseAction::reword;

    TerminalViewModel tab{ShellSession(repo.path())};
    CommandRun run;
    startInteractiveRebase(tab, plan, [&](const CommandRun &started) { run = started; });
    // The order of the two waits matters: a tab that has not started the rebase isn't busy either,
    // so the second wait alone could end too early.
    ASSERT_TRUE(waitUntil([&] { return run.isValid(); }));
    ASSERT_TRUE(waitUntil([&] { return !tab.isBusy(); }, 60000));
    EXPECT_EQ(tab.session().history().front().exitCode, 0);
    // Newest first: Commit 5 has its new subject, Commit 4 is gone, and the squashed commit keeps
    // "Commit 2" as its first line because the editor leaves that message alone.
    EXPECT_EQ(repo.run({u"log"_qs, u"--format=%s"_qs}),
              u"Reworded five\nCommit 2\nCommit 1\n"_qs);
    EXPECT_FALSE(QFile::exists(repo.filePath(u"f4.txt"_qs)));
    const QString line = tab.session().history().front().content;
    // The path ends at the closing quote, which the character class can't cross. The check for an
    // empty match comes first, as the folder test below would otherwise look at no real path.
    const QString todo = QRegularExpression(u"/[^']*pemrox_rebase_todo_[0-9A-F-]{36}"_qs).match(line).captured();
    EXPECT_FALSE(todo.isEmpty()) << line.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(todo).path()));
    qunsetenv("GIT_EDITOR");
}

TEST(GitListings, StashListHasEveryStashWithItsHash)
{
    GitRepo repo;
    buildHistory(repo);
    buildStashes(repo);
    Route route(repo.path());
    EXPECT_EQ(route.start([](GitEntryPoints &git, TabContext &tab, const CommandRun &run) {
        git.showGitStashList(tab, run, u"git stash list"_qs);
    }, u"git stash list"_qs), 0);
    const auto cards = recordsOf<EntryType::gitStashUI>(route.tab);
    ASSERT_EQ(cards.size(), 1);
    // The card comes before the completion.
    EXPECT_EQ(route.tab.session().history().back().type, EntryType::gitStashUI);
    const auto &stashes = cards[0].stashes;
    ASSERT_EQ(stashes.size(), 3);
    EXPECT_EQ(stashes[0].index, u"stash@{0}"_qs);
    EXPECT_EQ(stashes[0].message, u"On main: pipe | in subject"_qs);
    EXPECT_EQ(stashes[1].branch, u"the body line"_qs);
    EXPECT_EQ(stashes[1].message, u"On main: with body the body line"_qs); // git's reflog subject
    EXPECT_EQ(stashes[2].index, u"stash@{2}"_qs);
    // Asks git for each reference separately, so the listed hashes are compared with an
    // independent answer.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stashes[i].hash, repo.run({u"rev-parse"_qs, u"stash@{%1}"_qs.arg(i)}).trimmed());

    // The card's check: the reference must still name the listed commit.
    QObject context;
    std::optional<bool> same;
    checkGitStash(&context, repo.path(), stashes[1].index, *stashes[1].hash, [&](bool ok) { same = ok; });
    ASSERT_TRUE(waitUntil([&] { return same.has_value(); }));
    EXPECT_TRUE(*same);
    // Dropping stash@{0} moves the others down by one. The name stash@{1} still exists, but it now
    // means the "plain" stash, so the listed hash no longer matches and the check must say no. The
    // second index is no plain stash reference and is refused as well.
    repo.run({u"stash"_qs, u"drop"_qs, u"-q"_qs, u"stash@{0}"_qs});
    for (const QString &index : {stashes[1].index, u"stash@{1};rm -rf x"_qs}) {
        // Without the reset the wait would end at once on the previous answer.
        same.reset();
        checkGitStash(&context, repo.path(), index, *stashes[1].hash, [&](bool ok) { same = ok; });
        ASSERT_TRUE(waitUntil([&] { return same.has_value(); }));
        EXPECT_FALSE(*same) << index.toStdString();
    }
}

TEST(GitListings, GraphOutsideARepositoryAppendsNothing)
{
    QTemporaryDir outside;
    Route route(outside.path());
    EXPECT_EQ(route.start([](GitEntryPoints &git, TabContext &tab, const CommandRun &run) {
        git.showGitGraph(tab, run, u"git log --graph"_qs);
    }, u"git log --graph"_qs), 0);
    // The one entry is the command itself: no card and no message were added.
    EXPECT_EQ(route.tab.session().size(), 1);

    GitRepo repo;
    buildHistory(repo);
    Route inside(repo.path());
    EXPECT_EQ(inside.start([](GitEntryPoints &git, TabContext &tab, const CommandRun &run) {
        git.showGitGraph(tab, run, u"git log --graph --oneline -n 2"_qs);
    }, u"git log --graph --oneline -n 2"_qs), 0);
    const auto graphs = recordsOf<EntryType::gitGraphUI>(inside.tab);
    ASSERT_EQ(graphs.size(), 1);
    // The line asks for two commits, yet the card has all five, so the typed -n doesn't limit the
    // listing. The history is linear, hence no connector rows among the five.
    ASSERT_EQ(graphs[0].commits.size(), 5);
    EXPECT_EQ(graphs[0].commits[1].message, u"Commit 4 | piped"_qs);
    EXPECT_EQ(graphs[0].commits[0].refs, u"HEAD -> main"_qs);
}

TEST(GitListings, BlameBrowserListsAwkwardNamesAndBlamesEach)
{
    GitRepo repo;
    buildHistory(repo);
    Route route(repo.path());
    EXPECT_EQ(route.start([](GitEntryPoints &git, TabContext &tab, const CommandRun &run) {
        // This line differs from the "git blame" in the history, which shows that the route takes
        // the file from its argument. It must skip the value of -L and unquote the name.
        git.launchGitBlame(tab, run, u"git blame -L 1,1 \"a b.txt\""_qs);
    }, u"git blame"_qs), 0);
    const auto browsers = recordsOf<EntryType::gitBlameBrowserUI>(route.tab);
    ASSERT_EQ(browsers.size(), 1);
    EXPECT_EQ(browsers[0].initialFile, u"a b.txt"_qs);
    for (const QString &name : {u"it's.txt"_qs, u"-x.txt"_qs, u"a b.txt"_qs})
        EXPECT_TRUE(browsers[0].files.contains(name)) << name.toStdString();

    QObject context;
    for (const QString &name : {u"it's.txt"_qs, u"-x.txt"_qs, u"a b.txt"_qs, u"nosuch.txt"_qs}) {
        // An empty result is a proper answer for a file that can't be blamed, so a separate flag
        // marks the arrival of the callback.
        bool done = false;
        std::optional<GitBlameData> blame;
        fetchGitBlame(&context, repo.path(), name, [&](std::optional<GitBlameData> result) {
            blame = std::move(result);
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        if (name == u"nosuch.txt") {
            EXPECT_FALSE(blame);
            continue;
        }
        ASSERT_TRUE(blame) << name.toStdString();
        EXPECT_EQ(blame->filePath, name);
        ASSERT_EQ(blame->lines.size(), 1);
        EXPECT_EQ(blame->lines[0].author, u"Ada Lovelace"_qs);
        EXPECT_EQ(blame->lines[0].date, u"2025-03-01"_qs);
        EXPECT_EQ(blame->lines[0].lineNumber, 1);
    }
}

TEST(GitConflicts, ResolveAndSaveARealDiff3Conflict)
{
    GitRepo repo;
    // Has to be set before the merge, which then writes the common base between the current side
    // and the separator.
    repo.run({u"config"_qs, u"merge.conflictStyle"_qs, u"diff3"_qs});
    // The heading's underline looks just like a conflict separator. All three versions differ only
    // in the fourth line, so the merge leaves one conflict with plain text on both sides of it.
    repo.commit(u"Base"_qs, {{u"f.txt"_qs, "Title\n=======\nline\nbase\nend\n"}});
    repo.run({u"checkout"_qs, u"-q"_qs, u"-b"_qs, u"topic"_qs});
    repo.commit(u"Theirs"_qs, {{u"f.txt"_qs, "Title\n=======\nline\ntheirs\nend\n"}});
    repo.run({u"checkout"_qs, u"-q"_qs, u"main"_qs});
    repo.commit(u"Ours"_qs, {{u"f.txt"_qs, "Title\n=======\nline\nours\nend\n"}});
    // The merge is meant to fail, since both branches changed the same line.
    EXPECT_NE(repo.git({u"merge"_qs, u"topic"_qs}).exitCode, 0);

    Route route(repo.path());
    EXPECT_EQ(route.start([](GitEntryPoints &git, TabContext &tab, const CommandRun &run) {
        git.showConflictResolver(tab, run, u"resolve f.txt"_qs, u"f.txt"_qs);
    }, u"resolve f.txt"_qs), 0);
    auto cards = recordsOf<EntryType::gitConflictUI>(route.tab);
    ASSERT_EQ(cards.size(), 1);
    GitConflictData data = cards[0];
    // The relative name was resolved against the tab's folder; the save below writes to this
    // absolute path.
    EXPECT_EQ(data.filePath, repo.path() + u"/f.txt"_qs);
    QList<ConflictChunkType> types;
    // Checks that the base text reached no chunk, and selects the incoming side only.
    for (auto &chunk : data.chunks) {
        types << chunk.type;
        EXPECT_FALSE(chunk.content.contains(u"base"_qs));
        if (chunk.type == ConflictChunkType::incoming)
            chunk.isSelected = true;
    }
    EXPECT_EQ(types, (QList{ConflictChunkType::normal, ConflictChunkType::current, ConflictChunkType::incoming,
                            ConflictChunkType::normal}));

    saveConflictResolution(route.tab, route.git, data);
    // Staging may go on after the call returns, so the file, index and message are checked only
    // once the generic git card is last.
    ASSERT_TRUE(waitUntil([&] { return route.tab.session().history().back().type == EntryType::gitGenericUI; }, 60000));
    QFile file(data.filePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Title\n=======\nline\ntheirs\nend\n"));
    // HEAD holds ours and the index theirs, so the file shows up as changed. Choosing ours would
    // have listed nothing here.
    EXPECT_EQ(repo.run({u"diff"_qs, u"--cached"_qs, u"--name-only"_qs}), u"f.txt\n"_qs);
    EXPECT_TRUE(outputsOf(route.tab).contains(u"✅ Resolved conflict for "_qs + data.filePath + u'\n'));

    // An unreadable file is a message, no card, and still 0.
    Route missing(repo.path());
    EXPECT_EQ(missing.start([](GitEntryPoints &git, TabContext &tab, const CommandRun &run) {
        git.showConflictResolver(tab, run, u"resolve nosuch"_qs, u"nosuch"_qs);
    }, u"resolve nosuch"_qs), 0);
    ASSERT_EQ(outputsOf(missing.tab).size(), 1);
    EXPECT_TRUE(outputsOf(missing.tab)[0].startsWith(u"Error reading conflict file: "_qs));
}

TEST(GitConflicts, SaveThatCannotWriteStagesNothing)
{
    GitRepo repo;
    repo.commit(u"Base"_qs, {{u"f.txt"_qs, "a\n"}});
    FakeTabContext tab(repo.path());
    GitEntryPoints git{std::make_shared<CommandEntryPoints>()};
    // A folder in place of the file: the save cannot replace it.
    QDir(repo.path()).mkdir(u"folder"_qs);
    // The first path lies in a folder that doesn't exist, the second is a folder itself. Both
    // failures are reported before the call returns, so no wait is needed.
    for (const QString &path : {repo.filePath(u"nosuch/f.txt"_qs), repo.filePath(u"folder"_qs)})
        saveConflictResolution(tab, git, GitConflictData{path, parseConflictChunks(u"b\n"_qs)});
    ASSERT_EQ(outputsOf(tab).size(), 2);
    for (const QString &text : outputsOf(tab))
        EXPECT_TRUE(text.startsWith(u"❌ Failed to save resolution: "_qs)) << text.toStdString();
    EXPECT_EQ(tab.session().size(), 2); // no git add
    // A failed save must leave what was at the path in place.
    EXPECT_TRUE(QFileInfo(repo.filePath(u"folder"_qs)).isDir());
}
