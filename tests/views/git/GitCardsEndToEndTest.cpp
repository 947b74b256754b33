// The git cards from real entries: git lines run by the headless driver on
// real repositories, their entries shown by the transcript's rows; and every
// card in its states in two themes (PEMROX_CARD_SHOTS=DIR saves the pictures).
#include "GitCardsFixture.h"
#include "GitFixture.h"

#include "views/git/GitBranchCard.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitDiffViewerCard.h"
#include "views/git/GitLogCard.h"
#include "views/kit/LazyListView.h"
#include "views/git/GitStatusCard.h"
#include "views/kit/PaintedParts.h"
#include "views/kit/CardFrame.h"

#include <QProcess>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Builds the card for the first entry of the type and shows it, so that its layout can be read.
// The result is null when there is no such entry or the row made another kind of card; callers
// assert on it before use.
template<class Card>
Card *cardOf(GitCardTab &tab, const std::vector<Entry> &entries, EntryType type)
{
    for (const Entry &entry : entries) {
        if (entry.type != type)
            continue;
        // The cast also gives null for a row without a card. That adds no failure here and is left
        // to the caller's assertion.
        auto *card = dynamic_cast<Card *>(tab.row(type, entry.content).card());
        if (card)
            GitCardTab::show(*card);
        return card;
    }
    // ADD_FAILURE records the failure and goes on, which a function with a return value needs:
    // ASSERT macros only work where a plain return is allowed.
    ADD_FAILURE() << "no entry of type " << entryTypeName(type);
    return nullptr;
}

QStringList treeNames(const GitDiffViewerCard &card)
{
    QStringList names;
    // Keeps the order of the tree's rows, so comparing the list checks the order as well as the
    // names.
    for (const auto &row : card.tree()->rows())
        names << row.node->name;
    return names;
}

// A column of cards on the theme's background, shot as one picture.
struct Sheet
{
    explicit Sheet(ThemeManager &theme)
        : m_theme(theme)
    {
        // Without this a child widget would leave its background unpainted; with it the Window
        // colour set in shoot fills the gaps around the cards.
        root.setAutoFillBackground(true);
        column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        root.setFixedWidth(760);
    }
    // The layout makes root the card's parent, so the sheet deletes its cards. A card that came
    // from a transcript row is taken out of that row.
    void add(QWidget *card) { column->addWidget(card); }
    void shoot(const QString &name)
    {
        // The colour is read when the picture is taken, so a theme switched after the sheet was
        // built still counts.
        QPalette palette;
        palette.setColor(QPalette::Window, m_theme.backgroundColor());
        root.setPalette(palette);
        root.resize(760, column->totalHeightForWidth(760));
        root.show();
        QCoreApplication::processEvents();
        // Showing the cards and running their events can change the heights they ask for, so the
        // sheet is measured a second time before it is saved.
        root.resize(760, column->totalHeightForWidth(760));
        QCoreApplication::processEvents();
        EXPECT_FALSE(saveCardShot(root, name).isNull()) << name.toStdString();
    }
    // Only a reference: the tab that owns the theme has to outlive the sheet, which is why tests
    // declare the tab first.
    ThemeManager &m_theme;
    QWidget root;
    // Owned by root through Qt's parent link, so it needs no delete.
    QVBoxLayout *column;
};

} // namespace

TEST(GitCardsEndToEnd, RealEntriesShowInTheirCards)
{
    // A repository of its own for the status card, because the diff further down needs a different
    // and exactly known set of changes.
    GitRepo mixed;
    GitRepo::buildMixedStatus(mixed);
    const auto statusEntries = tabctlEntries(mixed.path(), {u"git status"_qs});

    GitRepo upstream;
    upstream.commit(u"Upstream"_qs, {{u"u.txt"_qs, "u\n"}});
    GitRepo repo;
    // Gives each file a committed state to differ from: app.c is edited later, readme.md removed
    // and logo.bin overwritten.
    repo.commit(u"Start"_qs, {{u"src/app.c"_qs, "int main()\n{\n    return 0;\n}\n"},
                             {u"docs/readme.md"_qs, "# Read me\n"},
                             {u"logo.bin"_qs, QByteArray("\x00\x01", 2)}});
    // Two more commits on top of "Start" make the three that the log card has to count, with
    // "Start" as the oldest in row 2.
    repo.commitSeries(2);
    repo.addUpstream(upstream);
    repo.run({u"branch"_qs, u"topic"_qs});
    repo.write(u"src/app.c"_qs, "int main()\n{\n    return 1;\n}\n");
    repo.run({u"rm"_qs, u"-q"_qs, u"docs/readme.md"_qs});
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end. That byte is also what makes git treat the file as binary.
    repo.write(u"logo.bin"_qs, QByteArray("\x00\x02\x03", 3));
    repo.write(u"Added.txt"_qs, "new\n");
    // git diff HEAD covers staged and unstaged changes but not untracked files, so the new file
    // has to be added to appear. The edit to app.c can stay unstaged.
    repo.run({u"add"_qs, u"Added.txt"_qs});
    // The git lines run once, and each theme below builds fresh cards from the same entries.
    const auto entries = tabctlEntries(repo.path(), {u"git diff HEAD"_qs, u"git log"_qs, u"git branch -a"_qs});

    for (const TerminalTheme theme : {TerminalTheme::tokyoNight, TerminalTheme::vscode}) {
        SCOPED_TRACE(overrideKey(theme).toStdString());
        GitCardTab tab;
        tab.switchTheme(theme);

        auto *status = cardOf<GitStatusCard>(tab, statusEntries, EntryType::gitStatusUI);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->branchLabel()->text(), u"main"_qs);
        ASSERT_TRUE(status->section(u"staged"_qs));
        ASSERT_TRUE(status->section(u"untracked"_qs));
        ASSERT_TRUE(status->section(u"conflicts"_qs));
        EXPECT_EQ(status->section(u"conflicts"_qs)->rowLook(0).name, u"conflict.txt"_qs);
        QStringList staged;
        for (qsizetype i = 0; i < status->section(u"staged"_qs)->rowCount(); ++i) {
            const auto look = status->section(u"staged"_qs)->rowLook(i);
            // A renamed file is written as "new ← old" and any other by its name alone, so one
            // list can check both.
            staged << look.name + (look.oldName.isEmpty() ? QString() : u" ← "_qs + look.oldName);
        }
        EXPECT_TRUE(staged.contains(u"new name.txt ← old name.txt"_qs)) << staged.join(u", ").toStdString();
        QStringList untracked;
        for (qsizetype i = 0; i < status->section(u"untracked"_qs)->rowCount(); ++i)
            untracked << status->section(u"untracked"_qs)->rowLook(i).name;
        // Git by default escapes non-ASCII characters and double quotes in the paths it prints;
        // the card must show the real names.
        EXPECT_TRUE(untracked.contains(u"ünïcödé.txt"_qs)) << untracked.join(u", ").toStdString();
        EXPECT_TRUE(untracked.contains(u"say \"hi\".txt"_qs));

        auto *diff = cardOf<GitDiffViewerCard>(tab, entries, EntryType::gitDiffViewerUI);
        ASSERT_TRUE(diff);
        // The diff reader leaves out sections without hunks, such as the binary logo.bin.
        EXPECT_EQ(treeNames(*diff), (QStringList{u"Added.txt"_qs, u"docs/readme.md"_qs, u"src/app.c"_qs}));
        EXPECT_EQ(diff->fileCountLabel()->text(), u"3"_qs);
        EXPECT_TRUE(diff->selectedFileId());
        // Each listed file must open with hunks, including the deleted readme.md and the new
        // Added.txt.
        for (const GitDiffFile &file : diff->data().files) {
            diff->selectFile(file.id);
            EXPECT_EQ(diff->paneState(), GitDiffViewerCard::PaneState::hunks) << file.path.toStdString();
        }
        // The loop selects one file after another; this settles which one the picture shows.
        diff->selectFile(diff->data().files.last().id);

        auto *log = cardOf<GitLogCard>(tab, entries, EntryType::gitLogUI);
        ASSERT_TRUE(log);
        EXPECT_EQ(log->countLabel()->text(), u"3 commits"_qs);
        ASSERT_EQ(log->list()->rowCount(), 3);
        // The newest commit is in row 0 and carries the HEAD badge.
        EXPECT_FALSE(log->rowLayout(0).headRect.isEmpty());
        EXPECT_EQ(log->rowLayout(2).messageLines, QStringList{u"Start"_qs});
        EXPECT_EQ(log->branchBadge()->text(), u"main"_qs);

        auto *branches = cardOf<GitBranchCard>(tab, entries, EntryType::gitBranchUI);
        ASSERT_TRUE(branches);
        QStringList names;
        // The star stands for the row's checkmark, so one comparison covers the names, their order
        // and which branch is current.
        for (const QString &name : branches->rowNames())
            names << name + (branches->rowLayout(name)->mark.isEmpty() ? QString() : u" *"_qs);
        EXPECT_EQ(names, (QStringList{u"main *"_qs, u"topic"_qs, u"upstream/main"_qs}));
        EXPECT_TRUE(branches->remoteHeading());

        Sheet sheet(tab.theme);
        // Moves the cards out of their rows and into the sheet, so this comes after all the
        // checks.
        for (QWidget *card : std::initializer_list<QWidget *>{status, diff, log, branches})
            sheet.add(card);
        sheet.shoot(u"git-cards-real-"_qs + overrideKey(theme));
    }
}

TEST(GitCardsEndToEnd, FixtureCardsInTwoThemes)
{
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        GitCardTab tab;
        tab.switchTheme(theme);
        const QString suffix = u"-"_qs + overrideKey(theme);
        {
            // Each sheet has its own block and is destroyed with its cards before the next one is
            // built, always ahead of the tab.
            Sheet sheet(tab.theme);
            sheet.add(new GitStatusCard({u"main"_qs, 0, 0, {}, {}, {}, false, {}}, tab.theme));
            sheet.add(new GitStatusCard({u"main"_qs, 0, 0, {}, {}, {}, true, {u"src/merge.c"_qs}}, tab.theme));
            auto *closed = new GitStatusCard(
                {u"feature/login"_qs, 3, 1,
                 {change(u"src/auth/Login.swift"_qs, GitFileStatus::added),
                  change(u"src/New.tsx"_qs, GitFileStatus::renamed, u"src/Old.tsx"_qs)},
                 {change(u"README.md"_qs, GitFileStatus::modified), change(u"app.py"_qs, GitFileStatus::deleted)},
                 {u"build/"_qs, u"src/Makefile"_qs, u"IMAGE.PNG"_qs},
                 true,
                 {u"conflict.json"_qs}},
                tab.theme);
            sheet.add(closed);
            // A second card on the same data with one section toggled puts both states of that
            // section in one picture.
            auto *open = new GitStatusCard(closed->data(), tab.theme);
            open->toggleSection(u"unstaged"_qs);
            sheet.add(open);
            sheet.shoot(u"git-status"_qs + suffix);
        }
        {
            Sheet sheet(tab.theme);
            GitDiffFile binary = diffFile(u"assets/logo.png"_qs);
            binary.isBinary = true;
            GitDiffFile renamed = diffFile(u"src/new_name.c"_qs, GitFileStatus::renamed);
            renamed.oldPath = u"src/old_name.c"_qs;
            GitDiffViewerData data{{diffFile(u"b.txt"_qs), renamed, binary, diffFile(u"A.txt"_qs, GitFileStatus::added, false),
                                    diffFile(u"gone.md"_qs, GitFileStatus::deleted, false)},
                                   12, 4, true};
            // One card for each of the five files, then -1 for an id that no file has, which shows
            // the pane without a match. Index 1 also gets a search text in capitals against a path
            // in lower case, and index 4 has its tree toggled.
            for (int shown : {0, 1, 2, 3, 4, -1}) {
                auto *card = new GitDiffViewerCard(data, tab.theme);
                sheet.add(card);
                card->show();
                card->selectFile(shown < 0 ? std::optional<QString>(u"none"_qs) : data.files[shown].id);
                if (shown == 1)
                    card->setSearchText(u"SRC"_qs);
                if (shown == 4)
                    card->toggleTree();
            }
            sheet.shoot(u"git-diff"_qs + suffix);
        }
        {
            Sheet sheet(tab.theme);
            // The rows differ in what they lack: feature/x has no hash, and origin/main has
            // neither hash nor date.
            auto *branches = new GitBranchCard(
                {{{u"main"_qs, true, false, u"abc"_qs, u"2 hours ago"_qs},
                  {u"feature/x"_qs, false, false, std::nullopt, u"3 days ago"_qs},
                  {u"origin/main"_qs, false, true, std::nullopt, std::nullopt}},
                 u"main"_qs},
                tab.theme);
            sheet.add(branches);
            sheet.add(new GitBranchCard({{}, {}}, tab.theme));
            // Starts the copied state directly, without a mouse click, which would need the card
            // to be laid out first. The key is the branch name here and the short hash for the log
            // card below.
            branches->feedback().copy(u"feature/x"_qs);
            GitLogData log{{}, u"main"_qs};
            // Commit 0 is HEAD and commit 1 has a subject too long for two lines, so the picture
            // holds a badge, a cut subject and plain rows.
            for (int i = 0; i < 4; ++i)
                log.commits << GitCommitInfo{QString::number(i).repeated(40), QString::number(i).repeated(7), u"Ada"_qs,
                                             u"a@b"_qs, u"d"_qs, u"%1 days ago"_qs.arg(i),
                                             i == 1 ? u"A long subject that is cut to two lines, "_qs.repeated(6)
                                                    : u"Commit %1"_qs.arg(i),
                                             i == 0};
            auto *logCard = new GitLogCard(log, tab.theme);
            sheet.add(logCard);
            sheet.add(new GitLogCard({{}, {}}, tab.theme));
            logCard->feedback().copy(log.commits[0].shortHash);
            sheet.shoot(u"git-branch-log"_qs + suffix);
        }
    }
}

// The card has to follow its row in both directions. Growing is checked from below and shrinking
// from above, since a minimum width that is too large would show only when the row gets narrower.
TEST(GitCardsEndToEnd, CardsTakeTheWidthOfTheirRow)
{
    GitCardTab tab;
    const std::pair<EntryType, QString> entries[] = {
        {EntryType::gitStatusUI, encodeRecord(GitStatusData{u"main"_qs, 0, 0, {}, {}, {}, false, {}}).value()},
        {EntryType::gitDiffViewerUI, encodeRecord(diffOf({u"a.c"_qs})).value()},
        {EntryType::gitBranchUI, encodeRecord(GitBranchData{{{u"main"_qs, true, false, {}, {}}}, u"main"_qs}).value()},
        {EntryType::gitLogUI, encodeRecord(GitLogData{{}, u"main"_qs}).value()},
    };
    for (const auto &[type, content] : entries) {
        SCOPED_TRACE(entryTypeName(type));
        HistoryEntryRow &row = tab.row(type, content);
        row.resize(1000, 600);
        row.show();
        QCoreApplication::processEvents();
        // The row's own margins are not the card's to fill, so they are taken off before
        // comparing; the further 40 pixels are slack.
        const int margins = row.layout()->contentsMargins().left() + row.layout()->contentsMargins().right();
        EXPECT_GE(row.card()->width(), 1000 - margins - 40);
        row.resize(1300, 600);
        // The new size reaches the card through the layout, which may wait for the event loop, so
        // events run after each resize.
        QCoreApplication::processEvents();
        EXPECT_GE(row.card()->width(), 1300 - margins - 40) << "a wider row widens the card";
        row.resize(700, 600);
        QCoreApplication::processEvents();
        EXPECT_LE(row.card()->width(), 700);
    }
}
