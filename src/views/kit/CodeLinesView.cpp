/*
 * Draws monospaced text on a grid of fixed cells and maps pixels back to line and column with the
 * same arithmetic. New lines get their tabs expanded once, then the scroll ranges and size hints
 * are refreshed. Visual rows are cached in m_rowStarts, so updateRowStarts() has to run before
 * lineOfRow(); changes of text, font or wrapping set m_rowColumns to -1 to force a rebuild.
 * m_heightForWidth is a second cache, dropped by those changes and by a new gutter count or cap.
 * Mouse selection and select-all end in setSelection(), which keeps both ends inside the text.
 */
#include "views/kit/CodeLinesView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

constexpr int gutterPadding = 8;
constexpr int textPadding = 8;
constexpr int tabWidth = 4;

// Expands tabs to the next multiple of tabWidth, moving the runs with the text.
void expandTabs(CodeLine &line)
{
    if (!line.text.contains(u'\t'))
        return;
    QString result;
    result.reserve(line.text.size() + 8);
    // Maps each old column to its new one, with one extra entry for the end of the text so that a
    // run's exclusive end can be looked up too. For "a\tb" it becomes 0, 1, 4, 5: a run covering
    // just the tab (start 1, length 1) grows to length 3.
    std::vector<qsizetype> moved(line.text.size() + 1);
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        moved[i] = result.size();
        const QChar c = line.text[i];
        if (c == u'\t')
            result.append(QString(tabWidth - result.size() % tabWidth, u' '));
        else
            result.append(c);
    }
    moved[line.text.size()] = result.size();
    for (CodeRun &run : line.runs) {
        // The end is taken from the old start, so it has to be read before run.start is
        // overwritten. Runs reaching past the text are cut at its end.
        const qsizetype end = std::min(run.start + run.length, line.text.size());
        run.start = moved[std::min(run.start, line.text.size())];
        run.length = moved[end] - run.start;
    }
    line.text = std::move(result);
}

} // namespace

CodeLinesView::CodeLinesView(ThemeManager &theme, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_theme(&theme)
    , m_font(monoCardFont(12))
{
    setFrameShape(QFrame::NoFrame);
    // Keys reach the lines only through their card, never by a click of their own.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    updateMetrics();
    // The viewport is the receiver because the lines are painted there. Colours are resolved
    // during painting, so a repaint is enough to pick up a new theme.
    connect(&theme, &ThemeManager::appearanceChanged, viewport(), qOverload<>(&QWidget::update));
}

void CodeLinesView::setLines(std::vector<CodeLine> lines)
{
    m_lines = std::move(lines);
    m_longest = 0;
    int largest = 0;
    for (CodeLine &line : m_lines) {
        // Expansion comes before measuring, since m_longest, the wrapping and the selection
        // columns all count expanded characters.
        expandTabs(line);
        m_longest = std::max(m_longest, line.text.size());
        largest = std::max({largest, line.numbers[0], line.numbers[1]});
    }
    // Every gutter is sized for the largest number in either column: 120 gives three digits.
    // Without numbers it still has room for one.
    m_digits = int(QString::number(std::max(1, largest)).size());
    // The old positions may lie beyond the new text, so the selection starts again at the first
    // character.
    m_anchor = m_cursor = {};
    // No real column count is -1, so the next updateRowStarts() rebuilds even when the width and
    // the number of lines are unchanged but the line lengths are not.
    m_rowColumns = -1;
    m_heightForWidth = {-1, 0};
    updateScrollBars();
    updateGeometry();
    viewport()->update();
}

void CodeLinesView::setWrapping(bool wrap)
{
    if (wrap == m_wrap)
        return;
    m_wrap = wrap;
    m_rowColumns = -1;
    m_heightForWidth = {-1, 0};
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateScrollBars();
    updateGeometry();
    viewport()->update();
}

qsizetype CodeLinesView::wrapColumns(int viewWidth) const
{
    // A view 100 wide without gutters, at an advance of 7, holds (100 - 8 - 8) / 7 = 12 columns.
    // The floor of 1 keeps very narrow views from giving rowsOf() a zero divisor.
    return std::max<qsizetype>(1, qsizetype((viewWidth - textLeft() - textPadding) / m_advance));
}

qsizetype CodeLinesView::rowsOf(qsizetype line, qsizetype columns) const
{
    const qsizetype length = m_lines[line].text.size();
    // Rounds up: at 12 columns, 24 characters take 2 rows and 25 take 3. An empty line still
    // occupies a row.
    return length == 0 ? 1 : (length + columns - 1) / columns;
}

void CodeLinesView::updateRowStarts() const
{
    // Zero stands for no wrapping, where each line is one row. A resize changes the table only if
    // it changes the number of columns that fit.
    const qsizetype columns = m_wrap ? wrapColumns(viewport()->width()) : 0;
    if (columns == m_rowColumns && m_rowStarts.size() == m_lines.size() + 1)
        return;
    m_rowColumns = columns;
    m_rowStarts.resize(m_lines.size() + 1);
    qint64 row = 0;
    for (qsizetype i = 0; i < lineCount(); ++i) {
        m_rowStarts[i] = row;
        row += m_wrap ? rowsOf(i, columns) : 1;
    }
    // The closing entry holds the total, so the table is never empty after this call, even without
    // lines.
    m_rowStarts[m_lines.size()] = row;
}

qint64 CodeLinesView::visualRowCount() const
{
    updateRowStarts();
    return m_rowStarts.back();
}

qsizetype CodeLinesView::lineOfRow(qint64 row) const
{
    const auto it = std::upper_bound(m_rowStarts.begin(), m_rowStarts.end() - 1, row);
    return std::max<qsizetype>(0, qsizetype(it - m_rowStarts.begin()) - 1);
}

int CodeLinesView::heightForWidth(int width) const
{
    // This and sizeHint() call each other, but in opposite modes: without wrapping the height
    // comes from there, with wrapping from here, so they do not recurse endlessly.
    if (!m_wrap)
        return sizeHint().height();
    if (m_heightForWidth.first == width)
        return m_heightForWidth.second;
    // Counts rows for the width asked about, which may differ from the current one, and so leaves
    // m_rowStarts alone.
    const qsizetype columns = wrapColumns(width);
    qint64 rows = 0;
    for (qsizetype i = 0; i < lineCount(); ++i)
        rows += rowsOf(i, columns);
    rows = std::max<qint64>(1, rows);
    if (m_maxVisibleLines > 0)
        rows = std::min<qint64>(rows, m_maxVisibleLines);
    // Three rows of 16 pixels give 50. The product is 64-bit and limited to the largest height Qt
    // accepts before it is narrowed to int.
    const int height = int(std::min<qint64>(rows * m_lineHeight + 2, QWIDGETSIZE_MAX));
    m_heightForWidth = {width, height};
    return height;
}

void CodeLinesView::setText(const QString &text, CardColor color)
{
    std::vector<CodeLine> lines;
    // The pieces are views into text; toString() gives each line its own copy. Empty pieces are
    // kept, so "a\n" makes two lines, numbered 1 and 2.
    const auto pieces = QStringView(text).split(u'\n');
    lines.reserve(pieces.size());
    int number = 0;
    for (const QStringView piece : pieces)
        lines.push_back(CodeLine{piece.toString(), color, CardColor::clear(), {++number, 0}});
    setLines(std::move(lines));
}

void CodeLinesView::setGutterCount(int count)
{
    // A CodeLine has two number slots, and painting indexes them by gutter, so the count must not
    // exceed 2.
    m_gutters = std::clamp(count, 0, 2);
    // Gutters take width from the text and so change how many rows wrapped lines need.
    m_heightForWidth = {-1, 0};
    updateScrollBars();
    viewport()->update();
}

void CodeLinesView::setCodeFont(const QFont &font)
{
    m_font = font;
    updateMetrics();
    updateScrollBars();
    updateGeometry();
    viewport()->update();
}

void CodeLinesView::setMaximumVisibleLines(int lines)
{
    // The cap only limits the height hints; the scroll range still covers all rows.
    m_maxVisibleLines = std::max(0, lines);
    m_heightForWidth = {-1, 0};
    updateGeometry();
}

void CodeLinesView::updateMetrics()
{
    const QFontMetricsF metrics(m_font);
    // One advance serves as the cell width for all characters. The minimum of 1 also keeps the
    // divisions by it valid.
    m_advance = std::max(1.0, metrics.horizontalAdvance(u'M'));
    m_lineHeight = int(std::ceil(metrics.height())) + 2;
    m_ascent = int(std::ceil(metrics.ascent())) + 1;
    m_rowColumns = -1;
    m_heightForWidth = {-1, 0};
}

int CodeLinesView::gutterWidth() const
{
    return int(std::ceil(m_digits * m_advance)) + 2 * gutterPadding;
}

int CodeLinesView::textLeft() const
{
    // With two gutters of three digits at an advance of 7, each is 21 + 16 = 37 wide and the text
    // starts at 82.
    return m_gutters * gutterWidth() + textPadding;
}

void CodeLinesView::updateScrollBars()
{
    // Calculated in 64 bits, because many rows can exceed the int range of a scroll bar; the
    // maximum is clipped below.
    const qint64 total = visualRowCount() * m_lineHeight;
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, int(std::min<qint64>(std::max<qint64>(0, total - viewport()->height()), INT_MAX)));
    vertical->setPageStep(viewport()->height());
    vertical->setSingleStep(m_lineHeight);
    // Wrapped text has no sideways extent, so the zero width empties the horizontal range and
    // resets its value.
    const int width = m_wrap ? 0 : textLeft() + int(std::ceil(m_longest * m_advance)) + textPadding;
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, width - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(int(m_advance * 4));
}

QSize CodeLinesView::sizeHint() const
{
    qsizetype lines = std::max<qsizetype>(1, lineCount());
    if (m_maxVisibleLines > 0)
        lines = std::min<qsizetype>(lines, m_maxVisibleLines);
    int height = int(lines * m_lineHeight) + 2;
    if (m_wrap)
        height = heightForWidth(std::max(width(), textLeft() + 40));
    // The preferred width stops at 100 characters; longer lines are reached by scrolling and do
    // not widen the layout.
    const int width = textLeft() + int(std::ceil(std::min<qsizetype>(m_longest, 100) * m_advance)) + textPadding;
    // Leaves room for the horizontal bar so that it does not cover the last line. This relies on
    // the range set by the latest updateScrollBars().
    if (horizontalScrollBar()->maximum() > 0)
        height += horizontalScrollBar()->sizeHint().height();
    return {width, height};
}

QSize CodeLinesView::minimumSizeHint() const
{
    return {textLeft() + 40, std::min(sizeHint().height(), m_lineHeight * 3)};
}

void CodeLinesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

std::pair<CodeLinesView::Position, CodeLinesView::Position> CodeLinesView::selection() const
{
    // The anchor may come after the cursor when dragging backwards; callers get the two in text
    // order, as copies.
    return std::minmax(m_anchor, m_cursor);
}

void CodeLinesView::setSelection(Position from, Position to)
{
    // The line is clamped first because the column limit depends on it. A column equal to the text
    // size is valid and means the end of the line.
    const auto clampPosition = [this](Position p) {
        if (m_lines.empty())
            return Position{};
        p.line = std::clamp<qsizetype>(p.line, 0, lineCount() - 1);
        p.column = std::clamp<qsizetype>(p.column, 0, m_lines[p.line].text.size());
        return p;
    };
    m_anchor = clampPosition(from);
    m_cursor = clampPosition(to);
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CodeLinesView::selectAll()
{
    if (m_lines.empty())
        return;
    setSelection({0, 0}, {lineCount() - 1, m_lines.back().text.size()});
}

void CodeLinesView::clearSelection()
{
    // Collapses to the cursor, which also becomes the anchor for a later Shift+click.
    setSelection(m_cursor, m_cursor);
}

QString CodeLinesView::selectedText() const
{
    const auto [from, to] = selection();
    if (from == to || m_lines.empty())
        return {};
    QStringList pieces;
    for (qsizetype line = from.line; line <= to.line; ++line) {
        const QString &text = m_lines[line].text;
        // Only the first and last lines are cut. Selecting from column 1 of "abc" to column 2 of
        // "def" yields "bc\nde"; on a single line both cuts apply.
        const qsizetype start = line == from.line ? from.column : 0;
        const qsizetype end = line == to.line ? to.column : text.size();
        pieces.append(text.mid(start, end - start));
    }
    return pieces.join(u'\n');
}

bool CodeLinesView::copySelection()
{
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    return true;
}

CodeLinesView::Position CodeLinesView::positionAt(QPoint point) const
{
    if (m_lines.empty())
        return {};
    updateRowStarts();
    const qint64 y = qint64(verticalScrollBar()->value()) + point.y();
    // Points above the first row or below the last take the nearest row, so a drag can leave the
    // view and still give a valid position.
    const qint64 row = std::clamp<qint64>(y / m_lineHeight, 0, m_rowStarts.back() - 1);
    const qsizetype line = lineOfRow(row);
    const qreal x = point.x() + horizontalScrollBar()->value() - textLeft();
    qsizetype begin = 0;
    qsizetype end = m_lines[line].text.size();
    if (m_wrap) {
        // On a wrapped row, columns count from the start of the line: the third row at 12 columns
        // begins at 24.
        begin = qsizetype(row - m_rowStarts[line]) * m_rowColumns;
        end = std::min(end, begin + m_rowColumns);
    }
    // Rounds to the nearest boundary between characters: at an advance of 7, x = 10 gives column 1
    // and x = 11 gives column 2.
    const qsizetype column = std::clamp<qsizetype>(begin + qsizetype(std::lround(x / m_advance)), begin, end);
    return {line, column};
}

// Draws columns from up to, but not including, to. The origin is where column 0 of the whole line
// would sit on the baseline, even if that is outside the view.
void CodeLinesView::paintSegment(QPainter &painter, const CodeLine &line, qsizetype from, qsizetype to,
                                 QPointF origin, const QRectF &rowRect) const
{
    const ThemeManager &theme = *m_theme;
    if (line.runs.empty()) {
        painter.setPen(line.color.resolve(theme));
        painter.drawText(origin + QPointF(from * m_advance, 0), line.text.mid(from, to - from));
        return;
    }
    // Gaps between runs take the line's colour.
    qsizetype at = from;
    const auto draw = [&](qsizetype start, qsizetype end, const CodeRun *run) {
        // Clips runs and gaps alike to the segment; a run crossing a wrap is drawn in part on each
        // row.
        start = std::max(start, from);
        end = std::min(end, to);
        if (start >= end)
            return;
        const QPointF point = origin + QPointF(start * m_advance, 0);
        if (run) {
            const QColor background = run->background.resolve(theme);
            if (background.alpha() > 0)
                painter.fillRect(QRectF(point.x(), rowRect.top(), (end - start) * m_advance, rowRect.height()),
                                 background);
            QFont font = m_font;
            font.setBold(run->bold && !run->italic);
            font.setItalic(run->italic);
            font.setUnderline(run->underline);
            painter.setFont(font);
            painter.setPen(run->color.resolve(theme));
        } else {
            painter.setFont(m_font);
            painter.setPen(line.color.resolve(theme));
        }
        painter.drawText(point, line.text.mid(start, end - start));
    };
    // Finds the first run ending after from, which needs the runs sorted and not overlapping. From
    // column 5, a run over 0 to 4 is skipped and one over 6 to 9 is found, with column 5 drawn as
    // a gap.
    auto it = std::upper_bound(line.runs.begin(), line.runs.end(), from,
                               [](qsizetype value, const CodeRun &run) { return value < run.start + run.length; });
    for (; it != line.runs.end() && it->start < to; ++it) {
        draw(at, it->start, nullptr);
        draw(it->start, it->start + it->length, &*it);
        at = std::max(at, it->start + it->length);
    }
    draw(at, to, nullptr);
    // The next row without runs and the gutter numbers draw with whatever font is set, so a run's
    // style must not stay behind.
    painter.setFont(m_font);
}

void CodeLinesView::paintEvent(QPaintEvent *event)
{
    if (!m_theme || m_lines.empty())
        return;
    const ThemeManager &theme = *m_theme;
    updateRowStarts();
    QPainter painter(viewport());
    painter.setFont(m_font);
    const int scrollX = horizontalScrollBar()->value();
    const qint64 scrollY = verticalScrollBar()->value();
    const QRect dirty = event->rect();
    const qint64 totalRows = m_rowStarts.back();
    // Only rows touching the dirty area are painted; the limit covers a view taller than its
    // lines.
    const qint64 firstRow = std::min<qint64>(totalRows - 1, (scrollY + std::max(0, dirty.top())) / m_lineHeight);
    const qint64 lastRow = std::min<qint64>(totalRows - 1, (scrollY + dirty.bottom()) / m_lineHeight);
    const qsizetype first = lineOfRow(firstRow);
    const qsizetype last = lineOfRow(lastRow);
    // Covers this paint event alone, which may be a partial repaint of the view.
    m_lastPainted = {first, last};
    const int width = viewport()->width();
    const int left = textLeft();
    const int gutter = gutterWidth();
    // The characters in view of every row.
    const qsizetype firstColumn = m_wrap ? 0 : qsizetype(std::max(0, scrollX - left) / m_advance);
    const qsizetype columns = m_wrap ? m_rowColumns : qsizetype(width / m_advance) + 2;
    const auto [from, to] = selection();
    const QColor selectionColor = withOpacity(theme.accentColor(), 0.3);
    const QColor numberColor = withOpacity(theme.mutedColor(), 0.6);
    for (qint64 row = firstRow; row <= lastRow; ++row) {
        const qsizetype index = lineOfRow(row);
        const CodeLine &line = m_lines[index];
        const int top = int(row * m_lineHeight - scrollY);
        // The part of the line on this row.
        const qsizetype rowBegin = m_wrap ? qsizetype(row - m_rowStarts[index]) * columns : 0;
        const qsizetype rowEnd = m_wrap ? std::min(line.text.size(), rowBegin + columns) : line.text.size();
        // Shifted so that column rowBegin lands at the text's left edge. For row start 12, left 8
        // and advance 7 the origin is -76, and -76 + 84 = 8.
        const qreal originX = left - scrollX - rowBegin * m_advance;
        const QColor background = line.background.resolve(theme);
        if (background.alpha() > 0)
            painter.fillRect(QRect(0, top, width, m_lineHeight), background);
        if (from != to && index >= from.line && index <= to.line) {
            const qsizetype start = std::max(rowBegin, index == from.line ? from.column : 0);
            const bool lastRowOfLine = rowEnd == line.text.size();
            // Lines before the selection's last get one extra cell for the line break, which also
            // makes selected empty lines visible. On a wrapped line, only its final row gets that
            // cell.
            const qsizetype end = std::min(index == to.line ? to.column : line.text.size() + 1,
                                           lastRowOfLine ? line.text.size() + 1 : rowEnd);
            if (end > start)
                painter.fillRect(QRectF(originX + start * m_advance, top, (end - start) * m_advance, m_lineHeight),
                                 selectionColor);
        }
        const qsizetype begin = std::clamp(rowBegin + firstColumn, rowBegin, rowEnd);
        const qsizetype stop = std::min(rowEnd, begin + columns);
        if (begin < stop)
            paintSegment(painter, line, begin, stop, QPointF(originX, top + m_ascent),
                         QRectF(0, top, width, m_lineHeight));
    }
    // The gutters stay in place while the text scrolls sideways.
    if (m_gutters > 0) {
        painter.fillRect(QRect(0, 0, m_gutters * gutter, viewport()->height()), withOpacity(Qt::black, 0.15));
        painter.setPen(numberColor);
        // Goes by line rather than row, so a wrapped line shows its number once, beside its first
        // row, which may be scrolled out above.
        for (qsizetype index = first; index <= last; ++index) {
            const int top = int(m_rowStarts[index] * m_lineHeight - scrollY);
            for (int g = 0; g < m_gutters; ++g) {
                const int number = m_lines[index].numbers[g];
                if (number > 0)
                    painter.drawText(QRect(g * gutter + gutterPadding, top, gutter - 2 * gutterPadding, m_lineHeight),
                                     Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
            }
        }
    }
}

void CodeLinesView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const Position at = positionAt(event->position().toPoint());
    if (event->modifiers().testFlag(Qt::ShiftModifier))
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
}

void CodeLinesView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons().testFlag(Qt::LeftButton))
        setSelection(m_anchor, positionAt(event->position().toPoint()));
}

void CodeLinesView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // Other keys keep the scroll area's own handling.
    QAbstractScrollArea::keyPressEvent(event);
}

} // namespace Pemrox
