/*
 * Draws one icon symbol as a small widget and measures or draws a text pill for the git cards.
 * Colours are kept as theme roles and resolved at each paint, so a theme change needs just a
 * repaint, and each setter ends by asking for one.
 */
#include "views/git/GitResultParts.h"

#include "appearance/IconMap.h"

#include <QHash>
#include <QPainter>

namespace Pemrox {


GitSymbol::GitSymbol(ThemeManager &theme, const QString &symbol, int side, CardColor color, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_symbol(symbol)
    , m_side(side)
    , m_color(color)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(side, side);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void GitSymbol::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void GitSymbol::setColor(CardColor color)
{
    m_color = color;
    update();
}

void GitSymbol::setBackground(CardColor color, qreal radius)
{
    m_background = color;
    m_radius = radius;
    update();
}

void GitSymbol::setBox(QSize box)
{
    // expandedTo takes the larger value on each axis: a 16 point symbol in a 24 by 10 box gets 24
    // by 16.
    setFixedSize(box.expandedTo(QSize(m_side, m_side)));
}

void GitSymbol::paintEvent(QPaintEvent *)
{
    // The theme is held by a QPointer, which reads null once the theme object is gone.
    if (!m_theme)
        return;
    QPainter painter(this);
    paintSymbolBox(painter, rect(), m_symbol, m_side, m_color.resolve(*m_theme), m_background.resolve(*m_theme),
                   m_radius, devicePixelRatioF());
}

QRectF paintPill(QPainter *painter, QPointF origin, const QString &text, const QFont &font, const QColor &textColor,
                 const QColor &fill, QMarginsF padding, qreal radius)
{
    const QFontMetricsF metrics(font);
    // Text of 40 by 13 with padding 4 and 2 makes a pill of 48 by 17.
    const QRectF pill(origin, QSizeF(metrics.horizontalAdvance(text) + padding.left() + padding.right(),
                                     metrics.height() + padding.top() + padding.bottom()));
    if (!painter)
        return pill;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPath(continuousRoundedRect(pill, radius));
    painter->setFont(font);
    painter->setPen(textColor);
    painter->drawText(pill.marginsRemoved(padding), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter->restore();
    return pill;
}


} // namespace Pemrox
