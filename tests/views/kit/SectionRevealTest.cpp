// The section body that opens and closes by its height on a manual clock, and
// the lazy list's squeezed run of rows that a collapsing group uses.
#include "views/kit/LazyListView.h"
#include "views/kit/SectionReveal.h"

#include "CardFixture.h"
#include "TestSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The box has no parent; the layout or reveal it is handed to gives it one.
QWidget *fixedBox(int height)
{
    auto *box = new QWidget;
    box->setFixedHeight(height);
    return box;
}

// A header, the section (a 100-point body under a 6-point gap) and a footer.
struct Section
{
    QWidget window;
    QWidget *header = fixedBox(20);
    QWidget *body = fixedBox(100);
    // Members are initialised in the order they are declared, so body has to stand above reveal.
    SectionReveal *reveal = new SectionReveal(body, true, {0, 6, 0, 0});
    QWidget *footer = fixedBox(20);

    Section()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(header);
        column->addWidget(reveal);
        column->addWidget(footer);
        // The stretch takes the rest of the 400 points, so the three widgets keep their own
        // heights and the footer sits right under the reveal.
        column->addStretch(1);
        window.resize(300, 400);
    }

    // The reveal and what follows it stand at shown points of the section.
    bool shows(int shown) const { return reveal->height() == shown && footer->y() == 20 + shown; }
};

// The gap shrinks along with the body, so a fraction applies to 100 + 6 points: one half shows 53,
// and 0.875 shows 92.75, rounded to 93.
int heightAt(double fraction) { return int(std::lround(fraction * 106)); }

} // namespace

TEST(SectionRevealTest, TheStateChangesAtOnceAndTheHeightFollowsTheCurve)
{
    // Time stands still until a test sets clock.now, so however long waitUntil() takes, the
    // expected height stays the same.
    RevealClock clock;
    Section s;
    s.window.show();
    ASSERT_TRUE(waitUntil([&] { return s.shows(106); }));

    s.reveal->setOpen(false);
    EXPECT_FALSE(s.reveal->isOpen()) << "the state is new at once";
    EXPECT_TRUE(s.reveal->isAnimating());
    // Ease-in-out: slow, fast, slow; the body keeps its size under the cut.
    const struct
    {
        double at;
        // The part still shown. The run takes 0.2 s, so 0.05 is a quarter of the way, where a
        // quadratic ease-in-out has covered 2 * 0.25 * 0.25 = 0.125 and leaves 0.875.
        double fraction;
    } closing[] = {{0.05, 0.875}, {0.1, 0.5}, {0.15, 0.125}};
    for (const auto &step : closing) {
        clock.now = step.at;
        EXPECT_TRUE(waitUntil([&] { return s.shows(heightAt(step.fraction)); }))
            << step.at << "s: " << s.reveal->height() << " shown, footer at " << s.footer->y();
        EXPECT_EQ(s.body->height(), 100);
    }
    clock.now = 0.2;
    // Checks the footer and not shows(0), as the reveal is hidden by then and its own height no
    // longer matters to the layout.
    ASSERT_TRUE(waitUntil([&] { return !s.reveal->isAnimating() && s.footer->y() == 20; }));
    EXPECT_TRUE(s.reveal->isHidden());

    // The clock leaps ahead to show that a run counts from the time of its setOpen(): 1.1 is its
    // middle, and 1.25 is past its end at 1.2.
    clock.now = 1;
    s.reveal->setOpen(true);
    EXPECT_TRUE(s.reveal->isOpen());
    EXPECT_TRUE(waitUntil([&] { return s.shows(0); })) << "opening starts from nothing";
    clock.now = 1.1;
    EXPECT_TRUE(waitUntil([&] { return s.shows(heightAt(0.5)); }));
    clock.now = 1.25;
    ASSERT_TRUE(waitUntil([&] { return !s.reveal->isAnimating() && s.shows(106); }));
    EXPECT_EQ(s.body->geometry(), QRect(0, 6, 300, 100)) << "at rest the body has its place under the gap";
    EXPECT_EQ(s.reveal->sizePolicy(), s.body->sizePolicy()) << "and the body's terms";
}

TEST(SectionRevealTest, ATurnBackStartsWhereItStands)
{
    RevealClock clock;
    Section s;
    s.window.show();
    ASSERT_TRUE(waitUntil([&] { return s.shows(106); }));
    s.reveal->setOpen(false);
    clock.now = 0.1;
    ASSERT_TRUE(waitUntil([&] { return s.shows(heightAt(0.5)); }));
    s.reveal->setOpen(true); // from one half back to open over a whole duration
    clock.now = 0.2;
    // Started at 0.1 from one half, it is halfway through at 0.2: 0.5 + 0.5 * 0.5 = 0.75, which
    // shows 80 points after rounding.
    EXPECT_TRUE(waitUntil([&] { return s.shows(heightAt(0.75)); })) << s.reveal->height();
    clock.now = 0.35;
    EXPECT_TRUE(waitUntil([&] { return !s.reveal->isAnimating() && s.shows(106); }));
}

TEST(SectionRevealTest, OffScreenOrHiddenMeanwhileItJumpsToTheEnd)
{
    RevealClock clock;
    Section s;
    s.reveal->setOpen(false); // never shown: nothing to animate
    EXPECT_FALSE(s.reveal->isAnimating());
    EXPECT_TRUE(s.reveal->isHidden());

    s.window.show();
    s.reveal->setOpen(true);
    ASSERT_TRUE(s.reveal->isAnimating());
    // No events run between here and the checks, so hiding the window must itself finish the
    // animation.
    s.window.hide();
    EXPECT_FALSE(s.reveal->isAnimating()) << "a hidden section does not wait for frames";
    // isHidden() tells of the widget's own flag, so an open section answers false even while its
    // window is hidden.
    EXPECT_FALSE(s.reveal->isHidden());
    EXPECT_DOUBLE_EQ(s.reveal->fraction(), 1);
}

TEST(SectionRevealTest, AtRestItTakesTheRoomOfTheBodyInItsPlace)
{
    // A wrapping body (height for width), open and closed, against the body
    // laid out in the section directly with the section's spacing.
    const QString text = u"a line of words that wraps at narrow widths and keeps going for a while"_qs;
    const auto wrapping = [&] {
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        return label;
    };
    for (const bool open : {true, false}) {
        QWidget plain;
        auto *plainColumn = new QVBoxLayout(&plain);
        // The spacing of 6 stands for the gap that the reveal carries inside itself. A layout
        // drops a hidden widget together with its spacing, so a closed reveal must take no room
        // for its gap either.
        plainColumn->setSpacing(6);
        plainColumn->addWidget(fixedBox(20));
        QLabel *plainBody = wrapping();
        plainColumn->addWidget(plainBody);
        // Set after addWidget() has given the label a parent; without one, setVisible(true) would
        // open it as a window.
        plainBody->setVisible(open);

        QWidget revealed;
        auto *revealColumn = new QVBoxLayout(&revealed);
        revealColumn->setSpacing(0);
        revealColumn->addWidget(fixedBox(20));
        revealColumn->addWidget(new SectionReveal(wrapping(), open, {0, 6, 0, 0}));

        for (const int width : {80, 160, 400, 1000}) {
            // The layouts are asked directly, so neither window has to be shown.
            EXPECT_EQ(revealColumn->totalHeightForWidth(width), plainColumn->totalHeightForWidth(width))
                << (open ? "open at " : "closed at ") << width;
        }
        EXPECT_EQ(revealColumn->totalSizeHint(), plainColumn->totalSizeHint());
    }
}

TEST(SectionRevealTest, AWidthRevealOnItsOwnTimeAndCurve)
{
    // A 100-point-wide sidebar in a row, then a pane that takes the rest;
    // 0.4 s on an overshooting curve, so the width runs past the end and back.
    RevealClock clock;
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *sidebar = new QWidget;
    sidebar->setFixedWidth(100);
    const RevealMotion motion{.seconds = 0.4, .curve = QEasingCurve(QEasingCurve::OutBack), .orientation = Qt::Horizontal};
    // No margins here, so the shown width is the fraction of 100 alone.
    auto *reveal = new SectionReveal(sidebar, true, {}, motion);
    auto *pane = new QWidget;
    row->addWidget(reveal);
    row->addWidget(pane, 1);
    window.resize(400, 100);
    window.show();
    const auto shows = [&](int shown) { return reveal->width() == shown && pane->x() == shown; };
    ASSERT_TRUE(waitUntil([&] { return shows(100); }));
    EXPECT_EQ(reveal->height(), 100) << "the height is the row's";

    reveal->setOpen(false);
    clock.now = 0.1;
    // A quarter of the way the curve stands at about 0.817, so about 18 points are left.
    const int quarter = int(std::lround(100 * (1 - motion.curve.valueForProgress(0.25))));
    EXPECT_TRUE(waitUntil([&] { return shows(quarter); })) << reveal->width();
    EXPECT_EQ(sidebar->width(), 100) << "the body keeps its width under the cut";
    clock.now = 0.2; // past the end: never less than nothing
    // Halfway the curve is at about 1.088, which would leave a width of -9; it is held at 0 while
    // the run goes on until 0.4.
    EXPECT_TRUE(waitUntil([&] { return shows(0); })) << reveal->width();
    clock.now = 0.4;
    ASSERT_TRUE(waitUntil([&] { return !reveal->isAnimating() && pane->x() == 0; }));
    EXPECT_TRUE(reveal->isHidden());

    clock.now = 1;
    reveal->setOpen(true);
    clock.now = 1.2;
    // The same point of the curve while opening gives about 109 points, and the pane is pushed
    // along with it.
    const int past = int(std::lround(100 * motion.curve.valueForProgress(0.5)));
    ASSERT_GT(past, 100);
    EXPECT_TRUE(waitUntil([&] { return shows(past); })) << "overshoots: " << reveal->width();
    clock.now = 1.5;
    EXPECT_TRUE(waitUntil([&] { return !reveal->isAnimating() && shows(100); }));
    EXPECT_EQ(reveal->sizePolicy(), sidebar->sizePolicy());
}

TEST(LazyListViewTest, ASqueezedRunOfRowsIsCutAndTheRowsBelowFollow)
{
    CardFixture f;
    LazyListView list(f.theme);
    std::vector<std::pair<qsizetype, int>> painted; // row, top
    list.setPaintRow([&](QPainter &, qsizetype row, const QRect &rect, LazyListView::RowState) {
        painted.push_back({row, rect.top()});
    });
    list.setRowHeight(20);
    list.setRowCount(10);
    EXPECT_EQ(list.sizeHint().height(), 200);
    list.setSqueezedRows(3, 4, 30); // rows 3 to 6 in 30 points: 50 fewer
    EXPECT_EQ(list.sizeHint().height(), 150);
    list.resize(200, 150);
    list.show();

    // The run fills 60 to 89. Row 3 keeps its 20 points, row 4 is cut after 10, and row 7 follows
    // at 90.
    const struct
    {
        int y;
        qsizetype row;
    } hits[] = {{59, 2}, {60, 3}, {85, 4}, {89, 4}, {90, 7}, {149, 9}};
    for (const auto &hit : hits)
        EXPECT_EQ(list.rowAt(QPoint(5, hit.y)), hit.row) << hit.y;

    // No events have run since show(), so the list holds the rows of this one paint; a paint in
    // between would add them twice.
    list.grab();
    // Rows 5 and 6 would start at 100 and 120, beyond the cut at 90, and row 7 moves up from 140
    // by the 50 points saved.
    const std::vector<std::pair<qsizetype, int>> expected{{0, 0}, {1, 20}, {2, 40}, {3, 60}, {4, 80},
                                                          {7, 90}, {8, 110}, {9, 130}};
    EXPECT_EQ(painted, expected) << "rows wholly under the cut are not painted";

    // A count of 0 ends the squeeze, so y 90 falls in row 4 again, which covers 80 to 99.
    list.setSqueezedRows(0, 0, 0);
    EXPECT_EQ(list.sizeHint().height(), 200);
    EXPECT_EQ(list.rowAt(QPoint(5, 90)), 4);
}
