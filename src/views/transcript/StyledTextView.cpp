#include "views/transcript/StyledTextView.h"

#include "views/transcript/TextSelection.h"

#include "appearance/EmojiText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace Pemrox {

namespace {

bool breaksSpan(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

} // namespace

StyledTextView::StyledTextView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFaces(font());
}

StyledTextView::~StyledTextView() = default;

void StyledTextView::setStyledText(AttributedText text)
{
    const qint64 rows = rowCount();
    const int widest = m_lines.maxColumns();
    m_lines.setText(std::move(text));
    if (rows != rowCount() || (!m_wrapping && widest != m_lines.maxColumns()))
        updateGeometry();
    m_shownRange.reset();
    update();
}

void StyledTextView::replaceLastLine(const AttributedText &tail)
{
    changeLastLines([&] { m_lines.replaceLastLine(tail); });
}

void StyledTextView::appendText(const AttributedText &more)
{
    changeLastLines([&] { m_lines.append(more); });
}

void StyledTextView::changeLastLines(const std::function<void()> &change)
{
    const qint64 rows = rowCount();
    const int widest = m_lines.maxColumns();
    const qsizetype firstChanged = std::max<qsizetype>(0, m_lines.lineCount() - 1);
    change();
    if (rows != rowCount() || (!m_wrapping && widest != m_lines.maxColumns()))
        updateGeometry();
    updateLines(firstChanged, m_lines.lineCount() - 1);
}

void StyledTextView::setScreen(AttributedText text, const std::vector<qsizetype> &changedLines,
                               const std::vector<int> *lineColumns)
{
    const qint64 rows = rowCount();
    const qsizetype lineCount = m_lines.lineCount();
    const int widest = m_lines.maxColumns();
    m_lines.setText(std::move(text), lineColumns);
    if (rows != rowCount() || lineCount != m_lines.lineCount() || (!m_wrapping && widest != m_lines.maxColumns())) {
        updateGeometry();
        update();
        return;
    }
    for (const qsizetype line : changedLines)
        updateLines(line, line);
}

void StyledTextView::updateLines(qsizetype firstLine, qsizetype lastLine)
{
    if (m_lines.lineCount() == 0)
        return;
    const int columns = wrapColumns();
    lastLine = std::min(lastLine, m_lines.lineCount() - 1);
    const qint64 first = m_lines.firstRow(firstLine, columns);
    const qint64 last = lastLine + 1 < m_lines.lineCount() ? m_lines.firstRow(lastLine + 1, columns) - 1
                                                           : m_lines.rowCount(columns) - 1;
    update(rowsRect(first, last));
}

QRect StyledTextView::rowsRect(qint64 firstRow, qint64 lastRow) const
{
    const QRect contents = contentsRect();
    const qint64 top = contents.top() + firstRow * m_lineHeight;
    const qint64 bottom = contents.top() + (lastRow + 1) * m_lineHeight;
    const int clampedTop = int(std::clamp<qint64>(top, 0, height()));
    const int clampedBottom = int(std::clamp<qint64>(bottom, 0, height()));
    return QRect(0, clampedTop, width(), clampedBottom - clampedTop);
}

void StyledTextView::setTextFont(const QFont &font)
{
    CellGlyphs::prepare(font);
    setFaces(font);
}

void StyledTextView::setFaces(const QFont &font)
{
    const auto [plain, bold, italic] = CellGlyphs::faces(font);
    QFont emoji = plain;
    if (const QString family = colorEmojiFamily(); !family.isEmpty()) {
        emoji = QFont(family);
        emoji.setPixelSize(QFontInfo(plain).pixelSize());
    }
    m_fonts = {plain, bold, italic, plain, bold, italic, emoji};
    for (auto &spans : m_spans)
        spans.clear();
    m_fitsGrid.clear();
    // Their pairs are looked for once drawn with, or ahead of it (prepare).
    for (std::size_t i = 0; i < m_cellGlyphs.size(); ++i) {
        m_cellGlyphs[i] = CellGlyphs::of(m_fonts[i]);
        m_faceAscents[i] = QFontMetricsF(m_fonts[i]).ascent();
    }
    for (int i = 3; i < 6; ++i)
        m_fonts[size_t(i)].setUnderline(true);
    const QFontMetricsF metrics(plain);
    m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
    m_ascent = metrics.ascent();
    m_underlinePosition = std::max<qreal>(1, metrics.underlinePos());
    m_lineWidth = std::max<qreal>(1, metrics.lineWidth());
    m_lineHeight = std::max(1, int(std::ceil(metrics.height())));
    m_emojiTop = m_ascent - QFontMetricsF(emoji).ascent();
    updateGeometry();
    update();
}

void StyledTextView::setPrimaryColor(const QColor &color)
{
    if (color == m_primary)
        return;
    m_primary = color;
    update();
}

void StyledTextView::setSelectionColor(const QColor &color)
{
    m_selectionColor = color;
    update();
}

void StyledTextView::setWrapping(bool wrapping)
{
    if (wrapping == m_wrapping)
        return;
    m_wrapping = wrapping;
    updateGeometry();
    update();
}

void StyledTextView::setCellGlyphs(bool enabled)
{
    m_useCellGlyphs = enabled;
    update();
}

void StyledTextView::setSelection(TextSelection *selection, const QString &entryId)
{
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    m_entryId = entryId;
    if (selection)
        connect(selection, &TextSelection::changed, this, &StyledTextView::selectionChanged);
    selectionChanged();
}

void StyledTextView::selectionChanged()
{
    const auto range = m_selection ? m_selection->range(m_entryId) : std::nullopt;
    if (range == m_shownRange)
        return;
    m_shownRange = range;
    update();
}

int StyledTextView::faceOf(const AnsiAttributes &attributes) const
{
    const int face = attributes.isItalic ? 2 : attributes.isBold ? 1 : 0;
    return face + (attributes.isUnderline ? 3 : 0);
}

const QFont &StyledTextView::fontFor(const AnsiAttributes &attributes) const
{
    return m_fonts[size_t(faceOf(attributes))];
}

bool StyledTextView::fitsGrid(QStringView character)
{
    const QString key = character.toString();
    const auto found = m_fitsGrid.constFind(key);
    if (found != m_fitsGrid.cend())
        return *found;
    const qreal advance = QFontMetricsF(m_fonts[0]).horizontalAdvance(key);
    const bool fits = std::abs(advance - 2 * m_cellWidth) < 0.5;
    m_fitsGrid.insert(key, fits);
    return fits;
}

void StyledTextView::drawSpan(QPainter &painter, const QPointF &topLeft, int face, QStringView text)
{
    constexpr qsizetype cacheLimit = 4096;
    QHash<QString, QStaticText> &spans = m_spans[size_t(face)];
    const QString key = text.toString();
    auto found = spans.find(key);
    if (found == spans.end()) {
        if (spans.size() >= cacheLimit)
            spans.clear();
        QStaticText laidOut(key);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(painter.transform(), m_fonts[size_t(face)]);
        found = spans.insert(key, laidOut);
    }
    painter.drawStaticText(topLeft, *found);
}

void StyledTextView::drawCells(QPainter &painter, qreal top, int face, QStringView text, int column)
{
    const qreal left = contentsRect().left();
    if (!m_useCellGlyphs) {
        drawSpan(painter, QPointF(left + column * m_cellWidth, top), face, text);
        return;
    }
    CellGlyphs &glyphs = *m_cellGlyphs[size_t(face)];
    // The span's characters with their cells and glyphs.
    std::vector<Cell> &cells = m_cells;
    cells.clear();
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        char32_t codePoint = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            codePoint = QChar::surrogateToUcs4(c, text[i + 1].unicode());
        Cell cell{i, column, codePoint, false, false, false, false};
        const int width = columnsAt(text, i, column);
        column += width;
        if (width > 0) {
            cell.alone = glyphs.glyph(codePoint).drawable();
        } else if (!cells.empty()) {
            cells.back().alone = false; // marks and joiners go with their character
        }
        if (!cells.empty() && cells.back().alone && cell.alone) {
            cells.back().joinsNext = glyphs.joined(cells.back().codePoint, codePoint);
            cells.back().continues = glyphs.continues(cells.back().codePoint, codePoint);
        }
        cells.push_back(cell);
    }
    // Characters linked by what may continue a ligature are shaped together
    // where two of them join.
    for (std::size_t k = 0; k < cells.size();) {
        std::size_t end = k;
        bool joins = false;
        while (cells[end].continues) {
            joins = joins || cells[end].joinsNext;
            ++end;
        }
        for (std::size_t i = k; i <= end; ++i)
            cells[i].drawnAlone = cells[i].alone && !joins;
        k = end + 1;
    }
    const qreal baseline = top + m_faceAscents[size_t(face)];
    const auto startOf = [&](std::size_t k) { return k < cells.size() ? cells[k].start : text.size(); };
    for (std::size_t k = 0; k < cells.size();) {
        if (cells[k].drawnAlone) {
            const CellGlyphs::Glyph glyph = glyphs.glyph(cells[k].codePoint);
            const std::size_t font = std::size_t(glyph.font);
            if (m_glyphBatches.size() <= font)
                m_glyphBatches.resize(font + 1);
            m_glyphBatches[font].first.append(glyph.index);
            m_glyphBatches[font].second.append(QPointF(left + cells[k].column * m_cellWidth, baseline));
            ++k;
            continue;
        }
        // Shaped together with what it joins, marks, and characters that
        // need shaping next to it.
        const std::size_t first = k;
        for (++k; k < cells.size() && !cells[k].drawnAlone; ++k) {
            const Cell &previous = cells[k - 1];
            if (!previous.continues && (previous.alone || cells[k].alone))
                break;
        }
        const qsizetype from = cells[first].start;
        drawSpan(painter, QPointF(left + cells[first].column * m_cellWidth, top), face,
                 text.sliced(from, startOf(k) - from));
    }
    for (std::size_t font = 0; font < m_glyphBatches.size(); ++font) {
        auto &[indexes, positions] = m_glyphBatches[font];
        if (indexes.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(glyphs.rawFont(qint32(font)));
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(), run);
        indexes.clear();
        positions.clear();
    }
}

int StyledTextView::columnsForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return std::max(1, int(std::floor((width - margins.left() - margins.right()) / m_cellWidth)));
}

int StyledTextView::wrapColumns() const
{
    return m_wrapping ? columnsForWidth(width()) : 0;
}

int StyledTextView::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const qint64 rows = m_lines.rowCount(m_wrapping ? columnsForWidth(width) : 0);
    return int(std::min<qint64>(rows * m_lineHeight + margins.top() + margins.bottom(), QWIDGETSIZE_MAX));
}

QSize StyledTextView::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int widthHint = int(std::ceil(m_lines.maxColumns() * m_cellWidth)) + margins.left() + margins.right();
    const int w = m_wrapping && width() > 0 ? width() : widthHint;
    return QSize(m_wrapping ? std::min(widthHint, 640) : widthHint, heightForWidth(w));
}

QSize StyledTextView::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int w = m_wrapping ? int(std::ceil(m_cellWidth)) : sizeHint().width();
    return QSize(w + margins.left() + margins.right(), m_lineHeight + margins.top() + margins.bottom());
}

void StyledTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

StyledTextView::Segment StyledTextView::segmentOfRow(qint64 row, int columns) const
{
    const qsizetype line = m_lines.lineOfRow(row, columns);
    const qint64 index = row - m_lines.firstRow(line, columns);
    if (index == 0 && (columns <= 0 || m_lines.lineColumns(line) <= columns))
        return {m_lines.lineStart(line), m_lines.lineEnd(line)};
    const std::vector<qsizetype> starts = m_lines.rowStarts(line, columns);
    const std::size_t at = std::min<std::size_t>(std::size_t(index), starts.size() - 1);
    const qsizetype end = at + 1 < starts.size() ? starts[at + 1] : m_lines.lineEnd(line);
    return {starts[at], end};
}

std::pair<qsizetype, qsizetype> StyledTextView::rowRange(qint64 row) const
{
    if (row < 0 || row >= rowCount())
        return {0, 0};
    const Segment segment = segmentOfRow(row, wrapColumns());
    return {segment.start, segment.end};
}

QString StyledTextView::rowText(qint64 row) const
{
    const auto [start, end] = rowRange(row);
    return m_lines.text().text.sliced(start, end - start);
}

void StyledTextView::paintEvent(QPaintEvent *event)
{
    if (m_lines.lineCount() == 0)
        return;
    QPainter painter(this);
    const QRect contents = contentsRect();
    const QRect exposed = event->rect();
    const int columns = wrapColumns();
    const qint64 rows = m_lines.rowCount(columns);
    const qint64 first = std::max<qint64>(0, (exposed.top() - contents.top()) / m_lineHeight);
    const qint64 last = std::min<qint64>(rows - 1, (exposed.bottom() - contents.top()) / m_lineHeight);
    if (first > last)
        return;
    // Walk the lines of the exposed rows once, each wrapped line's row starts with it.
    qsizetype line = m_lines.lineOfRow(first, columns);
    qint64 lineFirstRow = m_lines.firstRow(line, columns);
    std::vector<qsizetype> starts = m_lines.rowStarts(line, columns);
    for (qint64 row = first; row <= last; ++row) {
        while (row - lineFirstRow >= qint64(starts.size()) && line + 1 < m_lines.lineCount()) {
            lineFirstRow += qint64(starts.size());
            ++line;
            starts = m_lines.rowStarts(line, columns);
        }
        const std::size_t at = std::size_t(row - lineFirstRow);
        if (at >= starts.size())
            break;
        const qsizetype end = at + 1 < starts.size() ? starts[at + 1] : m_lines.lineEnd(line);
        paintRow(painter, row, {starts[at], end}, contents.top() + qreal(row) * m_lineHeight, m_shownRange);
    }
}

void StyledTextView::paintRow(QPainter &painter, qint64, Segment segment, qreal y,
                              const std::optional<std::pair<qsizetype, qsizetype>> &selected)
{
    ++m_paintedRows;
    const AttributedText &text = m_lines.text();
    const QStringView all(text.text);
    const qreal left = contentsRect().left();
    const auto x = [&](int column) { return left + column * m_cellWidth; };

    // The selection behind the text, line feed included as one more cell.
    if (selected && selected->first <= segment.end && selected->second > segment.start) {
        const qsizetype from = std::max(selected->first, segment.start);
        const qsizetype to = std::min(selected->second, segment.end);
        int fromColumn = 0;
        int toColumn = 0;
        int column = 0;
        for (qsizetype i = segment.start; i < segment.end;) {
            if (i == from)
                fromColumn = column;
            const qsizetype at = i;
            column += columnsAt(all.sliced(0, segment.end), i, column);
            if (at < to)
                toColumn = column;
        }
        if (from >= segment.end)
            fromColumn = column;
        if (selected->second > segment.end && segment.end < all.size() && all[segment.end] == u'\n')
            toColumn = column + 1;
        if (toColumn > fromColumn)
            painter.fillRect(QRectF(x(fromColumn), y, (toColumn - fromColumn) * m_cellWidth, m_lineHeight),
                             m_selectionColor);
    }

    // Emoji sequences are drawn in the colour emoji font, before the text font
    // that has black and white glyphs for some of them.
    std::vector<std::pair<qsizetype, qsizetype>> emoji;
    if (m_fonts[emojiFace] != m_fonts[0])
        emoji = emojiSequences(all.sliced(segment.start, segment.end - segment.start));
    std::size_t nextEmoji = 0;

    std::size_t run = m_lines.runAt(segment.start);
    int column = 0;
    qsizetype i = segment.start;
    while (i < segment.end) {
        // One span: the same run, on the grid (narrow characters only, or one wide one).
        while (run < text.runs.size() && text.runs[run].start + text.runs[run].length <= i)
            ++run;
        const AnsiAttributes attributes = run < text.runs.size() ? text.runs[run].attributes : AnsiAttributes{};
        const qsizetype runEnd =
            run < text.runs.size() ? std::min(segment.end, text.runs[run].start + text.runs[run].length) : segment.end;
        if (breaksSpan(all[i].unicode())) {
            column += columnsAt(all, i, column); // a tab moves on, other controls show nothing
            continue;
        }
        const qsizetype spanStart = i;
        const int spanColumn = column;
        const qsizetype emojiStart = nextEmoji < emoji.size() ? segment.start + emoji[nextEmoji].first : segment.end;
        const qsizetype spanLimit = std::min(runEnd, emojiStart);
        const bool isEmoji = i == emojiStart;
        qsizetype probe = i;
        int width = columnsAt(all, probe, column);
        if (isEmoji) {
            // A whole sequence in the cells of its characters.
            const qsizetype emojiEnd = segment.start + emoji[nextEmoji++].second;
            i = probe;
            column += width;
            while (i < emojiEnd)
                column += columnsAt(all, i, column);
        } else if (width == 2 && !fitsGrid(all.sliced(i, probe - i))) {
            // A wide character whose glyph is not two cells wide stands alone in its cells.
            i = probe;
            column += 2;
            // Marks that follow belong to it.
            while (i < spanLimit && !breaksSpan(all[i].unicode())) {
                qsizetype next = i;
                if (columnsAt(all, next, column) != 0)
                    break;
                i = next;
            }
        } else {
            while (i < spanLimit && !breaksSpan(all[i].unicode())) {
                qsizetype next = i;
                width = columnsAt(all, next, column);
                if (width == 2 && !fitsGrid(all.sliced(i, next - i)))
                    break;
                column += width;
                i = next;
            }
        }
        if (i == spanStart) { // a lone mark at the start of a row
            qsizetype next = i;
            columnsAt(all, next, column);
            i = next;
        }
        const RunStyle style = runStyle(attributes, m_primary);
        if (style.background) {
            painter.fillRect(QRectF(x(spanColumn), y, (column - spanColumn) * m_cellWidth, m_lineHeight),
                             *style.background);
        }
        // Spans are laid out without the underline, which is drawn here across their cells.
        const int face = isEmoji ? emojiFace : faceOf(attributes) % 3;
        const QColor color = style.foreground.value_or(m_primary);
        painter.setFont(m_fonts[size_t(face)]);
        painter.setPen(color);
        if (isEmoji)
            drawSpan(painter, QPointF(x(spanColumn), y + m_emojiTop), face, all.sliced(spanStart, i - spanStart));
        else
            drawCells(painter, y, face, all.sliced(spanStart, i - spanStart), spanColumn);
        if (style.underline) {
            painter.fillRect(QRectF(x(spanColumn), y + m_ascent + m_underlinePosition,
                                    (column - spanColumn) * m_cellWidth, m_lineWidth),
                             color);
        }
    }
}

qsizetype StyledTextView::offsetAt(const QPoint &position) const
{
    const QRect contents = contentsRect();
    const int columns = wrapColumns();
    const qint64 rows = m_lines.rowCount(columns);
    if (m_lines.lineCount() == 0 || position.y() < contents.top())
        return 0;
    const qint64 row = (position.y() - contents.top()) / m_lineHeight;
    if (row >= rows)
        return m_lines.text().text.size();
    const Segment segment = segmentOfRow(row, columns);
    const QStringView all(m_lines.text().text);
    const qreal target = (position.x() - contents.left()) / m_cellWidth;
    int column = 0;
    for (qsizetype i = segment.start; i < segment.end;) {
        const qsizetype at = i;
        const int width = columnsAt(all, i, column);
        if (column + width / 2.0 > target)
            return at;
        column += width;
    }
    return segment.end;
}

void StyledTextView::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT pressed();
    if (event->button() != Qt::LeftButton || !m_selection) {
        QWidget::mousePressEvent(event);
        return;
    }
    const TextSelection::Point point{m_entryId, offsetAt(event->position().toPoint())};
    if (event->modifiers().testFlag(Qt::ShiftModifier) && m_selection->hasSelection())
        m_selection->extendTo(point);
    else
        m_selection->begin(point);
    m_dragging = true;
    event->accept();
}

void StyledTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !m_selection || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (m_selection->hitTest)
        m_selection->dragTo(event->globalPosition().toPoint());
    else
        m_selection->extendTo({m_entryId, offsetAt(event->position().toPoint())});
    event->accept();
}

void StyledTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && event->button() == Qt::LeftButton && m_selection) {
        m_dragging = false;
        m_selection->finish();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void StyledTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selection) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A word: the characters around the point up to blanks.
    const QString &all = m_lines.text().text;
    const qsizetype at = offsetAt(event->position().toPoint());
    const auto isWord = [&](qsizetype i) { return i >= 0 && i < all.size() && !all[i].isSpace(); };
    qsizetype from = at;
    qsizetype to = at;
    while (isWord(from - 1))
        --from;
    while (isWord(to))
        ++to;
    if (to > from) {
        m_selection->begin({m_entryId, from});
        m_selection->extendTo({m_entryId, to});
        m_selection->finish();
    }
    event->accept();
}

void StyledTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(tr("Copy"));
    copy->setEnabled(m_selection && m_selection->hasSelection());
    QAction *paste = menu.addAction(tr("Paste"));
    const QClipboard *clipboard = QGuiApplication::clipboard();
    paste->setEnabled(m_selection && m_selection->onPaste && clipboard && !clipboard->text().isEmpty());
    QPointer<TextSelection> selection = m_selection;
    connect(copy, &QAction::triggered, this, [selection] {
        if (selection)
            selection->copy();
    });
    connect(paste, &QAction::triggered, this, [selection] {
        if (selection)
            selection->pasteFromClipboard();
    });
    menu.exec(event->globalPos());
    event->accept();
}

} // namespace Pemrox
