// The grep, PDF and workspace cards as the transcript builds them, from real
// runs where there is one; with PEMROX_CARD_SHOTS=DIR their pictures in two
// themes are saved there.
#include "FileCardsFixture.h"

#include "views/files/GrepResultsView.h"
#include "views/files/PDFViewerView.h"
#include "views/files/WorkspaceContextView.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SectionReveal.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPdfView>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QThreadPool>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A PDF of pages pages written by Qt's own writer.
bool writePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A6));
    // The painter begins on the first page as soon as it opens the writer. An unwritable path
    // leaves it inactive, and the function then returns false before anything is drawn.
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    for (int page = 0; page < pages; ++page) {
        // The writer already has its first page when painting begins, so a page is added only
        // between pages: three pages take two calls. Adding one on every pass would put a blank
        // page in front and spoil the page counts the tests compare.
        if (page > 0)
            writer.newPage();
        painter.drawText(100, 200, u"Page %1"_qs.arg(page + 1));
    }
    return painter.end();
}

// The page count comes from the caller and is not read from the file, so a record can be made for
// a broken or missing PDF. For a missing file QFileInfo gives a size of 0. The encoded result is
// dereferenced unchecked, which needs the encoding to succeed.
QString pdfRecordJson(const QString &path, qint64 pageCount)
{
    PDFViewerData data;
    data.id = u"pdf-1"_qs;
    data.filePath = path;
    data.fileName = QFileInfo(path).fileName();
    data.fileSize = QFileInfo(path).size();
    data.pageCount = pageCount;
    return *encodeRecord(data);
}

// The counts here are chosen to go past what the card shows: seven markers for six rows, five
// status lines for three and five commands for four. Changing a list length or a number changes
// the texts that the workspace tests expect.
WorkspaceContextData sampleWorkspace()
{
    WorkspaceContextData data;
    data.workspacePath = u"/home/ann/projects/pemrox"_qs;
    data.collectedAt = u"2026-03-05 14:07"_qs;
    data.recentFiles = {{u"src"_qs, u"src"_qs, u"Mar 5 14:07"_qs, u"/home/ann/projects/pemrox/src"_qs},
                        {u"README.md"_qs, u"README.md"_qs, u"Mar 4 09:12"_qs, u"/home/ann/projects/pemrox/README.md"_qs}};
    for (int i = 0; i < 7; ++i) {
        const QString tag = QStringList{u"TODO"_qs, u"fixme"_qs, u"NOTE"_qs, u"HACK"_qs}[i % 4];
        data.todos.push_back({u"src/app.js"_qs, 40 + i, u"// "_qs + tag + u": item "_qs + QString::number(i),
                              u"/home/ann/projects/pemrox/src/app.js"_qs, tag,
                              i % 2 ? std::optional<QString>(u"Ann Author"_qs) : std::nullopt});
    }
    data.gitStatus = {u"main"_qs, 0, 2, 1, 1, 1,
                      {u"M  a.txt"_qs, u" M b.txt"_qs, u"?? c.txt"_qs, u"?? d.txt"_qs, u"?? e.txt"_qs}};
    data.recentCommands = {u"ls"_qs, u"git status"_qs, u"make"_qs, u"ctest"_qs, u"/workspace"_qs};
    data.totalFiles = 1234;
    data.projectSize = u"24M"_qs;
    data.lastCommitAt = u"3 hours ago"_qs;
    data.progress = 1.0;
    data.status = u"Ready"_qs;
    return data;
}

// Clicks row of the list at x (in the viewport).
void clickListRow(LazyListView *list, qsizetype row, int x = 80)
{
    // Aims at the middle of the row, then takes off the scroll offset to get from list to viewport
    // coordinates. With 24 px rows and no scrolling, row 4 is clicked at y 4 * 24 + 12 = 108. This
    // holds only while all rows have their full height, so not below a group that is half closed,
    // and the row must lie inside the viewport.
    const QPoint at(x, int(row) * list->rowHeight() + list->rowHeight() / 2 - list->verticalScrollBar()->value());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

TEST(GrepResultsCardTest, GroupsByPathAndOpensEachFile)
{
    FileTab tab;
    ASSERT_TRUE(writeFile(tab.path(u"b/index.js"_qs), "const a = 1; // todo one\n\tno\n  TODO: two and Todo\n"));
    ASSERT_TRUE(writeFile(tab.path(u"a/index.js"_qs), "// TODO first\n"));
    ASSERT_TRUE(writeFile(tab.path(u"Zeta.txt"_qs), "TODO z\n"));
    // The card is built from what a real grep prints, so its order and paths pass through the same
    // parsing as a user's command. Everything below relies on one group for each of the three
    // files.
    ASSERT_TRUE(tab.run(u"grep -rn TODO ."_qs));
    auto *card = tab.cardOf<GrepResultsView>(EntryType::grepResultsUI);
    ASSERT_TRUE(card);
    const QList<GrepFileGroup> &groups = card->groups();
    ASSERT_EQ(groups.size(), 3);
    // Upper case sorts first; equal names by path, each with its folder.
    EXPECT_EQ(groups[0].fileName, u"Zeta.txt"_qs);
    EXPECT_FALSE(groups[0].sharedName);
    EXPECT_EQ(groups[1].fileName, u"index.js"_qs);
    EXPECT_TRUE(groups[1].filePath.endsWith(u"a/index.js"_qs)) << groups[1].filePath.toStdString();
    EXPECT_TRUE(groups[2].filePath.endsWith(u"b/index.js"_qs));
    EXPECT_TRUE(groups[1].sharedName && groups[2].sharedName);
    EXPECT_TRUE(card->groupHeaderText(2).startsWith(u"index.js "_qs));
    EXPECT_TRUE(card->groupHeaderText(2).endsWith(u"/b (1)"_qs)) << card->groupHeaderText(2).toStdString();

    // A click on a row of b/index.js opens that file, without a line number.
    const auto &rows = card->rows();
    // Looks for the first match row of the third group, skipping its header, whose match index is
    // negative. Searching keeps the test independent of how many rows the groups before it take.
    qsizetype row = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].group == 2 && rows[i].match >= 0) {
            row = i;
            break;
        }
    }
    ASSERT_GE(row, 0);
    const qsizetype before = tab.entryCount();
    clickListRow(card->list(), row);
    ASSERT_EQ(tab.entryCount(), before + 1);
    const QString path = groups[2].filePath;
    EXPECT_EQ(tab.vm->session().history().last().content, u"Opening: "_qs + path + u'\n');
    ASSERT_EQ(tab.opened.size(), 1);
    // Both sides are made canonical because the path built from grep's output and the one from the
    // tab may spell the same file differently, for example through a symbolic link in the
    // temporary directory.
    EXPECT_EQ(QFileInfo(tab.opened[0].toLocalFile()).canonicalFilePath(), QFileInfo(tab.path(u"b/index.js"_qs)).canonicalFilePath());

    // A header click toggles its group; the open button opens and leaves it.
    const qsizetype header = row - 1;
    // The first match of a group follows its header directly, so the row before it must be the
    // header. Closing the group removes only rows below that header, which is why the same index
    // can be clicked again afterwards.
    ASSERT_EQ(rows[header].match, -1);
    clickListRow(card->list(), header);
    EXPECT_FALSE(card->isExpanded(2));
    // 18 px from the right edge falls on the header's open button. The group is closed by now, so
    // a click that also toggled it would open it again and fail the next check; the second opened
    // file shows that the button did act.
    clickListRow(card->list(), header, card->list()->viewport()->width() - 18);
    EXPECT_FALSE(card->isExpanded(2));
    EXPECT_EQ(tab.opened.size(), 2);
    card->toggleGroup(2);
    EXPECT_TRUE(card->isExpanded(2));
    EXPECT_EQ(GrepResultsView::exitRole(card->data().exitCode), ThemeColorRole::success);
}

TEST(GrepResultsCardTest, HighlightAndExitStatus)
{
    // Writes the runs as one string with the matched ones in brackets, so a single comparison
    // checks the text, the borders and the order of all runs.
    const auto texts = [](const QList<HighlightRun> &runs) {
        QStringList out;
        for (const HighlightRun &run : runs)
            out << (run.matched ? u"["_qs + run.text + u"]"_qs : run.text);
        return out.join(QString());
    };
    // The dot must match only a dot: as a regular expression a.c would also match ABC, which stays
    // unbracketed here.
    EXPECT_EQ(texts(highlightedLine(u"ABC a.c A.C"_qs, u"a.c"_qs)), u"ABC [a.c] [A.C]"_qs) << "literal, any case";
    // Tabs and spaces at both ends of the line are dropped before the runs are made. The
    // parentheses in the pattern are plain characters too, not a group.
    EXPECT_EQ(texts(highlightedLine(u" \t\tfoo(x)  "_qs, u"(x)"_qs)), u"foo[(x)]"_qs);
    // The search goes on after the end of each match. In aaaa, the pattern aa is found at 0 and 2;
    // the one starting at 1 overlaps the first and is skipped.
    EXPECT_EQ(texts(highlightedLine(u"aaaa"_qs, u"aa"_qs)), u"[aa][aa]"_qs) << "no overlap";
    const QList<HighlightRun> none = highlightedLine(u"nothing here"_qs, u"zz"_qs);
    ASSERT_EQ(none.size(), 1);
    EXPECT_FALSE(none[0].matched);
    // Exit code 1 is how grep reports that no line matched, so it is a warning and not an error.
    // Codes from 2 up mean trouble for grep, and -1 is treated the same way.
    for (const auto &[code, role] : {std::pair{0, ThemeColorRole::success}, {1, ThemeColorRole::warning},
                                     {2, ThemeColorRole::error}, {-1, ThemeColorRole::error}})
        EXPECT_EQ(GrepResultsView::exitRole(code), role) << code;

    FileTab tab;
    GrepResultData empty;
    empty.pattern = u"needle"_qs;
    // The total is set while the result list stays empty. The card must show its empty state and
    // still print "5 matches", which proves that the number comes from the record and not from the
    // list's length.
    empty.totalMatches = 5;
    tab.vm->appendTypedEntry(EntryType::grepResultsUI, *encodeRecord(empty));
    auto *card = tab.cardOf<GrepResultsView>(EntryType::grepResultsUI);
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->showsEmptyState());
    QStringList shown;
    for (const QLabel *label : card->findChildren<QLabel *>())
        if (label->isVisibleTo(card))
            shown << label->text();
    EXPECT_TRUE(shown.contains(u"5 matches"_qs));
    EXPECT_TRUE(shown.contains(u"Pattern: needle"_qs));
}

TEST(PDFViewerCardTest, PagesZoomAndBadFiles)
{
    FileTab tab;
    ASSERT_TRUE(writePdf(tab.path(u"doc.pdf"_qs), 12));
    ASSERT_TRUE(tab.run(u"cat doc.pdf"_qs));
    auto *card = tab.cardOf<PDFViewerView>(EntryType::pdfViewerUI);
    ASSERT_TRUE(card);
    // Loading ends only while events are processed, so the state is waited for before anything is
    // read from the document. Waiting for any state but loading lets a failure show up at the next
    // check instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return card->state() != PDFViewerView::State::loading; }));
    EXPECT_EQ(card->state(), PDFViewerView::State::ready);
    EXPECT_EQ(card->document()->pageCount(), 12);
    EXPECT_EQ(card->pageLabelText(), u"Page 1 of 12"_qs);
    EXPECT_EQ(card->headerTexts().value(2), u"12 pages"_qs);
    EXPECT_TRUE(card->documentView()->isVisibleTo(card));
    // Handed to the view with the bars it needs, which then follow the zoom:
    // A6 pages fit the width at 100%, twelve of them not the height.
    QPdfView *view = card->documentView();
    // The view may receive the document later than the card becomes ready, so this is a wait of
    // its own. The scroll bar checks below mean nothing until the view has pages to lay out.
    ASSERT_TRUE(waitUntil([&] { return view->document() == card->document(); }));
    EXPECT_FALSE(view->horizontalScrollBar()->isVisibleTo(card));
    EXPECT_TRUE(view->verticalScrollBar()->isVisibleTo(card));
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

    // Three steps down reach 25%, a fourth stays; twelve up reach 400%, a thirteenth stays.
    auto *zoomOut = card->findChild<QAbstractButton *>(u"zoomOut"_qs);
    auto *zoomIn = card->findChild<QAbstractButton *>(u"zoomIn"_qs);
    // Each step is 25 points: 100, 75, 50, 25, and the fourth click meets the lower limit.
    for (int i = 0; i < 4; ++i)
        zoomOut->click();
    EXPECT_EQ(card->zoomText(), u"25%"_qs);
    EXPECT_DOUBLE_EQ(card->documentView()->zoomFactor(), 0.25);
    // These clicks start from 25%, not from 100%. Reaching 400% takes (400 - 25) / 25 = 15 of
    // them, and the sixteenth meets the upper limit.
    for (int i = 0; i < 16; ++i)
        zoomIn->click();
    EXPECT_EQ(card->zoomText(), u"400%"_qs);
    EXPECT_DOUBLE_EQ(card->zoomScale(), 4.0);

    // Shown again: the same document, not loaded anew.
    QPdfDocument *document = card->document();
    card->hide();
    card->show();
    // Gives a reload that showing the card might have queued the chance to run before the pointers
    // are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(card->document(), document);

    card->findChild<QAbstractButton *>(u"openButton"_qs)->click();
    ASSERT_EQ(tab.opened.size(), 1);
    EXPECT_EQ(tab.opened[0].toLocalFile(), tab.path(u"doc.pdf"_qs));

    // Truncated, not a PDF, gone: the reason instead of the document; the header and open button stay.
    const QByteArray whole = readFile(tab.path(u"doc.pdf"_qs));
    // A PDF keeps its cross-reference table and trailer at the end, so the first third has a valid
    // beginning but lacks what a reader needs to find the pages.
    ASSERT_TRUE(writeFile(tab.path(u"cut.pdf"_qs), whole.left(whole.size() / 3)));
    ASSERT_TRUE(writeFile(tab.path(u"text.pdf"_qs), "just text\n"));
    for (const QString &name : {u"cut.pdf"_qs, u"text.pdf"_qs, u"gone.pdf"_qs}) {
        SCOPED_TRACE(name.toStdString());
        // The records are appended directly, without running a command, so a file that is damaged
        // or missing still gets a PDF card. The header check below, which compares the name, also
        // confirms that the card looked at belongs to this pass and not to an earlier one.
        tab.vm->appendTypedEntry(EntryType::pdfViewerUI, pdfRecordJson(tab.path(name), 0));
        auto *bad = tab.cardOf<PDFViewerView>(EntryType::pdfViewerUI);
        ASSERT_TRUE(bad);
        ASSERT_TRUE(waitUntil([&] { return bad->state() != PDFViewerView::State::loading; }));
        EXPECT_EQ(bad->state(), PDFViewerView::State::failed);
        EXPECT_TRUE(bad->failureText().startsWith(u"Cannot open PDF\n"_qs)) << bad->failureText().toStdString();
        EXPECT_EQ(bad->pageLabelText(), QString()) << "no page label without pages";
        EXPECT_EQ(bad->headerTexts().value(0), name);
        EXPECT_TRUE(bad->findChild<QAbstractButton *>(u"openButton"_qs)->isVisibleTo(bad));
    }
}

// Another file while the first still loads: the card shows the second. Cards
// closed while loading leave their loads to end alone.
TEST(PDFViewerCardTest, AnotherFileOrClosedWhileLoading)
{
    FileTab tab;
    // The first file is much longer than the second, which makes it likely that its load is still
    // running when the record is replaced. The page counts, 400 and 3, then tell which load won.
    ASSERT_TRUE(writePdf(tab.path(u"long.pdf"_qs), 400));
    ASSERT_TRUE(writePdf(tab.path(u"short.pdf"_qs), 3));
    const PDFViewerData first = *decodeRecord<PDFViewerData>(pdfRecordJson(tab.path(u"long.pdf"_qs), 400));
    const PDFViewerData second = *decodeRecord<PDFViewerData>(pdfRecordJson(tab.path(u"short.pdf"_qs), 3));
    {
        PDFViewerView card(first, tab.actions());
        QCoreApplication::processEvents(); // the first load starts
        // Replaces the record while the first load may still be under way. A late result of that
        // load must be dropped: if it were taken, the card would report 400 pages.
        card.setRecord(second);
        ASSERT_TRUE(waitUntil([&] { return card.state() != PDFViewerView::State::loading; }));
        EXPECT_EQ(card.state(), PDFViewerView::State::ready);
        EXPECT_EQ(card.document()->pageCount(), 3);
        // Qt needs a child to live in its parent's thread. Wherever the document was loaded, it
        // must end up in the card's thread and be owned by the card, so that it is deleted with
        // it.
        EXPECT_EQ(card.document()->thread(), card.thread());
        EXPECT_EQ(card.document()->parent(), &card);
    }
    // Each card is destroyed at the end of its pass, right after its load has had a chance to
    // start, so several loads can outlive their cards at the same time.
    for (int i = 0; i < 4; ++i) {
        auto card = std::make_unique<PDFViewerView>(first, tab.actions());
        QCoreApplication::processEvents();
    }
    // The order matters: first the pool's tasks finish, so whatever they post is queued, then the
    // events run. Processing events first could miss a late delivery to a card that no longer
    // exists.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents(); // nothing is delivered to the closed cards
}

TEST(WorkspaceContextCardTest, SectionsRowsAndOpening)
{
    FileTab tab;
    WorkspaceContextData data = sampleWorkspace();
    tab.vm->appendTypedEntry(EntryType::workspaceContextUI, *encodeRecord(data));
    auto *card = tab.cardOf<WorkspaceContextView>(EntryType::workspaceContextUI);
    ASSERT_TRUE(card);
    QStringList shown = card->shownTexts();
    for (const QString &text : {u"workspace context"_qs, u"24M"_qs, u"1234 files"_qs, u"2026-03-05 14:07"_qs,
                                u"Last commit: 3 hours ago"_qs, u"(3)"_qs, u"(7)"_qs, u"(5)"_qs, u"(2)"_qs,
                                u"1 staged"_qs, u"1 unstaged"_qs, u"1 untracked"_qs, u"main"_qs, u"2"_qs})
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();
    // The rows stop at six while the heading's "(7)" gives the full number, so the user can tell
    // that some are left out.
    EXPECT_EQ(card->todoRows().size(), 6) << "six rows, the count says 7";
    EXPECT_TRUE(shown.contains(u"fixme"_qs)) << "tags as stored";
    EXPECT_EQ(WorkspaceContextView::tagRole(u"fixme"_qs), ThemeColorRole::error);
    EXPECT_EQ(WorkspaceContextView::tagRole(u"NOTE"_qs), ThemeColorRole::accent);
    EXPECT_EQ(WorkspaceContextView::tagRole(u"HACK"_qs), ThemeColorRole::warning);
    EXPECT_FALSE(shown.contains(u"?? d.txt"_qs)) << "three status lines at most";
    EXPECT_FALSE(shown.contains(u"/workspace"_qs)) << "four commands of five";
    EXPECT_EQ(WorkspaceContextView::fileCountText(1'000'000), u"1000000+ files"_qs);

    // A marker row opens its file at its line.
    const qsizetype before = tab.entryCount();
    QTest::mouseClick(card->todoRows()[2], Qt::LeftButton);
    ASSERT_EQ(tab.entryCount(), before + 1);
    EXPECT_EQ(tab.vm->session().history().last().content,
              u"Opening: /home/ann/projects/pemrox/src/app.js (line 42)\n"_qs);
    ASSERT_EQ(tab.opened.size(), 1);
    EXPECT_EQ(tab.opened[0].toLocalFile(), u"/home/ann/projects/pemrox/src/app.js"_qs);

    // Headers toggle their section; twice leaves it as it was.
    for (const QString &key : {u"git"_qs, u"files"_qs, u"todos"_qs, u"commands"_qs}) {
        // The section's state changes with the click but its body closes over time. Finishing the
        // animation at once lets the texts be checked below without waiting.
        QTest::mouseClick(card->sectionHeader(key), Qt::LeftButton);
        EXPECT_FALSE(card->isSectionExpanded(key));
        card->sectionBody(key)->finishAnimation();
    }
    EXPECT_FALSE(card->shownTexts().contains(u"1 staged"_qs));
    QTest::mouseClick(card->sectionHeader(u"git"_qs), Qt::LeftButton);
    EXPECT_TRUE(card->isSectionExpanded(u"git"_qs));
    EXPECT_TRUE(card->shownTexts().contains(u"1 staged"_qs));

    // Empty lists, zero counts, collecting.
    WorkspaceContextData bare = sampleWorkspace();
    bare.recentFiles.clear();
    bare.todos.clear();
    bare.recentCommands.clear();
    // Now the first number is 2 and the second 0, the reverse of the sample, so the "2" expected
    // below must come from the other field. Together the two cases check that each is shown when
    // it is not zero.
    bare.gitStatus = {u"unknown"_qs, 2, 0, 0, 0, 0, {}};
    bare.lastCommitAt.clear();
    // Any progress below 1 stands for a collection still running: the card shows "collecting..."
    // in place of the time, which is why the stored time must be absent from its texts.
    bare.progress = 0.5;
    tab.vm->appendTypedEntry(EntryType::workspaceContextUI, *encodeRecord(bare));
    auto *empty = tab.cardOf<WorkspaceContextView>(EntryType::workspaceContextUI);
    ASSERT_TRUE(empty);
    shown = empty->shownTexts();
    for (const QString &text : {u"No recent activity"_qs, u"Clean codebase! (No TODOs)"_qs, u"No history available"_qs,
                                u"0 staged"_qs, u"0 unstaged"_qs, u"0 untracked"_qs, u"collecting..."_qs, u"2"_qs})
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();
    for (const QString &text : {u"2026-03-05 14:07"_qs, u"(0)"_qs})
        EXPECT_FALSE(shown.contains(text)) << text.toStdString();
    for (const QString &text : shown)
        EXPECT_FALSE(text.startsWith(u"Last commit"_qs));

    // An unreadable payload: the row's failure text.
    tab.vm->appendTypedEntry(EntryType::workspaceContextUI, u"{\"workspacePath\":\"/p\"}"_qs);
    // The payload is valid JSON but lacks the other fields, so no workspace card can be made from
    // it. The row is therefore built directly and its labels are read, rather than asking for a
    // card of that type.
    auto row = std::make_unique<HistoryEntryRow>(*tab.lastOf(EntryType::workspaceContextUI), *tab.model);
    QStringList rowTexts;
    for (const QLabel *label : row->findChildren<QLabel *>())
        rowTexts << label->text();
    EXPECT_TRUE(rowTexts.contains(u"Failed to render workspace context."_qs));
}

// The height a card's layout asks for at its width.
int neededHeight(const QWidget *card)
{
    // A card whose labels wrap needs a height that depends on its width, and its size hint alone
    // could be wrong for the width it has now.
    return card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height();
}

TEST(GrepResultsCardTest, AGroupOpensAndClosesByItsHeight)
{
    // Animation time is read from this clock, so the test decides how far a movement has come and
    // exact heights can be compared. It is created before the tab and so outlives the cards that
    // use it.
    RevealClock clock;
    FileTab tab;
    GrepResultData data;
    data.pattern = u"x"_qs;
    for (int i = 0; i < 9; ++i) {
        // Integer division puts three matches in each file: 0 to 2 in f0.txt, 3 to 5 in f1.txt and
        // 6 to 8 in f2.txt. With the headers that makes 3 + 9 = 12 rows.
        const QString name = u"f%1.txt"_qs.arg(i / 3);
        data.results << GrepMatch{QString::number(i), u"/p/"_qs + name, name, i + 1, u"x"_qs, {}};
    }
    tab.vm->appendTypedEntry(EntryType::grepResultsUI, *encodeRecord(data));
    auto *card = tab.cardOf<GrepResultsView>(EntryType::grepResultsUI);
    ASSERT_TRUE(card);
    LazyListView *list = card->list();
    const int row = GrepResultsView::rowHeight;
    ASSERT_EQ(list->sizeHint().height(), 12 * row) << "three headers and nine matches";

    clickListRow(list, 0);
    EXPECT_FALSE(card->isExpanded(0)) << "the state is new at once";
    EXPECT_TRUE(card->isAnimating());
    EXPECT_EQ(card->rows().size(), 12) << "the rows stay while they close";
    clock.now = 0.1; // half way: half the group's three rows
    // The closing group has three rows of 24 px, 72 in all, so half way 36 are gone and the list
    // is 288 - 36 = 252 px high.
    ASSERT_TRUE(waitUntil([&] { return list->sizeHint().height() == 12 * row - 36; })) << list->sizeHint().height();
    // The first header ends at 24 and the remaining 36 px of its rows at 60, so y 62 lies in the
    // next header. Its index is still 4, since the three closing rows stay in the list until the
    // end.
    EXPECT_EQ(list->rowAt(QPoint(5, row + 36 + 2)), 4) << "the next header follows the cut";
    clock.now = 0.2;
    ASSERT_TRUE(waitUntil([&] { return !card->isAnimating(); }));
    EXPECT_EQ(card->rows().size(), 9);
    EXPECT_EQ(list->sizeHint().height(), 9 * row);
    // With the closed rows removed, the second header moves up to index 1 and starts right below
    // the first.
    EXPECT_EQ(list->rowAt(QPoint(5, row + 2)), 1);

    // Opening: the rows are there at once, their height grows.
    clock.now = 1;
    card->toggleGroup(0);
    EXPECT_TRUE(card->isExpanded(0));
    EXPECT_EQ(card->rows().size(), 12);
    EXPECT_EQ(list->sizeHint().height(), 9 * row);
    // The movement is eased and not linear: after a quarter of the 0.2 seconds, 72 / 8 = 9 px are
    // open, where a linear one would have reached 18.
    clock.now = 1.05; // a quarter of the time, an eighth of the height
    EXPECT_TRUE(waitUntil([&] { return list->sizeHint().height() == 9 * row + 9; })) << list->sizeHint().height();
    card->toggleGroup(1); // another group's click ends this one first
    EXPECT_TRUE(card->isExpanded(0));
    EXPECT_FALSE(card->isExpanded(1));
    // The first group has jumped to its full height. The second has only begun to close and the
    // clock has not moved, so it still takes all its space: twelve full rows.
    EXPECT_EQ(list->sizeHint().height(), 12 * row);
}

TEST(WorkspaceContextCardTest, SectionsOpenAndCloseByTheirHeight)
{
    RevealClock clock;
    FileTab tab;
    tab.vm->appendTypedEntry(EntryType::workspaceContextUI, *encodeRecord(sampleWorkspace()));
    auto *card = tab.cardOf<WorkspaceContextView>(EntryType::workspaceContextUI);
    tab.vm->appendTypedEntry(EntryType::workspaceContextUI, *encodeRecord(sampleWorkspace()));
    // Each card is fetched right after its own entry is appended, so the two pointers name
    // different cards with equal contents.
    auto *closed = tab.cardOf<WorkspaceContextView>(EntryType::workspaceContextUI);
    ASSERT_TRUE(card && closed);
    // The layout to land on: the same card with git closed off screen, at once.
    closed->hide();
    // A hidden card changes without animation. This one therefore gives the final height and
    // texts, against which the animated card is compared at the end.
    closed->toggleSection(u"git"_qs);
    EXPECT_FALSE(closed->sectionBody(u"git"_qs)->isAnimating());
    closed->show();
    const int openHeight = neededHeight(card);
    const int closedHeight = neededHeight(closed);
    ASSERT_LT(closedHeight, openHeight);

    SectionReveal *git = card->sectionBody(u"git"_qs);
    const int gitHeight = git->height();
    QTest::mouseClick(card->sectionHeader(u"git"_qs), Qt::LeftButton);
    EXPECT_FALSE(card->isSectionExpanded(u"git"_qs));
    EXPECT_TRUE(git->isAnimating());
    EXPECT_FALSE(card->sectionBody(u"files"_qs)->isAnimating()) << "only the clicked section moves";
    clock.now = 0.1;
    // Half the height is rounded up: a body of 101 px stands at 51 and one of 100 at 50.
    ASSERT_TRUE(waitUntil([&] { return git->height() == (gitHeight + 1) / 2; })) << git->height();
    // The card's layout follows the body's height with a delay, so it is waited for separately.
    // Being strictly between the two end heights shows that the card itself shrinks gradually and
    // does not jump when the section is done.
    EXPECT_TRUE(waitUntil([&] {
        const int now = neededHeight(card);
        return now > closedHeight && now < openHeight;
    })) << neededHeight(card);
    clock.now = 0.2;
    ASSERT_TRUE(waitUntil([&] { return !git->isAnimating(); }));
    // A body of no height that stayed visible could still take up layout spacing; hidden, it
    // leaves the card exactly as high as the one closed at once.
    EXPECT_TRUE(git->isHidden());
    EXPECT_TRUE(waitUntil([&] { return neededHeight(card) == closedHeight; })) << neededHeight(card);
    EXPECT_EQ(card->shownTexts(), closed->shownTexts());
}

TEST(DocumentCardShots, ThreeCardsInTwoThemes)
{
    for (const TerminalTheme theme : {TerminalTheme::tokyoNight, TerminalTheme::vscode}) {
        const QString suffix = theme == TerminalTheme::tokyoNight ? u"-dark"_qs : u"-light"_qs;
        FileTab tab;
        // The theme is set before any entry exists, so the cards are built in it. Each theme has a
        // tab of its own, and no card is carried over from the other.
        tab.switchTheme(theme);
        writeFile(tab.path(u"a/index.js"_qs), "// TODO first\nlet todo = 'TODO';\n");
        writeFile(tab.path(u"b/index.js"_qs), "\t// TODO: second\n");
        ASSERT_TRUE(tab.run(u"grep -rn TODO ."_qs));
        auto *grep = tab.cardOf<GrepResultsView>(EntryType::grepResultsUI, 680);
        QCoreApplication::processEvents();
        EXPECT_FALSE(saveCardShot(*grep, u"grep-results"_qs + suffix).isNull());

        ASSERT_TRUE(writePdf(tab.path(u"doc.pdf"_qs), 3));
        ASSERT_TRUE(tab.run(u"cat doc.pdf"_qs));
        auto *pdf = tab.cardOf<PDFViewerView>(EntryType::pdfViewerUI, 680);
        waitUntil([&] { return pdf->state() != PDFViewerView::State::loading; });
        // The height is taken again after loading has ended, at the fixed width of 680, so that
        // the picture has the size the finished card asks for.
        pdf->resize(680, pdf->sizeHint().height());
        QCoreApplication::processEvents();
        EXPECT_FALSE(saveCardShot(*pdf, u"pdf-viewer"_qs + suffix).isNull());

        // Two pictures of the same data, one complete and one still collecting. The file name
        // follows the progress: 0.5 in the second theme gives workspace-collecting-light.
        for (const double progress : {1.0, 0.5}) {
            WorkspaceContextData data = sampleWorkspace();
            data.progress = progress;
            tab.vm->appendTypedEntry(EntryType::workspaceContextUI, *encodeRecord(data));
            auto *workspace = tab.cardOf<WorkspaceContextView>(EntryType::workspaceContextUI, 680);
            workspace->resize(680, workspace->sizeHint().height());
            QCoreApplication::processEvents();
            EXPECT_FALSE(saveCardShot(*workspace, (progress < 1 ? u"workspace-collecting"_qs : u"workspace"_qs) + suffix)
                             .isNull());
        }
    }
}
