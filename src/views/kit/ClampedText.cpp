/*
 * Wraps plain text to a limited number of lines and paints them. clampLines() does the layout, and
 * both heightForWidth() and paintEvent() reach it through lines(), so the measured height and the
 * painted lines agree at the same width. Nothing is cached: each call lays the text out again from
 * the current text and font.
 */
#include "views/kit/ClampedText.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace Pemrox {

namespace {

constexpr int preferredWidth = 420;

} // namespace

ClampedText::ClampedText(int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void ClampedText::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ClampedText::lines(int width) const
{
    return clampLines(m_text, font(), width, m_maxLines);
}

QStringList ClampedText::clampLines(const QString &source, const QFont &font, int width, int maxLines)
{
    QStringList result;
    if (source.isEmpty() || width <= 0)
        return result;
    QString text = source;
    text.replace(u"\r\n"_qs, u"\n"_qs);
    // QTextLayout breaks lines at the Unicode separator, not at "\n". "\r\n" is reduced first so
    // that it gives one break.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (result.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString piece = text.mid(line.textStart(), line.textLength());
        const bool hardBreak = piece.endsWith(QChar::LineSeparator);
        // The separator counts towards the line's length but must not be drawn.
        if (hardBreak)
            piece.chop(1);
        const int end = line.textStart() + line.textLength();
        // With maxLines 2, "a\nb\nc" reaches this at its second line: that line ends at 4 of 5
        // characters, so "b…" is shown.
        if (result.size() == maxLines - 1 && end < text.size()) {
            // The last line shown ends in an ellipsis: after its own text when
            // a line break cut it, else where the rest stops fitting.
            const QFontMetrics metrics(font);
            const QString marked = piece.trimmed() + u"…"_qs;
            if (hardBreak && metrics.horizontalAdvance(marked) <= width) {
                piece = marked;
            } else {
                // Elides from the line's start through all the remaining text, so part of a word
                // that wrapped can still fill the width. Separators become spaces to keep it on
                // one line.
                QString rest = text.mid(line.textStart());
                rest.replace(QChar::LineSeparator, u' ');
                piece = metrics.elidedText(rest, Qt::ElideRight, width);
            }
        }
        result.append(piece.trimmed());
    }
    layout.endLayout();
    return result;
}

int ClampedText::heightForWidth(int width) const
{
    // Empty text yields no lines but still takes the height of one.
    const auto count = std::max<qsizetype>(1, lines(width).size());
    return int(count) * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    const int width = std::min(preferredWidth, fontMetrics().horizontalAdvance(m_text) + 1);
    // The height is always measured at the preferred width, even when the hinted width is smaller;
    // a layout gets the real height from heightForWidth().
    return {std::max(width, 40), heightForWidth(preferredWidth)};
}

QSize ClampedText::minimumSizeHint() const
{
    return {40, fontMetrics().lineSpacing()};
}

void ClampedText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    // drawText() takes the baseline, so the first line starts one ascent down.
    int y = metrics.ascent();
    for (const QString &line : lines(width())) {
        painter.drawText(0, y, line);
        y += metrics.lineSpacing();
    }
}

} // namespace Pemrox
