/*
 * Supplies the building blocks of the settings pages: buttons, symbols, cards, dividers, switches,
 * labels, a text-field look and a guard for the mouse wheel. The widgets painted here share one
 * scheme: they resolve their colours from the theme inside the paint event and merely repaint on
 * appearanceChanged, so no stored colour goes stale. Without a theme they draw nothing. The
 * text-field look works differently, as it writes finished colours into a style sheet and has to
 * be applied again for new ones to show.
 */
#include "views/settings/SettingsWidgets.h"

#include "appearance/IconMap.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QWheelEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Pemrox {

// Sets only what differs from a plain ButtonStyle; padding, radius and spacing keep their
// defaults. White is fixed because the text lies on the accent fill and not on the theme's
// background.
PrimaryButtonStyle::PrimaryButtonStyle()
{
    font = cardFont(14, QFont::DemiBold);
    foreground = CardColor::fixed(Qt::white);
    fill = CardColor::role(ThemeColorRole::accent);
    pressedOpacity = 0.8;
}

SecondaryButtonStyle::SecondaryButtonStyle()
{
    font = cardFont(14, QFont::Medium);
    foreground = CardColor::role(ThemeColorRole::text);
    fill = CardColor::clear();
    pressedOpacity = 0.6;
}

// --- StyledButton

StyledButton::StyledButton(ThemeManager &theme, ButtonStyle style, const QString &text, const QString &symbol,
                           QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
    , m_style(std::move(style))
    , m_symbol(symbol)
{
    setText(text);
    // Put on the widget so that sizeHint and paintEvent measure the text with the same font.
    setFont(m_style.font);
    setCursor(Qt::PointingHandCursor);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void StyledButton::setStyle(const ButtonStyle &style)
{
    m_style = style;
    setFont(style.font);
    // The new font, padding or symbol size can change sizeHint, and a repaint alone would leave
    // the layout at the old size.
    updateGeometry();
    update();
}

// Applies to the whole button, fill included. Disabled wins over pressed: 0.5 whatever the style
// says, otherwise 0.8 for a pressed primary button and 0.6 for a secondary one.
qreal StyledButton::drawnOpacity() const
{
    if (!isEnabled())
        return 0.5;
    return isDown() ? m_style.pressedOpacity : 1.0;
}

// The gap counts only when symbol and text are both present. With a symbol of 14, a gap of 10 and
// padding of 16 and 10, the button is the text width plus 56 wide, and 20 higher than the taller
// of text and symbol.
QSize StyledButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        width += m_style.symbolSide + (text().isEmpty() ? 0 : m_style.spacing);
    const int height = std::max(text().isEmpty() ? 0 : metrics.height(), m_symbol.isEmpty() ? 0 : m_style.symbolSide);
    const QMargins &pad = m_style.padding;
    return {width + pad.left() + pad.right(), height + pad.top() + pad.bottom()};
}

void StyledButton::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(drawnOpacity());
    const QColor fill = m_style.fill.resolve(*m_theme);
    if (fill.alpha() > 0)
        paintContinuousBox(p, QRectF(rect()), m_style.radius, fill, Qt::transparent);
    const QColor foreground = m_style.foreground.resolve(*m_theme);
    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int symbolWidth = m_symbol.isEmpty() ? 0 : m_style.symbolSide + (text().isEmpty() ? 0 : m_style.spacing);
    // Symbol and text are centred as one group: in a width of 200, a text of 60 and a symbol part
    // of 24 start at 58, and the text follows at 82.
    qreal x = (width() - textWidth - symbolWidth) / 2.0;
    if (!m_symbol.isEmpty()) {
        const QSize side(m_style.symbolSide, m_style.symbolSide);
        p.drawPixmap(QPointF(x, (height() - side.height()) / 2.0),
                     IconMap::pixmap(m_symbol, foreground, side, devicePixelRatioF()));
        x += symbolWidth;
    }
    if (!text().isEmpty()) {
        p.setPen(foreground);
        p.setFont(font());
        // The extra point keeps a rounded text width from clipping the last glyph.
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

// --- ThemedSymbol

ThemedSymbol::ThemedSymbol(ThemeManager &theme, const QString &symbol, int side, CardColor color, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_symbol(symbol)
    , m_side(side)
    , m_color(color)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ThemedSymbol::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

void ThemedSymbol::setColor(CardColor color)
{
    m_color = color;
    update();
}

void ThemedSymbol::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, IconMap::pixmap(m_symbol, m_color.resolve(*m_theme), QSize(m_side, m_side), devicePixelRatioF()));
}

// --- SettingsCard

namespace {

// Moves each channel from the first colour towards the second by the given share. A negative
// amount moves away from the second colour, and the clamp keeps the result in range. Alpha is not
// carried over: the result is opaque.
QColor mix(const QColor &from, const QColor &to, qreal amount)
{
    auto channel = [amount](qreal a, qreal b) { return std::clamp(a + (b - a) * amount, 0.0, 1.0); };
    return QColor::fromRgbF(float(channel(from.redF(), to.redF())), float(channel(from.greenF(), to.greenF())),
                            float(channel(from.blueF(), to.blueF())));
}

} // namespace

// Steps away from the text colour, so a dark theme gets darker and a light one lighter. Background
// 0.2 with text 0.9 gives 0.025; background 0.9 with text 0.1 gives 1.1, clamped to 1.
QColor settingsContentColor(const ThemeManager &theme)
{
    return mix(theme.backgroundColor(), theme.textColor(), -0.25);
}

// A small step towards the text colour, the opposite way from the content column, so cards stand
// out in dark and light themes: background 0.1 with text 0.9 gives 0.148.
QColor settingsCardColor(const ThemeManager &theme)
{
    return mix(theme.backgroundColor(), theme.textColor(), 0.06);
}

// Translucent, so the line tints whatever surface lies under it.
QColor settingsLineColor(const ThemeManager &theme)
{
    return withOpacity(theme.textColor(), 0.1);
}

SettingsCard::SettingsCard(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_stack(new QVBoxLayout(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// Puts a divider before every row except the first, so seven rows added this way get six dividers
// and none at the card's edges. The card becomes the row's parent and owns it.
void SettingsCard::addRow(QWidget *row)
{
    if (m_rows > 0)
        addDivider();
    row->setParent(this);
    m_stack->addWidget(row);
    ++m_rows;
}

void SettingsCard::addDivider()
{
    if (m_theme)
        m_stack->addWidget(makeSettingsDivider(*m_theme, this));
    ++m_dividers;
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintContinuousBox(p, QRectF(rect()), 12, settingsCardColor(*m_theme), settingsLineColor(*m_theme));
}

QWidget *makeSettingsDivider(ThemeManager &theme, QWidget *parent)
{
    // The lambda keeps a QPointer because the line may outlive the theme manager; it then paints
    // nothing.
    auto *line = new PaintedBox(
        [t = QPointer<ThemeManager>(&theme)](QPainter &p, const QRectF &rect) {
            if (t)
                p.fillRect(rect, settingsLineColor(*t));
        },
        parent);
    line->setObjectName(u"settingsDivider"_qs);
    line->setFixedHeight(1);
    QObject::connect(&theme, &ThemeManager::appearanceChanged, line, qOverload<>(&QWidget::update));
    return line;
}

// --- SwitchToggle

SwitchToggle::SwitchToggle(ThemeManager &theme, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
{
    // Lets QAbstractButton flip the state on a click or the space key; paintEvent only reads it.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void SwitchToggle::setTint(CardColor tint)
{
    m_tint = tint;
    update();
}

void SwitchToggle::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    // The point left free on each side holds the focus outline, a line one point wide drawn half a
    // point outside the track.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? m_tint.resolve(*m_theme) : withOpacity(m_theme->textColor(), 0.2));
    p.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    // The knob keeps 2 points from the track's edge. In a 40 by 24 widget the track runs from 1 to
    // 39 and the knob is 18 wide, so it starts at 3 when off and at 19 when on.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withOpacity(m_theme->textColor(), 0.5), 1));
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
    }
}

void applySettingsFieldLook(QLineEdit *field, const QColor &text, const QColor &fill, const QColor &outline,
                            QMargins padding)
{
    // The first call fills the three colours together; each later one fills the lowest marker
    // left, so the paddings must follow in the style sheet's order of top, right, bottom, left.
    // HexArgb keeps the colours' transparency.
    field->setStyleSheet(u"QLineEdit { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                         " padding: %4px %5px %6px %7px; }"_qs
                             .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb), outline.name(QColor::HexArgb))
                             .arg(padding.top())
                             .arg(padding.right())
                             .arg(padding.bottom())
                             .arg(padding.left()));
}

CardLabel *makeSettingsLabel(ThemeManager &theme, const QString &text, ThemeColorRole role, const QFont &font,
                             QWidget *parent)
{
    return new CardLabel(theme, text, CardColor::role(role), font, parent);
}

namespace {

// Keeps a control's value from changing when the wheel turns over it while the user is only
// scrolling the page.
class WheelWithFocusOnly final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        const auto *control = qobject_cast<QWidget *>(watched);
        // Returning false lets the event through, so a focused control handles the wheel as usual.
        if (!control || control->hasFocus())
            return false;
        // Kept from the control and given to the scroll area around it.
        for (QWidget *up = control->parentWidget(); up; up = up->parentWidget()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(up)) {
                const auto *wheel = static_cast<QWheelEvent *>(event);
                // A wheel event carries a position relative to its receiver, so the copy maps the
                // global position into the viewport. sendEvent delivers before it returns, which
                // is why a copy on the stack is enough.
                QWheelEvent copy(area->viewport()->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                                 wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                 wheel->phase(), wheel->inverted(), wheel->source());
                QCoreApplication::sendEvent(area->viewport(), &copy);
                return true;
            }
        }
        event->ignore(); // handed on to the parents
        return true;
    }
};

} // namespace

// StrongFocus accepts Tab and clicks but not the wheel. Under WheelFocus, turning the wheel would
// itself give the control focus and so pass the filter's test. The filter is the control's child
// and is destroyed with it.
void takeWheelOnlyWithFocus(QWidget *control)
{
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelWithFocusOnly(control));
}

} // namespace Pemrox
