// The screen operations of the terminal buffer and its public face: what
// each action does to the screen state (characters written with autowrap,
// wide characters and marks, line feeds and scrolling within the margins,
// erase, insert and delete, cursor saves, the alternate screen, resets,
// resize), and publishing (the rows changed, the scrolled rows, the text).
#include "shell/TerminalState.h"

#include "shell/CharacterWidth.h"
#include "shell/TerminalUtf8.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace Pemrox {

namespace {

// The DEC special graphics set for 0x60-0x7E (line drawing).
constexpr char16_t decGraphics[31] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

} // namespace

// Rebuilds the style table from the styles of the cells on both screens
// and of the pen (the scrollback keeps only its text).
void TerminalBuffer::Impl::compactStyles()
{
    const StyleTable old = styles;
    styles.clear();
    std::vector<std::uint16_t> moved(old.size(), 0);
    std::vector<bool> seen(old.size(), false);
    const auto remap = [&](std::uint16_t &index) {
        if (index >= old.size())
            index = 0;
        if (!seen[index]) {
            seen[index] = true;
            moved[index] = styles.indexOf(old[index]);
        }
        index = moved[index];
    };
    for (LineRing *ring : {&main, &alt}) {
        for (qsizetype k = 0; k < ring->size(); ++k) {
            Line &line = (*ring)[k];
            line.runsValid = false; // their styles' indices change
            for (Cell &cell : line.cells)
                remap(cell.style);
        }
    }
    remap(pen.style);
    blankIndex = -1;
}

// --- writing

// A write that starts on the right half of a wide character, or ends on the
// left half of one, blanks the other half.
void TerminalBuffer::Impl::splitWideAt(Line &line, qsizetype column)
{
    const qsizetype size = qsizetype(line.cells.size());
    if (column <= 0 || column >= size)
        return;
    Cell &cell = line.cells[std::size_t(column)];
    if (cell.extra & tailBit) {
        Cell &lead = line.cells[std::size_t(column - 1)];
        lead = Cell{u' ', lead.style, 0};
        cell = Cell{u' ', cell.style, 0};
    }
}

void TerminalBuffer::Impl::wrapIfPending()
{
    if (!wrapPending)
        return;
    wrapPending = false;
    if (!modes.autowrap)
        return;
    Line &line = lineAt(row);
    line.wrapped = true;
    line.runsValid = false;
    col = 0;
    lineFeed();
}

void TerminalBuffer::Impl::writeAscii(const char16_t *chars, qsizetype count)
{
    if (graphics[charset] || modes.insert) {
        for (qsizetype k = 0; k < count; ++k) {
            const char16_t c = chars[k];
            print(graphics[charset] && c >= 0x60 && c <= 0x7E ? decGraphics[c - 0x60] : c, 1);
        }
        return;
    }
    lastPrinted = chars[count - 1];
    while (count > 0) {
        wrapIfPending();
        Line &line = touchRow(row);
        const qsizetype n = std::min<qsizetype>(count, columns - col);
        const qsizetype end = col + n;
        const qsizetype size = qsizetype(line.cells.size());
        if (col < size && (line.cells[std::size_t(col)].extra & tailBit))
            splitWideAt(line, col);
        if (end < size && (line.cells[std::size_t(end)].extra & tailBit))
            splitWideAt(line, end);
        line.makeRoom(col, end);
        putAsciiCells(line.cells.data() + col, chars, n, pen);
        chars += n;
        count -= n;
        if (end >= columns) {
            col = columns - 1;
            wrapPending = true;
            if (!modes.autowrap && count > 0) {
                // The rest overwrites the last column: its last character stays.
                line.cells[std::size_t(columns - 1)] = Cell{chars[count - 1], pen.style, 0};
                count = 0;
            }
        } else {
            col = end;
        }
    }
}

namespace {

// The cells of one character written at col of a row with a spare cell
// after its last column: the halves of wide characters it cuts become blanks.
struct CellPattern
{
    // The pen's cell with the character empty (extra is 0 in the pen), and a tail of it.
    explicit CellPattern(const Cell &pen)
        : style(pen.bits() & ~std::uint64_t(0xFFFFFFFF))
        , tail(style | std::uint64_t(tailBit) << 48)
    {
    }
    std::uint64_t style;
    std::uint64_t tail;
};

[[gnu::always_inline]] inline void putCharacterCells(Cell *cells, qsizetype kept, qsizetype col, int width,
                                                     const CellPattern &pattern, char32_t codePoint)
{
    const qsizetype end = col + width;
    if (col < kept && (cells[col].extra & tailBit)) {
        cells[col - 1] = Cell{u' ', cells[col - 1].style, 0};
        cells[col].extra = 0;
    }
    if (end < kept && (cells[end].extra & tailBit))
        cells[end] = Cell{u' ', cells[end].style, 0};
    // The character, and the cell after it kept or made a tail without a branch
    // (width is 1 or 2 at random in mixed text): hence the spare cell.
    const std::uint64_t word = pattern.style | codePoint;
    std::memcpy(cells + col, &word, sizeof word);
    const std::uint64_t wide = 0 - std::uint64_t(width == 2);
    const std::uint64_t next = (pattern.tail & wide) | (cells[col + 1].bits() & ~wide);
    std::memcpy(cells + col + 1, &next, sizeof next);
}

} // namespace

// Opens the cursor's row for writes of characters that fit on it: its cells
// grown to the edge and a spare one once, kept (the cells that hold
// something) set; closeRow cuts them back and moves the cursor.
Cell *TerminalBuffer::Impl::openRow(qsizetype &kept)
{
    Line &line = touchRow(row);
    line.extend(col);
    kept = qsizetype(line.cells.size());
    line.cells.resize(std::size_t(columns + 1));
    return line.cells.data();
}

void TerminalBuffer::Impl::closeRow(qsizetype kept, qsizetype end, char32_t last)
{
    lineAt(row).cells.resize(std::size_t(kept));
    lastPrinted = last;
    if (end >= columns) {
        col = columns - 1;
        wrapPending = true;
    } else {
        col = end;
    }
}

// Writes characters that fit on the cursor's row without leaving it, one at
// a time, for the decoded text path.
class TerminalBuffer::Impl::FittingWriter
{
public:
    explicit FittingWriter(Impl &impl)
        : d(impl)
        , m_pattern(impl.pen)
    {
    }
    ~FittingWriter() { settle(); }
    // False, with nothing written, when the character takes the full path.
    bool put(char32_t codePoint, int width)
    {
        if (width <= 0 || d.wrapPending || d.modes.insert || d.col + width > d.columns)
            return false;
        if (!m_cells)
            m_cells = d.openRow(m_kept);
        putCharacterCells(m_cells, m_kept, d.col, width, m_pattern, codePoint);
        m_last = codePoint;
        const qsizetype end = d.col + width;
        m_kept = std::max(m_kept, end);
        d.col = end; // the row is closed before anything reads it
        if (end >= d.columns)
            settle();
        return true;
    }
    void settle()
    {
        if (!m_cells)
            return;
        d.closeRow(m_kept, d.col, m_last);
        m_cells = nullptr;
    }

private:
    Impl &d;
    CellPattern m_pattern;
    Cell *m_cells = nullptr;
    qsizetype m_kept = 0;
    char32_t m_last = 0;
};

// Writes the non-ASCII characters from position on, up to the next ASCII
// character; the position after them.
qsizetype TerminalBuffer::Impl::writeNonAscii(const char16_t *data, qsizetype position, qsizetype size)
{
    FittingWriter fitting(*this);
    qsizetype i = position;
    while (i < size && data[i] >= 0x80) {
        char32_t codePoint = data[i++];
        if (QChar::isSurrogate(codePoint)) {
            if (QChar::isLowSurrogate(codePoint))
                continue; // a lone surrogate is not a character
            if (i == size) {
                pendingHighSurrogate = char16_t(codePoint);
                break;
            }
            if (!QChar::isLowSurrogate(data[i]))
                continue;
            codePoint = QChar::surrogateToUcs4(char16_t(codePoint), data[i++]);
        }
        if (codePoint >= 0x80 && codePoint < 0xA0)
            continue; // C1 controls show nothing
        const int width = terminalColumnWidth(codePoint);
        if (fitting.put(codePoint, width))
            continue;
        fitting.settle();
        print(codePoint, width);
    }
    return i;
}

// The value utf8Value gives the character at bytes, found the full way and
// remembered in slot: 0 for bytes that are not a valid character and for
// characters that take no cell (C1 controls, marks) or go the full way.
[[gnu::noinline]] std::uint32_t TerminalBuffer::Impl::rememberUtf8(const unsigned char *bytes, std::uint32_t key,
                                                                   Utf8Memo &slot)
{
    char32_t codePoint;
    const int length = decodeValidUtf8(bytes, codePoint);
    const int width = length ? terminalColumnWidth(codePoint) : 0;
    if (unsigned(width - 1) > 1u)
        return 0;
    slot = Utf8Memo{key, std::uint32_t(codePoint) | std::uint32_t(width) << 24};
    return slot.value;
}

namespace {

constexpr char32_t memoCodePoint(std::uint32_t value)
{
    return value & 0x1FFFFF;
}
constexpr int memoWidth(std::uint32_t value)
{
    return int(value >> 24);
}

} // namespace

// Writes the UTF-8 characters at bytes that fit on the cursor's row straight
// into its cells, up to the first ASCII byte or character that needs the
// full path, and while four bytes are left (so each is read without a check
// of the room left); the bytes written. Only in the ground state. Written
// after the last cell of a row that keeps its text as runs, the characters
// join the runs too.
qsizetype TerminalBuffer::Impl::writeUtf8(const unsigned char *bytes, qsizetype size)
{
    if (wrapPending || modes.insert || size < 4)
        return 0;
    // The cursor, row and memo in locals: the cell writes cannot change them
    // behind the compiler's back.
    Utf8Memo *const memo = utf8Memo.data();
    const CellPattern pattern(pen);
    const qsizetype edge = columns;
    qsizetype at = col; // at < edge: no wrap is pending
    const unsigned char *p = bytes;
    const unsigned char *const stop = bytes + size - 4; // the last place a character is read at (four bytes)
    // The character read goes on this row here: not valid, C1 controls,
    // marks and wrapping take the full path.
    int length = 0;
    std::uint32_t value = utf8Value(memo, p, length);
    if (!value || at + memoWidth(value) > edge)
        return 0;
    Line &line = lineAt(row);
    char16_t *units = nullptr; // where the runs go on, or null
    if (line.runsValid && qsizetype(line.cells.size()) == at) {
        const std::size_t needed = std::size_t(line.runsLength + 2 * (edge - at) + 80);
        if (line.runs.size() < needed)
            line.runs.resize(std::max(needed, 2 * line.runs.size()));
        units = line.runs.data() + line.runsLength;
        if (pen.style != line.runsStyle) {
            int codeCount = 0;
            if (const char16_t *codes = styles.codes(pen.style, codeCount)) {
                units = putKeptTransition(units, styles, line.runsStyle, pen.style, codes, codeCount);
                line.runsStyle = pen.style;
            } else {
                units = nullptr; // long codes: the row renders from its cells
            }
        }
    }
    // The row opened once, before the first character, not checked for with each.
    qsizetype kept = 0;
    Cell *const cells = openRow(kept);
    std::uint32_t last = 0; // the value of the last character written
    // The next character, read when four bytes are left and it is not ASCII:
    // false when it takes the full path.
    const auto next = [&]() __attribute__((always_inline)) {
        p += length;
        if (p > stop || *p < 0x80)
            return false;
        value = utf8Value(memo, p, length);
        return value != 0;
    };
    bool more = true;
    // Over cells the row holds: the halves of wide characters it cuts go.
    while (more && at < kept) {
        putCharacterCells(cells, kept, at, memoWidth(value), pattern, memoCodePoint(value));
        at += memoWidth(value);
        kept = std::max(kept, at);
        last = value;
        more = next() && at + memoWidth(value) <= edge;
    }
    if (more) {
        // Past them: nothing to split, and the cell after each character is
        // spare (the next one or closeRow takes it), so it gets a tail
        // whatever the width.
        Cell *cell = cells + at;
        Cell *const cellEnd = cells + edge;
        const auto put = [&](auto withUnits) __attribute__((always_inline)) {
            do {
                const char32_t codePoint = memoCodePoint(value);
                const std::uint64_t word = pattern.style | codePoint;
                std::memcpy(cell, &word, sizeof word);
                std::memcpy(cell + 1, &pattern.tail, sizeof word);
                if constexpr (decltype(withUnits)::value) {
                    if (codePoint < 0x10000) [[likely]] {
                        *units++ = char16_t(codePoint);
                    } else {
                        units[0] = QChar::highSurrogate(codePoint);
                        units[1] = QChar::lowSurrogate(codePoint); // room: see needed above
                        units += 2;
                    }
                }
                cell += memoWidth(value);
                last = value;
            } while (next() && cell + memoWidth(value) <= cellEnd);
        };
        if (units) {
            put(std::true_type{});
            line.runsLength = units - line.runs.data();
            line.runsShown = line.runsLength; // no default blanks
            line.shownStyle = pen.style;
            line.runsValid = true; // openRow dropped it
        } else {
            put(std::false_type{});
        }
        at = cell - cells;
        kept = at;
    }
    closeRow(kept, at, memoCodePoint(last));
    return p - bytes;
}

void TerminalBuffer::Impl::print(char32_t codePoint, int width)
{
    if (width < 0)
        return;
    if (width == 0) {
        appendToPreviousCell(codePoint);
        return;
    }
    if (width > columns)
        return;
    wrapIfPending();
    if (width == 2 && col == columns - 1) {
        if (modes.autowrap) {
            // A wide character that does not fit wraps whole.
            Line &line = touchRow(row);
            line.extend(columns);
            splitWideAt(line, col);
            line.cells[std::size_t(col)] = blank();
            line.wrapped = true;
            col = 0;
            lineFeed();
        } else {
            return;
        }
    }
    Line &line = touchRow(row);
    if (modes.insert) {
        // The cells from the cursor move right; those pushed past the edge go.
        line.extend(columns);
        splitWideAt(line, col);
        splitWideAt(line, columns - width);
        std::copy_backward(line.cells.begin() + col, line.cells.begin() + (columns - width), line.cells.begin() + columns);
    }
    splitWideAt(line, col);
    splitWideAt(line, col + width);
    line.makeRoom(col, col + width);
    line.cells[std::size_t(col)] = Cell{codePoint, pen.style, 0};
    if (width == 2)
        line.cells[std::size_t(col + 1)] = Cell{0, pen.style, tailBit};
    lastPrinted = codePoint;
    if (col + width >= columns) {
        // Pending wrap; without autowrap the next character overwrites the last column.
        col = columns - 1;
        wrapPending = true;
    } else {
        col += width;
    }
}

// Marks, joiners and variation selectors belong to the character before them.
void TerminalBuffer::Impl::appendToPreviousCell(char32_t codePoint)
{
    Line &line = lineAt(row);
    qsizetype index = wrapPending ? col : col - 1;
    if (index < 0 || index >= qsizetype(line.cells.size()))
        return;
    if ((line.cells[std::size_t(index)].extra & tailBit) && index > 0)
        --index;
    Cell &cell = line.cells[std::size_t(index)];
    if (cell.extra & tailBit)
        return;
    touch(row, line);
    const char32_t extra[1] = {codePoint};
    if (const int cluster = cell.extra & clusterMask) {
        QString &text = line.clusters[std::size_t(cluster - 1)];
        if (text.size() < 64) // a character has a few marks, not an unbounded tail
            text.append(QString::fromUcs4(extra, 1));
        return;
    }
    if (line.clusters.size() >= clusterMask || line.clusters.size() > line.cells.size()) {
        // Drop the texts of cells that have been overwritten since.
        std::vector<QString> kept;
        for (Cell &c : line.cells) {
            if (const int k = c.extra & clusterMask) {
                kept.push_back(std::move(line.clusters[std::size_t(k - 1)]));
                c.extra = std::uint16_t((c.extra & tailBit) | kept.size());
            }
        }
        line.clusters = std::move(kept);
        if (line.clusters.size() >= clusterMask)
            return;
    }
    const char32_t base[1] = {cell.ch};
    line.clusters.push_back(QString::fromUcs4(base, 1) + QString::fromUcs4(extra, 1));
    cell.extra = std::uint16_t(line.clusters.size());
}

// --- screen operations

void TerminalBuffer::Impl::lineFeed()
{
    wrapPending = false;
    if (row == bottom)
        scrollUp(top, bottom, 1, true);
    else if (row < rows - 1)
        ++row;
}

void TerminalBuffer::Impl::reverseIndex()
{
    wrapPending = false;
    if (row == top)
        scrollDown(top, bottom, 1);
    else if (row > 0)
        --row;
}

void TerminalBuffer::Impl::clearRow(qsizetype r)
{
    Line &line = touchRow(r);
    line.clear();
    if (penHasBackground())
        line.extend(columns, blankStyle());
}

void TerminalBuffer::Impl::scrollUp(int from, int to, int count, bool intoScrollback)
{
    count = std::min(count, to - from + 1);
    if (count <= 0)
        return;
    if (from == 0 && to == rows - 1 && (screen == &alt || intoScrollback)) {
        // The whole screen: new rows come at the end of the ring, and the top
        // ones become scrollback (main screen) or go (alternate screen).
        if (screen == &main) {
            for (int k = 0; k < count; ++k)
                pushScrollback(lineAt(k));
        }
        // The rows leave at the top and come back, emptied, at the bottom:
        // the screen's few rows keep their storage in the cache.
        for (int k = 0; k < count; ++k) {
            Line &line = screen->append();
            if (penHasBackground())
                line.extend(columns, blankStyle());
        }
        screen->dropFront(count);
        allDirty = true;
        return;
    }
    for (int r = from; r + count <= to; ++r)
        std::swap(lineAt(r), lineAt(r + count));
    for (int r = from; r <= to; ++r) {
        if (r > to - count)
            clearRow(r);
        else
            touch(r, lineAt(r));
    }
}

void TerminalBuffer::Impl::scrollDown(int from, int to, int count)
{
    count = std::min(count, to - from + 1);
    if (count <= 0)
        return;
    for (int r = to; r - count >= from; --r)
        std::swap(lineAt(r), lineAt(r - count));
    for (int r = from; r <= to; ++r) {
        if (r < from + count)
            clearRow(r);
        else
            touch(r, lineAt(r));
    }
}

void TerminalBuffer::Impl::eraseCells(qsizetype r, qsizetype from, qsizetype to)
{
    Line &line = touchRow(r);
    from = std::max<qsizetype>(from, 0);
    to = std::min<qsizetype>(to, columns);
    if (from >= to)
        return;
    const Cell b = blank();
    if (to >= columns && b.isDefaultBlank()) {
        if (qsizetype(line.cells.size()) > from) {
            splitWideAt(line, from);
            line.cells.resize(std::size_t(from));
        }
        line.wrapped = false;
        return;
    }
    line.extend(to);
    splitWideAt(line, from);
    splitWideAt(line, to);
    std::fill(line.cells.begin() + from, line.cells.begin() + to, b);
    if (to >= columns)
        line.wrapped = false;
}

void TerminalBuffer::Impl::eraseInLine(int mode)
{
    switch (mode) {
    case 0: eraseCells(row, col, columns); break;
    case 1: eraseCells(row, 0, col + 1); break;
    case 2: eraseCells(row, 0, columns); break;
    default: break;
    }
    wrapPending = false;
}

void TerminalBuffer::Impl::eraseInDisplay(int mode)
{
    switch (mode) {
    case 0:
        eraseCells(row, col, columns);
        for (qsizetype r = row + 1; r < rows; ++r)
            clearRow(r);
        break;
    case 1:
        for (qsizetype r = 0; r < row; ++r)
            clearRow(r);
        eraseCells(row, 0, col + 1);
        break;
    case 2:
        for (qsizetype r = 0; r < rows; ++r)
            clearRow(r);
        allDirty = true;
        break;
    case 3:
        if (screen == &main) {
            clearScrollback();
            allDirty = true;
        }
        break;
    default: break;
    }
    wrapPending = false;
}

void TerminalBuffer::Impl::insertCells(int count)
{
    Line &line = touchRow(row);
    line.extend(columns);
    count = int(std::min<qsizetype>(count, columns - col));
    splitWideAt(line, col);
    splitWideAt(line, columns - count);
    std::copy_backward(line.cells.begin() + col, line.cells.begin() + (columns - count), line.cells.begin() + columns);
    std::fill(line.cells.begin() + col, line.cells.begin() + col + count, blank());
    wrapPending = false;
}

void TerminalBuffer::Impl::deleteCells(int count)
{
    Line &line = touchRow(row);
    line.extend(columns);
    count = int(std::min<qsizetype>(count, columns - col));
    splitWideAt(line, col);
    splitWideAt(line, col + count);
    std::copy(line.cells.begin() + col + count, line.cells.begin() + columns, line.cells.begin() + col);
    std::fill(line.cells.begin() + (columns - count), line.cells.begin() + columns, blank());
    wrapPending = false;
}

void TerminalBuffer::Impl::saveCursor()
{
    SavedCursor &saved = screen == &alt ? savedAlt : savedMain;
    saved.row = row;
    saved.col = col;
    saved.pen = penStyle();
    saved.originMode = modes.originMode;
    saved.autowrap = modes.autowrap;
    saved.wrapPending = wrapPending;
    saved.graphics[0] = graphics[0];
    saved.graphics[1] = graphics[1];
    saved.charset = charset;
}

void TerminalBuffer::Impl::restoreCursor()
{
    const SavedCursor &saved = screen == &alt ? savedAlt : savedMain;
    row = std::min<qsizetype>(saved.row, rows - 1);
    col = std::min<qsizetype>(saved.col, columns - 1);
    setPen(saved.pen);
    modes.originMode = saved.originMode;
    modes.autowrap = saved.autowrap;
    wrapPending = saved.wrapPending && col == columns - 1;
    graphics[0] = saved.graphics[0];
    graphics[1] = saved.graphics[1];
    charset = saved.charset;
}

void TerminalBuffer::Impl::switchScreen(bool alternate, bool clear)
{
    LineRing *wanted = alternate ? &alt : &main;
    if (screen == wanted)
        return;
    if (clear && screen == &alt) {
        for (int r = 0; r < rows; ++r)
            clearRow(r);
    }
    screen = wanted;
    modes.alternateScreen = alternate;
    allDirty = true;
    QMetaObject::invokeMethod(
        q,
        [owner = q, alternate] {
            if (owner->onModeChange)
                owner->onModeChange(alternate);
        },
        Qt::QueuedConnection);
}

void TerminalBuffer::Impl::softReset()
{
    modes.cursorVisible = true;
    modes.insert = false;
    modes.originMode = false;
    modes.autowrap = true;
    modes.applicationCursorKeys = false;
    modes.applicationKeypad = false;
    top = 0;
    bottom = rows - 1;
    setPen(Style{});
    graphics[0] = graphics[1] = false;
    charset = 0;
    wrapPending = false;
    savedMain = savedAlt = SavedCursor{};
}

// DECALN: the screen full of E in the default style, the margins reset, the cursor home.
void TerminalBuffer::Impl::screenAlignment()
{
    top = 0;
    bottom = rows - 1;
    for (qsizetype r = 0; r < rows; ++r) {
        Line &line = touchRow(r);
        line.clear();
        line.extend(columns);
        for (Cell &cell : line.cells)
            cell.ch = u'E';
    }
    allDirty = true;
    setCursor(0, 0);
}

// DECCOLM: the screen cleared, the margins reset, the cursor home.
void TerminalBuffer::Impl::columnModeSwitch()
{
    eraseInDisplay(2);
    top = 0;
    bottom = rows - 1;
    setCursor(0, 0);
}

void TerminalBuffer::Impl::fullReset()
{
    if (screen == &alt)
        switchScreen(false, false);
    softReset();
    modes = TerminalModes{};
    resetScreen(main, rows);
    resetScreen(alt, rows);
    styles.clear(); // no cell holds a style now
    keptStyles = 0;
    pen = Cell{0, 0, 0};
    blankIndex = 0;
    clearScrollback();
    resetTabs();
    allowColumnSwitch = false;
    row = col = 0;
    allDirty = true;
}

void TerminalBuffer::Impl::resize(int newRows, int newColumns)
{
    newRows = std::clamp(newRows, 1, maxDimension);
    newColumns = std::clamp(newColumns, 1, maxDimension);
    if (newRows == rows && newColumns == columns)
        return;
    for (LineRing *ring : {&main, &alt}) {
        const bool current = ring == screen;
        if (newRows < rows) {
            // Rows below the cursor go first; the rest leave at the top.
            int cut = rows - newRows;
            const qsizetype cursorRow = current ? row : rows - 1;
            const int below = int(std::min<qsizetype>(cut, rows - 1 - cursorRow));
            ring->dropBack(below);
            cut -= below;
            if (current)
                row -= cut;
            if (ring == &main) {
                for (int k = 0; k < cut; ++k)
                    pushScrollback((*ring)[k]);
            }
            ring->dropFront(cut);
        } else {
            for (int k = rows; k < newRows; ++k)
                ring->append();
        }
        for (qsizetype k = 0; k < ring->size(); ++k) {
            Line &line = (*ring)[k];
            if (qsizetype(line.cells.size()) > newColumns) {
                splitWideAt(line, newColumns);
                line.cells.resize(std::size_t(newColumns));
            }
            line.textValid = false;
            if (line.cells.size() == 0) { // no cells: written from the start again, as runs
                line.runsValid = true;
                line.runsStyle = line.shownStyle = 0;
                line.runsLength = line.runsShown = 0;
            } else {
                line.runsValid = false;
            }
        }
    }
    rows = newRows;
    columns = newColumns;
    row = std::clamp<qsizetype>(row, 0, rows - 1);
    col = std::clamp<qsizetype>(col, 0, columns - 1);
    wrapPending = false;
    top = 0;
    bottom = rows - 1;
    resetTabs();
    dirtyRows.assign(std::size_t(rows), 1);
    allDirty = true;
}

// --- publishing

TerminalScreenUpdate TerminalBuffer::Impl::takeUpdate()
{
    TerminalScreenUpdate update;
    update.rows = rows;
    update.columns = columns;
    update.fullRefresh = allDirty;
    for (int r = 0; r < rows; ++r) {
        if (allDirty || dirtyRows[std::size_t(r)])
            update.changedRows.push_back(styledRow(r, lineAt(r)));
    }
    if (screen == &main) {
        update.scrollbackLines = scrollback.size();
        update.newScrollbackLines = std::min(newScrollback, update.scrollbackLines);
    }
    update.serial = ++serial;
    update.scrolledTotal = scrolledTotal;
    if (const qsizetype count = std::min(std::exchange(pendingScrolled, 0), scrollback.size())) {
        auto block = reusedScrolledRows();
        handScrolledRows(*block, scrollback.size() - count);
        if (handedOver.size() >= 4)
            handedOver.erase(handedOver.begin());
        handedOver.push_back(block);
        update.scrolledRows = std::move(block);
    }
    newScrollback = 0;
    std::fill(dirtyRows.begin(), dirtyRows.end(), 0);
    allDirty = false;
    update.cursorRow = int(row);
    update.cursorColumn = int(col);
    update.modes = modes;
    return update;
}

void TerminalBuffer::Impl::handScrolledRows(TerminalScrolledRows &block, qsizetype first)
{
    const qsizetype end = scrollback.size();
    if (first >= end)
        return;
    // The lines lie side by side in at most two texts (the older ones
    // first): each text's part goes over in one copy.
    qsizetype split = first, above = end;
    const int older = scrollback.which(first);
    while (split < above) {
        const qsizetype middle = split + (above - split) / 2;
        if (scrollback.which(middle) == older)
            split = middle + 1;
        else
            above = middle;
    }
    const std::pair<qsizetype, qsizetype> parts[2] = {{first, split}, {split, end}};
    const auto partText = [&](const std::pair<qsizetype, qsizetype> &part) {
        const qsizetype start = scrollback.offset(part.first);
        const qsizetype stop = scrollback.offset(part.second - 1) + scrollback.lineText(part.second - 1).size();
        return scrollback.textOf(scrollback.which(part.first)).sliced(start, stop - start);
    };
    qsizetype total = 0;
    for (const auto &part : parts)
        total += part.first < part.second ? partText(part).size() : 0;
    block.reserve(std::size_t(end - first), total);
    for (const auto &part : parts) {
        if (part.first == part.second)
            continue;
        const qsizetype base = block.appendText(partText(part)) - scrollback.offset(part.first);
        for (qsizetype line = part.first; line < part.second; ++line)
            block.addRow(base + scrollback.offset(line), scrollback.lineText(line).size(), scrollback.columns(line),
                         scrollback.wrapped(line));
    }
}

const QString &TerminalBuffer::Impl::content()
{
    published.resize(0);
    const auto [older, newer] = screen == &main ? scrollback.text() : std::pair<QStringView, QStringView>();
    qsizetype total = older.size() + newer.size();
    for (int r = 0; r < rows; ++r)
        total += rowText(r).size() + 1;
    published.reserve(total);
    published.append(older);
    published.append(newer);
    for (int r = 0; r < rows; ++r) {
        published.append(lineAt(r).text);
        if (!lineAt(r).wrapped)
            published.append(u'\n');
    }
    // Trailing empty lines are not published.
    qsizetype end = published.size();
    while (end > 0 && published.at(end - 1) == u'\n')
        --end;
    published.truncate(end);
    return published;
}

// --- scrolled rows

TerminalScrolledRows::TerminalScrolledRows()
{
    clear();
}

void TerminalScrolledRows::clear()
{
    static std::atomic<std::uint64_t> blocks{0};
    m_id = ++blocks;
    m_published.resize(0); // keeps the storage
    m_rows.clear();
    m_text.resize(0);
    m_runs.clear();
    m_styles.assign(1, AnsiAttributes{});
}

void TerminalScrolledRows::reserve(std::size_t rows, qsizetype published)
{
    m_rows.reserve(rows);
    m_published.reserve(published);
}

void TerminalScrolledRows::append(QStringView published, int columns, bool wrapped)
{
    addRow(appendText(published), published.size(), columns, wrapped);
}

qsizetype TerminalScrolledRows::appendText(QStringView published)
{
    const qsizetype start = m_published.size();
    m_published.append(published);
    return start;
}

void TerminalScrolledRows::addRow(qsizetype start, qsizetype length, int columns, bool wrapped)
{
    m_rows.push_back({start, length, columns, wrapped, false, {}});
}

const TerminalScrolledRows::Row &TerminalScrolledRows::row(std::size_t index) const
{
    Kept &kept = m_rows[index];
    if (kept.read)
        return kept.row;
    // The characters are fewer than the published text: room for all the
    // rows (and the writer's slack) at the first read, so the text never
    // moves while rows are read.
    if (m_text.capacity() < m_published.size() + 64)
        m_text.reserve(m_published.size() + 64);
    static thread_local TerminalInternal::RenderedStyles cache;
    kept.row.start = m_text.size();
    kept.row.firstRun = m_runs.size();
    appendRenderedRow(m_text, m_runs, m_styles, m_id,
                      QStringView(m_published).sliced(kept.published, kept.publishedLength), cache);
    kept.row.length = m_text.size() - kept.row.start;
    kept.row.runCount = m_runs.size() - kept.row.firstRun;
    kept.read = true;
    return kept.row;
}

AttributedText TerminalScrolledRows::rowText(std::size_t index) const
{
    const Row &row = this->row(index);
    AttributedText out;
    out.text = m_text.mid(row.start, row.length);
    for (std::size_t k = row.firstRun; k < row.firstRun + row.runCount; ++k) {
        const qsizetype start = m_runs[k].start;
        out.runs.push_back({start - row.start, runEnd(row, k) - start, m_styles[m_runs[k].style]});
    }
    return out;
}

// --- the object

TerminalBuffer::TerminalBuffer(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(this))
{
    m_pendingUpdate.setSingleShot(true);
    m_pendingUpdate.setInterval(updateInterval);
    connect(&m_pendingUpdate, &QTimer::timeout, this, &TerminalBuffer::publishNow);
}

TerminalBuffer::~TerminalBuffer() = default;

void TerminalBuffer::setPublishesScrolledRows(bool on)
{
    d->publishesScrolledRows = on;
    if (!on)
        d->pendingScrolled = 0;
}

bool TerminalBuffer::publishesScrolledRows() const
{
    return d->publishesScrolledRows;
}

TerminalScreenUpdate TerminalBuffer::currentScreen() const
{
    TerminalScreenUpdate update;
    update.rows = d->rows;
    update.columns = d->columns;
    update.fullRefresh = true;
    update.wholeScreen = true;
    for (int r = 0; r < d->rows; ++r)
        update.changedRows.push_back(d->styledRow(r, d->lineAt(r)));
    update.serial = d->serial;
    update.scrolledTotal = d->scrolledTotal;
    // Always the main screen's, also while the alternate one is shown.
    const qsizetype kept = d->scrollback.size();
    if (d->screen == &d->main)
        update.scrollbackLines = update.newScrollbackLines = kept;
    auto lines = std::make_shared<TerminalScrolledRows>();
    d->handScrolledRows(*lines, 0);
    update.scrolledRows = std::move(lines);
    update.cursorRow = int(d->row);
    update.cursorColumn = int(d->col);
    update.modes = d->modes;
    return update;
}

void TerminalBuffer::processOutput(QStringView text)
{
    if (text.isEmpty())
        return;
    d->feed(text);
    schedulePublish();
}

void TerminalBuffer::processBytes(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (!d->pendingBytes.isEmpty()) {
        // Complete the cut character from the head of this batch.
        QByteArray joined = d->pendingBytes;
        const auto lead = static_cast<unsigned char>(joined[0]);
        const qsizetype missing = (lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2) - joined.size();
        qsizetype k = 0;
        while (k < bytes.size() && k < missing && (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80)
            joined.append(bytes[k++]);
        if (k < missing && k == bytes.size()) {
            // Still cut: this batch held only more of it.
            d->pendingBytes = joined;
            return;
        }
        d->pendingBytes.clear();
        bytes = bytes.sliced(k);
        d->feed(QString::fromUtf8(joined));
    }
    // Keep a character cut at the end for the next batch.
    qsizetype end = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= end; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[end - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) {
            d->pendingBytes = bytes.sliced(end - back).toByteArray();
            end -= back;
        }
        break;
    }
    const QByteArrayView whole = bytes.first(end);
    d->feedUtf8(reinterpret_cast<const unsigned char *>(whole.data()), whole.size());
    schedulePublish();
}

void TerminalBuffer::schedulePublish()
{
    if (!m_pendingUpdate.isActive())
        m_pendingUpdate.start();
}

void TerminalBuffer::publishNow()
{
    m_pendingUpdate.stop();
    const TerminalScreenUpdate update = d->takeUpdate();
    if (onScreenUpdate)
        onScreenUpdate(update);
    Q_EMIT screenUpdated(update);
    if (onContentChange)
        onContentChange(d->content());
}

void TerminalBuffer::flushContent()
{
    m_pendingUpdate.stop();
    QMetaObject::invokeMethod(this, &TerminalBuffer::publishNow, Qt::QueuedConnection);
}

void TerminalBuffer::resize(int rows, int columns)
{
    d->resize(rows, columns);
    schedulePublish();
}

int TerminalBuffer::rows() const
{
    return d->rows;
}

int TerminalBuffer::columns() const
{
    return d->columns;
}

QString TerminalBuffer::bufferContent()
{
    return d->content();
}

qsizetype TerminalBuffer::lineCount() const
{
    return d->scrollbackCount() + d->rows;
}

qsizetype TerminalBuffer::scrollbackCount() const
{
    return d->scrollbackCount();
}

QString TerminalBuffer::lineText(qsizetype line)
{
    const qsizetype scrollback = d->scrollbackCount();
    if (line < 0 || line >= scrollback + d->rows)
        return {};
    if (line < scrollback)
        return d->scrollback.lineText(line).toString();
    return d->rowText(line - scrollback);
}

QString TerminalBuffer::screenRowText(int row) const
{
    if (row < 0 || row >= d->rows)
        return {};
    return plainLine(d->lineAt(row), d->columns);
}

AttributedText TerminalBuffer::screenRow(int row) const
{
    if (row < 0 || row >= d->rows)
        return {};
    return styledLine(d->styles, d->lineAt(row), d->columns);
}

AttributedText TerminalBuffer::scrollbackLine(qsizetype line) const
{
    if (line < 0 || line >= d->scrollbackCount())
        return {};
    AnsiParser parser;
    return parser.parseAnsi(d->scrollback.lineText(line));
}

QString TerminalBuffer::screenText() const
{
    QStringList lines;
    for (int r = 0; r < d->rows; ++r)
        lines.push_back(screenRowText(r));
    return lines.join(u'\n');
}

qsizetype TerminalBuffer::cursorRow() const
{
    return d->row;
}

qsizetype TerminalBuffer::cursorCol() const
{
    return d->col;
}

const TerminalModes &TerminalBuffer::modes() const
{
    return d->modes;
}

} // namespace Pemrox
