/*
 * Paints a shortened copy of the label's text at each repaint, leaving text() whole, and allows
 * layouts to shrink it below its full width.
 */
#include "views/kit/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace Pemrox {

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : QLabel(text, parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // Long texts can shrink to the width of three ellipses; a text narrower than that keeps its
    // own width.
    const int shortest = std::min(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(u"…"_qs) * 3);
    return QSize(shortest, metrics.height());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), m_mode, area.width());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, int(alignment() | Qt::AlignVCenter) & ~Qt::AlignTop, shown);
}

} // namespace Pemrox
