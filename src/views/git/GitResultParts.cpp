#include "views/git/GitResultParts.h"

#include "appearance/IconMap.h"

#include <QHash>
#include <QPainter>

namespace Pemrox {

namespace {

void paintSymbolBox(QPainter &painter, const QRectF &box, const QString &symbol, int side, const QColor &color,
                    const QColor &background, qreal radius, qreal dpr)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        if (radius < 0)
            painter.drawEllipse(box);
        else
            painter.drawPath(continuousRoundedRect(box, radius));
    }
    const QRectF target(box.center().x() - side / 2.0, box.center().y() - side / 2.0, side, side);
    painter.drawPixmap(target.topLeft(), gitSymbolPixmap(symbol, color, side, dpr));
}

} // namespace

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
    setFixedSize(box.expandedTo(QSize(m_side, m_side)));
}

void GitSymbol::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    paintSymbolBox(painter, rect(), m_symbol, m_side, m_color.resolve(*m_theme), m_background.resolve(*m_theme),
                   m_radius, devicePixelRatioF());
}

GitSymbolButton::GitSymbolButton(ThemeManager &theme, const QString &symbol, int side, CardColor color,
                                 QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
    , m_symbol(symbol)
    , m_side(side)
    , m_color(color)
    , m_box(side + 4, side + 4)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(m_box);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void GitSymbolButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void GitSymbolButton::setBackground(CardColor color, qreal radius)
{
    m_background = color;
    m_radius = radius;
    update();
}

void GitSymbolButton::setBox(QSize box)
{
    m_box = box;
    setFixedSize(box);
}

void GitSymbolButton::paintEvent(QPaintEvent *)
{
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

QPixmap gitSymbolPixmap(const QString &symbol, const QColor &color, int side, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    const QString key = u"%1|%2|%3|%4"_qs.arg(symbol, color.name(QColor::HexArgb)).arg(side).arg(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, IconMap::pixmap(symbol, color, QSize(side, side), dpr));
    }
    return *it;
}

} // namespace Pemrox
