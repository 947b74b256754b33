/*
 * Measures terminal text in columns and rows, and builds styled screens while reusing lines
 * already parsed. RowEstimate counts rows straight from raw text, escape sequences included;
 * StyledLines indexes parsed text by line start and column width, and adds wrapped row sums for
 * one view width at a time. An edit cuts that index at the first changed line, and the next
 * question about rows fills the sums in again. ScreenLineCache makes the styled text in two ways:
 * update() from raw text, or applyUpdate() collecting screen changes that liveScreen() then joins
 * into lines.
 */
#include "views/transcript/StyledLines.h"

#include "shell/AnsiParser.h"
#include "shell/CharacterWidth.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox {

// Moves i past one character, two units for a surrogate pair, and returns the columns it takes.
// The current column matters for a tab, which fills up to the next stop: if tabColumns is 8, a tab
// at column 3 takes 5. Control characters take none, and a negative width from the lookup counts
// as 0, so a line never shrinks as it is measured.
int columnsAt(QStringView text, qsizetype &i, int column)
{
    const char16_t c = text[i].unicode();
    ++i;
    if (c >= 0x20 && c < 0x7F)
        return 1;
    if (c == u'\t')
        return tabColumns - column % tabColumns;
    if (c < 0xA0)
        return 0;
    char32_t codePoint = c;
    if (QChar::isHighSurrogate(c) && i < text.size() && QChar::isLowSurrogate(text[i].unicode())) {
        codePoint = QChar::surrogateToUcs4(c, text[i].unicode());
        ++i;
    }
    return std::max(0, terminalColumnWidth(codePoint));
}

// Needs one line from its very start, since the running column decides how wide each tab is. A
// slice from the middle of a line can give another sum.
int textColumns(QStringView text)
{
    int column = 0;
    for (qsizetype i = 0; i < text.size();)
        column += columnsAt(text, i, column);
    return column;
}

qint64 estimateRows(QStringView text, int columns)
{
    RowEstimate estimate(columns);
    estimate.feed(text);
    return estimate.rows(text);
}

qint64 estimateRows(QLatin1StringView text, int columns)
{
    RowEstimate estimate(columns);
    estimate.feed(text);
    return estimate.rows(text);
}

qint64 estimateRows(const EntryText &text, int columns)
{
    return text.visit([columns](auto view) { return estimateRows(view, columns); });
}

// Rows are rounded up: 81 columns at a width of 80 give (81 + 79) / 80 = 2. An empty line still
// takes one row, and a width of 0 or less means lines do not wrap.
void RowEstimate::endLine()
{
    m_rows += m_columns > 0 && m_lineColumns > m_columns ? (m_lineColumns + m_columns - 1) / m_columns : 1;
    m_lineColumns = 0;
}

void RowEstimate::feed(QStringView text)
{
    scan(text.utf16(), text.size());
}

void RowEstimate::feed(QLatin1StringView text)
{
    scan(reinterpret_cast<const uchar *>(text.data()), text.size());
}

void RowEstimate::feed(const EntryText &text)
{
    text.visit([this](auto view) { feed(view); });
}

// Starts at m_scanned, so each feed passes the whole text again and what was scanned before must
// still stand unchanged at its front. The result stays an estimate: a tab, a wide character or a
// control character other than a line feed or an escape counts as one column.
template <typename Unit>
void RowEstimate::scan(const Unit *units, qsizetype size)
{
    // UTF-16 counts a surrogate pair once; Latin-1 has none.
    constexpr bool wide = sizeof(Unit) == 2;
    qsizetype i = m_scanned;
    for (; i < size; ++i) {
#if defined(__SSE2__)
        // Runs of characters that are neither line feeds, escapes nor low
        // surrogates count one column each, a register at a time.
        constexpr qsizetype step = 16 / sizeof(Unit);
        while (size - i >= step) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            unsigned mask = 0;
            if constexpr (wide) {
                // Marks line feeds, escapes and low surrogates. Masking with 0xFC00 leaves 0xDC00
                // for every low surrogate, whatever its lower ten bits.
                const __m128i special = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'\n')), _mm_cmpeq_epi16(v, _mm_set1_epi16(0x1B))),
                    _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFC00))), _mm_set1_epi16(short(0xDC00))));
                mask = unsigned(_mm_movemask_epi8(special));
            } else {
                const __m128i special =
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1B)));
                mask = unsigned(_mm_movemask_epi8(special));
            }
            if (mask) {
                // The byte mask has two bits per UTF-16 unit and one per Latin-1 unit, hence the
                // division. With a line feed as the fourth UTF-16 unit the lowest set bit is 6, so
                // 6 / 2 = 3 plain characters go to the line, and the code below handles the line
                // feed.
                const qsizetype plain = std::countr_zero(mask) / qsizetype(sizeof(Unit));
                m_lineColumns += plain;
                i += plain;
                break;
            }
            m_lineColumns += step;
            i += step;
        }
        if (i >= size)
            break;
#endif
        const char16_t c = units[i];
        if (c == u'\n') {
            endLine();
        } else if (c == 0x1B) {
            // Skip a CSI sequence up to its letter; one cut at the end waits for the rest.
            const qsizetype escape = i;
            if (i + 1 >= size) {
                m_scanned = escape;
                return;
            }
            if (units[i + 1] == u'[') {
                // Stops on the closing byte, which the loop's own step then passes, so a colour
                // sequence followed by "ok" adds two columns. An escape without a bracket adds
                // nothing itself, and the character after it is counted as usual.
                i += 2;
                while (i < size && !(units[i] >= 0x40 && units[i] <= 0x7E))
                    ++i;
                if (i >= size) {
                    m_scanned = escape;
                    return;
                }
            }
        } else if (!wide || !QChar::isLowSurrogate(c)) {
            // The high half stands for the pair, so a pair split between two feeds still counts
            // once.
            ++m_lineColumns;
        }
    }
    m_scanned = i;
}

qint64 RowEstimate::rows(bool openLastLine) const
{
    // A final line feed ends the last line; an empty text is one empty line.
    if (m_lineColumns > 0 || openLastLine) {
        // Closes the open line on a copy: the estimate itself keeps its column count, and a later
        // feed can make that line longer.
        RowEstimate last = *this;
        last.endLine();
        return last.m_rows;
    }
    return m_rows;
}

// Starts with a reset, so the result does not depend on the style before it. Colours 0 to 7 count
// from the base and 8 to 15 from the bright base: bold with foreground 1 ends in 0;1;31m, while
// foreground 9 gives 90 + 9 - 8 = 91.
QString sgrSequence(const AnsiAttributes &attributes)
{
    QString sgr = u"\x1b[0"_qs;
    if (attributes.isBold)
        sgr += u";1"_qs;
    if (attributes.isDim)
        sgr += u";2"_qs;
    if (attributes.isItalic)
        sgr += u";3"_qs;
    if (attributes.isUnderline)
        sgr += u";4"_qs;
    const auto color = [&](std::optional<AnsiColor> c, int base, int brightBase) {
        if (!c)
            return;
        const int index = int(*c);
        sgr += u';' + QString::number(index < 8 ? base + index : brightBase + index - 8);
    };
    color(attributes.foregroundColor, 30, 90);
    color(attributes.backgroundColor, 40, 100);
    sgr += u'm';
    return sgr;
}

// --- StyledLines

void StyledLines::setText(AttributedText text, const std::vector<int> *lineColumns)
{
    // Replaces everything, so the widest line starts again at 0 and indexFrom(0) also drops the
    // wrapped row sums. Column counts passed in are matched by line number; lines beyond their end
    // are measured here.
    m_text = std::move(text);
    m_starts.clear();
    m_columns.clear();
    m_plain.clear();
    m_maxColumns = 0;
    // Exactly the room the lines take, at once.
    const size_t lines = size_t(QStringView(m_text.text).count(u'\n')) + 1;
    m_starts.reserve(lines);
    m_columns.reserve(lines);
    m_plain.reserve(lines);
    indexFrom(0, lineColumns);
}

namespace {

// In such text one character is one column, which lets callers use lengths and divisions in place
// of measuring.
bool isPlain(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            return false;
    }
    return true;
}

} // namespace

// Text added at the end can change the old last line and add lines after it. When both that line
// and its new piece are printable ASCII, the width grows by a length, so a long line that grows in
// small steps is not measured again each time. Otherwise indexing restarts at the last line.
void StyledLines::append(const AttributedText &more)
{
    const qsizetype oldSize = m_text.text.size();
    for (std::size_t i = 0; i < more.runs.size(); ++i)
        m_text.append(more.runText(i), more.runs[i].attributes);
    if (m_starts.empty() || !m_plain.back()) {
        indexFrom(m_starts.empty() ? 0 : qsizetype(m_starts.size()) - 1);
        return;
    }
    // The plain last line goes on with the new text up to its line feed.
    const QStringView text(m_text.text);
    const qsizetype last = qsizetype(m_starts.size()) - 1;
    const qsizetype end = text.indexOf(u'\n', oldSize);
    const QStringView piece = text.sliced(oldSize, (end < 0 ? text.size() : end) - oldSize);
    if (!isPlain(piece)) {
        indexFrom(last);
        return;
    }
    // With "abc" stored and "de\nf" added, the last line goes from 3 to 5 columns, and indexing
    // goes on after the line feed with "f" as a new line.
    m_columns.back() += int(piece.size());
    m_maxColumns = std::max(m_maxColumns, m_columns.back());
    // The sums up to the start of this line still hold, but its own row count may have grown.
    m_wrapValid = std::min(m_wrapValid, last);
    if (end >= 0)
        indexLines(end + 1, nullptr);
}

// Cuts the text at the start of the last line and puts tail there; tail may itself hold several
// lines. Earlier lines keep their index entries.
void StyledLines::replaceLastLine(const AttributedText &tail)
{
    const qsizetype line = m_starts.empty() ? 0 : qsizetype(m_starts.size()) - 1;
    const qsizetype from = m_starts.empty() ? 0 : m_starts.back();
    m_text.text.truncate(from);
    while (!m_text.runs.empty() && m_text.runs.back().start >= from)
        m_text.runs.pop_back();
    if (!m_text.runs.empty()) {
        AttributedRun &last = m_text.runs.back();
        last.length = from - last.start;
    }
    for (std::size_t i = 0; i < tail.runs.size(); ++i)
        m_text.append(tail.runText(i), tail.runs[i].attributes);
    // Read before indexFrom overwrites the old width. Indexing can raise the maximum but not lower
    // it, so the full search below is needed when the line that went was as wide as the widest.
    const bool lastWasWidest = !m_columns.empty() && m_columns.back() == m_maxColumns;
    indexFrom(line);
    if (lastWasWidest) {
        m_maxColumns = 0;
        for (const int columns : m_columns)
            m_maxColumns = std::max(m_maxColumns, columns);
    }
}

void StyledLines::replaceFrom(qsizetype line, const AttributedText &tail)
{
    line = std::clamp<qsizetype>(line, 0, qsizetype(m_starts.size()));
    const qsizetype from = line < qsizetype(m_starts.size()) ? m_starts[size_t(line)] : m_text.text.size();
    m_text.text.truncate(from);
    while (!m_text.runs.empty() && m_text.runs.back().start >= from)
        m_text.runs.pop_back();
    if (!m_text.runs.empty()) {
        // The last run left may reach over the cut and is shortened to it; one that ends earlier
        // keeps its length.
        AttributedRun &last = m_text.runs.back();
        last.length = std::min(last.length, from - last.start);
    }
    m_text.text += tail.text;
    // The runs of tail count from its own start, so each moves by the length of the text kept.
    // They are not joined with the run before the cut, even when the styles match.
    for (const AttributedRun &run : tail.runs)
        m_text.runs.push_back({run.start + from, run.length, run.attributes});
    // The widths still describe the old lines here, because indexFrom has not run yet. Finding the
    // maximum again costs a pass over the lines, so it is done only if a replaced line held it.
    const bool widestGone = std::any_of(m_columns.begin() + line, m_columns.end(),
                                        [this](int columns) { return columns == m_maxColumns; });
    indexFrom(line);
    if (widestGone) {
        m_maxColumns = 0;
        for (const int columns : m_columns)
            m_maxColumns = std::max(m_maxColumns, columns);
    }
}

// Expects m_text to be changed already. Entries from this line on are dropped and built again from
// the text, so the text before the line's start must be as it was when those earlier entries were
// made.
void StyledLines::indexFrom(qsizetype line, const std::vector<int> *knownColumns)
{
    const qsizetype stored = qsizetype(m_starts.size());
    qsizetype position = line < stored ? m_starts[size_t(line)] : 0;
    if (line >= stored)
        line = stored;
    m_starts.resize(size_t(line));
    m_columns.resize(size_t(line));
    m_plain.resize(size_t(line));
    // Lowered, never raised: an earlier edit may have spoiled sums further up that have not been
    // rebuilt yet.
    m_wrapValid = std::min(m_wrapValid, line);
    indexLines(position, knownColumns);
}

// Adds the lines from position (the start of a line) to the end of the text.
void StyledLines::indexLines(qsizetype position, const std::vector<int> *knownColumns)
{
    const QStringView text(m_text.text);
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = position;
    // Whether the line so far has only printable ASCII.
    bool plain = true;
    const auto endLine = [&](qsizetype end) {
        const size_t index = m_starts.size();
        int columns = 0;
        if (knownColumns && index < knownColumns->size()) {
            // Given widths say nothing about the characters, so the line is not marked plain. That
            // costs a slower wrap at most, while a wrong plain mark would let rowStarts cut at
            // fixed distances through wide characters.
            columns = (*knownColumns)[index];
            plain = false;
        } else {
            columns = plain ? int(end - start) : textColumns(text.sliced(start, end - start));
        }
        m_starts.push_back(start);
        m_columns.push_back(columns);
        m_plain.push_back(plain);
        m_maxColumns = std::max(m_maxColumns, columns);
        start = end + 1;
        plain = true;
    };
    qsizetype i = position;
#if defined(__SSE2__)
    // Eight characters at a time: a mask of line feeds and one of characters
    // outside printable ASCII (two bits per character, as movemask gives).
    const __m128i lineFeed = _mm_set1_epi16(short(u'\n'));
    // One signed comparison tests both ends of the range, as SSE2 has no unsigned one for 16 bits.
    // Less 0x20, "A" (0x41) becomes 0x21 and passes; 0x7F becomes 0x5F, above the limit 0x5E; a
    // tab (0x09) wraps round to 0xFFE9 and is above it too.
    const __m128i bias = _mm_set1_epi16(short(0x8000 - 0x20)); // c - 0x20, compared as unsigned
    const __m128i printable = _mm_set1_epi16(short(-0x8000 + 0x5E));
    for (; i + 8 <= size; i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const unsigned feeds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(chars, lineFeed)));
        const unsigned odd =
            unsigned(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_add_epi16(chars, bias), printable))) & ~feeds;
        unsigned from = 0; // bit of the first character after the last line feed in this block
        // Keeps one bit per character and takes the line feeds from the lowest up. For "ab\ncdefg"
        // the bit is 4: bits 0 to 3 decide whether "ab" is plain, the line ends at i + 2, and the
        // next one starts at bit 6. Bits after the last line feed count towards the line left
        // open.
        for (unsigned rest = feeds & 0x5555u; rest != 0; rest &= rest - 1) {
            const unsigned bit = unsigned(std::countr_zero(rest));
            plain = plain && (odd & ((1u << bit) - 1) & ~((1u << from) - 1)) == 0;
            endLine(i + bit / 2);
            from = bit + 2;
        }
        plain = plain && (from >= 16 || (odd >> from) == 0);
    }
#endif
    // Handles what is left after the blocks and acts as if a line feed stood at the end of the
    // text, so the last line is closed as well. An empty text gives one empty line, and "a\n"
    // gives two lines.
    for (;; ++i) {
        const char16_t c = i < size ? data[i] : u'\n';
        if (c != u'\n') {
            plain = plain && c >= 0x20 && c < 0x7F;
            continue;
        }
        endLine(i);
        if (i >= size)
            break;
    }
}

// The line feed is not part of the line, hence the 1 taken off the next start; the last line has
// none and ends with the text.
qsizetype StyledLines::lineEnd(qsizetype line) const
{
    return line + 1 < qsizetype(m_starts.size()) ? m_starts[size_t(line) + 1] - 1 : m_text.text.size();
}

QStringView StyledLines::lineText(qsizetype line) const
{
    const qsizetype start = lineStart(line);
    return QStringView(m_text.text).sliced(start, lineEnd(line) - start);
}

qsizetype StyledLines::lineAt(qsizetype position) const
{
    const auto found = std::upper_bound(m_starts.begin(), m_starts.end(), position);
    return std::clamp<qsizetype>(qsizetype(found - m_starts.begin()) - 1, 0, std::max<qsizetype>(0, lineCount() - 1));
}

// Returns runs.size() when no run covers the position, so callers must compare before they index.
std::size_t StyledLines::runAt(qsizetype position) const
{
    const auto &runs = m_text.runs;
    const auto found = std::upper_bound(runs.begin(), runs.end(), position,
                                        [](qsizetype p, const AttributedRun &run) { return p < run.start; });
    if (found == runs.begin())
        return runs.size();
    const std::size_t index = std::size_t(found - runs.begin()) - 1;
    return position < runs[index].start + runs[index].length ? index : runs.size();
}

// Gives positions in the whole text, not in the line, and the line's own start comes first even
// when nothing wraps.
std::vector<qsizetype> StyledLines::rowStarts(qsizetype line, int columns) const
{
    const qsizetype start = lineStart(line);
    std::vector<qsizetype> starts{start};
    if (columns <= 0 || m_columns[size_t(line)] <= columns)
        return starts;
    if (m_plain[size_t(line)]) {
        const qsizetype end = lineEnd(line);
        starts.reserve(size_t((end - start) / columns + 1));
        // Stops before the end, so a full last row is not followed by an empty one: 10 characters
        // at width 4 start rows at 0, 4 and 8, while 8 characters start them at 0 and 4.
        for (qsizetype at = start + columns; at < end; at += columns)
            starts.push_back(at);
        return starts;
    }
    const QStringView text = lineText(line);
    int column = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype at = i;
        int width = columnsAt(text, i, column);
        // A character that does not fit moves to the next row whole: at width 4, a two-column
        // character after "abc" starts a new row. It is measured again there because a tab's width
        // depends on its column. Without the test for column > 0, a character wider than the view
        // would start rows without end.
        if (column > 0 && column + width > columns) {
            starts.push_back(start + at);
            column = 0;
            i = at;
            width = columnsAt(text, i, column);
        }
        column += width;
    }
    return starts;
}

// A line with as many UTF-16 units as columns is taken as one column each, so a division is
// enough: 10 columns at width 4 give 3 rows. Other lines are walked by rowStarts.
int StyledLines::rowsOf(qsizetype line, int columns) const
{
    const int lineColumns = m_columns[size_t(line)];
    if (columns <= 0 || lineColumns <= columns)
        return 1;
    if (lineEnd(line) - lineStart(line) == lineColumns)
        return (lineColumns + columns - 1) / columns;
    return int(rowStarts(line, columns).size());
}

// Makes m_rowsBefore hold, for each line, the rows above it, with the total as one more entry at
// the end: lines of 1, 3 and 1 rows give 0, 1, 4, 5. Sums before the first changed line are kept,
// but another width drops them all, so asking for two widths in turn counts everything each time.
void StyledLines::ensureWrap(int columns) const
{
    if (columns != m_wrapColumns) {
        m_wrapColumns = columns;
        m_wrapValid = 0;
    }
    if (m_wrapValid == 0)
        m_rowsBefore.assign(1, 0);
    m_rowsBefore.resize(size_t(m_wrapValid) + 1);
    for (qsizetype line = m_wrapValid; line < lineCount(); ++line)
        m_rowsBefore.push_back(m_rowsBefore.back() + rowsOf(line, columns));
    m_wrapValid = lineCount();
}

// When the widest line fits, lines and rows are the same and no sums are built. This relies on
// m_maxColumns not being too low, or wrapped rows would go uncounted.
qint64 StyledLines::rowCount(int columns) const
{
    if (columns <= 0 || m_maxColumns <= columns)
        return lineCount();
    ensureWrap(columns);
    return m_rowsBefore.back();
}

// The line count itself is accepted as a line too and gives the total, from the extra last entry
// of the sums.
qint64 StyledLines::firstRow(qsizetype line, int columns) const
{
    if (columns <= 0 || m_maxColumns <= columns)
        return line;
    ensureWrap(columns);
    return m_rowsBefore[size_t(line)];
}

qsizetype StyledLines::lineOfRow(qint64 row, int columns) const
{
    if (columns <= 0 || m_maxColumns <= columns)
        return std::clamp<qint64>(row, 0, std::max<qsizetype>(0, lineCount() - 1));
    ensureWrap(columns);
    const auto found = std::upper_bound(m_rowsBefore.begin(), m_rowsBefore.end(), row);
    return std::clamp<qsizetype>(qsizetype(found - m_rowsBefore.begin()) - 1, 0, lineCount() - 1);
}

// --- ScreenLineCache

std::deque<ScreenLineCache::KeptScreen> &ScreenLineCache::keptScreenList()
{
    // One list for the whole process, so a screen kept through one cache can be found by another.
    // It has no lock.
    static std::deque<KeptScreen> kept;
    return kept;
}

// Compares with the newest screen only, so a text that returns after another one is stored again.
// The oldest go first once there are more than keptScreens.
void ScreenLineCache::keepScreen(const QString &text, const AttributedText &styled, const std::vector<int> &lineColumns)
{
    auto &kept = keptScreenList();
    if (!kept.empty() && kept.back().text == text)
        return;
    kept.push_back({text, styled, lineColumns});
    while (kept.size() > std::size_t(keptScreens))
        kept.pop_front();
}

// The pointer leads into the shared list and holds only until that entry is dropped, so take what
// is needed before another screen is kept.
const ScreenLineCache::KeptScreen *ScreenLineCache::keptScreen(QStringView text)
{
    for (const KeptScreen &kept : keptScreenList()) {
        if (kept.text.size() == text.size() && kept.text == text)
            return &kept;
    }
    return nullptr;
}

// Parses each new line without knowing the style it starts in, then fills the open fields from the
// line before. A line can therefore be reused even when a colour running into it has changed. The
// rows in changedLines are those to repaint.
AttributedText ScreenLineCache::update(QStringView screen, std::vector<qsizetype> *changedLines)
{
    // Nothing to reuse line by line: a screen a view kept is taken whole.
    if (m_lines.empty()) {
        // Every line is reported as changed here. m_lines stays empty, so the next update() that
        // finds no kept screen parses each line.
        if (const KeptScreen *kept = keptScreen(screen)) {
            m_columns = kept->columns;
            if (changedLines) {
                changedLines->resize(m_columns.size());
                std::iota(changedLines->begin(), changedLines->end(), qsizetype(0));
            }
            return kept->styled;
        }
    }
    std::vector<Line> next;
    next.reserve(m_lines.size() + 16);
    const qsizetype oldCount = qsizetype(m_lines.size());
    // The old line at the guess or a little after it (the screen scrolled),
    // else any old line with that text, through an index made on first need.
    QMultiHash<size_t, qsizetype> byHash;
    bool indexed = false;
    // Equal hashes are not proof, so the text is compared too. The returned pointer leads into
    // m_lines, which stays untouched until the new lines replace it at the end.
    const auto findOld = [&](QStringView raw, size_t hash, qsizetype guess) -> const Line * {
        constexpr qsizetype nearby = 64;
        for (qsizetype at = std::max<qsizetype>(0, guess); at < std::min(oldCount, guess + nearby); ++at) {
            const Line &old = m_lines[size_t(at)];
            if (old.hash == hash && old.raw == raw)
                return &old;
        }
        if (!indexed) {
            indexed = true;
            byHash.reserve(oldCount);
            for (qsizetype i = 0; i < oldCount; ++i)
                byHash.insert(m_lines[size_t(i)].hash, i);
        }
        for (auto it = byHash.constFind(hash); it != byHash.cend() && it.key() == hash; ++it) {
            if (m_lines[size_t(*it)].raw == raw)
                return &m_lines[size_t(*it)];
        }
        return nullptr;
    };

    AttributedText result;
    result.text.reserve(screen.size());
    AnsiAttributes state;
    qsizetype shift = 0;
    qsizetype position = 0;
    for (qsizetype row = 0;; ++row) {
        const qsizetype end = screen.indexOf(u'\n', position);
        const QStringView raw = screen.sliced(position, (end < 0 ? screen.size() : end) - position);
        const size_t hash = qHash(raw);
        Line line;
        if (const Line *old = findOld(raw, hash, row + shift)) {
            shift = qsizetype(old - m_lines.data()) - row;
            line.raw = old->raw;
            line.partial = old->partial;
            line.columns = old->columns;
        } else {
            line.raw = raw.toString();
            line.partial = std::make_shared<const Internal::PartialParse>(Internal::parseFromUnknownAttributes(raw));
            line.columns = textColumns(line.partial->result.text);
            ++m_parsedLines;
        }
        line.hash = hash;
        // The style on entry is stored because it decides, together with the raw text, whether the
        // row looks the same next time.
        line.start = state;
        const Internal::PartialParse &partial = *line.partial;
        for (std::size_t i = 0; i < partial.result.runs.size(); ++i) {
            result.append(partial.result.runText(i),
                          Internal::resolveAttributes(partial.result.runs[i].attributes, partial.knownFields[i], state));
        }
        // A colour left open at the end of a line goes on into the next one, and into the line
        // feed between them.
        state = Internal::resolveAttributes(partial.endAttributes, partial.endKnown, state);
        next.push_back(std::move(line));
        if (end < 0)
            break;
        result.append(u"\n", state);
        position = end + 1;
    }
    // Compares row by row, so a reused line that moved still counts as changed. Rows that are gone
    // because the screen got shorter are not listed.
    if (changedLines) {
        changedLines->clear();
        for (qsizetype row = 0; row < qsizetype(next.size()); ++row) {
            // The same text from the same styles shows the same.
            if (row >= qsizetype(m_lines.size()) || m_lines[size_t(row)].start != next[size_t(row)].start
                || m_lines[size_t(row)].raw != next[size_t(row)].raw)
                changedLines->push_back(row);
        }
    }
    m_lines = std::move(next);
    m_columns.resize(m_lines.size());
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        m_columns[i] = m_lines[i].columns;
    return result;
}

// Returns false when an update was missed, before anything is changed; the caller then resets and
// starts from a whole screen. Changes add up over several updates until liveScreen() takes them.
bool ScreenLineCache::applyUpdate(const TerminalScreenUpdate &update)
{
    Live &live = m_live;
    const std::size_t scrolled = update.scrolledRows ? update.scrolledRows->size() : 0;
    // On the alternate screen up to maxLines scrolled rows stay here, although liveScreen() leaves
    // them out while it is on.
    const qsizetype keep = update.modes.alternateScreen ? TerminalBuffer::maxLines : update.scrollbackLines;
    const bool coversScrollback = qsizetype(scrolled) >= keep;
    // currentScreen carries the serial of the last publish, updates the next one.
    const bool whole = update.wholeScreen;
    // After serial 7, a partial update must be 8, while a whole screen may be 7 or later. Before
    // the first update, a partial one is taken only up to serial 1.
    if (live.started ? update.serial != live.serial + 1 && !(whole && update.serial >= live.serial)
                     : update.serial > 1 && !whole)
        return false;
    // Rows that scrolled off, from the first one not kept yet. Missing ones
    // are fine only when those given are all the scrollback holds.
    const quint64 first = update.scrolledTotal - scrolled;
    // With a total of 120 and 20 rows given, first is 100. If 90 had been seen, rows 90 to 99 are
    // lost, which is accepted only if the 20 fill the scrollback or the whole screen came along.
    const bool gap = first > live.scrolledTotal;
    if (gap && !coversScrollback && !whole)
        return false;
    if (gap || whole) {
        live.scrollback.clear();
        live.moved = true;
    }
    // Skips rows already held: with 105 seen and first at 100, copying starts at index 5. A whole
    // screen has just cleared the scrollback, so it starts at the first row given.
    const quint64 keptEnd = whole ? first : std::max(first, live.scrolledTotal);
    for (std::size_t i = std::size_t(keptEnd - first); i < scrolled; ++i) {
        live.scrollback.push_back({update.scrolledRows, i});
        live.moved = true;
    }
    live.scrolledTotal = update.scrolledTotal;
    while (qsizetype(live.scrollback.size()) > keep) {
        live.scrollback.pop_front();
        live.moved = true;
    }
    if (update.modes.alternateScreen != live.alternate || qsizetype(live.screen.size()) != update.rows) {
        live.alternate = update.modes.alternateScreen;
        live.screen.resize(std::size_t(std::max(0, update.rows)));
        live.moved = true;
    }
    for (const auto &row : update.changedRows) {
        if (row.row < 0 || row.row >= qsizetype(live.screen.size()))
            continue;
        Row &kept = live.screen[std::size_t(row.row)];
        // A row sent again without a change is not marked, so it causes no repaint.
        if (kept.wrapped == row.wrapped && kept.text == row.text)
            continue;
        if (kept.wrapped != row.wrapped)
            live.moved = true; // lines join or part
        kept = row;
        live.dirtyRows.push_back(row.row);
    }
    live.serial = update.serial;
    live.started = true;
    return true;
}

// The next applyUpdate() then needs a whole screen or the very first update.
void ScreenLineCache::resetLive()
{
    m_live = Live{};
}

// Joins the rows gathered so far into lines and hands over the changes once: a second call reports
// none unless updates came between. moved must not be null, changedLines may be. When moved is
// set, changedLines comes back empty and the caller has to repaint everything.
AttributedText ScreenLineCache::liveScreen(std::vector<qsizetype> *changedLines, bool *moved)
{
    Live &live = m_live;
    const qsizetype above = live.alternate ? 0 : qsizetype(live.scrollback.size());
    // A row as its text, runs (positions from base on; a scrolled row's from
    // its block) and layout.
    struct Piece
    {
        QStringView text;
        const AttributedRun *runs;
        const TerminalScrolledRows *scrolled;
        const TerminalScrolledRows::Row *scrolledRow;
        std::size_t runCount;
        qsizetype base;
        int columns;
        bool wrapped;
    };
    const auto rowAt = [&](qsizetype k) -> Piece {
        if (k < above) {
            const KeptRow &kept = live.scrollback[std::size_t(k)];
            const TerminalScrolledRows::Row &row = kept.rows->row(kept.index);
            return {QStringView(kept.rows->text()).sliced(row.start, row.length), nullptr, kept.rows.get(), &row,
                    row.runCount, row.start, kept.rows->columns(kept.index), kept.rows->wrapped(kept.index)};
        }
        const Row &row = live.screen[std::size_t(k - above)];
        return {row.text.text, row.text.runs.data(), nullptr, nullptr, row.text.runs.size(), 0, row.columns,
                row.wrapped};
    };
    // Trailing empty lines are not published.
    qsizetype count = above + qsizetype(live.screen.size());
    while (count > 0 && rowAt(count - 1).text.isEmpty())
        --count;
    qsizetype size = 0;
    std::size_t runCount = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const Piece piece = rowAt(k);
        size += piece.text.size() + 1;
        runCount += piece.runCount + 1;
    }
    AttributedText result;
    result.text.reserve(size);
    result.runs.reserve(runCount);
    // Runs as AttributedText::append would join them.
    const auto appendRuns = [&](const Piece &piece) {
        // Maps run positions into the result, so it must be taken before the row's text is added.
        // With 40 characters so far and a base of 500, a run at 503 lands at 43.
        const qsizetype offset = result.text.size() - piece.base;
        for (std::size_t i = 0; i < piece.runCount; ++i) {
            qsizetype start = 0, length = 0;
            const AnsiAttributes *attributes = nullptr;
            if (piece.scrolled) {
                const std::size_t k = piece.scrolledRow->firstRun + i;
                const TerminalScrolledRows::Run &run = piece.scrolled->runs()[k];
                start = run.start;
                length = piece.scrolled->runEnd(*piece.scrolledRow, k) - start;
                attributes = &piece.scrolled->styles()[run.style];
            } else {
                const AttributedRun &run = piece.runs[i];
                start = run.start;
                length = run.length;
                attributes = &run.attributes;
            }
            if (length == 0)
                continue;
            if (!result.runs.empty() && result.runs.back().attributes == *attributes
                && result.runs.back().start + result.runs.back().length == offset + start)
                result.runs.back().length += length;
            else
                result.runs.push_back({offset + start, length, *attributes});
        }
        result.text.append(piece.text);
    };
    m_columns.clear();
    // For each screen row, the line it ended up in; several rows share one when the text wrapped.
    std::vector<qsizetype> lineOfRow(live.screen.size(), 0);
    const AnsiAttributes plain;
    int columns = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const Piece row = rowAt(k);
        if (k >= above)
            lineOfRow[std::size_t(k - above)] = qsizetype(m_columns.size());
        appendRuns(row);
        columns += row.columns;
        // A wrapped row goes on in the next, so its columns are carried over and no line feed is
        // added: rows of 80 and 15 columns make one line of 95. The last row closes its line even
        // if it is marked as wrapped.
        if (!row.wrapped || k + 1 == count) {
            m_columns.push_back(columns);
            columns = 0;
            if (k + 1 < count)
                result.append(u"\n", plain);
        }
    }
    // No rows left still means one empty line, as StyledLines counts an empty text.
    if (m_columns.empty())
        m_columns.push_back(0);
    *moved = live.moved;
    if (changedLines) {
        changedLines->clear();
        if (!live.moved) {
            // Rows cut off as trailing empty ones have no line to name. A row changed in several
            // updates, or two rows of one wrapped line, name the same line more than once, hence
            // the sort and unique.
            for (const int r : live.dirtyRows) {
                if (above + r < count)
                    changedLines->push_back(lineOfRow[std::size_t(r)]);
            }
            std::sort(changedLines->begin(), changedLines->end());
            changedLines->erase(std::unique(changedLines->begin(), changedLines->end()), changedLines->end());
        }
    }
    live.moved = false;
    live.dirtyRows.clear();
    // A later update() starts from nothing.
    m_lines.clear();
    return result;
}

} // namespace Pemrox
