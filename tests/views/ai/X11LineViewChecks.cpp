// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): a drag of the real
// pointer over the lines of the AI code, diff, JSON and script-output cards and
// of command output selects, and copy takes exactly that text, at three widths.
#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"
#include "session/RecordCodec.h"
#include "shell/AnsiParser.h"
#include "views/ai/AICodeBlockView.h"
#include "views/ai/AIDiffView.h"
#include "views/ai/AIExecutionOutputView.h"
#include "views/ai/AIJSONView.h"
#include "views/transcript/StyledTextView.h"

#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// QProcess::execute waits for the tool to end and gives a negative code when it cannot start or
// crashes, so a missing xdotool counts as a failure too.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

// Only builds the arguments of a move, in screen coordinates. xdotool takes several commands in
// one call, so a caller can append a press to the list.
QStringList at(QWidget *widget, QPointF local)
{
    const QPoint global = widget->mapToGlobal(local.toPoint());
    return {u"mousemove"_qs, QString::number(global.x()), QString::number(global.y())};
}

// Presses just inside the cell of one column and lets go just inside a later one.
bool drag(StyledTextView *view, int row, int fromColumn, int toColumn)
{
    const qreal y = row * view->lineHeight() + view->lineHeight() / 2.0;
    // A quarter into a cell lies nearer its left edge. A drag from column 0 to 5 goes from 0.25 to
    // 5.25 cells and is expected to take the five characters 0 to 4.
    const auto x = [&](int column) { return view->textLeft() + (column + 0.25) * view->cellWidth(); };
    // The steps must run in this order: press, a first move of one cell with the button held, the
    // move to the end, release. A failing step ends the chain and gives false.
    return xdotool(at(view, {x(fromColumn), y}) + QStringList{u"mousedown"_qs, u"1"_qs})
           && xdotool(at(view, {x(fromColumn + 1), y})) && xdotool(at(view, {x(toColumn), y}))
           && xdotool({u"mouseup"_qs, u"1"_qs});
}

const QString longLine =
    u"This sentence is long on purpose so that it has to wrap on narrow rows and still be read to its very end"_qs;

} // namespace

TEST(X11LineViews, ADragSelectsAndCopyTakesTheTextAtEveryWidth)
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    // The drag in the diff case starts on row 2 and expects "-": the removed line, after the hunk
    // header and the context line.
    const auto diff = decodeRecord<AIDiffData>(
        uR"({"id":"d","oldFile":"a.cpp","newFile":"a.cpp","title":"Fix","hunks":[{"id":"h","header":"@@ -1,2 +1,2 @@",
        "lines":[{"id":"1","content":"int x = 1;","type":"context","oldLineNumber":1,"newLineNumber":1},
        {"id":"2","content":"return old();","type":"removed","oldLineNumber":2},
        {"id":"3","content":"return fresh();","type":"added","newLineNumber":2}]}]})"_qs);
    ASSERT_TRUE(diff);

    struct Case
    {
        const char *name;
        // Returns the widget to lay out and hands back through lines the view inside it that the
        // pointer drags over. Called once per width, so each window gets new cards.
        std::function<QWidget *(QWidget *&lines)> make;
        int row;
        // Also sets where the drag ends: it starts at column 0 and stops at the column equal to
        // this text's length, so the text must begin its row.
        QString selected;
    };
    const std::vector<Case> cases{
        {"code block",
         [&](QWidget *&lines) {
             auto *card = new AICodeBlockView({u"c"_qs, u"def main():\n    print('"_qs + longLine + u"')"_qs,
                                               u"python"_qs, u"main.py"_qs, true},
                                              theme);
             lines = card->codeView();
             return card;
         },
         1, u"    p"_qs},
        {"diff",
         [&](QWidget *&lines) {
             auto *card = new AIDiffView(*diff, theme);
             lines = card->unifiedView();
             return card;
         },
         2, u"-"_qs},
        {"json",
         [&](QWidget *&lines) {
             auto *card = new AIJSONView({u"j"_qs, u"\"plain text\""_qs, u"Value"_qs}, theme);
             lines = card->rawView();
             return card;
         },
         0, u"\"pla"_qs},
        {"script output",
         [&](QWidget *&lines) {
             auto *card = new AIExecutionOutputView({u"o"_qs, longLine + u"\nDone."_qs, u"python3 s.py"_qs}, theme);
             lines = card->outputView();
             return card;
         },
         0, u"This "_qs},
        {"command output",
         [&](QWidget *&lines) {
             auto *view = new StyledTextView;
             view->applyTerminalTheme(theme);
             AnsiParser parser;
             // The escape sequences set bold and take no cells, so the first five cells of row 0
             // are "total".
             view->setStyledText(parser.parseAnsi(u"\x1b[1mtotal\x1b[0m 48\n"_qs + longLine));
             auto *selection = new TextSelection(view);
             // Cuts by offset alone, 0 to 5 giving "total". It relies on from not lying after to,
             // since QString::mid reads a negative length as the rest of the text.
             selection->textBetween = [view](const TextSelection::Point &from, const TextSelection::Point &to) {
                 return view->styledLines().text().text.mid(from.offset, to.offset - from.offset);
             };
             view->setSelection(selection, u"e"_qs);
             lines = view;
             return view;
         },
         0, u"total"_qs},
    };
    for (const int width : {800, 1100, 1600}) {
        // Owns the cards through its layout, so they go with it at the end of each pass and the
        // pointers in lines hold for one width only.
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        std::vector<QWidget *> lines;
        for (const Case &c : cases) {
            QWidget *linesWidget = nullptr;
            column->addWidget(c.make(linesWidget));
            lines.push_back(linesWidget);
        }
        column->addStretch();
        window.resize(width, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A window manager may give a window another size than it asked for, and then the pass
        // would not test this width.
        ASSERT_EQ(window.width(), width);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            auto *view = qobject_cast<StyledTextView *>(lines[i]);
            ASSERT_TRUE(view && view->isVisible());
            // Every row is inside the window and above a sideways bar.
            EXPECT_LE(view->mapTo(&window, QPoint(0, view->height())).y(), window.height());
            // A visible sideways bar covers the bottom of the view, so the rows must end above its
            // top edge; without one they have the whole height.
            const int barTop = view->horizontalScrollBar()->isVisible() ? view->horizontalScrollBar()->y()
                                                                          : view->height();
            EXPECT_GE(barTop, int(view->visualRowCount() * view->lineHeight()));

            ASSERT_TRUE(drag(view, c.row, 0, int(c.selected.size())));
            // The pointer events come through the X server after xdotool has returned, so the
            // selection is waited for.
            ASSERT_TRUE(waitUntil([&] { return view->selectedText() == c.selected; }))
                << view->selectedText().toStdString();
            // Emptied first, so that text left by an earlier case cannot pass for this copy.
            QGuiApplication::clipboard()->clear();
            EXPECT_TRUE(view->copySelection());
            EXPECT_EQ(QGuiApplication::clipboard()->text(), c.selected);
        }
    }
}
