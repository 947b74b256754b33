/*
 * Supplies the painted controls, symbol lookups and width helpers that git cards are put together
 * from. The themed widgets keep their colours as CardColor values and resolve them at paint time,
 * so a change of appearance needs only a repaint; each holds the theme in a guarded pointer and
 * paints nothing once it is gone. Buttons with text measure it in sizeHint() and again in
 * paintEvent(), so the gaps and sides used in both places must change together. For full-width
 * cards, followRowWidth() reports geometry changes to the layout, which then asks the card for a
 * hint that rowWideHint() has widened.
 */
#include "views/git/GitCardParts.h"

#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardTables.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QPainter>

namespace Pemrox {

namespace {

const ExtensionTable<QString> &fileSymbols()
{
    // Built on the first call and then shared by every later lookup; "doc" is the entry for names
    // that match none of the groups.
    static const ExtensionTable<QString> table(
        {
            {{u"swift"_qs}, u"swift"_qs},
            {{u"js"_qs, u"jsx"_qs, u"ts"_qs, u"tsx"_qs}, u"curlybraces"_qs},
            {{u"py"_qs}, u"chevron.left.forwardslash.chevron.right"_qs},
            {{u"json"_qs}, u"curlybraces.square"_qs},
            {{u"md"_qs, u"txt"_qs}, u"doc.text"_qs},
            {{u"html"_qs, u"css"_qs}, u"globe"_qs},
            {{u"png"_qs, u"jpg"_qs, u"jpeg"_qs, u"gif"_qs, u"svg"_qs}, u"photo"_qs},
        },
        u"doc"_qs);
    return table;
}

// Watches a card's parent: a new parent or a new width asks the layout again.
class RowWidthWatch final : public QObject
{
public:
    explicit RowWidthWatch(QWidget *card)
        : QObject(card)
        , m_card(card)
    {
        // The watch is a QObject child of the card, so it lives exactly as long as the card and
        // needs no other owner.
        card->installEventFilter(this);
        watchParent();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends ParentChange after the card has moved, so parentWidget() already gives the new
        // parent here. The filter has to move with it, or later resizes of the new row would go
        // unnoticed.
        if (watched == m_card && event->type() == QEvent::ParentChange) {
            watchParent();
            m_card->updateGeometry();
        } else if (watched == m_parent && event->type() == QEvent::Resize) {
            m_card->updateGeometry();
        }
        // The watch only listens: returning false lets the card and its parent handle the event as
        // usual.
        return false;
    }

private:
    void watchParent()
    {
        // Without this removal the old parent would keep sending its events through this filter
        // after the card has left it.
        if (m_parent)
            m_parent->removeEventFilter(this);
        m_parent = m_card->parentWidget();
        if (m_parent)
            m_parent->installEventFilter(this);
    }

    QWidget *m_card;
    // Guarded because the watch does not own the parent; the pointer clears itself when that
    // widget is destroyed.
    QPointer<QWidget> m_parent;
};

} // namespace

void followRowWidth(QWidget *card)
{
    new RowWidthWatch(card);
}

// Widens a card's own hint to its parent's width but never narrows it: with a parent of 640, a
// natural width of 300 becomes 640, while 800 stays 800. The height is kept. A window or a card
// without a parent keeps its natural size.
QSize rowWideHint(const QWidget *card, QSize natural)
{
    const QWidget *parent = card->parentWidget();
    if (parent && !card->isWindow())
        natural.setWidth(std::max(natural.width(), parent->width()));
    return natural;
}

QString gitFileSymbol(const QString &name)
{
    return fileSymbols().forFileName(name);
}

QString gitStatusPathSymbol(const QString &path)
{
    // Both conditions are needed: "src/views" becomes a folder, while a bare name such as "README"
    // has no slash and goes through the ordinary file table.
    if (lowerPathExtension(path).isEmpty() && path.contains(u'/'))
        return u"folder"_qs;
    return gitFileSymbol(path);
}

// The symbol keeps its side whatever the box measures: side 10 in a 24 by 24 box at the origin
// lands at (7, 7). The render hint, and the pen and brush when a background is drawn, stay changed
// on the caller's painter, so a caller that goes on painting must set its own.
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
    painter.drawPixmap(target.topLeft(), cachedSymbol(symbol, color, side, dpr));
}

QHBoxLayout *gitRow(QWidget *owner, int spacing, QMargins margins)
{
    // Passing the owner to the constructor installs the layout on it, so the owner must not have a
    // layout yet.
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    return row;
}

GitBadge::GitBadge(ThemeManager &theme, const QString &symbol, const QString &text, Look look, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_look(std::move(look))
{
    // From here on read m_look, not look: the parameter was moved from in the initializer list.
    QHBoxLayout *row = gitRow(this, m_look.spacing, m_look.padding);
    row->setAlignment(Qt::AlignVCenter);
    // With no symbol name m_symbol stays null, which symbol() reports as an empty string, and the
    // row holds the label alone.
    if (!symbol.isEmpty()) {
        m_symbol = themedSymbol(theme, symbol, m_look.symbolSide, m_look.color, this);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    }
    m_label = new CardLabel(theme, text, m_look.color, m_look.font, this);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString GitBadge::text() const
{
    return m_label->text();
}

QString GitBadge::symbol() const
{
    return m_symbol ? m_symbol->symbol() : QString();
}

void GitBadge::paintEvent(QPaintEvent *)
{
    // A clear background leaves only the child symbol and label visible, so there is no box to
    // paint.
    if (!m_theme || m_look.background == CardColor::clear())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(rect(), m_look.radius), m_look.background.resolve(*m_theme));
}

GitSymbolButton::GitSymbolButton(ThemeManager &theme, const QString &symbol, int side, CardColor color,
                                 QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
    , m_symbol(symbol)
    , m_side(side)
    , m_color(color)
    , m_box(side, side)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(m_box);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void GitSymbolButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void GitSymbolButton::setColor(CardColor color)
{
    m_color = color;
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
    // The box is stored as well as fixed because both size hints return m_box. The symbol's side
    // does not change; a larger box only adds room around it.
    m_box = box;
    setFixedSize(box);
}

void GitSymbolButton::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    // While pressed, the opacity applies to the whole painter, so the background fades together
    // with the symbol.
    painter.setOpacity(isDown() ? 0.6 : 1);
    paintSymbolBox(painter, rect(), m_symbol, m_side, m_color.resolve(*m_theme), m_background.resolve(*m_theme),
                   m_radius, devicePixelRatioF());
}

GitCopyButton::GitCopyButton(ThemeManager &theme, CopyFeedback &feedback, const QString &value, int symbolSide,
                             QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
    , m_feedback(&feedback)
    , m_value(value)
    , m_side(symbolSide)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button changes nothing in itself on a click. The shared feedback records the value, and
    // its changed signal repaints every button connected to it, so the one copied before drops its
    // checkmark.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_feedback)
            m_feedback->copy(m_value);
    });
    connect(&feedback, &CopyFeedback::changed, this, qOverload<>(&QWidget::update));
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void GitCopyButton::setLeadingText(const QString &text, const QFont &font, CardColor color)
{
    m_text = text;
    m_textFont = font;
    m_textColor = color;
    // The text is part of sizeHint(), so the layout must ask again; a repaint alone would leave
    // the button at its old width.
    updateGeometry();
    update();
}

QString GitCopyButton::symbol() const
{
    // The state is matched by value, not by button, so two buttons with the same value on one
    // feedback show the checkmark together.
    return m_feedback && m_feedback->isShowing(m_value) ? u"checkmark"_qs : u"doc.on.doc"_qs;
}

QSize GitCopyButton::sizeHint() const
{
    if (m_text.isEmpty())
        return {m_side, m_side};
    const QFontMetrics metrics(m_textFont);
    // The 4 is the gap that paintEvent() leaves after the text: a text 50 wide with a side of 10
    // gives a width of 64.
    return {metrics.horizontalAdvance(m_text) + 4 + m_side, std::max(metrics.height(), m_side)};
}

void GitCopyButton::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.6 : 1);
    int x = 0;
    if (!m_text.isEmpty()) {
        painter.setFont(m_textFont);
        painter.setPen(m_textColor.resolve(*m_theme));
        const int advance = QFontMetrics(m_textFont).horizontalAdvance(m_text);
        painter.drawText(QRect(0, 0, advance, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
        x = advance + 4;
    }
    // The same test as in symbol(), so the success colour goes with the checkmark and muted with
    // the copy symbol.
    const bool copied = m_feedback && m_feedback->isShowing(m_value);
    const QColor color = CardColor::role(copied ? ThemeColorRole::success : ThemeColorRole::muted).resolve(*m_theme);
    painter.drawPixmap(x, (height() - m_side) / 2, cachedSymbol(symbol(), color, m_side, devicePixelRatioF()));
}

GitTintedBox::GitTintedBox(ThemeManager &theme, CardColor fill, qreal radius, CardColor outline, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_fill(fill)
    , m_radius(radius)
    , m_outline(outline)
{
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void GitTintedBox::setFill(CardColor fill)
{
    m_fill = fill;
    update();
}

void GitTintedBox::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    // A radius of 0 or less takes the plain rectangle path, which fills the widget and draws no
    // outline.
    if (m_radius <= 0) {
        painter.fillRect(rect(), m_fill.resolve(*m_theme));
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    paintContinuousBox(painter, rect(), m_radius, m_fill.resolve(*m_theme), m_outline.resolve(*m_theme));
}

GitTextButton::Look GitTextButton::Look::quiet()
{
    // Fields left out keep the defaults of Look: radius 6, no symbol, symbol side 10 and spacing
    // 6.
    return {.font = cardFont(12, QFont::Medium),
            .foreground = CardColor::role(ThemeColorRole::text),
            .background = CardColor::role(ThemeColorRole::muted, 0.1),
            .padding = {12, 6, 12, 6}};
}

GitTextButton::Look GitTextButton::Look::onward(const QString &symbol, bool symbolAfter)
{
    return {.font = cardFont(12, QFont::DemiBold),
            .foreground = CardColor::fixed(Qt::white),
            .background = CardColor::role(ThemeColorRole::accent),
            .padding = {14, 6, 14, 6},
            .symbol = symbol,
            .symbolAfter = symbolAfter};
}

GitTextButton::GitTextButton(ThemeManager &theme, const QString &text, Look look, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
    , m_look(std::move(look))
{
    setText(text);
    setFont(m_look.font);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// An onward button with a text 40 wide and 15 high measures 40 + 10 + 6 = 56 plus 28 of padding,
// so 84 wide, and 15 + 12 = 27 high.
QSize GitTextButton::sizeHint() const
{
    const QFontMetrics metrics(m_look.font);
    int width = metrics.horizontalAdvance(text());
    int height = metrics.height();
    if (!m_look.symbol.isEmpty()) {
        width += m_look.symbolSide + m_look.spacing;
        height = std::max(height, m_look.symbolSide);
    }
    return QSize(width, height).grownBy(m_look.padding);
}

void GitTextButton::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void GitTextButton::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    QColor background = m_look.background.resolve(*m_theme);
    if (isDown())
        background = background.darker(120);
    paintContinuousBox(painter, rect(), m_look.radius, background, Qt::transparent);
    const QColor foreground = m_look.foreground.resolve(*m_theme);
    const QRect inner = rect().marginsRemoved(m_look.padding);
    const QFontMetrics metrics(m_look.font);
    const int textWidth = metrics.horizontalAdvance(text());
    const bool withSymbol = !m_look.symbol.isEmpty();
    const int total = textWidth + (withSymbol ? m_look.symbolSide + m_look.spacing : 0);
    // Centres text and symbol as one group. At 100 wide with side padding 14, the inner width is
    // 72 and a group of 56 starts at 14 + 8 = 22. When the group is wider than the inner space,
    // max() keeps its start at the left padding.
    int x = inner.left() + std::max(0, (inner.width() - total) / 2);
    // Draws at the current x and then moves x past the symbol and its gap, so calling it before
    // the text shifts the text: from 22 to 38 with side 10 and spacing 6.
    const auto drawSymbol = [&] {
        const int y = inner.top() + (inner.height() - m_look.symbolSide) / 2;
        painter.drawPixmap(x, y, cachedSymbol(m_look.symbol, foreground, m_look.symbolSide, devicePixelRatioF()));
        x += m_look.symbolSide + m_look.spacing;
    };
    if (withSymbol && !m_look.symbolAfter)
        drawSymbol();
    painter.setPen(foreground);
    painter.setFont(m_look.font);
    painter.drawText(QRect(x, inner.top(), textWidth + 1, inner.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + m_look.spacing;
    if (withSymbol && m_look.symbolAfter)
        drawSymbol();
}

GitCappedScrollArea::GitCappedScrollArea(int cap, QWidget *parent)
    : QScrollArea(parent)
    , m_cap(cap)
{
    // The content must follow the viewport's width, since there is no horizontal scroll bar to
    // reach anything beyond it.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

QSize GitCappedScrollArea::sizeHint() const
{
    if (!widget())
        return {0, 0};
    // The floor of 200 keeps a viewport that has not been laid out yet from asking for the height
    // of wrapped content at a tiny width.
    const int width = std::max(viewport()->width(), 200);
    int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(width) : -1;
    // Content without a height-for-width, or one that answers with a negative value, is measured
    // by its plain hint. With a cap of 300, content 120 high gives 120 and content 900 high gives
    // 300, the rest being scrolled.
    if (height < 0)
        height = widget()->sizeHint().height();
    return {widget()->sizeHint().width(), std::min(height, m_cap)};
}

QSize GitCappedScrollArea::minimumSizeHint() const
{
    // The minimum height equals the hint, so a layout cannot squeeze the area below its capped
    // content height; the width may shrink to 0.
    return {0, std::min(sizeHint().height(), m_cap)};
}

void GitCappedScrollArea::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // A new width can wrap the content to another height, so the hint is asked again once the base
    // class has handled the resize.
    updateGeometry();
}

} // namespace Pemrox
