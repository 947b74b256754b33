/*
 * Checks the row that shows a terminal program's screen: which parser is chosen, who receives
 * keys, what the status dot does, and a full round trip with a real program. Most tests build the
 * row directly and count calls to a handler of their own. Focus is published through the tab's
 * TranscriptModel, so rows that share a model change their look together. The last test goes
 * through the view model and a HistoryEntryRow instead, waiting on conditions because the program
 * runs on its own time.
 */
#include "views/transcript/PTYOutputRow.h"

#include "views/transcript/HistoryEntryRow.h"

#include "TestSupport.h"
#include "TranscriptFixture.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Joining puts line feeds only between the lines, so a count of 100 gives 99 of them. The colour
// codes give the parsers styling to agree on as well as text.
QString lines(int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << u"\x1b[32mline %1\x1b[0m"_qs.arg(i);
    return parts.join(u'\n');
}

// The row starts as not running. An empty handler makes a row that refuses the keyboard.
std::unique_ptr<PTYOutputRow> makeRow(TranscriptTab &tab, const QString &content, PTYOutputRow::KeyHandler handler)
{
    return std::make_unique<PTYOutputRow>(content, tab.model.ansiParser(), tab.model.gpuAnsiParser(), false,
                                          std::move(handler), tab.model, tab.theme);
}

} // namespace

TEST(PTYOutputRowTest, LongScreensGoToTheParallelParser)
{
    // The switch comes at 99 line feeds, not at 99 lines of text: the last case has no text at all
    // and still goes to the parallel parser.
    const std::pair<QString, bool> cases[] = {
        {lines(100), true},   // 99 line feeds
        {lines(99), false},   // 98 line feeds
        {QString(), false},   // one line
        {QString(99, u'\n'), true},
    };
    TranscriptTab tab;
    for (const auto &[content, parallel] : cases) {
        EXPECT_EQ(PTYOutputRow::usesParallelParser(content), parallel) << content.count(u'\n');
        auto row = makeRow(tab, content, {});
        // Either way the text is the serial parse of the whole screen.
        EXPECT_EQ(row->parsedContent(), AnsiParser().parseAnsi(content));
    }
}

TEST(PTYOutputRowTest, FocusIsSharedAndNeedsAHandler)
{
    TranscriptTab tab;
    auto withoutHandler = makeRow(tab, u"x"_qs, {});
    int calls = 0;
    // The comma operator counts the key first and then returns true as the handler's result.
    auto first = makeRow(tab, u"a"_qs, [&](const TerminalKey &) { return ++calls, true; });
    auto second = makeRow(tab, u"b"_qs, [&](const TerminalKey &) { return ++calls, true; });

    withoutHandler->claimKeyboardFocus();
    EXPECT_FALSE(withoutHandler->isFocused());
    QTest::keyClick(withoutHandler.get(), Qt::Key_A);
    EXPECT_EQ(calls, 0);

    // The spy is created before the first successful claim, so its count covers both claims below.
    QSignalSpy spy(&tab.model, &TranscriptModel::ptyRowFocusChanged);
    first->claimKeyboardFocus();
    EXPECT_TRUE(first->isFocused());
    EXPECT_TRUE(second->isFocused()) << "every terminal row shows the focused look";
    first->claimKeyboardFocus();
    EXPECT_EQ(spy.count(), 1) << "claiming again publishes no second change";

    QTest::keyClick(first.get(), Qt::Key_A);
    // Both rows look focused, but only the one that got the event calls its handler, so the count
    // is 1 and not 2.
    EXPECT_EQ(calls, 1);
}

TEST(PTYOutputRowTest, DotFollowsTheProgram)
{
    TranscriptTab tab;
    PTYOutputRow row(u"top"_qs, tab.model.ansiParser(), tab.model.gpuAnsiParser(), true, {}, tab.model, tab.theme);
    row.show();
    EXPECT_TRUE(row.isPulsing());
    EXPECT_EQ(row.statusDotColor(), tab.theme.accentColor());
    // This is the value the dot is heading for, not its current opacity, so the test need not wait
    // for an animation.
    EXPECT_EQ(row.dotTargetOpacity(), 0.4);
    row.setRunning(false);
    EXPECT_FALSE(row.isPulsing());
    EXPECT_EQ(row.statusDotColor(), tab.theme.successColor());
    EXPECT_EQ(row.dotTargetOpacity(), 1.0);
}

TEST(PTYOutputRowTest, KeyEventBecomesATerminalKey)
{
    // Ctrl+D carries the control character 4 as its text. The key, the modifier and that text all
    // have to survive the conversion.
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, u"\x04"_qs);
    const TerminalKey key = terminalKey(event);
    EXPECT_EQ(key.key, int(Qt::Key_D));
    EXPECT_EQ(key.modifiers, Qt::ControlModifier);
    EXPECT_EQ(key.text, u"\x04"_qs);
}

// A real program on a pseudo-terminal: keys typed into the focused row reach
// it, its screen comes back into the row, and Ctrl+D ends it.
TEST(PTYOutputRowTest, TypedKeysReachTheProgramOnThePseudoTerminal)
{
    TranscriptTab tab;
    const auto run = tab.vm->beginCommand(u"cat"_qs);
    tab.vm->runInPTY(run, u"cat"_qs);
    // Looks the entry up again on each call, so no pointer into the history is kept while the
    // program's output changes it.
    const auto ptyEntry = [&]() -> const HistoryEntry * {
        for (const auto &entry : tab.vm->session().history()) {
            if (entry.type == EntryType::ptyOutput)
                return &entry;
        }
        return nullptr;
    };
    // The entry is expected as soon as the command is started, and the row below dereferences this
    // pointer.
    ASSERT_TRUE(ptyEntry());
    ASSERT_TRUE(waitUntil([&] { return tab.model.isPTYRunning(); }));
    HistoryEntryRow row(*ptyEntry(), tab.model);
    EXPECT_EQ(row.shown(), HistoryEntryRow::Shown::nothing) << "an empty screen shows nothing";

    // Something on screen makes the terminal row appear.
    tab.vm->writePTYKey({Qt::Key_Greater, Qt::NoModifier, u">"_qs});
    ASSERT_TRUE(waitUntil([&] { return row.shown() == HistoryEntryRow::Shown::ptyOutput; }))
        << ptyEntry()->content.toStdString();
    // The cast holds only after the wait above, since the row had no terminal content while the
    // screen was empty.
    auto *terminal = static_cast<PTYOutputRow *>(row.content());
    EXPECT_TRUE(terminal->isRunning());

    terminal->claimKeyboardFocus();
    QTest::keyClicks(terminal, u"hello"_qs);
    QTest::keyClick(terminal, Qt::Key_Return);
    // One "hello" could be the terminal's echo alone; the second appears only after Return hands
    // the line to cat and its copy comes back. The earlier ">" stands in front of the word and
    // does not disturb the count.
    ASSERT_TRUE(waitUntil([&] { return terminal->parsedContent().text.count(u"hello"_qs) >= 2; }))
        << terminal->content().toStdString(); // the echo and cat's copy

    // Sent after Return, when the input line is empty, so the terminal reads it as end of input
    // and cat exits.
    QTest::keyClick(terminal, Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !tab.vm->isBusy(); }));
    // The pointer taken earlier is still used here: completion has to update the existing row, not
    // replace it.
    EXPECT_FALSE(terminal->isRunning());
    EXPECT_EQ(terminal->statusDotColor(), tab.theme.successColor());
    EXPECT_FALSE(terminal->isFocused()) << "a finished row gives the keyboard back";
    EXPECT_FALSE(terminal->hasFocus());
}
