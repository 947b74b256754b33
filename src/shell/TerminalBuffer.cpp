#include "shell/TerminalBuffer.h"

#include "shell/AnsiParser.h"
#include "shell/CharacterWidth.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox {

namespace Internal {

// Writes text into a QString through a pointer, growing it as needed;
// finish() cuts it to what was written.
class TerminalTextWriter final
{
public:
    explicit TerminalTextWriter(QString &out, qsizetype expected)
        : m_out(out)
    {
        const qsizetype used = out.size();
        out.resize(used + std::max<qsizetype>(expected, 64));
        m_base = reinterpret_cast<char16_t *>(out.data());
        m_write = m_base + used;
        m_limit = m_base + out.size();
    }

    void need(qsizetype count)
    {
        if (m_limit - m_write >= count)
            return;
        const qsizetype used = m_write - m_base;
        m_out.resize(std::max(m_out.size() * 2, used + count + 64));
        m_base = reinterpret_cast<char16_t *>(m_out.data());
        m_write = m_base + used;
        m_limit = m_base + m_out.size();
    }

    char16_t *&cursor() { return m_write; }
    qsizetype room() const { return m_limit - m_write; }
    void put(char16_t c) { *m_write++ = c; }
    void finish() { m_out.resize(m_write - m_base); }

private:
    QString &m_out;
    char16_t *m_base = nullptr;
    char16_t *m_write = nullptr;
    char16_t *m_limit = nullptr;
};

} // namespace Internal

namespace {

constexpr char16_t escape = 0x1B;
constexpr std::uint16_t tailBit = 0x8000;      // the right half of a wide character
constexpr std::uint16_t clusterMask = 0x7FFF;
constexpr qint64 countLimit = 1'000'000'000;     // CSI numbers beyond this are clamped
constexpr qsizetype maxMovedColumn = 1024;       // cursor moves stop this far right of a short line
constexpr qsizetype maxRowJump = 1024;           // cursor moves stop this far below the last line
constexpr qsizetype trimSlack = 1024;            // lines a batch may add before an early trim
constexpr qsizetype maxPendingSequence = 65536;  // longest sequence carried into the next batch
constexpr std::size_t spareLineCapacity = 4096;  // longer dropped lines give their storage back
constexpr std::uint16_t boldBit = 1 << 10, dimBit = 1 << 11, italicBit = 1 << 12, underlineBit = 1 << 13;

bool isPrintableAscii(char16_t c)
{
    return c >= 0x20 && c < 0x7F;
}

// The end of the run of printable ASCII characters that starts at begin.
const char16_t *printableRunEnd(const char16_t *begin, const char16_t *end)
{
    const char16_t *p = begin;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x1F);
    const __m128i high = _mm_set1_epi16(0x7F);
    for (; end - p >= 8; p += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i ok = _mm_and_si128(_mm_cmpgt_epi16(v, low), _mm_cmplt_epi16(v, high));
        const unsigned mask = unsigned(_mm_movemask_epi8(ok));
        if (mask != 0xFFFF)
            return p + __builtin_ctz(~mask) / 2;
    }
#endif
    while (p != end && isPrintableAscii(*p))
        ++p;
    return p;
}

// Attributes packed into a cell: foreground and background as 0 (none) or
// 1 + colour, then bold, dim, italic, underline.
std::uint16_t packAttributes(const AnsiAttributes &a)
{
    std::uint16_t packed = 0;
    if (a.foregroundColor)
        packed |= std::uint16_t(1 + int(*a.foregroundColor));
    if (a.backgroundColor)
        packed |= std::uint16_t((1 + int(*a.backgroundColor)) << 5);
    packed |= std::uint16_t(a.isBold << 10 | a.isDim << 11 | a.isItalic << 12 | a.isUnderline << 13);
    return packed;
}

AnsiAttributes unpackAttributes(std::uint16_t packed)
{
    AnsiAttributes a;
    if (const int fg = packed & 0x1F)
        a.foregroundColor = AnsiColor(fg - 1);
    if (const int bg = (packed >> 5) & 0x1F)
        a.backgroundColor = AnsiColor(bg - 1);
    a.isBold = packed & (1 << 10);
    a.isDim = packed & (1 << 11);
    a.isItalic = packed & (1 << 12);
    a.isUnderline = packed & (1 << 13);
    return a;
}

void putCode(Internal::TerminalTextWriter &out, bool &first, int code)
{
    if (!first)
        out.put(u';');
    first = false;
    if (code >= 10)
        out.put(char16_t(u'0' + code / 10));
    out.put(char16_t(u'0' + code % 10));
}

// The shortest SGR sequence that AnsiParser reads as the change from one
// packed state to the next.
void putTransition(Internal::TerminalTextWriter &out, std::uint16_t from, std::uint16_t to)
{
    out.need(32);
    out.put(escape);
    out.put(u'[');
    if (to == 0) {
        out.put(u'0');
        out.put(u'm');
        return;
    }
    const int fromFg = from & 0x1F, toFg = to & 0x1F;
    const int fromBg = (from >> 5) & 0x1F, toBg = (to >> 5) & 0x1F;
    const bool clears = (from & ~to & 0x3C00) || (fromFg && !toFg) || (fromBg && !toBg);
    bool first = true;
    if (clears) {
        putCode(out, first, 0);
        from = 0;
    }
    for (int bit = 0; bit < 4; ++bit) {
        const int mask = 1 << (10 + bit);
        if ((to & mask) && !(from & mask))
            putCode(out, first, 1 + bit);
    }
    if (toFg && toFg != (from & 0x1F))
        putCode(out, first, toFg <= 8 ? 29 + toFg : 81 + toFg);
    if (toBg && toBg != ((from >> 5) & 0x1F))
        putCode(out, first, 39 + toBg); // backgrounds are never bright
    out.put(u'm');
}

// AnsiParser::applySGRCode on packed attributes, as a table of masks: the
// code keeps the bits of its "keep" mask and sets those of its "set" mask.
struct PackedCode
{
    std::uint16_t keep = 0xFFFF;
    std::uint16_t set = 0;
};

struct PackedCodeTable
{
    static constexpr int size = 98;
    PackedCode codes[size];

    constexpr PackedCodeTable()
    {
        codes[0] = {0, 0};
        codes[1] = {0xFFFF, boldBit};
        codes[2] = {0xFFFF, dimBit};
        codes[3] = {0xFFFF, italicBit};
        codes[4] = {0xFFFF, underlineBit};
        codes[22] = {std::uint16_t(~(boldBit | dimBit)), 0};
        codes[23] = {std::uint16_t(~italicBit), 0};
        codes[24] = {std::uint16_t(~underlineBit), 0};
        codes[39] = {std::uint16_t(~0x1F), 0};
        codes[49] = {std::uint16_t(~(0x1F << 5)), 0};
        for (int colour = 0; colour < 8; ++colour) {
            codes[30 + colour] = {std::uint16_t(~0x1F), std::uint16_t(1 + colour)};
            codes[90 + colour] = {std::uint16_t(~0x1F), std::uint16_t(9 + colour)};
            codes[40 + colour] = {std::uint16_t(~(0x1F << 5)), std::uint16_t((1 + colour) << 5)};
        }
    }
};

constexpr PackedCodeTable packedCodes;

void applyPackedCode(qint64 code, std::uint16_t &pen)
{
    if (code < 0 || code >= PackedCodeTable::size)
        return;
    const PackedCode &effect = packedCodes.codes[code];
    pen = std::uint16_t((pen & effect.keep) | effect.set);
}

qint64 clampCount(qint64 value)
{
    return std::clamp(value, -countLimit, countLimit);
}

qint64 integerOr(QStringView text, qint64 fallback)
{
    const auto value = Internal::readInteger(text);
    return value ? clampCount(*value) : fallback;
}

bool isAsciiFinal(char16_t c)
{
    return c >= 64 && c <= 126;
}

} // namespace

std::optional<EscapeSequence> readEscapeSequence(QStringView text, qsizetype escPosition)
{
    if (escPosition + 1 >= text.size())
        return std::nullopt;
    const QChar next = text[escPosition + 1];
    if (next == u'M')
        return EscapeSequence{text.sliced(escPosition + 1, 1), escPosition + 2};
    if (next != u'[')
        return std::nullopt;
    const char16_t *data = text.utf16();
    for (qsizetype i = escPosition + 2; i < text.size(); ++i) {
        if (isAsciiFinal(data[i]))
            return EscapeSequence{text.sliced(escPosition + 1, i - escPosition), i + 1};
    }
    return std::nullopt;
}

std::optional<CursorMovement> parseCursorSequence(QStringView sequence)
{
    using Kind = CursorMovement::Kind;
    if (sequence == u"M")
        return CursorMovement{Kind::reverseIndex};
    if (sequence.size() < 2 || sequence[0] != u'[')
        return std::nullopt;
    const QStringView parameter = sequence.sliced(1, sequence.size() - 2);
    switch (sequence.back().unicode()) {
    case u'A': return CursorMovement{Kind::up, integerOr(parameter, 1)};
    case u'B': return CursorMovement{Kind::down, integerOr(parameter, 1)};
    case u'C': return CursorMovement{Kind::forward, integerOr(parameter, 1)};
    case u'D': return CursorMovement{Kind::back, integerOr(parameter, 1)};
    case u'G':
        return CursorMovement{Kind::column, parameter.isEmpty() ? 0 : integerOr(parameter, 1) - 1};
    case u'H':
    case u'f': {
        qint64 values[2] = {1, 1};
        int found = 0;
        qsizetype pieceStart = 0;
        for (qsizetype i = 0; i <= parameter.size() && found < 2; ++i) {
            if (i < parameter.size() && parameter[i] != u';')
                continue;
            if (i > pieceStart)
                values[found++] = integerOr(parameter.sliced(pieceStart, i - pieceStart), 1);
            pieceStart = i + 1;
        }
        return CursorMovement{Kind::position, values[0] - 1, values[1] - 1};
    }
    default: return std::nullopt;
    }
}

std::optional<EraseRequest> parseEraseSequence(QStringView sequence)
{
    if (sequence.size() < 2 || sequence[0] != u'[')
        return std::nullopt;
    const QChar final = sequence.back();
    if (final != u'K' && final != u'J')
        return std::nullopt;
    return EraseRequest{integerOr(sequence.sliced(1, sequence.size() - 2), 0), final == u'J'};
}

std::optional<PrivateModeRequest> parsePrivateModeSequence(QStringView sequence)
{
    if (sequence.size() < 2 || sequence[0] != u'[')
        return std::nullopt;
    const QChar final = sequence.back();
    if (final != u'h' && final != u'l')
        return std::nullopt;
    QStringView parameter = sequence.sliced(1, sequence.size() - 2);
    if (parameter.startsWith(u'?'))
        parameter = parameter.sliced(1);
    return PrivateModeRequest{integerOr(parameter, 0), final == u'h'};
}

std::optional<qsizetype> skipOSCSequence(QStringView text, qsizetype bracketPosition)
{
    const char16_t *data = text.utf16();
    for (qsizetype i = bracketPosition; i < text.size(); ++i) {
        if (data[i] == 7)
            return i + 1;
        if (data[i] == escape && i + 1 < text.size() && data[i + 1] == u'\\')
            return i + 2;
    }
    return std::nullopt;
}

TerminalBuffer::TerminalBuffer(QObject *parent)
    : QObject(parent)
{
    m_lines.append();
    m_pendingUpdate.setSingleShot(true);
    m_pendingUpdate.setInterval(updateInterval);
    connect(&m_pendingUpdate, &QTimer::timeout, this, [this] {
        if (onContentChange)
            onContentChange(bufferContent());
    });
}

void TerminalBuffer::processOutput(QStringView input)
{
    QString joined;
    QStringView text = input;
    qsizetype i = 0;
    if (!m_pending.isEmpty()) {
        i = finishPendingSequence(input);
        if (i < 0) {
            joined = std::move(m_pending);
            joined.append(input);
            m_pending.clear();
            text = joined;
            i = 0;
        }
    }
    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    while (i < size) {
        const char16_t c = data[i];
        if (isPrintableAscii(c)) {
            const qsizetype end = printableRunEnd(data + i + 1, data + size) - data;
            writeAscii(data + i, end - i);
            i = end;
            continue;
        }
        switch (c) {
        case escape: {
            // CSI sequences with plain numbers first, straight from here.
            qsizetype next = handleSimpleControlSequence(text, i);
            if (next == 0)
                next = handleEscape(text, i);
            if (next < 0) {
                m_pending = text.sliced(i).toString();
                i = size;
            } else {
                i = next;
            }
            continue;
        }
        case u'\r':
            m_cursorCol = 0;
            break;
        case u'\n':
            ++m_cursorRow;
            m_cursorCol = 0;
            ensureLine(m_cursorRow);
            if (m_lines.size() > maxLines + trimSlack)
                trimToMaxLines();
            break;
        case u'\t':
            writeAscii(data + i, 1);
            break;
        case 8:
        case 0x7F:
            if (m_cursorCol > 0)
                --m_cursorCol;
            break;
        default:
            if (c < 0x20) // other controls, bell included
                break;
            if (c >= 0x80) {
                i = writeNonAsciiRun(text, i);
                if (i < 0) { // the rest of the character comes with the next batch
                    m_pending = text.sliced(size - 1).toString();
                    i = size;
                }
                continue;
            }
            break;
        }
        ++i;
    }
    trimToMaxLines();
    schedulePublish();
}

// The escape sequence cut at the end of the last batch, completed from the
// start of this one without copying all of it: the position in input where
// the walk goes on, or -1 when the whole of both must be joined instead.
qsizetype TerminalBuffer::finishPendingSequence(QStringView input)
{
    constexpr qsizetype headLength = 256; // the usual cut sequence ends within this
    const qsizetype pendingSize = m_pending.size();
    if (m_pending.front() != escape || input.size() <= headLength || pendingSize + headLength > maxPendingSequence)
        return -1;
    // The head is no longer than maxPendingSequence, so a sequence it cannot
    // finish reports -1 (wait) and leaves no trace; only then is the rest needed.
    QString head;
    head.reserve(pendingSize + headLength);
    head.append(m_pending).append(input.first(headLength));
    qsizetype next = handleSimpleControlSequence(head, 0);
    if (next == 0)
        next = handleEscape(head, 0);
    if (next < 0)
        return -1;
    m_pending.clear();
    return std::max<qsizetype>(next - pendingSize, 0);
}

// The position after the escape sequence at escPosition, or -1 when the text
// ends inside it.
qsizetype TerminalBuffer::handleEscape(QStringView text, qsizetype escPosition)
{
    const qsizetype size = text.size();
    if (escPosition + 1 >= size)
        return -1;
    const char16_t *data = text.utf16();
    const char16_t next = data[escPosition + 1];
    const bool mayWait = size - escPosition <= maxPendingSequence;
    switch (next) {
    case u'[': {
        const auto sequence = readEscapeSequence(text, escPosition);
        if (!sequence)
            return mayWait ? -1 : escPosition + 1;
        handleControlSequence(sequence->sequence);
        return sequence->next;
    }
    case u'M':
        moveCursor({CursorMovement::Kind::reverseIndex});
        return escPosition + 2;
    case u']': // operating-system command
    case u'P': // device control, privacy and application strings end the same way
    case u'X':
    case u'^':
    case u'_': {
        const auto end = skipOSCSequence(text, escPosition + 1);
        if (!end)
            return mayWait ? -1 : escPosition + 1;
        return *end;
    }
    default: break;
    }
    if (next >= 0x20 && next <= 0x2F) {
        // Intermediates then one final, as in the character set choice ESC ( B.
        qsizetype i = escPosition + 1;
        while (i < size && data[i] >= 0x20 && data[i] <= 0x2F)
            ++i;
        if (i == size)
            return mayWait ? -1 : escPosition + 1;
        return data[i] >= 0x30 && data[i] <= 0x7E ? i + 1 : i;
    }
    if (next >= 0x30 && next <= 0x7E)
        return escPosition + 2; // a two-character sequence (keypad modes, cursor save)
    return escPosition + 1;
}

// The common CSI sequences (SGR, cursor moves, erases) with plain decimal
// parameters, read in one pass from the ESC; the position after the sequence,
// or 0 when handleEscape must read it. Same results as the general path.
qsizetype TerminalBuffer::handleSimpleControlSequence(QStringView text, qsizetype escPosition)
{
    constexpr int maxParameters = 16;
    constexpr qsizetype maxDigits = 10; // longer numbers: the general path reads them
    qint64 values[maxParameters];
    int count = 0;
    bool semicolon = false;
    const char16_t *const begin = text.utf16();
    const char16_t *const end = begin + text.size();
    if (end - begin < escPosition + 2 || begin[escPosition + 1] != u'[')
        return 0;
    const char16_t *p = begin + escPosition + 2;
    char16_t final = 0;
    for (;;) {
        if (p == end)
            return 0;
        unsigned digit = unsigned(*p) - u'0';
        if (digit <= 9) {
            const char16_t *const first = p;
            qint64 value = digit;
            while (++p != end && (digit = unsigned(*p) - u'0') <= 9)
                value = value * 10 + digit;
            if (p == end || p - first > maxDigits || count == maxParameters)
                return 0;
            values[count++] = std::min(value, countLimit);
        }
        const char16_t c = *p++;
        if (c == u';') {
            semicolon = true;
        } else if (isAsciiFinal(c)) {
            final = c;
            break;
        } else {
            return 0;
        }
    }
    using Kind = CursorMovement::Kind;
    const auto single = [&](qint64 fallback) { return count == 0 ? fallback : values[0]; };
    switch (final) {
    case u'm': {
        std::uint16_t pen = count == 0 ? 0 : m_pen;
        for (int k = 0; k < count; ++k)
            applyPackedCode(values[k], pen);
        m_pen = pen;
        break;
    }
    case u'A':
    case u'B':
    case u'C':
    case u'D':
        if (semicolon)
            return 0;
        moveCursor({final == u'A' ? Kind::up : final == u'B' ? Kind::down : final == u'C' ? Kind::forward : Kind::back,
                    single(1)});
        break;
    case u'G':
        if (semicolon)
            return 0;
        moveCursor({Kind::column, single(1) - 1});
        break;
    case u'H':
    case u'f':
        // The most frequent sequence of full-screen programs: no detour through moveCursor.
        setCursorPosition((count > 0 ? values[0] : 1) - 1, (count > 1 ? values[1] : 1) - 1);
        break;
    case u'J':
    case u'K':
        if (semicolon)
            return 0;
        if (final == u'J')
            eraseInDisplay(single(0));
        else
            eraseInLine(single(0));
        break;
    default:
        return 0;
    }
    return p - begin;
}

void TerminalBuffer::handleControlSequence(QStringView sequence)
{
    if (sequence.back() == u'm') {
        AnsiAttributes pen = unpackAttributes(m_pen);
        AnsiParser::applySGRParameters(sequence.sliced(1), pen);
        m_pen = packAttributes(pen);
    } else if (const auto movement = parseCursorSequence(sequence)) {
        moveCursor(*movement);
    } else if (const auto erase = parseEraseSequence(sequence)) {
        if (erase->wholeDisplay)
            eraseInDisplay(erase->mode);
        else
            eraseInLine(erase->mode);
    } else if (const auto mode = parsePrivateModeSequence(sequence)) {
        setPrivateMode(mode->mode, mode->set);
    }
}

TerminalBuffer::LineRing::LineRing()
    : m_slots(64)
    , m_mask(63)
{
}

TerminalBuffer::Line &TerminalBuffer::LineRing::append()
{
    if (std::size_t(m_count) == m_slots.size()) {
        std::vector<Line> grown(m_slots.size() * 2);
        for (qsizetype row = 0; row < m_count; ++row)
            grown[std::size_t(row)] = std::move((*this)[row]);
        m_slots = std::move(grown);
        m_mask = m_slots.size() - 1;
        m_head = 0;
    }
    return (*this)[m_count++];
}

// Empties a slot; a long line gives its storage back.
void TerminalBuffer::LineRing::release(Line &line)
{
    if (line.cells.capacity() > spareLineCapacity)
        line.cells = {};
    else
        line.cells.clear();
    line.clusters.clear();
}

void TerminalBuffer::LineRing::dropFront(qsizetype count)
{
    for (qsizetype i = 0; i < count && m_count > 0; ++i) {
        release(m_slots[m_head]);
        m_head = (m_head + 1) & m_mask;
        --m_count;
    }
}

void TerminalBuffer::LineRing::truncate(qsizetype count)
{
    while (m_count > std::max<qsizetype>(count, 0))
        release((*this)[--m_count]);
}

TerminalBuffer::Line &TerminalBuffer::appendLinesThrough(qsizetype row)
{
    while (m_lines.size() <= row)
        m_lines.append();
    return m_lines[row];
}

qsizetype TerminalBuffer::rowLimit() const
{
    return m_lines.size() - 1 + maxRowJump;
}

// The furthest column a cursor move may reach on the cursor's line: its end,
// or maxMovedColumn on a shorter line, so that no move makes a write pad a
// line without bound.
qsizetype TerminalBuffer::columnLimit() const
{
    const qsizetype length = m_cursorRow < m_lines.size() ? qsizetype(m_lines[m_cursorRow].cells.size()) : 0;
    return std::max(length, maxMovedColumn);
}

void TerminalBuffer::trimToMaxLines()
{
    const qsizetype excess = m_lines.size() - maxLines;
    if (excess <= 0)
        return;
    m_lines.dropFront(excess);
    m_cursorRow = std::max<qsizetype>(m_cursorRow - excess, 0);
}

// Pads the line to column and splits no wide character that the write of
// width cells starting there only partly covers.
inline void TerminalBuffer::prepareWrite(Line &line, qsizetype column, qsizetype width)
{
    auto &cells = line.cells;
    const qsizetype size = qsizetype(cells.size());
    if (column > size) {
        cells.resize(std::size_t(column), Cell{u' ', 0, 0});
        return;
    }
    if (column < size && (cells[column].extra & tailBit))
        cells[column - 1] = Cell{u' ', cells[column - 1].attributes, 0};
    const qsizetype end = column + width;
    if (end < size && (cells[end].extra & tailBit))
        cells[end] = Cell{u' ', cells[end].attributes, 0};
}

void TerminalBuffer::writeAscii(const char16_t *chars, qsizetype count)
{
    Line &line = ensureLine(m_cursorRow);
    const qsizetype column = m_cursorCol;
    const qsizetype size = qsizetype(line.cells.size());
    if (count <= 8 && column + count < size && !((line.cells[column].extra | line.cells[column + count].extra) & tailBit)) {
        // A short write over plain cells, as full-screen programs do: no growing, no wide characters to split.
        Cell *cell = line.cells.data() + column;
        const std::uint16_t pen = m_pen;
        for (qsizetype k = 0; k < count; ++k)
            cell[k] = Cell{chars[k], pen, 0};
        m_cursorCol = column + count;
        return;
    }
    prepareWrite(line, column, count);
    const qsizetype end = column + count;
    if (qsizetype(line.cells.size()) < end)
        line.cells.resize(std::size_t(end));
    Cell *cell = line.cells.data() + column;
    const std::uint16_t pen = m_pen;
    qsizetype k = 0;
#if defined(__SSE2__)
    static_assert(sizeof(Cell) == 8);
    const __m128i zero = _mm_setzero_si128();
    const __m128i meta = _mm_set1_epi32(pen);
    for (; k + 8 <= count; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + k));
        const __m128i lo = _mm_unpacklo_epi16(v, zero);
        const __m128i hi = _mm_unpackhi_epi16(v, zero);
        auto *out = reinterpret_cast<__m128i *>(cell + k);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi32(lo, meta));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(lo, meta));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(hi, meta));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(hi, meta));
    }
#endif
    for (; k < count; ++k)
        cell[k] = Cell{chars[k], pen, 0};
    m_cursorCol = end;
}

// Writes the non-ASCII characters from position on, up to the next ASCII
// character; the position after them, or -1 when the text ends in the middle
// of a character.
qsizetype TerminalBuffer::writeNonAsciiRun(QStringView text, qsizetype position)
{
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    qsizetype runEnd = position;
    while (runEnd < size && data[runEnd] >= 0x80)
        ++runEnd;
    Line &line = ensureLine(m_cursorRow);
    prepareWrite(line, m_cursorCol, 0);
    auto &cells = line.cells;
    const qsizetype oldSize = qsizetype(cells.size());
    // Room for the whole run at two cells a code unit, so that the loop
    // writes through a pointer and never grows the line; the cells past what
    // was written are cut again at the end.
    const auto makeRoom = [&](qsizetype column) {
        const qsizetype needed = column + 2 * (runEnd - position);
        if (qsizetype(cells.size()) < needed)
            cells.resize(std::size_t(needed));
        return cells.data();
    };
    const auto cutToWritten = [&](qsizetype column) {
        const qsizetype written = std::max(oldSize, column);
        if (qsizetype(cells.size()) > written)
            cells.resize(std::size_t(written));
    };
    const std::uint16_t pen = m_pen;
    qsizetype column = m_cursorCol;
    Cell *out = makeRoom(column);
    qsizetype i = position;
    while (i < runEnd) {
        char32_t codePoint = data[i++];
        if (QChar::isSurrogate(codePoint)) {
            if (QChar::isLowSurrogate(codePoint))
                continue; // a lone surrogate is not a character
            if (i == size) {
                i = -1;
                break;
            }
            if (!QChar::isLowSurrogate(data[i]))
                continue;
            codePoint = QChar::surrogateToUcs4(char16_t(codePoint), data[i++]);
        }
        const int width = terminalColumnWidth(codePoint);
        if (width == 1) {
            out[column++] = Cell{codePoint, pen, 0};
        } else if (width == 2) {
            out[column] = Cell{codePoint, pen, 0};
            out[column + 1] = Cell{0, pen, tailBit};
            column += 2;
        } else if (width == 0) {
            cutToWritten(column);
            m_cursorCol = column;
            appendToPreviousCell(codePoint);
            out = makeRoom(column);
        }
    }
    cutToWritten(column);
    // A wide character whose left half was just written over goes blank.
    if (column < qsizetype(cells.size()) && (cells[std::size_t(column)].extra & tailBit))
        cells[std::size_t(column)] = Cell{u' ', cells[std::size_t(column)].attributes, 0};
    m_cursorCol = column;
    return i;
}

// Marks, joiners and variation selectors belong to the character before them.
void TerminalBuffer::appendToPreviousCell(char32_t codePoint)
{
    if (m_cursorRow >= m_lines.size())
        return;
    Line &line = m_lines[m_cursorRow];
    qsizetype index = m_cursorCol - 1;
    if (index < 0 || index >= qsizetype(line.cells.size()))
        return;
    if (line.cells[index].extra & tailBit)
        --index;
    Cell &cell = line.cells[index];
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

void TerminalBuffer::moveCursor(const CursorMovement &movement)
{
    using Kind = CursorMovement::Kind;
    const auto toRow = [this](qint64 row) {
        m_cursorRow = qsizetype(std::clamp<qint64>(row, 0, rowLimit()));
        m_cursorCol = std::min(m_cursorCol, columnLimit());
    };
    const auto toColumn = [this](qint64 column) {
        m_cursorCol = qsizetype(std::clamp<qint64>(column, 0, columnLimit()));
    };
    switch (movement.kind) {
    case Kind::up: toRow(qint64(m_cursorRow) - movement.count); break;
    case Kind::down:
        toRow(qint64(m_cursorRow) + movement.count);
        ensureLine(m_cursorRow);
        break;
    case Kind::forward: toColumn(qint64(m_cursorCol) + movement.count); break;
    case Kind::back: toColumn(qint64(m_cursorCol) - movement.count); break;
    case Kind::column: toColumn(movement.count); break;
    case Kind::position: setCursorPosition(movement.count, movement.column); return;
    case Kind::reverseIndex:
        toRow(qint64(m_cursorRow) - 1);
        break;
    }
    if (m_lines.size() > maxLines + trimSlack)
        trimToMaxLines();
}

void TerminalBuffer::setCursorPosition(qint64 row, qint64 column)
{
    m_cursorRow = qsizetype(std::clamp<qint64>(row, 0, rowLimit()));
    const Line &line = ensureLine(m_cursorRow);
    m_cursorCol = qsizetype(std::clamp<qint64>(column, 0, std::max(qsizetype(line.cells.size()), maxMovedColumn)));
    if (m_lines.size() > maxLines + trimSlack)
        trimToMaxLines();
}

// The line's columns before the cursor become blanks; the cell at the cursor stays.
void TerminalBuffer::eraseLineStart(Line &line)
{
    const qsizetype column = m_cursorCol;
    if (qsizetype(line.cells.size()) < column)
        line.cells.resize(std::size_t(column));
    std::fill_n(line.cells.begin(), column, Cell{u' ', 0, 0});
    if (column < qsizetype(line.cells.size()) && (line.cells[column].extra & tailBit))
        line.cells[column] = Cell{u' ', 0, 0};
}

void TerminalBuffer::eraseInLine(qint64 mode)
{
    Line &line = ensureLine(m_cursorRow);
    switch (mode) {
    case 0:
        if (m_cursorCol < qsizetype(line.cells.size())) {
            if (m_cursorCol > 0 && (line.cells[m_cursorCol].extra & tailBit))
                line.cells[m_cursorCol - 1] = Cell{u' ', 0, 0};
            line.cells.resize(std::size_t(m_cursorCol));
        }
        break;
    case 1: eraseLineStart(line); break;
    case 2:
        line.cells.clear();
        line.clusters.clear();
        break;
    default: break;
    }
}

void TerminalBuffer::eraseInDisplay(qint64 mode)
{
    switch (mode) {
    case 2:
    case 3:
        m_lines.truncate(0);
        m_lines.append();
        m_cursorRow = 0;
        m_cursorCol = 0;
        break;
    case 1: {
        const qsizetype above = std::min(m_cursorRow, m_lines.size());
        for (qsizetype row = 0; row < above; ++row) {
            m_lines[row].cells.clear();
            m_lines[row].clusters.clear();
        }
        if (m_cursorRow < m_lines.size())
            eraseLineStart(m_lines[m_cursorRow]);
        break;
    }
    case 0:
        if (m_cursorRow < m_lines.size()) {
            eraseInLine(0);
            m_lines.truncate(m_cursorRow + 1);
        }
        break;
    default: break;
    }
}

void TerminalBuffer::setPrivateMode(qint64 mode, bool set)
{
    if (mode != 1047 && mode != 1049)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, set] {
            if (onModeChange)
                onModeChange(set);
        },
        Qt::QueuedConnection);
}

void TerminalBuffer::schedulePublish()
{
    m_pendingUpdate.start();
}

void TerminalBuffer::flushContent()
{
    m_pendingUpdate.stop();
    QMetaObject::invokeMethod(
        this,
        [this, text = bufferContent()] {
            if (onContentChange)
                onContentChange(text);
        },
        Qt::QueuedConnection);
}

// The cells of a line as text, with an SGR sequence wherever the attributes
// change from the state the text before left.
void TerminalBuffer::renderLine(Internal::TerminalTextWriter &writer, const Line &line, std::uint16_t &state) const
{
    const Cell *cell = line.cells.data();
    const Cell *const end = cell + line.cells.size();
    while (cell != end) {
#if defined(__SSE2__)
        // Eight plain cells of the current state at a time.
        const __m128i expectedMeta = _mm_set1_epi32(state);
        const __m128i bias = _mm_set1_epi32(0x8000);
        const __m128i unbias = _mm_set1_epi16(-0x8000);
        const __m128i zero = _mm_setzero_si128();
        writer.need((end - cell) + 8);
        char16_t *&write = writer.cursor();
        while (end - cell >= 8) {
            const auto *in = reinterpret_cast<const __m128i *>(cell);
            const auto split = [](__m128i a, __m128i b, int even) {
                const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
                return _mm_castps_si128(even ? _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))
                                             : _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
            };
            const __m128i a0 = _mm_loadu_si128(in), a1 = _mm_loadu_si128(in + 1);
            const __m128i b0 = _mm_loadu_si128(in + 2), b1 = _mm_loadu_si128(in + 3);
            const __m128i chA = split(a0, a1, 1), chB = split(b0, b1, 1);
            const __m128i ok = _mm_and_si128(
                _mm_and_si128(_mm_cmpeq_epi32(split(a0, a1, 0), expectedMeta),
                              _mm_cmpeq_epi32(split(b0, b1, 0), expectedMeta)),
                _mm_cmpeq_epi32(_mm_srli_epi32(_mm_or_si128(chA, chB), 16), zero));
            if (_mm_movemask_epi8(ok) != 0xFFFF)
                break;
            const __m128i packed =
                _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(chA, bias), _mm_sub_epi32(chB, bias)), unbias);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(write), packed);
            write += 8;
            cell += 8;
        }
        if (cell == end)
            break;
#endif
        if (cell->attributes != state) {
            putTransition(writer, state, cell->attributes);
            state = cell->attributes;
        }
        if (cell->extra) {
            if (!(cell->extra & tailBit)) {
                const QString &cluster = line.clusters[std::size_t((cell->extra & clusterMask) - 1)];
                writer.need(cluster.size());
                std::copy_n(reinterpret_cast<const char16_t *>(cluster.utf16()), cluster.size(), writer.cursor());
                writer.cursor() += cluster.size();
            }
        } else {
            writer.need(2);
            if (cell->ch < 0x10000) {
                writer.put(char16_t(cell->ch));
            } else {
                writer.put(QChar::highSurrogate(cell->ch));
                writer.put(QChar::lowSurrogate(cell->ch));
            }
        }
        ++cell;
    }
}

QString TerminalBuffer::lineText(qsizetype row) const
{
    QString out;
    if (row < 0 || row >= m_lines.size())
        return out;
    std::uint16_t state = 0;
    const Line &line = m_lines[row];
    Internal::TerminalTextWriter writer(out, qsizetype(line.cells.size()));
    renderLine(writer, line, state);
    writer.finish();
    return out;
}

QString TerminalBuffer::bufferContent() const
{
    qsizetype last = m_lines.size();
    while (last > 1 && m_lines[last - 1].cells.empty())
        --last;
    qsizetype estimate = 0;
    for (qsizetype row = 0; row < last; ++row)
        estimate += qsizetype(m_lines[row].cells.size()) + 1;
    QString out;
    Internal::TerminalTextWriter writer(out, estimate + 64);
    std::uint16_t state = 0;
    for (qsizetype row = 0; row < last; ++row) {
        if (row > 0) {
            writer.need(1);
            writer.put(u'\n');
        }
        renderLine(writer, m_lines[row], state);
    }
    writer.finish();
    return std::move(out).trimmed();
}

} // namespace Pemrox
