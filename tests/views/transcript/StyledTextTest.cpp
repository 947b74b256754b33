// The painted text: wrapping on the cell grid, estimates, growing output,
// incremental screens, selection across wrapped rows and entries, and emoji.
#include "appearance/EmojiText.h"
#include "shell/AnsiParser.h"
#include "shell/TerminalBuffer.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/OutputRow.h"
#include "views/transcript/StyledLines.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TranscriptView.h"

#include "TestSupport.h"
#include "TranscriptFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

QStringList paintedRows(const StyledTextView &view)
{
    QStringList rows;
    for (qint64 row = 0; row < view.rowCount(); ++row)
        rows << view.rowText(row);
    return rows;
}

} // namespace

TEST(StyledTextTest, RowsWrapOnTheCellGrid)
{
    struct Case
    {
        const char *name;
        QString text;
        int columns;
        QStringList rows;
    };
    const Case cases[] = {
        {"plain", u"abcdefghij"_qs, 4, {u"abcd"_qs, u"efgh"_qs, u"ij"_qs}},
        {"fits exactly", u"abcd"_qs, 4, {u"abcd"_qs}},
        {"wide characters never straddle", u"ab中文"_qs, 3, {u"ab"_qs, u"中"_qs, u"文"_qs}},
        {"wide characters fill a row", u"ab中文"_qs, 4, {u"ab中"_qs, u"文"_qs}},
        {"a mark stays with its letter", u"abce\u0301f"_qs, 4, {u"abce\u0301"_qs, u"f"_qs}},
        {"a tab goes to the next stop", u"a\tbc"_qs, 8, {u"a\t"_qs, u"bc"_qs}},
        {"a final line feed starts no row", u"one\n"_qs, 10, {u"one"_qs}},
        {"an empty line is a row", u"one\n\ntwo"_qs, 10, {u"one"_qs, QString(), u"two"_qs}},
        {"empty text is one empty row", QString(), 10, {QString()}},
    };
    StyledTextView view;
    view.setContentsMargins(0, 0, 0, 0);
    for (const Case &c : cases) {
        AttributedText text;
        text.append(c.text, {});
        view.setStyledText(text);
        view.resize(int(std::ceil(view.cellWidth() * c.columns)) + 1, 200);
        ASSERT_EQ(view.wrapColumns(), c.columns) << c.name;
        EXPECT_EQ(paintedRows(view), c.rows) << c.name;
        EXPECT_EQ(view.heightForWidth(view.width()), c.rows.size() * view.lineHeight()) << c.name;
        // The estimate from the raw text agrees wherever every character takes one cell.
        if (c.text.count(u'\t') == 0 && std::all_of(c.text.begin(), c.text.end(), [](QChar ch) { return ch < u'\x7f'; })) {
            EXPECT_EQ(estimateRows(c.text, c.columns), c.rows.size()) << c.name;
        }
    }
}

// Line starts and columns, whole and appended in pieces, as splitting at line
// feeds gives; the scan goes eight characters at a time, so the cases put
// line feeds, wide characters, tabs and controls at every offset.
TEST(StyledTextTest, LinesIndexAsSplitAtLineFeeds)
{
    const QString alphabet = u"ab c\n\n\t中\u0301\u001b~\u007fé"_qs;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = int(next() % 70);
        for (int i = 0; i < length; ++i)
            text += next() % 3 == 0 ? alphabet[qsizetype(next() % alphabet.size())] : QChar(u'a' + QChar(next() % 26).unicode());
        QStringList lines = text.split(u'\n');
        if (lines.size() > 1 && text.endsWith(u'\n'))
            lines.removeLast();
        StyledLines whole;
        AttributedText all;
        all.append(text, {});
        whole.setText(all);
        StyledLines pieces;
        pieces.setText({});
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype piece = std::min<qsizetype>(text.size() - at, 1 + next() % 20);
            AttributedText more;
            more.append(text.mid(at, piece), {});
            pieces.append(more);
            at += piece;
        }
        for (const StyledLines *indexed : {&whole, &pieces}) {
            ASSERT_EQ(indexed->lineCount(), lines.size()) << qPrintable(text);
            qsizetype start = 0;
            for (qsizetype line = 0; line < lines.size(); ++line) {
                EXPECT_EQ(indexed->lineStart(line), start) << qPrintable(text) << " line " << line;
                EXPECT_EQ(indexed->lineColumns(line), textColumns(lines[line])) << qPrintable(text) << " line " << line;
                start += lines[line].size() + 1;
            }
        }
    }
}

TEST(StyledTextTest, EstimatesSkipEscapeSequences)
{
    EXPECT_EQ(estimateRows(u"\x1b[1;31mabcd\x1b[0m\nxy\n"_qs, 4), 2);
    EXPECT_EQ(estimateRows(u"\x1b[32mabcdefgh\x1b[0m"_qs, 4), 2);
    EXPECT_EQ(estimateRows(u"a\nb"_qs, 0), 2);
    // Long lines are scanned several characters at a time: escapes, line
    // feeds and surrogate pairs anywhere in such a run still count.
    const QString a(37, u'a');
    const QString b(20, u'b');
    EXPECT_EQ(estimateRows(a + u"\x1b[31m"_qs + b + u'\n' + QString(9, u'c'), 8), 8 + 2);
    EXPECT_EQ(estimateRows(a + u"\U0001F600"_qs + b + b, 8), 10); // 78 columns
    EXPECT_EQ(estimateRows(a + u'\n' + u'\n' + b + u'\n', 16), 3 + 1 + 2);
}

TEST(StyledTextTest, GrowingOutputParsesOnlyFromItsLastLine)
{
    TranscriptTab tab;
    const QString first = u"\x1b[31mred\nstill red, cut in the mid"_qs;
    const QString second = first + u"dle\x1b[0m\nplain \x1b[1mbold"_qs;
    OutputRow row(first, tab.model.gpuAnsiParser(), true, {}, tab.theme);
    const int parses = row.parseCount();
    row.setContent(second);
    EXPECT_EQ(row.parseCount(), parses + 1);
    EXPECT_EQ(row.parsedContent(), AnsiParser().parseAnsi(second)) << "styles carry over the point where it grew";
    // Content replaced by something else is parsed whole again.
    row.setContent(u"other"_qs);
    EXPECT_EQ(row.parsedContent(), AnsiParser().parseAnsi(u"other"_qs));
}

// Output that grows piece by piece shows what a parse of all of it shows:
// the same styled text, line columns and row starts at a narrow width.
TEST(StyledTextTest, GrowingOutputInStepsMatchesAWholeParse)
{
    struct Case
    {
        const char *name;
        QStringList pieces;
    };
    const Case cases[] = {
        {"one long plain line", {u"aaaaaaa"_qs, u"aaaaaaaaaaaaa"_qs, u"aa"_qs, u"a"_qs}},
        {"plain lines and a final line feed", {u"12\n3"_qs, u"4\n56"_qs, u"\n"_qs, u"78\n\n9"_qs}},
        {"styles from a line before", {u"\x1b[32mgreen\n"_qs, u"still"_qs, u" green"_qs, u"\x1b[0m plain"_qs}},
        {"an escape cut at the end", {u"abc\x1b["_qs, u"1"_qs, u"mbold"_qs, u" more\nnext\x1b[0mx"_qs}},
        {"a wide character after plain text", {u"abcdef"_qs, u"\u4e2d\u6587gh"_qs, u"ijklmn"_qs}},
        {"a tab on a growing line", {u"ab"_qs, u"\tcd"_qs, u"efghijklm"_qs}},
    };
    TranscriptTab tab;
    for (const Case &c : cases) {
        QString content = c.pieces.front();
        OutputRow row(content, tab.model.gpuAnsiParser(), true, {}, tab.theme);
        for (qsizetype i = 1; i < c.pieces.size(); ++i) {
            content += c.pieces[i];
            row.setContent(content);
            const AttributedText whole = AnsiParser().parseAnsi(content);
            ASSERT_EQ(row.parsedContent(), whole) << c.name << " piece " << i;
            const StyledLines &shown = row.textView()->styledLines();
            const StyledLines fresh(whole);
            ASSERT_EQ(shown.lineCount(), fresh.lineCount()) << c.name << " piece " << i;
            EXPECT_EQ(shown.maxColumns(), fresh.maxColumns()) << c.name << " piece " << i;
            for (qsizetype line = 0; line < fresh.lineCount(); ++line) {
                EXPECT_EQ(shown.lineColumns(line), fresh.lineColumns(line)) << c.name << " line " << line;
                EXPECT_EQ(shown.rowStarts(line, 3), fresh.rowStarts(line, 3)) << c.name << " line " << line;
            }
            EXPECT_EQ(shown.rowCount(3), fresh.rowCount(3)) << c.name << " piece " << i;
        }
    }
}

TEST(StyledTextTest, ScreensReparseOnlyChangedLinesAndMatchAWholeParse)
{
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << (i % 7 == 0 ? u"\x1b[3%1mline %2"_qs.arg(i % 8).arg(i) : u"line %1 \u4e2d\t."_qs.arg(i));
    ScreenLineCache cache;
    std::vector<qsizetype> changed;
    const auto check = [&](const QString &screen, const char *what) {
        const AttributedText result = cache.update(screen, &changed);
        EXPECT_EQ(result, AnsiParser().parseAnsi(screen)) << what;
        // The columns it keeps per line are the ones the lines would work out.
        const StyledLines measured(result);
        StyledLines given;
        given.setText(result, &cache.lineColumns());
        for (qsizetype line = 0; line < measured.lineCount(); ++line)
            ASSERT_EQ(given.lineColumns(line), measured.lineColumns(line)) << what << " line " << line;
    };
    check(lines.join(u'\n'), "first screen");
    EXPECT_EQ(cache.parsedLineCount(), 50);

    // Scrolled by three lines: only the new ones are parsed; every shown line moved.
    for (int i = 50; i < 53; ++i)
        lines << u"line %1"_qs.arg(i);
    lines.erase(lines.begin(), lines.begin() + 3);
    check(lines.join(u'\n'), "scrolled");
    EXPECT_EQ(cache.parsedLineCount(), 53);

    // One line rewritten in place: only it is reported, and the styles it
    // leaves reach the lines after it.
    lines[10] = u"\x1b[1mnow bold from here"_qs;
    check(lines.join(u'\n'), "one line changed");
    EXPECT_EQ(changed.front(), 10);
    EXPECT_GT(changed.size(), 1u) << "the lines after it start with other styles";
    check(lines.join(u'\n'), "same screen");
    EXPECT_TRUE(changed.empty());
}

// A screen a view kept is taken whole by a cache with exactly that text and
// no lines of its own; other texts, and screens kept too long ago, are parsed.
TEST(StyledTextTest, KeptScreensAreTakenInsteadOfParsed)
{
    const auto screenText = [](int i) { return u"\x1b[3%1mscreen %2\x1b[0m\ntab\there \u4e2d"_qs.arg(i % 8).arg(i); };
    for (int i = 0; i <= ScreenLineCache::keptScreens; ++i) {
        const QString text = screenText(i);
        ScreenLineCache parsed;
        const AttributedText styled = parsed.update(text);
        ScreenLineCache::keepScreen(text, styled, parsed.lineColumns());
    }
    const struct
    {
        QString text;
        bool taken;
    } cases[] = {{screenText(ScreenLineCache::keptScreens), true},
                 {screenText(1), true},
                 {screenText(0), false}, // dropped for the newer ones
                 {screenText(ScreenLineCache::keptScreens) + u"!"_qs, false}};
    for (const auto &c : cases) {
        ScreenLineCache cache;
        std::vector<qsizetype> changed;
        EXPECT_EQ(cache.update(c.text, &changed), AnsiParser().parseAnsi(c.text)) << qPrintable(c.text);
        EXPECT_EQ(cache.parsedLineCount() == 0, c.taken) << qPrintable(c.text);
        EXPECT_EQ(changed, (std::vector<qsizetype>{0, 1})) << "every line is new";
        const StyledLines measured(AnsiParser().parseAnsi(c.text));
        EXPECT_EQ(cache.lineColumns(), (std::vector<int>{measured.lineColumns(0), measured.lineColumns(1)}));
    }
}

// A screen kept from a buffer's updates shows what parsing the text the
// buffer publishes with each update shows, also for a cache that starts late
// from the buffer's current screen; lines not reported changed are the same.
TEST(StyledTextTest, ScreenKeptFromUpdatesMatchesThePublishedText)
{
    TerminalBuffer buffer;
    buffer.resize(6, 20);
    buffer.setPublishesScrolledRows(true);
    ScreenLineCache live;
    // Started late from the current screen: on the main screen, and on the alternate one.
    ScreenLineCache late;
    bool lateStarted = false;
    ScreenLineCache lateOnAlternate;
    bool lateOnAlternateStarted = false;
    QString published;
    std::vector<TerminalScreenUpdate> updates;
    buffer.onScreenUpdate = [&](const TerminalScreenUpdate &update) { updates.push_back(update); };
    buffer.onContentChange = [&](const QString &text) { published = text; };

    AttributedText shown;
    const auto check = [&](const char *what) {
        buffer.publishNow();
        ASSERT_EQ(updates.size(), 1u) << what;
        ASSERT_TRUE(live.applyUpdate(updates.back())) << what;
        if (lateStarted) {
            ASSERT_TRUE(late.applyUpdate(updates.back())) << what;
        }
        if (lateOnAlternateStarted) {
            ASSERT_TRUE(lateOnAlternate.applyUpdate(updates.back())) << what;
        }
        updates.clear();
        const AttributedText expected = AnsiParser().parseAnsi(published);
        std::vector<qsizetype> changed;
        bool moved = false;
        const AttributedText result = live.liveScreen(&changed, &moved);
        EXPECT_EQ(result.text, expected.text) << what;
        EXPECT_EQ(result, expected) << what;
        const StyledLines measured(result);
        ASSERT_EQ(qsizetype(live.lineColumns().size()), measured.lineCount()) << what;
        for (qsizetype line = 0; line < measured.lineCount(); ++line)
            EXPECT_EQ(live.lineColumns()[size_t(line)], measured.lineColumns(line)) << what << " line " << line;
        if (!moved) {
            const StyledLines before(shown);
            for (qsizetype line = 0; line < std::min(measured.lineCount(), before.lineCount()); ++line) {
                if (measured.lineText(line) != before.lineText(line)) {
                    EXPECT_TRUE(std::count(changed.begin(), changed.end(), line)) << what << " line " << line;
                }
            }
        }
        shown = result;
        bool lateMoved = false;
        if (lateStarted) {
            EXPECT_EQ(late.liveScreen(nullptr, &lateMoved), expected) << what << " (started late)";
        }
        if (lateOnAlternateStarted) {
            EXPECT_EQ(lateOnAlternate.liveScreen(nullptr, &lateMoved), expected)
                << what << " (started on the alternate screen)";
        }
    };

    buffer.processOutput(u"\x1b[31mred\x1b[0m plain \x1b[1;4mbold\x1b[0m\r\n\x1b[44m blue \x1b[0m\r\n"_qs);
    check("styled lines");
    buffer.processOutput(u"a line of more than twenty columns wraps\r\n\u4e2d\u6587 wide e\u0301 mark \U0001F600\r\n"_qs);
    check("wrapped, wide and combining");
    buffer.processOutput(u"\x1b[2;3Hover\x1b[5;1H\x1b[32mgreen row"_qs);
    check("rows rewritten in place");
    for (int i = 0; i < 30; ++i)
        buffer.processOutput(u"\x1b[3%1mscrolling %2\x1b[0m\r\n"_qs.arg(i % 8).arg(i));
    check("scrolled");

    // A late view starts from the current screen and goes on with the updates.
    late.applyUpdate(buffer.currentScreen());
    lateStarted = true;
    {
        bool moved = false;
        EXPECT_EQ(late.liveScreen(nullptr, &moved), AnsiParser().parseAnsi(published)) << "current screen";
    }
    EXPECT_FALSE(ScreenLineCache().applyUpdate([&] {
        TerminalScreenUpdate next;
        next.serial = 7;
        return next;
    }())) << "an update that does not follow is refused";

    buffer.processOutput(u"\x1b[?1049h\x1b[2J\x1b[1;1Halternate \x1b[7minverse\x1b[0m"_qs);
    check("alternate screen");
    ASSERT_TRUE(lateOnAlternate.applyUpdate(buffer.currentScreen()));
    lateOnAlternateStarted = true;
    buffer.processOutput(u"\x1b[3;5Hmore"_qs);
    check("alternate screen rewritten");
    buffer.processOutput(u"\x1b[?1049l"_qs);
    check("back to the main screen");
    for (int i = 0; i < TerminalBuffer::maxLines + 300; ++i)
        buffer.processOutput(u"line %1 of many\r\n"_qs.arg(i));
    check("more lines than the scrollback holds between publishes");
    buffer.resize(3, 20);
    check("shrunk: rows go to the scrollback");
    buffer.processOutput(u"\x1b[3J\x1b[2Jcleared\r\n"_qs);
    check("scrollback cleared");
    buffer.processOutput(u"after\r\n\r\n\r\n"_qs);
    check("trailing empty rows");
}

TEST(StyledTextTest, SelectionAcrossWrappedRowsAndEntriesCopiesTheExactText)
{
    TranscriptTab tab;
    const QString longLine = u"0123456789"_qs.repeated(12); // wraps at the view's width
    tab.vm->appendOutputEntry(u"\x1b[32mfirst\x1b[0m "_qs + longLine + u"\n"_qs);
    tab.vm->appendOutputEntry(u"second part of a line\n"_qs);
    tab.vm->appendTypedEntry(EntryType::command, u"ls"_qs);
    tab.vm->appendOutputEntry(u"last\tline\n"_qs);
    TranscriptView view(tab.model);
    view.resize(500, 600);
    view.show();
    view.layoutNow();
    ASSERT_EQ(view.rowWidgetCount(), 4);
    StyledTextView *first = view.rowWidget(0)->textView();
    StyledTextView *last = view.rowWidget(3)->textView();
    ASSERT_TRUE(first && last);
    ASSERT_GT(first->rowCount(), 1) << "the long line wraps";

    // From the middle of the first wrapped row to the middle of the last entry.
    const auto cellCentre = [](StyledTextView *text, int column, int row) {
        return QPoint(text->contentsRect().left() + int((column + 0.5) * text->cellWidth()),
                      text->contentsRect().top() + row * text->lineHeight() + text->lineHeight() / 2);
    };
    QTest::mousePress(first, Qt::LeftButton, {}, cellCentre(first, 6, 0));
    QMouseEvent move(QEvent::MouseMove, QPointF(cellCentre(last, 4, 0)),
                     QPointF(last->mapToGlobal(cellCentre(last, 4, 0))), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(first, &move);
    QTest::mouseRelease(first, Qt::LeftButton, {}, first->mapFromGlobal(last->mapToGlobal(cellCentre(last, 4, 0))));
    const QString expected = longLine + u"\nsecond part of a line\nls\nlast"_qs;
    EXPECT_EQ(tab.model.selection().selectedText(), expected);
    if (const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS"); !folder.isEmpty())
        view.grab().save(folder + u"/selection-across-entries.png"_qs);

    // Within one entry, over the point where its line wraps.
    const int columns = first->wrapColumns();
    QTest::mousePress(first, Qt::LeftButton, {}, cellCentre(first, columns - 2, 0));
    QMouseEvent within(QEvent::MouseMove, QPointF(cellCentre(first, 2, 1)),
                       QPointF(first->mapToGlobal(cellCentre(first, 2, 1))), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(first, &within);
    QTest::mouseRelease(first, Qt::LeftButton, {}, cellCentre(first, 2, 1));
    const QString plain = u"first "_qs + longLine;
    EXPECT_EQ(tab.model.selection().selectedText(), plain.mid(columns - 2, 4));
    EXPECT_TRUE(tab.model.selection().copy());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), plain.mid(columns - 2, 4));
}

TEST(StyledTextTest, ANewScreenRepaintsOnlyItsChangedLines)
{
    QStringList lines;
    for (int i = 0; i < 20; ++i)
        lines << u"line %1"_qs.arg(i);
    ScreenLineCache cache;
    std::vector<qsizetype> changed;
    StyledTextView view;
    view.setWrapping(false);
    view.setScreen(cache.update(lines.join(u'\n'), &changed), changed);
    view.resize(400, view.sizeHint().height());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    const quint64 before = view.paintedRowCount();

    lines[7] = u"line x7"_qs; // no wider than the others: the size stays
    view.setScreen(cache.update(lines.join(u'\n'), &changed), changed);
    ASSERT_TRUE(waitUntil([&] { return view.paintedRowCount() > before; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.paintedRowCount() - before, 1u);
    EXPECT_EQ(view.rowText(7), u"line x7"_qs);
}

TEST(StyledTextTest, EmojiSequencesDrawInColourInTheirCells)
{
    if (colorEmojiFamily().isEmpty())
        GTEST_SKIP() << "no colour emoji font installed";
    StyledTextView view;
    view.setContentsMargins(0, 0, 0, 0);
    view.setWrapping(false);
    view.setPrimaryColor(Qt::white);
    const QString line = u"\u26A0\uFE0F warning"_qs;
    AttributedText text;
    text.append(line, {});
    view.setStyledText(text);
    view.resize(view.sizeHint());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    // Pixels whose channels differ: the text font would draw the sign in white and greys.
    const auto colouredPixels = [&](int fromColumn, int toColumn) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = int(fromColumn * view.cellWidth()); x < std::min(image.width(), int(toColumn * view.cellWidth())); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
            }
        }
        return count;
    };
    EXPECT_GT(colouredPixels(0, 2), 10);
    EXPECT_EQ(colouredPixels(3, 10), 0); // "arning" stays in the text colour

    // The text and the offsets under the cells are those of the plain text.
    EXPECT_EQ(view.rowText(0), line);
    const int y = view.lineHeight() / 2;
    const auto at = [&](qreal column) { return view.offsetAt(QPoint(int(column * view.cellWidth()), y)); };
    EXPECT_EQ(at(0.25), 0);
    EXPECT_EQ(at(1.25), 2);
    EXPECT_EQ(at(2.25), 3);
    EXPECT_EQ(at(20), line.size());
}

// Counting a growing text piece by piece gives what counting it whole gives,
// wherever the pieces are cut (inside an escape sequence, a surrogate pair or
// right after a line feed).
TEST(RowEstimateTest, PiecesCountAsTheWhole)
{
    const QString text = u"abc\x1b[1;31mdefghij\x1b[0m\nxy\U0001F600z\n\x1b[32mlong line of text here\x1b"_qs;
    for (const int columns : {0, 3, 5}) {
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            RowEstimate estimate(columns);
            estimate.feed(QStringView(text).first(cut));
            estimate.feed(text);
            EXPECT_EQ(estimate.rows(text), estimateRows(text, columns)) << columns << " cut " << cut;
        }
    }
}

// Output kept as Latin-1 bytes counts as its UTF-16 form, also when it grew
// compact and then turned to UTF-16 (a character past Latin-1 at the end).
TEST(RowEstimateTest, CompactTextCountsAsItsUtf16Form)
{
    const QString a(37, u'a');
    const QString texts[] = {
        a + u"\x1b[31m"_qs + QString(20, u'b') + u'\n' + QString(9, u'c'),
        a + u'\n' + u'\n' + a + u"caf\u00e9\u00ff\n"_qs,
        u"\x1b[1m"_qs + a + a + u"\x1b"_qs,
        QString(),
    };
    for (const QString &text : texts) {
        const EntryText compact = EntryText::compact(text);
        ASSERT_TRUE(compact.isLatin1());
        for (const int columns : {0, 8, 16}) {
            EXPECT_EQ(estimateRows(compact, columns), estimateRows(text, columns)) << text.toStdString();
            for (qsizetype cut = 0; cut <= text.size(); cut += 7) {
                EntryText grown = EntryText::compact(QStringView(text).first(cut));
                RowEstimate estimate(columns);
                estimate.feed(grown);
                grown.append(QStringView(text).sliced(cut));
                grown.append(u"\u2603"_qs);
                estimate.feed(grown);
                const QString whole = text + u"\u2603"_qs;
                EXPECT_EQ(estimate.rows(grown), estimateRows(whole, columns)) << columns << " cut " << cut;
            }
        }
    }
}
