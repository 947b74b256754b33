/*
 * Draws the small buttons and key badges of cards and runs the copy action with its timed
 * confirmation. A click on a copy button evaluates its value function and hands the text to a
 * CopyFeedback, which fills the clipboard, remembers the text and emits changed; the buttons
 * connected to it then read its state again. A scheduled callback later clears that state and
 * emits changed once more, which brings the normal label back. Size hints and painting repeat the
 * same paddings and gaps, so the two must be changed together.
 */
#include "views/kit/CardButtons.h"

#include "appearance/IconMap.h"
#include "appearance/KeyMapping.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace Pemrox {

namespace {

constexpr int symbolSide = 10;
constexpr int symbolGap = 4;

// One function object for the whole process, made on first use. While it is empty, copy() falls
// back to timerSchedule.
CopyFeedback::Scheduler &defaultScheduler()
{
    static CopyFeedback::Scheduler scheduler;
    return scheduler;
}

void timerSchedule(int ms, QObject *context, std::function<void()> callback)
{
    // Qt drops the callback when context is destroyed first. The reset callback captures its
    // feedback by plain pointer and relies on that, so another scheduler must keep the same rule.
    QTimer::singleShot(ms, context, std::move(callback));
}

} // namespace

CardButton::CardButton(ThemeManager &theme, const QString &symbol, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
    , m_symbol(symbol)
{
    setText(text);
    setFont(cardFont(10));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void CardButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    // Going to or from an empty symbol changes the width, so the layout has to ask for the size
    // again.
    updateGeometry();
    update();
}

void CardButton::setForeground(CardColor color)
{
    m_foreground = color;
    update();
}

void CardButton::setBackground(CardColor color)
{
    m_background = color;
    update();
}

void CardButton::setPadding(QMargins padding)
{
    m_padding = padding;
    updateGeometry();
}

// A label 30 wide with a symbol needs 10 + 4 + 30 + 16 = 60. Without a label the gap is left out,
// which gives 26.
QSize CardButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        width += symbolSide + (text().isEmpty() ? 0 : symbolGap);
    const int height = std::max(metrics.height(), symbolSide);
    return {width + m_padding.left() + m_padding.right(), height + m_padding.top() + m_padding.bottom()};
}

void CardButton::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = m_background.resolve(*m_theme);
    // Pressed doubles the opacity, from 0.05 to 0.1 by default. The cap keeps a strong background
    // within the range that setAlphaF accepts.
    if (isDown())
        background.setAlphaF(std::min(1.0f, background.alphaF() * 2));
    paintContinuousBox(painter, rect(), 4, background, Qt::transparent);
    const QColor foreground = m_foreground.resolve(*m_theme);
    const QRect inner = rect().marginsRemoved(m_padding);
    int x = inner.left();
    if (!m_symbol.isEmpty()) {
        const int y = inner.top() + (inner.height() - symbolSide) / 2;
        painter.drawPixmap(x, y,
                           IconMap::pixmap(m_symbol, foreground, QSize(symbolSide, symbolSide), devicePixelRatioF()));
        x += symbolSide + symbolGap;
    }
    painter.setPen(foreground);
    painter.setFont(font());
    // QRect::right() is the last pixel inside, hence the + 1: in a button 60 wide, inner runs from
    // 8 to 51, the text starts at 22 and gets 51 - 22 + 1 = 30.
    painter.drawText(QRect(x, inner.top(), inner.right() - x + 1, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

// The default scheduler is copied here, so a later setDefaultScheduler leaves existing feedbacks
// as they are.
CopyFeedback::CopyFeedback(Reset reset, QObject *parent)
    : QObject(parent)
    , m_reset(reset)
    , m_scheduler(defaultScheduler())
{
}

void CopyFeedback::setDefaultScheduler(Scheduler scheduler)
{
    defaultScheduler() = std::move(scheduler);
}

void CopyFeedback::copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
    m_shown = text;
    m_showing = true;
    Q_EMIT changed();
    // The callback keeps its own copy of the text. With ifStillShowing, A copied at 0 s and B at 1
    // s, the callback at 2 s finds B and leaves it, and B goes at 3 s. With everyPress the
    // callback at 2 s already clears B, and the one at 3 s finds nothing showing and emits
    // nothing.
    const auto reset = [this, text] {
        if (!m_showing || (m_reset == Reset::ifStillShowing && m_shown != text))
            return;
        m_showing = false;
        m_shown.clear();
        Q_EMIT changed();
    };
    // The conditional yields a temporary copy, which the reference keeps alive until the end of
    // the function.
    const Scheduler &schedule = m_scheduler ? m_scheduler : Scheduler(timerSchedule);
    schedule(resetDelayMs, this, reset);
}

CopyButton::CopyButton(ThemeManager &theme, Value value, CopyFeedback::Reset reset, const QString &confirmation,
                       const QString &label, QWidget *parent)
    : CopyButton(theme, std::move(value), *new CopyFeedback(reset), confirmation, label, parent)
{
    // The feedback is created before this button is constructed and so cannot get its parent
    // there. From here on the button owns it.
    m_feedback->setParent(this);
    m_ownsFeedback = true;
}

CopyButton::CopyButton(ThemeManager &theme, Value value, CopyFeedback &shared, const QString &confirmation,
                       const QString &label, QWidget *parent)
    : CardButton(theme, u"doc.on.doc"_qs, label, parent)
    , m_value(std::move(value))
    , m_feedback(&shared)
    , m_label(label)
    , m_confirmation(confirmation)
{
    // The value is evaluated at the click, so the current text is copied. A shared feedback may be
    // destroyed before the button, which the pointer test covers.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_feedback && m_value)
            m_feedback->copy(m_value());
    });
    connect(&shared, &CopyFeedback::changed, this, &CopyButton::refresh);
}

bool CopyButton::isConfirming() const
{
    // A feedback of its own shows only this button's copies, even after the
    // value changed (a card whose record was replaced keeps its "Copied").
    if (m_ownsFeedback)
        return m_feedback && m_feedback->isShowing();
    // With a shared feedback the text identifies the button: two rows with equal values confirm
    // together, the others stay as they are.
    return m_feedback && m_value && m_feedback->isShowing(m_value());
}

void CopyButton::refresh()
{
    const bool confirming = isConfirming();
    setSymbol(confirming ? u"checkmark"_qs : u"doc.on.doc"_qs);
    setText(confirming ? m_confirmation : m_label);
    updateGeometry();
}

KeyBadge::KeyBadge(ThemeManager &theme, const QString &key, const QString &meaning, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_key(displayedKey(key))
    , m_meaning(meaning)
    , m_keyFont(monoCardFont(10, QFont::Medium))
    , m_meaningFont(cardFont(10))
{
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString KeyBadge::displayedKey(const QString &key)
{
    // One plain character or a name ("Esc", "Enter") is shown as it is; only a
    // shortcut with a modifier glyph goes through the key mapping.
    static const QString modifiers = u"⌘⌥⇧⌃"_qs;
    // One glyph anywhere in the text is enough: "⌘S" is mapped, while "S" comes back unchanged.
    const bool hasModifier = std::any_of(key.begin(), key.end(), [](QChar c) { return modifiers.contains(c); });
    return hasModifier ? shortcutText(key) : key;
}

QSize KeyBadge::sizeHint() const
{
    const QFontMetrics keyMetrics(m_keyFont);
    const QFontMetrics meaningMetrics(m_meaningFont);
    // 12 is the padding of 6 on both sides. A key 14 wide with a meaning 30 wide takes 26 + 4 + 30
    // = 60; an empty meaning takes no gap either.
    int width = keyMetrics.horizontalAdvance(m_key) + 12;
    if (!m_meaning.isEmpty())
        width += 4 + meaningMetrics.horizontalAdvance(m_meaning);
    return {width, std::max(keyMetrics.height() + 4, meaningMetrics.height())};
}

void KeyBadge::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics keyMetrics(m_keyFont);
    // Centres the key box vertically: a widget 20 high and a font 12 high give a box of 16 that
    // starts at 2.
    const QRectF keyBox(0, (height() - keyMetrics.height() - 4) / 2.0, keyMetrics.horizontalAdvance(m_key) + 12,
                        keyMetrics.height() + 4);
    painter.fillPath(continuousRoundedRect(keyBox, 4), withOpacity(Qt::white, 0.1));
    painter.setPen(m_theme->textColor());
    painter.setFont(m_keyFont);
    painter.drawText(keyBox, Qt::AlignCenter, m_key);
    if (m_meaning.isEmpty())
        return;
    painter.setPen(m_theme->mutedColor());
    painter.setFont(m_meaningFont);
    // QRectF::right() is the true edge, so no pixel is added here, unlike with QRect.
    painter.drawText(QRectF(keyBox.right() + 4, 0, width() - keyBox.right() - 4, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, m_meaning);
}

} // namespace Pemrox
