// Every piece of the card kit on one card, in two themes; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there.

#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardTables.h"
#include "views/kit/ClampedText.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/FlowLayout.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/ReadOnlyField.h"
#include "views/kit/SymbolView.h"

#include "CardFixture.h"

#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A card built from every kit piece, as a feature would write it.
struct Gallery
{
    // Most widgets are made without a parent; adding them to a layout puts them into the widget
    // tree, which then deletes them. The member pointers are for access only and must not be used
    // after root is gone.
    explicit Gallery(ThemeManager &theme)
    {
        frame = CardFrame::fill(&root, theme);
        header = new CardHeader(theme, u"arrow.triangle.branch"_qs, u"Kit gallery"_qs);
        header->setSubtitle(u"every piece on one card"_qs);
        copy = new CopyButton(theme, [] { return u"1a2b3c4"_qs; }, CopyFeedback::Reset::ifStillShowing);
        header->addTrailing(copy);
        frame->setHeader(header);

        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        label = new CardLabel(theme, u"Muted caption"_qs, CardColor::role(ThemeColorRole::muted), cardFont(11));
        column->addWidget(label);
        auto *chips = new QWidget;
        auto *flow = new FlowLayout(chips, 6);
        for (const GitFileStatus status : {GitFileStatus::added, GitFileStatus::modified, GitFileStatus::deleted,
                                           GitFileStatus::renamed, GitFileStatus::untracked}) {
            // The chip paints long after this loop pass, so it copies status. It keeps only a
            // reference to the theme, which must therefore outlive the gallery.
            auto *chip = new PaintedBox([&theme, status](QPainter &p, const QRectF &r) {
                // Resolved at each paint and not once here, so a theme switch shows at the next
                // repaint.
                const QColor color = gitStatusColor(status).resolve(theme);
                paintContinuousBox(p, r, 4, withOpacity(color, 0.15), Qt::transparent);
                p.setPen(color);
                p.setFont(monoCardFont(11, QFont::Bold));
                p.drawText(r, Qt::AlignCenter, gitStatusLetter(status));
            });
            chip->setFixedSize(22, 18);
            flow->addWidget(chip);
        }
        flow->addWidget(new KeyBadge(theme, u"⌘S"_qs, u"save"_qs));
        flow->addWidget(new KeyBadge(theme, u"Esc"_qs, u"close"_qs));
        auto *symbol = new SymbolView(u"doc.text"_qs, 14);
        symbol->setColor(theme.infoColor());
        flow->addWidget(symbol);
        column->addWidget(chips);
        auto *clamped = new ClampedText(2);
        clamped->setText(QString(u"Clamped text that runs on and on "_qs).repeated(8));
        clamped->setColor(theme.textColor());
        column->addWidget(clamped);
        column->addWidget(new ReadOnlyField(u"Email"_qs, u"someone@example.com"_qs, u"envelope"_qs, theme));

        list = new LazyListView(theme);
        list->setColumns({{u"File"_qs, 0}, {u"Size"_qs, 70, Qt::AlignRight}});
        list->setRowHeight(22);
        list->setRowCount(1000);
        list->setMaximumVisibleRows(4);
        // The callback reaches list through this, so the gallery must stay where it was built: in
        // a copy, the callback would still point to the old object.
        list->setPaintRow([&theme, this](QPainter &p, qsizetype row, const QRect &rect, LazyListView::RowState state) {
            // The highlight goes down first, since painting it over the text would tint the text.
            if (state.current || state.hovered)
                p.fillRect(rect, withOpacity(theme.accentColor(), 0.15));
            p.setFont(monoCardFont(12));
            p.setPen(theme.textColor());
            p.drawText(list->columnRect(0, rect).adjusted(8, 0, 0, 0), Qt::AlignVCenter, u"file-%1.txt"_qs.arg(row));
            p.setPen(theme.mutedColor());
            p.drawText(list->columnRect(1, rect).adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight,
                       formatRow(row));
        });
        list->setCurrentRow(1);
        column->addWidget(list);

        lines = new StyledTextView(theme);
        lines->setGutterCount(2);
        lines->setMaximumVisibleLines(6);
        // A small diff: each line has its text, text colour, background and two gutter numbers,
        // with 0 on the side that lacks the line. The removed line has {2, 0} and the first added
        // one {0, 2}; the @@ line gives no numbers.
        lines->setLines({
            {u"@@ -1,3 +1,4 @@"_qs, CardColor::role(ThemeColorRole::info), CardColor::role(ThemeColorRole::info, 0.05)},
            {u" unchanged"_qs, CardColor::role(ThemeColorRole::text, 0.8), CardColor::clear(), {1, 1}},
            {u"-removed\tline"_qs, CardColor::role(ThemeColorRole::error), CardColor::role(ThemeColorRole::error, 0.1), {2, 0}},
            {u"+added line"_qs, CardColor::role(ThemeColorRole::success), CardColor::role(ThemeColorRole::success, 0.1), {0, 2}},
            {u"+another added line that is long enough to scroll sideways in a narrow card"_qs,
             CardColor::role(ThemeColorRole::success), CardColor::role(ThemeColorRole::success, 0.1), {0, 3}},
        });
        // Both ends lie in the line with index 3, "+added line", starting at column 1, behind the
        // plus sign.
        lines->setSelection({3, 1}, {3, 6});
        column->addWidget(lines);
        frame->body()->addWidget(body);

        auto *footer = new QWidget;
        auto *footerRow = new QHBoxLayout(footer);
        footerRow->setContentsMargins(12, 6, 12, 6);
        footerRow->addWidget(new CardButton(theme, u"arrow.clockwise"_qs, u"Refresh"_qs));
        footerRow->addStretch(1);
        frame->setFooter(footer);
        // The fixed width keeps text from wrapping differently between the two pictures, whose
        // sizes the test compares.
        root.setFixedWidth(520);
    }

    static QString formatRow(qsizetype row) { return QString::number(row * 1024) + u" B"_qs; }

    QWidget root;
    CardFrame *frame;
    CardHeader *header;
    CopyButton *copy;
    CardLabel *label;
    LazyListView *list;
    StyledTextView *lines;
};

// The picture of a widget on the theme's background.
QImage picture(QWidget &widget, ThemeManager &theme, const QString &name)
{
    QWidget backdrop;
    auto *layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(0, 8, 0, 8);
    widget.setParent(&backdrop);
    layout->addWidget(&widget);
    backdrop.setAutoFillBackground(true);
    QPalette palette;
    // The kit's translucent fills blend with what lies behind them, so the backdrop takes the
    // background of the theme being pictured.
    palette.setColor(QPalette::Window, theme.backgroundColor());
    backdrop.setPalette(palette);
    backdrop.adjustSize();
    backdrop.show();
    const QImage image = saveCardShot(backdrop, name);
    // Must happen before backdrop goes out of scope: a QWidget deletes its children, and the
    // gallery's root is a member, not made with new. The image is already taken by then, while the
    // widget still sat on the backdrop.
    widget.setParent(nullptr);
    return image;
}

} // namespace

TEST(KitShotsTest, EveryPieceRendersInTwoThemesAndRecoloursInPlace)
{
    CardFixture f;
    Gallery gallery(f.theme);
    gallery.root.adjustSize();
    gallery.root.show();
    const QImage berlin = picture(gallery.root, f.theme, u"kit-berlin"_qs);
    ASSERT_FALSE(berlin.isNull());
    // QPointer turns null when the label is deleted, which is how the check after the theme switch
    // would notice a rebuilt card.
    const QPointer<CardLabel> label = gallery.label;
    EXPECT_EQ(label->resolvedColor(), f.theme.mutedColor());

    // Copying shows the checkmark in the shot too.
    gallery.copy->click();
    EXPECT_EQ(f.clipboardText(), u"1a2b3c4"_qs);
    // The fixture's timer is not advanced in this test, so the button is still confirming when the
    // second picture is taken. The first was taken before the click.
    EXPECT_TRUE(gallery.copy->isConfirming());

    f.switchTheme(TerminalTheme::nord);
    ASSERT_TRUE(label) << "the same widgets, not rebuilt";
    EXPECT_EQ(label->resolvedColor(), f.theme.mutedColor());
    EXPECT_EQ(gallery.header->titleLabel()->resolvedColor(), f.theme.textColor());
    const QImage nord = picture(gallery.root, f.theme, u"kit-nord"_qs);
    // The probe point below is worked out once and read in both pictures, so it marks the same
    // spot only if their sizes match.
    ASSERT_EQ(nord.size(), berlin.size());
    // The header band (accent at 10 %) follows the theme.
    const QPoint inBand = gallery.header->geometry().topLeft() + QPoint(gallery.header->width() - 4, 3)
        + gallery.frame->pos() + QPoint(0, 8);
    // The point lies 4 in from the header's right edge and 3 below its top, close enough to the
    // corner to read the band itself. The 8 added to it is the top margin of the backdrop in
    // picture().
    EXPECT_NE(berlin.pixelColor(inBand), nord.pixelColor(inBand));
}
