#include "views/kit/CardFrame.h"
#include "views/kit/PaintedParts.h"
#include "views/kit/SymbolView.h"

#include "CardFixture.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::CardFixture;

namespace {

// A row as cards build them: a symbol (aligned or not), a text and a stretch,
// once of widgets and once of painted parts, laid out at one size.
struct Rows
{
    QWidget widgets;
    PartsWidget parts;
    QLabel *label = nullptr;
    PaintedText *text = nullptr;

    Rows(ThemeManager &theme, const QString &value, Qt::Alignment symbolAlignment, int rowHeight)
        : parts(theme)
    {
        const CardColor color = CardColor::role(ThemeColorRole::accent);
        auto *row = new QHBoxLayout(&widgets);
        row->setContentsMargins(3, 2, 3, 2);
        row->setSpacing(8);
        auto *symbol = new SymbolView(u"folder"_qs, 12, &widgets);
        symbol->setColor(color.resolve(theme));
        row->addWidget(symbol, 0, symbolAlignment);
        label = new CardLabel(theme, value, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold));
        row->addWidget(label);
        row->addStretch(1);

        auto *painted = new QHBoxLayout(&parts);
        painted->setContentsMargins(3, 2, 3, 2);
        painted->setSpacing(8);
        painted->addItem(parts.paints(new PaintedSymbol(parts, u"folder"_qs, 12, color, 0, symbolAlignment)));
        text = parts.paints(new PaintedText(parts, value, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold)));
        painted->addItem(text);
        painted->addStretch(1);

        for (QWidget *widget : {static_cast<QWidget *>(&widgets), static_cast<QWidget *>(&parts)}) {
            widget->setAttribute(Qt::WA_DontShowOnScreen);
            widget->resize(widget->sizeHint().width() + 40, std::max(widget->sizeHint().height(), rowHeight));
            widget->show();
        }
    }
};

QImage shot(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

} // namespace

// The painted parts take the room of the label and symbol view they stand for
// and draw the same pixels: glyphs that reach past the text's box (a "J"),
// right-to-left text, an empty text, a row taller than the parts.
TEST(PaintedParts, TakeTheRoomAndDrawThePixelsOfTheirWidgets)
{
    CardFixture f;
    const struct
    {
        QString text;
        Qt::Alignment alignment;
        int height;
    } cases[] = {
        {u"JSON Data"_qs, Qt::AlignVCenter, 0},
        {u"git status"_qs, {}, 40},
        {u"שלום עולם"_qs, Qt::AlignVCenter, 30},
        {u""_qs, {}, 0},
        {u"Staged Changes (1,000) — ü ß"_qs, Qt::AlignVCenter, 25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Rows rows(f.theme, c.text, c.alignment, c.height);
        EXPECT_EQ(rows.parts.sizeHint(), rows.widgets.sizeHint());
        EXPECT_EQ(rows.parts.minimumSizeHint(), rows.widgets.minimumSizeHint());
        EXPECT_EQ(rows.text->geometry(), rows.label->geometry());
        EXPECT_TRUE(shot(rows.parts) == shot(rows.widgets));
        // A new text takes its new room.
        rows.label->setText(c.text + u" and more"_qs);
        rows.text->setText(c.text + u" and more"_qs);
        EXPECT_EQ(rows.parts.sizeHint(), rows.widgets.sizeHint());
    }
}

// The header's title is painted until a card asks for its label; then the
// label stands where it was, with its text.
TEST(PaintedParts, HeaderTitleBecomesALabelWhenAskedFor)
{
    CardFixture f;
    CardHeader header(f.theme, u"folder"_qs, u"Title"_qs);
    header.setSubtitle(u"sub"_qs);
    const QSize before = header.sizeHint();
    EXPECT_EQ(header.findChildren<QLabel *>().size(), 0);
    EXPECT_EQ(header.title(), u"Title"_qs);
    CardLabel *label = header.titleLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), u"Title"_qs);
    EXPECT_EQ(header.sizeHint(), before);
    header.setTitle(u"Other"_qs);
    EXPECT_EQ(label->text(), u"Other"_qs);
    EXPECT_EQ(header.title(), u"Other"_qs);
    EXPECT_EQ(header.subtitle(), u"sub"_qs);
}
