// The status card: which parts show for which record, the rows, the symbol
// table and the sections opening and closing.
#include "GitCardsFixture.h"

#include "views/git/GitCardParts.h"
#include "views/git/GitStatusCard.h"
#include "views/kit/PaintedParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using S = GitFileStatus;

// Writes each header badge as symbol, space and number, for instance "pencil.circle 2", so one
// comparison covers which badges exist, their order and their counts.
QStringList countTexts(const GitStatusCard &card)
{
    QStringList texts;
    for (const GitStatusCount &badge : card.headerCounts())
        texts << badge.symbol() + u' ' + badge.text();
    return texts;
}

// Asks for the sections by key in a fixed order. A section the record does not need is null and
// left out, so the result lists exactly the sections that exist; the order comes from the keys
// here and not from the layout.
QStringList sectionTitles(const GitStatusCard &card)
{
    QStringList titles;
    for (const char *key : {"staged", "unstaged", "untracked", "conflicts"})
        if (const GitStatusSection *section = card.section(QString::fromLatin1(key)))
            titles << section->title() + u' ' + section->countText();
    return titles;
}

} // namespace

TEST(GitStatusCard, PartsShownForEachRecord)
{
    GitCardTab tab;
    struct Case
    {
        const char *name;
        GitStatusData data;
        QStringList counts;
        QStringList sections;
        bool clean;
    };
    GitStatusData mixed{u"main"_qs, 2, 1, {change(u"a.txt"_qs, S::added)},
                        {change(u"b.txt"_qs, S::modified), change(u"c.txt"_qs, S::deleted)},
                        {u"new.txt"_qs}, true, {u"both.txt"_qs}};
    // The clean message depends on staged, unstaged and untracked files alone, so it also appears
    // beside a conflicts section. That section needs both the flag and at least one path.
    // Conflicts get no badge in the header: the last case has four sections but three counts.
    const std::vector<Case> cases = {
        {"clean tree", {u"main"_qs, 0, 0, {}, {}, {}, false, {}}, {}, {}, true},
        {"conflicts only", {u"main"_qs, 0, 0, {}, {}, {}, true, {u"x.txt"_qs}}, {}, {u"Merge Conflicts (1)"_qs}, true},
        {"conflict paths without the flag", {u"main"_qs, 0, 0, {}, {}, {}, false, {u"x.txt"_qs}}, {}, {}, true},
        {"the flag without paths", {u"main"_qs, 0, 0, {}, {}, {}, true, {}}, {}, {}, true},
        {"untracked only", {u"dev"_qs, 0, 0, {}, {}, {u"n1"_qs, u"n2"_qs}, false, {}},
         {u"questionmark.circle 2"_qs}, {u"Untracked Files (2)"_qs}, false},
        {"everything",
         mixed,
         {u"checkmark.circle 1"_qs, u"pencil.circle 2"_qs, u"questionmark.circle 1"_qs},
         {u"Staged Changes (1)"_qs, u"Changes Not Staged (2)"_qs, u"Untracked Files (1)"_qs, u"Merge Conflicts (1)"_qs},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *card = tab.card<GitStatusCard>(EntryType::gitStatusUI, c.data);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->header()->title(), u"git status"_qs);
        EXPECT_EQ(countTexts(*card), c.counts);
        EXPECT_EQ(sectionTitles(*card), c.sections);
        EXPECT_EQ(card->cleanMessage() != nullptr, c.clean);
        EXPECT_EQ(card->branchLabel()->text(), c.data.branch);
    }
}

TEST(GitStatusCard, AheadAndBehindBadges)
{
    GitCardTab tab;
    // Neither, only one, only the other, and both: each badge has to depend on its own number
    // alone, and a zero means no badge at all, not one showing 0.
    for (const auto &[ahead, behind] : {std::pair{0, 0}, {3, 0}, {0, 2}, {1, 4}}) {
        // Packs both numbers into one for the failure output: 1 ahead and 4 behind reads 14.
        SCOPED_TRACE(ahead * 10 + behind);
        GitStatusCard card({u"main"_qs, ahead, behind, {}, {}, {}, false, {}}, tab.theme);
        EXPECT_EQ(card.aheadBadge() != nullptr, ahead > 0);
        EXPECT_EQ(card.behindBadge() != nullptr, behind > 0);
        if (card.aheadBadge()) {
            EXPECT_EQ(card.aheadBadge()->symbol(), u"arrow.up"_qs);
            EXPECT_EQ(card.aheadBadge()->text(), QString::number(ahead));
            EXPECT_EQ(card.aheadBadge()->look().color.themeRole(), ThemeColorRole::success);
        }
        if (card.behindBadge()) {
            EXPECT_EQ(card.behindBadge()->symbol(), u"arrow.down"_qs);
            EXPECT_EQ(card.behindBadge()->text(), QString::number(behind));
            EXPECT_EQ(card.behindBadge()->look().color.themeRole(), ThemeColorRole::warning);
        }
    }
}

TEST(GitStatusCard, RowsOfEachKind)
{
    // The path is split after its last slash and the slash stays with the folder: "src/new.c"
    // gives "src/" and "new.c". Of the old path only the file name is kept.
    const GitStatusRowLook renamed = GitStatusRowLook::file(change(u"src/new.c"_qs, S::renamed, u"src/old.c"_qs));
    EXPECT_EQ(renamed.letter, u"R"_qs);
    EXPECT_EQ(renamed.letterColor.themeRole(), ThemeColorRole::info);
    EXPECT_EQ(renamed.folder, u"src/"_qs);
    EXPECT_EQ(renamed.name, u"new.c"_qs);
    EXPECT_EQ(renamed.oldName, u"old.c"_qs);

    const GitStatusRowLook top = GitStatusRowLook::file(change(u"README.md"_qs, S::modified));
    EXPECT_TRUE(top.folder.isEmpty());
    EXPECT_TRUE(top.oldName.isEmpty());
    EXPECT_EQ(top.letterColor.themeRole(), ThemeColorRole::warning);
    EXPECT_EQ(top.symbol, u"doc.text"_qs);

    // An untracked path can be a folder ending in a slash. Split like a file's path, "build/"
    // would leave an empty name, so it is kept whole.
    const GitStatusRowLook untracked = GitStatusRowLook::untracked(u"build/"_qs);
    EXPECT_EQ(untracked.letter, u"?"_qs);
    EXPECT_EQ(untracked.name, u"build/"_qs);
    EXPECT_EQ(untracked.nameColor.themeRole(), ThemeColorRole::muted);
    EXPECT_TRUE(untracked.folder.isEmpty()) << "the whole path, in one piece";

    // A conflict also keeps its whole path as the name. Name and symbol share the error role, the
    // symbol at 0.7.
    const GitStatusRowLook conflict = GitStatusRowLook::conflict(u"lib/x.py"_qs);
    EXPECT_EQ(conflict.letter, u"U"_qs);
    EXPECT_EQ(conflict.name, u"lib/x.py"_qs);
    EXPECT_EQ(conflict.nameColor.themeRole(), ThemeColorRole::error);
    EXPECT_EQ(conflict.symbolColor, CardColor::role(ThemeColorRole::error, 0.7));
}

TEST(GitStatusCard, SymbolsByExtension)
{
    // A known extension decides first, in capitals or not: "ui/View.tsx" gets its own symbol
    // despite the slash. Without one, a slash anywhere gives the folder symbol and no slash gives
    // "doc". That is why "src/Makefile" and "Makefile" differ, and why "src/.gitignore" counts as
    // a folder.
    const std::pair<const char *, const char *> cases[] = {
        {"build/", "folder"},         {"src/Makefile", "folder"},  {"Makefile", "doc"},
        {"IMAGE.PNG", "photo"},       {"app.swift", "swift"},      {"ui/View.tsx", "curlybraces"},
        {"tool.py", "chevron.left.forwardslash.chevron.right"},    {"package.json", "curlybraces.square"},
        {"notes.TXT", "doc.text"},    {"site.css", "globe"},       {"archive.tar.gz", "doc"},
        {"src/.gitignore", "folder"}, {".env", "doc"},
    };
    for (const auto &[path, symbol] : cases)
        EXPECT_EQ(gitStatusPathSymbol(QString::fromUtf8(path)), QString::fromUtf8(symbol)) << path;
}

TEST(GitStatusCard, ClosingASectionKeepsItsHeaderAndTheStateStaysOnANewRecord)
{
    GitCardTab tab;
    GitStatusData data{u"main"_qs, 0, 0, {change(u"a.txt"_qs, S::added), change(u"b.txt"_qs, S::added)},
                       {change(u"c.txt"_qs, S::modified)}, {}, false, {}};
    auto *card = tab.card<GitStatusCard>(EntryType::gitStatusUI, data);
    ASSERT_TRUE(card);
    GitStatusSection *staged = card->section(u"staged"_qs);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->rows()->isVisible());
    EXPECT_EQ(staged->chevron(), u"chevron.down"_qs);

    // The click changes the state and the chevron at once, while the rows stay visible until their
    // animation ends. Code asking whether a section is open should go by the state, not by the
    // rows' visibility.
    QTest::mouseClick(staged->headerButton(), Qt::LeftButton);
    EXPECT_FALSE(card->expandedSections().contains(u"staged"_qs));
    EXPECT_EQ(staged->chevron(), u"chevron.right"_qs);
    EXPECT_TRUE(staged->rows()->isVisible()) << "the rows ease out";
    // Jumps to the end of the animation, so the test needs no waiting time.
    card->finishAnimations();
    EXPECT_FALSE(staged->rows()->isVisible());
    EXPECT_TRUE(staged->headerButton()->isVisible());
    EXPECT_EQ(staged->countText(), u"(2)"_qs);
    EXPECT_EQ(staged->chevron(), u"chevron.right"_qs);
    EXPECT_TRUE(card->section(u"unstaged"_qs)->rows()->isVisible()) << "only the clicked section closes";

    // A newer record of the entry keeps the closed section closed.
    data.staged << change(u"d.txt"_qs, S::added);
    card->setRecord(data);
    QCoreApplication::processEvents();
    // Looked up again because a new record may replace the section widgets; the pointer from
    // before must not be used after setRecord().
    staged = card->section(u"staged"_qs);
    EXPECT_FALSE(staged->isOpen());
    EXPECT_EQ(staged->countText(), u"(3)"_qs);

    card->toggleSection(u"staged"_qs);
    card->finishAnimations();
    GitCardTab::show(*card); // the transcript measures the row again
    EXPECT_TRUE(staged->rows()->isVisible());
    // A lower bound only: three rows have to fit, with any spacing on top. It fails if the height
    // still belongs to the two rows of the first record.
    EXPECT_GE(staged->rows()->height(), 3 * GitStatusSection::rowHeight());
    EXPECT_EQ(staged->chevron(), u"chevron.down"_qs);
    EXPECT_EQ(staged->rowLook(2).name, u"d.txt"_qs);
}

TEST(GitStatusCard, AnUndecodableRecordShowsNothing)
{
    GitCardTab tab;
    // Everything is well formed except the status "X", which is no known file status. One bad
    // value in one file is enough to reject the whole record.
    const QString bad = uR"({"branch":"main","ahead":0,"behind":0,"staged":[{"id":"1","path":"a","status":"X"}],)"
                        uR"("unstaged":[],"untracked":[],"hasConflicts":false,"conflicted":[]})"_qs;
    EXPECT_EQ(tab.row(EntryType::gitStatusUI, bad).shown(), HistoryEntryRow::Shown::nothing);
}

TEST(GitStatusCard, ManyUntrackedPathsPaintOnlyTheRowsOnScreen)
{
    GitCardTab tab;
    GitStatusData data{u"main"_qs, 0, 0, {}, {}, {}, false, {}};
    for (int i = 0; i < 20000; ++i)
        data.untracked << u"files/untracked-%1.txt"_qs.arg(i);
    auto *card = dynamic_cast<GitStatusCard *>(tab.row(EntryType::gitStatusUI, encodeRecord(data).value()).card());
    ASSERT_TRUE(card);
    // Seen through a window of 400 points, as in the transcript.
    QScrollArea window;
    window.setWidget(card);
    // A scroll area leaves its widget's size alone unless told otherwise, so the card gets its
    // full height by hand. Without this there would be nothing to scroll through.
    card->resize(700, card->sizeHint().height());
    window.resize(720, 400);
    window.show();
    QCoreApplication::processEvents();
    StackedRows *rows = card->section(u"untracked"_qs)->rows();
    EXPECT_EQ(rows->rowCount(), 20000);
    // The height has to cover all rows, more than 200'000 points here, even though only a few are
    // painted; the scroll bar depends on it.
    EXPECT_GT(rows->height(), 20000 * 10);
    window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum() / 2);
    // Asks for a new paint and lets it happen before the range is read, since lastPaintedRows()
    // tells only about the latest paint.
    rows->update();
    QCoreApplication::processEvents();
    const auto [first, last] = rows->lastPaintedRows();
    // Halfway down lies near row 10'000, so 5000 leaves ample room for the parts above the list.
    // Rows are more than 10 points high, so a window of 400 shows about 40 at most, which stays
    // under the limit of 50.
    EXPECT_GT(first, 5000);
    EXPECT_LT(last - first, 50);
}
