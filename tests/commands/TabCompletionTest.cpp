/*
 * Drives completion in a terminal tab: "@" mentions, Tab on command names, paths and slash
 * commands, and the suggestion lists those open. Each test builds a Tab, puts text into its view
 * model, lets TabCompletion react, and reads back the input line and the rows. Folder listings
 * arrive asynchronously, so a test has to settle before it looks at their result; type() and tab()
 * do so themselves, while direct calls on the completion leave it to the test. Files, settings and
 * PATH belong to the Tab, but the home folder is shared between tests.
 */
#include "commands/TabCompletion.h"

#include "appearance/AppSettings.h"
#include "appearance/ThemeManager.h"
#include "commands/CommandCompletionService.h"
#include "commands/CommandHistory.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "system/ProcessTabActions.h"
#include "terminal/TerminalViewModel.h"

#include "CompletionFixture.h"
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A tab in the folder tree, with its own settings, focus manager and a
// command-name cache built from a private PATH folder.
struct Tab
{
    // Declaration order matters here: defaults opens a file inside settingsDir, and vm starts in
    // tree.root and receives the address of defaults, so these must be built before it.
    // Destruction runs the other way, so vm goes before the things it was given.
    FolderTree tree;
    QTemporaryDir bin;
    QTemporaryDir settingsDir;
    UserDefaults defaults{settingsDir.filePath(u"settings.json"_qs)};
    std::unique_ptr<ScopedEnv> path;
    std::unique_ptr<CommandCompletionService> names;
    FocusManager focus;
    TerminalViewModel vm{ShellSession(tree.root), &defaults};
    // Set in the constructor body from the reference that installCompletion returns. Tab never
    // deletes it.
    TabCompletion *completion = nullptr;

    Tab()
    {
        // These four names and the twelve gx01 to gx12 make sixteen that begin with "g". The limit
        // test in CommandNames needs that many to overflow its list.
        for (const char *name : {"git", "gitk", "gsutil", "grep"})
            writeExecutable(bin.filePath(QString::fromUtf8(name)));
        for (int i = 1; i <= 12; ++i)
            writeExecutable(bin.filePath(u"gx%1"_qs.arg(i, 2, 10, QChar(u'0'))));
        // PATH has to be replaced before the name service exists, because its cache is built from
        // that folder. The wait lets the first cache update finish; without it a test could press
        // Tab while no names are known yet.
        path = std::make_unique<ScopedEnv>("PATH", bin.path());
        names = std::make_unique<CommandCompletionService>(QStringList{});
        waitUntil([&] { return names->lastCacheUpdate().has_value(); });
        completion = &installCompletion(vm, focus, *names);
    }

    // Folders are listed off the main thread: wait for the answer.
    void settle() { EXPECT_TRUE(waitUntil([&] { return !completion->isListing(); })); }
    // Stands for typing: the new text goes through updateInput, which may start a listing, and the
    // call returns once no listing is running.
    void type(const QString &text)
    {
        vm.updateInput(text);
        settle();
    }
    // Returns the input line as Tab left it; the rows Tab opened stay in the view model for
    // labels(), row() and column(). The second wait is needed because completing a path may read a
    // folder first.
    QString tab(const QString &text)
    {
        // Typed with no list open (typing an "@" mention would have opened one).
        vm.updateInput(text);
        settle();
        vm.closeSuggestions();
        completion->completeInputOnTab();
        settle();
        return vm.currentInput();
    }
    QStringList labels() const
    {
        QStringList result;
        for (const auto &s : vm.suggestions())
            result << s.label;
        return result;
    }
    // Takes a pointer to a QString member, so one helper reads the descriptions, icons or values
    // of all rows in list order.
    QStringList column(QString Suggestion::*member) const
    {
        QStringList result;
        for (const auto &s : vm.suggestions())
            result << s.*member;
        return result;
    }
    // Gives the first row with this label. An unknown label gives an empty Suggestion, so a
    // missing row shows up as a failed comparison in the test. That fallback is static because the
    // function returns a reference, and a local object would be gone by then.
    const Suggestion &row(const QString &label) const
    {
        for (const auto &s : vm.suggestions()) {
            if (s.label == label)
                return s;
        }
        static const Suggestion none;
        return none;
    }
    void setShowHidden(bool on) { defaults.setValue(AppSettings::key(PermissionType::showHiddenFiles), on); }
};

// The order is part of the check: folders first, then files, each group sorted without regard to
// case, so "apple" comes before "Banana". "linked" stands among the folders and can be listed like
// one.
const QStringList visibleEntries{u"docs"_qs,  u"Documents"_qs, u"linked"_qs,    u"My Files"_qs, u"src"_qs,
                                 u"apple"_qs, u"Banana"_qs,    u"notes.txt"_qs, u"README.md"_qs};

} // namespace

TEST(MentionSuggestions, ListTheFolderBeingTyped)
{
    // Gives the "~" inputs below something to find in the test home.
    QDir(testHome()).mkpath(u"docs-at-home"_qs);
    Tab t;
    // The text after the last "/" filters by prefix, ignoring case: "@src/MAI" finds main.txt. A
    // name that is itself a folder lists its contents, so "@src" equals "@src/", while the full
    // name of a file lists that file. A filter starting with a dot finds .git even with hidden
    // files switched off. When the folder part doesn't exist, as in "@/missing/no", the last piece
    // "no" filters the current folder instead and finds notes.txt.
    const struct
    {
        QString input;
        QStringList labels;
    } cases[] = {
        {u"look at @"_qs, visibleEntries},
        {u"@ "_qs, visibleEntries}, // a blank right after "@" keeps listing
        {u"@."_qs, visibleEntries}, // the current folder itself
        {u"@.gi"_qs, {u".git"_qs}},
        {u"@src/ma"_qs, {u"main.txt"_qs, u"Makefile"_qs}},
        {u"@src/MAI"_qs, {u"main.txt"_qs}},
        {u"@src/"_qs, {u"main.txt"_qs, u"Makefile"_qs}},
        {u"@src"_qs, {u"main.txt"_qs, u"Makefile"_qs}},
        {u"@linked"_qs, {u"main.txt"_qs, u"Makefile"_qs}},
        {u"@~/docs-"_qs, {u"docs-at-home"_qs}},
        {u"@notes.txt"_qs, {u"notes.txt"_qs}},
        {u"@/missing/no"_qs, {u"notes.txt"_qs}},
        {u"@DOC"_qs, {u"docs"_qs, u"Documents"_qs}},
    };
    for (const auto &row : cases) {
        // Closing first makes each input open its own list; rows left from the previous case can't
        // pass for an answer.
        t.vm.closeSuggestions();
        t.type(row.input);
        EXPECT_EQ(t.labels(), row.labels) << qPrintable(row.input);
        EXPECT_TRUE(t.vm.showSuggestions()) << qPrintable(row.input);
    }

    t.type(u"@~"_qs);
    // Checked with contains, not equality, since other tests create folders in the same home.
    EXPECT_TRUE(t.labels().contains(u"docs-at-home"_qs));
    t.type(u"@/usr/loc"_qs);
    EXPECT_EQ(t.labels(), QStringList{u"local"_qs});

    // Rows: a folder with "/" in its value, a file with its size.
    t.type(u"@"_qs);
    EXPECT_EQ(t.row(u"src"_qs).value, u"src/"_qs);
    EXPECT_EQ(t.row(u"src"_qs).description, u"Directory"_qs);
    EXPECT_EQ(t.row(u"src"_qs).type, Suggestion::Type::file);
    EXPECT_EQ(t.row(u"README.md"_qs).value, u"README.md"_qs);
    EXPECT_EQ(t.row(u"README.md"_qs).description, u"2 KB"_qs);
    EXPECT_EQ(t.row(u"apple"_qs).description, u"Zero KB"_qs);

    t.setShowHidden(true);
    // The same text typed again is listed anew and picks up the changed setting. As a folder, .git
    // now leads the list, ahead of docs.
    t.type(u"@"_qs);
    EXPECT_EQ(t.labels().mid(0, 2), (QStringList{u".git"_qs, u"docs"_qs}));
    EXPECT_TRUE(t.labels().contains(u".hidden"_qs));
}

TEST(MentionSuggestions, FinishedMentionsAndEmptyFoldersClose)
{
    Tab t;
    // A list must be open first, or the closing checks after it would pass without anything having
    // happened.
    t.type(u"@no"_qs);
    ASSERT_TRUE(t.vm.showSuggestions());
    t.type(u"@notes.txt "_qs); // a blank ends a mention
    EXPECT_FALSE(t.vm.showSuggestions());
    EXPECT_TRUE(t.vm.suggestions().isEmpty());

    t.type(u"@"_qs);
    ASSERT_TRUE(t.vm.showSuggestions());
    // Differs from "@ " in the previous test, where a blank straight after the sign keeps the list
    // open.
    t.type(u"@\t"_qs); // a tab ends even an empty one
    EXPECT_FALSE(t.vm.showSuggestions());

    t.type(u"@zzz"_qs);
    EXPECT_FALSE(t.vm.showSuggestions());
    EXPECT_TRUE(t.vm.suggestions().isEmpty());

    // Ordinary typing leaves a shown list and its highlight alone.
    t.completion->showCommandPalette();
    t.completion->moveSuggestionSelection(true);
    t.type(u"git st"_qs);
    // Still the 28 palette rows, with the highlight on the second one where the move above put it.
    EXPECT_EQ(t.vm.suggestions().size(), 28);
    EXPECT_EQ(t.vm.selectedSuggestionIndex(), 1);
}

TEST(MentionSuggestions, ListingsOffTheMainThreadDropStaleAnswers)
{
    Tab t;
    // Each answer arrives on a later turn: a newer query, other input or a
    // closed list make the earlier answer stale.
    t.vm.updateInput(u"@sr"_qs);
    t.vm.updateInput(u"@do"_qs);
    t.settle();
    EXPECT_EQ(t.labels(), (QStringList{u"docs"_qs, u"Documents"_qs}));

    t.vm.updateInput(u"@sr"_qs);
    // Closing counts as an answer of its own: the listing already under way must not reopen the
    // popup.
    t.vm.closeSuggestions();
    t.settle();
    EXPECT_FALSE(t.vm.showSuggestions());
    EXPECT_TRUE(t.vm.suggestions().isEmpty());

    t.vm.updateInput(u"cd Docu"_qs);
    // Left alone, this would end as "cd Documents/", as the Paths test shows. The line changes
    // before the answer arrives, and completing it then would overwrite what was typed since.
    t.completion->completeInputOnTab();
    t.vm.setCurrentInput(u"cd Do"_qs); // typed on before the folder was read
    t.settle();
    EXPECT_EQ(t.vm.currentInput(), u"cd Do"_qs);

    // A moved highlight keeps the answer.
    t.completion->showCommandPalette();
    t.vm.updateInput(u"@sr"_qs);
    // Moving the highlight while a listing runs is neither new input nor a close, so the rows for
    // "sr" still replace the palette.
    t.completion->moveSuggestionSelection(true);
    t.settle();
    EXPECT_EQ(t.labels(), QStringList{u"src"_qs});
}

TEST(MentionSuggestions, LongFoldersAreCapped)
{
    Tab t;
    const QString big = t.tree.path(u"big"_qs);
    QDir().mkpath(big + u"/zz-folder"_qs);
    // Together with zz-folder this makes eleven entries more than the cap. Padding to five digits
    // keeps the sorted order equal to the numeric one, which the check of the last row relies on.
    for (int i = 0; i < TabCompletion::maxListedRows + 10; ++i)
        writeFile(big + u"/f%1"_qs.arg(i, 5, 10, QChar(u'0')));
    t.type(u"@big/"_qs);
    ASSERT_EQ(t.vm.suggestions().size(), TabCompletion::maxListedRows);
    EXPECT_EQ(t.labels().front(), u"zz-folder"_qs); // sorted before the cut
    // The folder takes one row, leaving the cap less one for files, numbered from 0. With a cap of
    // 5 the rows would be zz-folder and f00000 to f00003, and 3 is 5 less 2.
    EXPECT_EQ(t.labels().back(), u"f%1"_qs.arg(TabCompletion::maxListedRows - 2, 5, 10, QChar(u'0')));
    // Tab on a path obeys the same cap, and with so many matches it leaves the line as typed.
    EXPECT_EQ(t.tab(u"cat big/f"_qs), u"cat big/f"_qs);
    EXPECT_EQ(t.vm.suggestions().size(), TabCompletion::maxListedRows);
}

TEST(ApplyingSuggestions, ChosenNamesGoIntoTheMention)
{
    QDir(testHome()).mkpath(u"Documents"_qs);
    Tab t;
    t.type(u"look at @sr"_qs);
    // The chosen name replaces just the part after "@" or the last "/", so "look at " survives. A
    // folder ends in "/" and keeps the mention going, which starts a new listing; hence the
    // settle.
    t.completion->applySuggestion(t.row(u"src"_qs));
    t.settle();
    EXPECT_EQ(t.vm.currentInput(), u"look at @src/"_qs);
    EXPECT_EQ(t.labels(), (QStringList{u"main.txt"_qs, u"Makefile"_qs})); // the chosen folder is listed

    t.completion->applySuggestion(t.row(u"main.txt"_qs));
    // A file finishes the mention: a blank follows the name and the popup closes.
    EXPECT_EQ(t.vm.currentInput(), u"look at @src/main.txt "_qs);
    EXPECT_FALSE(t.vm.showSuggestions());

    t.type(u"@~/Doc"_qs);
    t.completion->applySuggestion(t.row(u"Documents"_qs));
    // The "~" stays as typed and isn't expanded to the home path.
    EXPECT_EQ(t.vm.currentInput(), u"@~/Documents/"_qs);

    t.type(u"@/"_qs);
    t.completion->applySuggestion(t.row(u"usr"_qs));
    EXPECT_EQ(t.vm.currentInput(), u"@/usr/"_qs);
}

TEST(ApplyingSuggestions, EachRowTypeDoesItsOwnThing)
{
    Tab t;
    int cleared = 0;
    QStringList killed;
    QStringList actions;
    // The handlers are replaced with recorders, so the test sees which one a row reaches without
    // touching a process.
    auto &process = ProcessTabActions::of(t.vm);
    process.clearSelectedProcess = [&](TabContext &) { ++cleared; };
    process.suggestKillActions = [&](TabContext &, const QString &pid) { killed << pid; };
    process.runProcessAction = [&](TabContext &, const Suggestion &row) { actions << row.value; };

    t.vm.setCurrentInput(u"kept"_qs);
    // The third value is the label and the fifth the row's value. Although this is a command row,
    // its "cancel" must reach clearSelectedProcess and not the input line, which keeps its text.
    t.completion->applySuggestion({u"1"_qs, Suggestion::Type::command, u"Cancel"_qs, {}, u"cancel"_qs, {}});
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(t.vm.currentInput(), u"kept"_qs);

    t.completion->applySuggestion({u"2"_qs, Suggestion::Type::processAction, u"Kill"_qs, {}, u"kill:42"_qs, {}});
    EXPECT_EQ(actions, QStringList{u"kill:42"_qs});

    t.completion->applySuggestion({u"3"_qs, Suggestion::Type::process, u"zsh"_qs, {}, u"42"_qs, {}});
    EXPECT_TRUE(killed.isEmpty()); // offered from a later task
    // The handler receives the row's value as the pid, but on a later turn, so the test has to
    // wait for it.
    EXPECT_TRUE(waitUntil([&] { return killed == QStringList{u"42"_qs}; }));

    t.completion->applySuggestion({u"4"_qs, Suggestion::Type::aiAction, u"Explain"_qs, {}, {}, {}});
    // The AI row adds one entry to the session. The count is checked again after the theme row to
    // show that choosing a command adds no entry.
    ASSERT_EQ(t.vm.session().size(), 1);
    EXPECT_EQ(t.vm.session().history().back().content, u"AI Action: Explain - Coming soon!\n"_qs);

    // A command row fills the input, never runs; a value with "@" lists at once.
    t.completion->showThemeSuggestions();
    t.completion->applySuggestion(t.row(u"Tokyo Night"_qs));
    EXPECT_EQ(t.vm.currentInput(), u"/theme tokyo night"_qs);
    EXPECT_FALSE(t.vm.showSuggestions());
    EXPECT_EQ(t.vm.session().size(), 1);

    t.completion->showCommandPalette();
    t.completion->applySuggestion(t.row(u"/hidden"_qs));
    // The "@" that ends the filled-in command starts a listing, which must finish before the rows
    // are read.
    t.settle();
    EXPECT_EQ(t.vm.currentInput(), u"/hidden @"_qs);
    EXPECT_EQ(t.labels(), visibleEntries);
}

TEST(ApplyingSuggestions, SelectionMovesWithoutWrapping)
{
    Tab t;
    t.completion->moveSuggestionSelection(true); // no popup: nothing
    EXPECT_EQ(t.vm.selectedSuggestionIndex(), 0);

    t.completion->showAspectSuggestions();
    t.completion->moveSuggestionSelection(false);
    EXPECT_EQ(t.vm.selectedSuggestionIndex(), 0);
    // Three rows end at index 2. Five steps down therefore stop there; wrapping round would have
    // ended at 5 modulo 3, which is 2 as well, so the upward move above is what tells the two
    // apart.
    for (int i = 0; i < 5; ++i)
        t.completion->moveSuggestionSelection(true);
    EXPECT_EQ(t.vm.selectedSuggestionIndex(), 2);

    // Tab applies the highlighted row whatever the line holds.
    t.completion->completeInputOnTab();
    EXPECT_EQ(t.vm.currentInput(), u"/aspect 16:9"_qs);
    EXPECT_FALSE(t.vm.showSuggestions());
}

TEST(TabCompletion, CommandNames)
{
    Tab t;
    EXPECT_EQ(t.tab(u""_qs), u""_qs);
    EXPECT_FALSE(t.vm.showSuggestions());
    EXPECT_EQ(t.tab(u"gsu"_qs), u"gsutil "_qs); // one name: completed with a blank
    EXPECT_EQ(t.tab(u"xyzzy"_qs), u"xyzzy"_qs);

    // Two candidates share this start, a built-in shorthand and a program from PATH, so the line
    // stays and both are offered. One letter more, "gsu", leaves a single candidate and completes.
    EXPECT_EQ(t.tab(u"gs"_qs), u"gs"_qs);
    EXPECT_EQ(t.labels(), (QStringList{u"gst"_qs, u"gsutil"_qs}));
    EXPECT_EQ(t.row(u"gst"_qs).description, u"Shortcut for `git status`"_qs);
    EXPECT_EQ(t.row(u"gsutil"_qs).description, u"Shell command"_qs);
    // The value carries a trailing blank that the label lacks, so a chosen command is ready for
    // its arguments.
    EXPECT_EQ(t.row(u"gst"_qs).value, u"gst "_qs);
    EXPECT_EQ(t.row(u"gst"_qs).icon, u"terminal"_qs);

    // Names match without regard to case.
    t.tab(u"GI"_qs);
    EXPECT_EQ(t.labels(), (QStringList{u"git"_qs, u"gitk"_qs}));

    // Shorthands first, then the names, twenty at most.
    t.tab(u"g"_qs);
    // Eleven shorthands and sixteen names match "g", 27 in all. The cut at twenty keeps all the
    // shorthands and leaves nine places for names, the first at index 11.
    ASSERT_EQ(t.labels().size(), 20);
    EXPECT_EQ(t.labels().mid(0, 11), (QStringList{u"gp"_qs, u"gl"_qs, u"ga"_qs, u"gc"_qs, u"gst"_qs, u"gco"_qs,
                                                  u"gcb"_qs, u"gb"_qs, u"gm"_qs, u"gr"_qs, u"gpo"_qs}));
    EXPECT_EQ(t.labels().at(11), u"git"_qs);
}

TEST(TabCompletion, Paths)
{
    Tab t;
    // A single match is written into the line. A folder gets "/" and no blank, so the path can go
    // on.
    EXPECT_EQ(t.tab(u"cd Docu"_qs), u"cd Documents/"_qs);
    // A name with a space is quoted: the quote already typed is closed after the name, and the "/"
    // goes behind it.
    EXPECT_EQ(t.tab(u"cd \"My Fi"_qs), u"cd \"My Files\"/"_qs);
    EXPECT_EQ(t.tab(u"echo hi"_qs), u"echo hi"_qs);
    EXPECT_FALSE(t.vm.showSuggestions());

    EXPECT_EQ(t.tab(u"cd doc"_qs), u"cd doc"_qs);
    EXPECT_EQ(t.labels(), (QStringList{u"docs"_qs, u"Documents"_qs}));
    EXPECT_EQ(t.column(&Suggestion::description), (QStringList{u"Directory"_qs, u"Directory"_qs}));
    EXPECT_EQ(t.column(&Suggestion::icon), (QStringList{u"folder.fill"_qs, u"folder.fill"_qs}));
    // Outside a mention, applying a row replaces the last word, here "doc", and keeps the command
    // before it.
    t.completion->applySuggestion(t.row(u"Documents"_qs));
    EXPECT_EQ(t.vm.currentInput(), u"cd Documents/"_qs);

    writeFile(t.tree.path(u".hidden2"_qs));
    // A lone dot as the argument lists the hidden names though the setting is off.
    t.tab(u"cat ."_qs);
    EXPECT_EQ(t.labels(), (QStringList{u".git"_qs, u".hidden"_qs, u".hidden2"_qs}));
    EXPECT_EQ(t.column(&Suggestion::description), (QStringList{u"Directory"_qs, u"Hidden File"_qs, u"Hidden File"_qs}));
    EXPECT_EQ(t.row(u".hidden"_qs).icon, u"doc.fill.badge.ellipsis"_qs);

    t.tab(u"cat "_qs);
    // Tab rows describe a file as "File", where the mention rows give its size.
    EXPECT_EQ(t.row(u"README.md"_qs).description, u"File"_qs);
    EXPECT_EQ(t.row(u"README.md"_qs).icon, u"doc.fill"_qs);
    // The value is the bare name, with neither quotes nor "/". Both are added when the row is
    // applied, as the last check shows.
    EXPECT_EQ(t.row(u"My Files"_qs).value, u"My Files"_qs);
    // Three steps from docs at index 0 pass Documents and linked and stop at index 3.
    t.completion->moveSuggestionSelection(true);
    t.completion->moveSuggestionSelection(true);
    t.completion->moveSuggestionSelection(true); // My Files
    t.completion->completeInputOnTab();
    EXPECT_EQ(t.vm.currentInput(), u"cat \"My Files\"/"_qs);
}

TEST(SlashSuggestions, TabOnSlashCommands)
{
    Tab t;
    // A start that fits one command completes it and opens its argument list if it has one: "/th"
    // gives the seven themes. Text after "/theme " doesn't narrow them, so "dra" still shows
    // seven. "/a" fits three rows and stays as typed. "/cr" fills in its "@" without listing the
    // folder.
    const struct
    {
        QString input;
        QString after;
        int rows; // -1: popup closed
    } cases[] = {
        {u"/"_qs, u"/"_qs, 22},
        {u"/th"_qs, u"/theme "_qs, 7},
        {u"/THEME"_qs, u"/theme "_qs, 7},
        {u"/theme dra"_qs, u"/theme dra"_qs, 7},
        {u"/fo"_qs, u"/font "_qs, 7},
        {u"/asp"_qs, u"/aspect "_qs, 3},
        {u"/a"_qs, u"/a"_qs, 3},
        {u"/his"_qs, u"/history clean"_qs, -1},
        {u"/cr"_qs, u"/crypto @"_qs, -1},
        {u"/pro"_qs, u"/process"_qs, -1},
        {u"/git"_qs, u"/git"_qs, 2},
        {u"/xyz"_qs, u"/xyz"_qs, -1},
        {u"/hidden"_qs, u"/hidden"_qs, 2},
        {u"/hidden @src true"_qs, u"/hidden @src true"_qs, 2},
        {u"/hidden @src"_qs, u"/hidden @src"_qs, 2}, // main.txt, Makefile
        {u"/ai explain @sr"_qs, u"/ai explain @sr"_qs, 1},
    };
    for (const auto &row : cases) {
        // tab() closes the popup before pressing Tab, so an open list afterwards comes from this
        // input and not from the case before.
        EXPECT_EQ(t.tab(row.input), row.after) << qPrintable(row.input);
        if (row.rows < 0)
            EXPECT_FALSE(t.vm.showSuggestions()) << qPrintable(row.input);
        else
            EXPECT_EQ(t.vm.suggestions().size(), row.rows) << qPrintable(row.input);
    }

    // Row counts alone can't tell some lists apart: "/hidden" shows two usage rows and "/hidden
    // @src" two files. The labels settle which list it was.
    t.tab(u"/a"_qs);
    EXPECT_EQ(t.labels(), (QStringList{u"/ai"_qs, u"/ai @"_qs, u"/aspect"_qs}));
    t.tab(u"/hidden"_qs);
    EXPECT_EQ(t.labels(), (QStringList{u"/hidden @path true"_qs, u"/hidden @path false"_qs}));
    t.tab(u"/hidden @src"_qs);
    EXPECT_EQ(t.labels(), (QStringList{u"main.txt"_qs, u"Makefile"_qs}));

    // No match leaves an open list as it was.
    t.completion->showAspectSuggestions();
    t.vm.updateInput(u"/xyz"_qs);
    t.completion->slashCommandSuggestions();
    EXPECT_EQ(t.labels(), (QStringList{u"1:1"_qs, u"4:3"_qs, u"16:9"_qs}));

    // A catalog text that matches nothing closes the popup.
    t.completion->slashCommandCatalog(u"/nothing"_qs);
    EXPECT_FALSE(t.vm.showSuggestions());
}

TEST(SlashSuggestions, ArgumentLists)
{
    Tab t;
    t.completion->showThemeSuggestions();
    EXPECT_EQ(t.labels(), (QStringList{u"Berlin"_qs, u"Istanbul"_qs, u"Monokai"_qs, u"Dracula"_qs, u"Nord"_qs,
                                       u"Tokyo Night"_qs, u"VSCode"_qs}));
    // Theme values are the label in lower case with its blank kept; font values drop the blank
    // too, so SF Mono becomes "sfmono".
    EXPECT_EQ(t.row(u"Tokyo Night"_qs).value, u"/theme tokyo night"_qs);
    EXPECT_EQ(t.row(u"VSCode"_qs).description, u"Switch to VSCode theme"_qs);

    t.completion->showFontSuggestions();
    EXPECT_EQ(t.labels(), (QStringList{u"Menlo"_qs, u"Monaco"_qs, u"SF Mono"_qs, u"JetBrains Mono"_qs, u"Fira Code"_qs,
                                       u"Roboto Mono"_qs, u"Source Code Pro"_qs}));
    for (const char *system : {"Menlo", "Monaco", "SF Mono"}) {
        const auto &row = t.row(QString::fromUtf8(system));
        EXPECT_EQ(row.description, QString::fromUtf8(system) + u" (system)"_qs);
        EXPECT_EQ(row.icon, u"textformat.size"_qs);
    }
    EXPECT_EQ(t.row(u"JetBrains Mono"_qs).value, u"/font jetbrainsmono"_qs);
    EXPECT_EQ(t.row(u"SF Mono"_qs).value, u"/font sfmono"_qs);
    // Whether Fira Code is installed depends on the machine, so the expected text and icon follow
    // isAvailable().
    const auto &fira = t.row(u"Fira Code"_qs);
    EXPECT_EQ(fira.description, isAvailable(FontConfiguration::fira) ? u"Fira Code (installed)"_qs
                                                                      : u"Fira Code (download required)"_qs);
    EXPECT_EQ(fira.icon, isAvailable(FontConfiguration::fira) ? u"checkmark.circle"_qs : u"arrow.down.circle"_qs);

    t.completion->showAspectSuggestions();
    EXPECT_EQ(t.column(&Suggestion::value), (QStringList{u"/aspect 1:1"_qs, u"/aspect 4:3"_qs, u"/aspect 16:9"_qs}));
    EXPECT_EQ(t.column(&Suggestion::description),
              (QStringList{u"Square ratio"_qs, u"Standard ratio"_qs, u"Widescreen ratio"_qs}));
}

TEST(SlashSuggestions, HistoryWords)
{
    Tab t;
    t.completion->showHistorySuggestions();
    EXPECT_EQ(t.labels(), QStringList{u"No history"_qs});
    // The placeholder row has an empty value, so it offers no command to fill in.
    EXPECT_EQ(t.vm.suggestions().front().value, QString());

    // A second history object on the tab's own settings: what it adds reaches the suggestions
    // through that shared store.
    CommandHistory history(t.defaults);
    history.add(u"/theme nord"_qs);
    history.add(u"/help"_qs);
    t.completion->showHistorySuggestions();
    // Slash commands don't count as shell history, so two of them leave a placeholder, followed by
    // the row that clears the history.
    EXPECT_EQ(t.labels(), (QStringList{u"No shell history"_qs, u"/history clean"_qs}));

    for (int i = 1; i <= 25; ++i)
        history.add(u"echo %1"_qs.arg(i));
    t.completion->showHistorySuggestions();
    // Of 25 commands the newest twenty are shown, oldest first: "echo 6" at index 0 to "echo 25"
    // at index 19. The clearing row makes 21.
    ASSERT_EQ(t.labels().size(), 21);
    EXPECT_EQ(t.labels().front(), u"echo 6"_qs);
    EXPECT_EQ(t.labels().at(19), u"echo 25"_qs);
    EXPECT_EQ(t.row(u"echo 6"_qs).value, u"echo 6"_qs);
    EXPECT_EQ(t.row(u"echo 6"_qs).description, u"Run command"_qs);
    EXPECT_EQ(t.vm.suggestions().back().description, u"Clear all command history"_qs);
}

TEST(CommandPalette, TwentyEightRowsThatOnlyFillTheInput)
{
    Tab t;
    t.completion->showThemeSuggestions();
    // Moves the highlight off 0, so the check below can show that opening the palette resets it.
    t.completion->moveSuggestionSelection(true);
    t.completion->showCommandPalette();
    EXPECT_EQ(t.vm.selectedSuggestionIndex(), 0);

    const QStringList labels{u"/ai @"_qs,      u"/theme"_qs,    u"/font"_qs,   u"/crypto"_qs,   u"/process"_qs,
                             u"/system"_qs,    u"/shortcuts"_qs, u"/intro"_qs, u"/clear"_qs,    u"/history clean"_qs,
                             u"/record"_qs,    u"/info"_qs,     u"/update"_qs, u"/git codesmell"_qs, u"/git scm"_qs,
                             u"/drift"_qs,     u"/workspace"_qs, u"/aspect"_qs, u"/hidden"_qs,  u"/help"_qs,
                             u"/exit"_qs,      u"git push"_qs,  u"git rebase -i"_qs, u"gp"_qs,   u"gl"_qs,
                             u"ga"_qs,         u"gc"_qs,        u"gr"_qs};
    EXPECT_EQ(t.labels(), labels);
    // Most rows put their own label into the input. The exceptions are index 18, which gets the
    // "@" for a path, 21 with a trailing blank, 22 with a sample range, and the shorthands at 23
    // to 27 with a blank each. Adding or moving a row means adjusting these indexes.
    QStringList values = labels;
    values[18] = u"/hidden @"_qs;
    values[21] = u"git push "_qs;
    values[22] = u"git rebase -i HEAD~3"_qs;
    for (int i = 23; i < 28; ++i)
        values[i] += u' ';
    EXPECT_EQ(t.column(&Suggestion::value), values);
    for (const auto &row : t.vm.suggestions()) {
        EXPECT_EQ(row.type, Suggestion::Type::command);
        EXPECT_FALSE(row.icon.isEmpty()) << qPrintable(row.label);
        EXPECT_FALSE(row.description.isEmpty()) << qPrintable(row.label);
    }
    EXPECT_EQ(t.row(u"/aspect"_qs).description, u"Resize window ratio (1:1, 4:3, 16:9)"_qs);
    EXPECT_EQ(t.row(u"gr"_qs).icon, u"arrow.branch"_qs);

    // Choosing "/ai @" lists the current folder; "gp" waits with its blank.
    t.completion->applySuggestion(t.row(u"/ai @"_qs));
    t.settle();
    EXPECT_EQ(t.vm.currentInput(), u"/ai @"_qs);
    EXPECT_EQ(t.labels(), visibleEntries);
    t.completion->showCommandPalette();
    t.completion->applySuggestion(t.row(u"gp"_qs));
    EXPECT_EQ(t.vm.currentInput(), u"gp "_qs);
    EXPECT_FALSE(t.vm.showSuggestions());
    EXPECT_EQ(t.vm.session().size(), 0); // nothing ran
}
