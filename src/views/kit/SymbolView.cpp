#include "views/kit/SymbolView.h"

#include "appearance/IconMap.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace Pemrox {

namespace {

// Symbols of the cards that the shared icon map has no entry for,
// with the Adwaita icon drawn in their place.
QString ownAdwaitaName(const QString &symbol)
{
    static const QHash<QString, QString> names{{u"envelope"_qs, u"mail-unread"_qs},
                                               {u"number"_qs, u"view-list-ordered"_qs},
                                               {u"tablecells"_qs, u"x-office-spreadsheet"_qs}};
    return names.value(symbol);
}

QPixmap ownPixmap(const QString &file, const QColor &color, QSize size, qreal dpr)
{
    QImage image((QSizeF(size) * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(file).render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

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
    if (!IconMap::isKnown(m_symbol)) {
        const QString own = ownAdwaitaName(m_symbol);
        const QString file = own.isEmpty() ? QString() : IconMap::iconFile(own);
        if (!file.isEmpty()) {
            painter.drawPixmap(0, 0, ownPixmap(file, m_color, size(), devicePixelRatioF()));
            return;
        }
    }
    painter.drawPixmap(0, 0, IconMap::pixmap(m_symbol, m_color, size(), devicePixelRatioF()));
}

} // namespace Pemrox
