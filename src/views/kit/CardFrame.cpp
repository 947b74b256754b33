#include "views/kit/CardFrame.h"

#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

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
    setAttribute(Qt::WA_TranslucentBackground);
    m_stack->setContentsMargins(m_style.outerPadding);
    m_stack->setSpacing(0);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    m_stack->addLayout(m_body, 1);
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] {
        update();
        Q_EMIT themeChanged();
    });
}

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
    m_stack->setContentsMargins(m_style.outerPadding);
    update();
}

void CardFrame::setHeader(QWidget *header)
{
    delete m_header;
    m_header = header;
    if (header) {
        header->setParent(this);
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

void CardFrame::addBand(QWidget *child, CardColor color)
{
    m_bands.emplace_back(child, color);
    update();
}

QRectF CardFrame::cardRect() const
{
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
        const QPainterPath shape = rounded ? continuousRoundedRect(card, m_style.radius) : QPainterPath();
        if (rounded)
            painter.fillPath(shape, fill);
        else
            painter.fillRect(card, fill);
        painter.save();
        if (rounded)
            painter.setClipPath(shape, Qt::IntersectClip);
        const auto band = [&](const QWidget *widget, const CardColor &color) {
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
            painter.strokePath(continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), m_style.radius),
                               QPen(outline, 1));
        } else {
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
    painter.drawText(area, int(alignment() | Qt::AlignVCenter) & ~Qt::AlignTop,
                     fontMetrics().elidedText(text(), m_elide, area.width()));
}

void CardLabel::applyColor()
{
    if (!m_theme)
        return;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, m_color.resolve(*m_theme));
    setPalette(palette);
}

CardHeader::CardHeader(ThemeManager &theme, const QString &symbol, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_symbol(new SymbolView(symbol, 14, this))
    , m_title(new CardLabel(theme, title, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold), this))
    , m_row(new QHBoxLayout(this))
    , m_titles(new QVBoxLayout)
{
    m_row->setContentsMargins(12, 8, 12, 8);
    m_row->setSpacing(8);
    m_row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_titles->setSpacing(2);
    m_titles->addWidget(m_title);
    m_row->addLayout(m_titles);
    m_row->addStretch(1);
    m_symbol->setVisible(!symbol.isEmpty());
    applyTheme();
    connect(&theme, &ThemeManager::appearanceChanged, this, &CardHeader::applyTheme);
}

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
    m_symbolColor = color;
    applyTheme();
}

void CardHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void CardHeader::setSubtitle(const QString &subtitle)
{
    if (!m_subtitle) {
        if (subtitle.isEmpty() || !m_theme)
            return;
        // Built with the first subtitle: most headers have none.
        m_subtitle = new CardLabel(*m_theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11), this);
        m_titles->addWidget(m_subtitle);
    }
    m_subtitle->setText(subtitle);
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

void CardHeader::applyTheme()
{
    if (m_theme)
        m_symbol->setColor(m_symbolColor.resolve(*m_theme));
}

} // namespace Pemrox
