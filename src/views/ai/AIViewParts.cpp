/*
 * Small painted parts for the AI cards: a language badge, a one-line label that elides, and a
 * helper that keeps a copy button's colour in step with its state. Both widgets read the theme
 * while painting, so an appearance change needs only a repaint, while a new text also tells the
 * layout that the size hint changed.
 */
#include "views/ai/AIViewParts.h"

#include <QPainter>

namespace Pemrox {

namespace {

// Shared by sizeHint and paintEvent, which must measure and draw with the same font.
QFont badgeFont()
{
    return monoCardFont(9, QFont::Bold);
}

} // namespace

LanguageBadge::LanguageBadge(ThemeManager &theme, const QString &language, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_text(language.toUpper())
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void LanguageBadge::setLanguage(const QString &language)
{
    m_text = language.toUpper();
    updateGeometry();
    update();
}

QSize LanguageBadge::sizeHint() const
{
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(m_text) + 12, metrics.height() + 4};
}

void LanguageBadge::paintEvent(QPaintEvent *)
{
    // The guarded pointer turns null if the theme is destroyed first.
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_theme->accentColor();
    painter.fillPath(continuousRoundedRect(rect(), 4), withOpacity(accent, 0.2));
    painter.setFont(badgeFont());
    painter.setPen(accent);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

ElidedCardLabel::ElidedCardLabel(ThemeManager &theme, const QString &text, CardColor color, const QFont &font,
                                 QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_text(text)
    , m_color(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ElidedCardLabel::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

QString ElidedCardLabel::shownText() const
{
    // Works on a copy, so text() still returns the line breaks.
    QString line = m_text;
    line.replace(u'\n', u' ');
    return fontMetrics().elidedText(line, Qt::ElideRight, width());
}

QSize ElidedCardLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize ElidedCardLabel::minimumSizeHint() const
{
    // Zero width lets a layout shrink the label below its text, which is then elided.
    return {0, fontMetrics().height()};
}

void ElidedCardLabel::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setPen(m_color.resolve(*m_theme));
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

// Colours the button at once, then on each feedback change. The button is the connection's
// context, so the captured pointer is not used after it is gone.
void tintCopyButton(CopyButton *button, ThemeManager &, CardColor confirming, CardColor idle)
{
    const auto apply = [button, confirming, idle] {
        button->setForeground(button->isConfirming() ? confirming : idle);
    };
    apply();
    QObject::connect(&button->feedback(), &CopyFeedback::changed, button, apply);
}

} // namespace Pemrox
