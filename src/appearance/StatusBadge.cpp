/*
 * Paints a rounded capsule sized to its label, adding a pulsing dot while the status is running.
 * The ticker calls update(), and paintEvent asks dotOpacity for the dot's strength at that moment.
 * Pulsing begins in showEvent, or in setStatus when the badge is already visible. sizeHint and
 * paintEvent add up the same label and dot widths, so a change to one must be matched in the
 * other.
 */
#include "appearance/StatusBadge.h"

#include "appearance/FrameTicker.h"
#include "appearance/ThemeManager.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Pemrox {

StatusBadge::StatusBadge(StatusType status, qreal fontSize, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
    , m_fontSize(fontSize)
    , m_themeManager(&themeManager)
    , m_ticker(new FrameTicker(this, [this] { update(); }, 33))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Off until the badge is shown: one constructed as running has its ticker switched on by
    // showEvent.
    m_ticker->setEnabled(false);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString StatusBadge::label(StatusType status)
{
    switch (status) {
    case StatusType::running:
        return u"RUN"_qs;
    case StatusType::done:
        return u"DONE"_qs;
    case StatusType::error:
        return u"ERR"_qs;
    case StatusType::warning:
        return u"WARN"_qs;
    }
    return {};
}

void StatusBadge::setStatus(StatusType status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (m_status == StatusType::running && isVisible())
        m_isAnimating = true;
    // m_isAnimating stays true once set, so the status is tested as well; without that a finished
    // badge would go on repainting.
    m_ticker->setEnabled(m_status == StatusType::running && m_isAnimating);
    // The label and the dot change the size hint, and the fixed size policy ties the layout to
    // that hint.
    updateGeometry();
    update();
}

QColor StatusBadge::statusColor() const
{
    // The QPointer turns null if the theme manager is destroyed before the badge.
    if (!m_themeManager)
        return Qt::gray;
    switch (m_status) {
    case StatusType::running:
        return m_themeManager->accentColor();
    case StatusType::done:
        return m_themeManager->successColor();
    case StatusType::error:
        return m_themeManager->errorColor();
    case StatusType::warning:
        return m_themeManager->warningColor();
    }
    return {};
}

qreal StatusBadge::pulseOpacity(double seconds)
{
    // A cycle lasts 1.2 s, up and then down. At 0.9 s half is 2.0 - 1.5 = 0.5, the eased value is
    // 0.5 and the opacity 0.65, the same as at 0.3 s. Negative times count as 0.
    const double cycle = std::fmod(std::max(0.0, seconds), 2 * pulseSeconds);
    const double half = cycle <= pulseSeconds ? cycle / pulseSeconds : 2.0 - cycle / pulseSeconds;
    static const QEasingCurve curve(QEasingCurve::InOutQuad);
    return 0.3 + 0.7 * curve.valueForProgress(half);
}

qreal StatusBadge::dotOpacity() const
{
    return m_isAnimating ? pulseOpacity(m_ticker->secondsShown()) : 0.3;
}

void StatusBadge::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_status == StatusType::running) {
        m_isAnimating = true;
        m_ticker->setEnabled(true);
    }
}

QFont StatusBadge::labelFont() const
{
    QFont font = this->font();
    font.setPointSizeF(m_fontSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    qreal width = metrics.horizontalAdvance(label(m_status)) + 2 * horizontalPadding;
    qreal height = std::max(metrics.height(), m_status == StatusType::running ? dotDiameter : 0.0);
    if (m_status == StatusType::running)
        width += dotDiameter + spacing;
    height += 2 * verticalPadding;
    // Rounding up keeps a fractional text width from being cut off. A running badge whose label is
    // 20 wide and 12 high asks for 20 + 16 + 12 = 48 by 12 + 6 = 18.
    return QSizeF(std::ceil(width), std::ceil(height)).toSize();
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const qreal radius = bounds.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(statusColor());
    painter.drawRoundedRect(bounds, radius, radius);

    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const QString text = label(m_status);
    qreal contentWidth = metrics.horizontalAdvance(text);
    if (m_status == StatusType::running)
        contentWidth += dotDiameter + spacing;
    qreal x = bounds.center().x() - contentWidth / 2;
    const qreal centreY = bounds.center().y();

    if (m_status == StatusType::running) {
        painter.setBrush(withOpacity(Qt::white, dotOpacity()));
        painter.drawEllipse(QRectF(x, centreY - dotDiameter / 2, dotDiameter, dotDiameter));
        x += dotDiameter + spacing;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    // When there is a dot, x has moved by 12 while the rectangle keeps contentWidth, so it reaches
    // past the text; left alignment keeps the label right after the dot.
    painter.drawText(QRectF(x, bounds.top(), contentWidth, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

} // namespace Pemrox
