#include "views/transcript/OutputRow.h"

#include "appearance/FrameTicker.h"
#include "appearance/ThemeManager.h"
#include "shell/GPUAcceleratedAnsiParser.h"
#include "views/transcript/StyledTextView.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace Pemrox {

namespace {

constexpr char16_t escape = 0x1B;

} // namespace

OutputRow::OutputRow(const QString &content, GPUAcceleratedAnsiParser &gpuAnsiParser, bool isRunning,
                     const OutputPosition &position, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_parser(&gpuAnsiParser)
    , m_themeManager(&themeManager)
    , m_isRunning(isRunning)
    , m_position(position)
    , m_text(new StyledTextView(this))
    , m_ticker(new FrameTicker(this, [this] { updateDot(); }, 33))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_text, 1);
    applyTheme();
    parseContent();
    setPosition(position);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &OutputRow::applyTheme);
}

void OutputRow::applyTheme()
{
    if (!m_themeManager)
        return;
    m_text->applyTerminalTheme(*m_themeManager);
    update();
}

const AttributedText &OutputRow::parsedContent() const
{
    return m_text->styledLines().text();
}

void OutputRow::parseContent()
{
    m_text->setStyledText(m_parser->parse(m_content));
    m_lastLineStart = m_content.lastIndexOf(u'\n') + 1;
    m_lastLineEscapes = QStringView(m_content).sliced(m_lastLineStart).contains(QChar(escape));
    ++m_parseCount;
}

// The content grew at its end: the lines before the last one stay as they are.
// A last line without escape characters leaves the styles it started with, so
// then only the new text is parsed, from those styles.
void OutputRow::parseGrowth(qsizetype oldSize)
{
    const AttributedText &shown = m_text->styledLines().text();
    // The styles at the line feed before the last line (text that ends in one included).
    const qsizetype lineFeed = m_text->styledLines().lastLineStart() - 1;
    AnsiAttributes before;
    if (lineFeed >= 0) {
        const std::size_t run = m_text->styledLines().runAt(lineFeed);
        if (run < shown.runs.size())
            before = shown.runs[run].attributes;
    }
    const QStringView added = QStringView(m_content).sliced(oldSize);
    QString tail = m_lastLineEscapes ? m_content.sliced(m_lastLineStart) : added.toString();
    if (!before.isDefault())
        tail.prepend(sgrSequence(before));
    if (m_lastLineEscapes)
        m_text->replaceLastLine(m_parser->parse(tail));
    else
        m_text->appendText(m_parser->parse(tail));
    const qsizetype lastFeed = added.lastIndexOf(u'\n');
    if (lastFeed >= 0) {
        m_lastLineStart = oldSize + lastFeed + 1;
        m_lastLineEscapes = added.sliced(lastFeed + 1).contains(QChar(escape));
    } else if (!m_lastLineEscapes) {
        m_lastLineEscapes = added.contains(QChar(escape));
    }
    ++m_parseCount;
}

void OutputRow::setContent(const QString &content)
{
    if (content == m_content)
        return;
    const bool grew = content.size() > m_content.size() && m_text->styledLines().lineCount() > 0
        && QStringView(content).startsWith(m_content);
    const qsizetype oldSize = m_content.size();
    m_content = content;
    if (grew)
        parseGrowth(oldSize);
    else
        parseContent();
    updateGeometry();
}

void OutputRow::setContent(const EntryText &content)
{
    const qsizetype oldSize = m_content.size();
    const QStringView shown(m_content);
    if (content.size() < oldSize || m_text->styledLines().lineCount() == 0
        || !content.visit([&](auto text) { return QtPrivate::equalStrings(text.first(oldSize), shown); })) {
        setContent(content.toString());
        return;
    }
    if (content.size() == oldSize)
        return;
    // Latin-1 text grows by its new part; UTF-16 text is shared as it is.
    if (content.isLatin1())
        content.visit([&](auto text) { m_content.append(text.sliced(oldSize)); });
    else
        m_content = content.toString();
    parseGrowth(oldSize);
    updateGeometry();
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
    restartPulse();
}

void OutputRow::restartPulse()
{
    m_isPulsing = m_isRunning && m_position.isLastOutput;
    updateTicker();
}

void OutputRow::updateTicker()
{
    m_ticker->setEnabled(m_isPulsing && m_isRunning && m_position.isLastOutput && isGutterShown());
    update();
}

// The pulse repaints the dot only, never the text beside it.
void OutputRow::updateDot()
{
    update(QRect(0, 0, gutterWidth, dotTop + dotDiameter + 1));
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

void OutputRow::paintEvent(QPaintEvent *event)
{
    if (!isGutterShown() || !m_themeManager)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint center = dotCenter();
    if (isLineShown()) {
        // Only the exposed part: a row of long output is far taller than the screen.
        const QRect exposed = event->rect();
        const qreal top = std::max<qreal>(center.y(), exposed.top());
        const qreal bottom = std::min<qreal>(height(), exposed.bottom() + 1);
        // In short strips: Qt blends a translucent fill of more than about a
        // hundred spans (two per line here) on its thread pool, and waking it
        // costs far more than the line.
        constexpr qreal strip = 16;
        const QColor color = withOpacity(m_themeManager->mutedColor(), 0.2);
        for (qreal y = top; y < bottom; y += strip)
            painter.fillRect(QRectF(center.x() - 0.5, y, 1, std::min(strip, bottom - y)), color);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(dotColor(), animatedDotOpacity()));
    painter.drawEllipse(QRectF(center.x() - dotDiameter / 2.0, dotTop, dotDiameter, dotDiameter));
}

} // namespace Pemrox
