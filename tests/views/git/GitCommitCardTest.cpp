// The commit card: git's default date read by hand, the header, file rows with
// names and icons, files opening into their diffs, the copy button, and real
// git show and git commit entries from the tab.

#include "views/ai/AIDiffView.h"
#include "views/ai/AIViewParts.h"
#include "views/git/GitCommitCard.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"

#include "GitCardFixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using LineType = AIDiffData::DiffLine::LineType;

// Makes a diff with one hunk: a context line at 1/1, then added and removed lines, both numbered
// from 2. With added 2 and removed 1, the added lines get new numbers 2 and 3 and the removed one
// old number 2. The arguments run title, new file, old file, while the struct's fields run old,
// new, title, so the order is turned round when d is filled.
AIDiffData diff(const QString &id, std::optional<QString> title, std::optional<QString> newFile,
                std::optional<QString> oldFile, int added, int removed)
{
    AIDiffData d{id, std::move(oldFile), std::move(newFile), std::move(title), {}};
    AIDiffData::DiffHunk hunk{id + u"-h"_qs, u"@@ -1 +1 @@"_qs, {}};
    hunk.lines.append({u"c"_qs, u"same"_qs, LineType::context, 1, 1});
    for (int i = 0; i < added; ++i)
        hunk.lines.append({u"a"_qs, u"new"_qs, LineType::added, std::nullopt, 2 + i});
    for (int i = 0; i < removed; ++i)
        hunk.lines.append({u"r"_qs, u"old"_qs, LineType::removed, 2 + i, std::nullopt});
    // The hunk is copied here, so its lines have to be complete before this point.
    d.hunks = {hunk};
    return d;
}

// The three diffs differ in the names they carry: D1 has all of them, D2 just a new file, D3 none,
// which gives each way of naming a file row a case. The statistics agree with the lines: 2 + 1 + 0
// added and 1 + 0 + 3 removed make 3 and 4.
GitCommitData sample()
{
    GitCommitData data;
    data.id = u"C"_qs;
    data.hash = u"9fceb02d0ae598e95dc970b74767f19372d61af8"_qs;
    data.shortHash = u"9fceb02"_qs;
    data.author = u"Ada Lovelace"_qs;
    data.date = u"Fri Mar 1 10:00:00 2024 +0100"_qs;
    data.message = u"Teach the parser tabs\n\nLonger body text."_qs;
    data.diffs = {diff(u"D1"_qs, u"README.MD"_qs, u"README.MD"_qs, u"README.MD"_qs, 2, 1),
                  diff(u"D2"_qs, std::nullopt, u"src/main.ts"_qs, std::nullopt, 1, 0),
                  diff(u"D3"_qs, std::nullopt, std::nullopt, std::nullopt, 0, 3)};
    data.stats = GitCommitData::GitStats{3, 3, 4};
    return data;
}

// 2024-03-01 09:00:00 UTC, the sample's date.
constexpr double sampleTime = 1709283600;

} // namespace

TEST(GitCommitCardTest, GitDefaultDatesParseByHand)
{
    struct Case
    {
        const char16_t *text;
        std::optional<qint64> unix;
    };
    // The accepted forms show that the day may have one digit or two, that outer blanks are
    // dropped and that the zone is taken off: 23:30 at -0545 is 05:15 UTC on the next day, 1
    // March.
    const Case cases[] = {
        {u"Fri Mar 1 10:00:00 2024 +0100", 1709283600},
        {u"Fri Mar 01 10:00:00 2024 +0100", 1709283600},
        {u"Thu Feb 29 23:30:00 2024 -0545", 1709270100},
        {u"  Mon Jan 5 00:00:00 2026 +0000 ", 1767571200},
        {u"Fri Mar 1 10:00:00 2024", std::nullopt},       // no zone
        {u"Fri Mar 32 10:00:00 2024 +0100", std::nullopt}, // no such day
        {u"fri mar 1 10:00:00 2024 +0100", std::nullopt},  // the names are English and capitalised
        {u"Fre Mär 1 10:00:00 2024 +0100", std::nullopt},
        {u"2024-03-01 10:00:00 +0100", std::nullopt},
        {u"Fri Mar 1 10:00:00 2024 +01:00", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto parsed = parseGitDefaultDate(QString::fromUtf16(c.text));
        // A mismatch ends the test here, so once parsed holds a value c.unix holds one too, and
        // both can be dereferenced.
        ASSERT_EQ(parsed.has_value(), c.unix.has_value()) << QString::fromUtf16(c.text).toStdString();
        if (parsed) {
            EXPECT_EQ(parsed->toSecsSinceEpoch(), *c.unix) << QString::fromUtf16(c.text).toStdString();
        }
    }
    EXPECT_EQ(commitDateText(u"Fri Mar 1 10:00:00 2024 +0100"_qs, sampleTime + 3 * 3600), u"3 hr. ago"_qs);
    EXPECT_EQ(commitDateText(u"Fri Mar 1 10:00:00 2024 +0100"_qs, sampleTime + 2 * 86400), u"2 days ago"_qs);
    const QString other = u"Fri Mar  1 10:00:00 CET 2024"_qs;
    EXPECT_EQ(commitDateText(other, sampleTime), other) << "another form is shown as stored";
}

TEST(GitCommitCardTest, HeaderShowsFirstLineStatsAndARelativeDate)
{
    CardFixture f;
    // The card takes its time from the fixture's clock, not from the system's, so the distance to
    // the commit is fixed at 300 seconds and the date text can be compared exactly.
    f.now = sampleTime + 5 * 60;
    GitCommitCard card(sample(), f.theme, f.clock());
    card.resize(720, card.sizeHint().height());
    card.show();
    EXPECT_EQ(card.hashLabel()->text(), u"9fceb02"_qs);
    EXPECT_EQ(card.subjectLabel()->text(), u"Teach the parser tabs"_qs);
    EXPECT_EQ(card.statsText(), u"3 files +3 -4"_qs);
    EXPECT_EQ(card.authorLabel()->text(), u"Ada Lovelace"_qs);
    EXPECT_EQ(card.dateLabel()->text(), u"5 min. ago"_qs);
    ASSERT_TRUE(card.expandButton());
    EXPECT_EQ(card.copyButton()->toolTip(), u"Copy commit hash"_qs);

    // A copy without statistics and message. The statistics box is then absent altogether, while
    // the subject label is still there with empty text, so of the two just the box can be null.
    GitCommitData bare = sample();
    bare.stats.reset();
    bare.message.clear();
    GitCommitCard without(bare, f.theme, f.clock());
    EXPECT_EQ(without.statsBox(), nullptr) << "no statistics without stats";
    EXPECT_TRUE(without.subjectLabel()->text().isEmpty());
    bare.stats = GitCommitData::GitStats{1, 0, 0};
    GitCommitCard zero(bare, f.theme, f.clock());
    EXPECT_EQ(zero.statsText(), u"1 files +0 -0"_qs) << "plural for one, zeros shown";
}

TEST(GitCommitCardTest, FileRowsNameIconAndCount)
{
    CardFixture f;
    GitCommitCard card(sample(), f.theme, f.clock());
    const auto rows = card.fileRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->text(), u"README.MD"_qs);
    EXPECT_EQ(rows[1]->text(), u"src/main.ts"_qs) << "newFile when there is no title";
    EXPECT_EQ(rows[2]->text(), u"unknown"_qs);

    // The case of the ending makes no difference, and a dot before the last slash is not an
    // ending, so dir.md/file gets the plain document icon. The file tree picks its icons
    // separately: README.MD is doc.text there and doc.richtext here.
    const std::pair<const char16_t *, const char16_t *> icons[] = {
        {u"README.MD", u"doc.richtext"}, {u"Package.swift", u"swift"},      {u"app.JSX", u"text.page"},
        {u"a.json", u"curlybraces"},     {u"ci.yml", u"list.bullet.indent"}, {u"x.yaml", u"list.bullet.indent"},
        {u"Makefile", u"doc"},           {u"unknown", u"doc"},               {u"archive.tar.gz", u"doc"},
        {u".md/notes", u"doc"},          {u"dir.md/file", u"doc"},
    };
    for (const auto &[name, symbol] : icons)
        EXPECT_EQ(GitCommitCard::fileSymbol(QString::fromUtf16(name)), QString::fromUtf16(symbol))
            << QString::fromUtf16(name).toStdString();
    EXPECT_EQ(GitCommitCard::lineCounts(sample().diffs[0]), (std::pair<qsizetype, qsizetype>{2, 1}))
        << "context lines do not count";
}

TEST(GitCommitCardTest, FilesOpenIntoTheirDiffsAndStayOpen)
{
    CardFixture f;
    GitCommitCard card(sample(), f.theme, f.clock());
    card.resize(720, card.sizeHint().height());
    card.show();
    EXPECT_TRUE(card.fileList()->isVisible()) << "the list is open at first";
    for (const auto &d : card.data().diffs)
        EXPECT_EQ(card.diffView(d.id), nullptr) << "no diff view before a file is opened";

    // These row pointers are clicked again after files have opened, so the card has to keep its
    // row widgets rather than rebuild them on a click.
    const auto rows = card.fileRows();
    QTest::mouseClick(rows[0], Qt::LeftButton);
    QTest::mouseClick(rows[2], Qt::LeftButton);
    EXPECT_EQ(card.expandedFiles(), (QSet<QString>{u"D1"_qs, u"D3"_qs}));
    ASSERT_TRUE(card.diffView(u"D1"_qs));
    ASSERT_TRUE(card.diffView(u"D3"_qs));
    EXPECT_TRUE(card.diffView(u"D1"_qs)->isVisible()) << "opening a second file keeps the first open";
    EXPECT_TRUE(card.diffView(u"D3"_qs)->isVisible());
    EXPECT_EQ(card.diffView(u"D1"_qs)->viewMode(), AIDiffView::ViewMode::unified);
    EXPECT_EQ(card.diffView(u"D2"_qs), nullptr);

    QTest::mouseClick(rows[0], Qt::LeftButton);
    // Closing hides the view but keeps it: diffView still returns it, where a file that was never
    // opened, such as D2, gives null.
    EXPECT_FALSE(card.diffView(u"D1"_qs)->isVisible());
    EXPECT_EQ(card.expandedFiles(), QSet<QString>{u"D3"_qs});

    // This button folds the whole list. Which files are open is tracked apart from that, by diff
    // id, so D3 stays in the set though nothing of the list is visible.
    QTest::mouseClick(card.expandButton(), Qt::LeftButton);
    EXPECT_FALSE(card.isExpanded());
    EXPECT_EQ(card.expandButton()->symbol(), u"chevron.down"_qs);
    EXPECT_FALSE(card.fileList()->isVisible());
    EXPECT_EQ(card.expandedFiles(), QSet<QString>{u"D3"_qs}) << "collapsing the list keeps which files are open";
}

TEST(GitCommitCardTest, CopyPutsTheFullHashOnTheClipboard)
{
    CardFixture f;
    GitCommitCard card(sample(), f.theme, f.clock());
    card.show();
    QTest::mouseClick(card.copyButton(), Qt::LeftButton);
    EXPECT_EQ(CardFixture::clipboardText(), u"9fceb02d0ae598e95dc970b74767f19372d61af8"_qs);
    EXPECT_EQ(card.copyButton()->symbol(), u"doc.on.doc"_qs) << "no visible feedback";
}

TEST(GitCommitCardTest, RealShowAndCommitEntries)
{
    GitResultCardTab tab;
    tab.commit(u"notes.md"_qs, "one\ntwo\n", u"First"_qs);
    tab.commit(u"notes.md"_qs, "one\n2\nthree\n", u"Second line edits\n\nWith a body"_qs);
    ASSERT_TRUE(tab.run(u"git show HEAD"_qs));
    auto *shown = tab.cardOf<GitCommitCard>(EntryType::gitCommitUI);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(parseGitDefaultDate(shown->data().date)) << shown->data().date.toStdString();
    // The commit was made moments ago, at a time that differs from run to run, so just the ending
    // of the text can be checked.
    EXPECT_TRUE(shown->dateLabel()->text().endsWith(u" ago"_qs)) << shown->dateLabel()->text().toStdString();
    EXPECT_EQ(shown->subjectLabel()->text(), u"Second line edits"_qs);
    ASSERT_EQ(shown->fileRows().size(), 1);
    EXPECT_EQ(shown->fileRows()[0]->text(), u"notes.md"_qs);
    QTest::mouseClick(shown->copyButton(), Qt::LeftButton);
    EXPECT_EQ(CardFixture::clipboardText(), tab.git({u"rev-parse"_qs, u"HEAD"_qs}));
    shootInThemes(tab, *shown, u"git-commit-show"_qs);

    writeText(tab.path(u"b.txt"_qs), "b\n");
    tab.git({u"add"_qs, u"b.txt"_qs});
    ASSERT_TRUE(tab.run(u"git commit -m \"Add b\""_qs));
    // The tab now holds two entries of this type, and the checks below fit the newer one: the git
    // show card had a file row, this one has no diffs.
    auto *committed = tab.cardOf<GitCommitCard>(EntryType::gitCommitUI);
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->data().author, u"You"_qs);
    // Text that is not in git's default form is handed back as stored, so the label equals the
    // record's date here, where the git show card had a relative one.
    EXPECT_EQ(committed->dateLabel()->text(), committed->data().date) << "the current time's text is shown unchanged";
    EXPECT_EQ(committed->expandButton(), nullptr) << "no diffs, no expand button";
    EXPECT_FALSE(committed->fileList()->isVisible());
    shootInThemes(tab, *committed, u"git-commit-commit"_qs);

    tab.append<EntryType::gitCommitUI>(sample());
    auto *fixture = tab.cardOf<GitCommitCard>(EntryType::gitCommitUI);
    ASSERT_TRUE(fixture);
    QTest::mouseClick(fixture->fileRows()[0], Qt::LeftButton);
    // The opened file makes the card taller, so the new size hint has to be applied before the
    // picture is taken.
    fixture->resize(720, fixture->sizeHint().height());
    shootInThemes(tab, *fixture, u"git-commit-fixture"_qs);

    // The hash is a number where the record has a string, and the other fields are absent. The
    // entry still gets a row, so a failed decode shows as a row without a card and not as a
    // missing row.
    tab.vm->appendTypedEntry(EntryType::gitCommitUI, u"{\"hash\":1}"_qs);
    const auto row = tab.rowOf(EntryType::gitCommitUI);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->card(), nullptr) << "content that does not decode shows nothing";
}
