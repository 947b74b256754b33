/*
 * Draws text and symbols as layout items, so a widget can hold many of them without child widgets.
 * The layout asks a part for its sizes and gives it a rectangle; the owner's paintEvent then has
 * the part draw itself there. Changes flow back through changed(): one that affects size
 * invalidates the owner's layout, one of looks alone repaints the part's rectangle. PartsWidget is
 * a ready owner that paints its parts in the order they were added. It holds plain pointers, so
 * forgetParts has to be called before it paints again once the layout has deleted them.
 */
#include "views/kit/PaintedParts.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace Pemrox {

namespace {

// A label's alignment (left, centred vertically) in the text's direction.
int textFlags(const QString &text)
{
    const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    return int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter))
           | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
}

// The room a plain label takes for a text in a font: measured by one hidden
// label, so that a part and a label never differ by a pixel.
// A label made without a text and never given one measures as no text label.
QLabel *measuringLabels[2] = {};

QSize labelSize(const QFont &font, const QString &text, bool textLabel, bool minimum)
{
    if (!measuringLabels[0]) {
        for (QLabel *&label : measuringLabels) {
            label = new QLabel;
            label->setTextFormat(Qt::PlainText);
        }
        // One setText makes this a text label for good, even when it later measures an empty text;
        // the other label is never given a text.
        measuringLabels[1]->setText(u"-"_qs);
        // Widgets must not outlive the application object, so the labels go when it does. The null
        // pointers let a later call build them anew.
        qAddPostRoutine([] {
            for (QLabel *&label : measuringLabels) {
                delete label;
                label = nullptr;
            }
        });
    }
    QLabel *label = measuringLabels[textLabel ? 1 : 0];
    label->setFont(font);
    if (textLabel)
        label->setText(text);
    return minimum ? label->minimumSizeHint() : label->sizeHint();
}

// Both steps are needed for a new size: invalidate drops what the owner's layout has cached,
// updateGeometry tells the layout around the owner.
void relayout(QWidget *owner)
{
    if (!owner)
        return;
    if (QLayout *layout = owner->layout())
        layout->invalidate();
    owner->updateGeometry();
    owner->update();
}

} // namespace

PaintedText::PaintedText(QWidget &owner, const QString &text, CardColor color, const QFont &font)
    : m_owner(&owner)
    , m_text(text)
    , m_color(color)
    , m_font(font)
    , m_textLabel(!text.isEmpty())
{
}

void PaintedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Stays true from here on, so a text cleared later still measures as a text label's empty
    // text.
    m_textLabel = true;
    changed();
}

void PaintedText::setColor(CardColor color)
{
    m_color = color;
    // A colour changes no size, so repainting the part's own rectangle is enough.
    if (m_owner)
        m_owner->update(m_rect);
}

QFont PaintedText::font() const
{
    return m_owner ? m_font.resolve(m_owner->font()) : m_font;
}

void PaintedText::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    changed();
}

void PaintedText::changed()
{
    invalidate();
    relayout(m_owner);
}

QSize PaintedText::sizeHint() const
{
    if (!m_visible)
        return {0, 0};
    // An invalid m_hint means not measured yet. Both sizes are filled together, which is why
    // minimumSize calls sizeHint before it reads m_minimum.
    if (!m_hint.isValid()) {
        const QFont shown = font();
        m_minimum = labelSize(shown, m_text, m_textLabel, true);
        m_hint = labelSize(shown, m_text, m_textLabel, false).expandedTo(m_minimum);
    }
    return m_hint;
}

QSize PaintedText::minimumSize() const
{
    sizeHint();
    return m_visible ? m_minimum : QSize(0, 0);
}

QSize PaintedText::maximumSize() const
{
    if (!m_visible)
        return {0, 0};
    // In a direction with an alignment the cell may grow without limit, because setGeometry keeps
    // the text at its hint and places it within the cell.
    return {alignment() & Qt::AlignHorizontal_Mask ? QLAYOUTSIZE_MAX : QWIDGETSIZE_MAX,
            alignment() & Qt::AlignVertical_Mask ? QLAYOUTSIZE_MAX : QWIDGETSIZE_MAX};
}

void PaintedText::setGeometry(const QRect &rect)
{
    const Qt::Alignment align = alignment();
    if (!(align & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask))) {
        m_rect = rect;
        return;
    }
    QSize size = rect.size();
    const QSize hint = sizeHint();
    if (align & Qt::AlignHorizontal_Mask)
        size.setWidth(std::min(size.width(), hint.width()));
    if (align & Qt::AlignVertical_Mask)
        size.setHeight(std::min(size.height(), hint.height()));
    // Left and right swap in a right-to-left owner. A hint 50 wide in a cell of 200 at x 0 lands
    // at 150 when aligned right, at 75 when centred.
    const Qt::Alignment horizontal = QStyle::visualAlignment(m_owner ? m_owner->layoutDirection() : Qt::LeftToRight, align);
    int x = rect.x();
    int y = rect.y();
    if (horizontal & Qt::AlignRight)
        x += rect.width() - size.width();
    else if (!(horizontal & Qt::AlignLeft))
        x += (rect.width() - size.width()) / 2;
    if (align & Qt::AlignBottom)
        y += rect.height() - size.height();
    else if (!(align & Qt::AlignTop))
        y += (rect.height() - size.height()) / 2;
    m_rect = QRect(QPoint(x, y), size);
}

void PaintedText::paint(QPainter &painter, const ThemeManager &theme) const
{
    if (!m_visible || m_text.isEmpty())
        return;
    // The painter is shared with the parts that follow, so clip, font and pen must be put back.
    painter.save();
    painter.setClipRect(m_rect, Qt::IntersectClip); // a label draws inside itself only
    painter.setFont(font());
    painter.setPen(m_color.resolve(theme));
    painter.drawText(m_rect, textFlags(m_text), m_text);
    painter.restore();
}

// The box is at least as wide as the symbol: side 14 with width 0 gives 14, with width 20 it gives
// 20.
PaintedSymbol::PaintedSymbol(QWidget &owner, const QString &symbol, int side, CardColor color, int width,
                             Qt::Alignment alignment)
    : m_owner(&owner)
    , m_symbol(symbol)
    , m_side(side)
    , m_width(std::max(width, side))
    , m_color(color)
{
    setAlignment(alignment);
}

void PaintedSymbol::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    changed(false);
}

void PaintedSymbol::setColor(CardColor color)
{
    m_color = color;
    changed(false);
}

void PaintedSymbol::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    changed(true);
}

// Only showing or hiding alters the room taken; a new symbol or colour fits the same box and just
// needs a repaint.
void PaintedSymbol::changed(bool resized)
{
    if (resized)
        relayout(m_owner);
    else if (m_owner)
        m_owner->update(m_rect);
}

QSize PaintedSymbol::sizeHint() const
{
    return m_visible ? QSize(m_width, m_side) : QSize(0, 0);
}

QSize PaintedSymbol::maximumSize() const
{
    if (!m_visible)
        return {0, 0};
    // A fixed view's room, unbounded in a direction it is aligned in.
    QSize size = sizeHint();
    if (alignment() & Qt::AlignHorizontal_Mask)
        size.setWidth(QLAYOUTSIZE_MAX);
    if (alignment() & Qt::AlignVertical_Mask)
        size.setHeight(QLAYOUTSIZE_MAX);
    return size;
}

void PaintedSymbol::paint(QPainter &painter, const ThemeManager &theme) const
{
    if (!m_visible || !m_owner || m_symbol.isEmpty())
        return;
    // Centred as a layout places a fixed view, then in its box.
    const int width = std::min(m_rect.width(), m_width);
    const int height = std::min(m_rect.height(), m_side);
    // Two centrings add up: a box of 20 in a cell of 40 starts at 10, and a symbol of 14 in that
    // box 3 further, at 13.
    const int x = m_rect.x() + (m_rect.width() - width) / 2 + (width - m_side) / 2;
    const int y = m_rect.y() + (m_rect.height() - height) / 2;
    painter.drawPixmap(x, y, IconMap::pixmap(m_symbol, m_color.resolve(theme), QSize(m_side, m_side),
                                             m_owner->devicePixelRatioF()));
}

PartsWidget::PartsWidget(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
{
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PartsWidget::paintEvent(QPaintEvent *)
{
    // m_theme turns null if the theme manager is destroyed first; nothing is painted then.
    if (!m_theme)
        return;
    QPainter painter(this);
    for (const PaintedPart *part : m_parts)
        part->paint(painter, *m_theme);
}

} // namespace Pemrox
