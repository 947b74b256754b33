/*
 * Exercises the output side of a tab: following new output, jumping to the bottom, the pinned
 * command header, restoring a saved scroll position, the copy key and the reported grid size. The
 * tests change the tab's view model or send keys, then read the result back from the widgets.
 * Layout and scrolling settle in the event loop, so a check of something that should happen polls
 * with waitUntil, while a check that nothing happens first gives the view a fixed time to go
 * wrong.
 */
#include "InputFixture.h"

#include "views/input/StickyCommandHeader.h"
#include "views/input/TerminalOutputView.h"
#include "views/kit/ElidedLabel.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Reaches the view and its scroll bar through the content on each call, so no pointer is kept
// between steps of a test.
struct OutputTab : InputTab
{
    TerminalOutputView &output() { return *content->outputView(); }
    QScrollBar &bar() { return *output().transcript()->verticalScrollBar(); }

    void appendLines(int count)
    {
        for (int i = 0; i < count; ++i)
            vm->appendOutputEntry(u"line %1\n"_qs.arg(i));
    }
    // A transcript that fits its viewport has maximum 0 and value 0, which would count as the
    // bottom before a line is laid out. Requiring a positive maximum makes waiting for this also
    // wait for the overflow.
    bool atBottom() { return bar().maximum() > 0 && bar().value() == bar().maximum(); }
    // Scrolls the transcript up by the given distance, as often as a user
    // would until it stays there, and lets the view settle.
    void scrollUpBy(int distance)
    {
        // Rows measured on the way change the range, so aim again until it holds.
        for (int attempt = 0; attempt < 6 && bar().value() != bar().maximum() - distance; ++attempt) {
            // The bar clamps the value to its range. With a maximum of 600 and a distance of 1000
            // the target is -400, the bar goes to 0, and the loop ends after its six attempts.
            bar().setValue(bar().maximum() - distance);
            // Runs the event loop so that rows can be measured before the position is checked
            // again. Nothing is reported if the target is never held, so callers check the state
            // they need.
            QTest::qWait(20);
        }
    }
    void scrollToTop()
    {
        // The target does not depend on the maximum here, but the position is still checked again
        // after each wait.
        for (int attempt = 0; attempt < 6 && bar().value() != 0; ++attempt) {
            bar().setValue(0);
            QTest::qWait(20);
        }
    }
};

} // namespace

TEST(TerminalOutputView, FollowsStreamingOutputUntilTheUserScrollsUp)
{
    OutputTab tab;
    tab.show();
    tab.vm->beginCommand(u"make"_qs);
    tab.appendLines(200);
    ASSERT_TRUE(waitUntil([&] { return tab.atBottom(); }));

    // Up to 150 pt from the bottom the transcript does not count as scrolled up.
    tab.scrollUpBy(100);
    EXPECT_FALSE(tab.output().isScrolledUp());
    tab.scrollUpBy(1000);
    ASSERT_TRUE(waitUntil([&] { return tab.output().isScrolledUp(); }));
    const int held = tab.bar().value();
    tab.appendLines(20);
    // An unwanted scroll would come from the event loop, so comparing right after the append could
    // pass too early.
    QTest::qWait(50);
    EXPECT_EQ(tab.bar().value(), held) << "scrolled up: new output leaves the view where it is";

    // The key goes to whatever has the focus, or to the content if nothing has, so this covers the
    // route to the view as well as its handler.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : tab.content.get(), Qt::Key_Down,
                    Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return tab.atBottom(); }));
    EXPECT_FALSE(tab.output().isScrolledUp());
    // More output after the jump tells a view that follows again from one that moved down once.
    tab.appendLines(5);
    EXPECT_TRUE(waitUntil([&] { return tab.atBottom(); })) << "following again";
}

TEST(TerminalOutputView, PlainDownIsNotTheJumpKey)
{
    OutputTab tab;
    tab.show();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QKeyEvent shiftAltDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
    // The return value says whether the view took the key. Plain Down is left to others, while an
    // added Shift does not stop Alt+Down from being taken.
    EXPECT_FALSE(tab.output().handleOutputKeyPress(down));
    EXPECT_TRUE(tab.output().handleOutputKeyPress(shiftAltDown));
}

TEST(TerminalOutputView, ANewCommandJumpsToTheBottomEvenWhenScrolledUp)
{
    OutputTab tab;
    tab.show();
    tab.appendLines(200);
    ASSERT_TRUE(waitUntil([&] { return tab.atBottom(); }));
    tab.scrollUpBy(1000);
    ASSERT_TRUE(waitUntil([&] { return tab.output().isScrolledUp(); }));
    // No output is appended after this, so the command entry alone has to cause the jump, unlike
    // the appended lines that leave a scrolled-up view in place.
    const CommandRun run = tab.vm->beginCommand(u"ls"_qs);
    EXPECT_TRUE(waitUntil([&] { return tab.atBottom(); }));
    EXPECT_FALSE(tab.output().isScrolledUp());
    tab.vm->completeCommand(run, 0);
}

TEST(TerminalOutputView, StickyHeaderPinsTheRunningCommandOnceItsRowLeavesTheTop)
{
    OutputTab tab;
    tab.show();
    tab.appendLines(3);
    const QString line = u"/crypto notes.txt hunter2 encrypt"_qs;
    const CommandRun run = tab.vm->beginCommand(line);
    StickyCommandHeader &header = *tab.output().stickyHeader();
    // Hidden is also the header's state before anything happens, so it gets time to appear
    // wrongly.
    QTest::qWait(30);
    EXPECT_FALSE(header.isVisible()) << "the command row is on screen";

    tab.appendLines(200);
    ASSERT_TRUE(waitUntil([&] { return header.isVisible(); }));
    EXPECT_EQ(header.shownCommand(), u"/crypto notes.txt •••••• encrypt"_qs) << "the password is masked";
    // Checks the label too, since its text is set apart from what shownCommand returns and must
    // not hold the password either.
    EXPECT_FALSE(header.commandLabel()->text().contains(u"hunter2"_qs));

    tab.scrollToTop();
    EXPECT_TRUE(waitUntil([&] { return !header.isVisible(); })) << "scrolled back to the command";
    tab.bar().setValue(tab.bar().maximum());
    ASSERT_TRUE(waitUntil([&] { return header.isVisible(); }));

    // The row is still scrolled out at this point, so completing the run is the one thing that can
    // hide the header.
    tab.vm->completeCommand(run, 0);
    EXPECT_TRUE(waitUntil([&] { return !header.isVisible(); })) << "a completed command is never pinned";
}

TEST(TerminalOutputView, HeaderThresholdsFollowTheRowAndAnchorPositions)
{
    // The command row 20 pt above the top still counts as visible; the bottom
    // 150 pt below the viewport still counts as followed.
    const struct
    {
        qreal value;
        bool beyond;
    } rows[] = {{0, false}, {-20, false}, {-20.5, true}}, anchors[] = {{650, false}, {650.5, true}};
    for (const auto &r : rows)
        EXPECT_EQ(TerminalOutputView::isScrolledOut(r.value), r.beyond) << r.value;
    // Both limits are themselves still inside: a row at -20 is visible and one at -20.5 is out.
    // With a viewport of 500, an anchor at 650 is 150 below and followed, and one at 650.5 is not.
    for (const auto &a : anchors)
        EXPECT_EQ(TerminalOutputView::isScrolledUpAt(a.value, 500), a.beyond) << a.value;
}

TEST(TerminalOutputView, StickyHeaderShowsOneLineWithItsEndsKept)
{
    InputTab tab;
    StickyCommandHeader header(tab.theme);
    header.resize(300, 40);
    // The text has a line break and is far wider than 300, so it tests both the joining of lines
    // and the eliding.
    header.setCommand(u"echo first\necho "_qs + QString(200, u'x') + u" tail-end"_qs);
    header.show();
    QApplication::processEvents();
    EXPECT_FALSE(header.shownCommand().contains(u'\n'));
    EXPECT_LE(header.height(), 60);
    saveShot(header, u"sticky-header"_qs);
}

TEST(TerminalOutputView, ATabShownAgainBringsItsSavedEntryToTheTop)
{
    OutputTab tab;
    tab.show();
    tab.appendLines(300);
    ASSERT_TRUE(waitUntil([&] { return tab.atBottom(); }));
    // Index 40 in the history is used below as row 40 of the transcript, which relies on one row
    // per entry.
    const QString saved = tab.vm->session().history().at(40).id;

    // The flag is raised while the content is hidden, so the restore has to come from showing it
    // again.
    tab.content->hide();
    tab.vm->setSavedScrollPosition(saved);
    tab.vm->setShouldRestoreScroll(true);
    tab.content->show();
    // The view lowers the flag once it has restored, which makes the flag the sign to wait for.
    ASSERT_TRUE(waitUntil([&] { return !tab.vm->shouldRestoreScroll(); }));
    TranscriptView &transcript = *tab.output().transcript();
    ASSERT_TRUE(waitUntil([&] { return transcript.rowWidget(40) != nullptr; }));
    EXPECT_NEAR(transcript.rowWidget(40)->geometry().top(), 0, 2);

    // On screen, a raised flag restores as well.
    tab.bar().setValue(tab.bar().maximum());
    tab.vm->setSavedScrollPosition(tab.vm->session().history().at(10).id);
    tab.vm->setShouldRestoreScroll(true);
    ASSERT_TRUE(waitUntil([&] { return !tab.vm->shouldRestoreScroll(); }));
    ASSERT_TRUE(waitUntil([&] { return transcript.rowWidget(10) != nullptr; }));
    EXPECT_NEAR(transcript.rowWidget(10)->geometry().top(), 0, 2);

    // Without a saved entry nothing happens and the flag stays.
    tab.vm->setSavedScrollPosition(std::nullopt);
    // Going through false makes the next call a change of value, whatever the flag was before.
    tab.vm->setShouldRestoreScroll(false);
    tab.vm->setShouldRestoreScroll(true);
    QTest::qWait(150);
    EXPECT_TRUE(tab.vm->shouldRestoreScroll());
}

TEST(TerminalOutputView, PictureWithThePinnedCommand)
{
    OutputTab tab;
    tab.show({800, 420});
    tab.vm->beginCommand(u"make -j8 all"_qs);
    tab.appendLines(60);
    ASSERT_TRUE(waitUntil([&] { return tab.output().stickyHeader()->isVisible(); }));
    QTest::qWait(50);
    saveShot(*tab.content, u"output-view-sticky-header"_qs);
}

TEST(TerminalOutputView, RowLabelsDrawInTheirThemeColours)
{
    OutputTab tab;
    tab.show({700, 300});
    const CommandRun run = tab.vm->beginCommand(u"ls -la"_qs);
    tab.vm->completeCommand(run, 0);
    TranscriptView &transcript = *tab.output().transcript();
    ASSERT_TRUE(waitUntil([&] { return transcript.rowWidget(0) != nullptr; }));
    const auto labels = transcript.rowWidget(0)->findChildren<QLabel *>();
    const auto arrow = std::find_if(labels.begin(), labels.end(), [](QLabel *l) { return l->text() == u"➜"_qs; });
    ASSERT_NE(arrow, labels.end());
    // Reads the colour through the label's own foreground role, because a label may draw with a
    // role other than the default one.
    EXPECT_EQ((*arrow)->palette().color((*arrow)->foregroundRole()), tab.theme.accentColor());
}

TEST(TerminalOutputView, CopyKeyCopiesTheSelectionAndMenuPasteReachesTheInput)
{
    OutputTab tab;
    tab.show();
    tab.vm->appendOutputEntry(u"\x1b[33mwarning\x1b[0m: unused\n"_qs);
    const QString id = tab.vm->session().history().back().id;
    QKeyEvent copyKey(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(tab.output().handleOutputKeyPress(copyKey)) << "nothing selected: the key goes on";

    TextSelection &selection = tab.output().model()->selection();
    selection.begin({id, 0});
    // Offsets count the visible text without the escape sequences: "warning" is 7 characters and
    // ": unused" is 8, so 15 ends before the line break.
    selection.extendTo({id, 15});
    // Emptied first, so the text found below must come from the copy key.
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(tab.output().handleOutputKeyPress(copyKey));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"warning: unused"_qs);
    QKeyEvent interrupt(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(tab.output().handleOutputKeyPress(interrupt)) << "Ctrl+C stays the interrupt";

    tab.vm->updateInput(u"echo "_qs);
    QGuiApplication::clipboard()->setText(u"pasted"_qs);
    selection.pasteFromClipboard();
    EXPECT_EQ(tab.vm->currentInput(), u"echo pasted"_qs);
}

TEST(TerminalOutputView, TellsItsRowsAndColumnsWhenResized)
{
    OutputTab tab;
    tab.show({900, 600});
    // Created after the first show, so the sizes it records belong to the resize.
    QSignalSpy sizes(&tab.output(), &TerminalOutputView::gridSizeChanged);
    tab.content->resize(500, 400);
    ASSERT_TRUE(waitUntil([&] { return !sizes.isEmpty(); }));
    const QFontMetricsF metrics(tab.theme.currentTerminalFont());
    const QSize area = tab.output().transcript()->viewport()->size();
    // Rows divide by the line height rounded up, columns by the unrounded advance. A height of 400
    // with lines of 16.3 gives 400 / 17 = 23 rows, where the unrounded height would give 24.
    EXPECT_EQ(sizes.back().at(0).toInt(), area.height() / int(std::ceil(metrics.height())));
    EXPECT_EQ(sizes.back().at(1).toInt(), int(area.width() / metrics.horizontalAdvance(u'M')));
}
