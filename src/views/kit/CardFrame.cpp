/*
 * Builds and paints cards: the frame with its coloured bands, the text labels and the header row.
 * A frame stacks header, body and footer in one vertical layout and paints fill, bands and outline
 * behind them, reading each band's place from its widget at paint time. The header row paints its
 * symbol and texts itself from layout items and makes a real label for the title only on request.
 * On a theme change frames and headers repaint with freshly resolved colours, while labels write
 * the new colour into their palette.
 */
#include "views/kit/CardFrame.h"

#include "views/kit/PaintedParts.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

// The outline and the header band share one role at 30 % and 10 %; the other fields keep their
// defaults.
CardFrameStyle CardFrameStyle::tinted(ThemeColorRole role)
{
    CardFrameStyle style;
    style.outline = CardColor::role(role, 0.3);
    style.headerBand = CardColor::role(role, 0.1);
    return style;
}

CardFrame::CardFrame(ThemeManager &theme, CardFrameStyle style, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_style(style)
    , m_stack(new QVBoxLayout(this))
    , m_body(new QVBoxLayout)
{
    // The frame covers the outer padding and the corners outside the rounded shape too, and what
    // lies behind must show there.
    setAttribute(Qt::WA_TranslucentBackground);
    m_stack->setContentsMargins(m_style.outerPadding);
    m_stack->setSpacing(0);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    // The stretch gives spare height to the body, so header and footer keep their own.
    m_stack->addLayout(m_body, 1);
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] {
        // update() only posts the repaint, so slots of themeChanged run before the card is painted
        // again.
        update();
        Q_EMIT themeChanged();
    });
}

// Needs an owner without a layout, as a widget accepts only one. The owner becomes the frame's
// parent and deletes it.
CardFrame *CardFrame::fill(QWidget *owner, ThemeManager &theme, CardFrameStyle style)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *frame = new CardFrame(theme, style, owner);
    layout->addWidget(frame);
    return frame;
}

void CardFrame::setStyle(const CardFrameStyle &style)
{
    m_style = style;
    // The layout holds its own copy of the padding. Without this the children would stay in place
    // while cardRect() moved.
    m_stack->setContentsMargins(m_style.outerPadding);
    update();
}

// The frame owns its header and deletes the previous one first, so pass a new widget, or null to
// leave the card without one.
void CardFrame::setHeader(QWidget *header)
{
    delete m_header;
    m_header = header;
    if (header) {
        header->setParent(this);
        // Index 0 keeps the header above the body even when it is set after the footer.
        m_stack->insertWidget(0, header);
    }
    update();
}

void CardFrame::setFooter(QWidget *footer)
{
    delete m_footer;
    m_footer = footer;
    if (footer) {
        footer->setParent(this);
        m_stack->addWidget(footer);
    }
    update();
}

// The child must sit directly in the frame, because its geometry is used in the frame's
// coordinates. Bands are painted in the order added, a later one over an earlier one.
void CardFrame::addBand(QWidget *child, CardColor color)
{
    m_bands.emplace_back(child, color);
    update();
}

QRectF CardFrame::cardRect() const
{
    // A widget of 300 by 100 with a padding of 10 on each side gives a card of 280 by 80 at (10,
    // 10).
    return QRectF(rect()).marginsRemoved(QMarginsF(m_style.outerPadding));
}

void CardFrame::paintEvent(QPaintEvent *event)
{
    if (!m_theme)
        return;
    const ThemeManager &theme = *m_theme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = m_style.fill.resolve(theme);
    const QColor outline = m_style.outline.resolve(theme);
    // A tall card (a long list that the transcript scrolls) is painted where it shows.
    paintInBands(painter, cardRect(), m_style.radius, event->rect(), [&](const QRectF &card, bool rounded) {
        // The callback paints either the whole rounded card or a straight piece of it. A straight
        // piece needs no path, so plain rectangles do.
        const QPainterPath shape = rounded ? continuousRoundedRect(card, m_style.radius) : QPainterPath();
        if (rounded)
            painter.fillPath(shape, fill);
        else
            painter.fillRect(card, fill);
        // The clip keeps the bands inside the rounded corners. It is undone before the outline, so
        // that the outline's smooth edge is not cut.
        painter.save();
        if (rounded)
            painter.setClipPath(shape, Qt::IntersectClip);
        const auto band = [&](const QWidget *widget, const CardColor &color) {
            // A hidden header or footer keeps its last geometry and would otherwise leave a
            // coloured strip. The intersection limits the band to the piece being painted.
            if (widget && widget->isVisible())
                painter.fillRect(QRectF(widget->geometry()).intersected(card), color.resolve(theme));
        };
        band(m_header, m_style.headerBand);
        band(m_footer, m_style.footerBand);
        for (const auto &[widget, color] : m_bands)
            band(widget, color);
        painter.restore();
        if (outline.alpha() == 0)
            return;
        if (rounded) {
            // A pen 1 wide lies half on each side of its path. Moved in by 0.5, the line for a
            // card starting at 0 covers 0 to 1 and stays inside.
            painter.strokePath(continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), m_style.radius),
                               QPen(outline, 1));
        } else {
            // A straight piece gets only its left and right edges; a line at its top or bottom
            // would run across the middle of the card.
            painter.fillRect(QRectF(card.left(), card.top(), 1, card.height()), outline);
            painter.fillRect(QRectF(card.right() - 1, card.top(), 1, card.height()), outline);
        }
    });
}

CardLabel::CardLabel(ThemeManager &theme, const QString &text, CardColor color, const QFont &font, QWidget *parent)
    : QLabel(text, parent)
    , m_theme(&theme)
    , m_color(color)
{
    // Text with angle brackets or tags is shown literally instead of being read as rich text.
    setTextFormat(Qt::PlainText);
    setFont(font);
    // Its colour is the window text one even on a list's base (a viewport).
    setForegroundRole(QPalette::WindowText);
    applyColor();
    connect(&theme, &ThemeManager::appearanceChanged, this, &CardLabel::applyColor);
}

void CardLabel::setColor(CardColor color)
{
    m_color = color;
    applyColor();
}

QColor CardLabel::resolvedColor() const
{
    return palette().color(QPalette::WindowText);
}

void CardLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    if (mode != Qt::ElideNone) {
        setWordWrap(false);
        // Ignored lets the layout make the label narrower than its text, which is what gives
        // eliding something to do.
        setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
    }
    updateGeometry();
    update();
}

QSize CardLabel::minimumSizeHint() const
{
    if (m_elide == Qt::ElideNone)
        return QLabel::minimumSizeHint();
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Room for three ellipses, or for the full text when that is shorter: with an ellipsis 9 wide,
    // a text of 120 asks for 27 and one of 15 for 15.
    const int shortest = std::min(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(u"…"_qs) * 3);
    return {shortest + margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom()};
}

void CardLabel::paintEvent(QPaintEvent *event)
{
    if (m_elide == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(QPalette::WindowText));
    // Top alignment is removed so that the vertical centring applies; the horizontal alignment
    // stays. The text is shortened at each paint to the width the label has then.
    painter.drawText(area, int(alignment() | Qt::AlignVCenter) & ~Qt::AlignTop,
                     fontMetrics().elidedText(text(), m_elide, area.width()));
}

void CardLabel::applyColor()
{
    if (!m_theme)
        return;
    // Works on a copy of the current palette, so the other roles keep their colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_color.resolve(*m_theme));
    setPalette(palette);
}

CardHeader::CardHeader(ThemeManager &theme, const QString &symbol, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_symbol(new PaintedSymbol(*this, symbol, 14, CardColor::role(ThemeColorRole::accent), 0, Qt::AlignVCenter))
    , m_titleText(new PaintedText(*this, title, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold)))
    , m_row(new QHBoxLayout(this))
    , m_titles(new QVBoxLayout)
{
    m_row->setContentsMargins(12, 8, 12, 8);
    m_row->setSpacing(8);
    m_row->addItem(m_symbol);
    m_titles->setSpacing(2);
    m_titles->addItem(m_titleText);
    m_row->addLayout(m_titles);
    // Items from addTrailing come after this stretch and so sit at the right edge, in the order
    // they were added.
    m_row->addStretch(1);
    m_symbol->setVisible(!symbol.isEmpty());
    // The painted title is no widget, so assistive tools get it through the header's accessible
    // name.
    setAccessibleName(title);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

CardHeader::~CardHeader() = default;

void CardHeader::setSymbol(const QString &symbol)
{
    m_symbol->setSymbol(symbol);
    m_symbol->setVisible(!symbol.isEmpty());
}

QString CardHeader::symbol() const
{
    return m_symbol->symbol();
}

void CardHeader::setSymbolColor(CardColor color)
{
    m_symbol->setColor(color);
}

void CardHeader::setTitle(const QString &title)
{
    // Exactly one of the two holds the title: the painted text at first, the label once
    // titleLabel() has swapped them.
    if (m_titleText)
        m_titleText->setText(title);
    else
        m_title->setText(title);
    setAccessibleName(title);
}

QString CardHeader::title() const
{
    return m_titleText ? m_titleText->text() : m_title->text();
}

// The first call turns the painted title into a label, although the method is const; later calls
// return the same label. It gives null if the theme went away before that.
CardLabel *CardHeader::titleLabel() const
{
    if (!m_title && m_theme) {
        // The painted title becomes a label in its place.
        auto *self = const_cast<CardHeader *>(this);
        // Text and colour are read here because the painted item is deleted just below.
        m_title = new CardLabel(*m_theme, m_titleText->text(), m_titleText->color(), cardFont(13, QFont::DemiBold), self);
        const int at = m_titles->indexOf(m_titleText);
        // takeAt only removes the item from the layout, so it is deleted by hand. Inserting at the
        // same index keeps the title above a subtitle.
        delete m_titles->takeAt(at);
        m_titleText = nullptr;
        m_titles->insertWidget(at, m_title);
    }
    return m_title;
}

void CardHeader::setSubtitle(const QString &subtitle)
{
    if (!m_subtitle) {
        if (subtitle.isEmpty())
            return;
        // Made with the first subtitle: most headers have none.
        m_subtitle = new PaintedText(*this, {}, CardColor::role(ThemeColorRole::muted), cardFont(11));
        m_titles->addItem(m_subtitle);
    }
    m_subtitle->setText(subtitle);
    // An empty subtitle hides the item but keeps it for the next text.
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString CardHeader::subtitle() const
{
    return m_subtitle ? m_subtitle->text() : QString();
}

void CardHeader::addTrailing(QWidget *item)
{
    item->setParent(this);
    m_row->addWidget(item, 0, Qt::AlignVCenter);
}

void CardHeader::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    m_symbol->paint(painter, *m_theme);
    // After the swap the label paints itself as a child widget, so only a painted title is drawn
    // here.
    if (m_titleText)
        m_titleText->paint(painter, *m_theme);
    if (m_subtitle)
        m_subtitle->paint(painter, *m_theme);
}

} // namespace Pemrox
