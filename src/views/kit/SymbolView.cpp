/*
 * Paints one tinted symbol in a fixed square; each setter ignores an unchanged value and otherwise
 * schedules a repaint, which reads the stored symbol, colour and opacity.
 */
#include "views/kit/SymbolView.h"

#include "appearance/IconMap.h"

#include <QPainter>

namespace Pemrox {

SymbolView::SymbolView(const QString &symbol, int side, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void SymbolView::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void SymbolView::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void SymbolView::setOpacity(qreal opacity)
{
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    // The pixmap is requested with the widget's device pixel ratio, so that it can stay sharp on
    // high-density screens.
    painter.drawPixmap(0, 0, IconMap::pixmap(m_symbol, m_color, size(), devicePixelRatioF()));
}

} // namespace Pemrox
