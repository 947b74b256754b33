/*
 * Lays plain text out on PDF pages in fixed steps. writeTextPdf() keeps one y position, counted in
 * points from the top of the page, and drawLine() turns it into a baseline. When y reaches the
 * bottom margin, the remaining lines go on to a new page.
 */
#include "scripttool/TextPdf.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace Pemrox {

namespace {

constexpr qreal pageWidth = 612;
constexpr qreal pageHeight = 792;
constexpr qreal margin = 50;

QFont pdfFont(qreal points, bool bold)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Text is placed by the top of its line, as the layout above counts.
void drawLine(QPainter &painter, const QFont &font, qreal y, const QString &line)
{
    painter.setFont(font);
    // drawText() takes the baseline, so the font's ascent is added to the top of the line.
    painter.drawText(QPointF(margin, y + QFontMetricsF(font).ascent()), line);
}

} // namespace

bool writeTextPdf(const QString &path, const QString &text, const QString &title)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QPdfWriter writer(info.absoluteFilePath());
    writer.setResolution(72); // one unit a point
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(pageWidth, pageHeight), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(title);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setPen(Qt::black);
    const QFont body = pdfFont(11, false);
    const QFont heading = pdfFont(14, true);

    // An empty text splits into one empty line, so the loop still runs once and draws the title.
    const QStringList lines = text.split(u'\n');
    qsizetype next = 0;
    bool firstPage = true;
    while (next < lines.size()) {
        // The writer already has its first page when painting begins.
        if (!firstPage)
            writer.newPage();
        qreal y = margin;
        if (firstPage) {
            drawLine(painter, heading, y + 15, title);
            y += 40;
        }
        firstPage = false;
        // Lines start from 50 up to just below 742, so a later page holds 50 text lines, the last
        // at 50 + 49 × 14 = 736.
        while (next < lines.size() && y < pageHeight - margin) {
            const QString &line = lines[next++];
            if (line.isEmpty()) {
                y += 12;
                continue;
            }
            drawLine(painter, body, y, line);
            y += 14;
        }
    }
    return painter.end();
}

} // namespace Pemrox
