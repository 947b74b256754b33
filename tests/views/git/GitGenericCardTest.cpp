// The generic git result card: the verb's icon, the status colour, the file
// badges, the message padding and the list that the chevron opens and closes;
// real entries of the everyday verbs from the tab.

#include "session/RecordSlices.h"
#include "views/git/GitGenericCard.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedParts.h"

#include "GitCardFixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Exercises one card class along three paths: cards built directly from small records, cards the
// tab builds after real git commands, and cards filled while a long record is decoded in pieces.
// The helpers feed each other: the record helpers make the input, layOut() gives a directly built
// card its final size, and shown() turns that card into strings that two cards can be compared by.
// shown() must come after layOut(), because it reads the height and the painted pixels. The
// default width of 720 has to agree with the width of the tab's card, or the two cards could never
// compare equal.
GitGenericCommandData record(std::optional<QList<GitFileChange>> files, std::optional<QString> message)
{
    // The aggregate is filled by position: verb, success, title, message, files and secondary
    // text. Message and files therefore stand in the opposite order to this helper's parameters.
    return {u"add"_qs, true, u"Staged Changes"_qs, std::move(message), std::move(files), std::nullopt};
}

GitFileChange change(const QString &path, GitFileStatus status)
{
    // The path fills both leading fields, so two changes of the same path in one list would agree
    // in both. manyFiles() puts a running number in the first field instead.
    return {path, path, status, std::nullopt};
}

// The result depends on the count alone, so the first 30 entries of manyFiles(60) equal
// manyFiles(30). The growth test relies on this to get a record and its longer successor.
QList<GitFileChange> manyFiles(int count)
{
    QList<GitFileChange> files;
    // Every third file, starting with index 0, is a rename with an old path and the others are
    // additions without one. For a count of 4, files 0 and 3 are renamed, from old/f0.c and
    // old/f3.c, while 1 and 2 are added.
    for (int i = 0; i < count; ++i)
        files << GitFileChange{QString::number(i), u"src/f%1.c"_qs.arg(i), i % 3 ? GitFileStatus::added : GitFileStatus::renamed,
                               i % 3 ? std::nullopt : std::optional(u"old/f%1.c"_qs.arg(i))};
    return files;
}

void layOut(QWidget &card, int width = 720)
{
    QCoreApplication::processEvents(); // pending layout requests first
    // The width goes first so that a size hint that depends on it is taken at the final width. The
    // height of 10 is a placeholder that the next call replaces.
    card.resize(width, 10);
    card.resize(width, card.sizeHint().height());
    card.show();
    // Showing a widget queues further layout and paint work, which has to run before anything is
    // measured or grabbed.
    QCoreApplication::processEvents();
}

// What a card shows: its texts, its rows, its height, and its top and bottom as drawn.
QStringList shown(GitGenericCard &card)
{
    // A dash stands for a label that does not exist and -1 for a missing list. A label with empty
    // text and a list with no rows thus stay distinct from absent ones.
    QStringList texts{card.titleLabel()->text(), card.detailLabel() ? card.detailLabel()->text() : u"-"_qs,
                      card.countLabel() ? card.countLabel()->text() : u"-"_qs,
                      card.messageLabel() ? card.messageLabel()->text() : u"-"_qs,
                      QString::number(card.fileList() ? card.fileList()->rowCount() : -1),
                      QString::number(card.messageTopPadding()), QString::number(card.sizeHint().height())};
    // At most 300 units are taken from each end, which keeps the images small even for a card with
    // 1500 rows. A card 120 high gives the same full picture twice, since both rectangles then
    // start at 0.
    const int height = std::min(300, card.height());
    for (const QRect &part : {QRect(0, 0, card.width(), height), QRect(0, card.height() - height, card.width(), height)}) {
        const QImage image = card.grab(part).toImage();
        // Only a hash of the pixels is kept, so a mismatch says whether the top or the bottom
        // differs, but not where.
        texts << QString::number(qHashBits(image.constBits(), size_t(image.sizeInBytes())));
    }
    return texts;
}

} // namespace

TEST(GitGenericCardTest, IconsByVerbAndBadgesByStatus)
{
    // The lookup distinguishes case and has a fallback: "Add", an unlisted verb and an empty one
    // all end at the terminal symbol.
    const std::pair<const char16_t *, const char16_t *> icons[] = {
        {u"add", u"plus.square.fill"},
        {u"reset", u"arrow.uturn.backward.circle.fill"},
        {u"checkout", u"arrow.triangle.branch"},
        {u"switch", u"arrow.triangle.branch"},
        {u"merge", u"arrow.triangle.merge"},
        {u"stash", u"archivebox.fill"},
        {u"clean", u"trash.circle.fill"},
        {u"revert", u"clock.arrow.circlepath"},
        {u"Add", u"terminal.fill"},
        {u"rebase", u"terminal.fill"},
        {u"", u"terminal.fill"},
    };
    for (const auto &[verb, symbol] : icons)
        EXPECT_EQ(GitGenericCard::verbSymbol(QString::fromUtf16(verb)), QString::fromUtf16(symbol));

    struct Badge
    {
        GitFileStatus status;
        const char16_t *word;
        ThemeColorRole role;
    };
    // The last four statuses share the muted role, so for them the word alone tells the badges
    // apart.
    const Badge badges[] = {
        {GitFileStatus::added, u"Added", ThemeColorRole::success},
        {GitFileStatus::modified, u"Modified", ThemeColorRole::warning},
        {GitFileStatus::deleted, u"Deleted", ThemeColorRole::error},
        {GitFileStatus::renamed, u"Renamed", ThemeColorRole::info},
        {GitFileStatus::copied, u"Copied", ThemeColorRole::muted},
        {GitFileStatus::untracked, u"Untracked", ThemeColorRole::muted},
        {GitFileStatus::ignored, u"Ignored", ThemeColorRole::muted},
        {GitFileStatus::conflicted, u"Conflicted", ThemeColorRole::muted},
    };
    for (const Badge &b : badges) {
        EXPECT_EQ(GitGenericCard::statusWord(b.status), QString::fromUtf16(b.word));
        // The status word is added to the message because a mismatch of two roles does not by
        // itself say which row of the table failed.
        EXPECT_EQ(GitGenericCard::statusRole(b.status), b.role) << QString::fromUtf16(b.word).toStdString();
    }
}

// An absent list and an empty one look alike except for the space above the message: 0 without a
// list, 4 with an empty one. Code that treats the two as the same would lose that difference.
TEST(GitGenericCardTest, FilesAbsentAgainstPresentButEmpty)
{
    CardFixture f;
    GitGenericCard absent(record(std::nullopt, u"Already up to date."_qs), f.theme);
    GitGenericCard empty(record(QList<GitFileChange>{}, u"Switched to branch 'main'"_qs), f.theme);
    for (GitGenericCard *card : {&absent, &empty}) {
        EXPECT_EQ(card->countLabel(), nullptr);
        EXPECT_EQ(card->chevron(), nullptr);
        EXPECT_EQ(card->fileList(), nullptr);
        ASSERT_TRUE(card->messageLabel());
    }
    EXPECT_EQ(absent.messageTopPadding(), 0);
    EXPECT_EQ(empty.messageTopPadding(), 4);

    // A present but empty message and an absent one must end the same way, with no label at all
    // rather than a blank one.
    GitGenericCard blank(record(QList<GitFileChange>{}, QString()), f.theme);
    EXPECT_EQ(blank.messageLabel(), nullptr) << "an empty message is not shown";
    GitGenericCard none(record(QList<GitFileChange>{}, std::nullopt), f.theme);
    EXPECT_EQ(none.messageLabel(), nullptr);
}

TEST(GitGenericCardTest, CollapseHidesDividerAndListTogether)
{
    CardFixture f;
    GitGenericCard card(record(QList<GitFileChange>{change(u"a.txt"_qs, GitFileStatus::added)}, std::nullopt), f.theme);
    // The card has to be shown before the checks below, since isVisible() is false for every child
    // of a hidden window.
    card.resize(600, card.sizeHint().height());
    card.show();
    ASSERT_TRUE(card.countLabel());
    // The count has no singular form, so one file still reads "1 files".
    EXPECT_EQ(card.countLabel()->text(), u"1 files"_qs);
    ASSERT_TRUE(card.chevron());
    EXPECT_EQ(card.chevron()->symbol(), u"chevron.up"_qs);
    EXPECT_TRUE(card.fileList()->isVisible()) << "with its divider";
    // The open height is kept now because the card reports its current state only; the collapsed
    // height is compared with it further down.
    const int open = card.sizeHint().height();

    QTest::mouseClick(card.chevron(), Qt::LeftButton);
    EXPECT_FALSE(card.isExpanded());
    EXPECT_EQ(card.chevron()->symbol(), u"chevron.down"_qs);
    EXPECT_FALSE(card.fileList()->isVisible());
    EXPECT_TRUE(card.countLabel()->isVisible()) << "the header stays";
    // Hiding the list posts a layout request. Until that is delivered, the size hint could still
    // be the open one.
    QCoreApplication::sendPostedEvents();
    EXPECT_LT(card.sizeHint().height(), open);

    // The second click uses the same chevron object, so collapsing must change its symbol without
    // replacing it.
    QTest::mouseClick(card.chevron(), Qt::LeftButton);
    EXPECT_TRUE(card.fileList()->isVisible());
}

TEST(GitGenericCardTest, EveryFileHasARowButOnlyTheRowsOnScreenArePainted)
{
    CardFixture f;
    QList<GitFileChange> files;
    for (int i = 0; i < 20'000; ++i)
        files << change(u"src/file_%1.c"_qs.arg(i), i % 2 ? GitFileStatus::added : GitFileStatus::deleted);
    // The card lives on the heap because the scroll area takes ownership in setWidget() and
    // deletes it.
    auto *card = new GitGenericCard(record(files, std::nullopt), f.theme);
    ASSERT_TRUE(card->fileList());
    EXPECT_EQ(card->fileList()->rowCount(), 20'000);
    const int rowHeight = card->fileList()->rowHeight();
    EXPECT_GE(card->sizeHint().height(), 20'000 * rowHeight) << "the list does not scroll inside: all rows count";
    // A scroll area leaves its widget's size alone by default, so the card is given its full
    // height here. Otherwise there would be no distance to scroll over.
    card->resize(480, card->sizeHint().height());
    QScrollArea area;
    area.setWidget(card);
    area.resize(500, 400);
    area.show();
    QCoreApplication::processEvents();
    // The target is the list's offset inside the card plus 1000 rows, which puts the top of row
    // 1000 at the top of the viewport whatever the header's height.
    area.verticalScrollBar()->setValue(card->fileList()->mapTo(card, QPoint(0, 0)).y() + 1000 * rowHeight);
    QCoreApplication::processEvents();
    // repaint() paints at once, so the painted range read next belongs to the scrolled position
    // and not to the first showing.
    area.viewport()->repaint();
    const auto [first, last] = card->fileList()->lastPaintedRows();
    // Row 1000 starts at the viewport's edge; 999 leaves room for one row above it.
    EXPECT_GE(first, 999);
    // The bound follows the viewport's height. With rows of 24, 400 / 24 is 16, so last and first
    // may differ by 17, which means 18 rows including the partly covered ones at both ends.
    EXPECT_LE(last - first, 400 / rowHeight + 1);
}

// Colour and symbol come from different fields: success picks the colour and the verb picks the
// symbol. A failed switch therefore keeps its branch symbol and only turns to the error colour.
TEST(GitGenericCardTest, StatusColourFollowsSuccess)
{
    CardFixture f;
    auto data = record(std::nullopt, u"done"_qs);
    GitGenericCard ok(data, f.theme);
    EXPECT_EQ(ok.verbIcon()->color(), CardColor::role(ThemeColorRole::success));
    data.success = false;
    data.commandType = u"switch"_qs;
    data.secondaryInfo = u"main -> topic"_qs;
    GitGenericCard failed(data, f.theme);
    EXPECT_EQ(failed.verbIcon()->color(), CardColor::role(ThemeColorRole::error));
    EXPECT_EQ(failed.verbIcon()->symbol(), u"arrow.triangle.branch"_qs);
    ASSERT_TRUE(failed.detailLabel());
    EXPECT_EQ(failed.detailLabel()->text(), u"main -> topic"_qs);
}

TEST(GitGenericCardTest, RealVerbsThroughTheTab)
{
    GitResultCardTab tab;
    tab.commit(u"a.txt"_qs, "a\n", u"First"_qs);
    // One tracked file is changed and one new file with a space in its name is added, so staging
    // everything must give exactly 2 files.
    writeText(tab.path(u"a.txt"_qs), "changed\n");
    writeText(tab.path(u"new file.md"_qs), "n\n");
    ASSERT_TRUE(tab.run(u"git add -A"_qs));
    auto *added = tab.cardOf<GitGenericCard>(EntryType::gitGenericUI);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->titleLabel()->text(), u"Staged Changes"_qs);
    ASSERT_TRUE(added->countLabel());
    EXPECT_EQ(added->countLabel()->text(), u"2 files"_qs);
    EXPECT_EQ(added->messageLabel(), nullptr);
    shootInThemes(tab, *added, u"git-generic-add"_qs);

    ASSERT_TRUE(tab.run(u"git switch -c topic"_qs));
    // The card is asked for again because the expected title now belongs to the entry of the
    // second command, which has the same type as the first.
    auto *switched = tab.cardOf<GitGenericCard>(EntryType::gitGenericUI);
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->verbIcon()->symbol(), u"arrow.triangle.branch"_qs);
    EXPECT_EQ(switched->titleLabel()->text(), u"Checkout Complete"_qs);
    EXPECT_EQ(switched->messageTopPadding(), 4) << "the producer writes an empty file list";
    shootInThemes(tab, *switched, u"git-generic-switch"_qs);

    // This record is made by hand for the pictures and brings together a failure, a message, a
    // secondary text and a path too long for its row.
    tab.append<EntryType::gitGenericUI>(
        {u"merge"_qs, false, u"Merge Conflicts"_qs, u"CONFLICT (content): Merge conflict in a.txt"_qs,
         QList<GitFileChange>{change(u"a.txt"_qs, GitFileStatus::conflicted), change(u"b.c"_qs, GitFileStatus::renamed),
                              change(u"docs/a very long path that will not fit in the row at all.md"_qs,
                                     GitFileStatus::modified)},
         u"2 files in conflict"_qs});
    auto *fixture = tab.cardOf<GitGenericCard>(EntryType::gitGenericUI, 420);
    ASSERT_TRUE(fixture);
    shootInThemes(tab, *fixture, u"git-generic-fixture"_qs);
}

// The file list is decoded in slices, the rest of the record with the first
// slice; the last step is the whole record. A record without files, or with
// an empty list, comes in one step as it is.
TEST(GitGenericCardTest, FilesComeInSlices)
{
    // The three cases cover a filled list, an empty one and an absent one. Only the first may need
    // more than one step.
    const GitGenericCommandData cases[] = {
        {u"add"_qs, true, u"Staged Changes"_qs, u"note"_qs, manyFiles(100), u"on main"_qs},
        {u"switch"_qs, true, u"Checkout Complete"_qs, u"Switched"_qs, QList<GitFileChange>{}, std::nullopt},
        {u"merge"_qs, true, u"Merge"_qs, u"Already up to date."_qs, std::nullopt, u"main"_qs},
    };
    for (const GitGenericCommandData &data : cases) {
        const QByteArray text = encodeRecord(data)->toUtf8();
        std::vector<qsizetype> steps;
        std::optional<GitGenericCommandData> last;
        decodeRecordInSlices<GitGenericCommandData>(text, SliceSizes{4, 16, 64},
                                                    [&](std::optional<GitGenericCommandData> step, bool) {
                                                        EXPECT_TRUE(step);
                                                        if (!step)
                                                            return false;
                                                        EXPECT_EQ(step->title, data.title);
                                                        EXPECT_EQ(step->secondaryInfo, data.secondaryInfo);
                                                        EXPECT_EQ(step->files.has_value(), data.files.has_value());
                                                        // -1 records an absent list, which keeps it apart
                                                        // from an empty one that gives 0.
                                                        steps.push_back(step->files ? step->files->size() : -1);
                                                        // The step is moved away last because the checks
                                                        // above still read it.
                                                        last = std::move(step);
                                                        return true;
                                                    });
        // An empty optional never equals a plain value, so this also fails when no step arrived.
        EXPECT_EQ(last, data);
        // The additions grow from 4 by doubling until they reach 16 and then stay there: 4, 8, 16,
        // 16, 16, 16, 16 and a remainder of 8, which add up to 100.
        if (data.files && data.files->size() == 100)
            EXPECT_EQ(steps, (std::vector<qsizetype>{4, 12, 28, 44, 60, 76, 92, 100}));
        else
            EXPECT_EQ(steps.size(), 1u);
    }
    // A null list is an absent one, in slices as whole.
    const QByteArray null = R"({"commandType":"add","success":true,"title":"t","files":null})";
    std::optional<GitGenericCommandData> decoded;
    decodeRecordInSlices<GitGenericCommandData>(null, SliceSizes{}, [&](std::optional<GitGenericCommandData> step, bool) {
        decoded = std::move(step);
        return true;
    });
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->files);
    // Comparing the complete records also covers the keys that the text leaves out, which both
    // ways of decoding must treat alike.
    EXPECT_EQ(decoded, decodeRecord<GitGenericCommandData>(std::string_view(null.constData(), size_t(null.size()))));
}

// A long record comes in slices from the worker: the card ends as the one
// built from the whole record.
TEST(GitGenericCardTest, SlicedEndsLikeTheWholeRecord)
{
    GitResultCardTab tab;
    tab.model->setOffThreadDecodeSize(1); // every record on the worker, in slices
    const GitGenericCommandData cases[] = {
        {u"add"_qs, true, u"Staged Changes"_qs, std::nullopt, manyFiles(1500), u"on main"_qs},
        {u"merge"_qs, false, u"Merge Conflicts"_qs, u"CONFLICT (content)"_qs, manyFiles(3), std::nullopt},
        {u"switch"_qs, true, u"Checkout Complete"_qs, u"Switched to branch 'main'"_qs, QList<GitFileChange>{}, std::nullopt},
        {u"merge"_qs, true, u"Merge"_qs, u"Already up to date."_qs, std::nullopt, u"main"_qs},
    };
    for (const GitGenericCommandData &data : cases) {
        tab.append<EntryType::gitGenericUI>(data);
        auto *card = tab.cardOf<GitGenericCard>(EntryType::gitGenericUI);
        ASSERT_TRUE(card);
        // The record is compared before the drawing, so a failure shows whether decoding or the
        // card's display went wrong.
        EXPECT_EQ(card->data(), data);
        GitGenericCard whole(data, tab.theme);
        layOut(whole);
        EXPECT_EQ(shown(*card), shown(whole)) << data.title.toStdString();
    }

    // A record that does not decode shows nothing, as a whole decode does.
    tab.vm->appendTypedEntry(EntryType::gitGenericUI,
                             uR"({"commandType":"add","success":true,"title":"t","files":[{"id":1,"path":"a","status":"added"}]})"_qs);
    const auto row = tab.rowOf(EntryType::gitGenericUI);
    ASSERT_TRUE(row);
    // A row that is still pending has no card either, so checking too early would pass for the
    // wrong reason. The decode count makes sure that no work is left on the worker.
    waitUntil([&] { return row->shown() != HistoryEntryRow::Shown::pending && tab.model->pendingDecodeCount() == 0; });
    EXPECT_EQ(row->card(), nullptr);
}

// More files only lengthen the list and change the count; any other change builds the card anew.
TEST(GitGenericCardTest, GrownRecordAddsRows)
{
    CardFixture f;
    const QList<GitFileChange> files = manyFiles(60);
    GitGenericCard card(record(files.mid(0, 30), u"m"_qs), f.theme);
    layOut(card);
    // The pointer is kept to show that growth extends the existing list instead of replacing it,
    // which is what the comparison after the second layout checks.
    StackedRows *list = card.fileList();
    card.setGrownRecord(record(files, u"m"_qs));
    layOut(card);
    EXPECT_EQ(card.fileList(), list);
    GitGenericCard whole(record(files, u"m"_qs), f.theme);
    layOut(whole);
    EXPECT_EQ(shown(card), shown(whole));

    // The files stay the same and only the title differs, so this is not growth. From here on the
    // parts are fetched from the card again, since earlier pointers may belong to the discarded
    // build.
    auto other = record(files, u"m"_qs);
    other.title = u"Unstaged"_qs;
    card.setGrownRecord(other);
    layOut(card);
    EXPECT_EQ(card.titleLabel()->text(), u"Unstaged"_qs);
    // Going from 60 files to 10 is not growth either, so the count and the rows must drop instead
    // of keeping the old tail.
    card.setGrownRecord(record(files.mid(0, 10), u"m"_qs));
    layOut(card);
    EXPECT_EQ(card.countLabel()->text(), u"10 files"_qs);
    EXPECT_EQ(card.fileList()->rowCount(), 10);
}
