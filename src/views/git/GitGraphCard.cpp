/*
 * Shows a commit graph as a header with a count above a list whose rows are painted on demand. The
 * constructor builds the widgets once; a new record replaces m_data, and applyData() passes the
 * new count to label and list. For a row the list calls paintRow(), which draws the strokes with
 * paintGraphCell() and then two lines of text beside them. hashBadgeRect() and refsBadgeRect()
 * measure with a null painter, so painting and outside callers share one geometry. The row height
 * is fixed in the constructor from the same fonts and paddings that paintRow() uses, so these have
 * to change together.
 */
#include "views/git/GitGraphCard.h"

#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

constexpr int textTop = 4;    // the text block's padding above
constexpr int textLeading = 4; // and on its leading side
constexpr int lineSpacing = 2;
const QMarginsF hashPadding(2, 2, 2, 2);
const QMarginsF refsPadding(4, 1, 4, 1);

QFont hashFont() { return monoCardFont(11); }
QFont refsFont() { return cardFont(10, QFont::Bold); }
QFont subjectFont() { return cardFont(12); }
QFont detailFont() { return cardFont(10); }

// The tallest of hash badge, refs badge and subject, rounded up to whole points. The refs badge
// counts even for rows without one, so the second line sits at the same height in all rows.
int firstLineHeight()
{
    return int(std::ceil(std::max({QFontMetricsF(hashFont()).height() + hashPadding.top() + hashPadding.bottom(),
                                   QFontMetricsF(refsFont()).height() + refsPadding.top() + refsPadding.bottom(),
                                   QFontMetricsF(subjectFont()).height()})));
}

int rowHeight()
{
    // With a first line of 18 and details of 12 this is 4 + 18 + 2 + 12 + 4 = 40. The graph cell's
    // height is the lower limit.
    return std::max(GitGraphCard::cellHeight,
                    textTop + firstLineHeight() + lineSpacing + QFontMetrics(detailFont()).height() + textTop);
}

} // namespace

ThemeColorRole graphColumnRole(qsizetype column)
{
    static constexpr ThemeColorRole palette[] = {ThemeColorRole::info,   ThemeColorRole::success,
                                                 ThemeColorRole::warning, ThemeColorRole::purple,
                                                 ThemeColorRole::error,  ThemeColorRole::orange};
    // Column 7 gives 7 % 6 = 1, success. The column must not be negative, as the remainder would
    // then be a negative index.
    return palette[column % 6];
}

void paintGraphCell(QPainter &painter, const QString &graphLine, const ThemeManager &theme, qreal colWidth,
                    qreal rowHeight)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = colWidth;
    const qreal h = rowHeight;
    for (qsizetype i = 0; i < graphLine.size(); ++i) {
        const QChar c = graphLine.at(i);
        // The middle of the column: with columns 10 wide, character 2 has x = 25 and spans 20 to
        // 30.
        const qreal x = qreal(i) * w + w / 2;
        const QColor color = CardColor::role(graphColumnRole(i)).resolve(theme);
        if (c == u'*') {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // The dot keeps its size of 8 whatever the column width.
            painter.drawEllipse(QRectF(x - 4, h / 2 - 4, 8, 8));
            continue;
        }
        QLineF line;
        // The painter's y grows downwards, so "/" starts at the top right of its column and ends
        // at the bottom left. Both diagonals meet the column's edges, where a neighbouring stroke
        // can join them.
        if (c == u'|')
            line = QLineF(x, 0, x, h);
        else if (c == u'/')
            line = QLineF(x + w / 2, 0, x - w / 2, h);
        else if (c == u'\\')
            line = QLineF(x - w / 2, 0, x + w / 2, h);
        else if (c == u'_')
            line = QLineF(x - w / 2, h / 2, x + w / 2, h / 2);
        else
            continue;
        // Set for each stroke, because a dot leaves the painter without a pen. Flat caps end a
        // line exactly at the cell's edge.
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(line);
    }
    painter.restore();
}

GitGraphCard::GitGraphCard(const GitGraphData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardFrameStyle style;
    style.radius = 10;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outerPadding = QMargins(8, 0, 8, 0);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new GitSymbol(theme, u"arrow.triangle.branch"_qs, 16, CardColor::role(ThemeColorRole::accent)));
    row->addWidget(new CardLabel(theme, u"Commit Graph"_qs, CardColor::role(ThemeColorRole::text),
                                 cardFont(14, QFont::Bold)));
    row->addStretch();
    // Left empty here; applyData() at the end of the constructor sets the text.
    m_count = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11));
    row->addWidget(m_count);
    frame->setHeader(header);

    auto *listBox = new QWidget;
    auto *listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 4, 0, 4);
    m_list = new LazyListView(theme);
    m_list->setRowHeight(rowHeight());
    // The 8 is the list box's margin of 4 above and below. With rows 40 high, 392 / 40 gives 9
    // whole rows, so the box takes 368 of the 400. At least one row is shown. The row height has
    // to be set before it is read back here.
    m_list->setMaximumVisibleRows(std::max(1, (maximumListHeight - 8) / m_list->rowHeight()));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setPaintRow([this](QPainter &painter, qsizetype index, const QRect &rect, LazyListView::RowState) {
        paintRow(painter, index, rect);
    });
    listLayout->addWidget(m_list);
    frame->body()->addWidget(listBox);
    applyData();
}

void GitGraphCard::setRecord(const GitGraphData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    applyData();
}

void GitGraphCard::applyData()
{
    m_count->setText(u"%1 commits"_qs.arg(m_data.commits.size()));
    m_list->setRowCount(m_data.commits.size());
    // A record with the same number of rows can still hold other commits, so the visible rows are
    // repainted in any case.
    m_list->viewport()->update();
    updateGeometry();
}

// Does not check the row; both callers do that first. In a row starting at x = 0 the badge starts
// at 60 + 4 = 64.
QRectF GitGraphCard::hashBadgeRect(qsizetype row, const QRect &rowRect) const
{
    const QPointF origin(rowRect.left() + cellWidth + textLeading, rowRect.top() + textTop);
    return paintPill(nullptr, origin, m_data.commits[row].shortHash, hashFont(), {}, {}, hashPadding, 3);
}

QRectF GitGraphCard::refsBadgeRect(qsizetype row, const QRect &rowRect) const
{
    // This can be called from outside with any row, so it checks the range itself.
    if (row < 0 || row >= m_data.commits.size())
        return {};
    const auto &refs = m_data.commits[row].refs;
    if (!refs || refs->isEmpty())
        return {};
    const QRectF hash = hashBadgeRect(row, rowRect);
    // Follows the hash with a gap of 8: a hash badge from 64 that is 50 wide puts the refs at 122.
    const QPointF origin(hash.right() + 8, rowRect.top() + textTop);
    return paintPill(nullptr, origin, *refs, refsFont(), {}, {}, refsPadding, 3);
}

void GitGraphCard::paintRow(QPainter &painter, qsizetype index, const QRect &rect) const
{
    if (index < 0 || index >= m_data.commits.size())
        return;
    const GitGraphCommit &commit = m_data.commits[index];
    const auto color = [this](ThemeColorRole role, qreal opacity = 1) {
        return CardColor::role(role, opacity).resolve(m_theme);
    };
    painter.fillRect(rect, color(ThemeColorRole::text, 0.01));

    painter.save();
    // Cuts a wide graph at the cell, which has room for six columns of 10. The clip is set before
    // translate() because the rectangle is in the list's coordinates.
    painter.setClipRect(QRect(rect.left(), rect.top(), cellWidth, cellHeight));
    painter.translate(rect.topLeft());
    paintGraphCell(painter, commit.graphLine, m_theme, 10, cellHeight);
    // Drops the clip and the translation together; the texts below use the list's coordinates and
    // lie outside the clip.
    painter.restore();

    // A row without a commit is its graph cell alone.
    if (!commit.refs && commit.message.isEmpty() && commit.author.isEmpty() && commit.date.isEmpty())
        return;

    const int lineOne = firstLineHeight();
    const QRectF hash = hashBadgeRect(index, rect);
    paintPill(&painter, hash.topLeft(), commit.shortHash, hashFont(), color(ThemeColorRole::muted),
              color(ThemeColorRole::background, 0.7), hashPadding, 3);
    qreal x = hash.right() + 8;
    // The rectangle is non-empty only if commit.refs is set and has text, so it can be
    // dereferenced below. Without refs, x stays right after the hash and the subject moves up to
    // it.
    if (const QRectF refs = refsBadgeRect(index, rect); !refs.isEmpty()) {
        QColor fill = SystemColor::yellow;
        fill.setAlphaF(0.2f);
        paintPill(&painter, refs.topLeft(), *commit.refs, refsFont(), SystemColor::yellow, fill, refsPadding, 3);
        x = refs.right() + 8;
    }
    const int right = rect.right() - 8;
    painter.setFont(subjectFont());
    painter.setPen(color(ThemeColorRole::text));
    // On a narrow row the badges can reach past the right edge; the width then stops at 0 instead
    // of turning negative.
    const QRectF subject(x, rect.top() + textTop, std::max(0.0, right - x), lineOne);
    painter.drawText(subject, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(subjectFont()).elidedText(commit.message, Qt::ElideRight, int(subject.width())));

    const QFontMetrics detail(detailFont());
    qreal y = rect.top() + textTop + lineOne + lineSpacing;
    // x goes back to the start of the text block for the second line, level with the hash badge.
    x = rect.left() + cellWidth + textLeading;
    painter.setFont(detailFont());
    // Draws one piece of the second line and moves x past it, so the order of the calls is the
    // order on screen. An author 40 wide at 64 puts the dot at 64 + 40 + 8 = 112. The rectangle
    // has one spare point of width for the text.
    const auto drawPart = [&](const QString &text, ThemeColorRole role) {
        painter.setPen(color(role));
        const int width = detail.horizontalAdvance(text);
        painter.drawText(QRectF(x, y, width + 1, detail.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += width + 8;
    };
    drawPart(commit.author, ThemeColorRole::accent);
    drawPart(u"•"_qs, ThemeColorRole::muted);
    drawPart(commit.date, ThemeColorRole::muted);
}

} // namespace Pemrox
