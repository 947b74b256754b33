#include "views/kit/ThemedScrollBars.h"

#include "CardFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

// The theme's bars reach every scroll bar inside the root, those added after
// it is shown too, and follow the theme; the other widgets keep the
// application's style (no style sheet style of their own, with its caches).
TEST(ThemedScrollBarsTest, StylesTheBarsInsideTheRootAndNothingElse)
{
    CardFixture f;
    QWidget root;
    auto *layout = new QVBoxLayout(&root);
    auto *area = new QScrollArea;
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    std::vector<QLabel *> labels;
    for (int i = 0; i < 40; ++i)
        rows->addWidget(labels.emplace_back(new QLabel(u"row %1"_qs.arg(i))));
    area->setWidget(content);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // as the cards' lists
    layout->addWidget(area);
    followThemedScrollBars(&root, f.theme);
    root.resize(300, 200);
    root.show();

    QPlainTextEdit outside; // not inside a root
    outside.show();

    // Added after the root was shown, long and wide enough for both bars.
    auto *later = new QPlainTextEdit((QString(200, u'x') + u'\n').repeated(50));
    later->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QString own = u"QPlainTextEdit { background: transparent; }"_qs;
    later->setStyleSheet(own);
    layout->addWidget(later);
    later->show();

    const QString sheet = themedScrollBarSheet(f.theme);
    for (QScrollBar *bar : {area->verticalScrollBar(), later->verticalScrollBar(), later->horizontalScrollBar()})
        EXPECT_EQ(bar->styleSheet(), sheet);
    EXPECT_TRUE(outside.verticalScrollBar()->styleSheet().isEmpty());
    for (QLabel *label : labels)
        ASSERT_EQ(label->style(), QApplication::style()) << "a row inside took a style sheet style";
    EXPECT_TRUE(area->styleSheet().isEmpty());
    EXPECT_TRUE(later->styleSheet().startsWith(own) && later->styleSheet().contains(u"::corner"_qs))
        << "an area that can show both bars: its corner, its own sheet kept";

    f.switchTheme(f.theme.currentTheme() == TerminalTheme::nord ? TerminalTheme::berlin : TerminalTheme::nord);
    const QString next = themedScrollBarSheet(f.theme);
    ASSERT_NE(next, sheet);
    EXPECT_EQ(area->verticalScrollBar()->styleSheet(), next);
    EXPECT_EQ(later->horizontalScrollBar()->styleSheet(), next);
}
