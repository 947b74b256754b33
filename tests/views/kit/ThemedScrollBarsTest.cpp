/*
 * Tests how scroll bars inside a root widget take the theme's look. Bars normally share one style
 * object; bars under a widget with its own style sheet hold the theme's sheet themselves. The
 * first test checks which widgets are reached, which are left alone, and what a theme change
 * replaces. The second puts a shared bar beside one holding the sheet, brings both to the same
 * state and compares their sizes and their images pixel by pixel.
 */
#include "views/kit/ThemedScrollBars.h"

#include "CardFixture.h"

#include <QApplication>
#include <QHoverEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A bar holding the sheet itself, as every themed bar once did.
bool themedAsBySheet(const QScrollBar *bar, const QString &sheet)
{
    // True for either way of being themed: the bar holds this very sheet, or its style is not the
    // application's.
    return bar->styleSheet() == sheet || bar->style() != QApplication::style();
}

} // namespace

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
    // Forty rows are taller than the root's 300 pixels, so the area has something to scroll.
    for (int i = 0; i < 40; ++i)
        rows->addWidget(labels.emplace_back(new QLabel(u"row %1"_qs.arg(i))));
    area->setWidget(content);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // as the cards' lists
    layout->addWidget(area);
    auto *both = new QPlainTextEdit((QString(200, u'x') + u'\n').repeated(50)); // can show both bars
    both->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(both);
    // Called before the root is shown, with two areas already inside; a third is added after the
    // show to cover the late case.
    followThemedScrollBars(&root, f.theme);
    root.resize(300, 300);
    root.show();

    QPlainTextEdit outside; // not inside a root
    outside.show();

    // Added after the root was shown, long and wide enough for both bars,
    // under a sheet of its own: its bars take the theme's sheet themselves.
    auto *later = new QPlainTextEdit((QString(200, u'x') + u'\n').repeated(50));
    later->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QString own = u"QPlainTextEdit { background: transparent; }"_qs;
    // The sheet is set before the widget joins the layout, so it already has its own sheet when
    // the root first meets it.
    later->setStyleSheet(own);
    layout->addWidget(later);
    later->show();

    const QString sheet = themedScrollBarSheet(f.theme);
    // Taken as the reference: the other bars are compared with this pointer, since equal looks
    // would not prove one shared object.
    QStyle *shared = area->verticalScrollBar()->style();
    EXPECT_NE(shared, QApplication::style());
    EXPECT_TRUE(area->verticalScrollBar()->styleSheet().isEmpty()) << "the bars share one style, no sheet each";
    for (QScrollBar *bar : {both->verticalScrollBar(), both->horizontalScrollBar()}) {
        EXPECT_TRUE(bar->styleSheet().isEmpty());
        EXPECT_EQ(bar->style(), shared) << "one style for the bars of a sheet";
    }
    for (QScrollBar *bar : {later->verticalScrollBar(), later->horizontalScrollBar()})
        EXPECT_EQ(bar->styleSheet(), sheet);
    EXPECT_EQ(outside.verticalScrollBar()->style(), QApplication::style());
    EXPECT_TRUE(outside.verticalScrollBar()->styleSheet().isEmpty());
    // A style sheet on the area or the root would cascade to the labels and give them a style
    // sheet style, which this loop would catch.
    for (QLabel *label : labels)
        ASSERT_EQ(label->style(), QApplication::style()) << "a row inside took a style sheet style";
    EXPECT_TRUE(area->styleSheet().isEmpty());
    EXPECT_TRUE(both->styleSheet().isEmpty());
    EXPECT_NE(both->style(), QApplication::style()) << "the corner of an area that can show both bars";
    // The area's own style changes for its corner, but its viewport must not take that style
    // along.
    EXPECT_EQ(both->viewport()->style(), QApplication::style());
    // The area's own rules must stay at the front, unchanged, with the corner's rule added behind
    // them.
    EXPECT_TRUE(later->styleSheet().startsWith(own) && later->styleSheet().contains(u"::corner"_qs))
        << "an area under a sheet: its corner joins its own sheet";

    // Picks whichever of the two themes is not current, so the switch is a real change whatever
    // theme the fixture starts with.
    f.switchTheme(f.theme.currentTheme() == TerminalTheme::nord ? TerminalTheme::berlin : TerminalTheme::nord);
    const QString next = themedScrollBarSheet(f.theme);
    // If both themes gave the same sheet, the comparisons after this would prove nothing, so the
    // test stops here.
    ASSERT_NE(next, sheet);
    QStyle *nextShared = area->verticalScrollBar()->style();
    EXPECT_NE(nextShared, shared);
    EXPECT_EQ(both->horizontalScrollBar()->style(), nextShared);
    EXPECT_EQ(later->horizontalScrollBar()->styleSheet(), next);
    EXPECT_TRUE(themedAsBySheet(area->verticalScrollBar(), next));
}

// A bar of the shared style looks, measures and answers the pointer as a bar
// holding the sheet: in both orientations, short and long ranges, at rest,
// hovered, pressed and disabled; an area's clear corner as the corner's rule.
TEST(ThemedScrollBarsTest, SharedBarsLookAsBarsHoldingTheSheet)
{
    CardFixture f;
    const QString sheet = themedScrollBarSheet(f.theme);
    QWidget root;
    followThemedScrollBars(&root, f.theme);
    root.resize(400, 400);
    root.show();
    QWidget plain; // outside any root
    plain.resize(400, 400);
    plain.show();

    enum class State { rest, hovered, pressed, disabled };
    // The length runs along the bar; its thickness comes from the size hint. Maximum, page and
    // value set the handle's size and place.
    struct Case
    {
        Qt::Orientation orientation;
        int length;
        int maximum;
        int page;
        int value;
        State state;
    };
    // Page and range decide the handle's share: 50 / (100 + 50) is a third of the groove, while 20
    // / (10000 + 20) of 300 pixels is less than one pixel, so a minimum length has to take over.
    // The values put handles at the start, in between and at the end.
    const Case cases[] = {
        {Qt::Vertical, 300, 100, 50, 0, State::rest},      {Qt::Vertical, 300, 10000, 20, 5000, State::rest},
        {Qt::Vertical, 120, 3000, 40, 3000, State::hovered}, {Qt::Vertical, 300, 500, 100, 250, State::pressed},
        {Qt::Horizontal, 300, 100, 50, 20, State::rest},   {Qt::Horizontal, 260, 90000, 10, 45000, State::hovered},
        {Qt::Horizontal, 300, 400, 200, 0, State::pressed}, {Qt::Vertical, 200, 100, 10, 50, State::disabled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.orientation) << ' ' << c.maximum << ' ' << c.value << ' ' << int(c.state));
        auto *shared = new QScrollBar(c.orientation, &root);
        auto *held = new QScrollBar(c.orientation, &plain);
        held->setStyleSheet(sheet);
        for (QScrollBar *bar : {shared, held}) {
            bar->setRange(0, c.maximum);
            bar->setPageStep(c.page);
            bar->setValue(c.value);
            bar->show();
            bar->setEnabled(c.state != State::disabled);
        }
        // Both checks guard the comparison: they make sure this bar is themed, and themed without
        // a sheet of its own.
        ASSERT_NE(shared->style(), QApplication::style());
        ASSERT_TRUE(shared->styleSheet().isEmpty());
        EXPECT_EQ(shared->sizeHint(), held->sizeHint());
        EXPECT_EQ(shared->minimumSizeHint(), held->minimumSizeHint());
        // Qt sends hover events to widgets with this attribute, so a bar without it would not
        // light up under a real pointer.
        EXPECT_EQ(shared->testAttribute(Qt::WA_Hover), held->testAttribute(Qt::WA_Hover));
        const QSize size = c.orientation == Qt::Vertical ? QSize(held->sizeHint().width(), c.length)
                                                         : QSize(c.length, held->sizeHint().height());
        // Keeps the held bar's look before any pointer event, to prove later that hovering or
        // pressing changed something.
        QImage rest;
        for (QScrollBar *bar : {shared, held}) {
            bar->setGeometry(QRect(QPoint(10, 10), size));
            if (bar == held)
                rest = held->grab().toImage();
            // The option is filled by hand from the bar's public values, because the style needs
            // it to tell where the handle lies.
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = bar->orientation();
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = bar->sliderPosition();
            option.sliderValue = bar->value();
            option.pageStep = bar->pageStep();
            option.singleStep = bar->singleStep();
            option.subControls = QStyle::SC_All;
            if (bar->orientation() == Qt::Horizontal)
                option.state |= QStyle::State_Horizontal;
            const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
            const QPoint at = handle.center();
            if (c.state == State::hovered) {
                // No real pointer is over the bar, so the attribute is set by hand; a style option
                // reads its mouse-over state from it.
                bar->setAttribute(Qt::WA_UnderMouse);
                QHoverEvent hover(QEvent::HoverMove, QPointF(at), QPointF(bar->mapToGlobal(at)), QPointF(at));
                QApplication::sendEvent(bar, &hover);
            } else if (c.state == State::pressed) {
                bar->setAttribute(Qt::WA_UnderMouse);
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(bar->mapToGlobal(at)), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(bar, &press);
            }
        }
        const QImage a = shared->grab().toImage();
        const QImage b = held->grab().toImage();
        EXPECT_EQ(a, b);
        // Two bars that both ignored the pointer would also look equal, so the held bar must
        // differ from its look at rest.
        if (c.state == State::hovered || c.state == State::pressed) {
            EXPECT_NE(b, rest) << "the handle shows the pointer";
        }
        // Removes both bars, as the next case puts its own at the same place in the same parents.
        delete shared;
        delete held;
    }

    // Both bars shown: the corner between them left clear.
    const auto area = [&](QWidget *parent, bool sheetCorner) {
        auto *edit = new QPlainTextEdit((QString(200, u'x') + u'\n').repeated(50), parent);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        if (sheetCorner) {
            edit->setStyleSheet(u"QAbstractScrollArea::corner { background: transparent; }"_qs);
            // The sheet on the edit has just the corner's rule, so the bars need the theme's sheet
            // set on them directly.
            edit->verticalScrollBar()->setStyleSheet(sheet);
            edit->horizontalScrollBar()->setStyleSheet(sheet);
        }
        // Fifty unwrapped lines of 200 letters do not fit into 200 by 150 pixels, which brings up
        // both bars.
        edit->setGeometry(0, 0, 200, 150);
        edit->show();
        return edit;
    };
    QPlainTextEdit *themed = area(&root, false);
    QPlainTextEdit *bySheet = area(&plain, true);
    // The corner exists only between two visible bars; without them the image comparison would not
    // touch it.
    ASSERT_TRUE(themed->verticalScrollBar()->isVisible() && themed->horizontalScrollBar()->isVisible());
    EXPECT_EQ(themed->grab().toImage(), bySheet->grab().toImage());
}
