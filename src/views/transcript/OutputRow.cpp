#include "views/transcript/OutputRow.h"

#include "appearance/FrameTicker.h"
#include "appearance/ThemeManager.h"
#include "shell/GPUAcceleratedAnsiParser.h"
#include "views/transcript/AttributedTextLabel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace Pemrox {

OutputRow::OutputRow(const QString &content, GPUAcceleratedAnsiParser &gpuAnsiParser, bool isRunning,
                     const OutputPosition &position, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_parser(&gpuAnsiParser)
    , m_themeManager(&themeManager)
    , m_isRunning(isRunning)
    , m_position(position)
    , m_label(new AttributedTextLabel(this))
    , m_ticker(new FrameTicker(this, [this] { update(); }, 33))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_label, 1, Qt::AlignTop);
    applyTheme();
    parseContent();
    setPosition(position);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &OutputRow::applyTheme);
}

void OutputRow::applyTheme()
{
    if (!m_themeManager)
        return;
    m_label->setFont(m_themeManager->currentTerminalFont());
    // The colours of the parsed runs do not depend on the theme; only the default does.
    m_label->setAttributedText(m_parsed, m_themeManager->textColor());
    update();
}

void OutputRow::parseContent()
{
    m_parsed = m_parser->parse(m_content);
    ++m_parseCount;
    m_label->setAttributedText(m_parsed, m_themeManager ? m_themeManager->textColor() : QColor(Qt::white));
}

void OutputRow::setContent(const QString &content)
{
    if (content == m_content)
        return;
    m_content = content;
    parseContent();
}

void OutputRow::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    if (!running)
        m_isPulsing = false;
    else if (m_position.isLastOutput)
        m_isPulsing = true;
    updateTicker();
}

void OutputRow::setPosition(const OutputPosition &position)
{
    const bool lostLast = m_position.isLastOutput && !position.isLastOutput;
    m_position = position;
    if (lostLast)
        m_isPulsing = false;
    layout()->setContentsMargins(isGutterShown() ? gutterWidth + textLeading : 0, 0, 0, 0);
    updateTicker();
}

void OutputRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_isPulsing = m_isRunning && m_position.isLastOutput;
    updateTicker();
}

void OutputRow::updateTicker()
{
    m_ticker->setEnabled(m_isPulsing && m_isRunning && m_position.isLastOutput && isGutterShown());
    update();
}

QColor OutputRow::dotColor() const
{
    if (!m_themeManager)
        return Qt::gray;
    return m_isRunning && m_position.isLastOutput ? m_themeManager->accentColor() : m_themeManager->successColor();
}

qreal OutputRow::dotTargetOpacity() const
{
    return m_isPulsing && m_isRunning && m_position.isLastOutput ? pulseOpacity : 1.0;
}

qreal OutputRow::animatedDotOpacity() const
{
    if (dotTargetOpacity() == 1.0)
        return 1.0;
    // 1 -> 0.4 -> 1, 0.6 s each way, easing in and out.
    const double cycle = std::fmod(m_ticker->secondsShown(), 2 * pulseSeconds);
    const double half = cycle <= pulseSeconds ? cycle / pulseSeconds : 2.0 - cycle / pulseSeconds;
    static const QEasingCurve curve(QEasingCurve::InOutQuad);
    return 1.0 - (1.0 - pulseOpacity) * curve.valueForProgress(half);
}

QPoint OutputRow::dotCenter() const
{
    return QPoint(gutterWidth / 2, dotTop + dotDiameter / 2);
}

void OutputRow::paintEvent(QPaintEvent *)
{
    if (!isGutterShown() || !m_themeManager)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint center = dotCenter();
    if (isLineShown()) {
        painter.fillRect(QRectF(center.x() - 0.5, center.y(), 1, height() - center.y()),
                         withOpacity(m_themeManager->mutedColor(), 0.2));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(dotColor(), animatedDotOpacity()));
    painter.drawEllipse(QRectF(center.x() - dotDiameter / 2.0, dotTop, dotDiameter, dotDiameter));
}

} // namespace Pemrox
