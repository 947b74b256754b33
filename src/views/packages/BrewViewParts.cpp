#include "views/packages/BrewViewParts.h"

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

BrewPaintedButton::BrewPaintedButton(ThemeManager &theme, const QString &title)
    : m_theme(&theme)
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
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(r, radius), color.resolve(*guard));
    });
    QObject::connect(&theme, &ThemeManager::appearanceChanged, box, qOverload<>(&QWidget::update));
    return box;
}

BrewSearchBox brewSearchBox(ThemeManager &theme, const BrewSearchStyle &style)
{
    BrewSearchBox search;
    search.box = roundedBox(theme, style.fill, style.outline, style.radius);
    search.row = new QHBoxLayout(search.box);
    search.row->setContentsMargins(style.padding);
    search.row->setSpacing(style.spacing);
    auto *glass = new SymbolView(u"magnifyingglass"_qs, style.glassSide);
    glass->setColor(theme.color(ThemeColorRole::muted));
    search.row->addWidget(glass);

    QLineEdit *field = search.field = new QLineEdit;
    field->setPlaceholderText(u"Search packages..."_qs);
    field->setFrame(false);
    field->setFont(cardFont(style.fontSize));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The height of a frameless field with its text and one pixel above and below, as the style draws it.
    field->setFixedHeight(std::max(QFontMetrics(field->font()).height(), 14) + 2);
    // A palette rather than a style sheet: a style sheet per field costs about 16 KB.
    const auto styleField = [field, guard = QPointer<ThemeManager>(&theme)] {
        if (!guard)
            return;
        const QColor text = guard->color(ThemeColorRole::text);
        QColor placeholder = text;
        placeholder.setAlpha((text.alpha() + 1) / 2);
        QPalette palette = field->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Base, Qt::transparent);
            palette.setColor(group, QPalette::Text, text);
            palette.setColor(group, QPalette::PlaceholderText, placeholder);
        }
        field->setPalette(palette);
    };
    styleField();
    QObject::connect(&theme, &ThemeManager::appearanceChanged, field, styleField);
    search.row->addWidget(field, 1);

    search.clear = new CardButton(theme, u"xmark.circle.fill"_qs, {});
    search.clear->setForeground(CardColor::role(ThemeColorRole::muted));
    search.clear->setBackground(CardColor::clear());
    search.clear->setPadding({});
    search.clear->setFont(cardFont(style.clearFontSize));
    search.row->addWidget(search.clear);
    return search;
}

CardLabel *brewHeading(ThemeManager &theme, const QString &title)
{
    return new CardLabel(theme, title, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold));
}

BrewHeading brewHeadingRow(ThemeManager &theme, const QString &title, const BrewHeadingOptions &options)
{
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
    heading.row->addStretch(1);
    return heading;
}

} // namespace Pemrox
