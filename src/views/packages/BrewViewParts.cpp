/*
 * Builds the widgets the package views share: a painted button's base, filled boxes, a search box
 * and heading rows. The boxes resolve their colours while painting, through a guarded theme
 * pointer, so a theme change needs only a repaint and a box left without its theme paints nothing.
 * The search field's colours sit in a palette instead, which is computed again on each change. The
 * search box and the heading come back as structs of pointers, whose rows the caller can extend.
 */
#include "views/packages/BrewViewParts.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>

namespace Pemrox {

namespace {

// A frameless field as tall as its text with a pixel above and below: the
// style's hints keep room for a frame it does not draw.
class SearchField final : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;
    QSize sizeHint() const override { return {QLineEdit::sizeHint().width(), textHeight()}; }
    QSize minimumSizeHint() const override { return {QLineEdit::minimumSizeHint().width(), textHeight()}; }

private:
    // At least 14 for the text, plus a pixel on each side: a font 12 high gives 16, one 17 high
    // gives 19.
    int textHeight() const { return std::max(fontMetrics().height(), 14) + 2; }
};

} // namespace

// Painting is left to the subclass, which must check m_theme first: it turns null if the theme is
// destroyed before the button.
BrewPaintedButton::BrewPaintedButton(ThemeManager &theme, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

PaintedBox *roundedBox(ThemeManager &theme, CardColor fill, CardColor outline, qreal radius)
{
    QPointer<ThemeManager> guard(&theme);
    // The colours are captured unresolved and looked up at each paint; resolving them here would
    // freeze the box in the theme of its creation.
    auto *box = new PaintedBox([guard, fill, outline, radius](QPainter &p, const QRectF &r) {
        if (guard)
            paintRoundedBox(p, r, radius, fill.resolve(*guard), outline.resolve(*guard));
    });
    QObject::connect(&theme, &ThemeManager::appearanceChanged, box, qOverload<>(&QWidget::update));
    return box;
}

PaintedBox *tintedBox(ThemeManager &theme, CardColor color, qreal radius)
{
    QPointer<ThemeManager> guard(&theme);
    auto *box = new PaintedBox([guard, color, radius](QPainter &p, const QRectF &r) {
        if (!guard)
            return;
        // Without antialiasing the curved corners would come out stepped.
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(r, radius), color.resolve(*guard));
    });
    QObject::connect(&theme, &ThemeManager::appearanceChanged, box, qOverload<>(&QWidget::update));
    return box;
}

BrewSearchBox brewSearchBox(ThemeManager &theme, const BrewSearchStyle &style, QWidget *parent)
{
    BrewSearchBox search;
    // The glass is painted by the box, in the room the row keeps for it (a
    // spacer takes no spacing after it: its room holds that too).
    auto *glass = new QSpacerItem(style.glassSide + style.spacing, style.glassSide, QSizePolicy::Fixed, QSizePolicy::Fixed);
    QPointer<ThemeManager> guard(&theme);
    // The spacer is captured as a bare pointer: addItem below gives it to the row, which the box
    // owns, so it lives as long as the box can paint.
    search.box = new PaintedBox([guard, style, glass](QPainter &p, const QRectF &r) {
        if (!guard)
            return;
        paintRoundedBox(p, r, style.radius, style.fill.resolve(*guard), style.outline.resolve(*guard));
        // The room can be higher than the glass, which is then centred: 11 in a room of 20 starts
        // 4 down. Drawing at the left edge leaves the spacing free on the right.
        const QRect room = glass->geometry();
        const QSize side(style.glassSide, style.glassSide);
        p.drawPixmap(QPoint(room.x(), room.y() + (room.height() - side.height()) / 2),
                     IconMap::pixmap(u"magnifyingglass", guard->color(ThemeColorRole::muted), side,
                                     p.device()->devicePixelRatioF()));
    }, parent);
    QObject::connect(&theme, &ThemeManager::appearanceChanged, search.box, qOverload<>(&QWidget::update));
    search.row = new QHBoxLayout(search.box);
    search.row->setContentsMargins(style.padding);
    search.row->setSpacing(style.spacing);
    search.row->addItem(glass);

    QLineEdit *field = search.field = new SearchField(search.box);
    field->setPlaceholderText(u"Search packages..."_qs);
    field->setFrame(false);
    field->setFont(cardFont(style.fontSize));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A palette rather than a style sheet: a style sheet per field costs about 16 KB.
    const auto styleField = [field, guard] {
        if (!guard)
            return;
        const QColor text = guard->color(ThemeColorRole::text);
        // Half the text's opacity, rounded up: 255 gives 128.
        QColor placeholder = text;
        placeholder.setAlpha((text.alpha() + 1) / 2);
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, Qt::transparent); // every group, one brush
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::PlaceholderText, placeholder);
        field->setPalette(palette);
    };
    styleField();
    QObject::connect(&theme, &ThemeManager::appearanceChanged, field, styleField);
    search.row->addWidget(field, 1);

    // Appends to the row as it stands at that moment. Made on typing, the button lands after
    // whatever the caller has added since; made at once, it is already last on return, so further
    // items must be inserted before it.
    const auto makeClear = [&theme, style, row = search.row] {
        auto *clear = new CardButton(theme, u"xmark.circle.fill"_qs, {}, row->parentWidget());
        clear->setForeground(CardColor::role(ThemeColorRole::muted));
        clear->setBackground(CardColor::clear());
        clear->setPadding({});
        clear->setFont(cardFont(style.clearFontSize));
        row->addWidget(clear);
        return clear;
    };
    if (!style.clearWhenTyped) {
        search.clear = makeClear();
        return search;
    }
    // Built at the first text typed; shown while there is text; clears the field.
    search.clear = nullptr;
    // The lambda is mutable because it keeps the button between calls, so later typing shows the
    // same one. Clicking it empties the field, which emits textChanged again, and that call hides
    // the button.
    QObject::connect(field, &QLineEdit::textChanged, search.box, [field, makeClear, clear = QPointer<CardButton>()](const QString &text) mutable {
        if (!clear && !text.isEmpty()) {
            clear = makeClear();
            QObject::connect(clear, &QAbstractButton::clicked, field, &QLineEdit::clear);
        }
        if (clear)
            clear->setVisible(!text.isEmpty());
    });
    return search;
}

CardLabel *brewHeading(ThemeManager &theme, const QString &title)
{
    return new CardLabel(theme, title, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold));
}

BrewHeading brewHeadingRow(ThemeManager &theme, const QString &title, const BrewHeadingOptions &options)
{
    // symbol and count stay null when the options don't ask for them, so a caller must not use
    // them unchecked.
    BrewHeading heading;
    heading.row = new QHBoxLayout;
    heading.row->setContentsMargins(0, 0, 0, 0);
    heading.row->setSpacing(options.spacing);
    if (options.symbolSide > 0) {
        heading.symbol = new SymbolView(options.symbol, options.symbolSide);
        if (options.symbolRole)
            heading.symbol->setColor(theme.color(*options.symbolRole));
        heading.row->addWidget(heading.symbol);
    }
    heading.title = brewHeading(theme, title);
    heading.row->addWidget(heading.title);
    if (options.count) {
        heading.count = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11));
        heading.row->addWidget(heading.count);
    }
    // Holds the title and count to the left; anything added after it ends up at the right edge.
    heading.row->addStretch(1);
    return heading;
}

} // namespace Pemrox
