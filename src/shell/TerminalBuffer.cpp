#include "shell/TerminalBuffer.h"

#include "shell/AnsiParser.h"
#include "shell/CharacterWidth.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox {

namespace {

constexpr char16_t escape = 0x1B;
constexpr std::uint16_t tailBit = 0x8000; // the right half of a wide character
constexpr std::uint16_t clusterMask = 0x7FFF;
constexpr std::int32_t parameterLimit = 65535; // CSI numbers beyond this are clamped
constexpr int maxParameters = 32;
constexpr int maxDimension = 4096;
constexpr std::size_t spareLineCapacity = 4096; // longer dropped lines give their storage back

// Style bits of a cell.
enum StyleFlag : std::uint16_t {
    boldFlag = 1 << 0,
    dimFlag = 1 << 1,
    italicFlag = 1 << 2,
    underlineFlag = 1 << 3,
    inverseFlag = 1 << 4,
    strikeFlag = 1 << 5,
    invisibleFlag = 1 << 6,
};

// A colour in a cell: 0 is the default, 1-16 an AnsiColor + 1, indexedColour
// plus a palette index, rgbColour plus 0xRRGGBB.
constexpr std::uint32_t indexedColour = 0x100;
constexpr std::uint32_t rgbColour = 0x1000000;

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

// The DEC special graphics set for 0x60-0x7E (line drawing).
constexpr char16_t decGraphics[31] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B, 0x2518,
    0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524,
    0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

std::uint32_t packColour(const std::optional<AnsiColor> &basic, const std::optional<ExtendedColor> &extended)
{
    if (basic)
        return 1 + std::uint32_t(*basic);
    if (extended)
        return extended->kind == ExtendedColor::Kind::rgb ? rgbColour | (extended->value & 0xFFFFFF)
                                                          : indexedColour | (extended->value & 0xFF);
    return 0;
}

void unpackColour(std::uint32_t packed, std::optional<AnsiColor> &basic, std::optional<ExtendedColor> &extended)
{
    if (packed == 0)
        return;
    if (packed <= 16)
        basic = AnsiColor(packed - 1);
    else if (packed & rgbColour)
        extended = ExtendedColor{ExtendedColor::Kind::rgb, packed & 0xFFFFFF};
    else
        extended = ExtendedColor{ExtendedColor::Kind::indexed, packed & 0xFF};
}

// A style: colours as packed above and style flags.
struct Style
{
    std::uint32_t fg = 0;
    std::uint32_t bg = 0;
    std::uint16_t flags = 0;

    bool isDefault() const { return fg == 0 && bg == 0 && flags == 0; }
    // The 57 bits that tell styles apart: a colour takes 25 bits, the flags
    // 7. The style back from them is fromKey.
    static constexpr std::uint64_t colourMask = 0x1FFFFFF;
    static constexpr int bgShift = 25;
    static constexpr int flagsShift = 50;
    static constexpr std::uint64_t bgMask = colourMask << bgShift;
    std::uint64_t key() const
    {
        return std::uint64_t(fg & colourMask) | std::uint64_t(bg & colourMask) << bgShift
               | std::uint64_t(flags) << flagsShift;
    }
    static Style fromKey(std::uint64_t key)
    {
        return Style{std::uint32_t(key & colourMask), std::uint32_t((key >> bgShift) & colourMask),
                     std::uint16_t(key >> flagsShift)};
    }
    friend bool operator==(const Style &, const Style &) = default;
};

// What an SGR sequence does to any pen, on style keys: the bits of each
// colour and flag kept or set (no branch to mispredict).
struct SgrEffect
{
    std::uint64_t kept = ~std::uint64_t(0);
    std::uint64_t set = 0;

    std::uint64_t applied(std::uint64_t pen) const { return (pen & kept) | set; }
};

AnsiAttributes attributesOf(const Style &c)
{
    AnsiAttributes a;
    unpackColour(c.fg, a.foregroundColor, a.foregroundExtended);
    unpackColour(c.bg, a.backgroundColor, a.backgroundExtended);
    a.isBold = c.flags & boldFlag;
    a.isDim = c.flags & dimFlag;
    a.isItalic = c.flags & italicFlag;
    a.isUnderline = c.flags & underlineFlag;
    a.isInverse = c.flags & inverseFlag;
    a.isStrikethrough = c.flags & strikeFlag;
    a.isInvisible = c.flags & invisibleFlag;
    return a;
}

// The SGR codes that set style from the defaults, at most room of them
// (short ones; longer ones are written when needed): how many, or -1.
int shortStyleCodes(const Style &style, char16_t *out, int room);

// The styles a buffer's cells use, each once, found by an index: 0 is the
// default style, with their attributes and SGR codes. Full, it is rebuilt
// from the styles still in use.
class StyleTable final
{
public:
    static constexpr std::size_t capacity = 0xFFFF;

    StyleTable() { clear(); }
    const Style &operator[](std::uint16_t index) const { return m_styles[index]; }
    const AnsiAttributes &attributes(std::uint16_t index) const { return m_attributes[index]; }
    static constexpr int shortCodes = 22;
    // The codes of a style and their count; null when they are too long to keep.
    const char16_t *codes(std::uint16_t index, int &count) const
    {
        const Codes &codes = m_codes[index];
        count = codes.count;
        return codes.count >= 0 ? codes.text : nullptr;
    }
    // What a style sets: its flags, bit 8 a foreground, bit 9 a background.
    std::uint16_t present(std::uint16_t index) const { return m_codes[index].present; }
    std::size_t size() const { return m_styles.size(); }
    bool full() const { return m_styles.size() >= capacity; }
    // The index of style, added when new; 0 when the table is full.
    std::uint16_t indexOf(const Style &style) { return indexOfKey(style.key()); }
    [[gnu::always_inline]] std::uint16_t indexOfKey(std::uint64_t key)
    {
        const std::size_t mask = m_slots.size() - 1;
        const std::size_t first = hash(key);
        // The first two slots without a branch between them: at most a quarter
        // of the slots are used, so the style is nearly always there.
        const Slot &a = m_slots[first], &b = m_slots[(first + 1) & mask];
        if ((a.key == key) | (b.key == key))
            return std::uint16_t(b.index ^ ((a.index ^ b.index) & (0u - unsigned(a.key == key)))); // no branch
        for (std::size_t slot = first;; slot = (slot + 1) & mask) {
            const Slot &found = m_slots[slot];
            if (found.key == key)
                return found.index;
            if (found.key == empty)
                return add(Style::fromKey(key), slot);
        }
    }
    void clear()
    {
        m_styles.assign(1, Style{});
        m_attributes.assign(1, AnsiAttributes{});
        m_codes.assign(1, Codes{});
        m_codes[0].count = std::int8_t(shortStyleCodes(Style{}, m_codes[0].text, shortCodes));
        rehash(64);
    }

private:
    [[gnu::noinline]] std::uint16_t add(const Style &style, std::size_t slot)
    {
        if (full())
            return 0;
        const auto added = std::uint16_t(m_styles.size());
        m_styles.push_back(style);
        m_attributes.push_back(attributesOf(style));
        Codes &codes = m_codes.emplace_back();
        codes.count = std::int8_t(shortStyleCodes(style, codes.text, shortCodes));
        codes.present = std::uint16_t(style.flags | (style.fg != 0) << 8 | (style.bg != 0) << 9);
        m_slots[slot] = Slot{style.key(), added};
        if (m_styles.size() * 4 > m_slots.size())
            rehash(m_slots.size() * 2);
        return added;
    }
    static constexpr std::uint64_t empty = ~std::uint64_t(0); // no style has this key
    struct Slot
    {
        std::uint64_t key = empty;
        std::uint16_t index = 0;
    };
    std::size_t hash(std::uint64_t key) const
    {
        return std::size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); // the top bits: each bit of key moves them
    }
    void rehash(std::size_t slots)
    {
        m_slots.assign(slots, Slot{});
        m_shift = 64 - __builtin_ctzll(slots);
        for (std::size_t index = 0; index < m_styles.size(); ++index) {
            const std::uint64_t key = m_styles[index].key();
            std::size_t slot = hash(key);
            while (m_slots[slot].key != empty)
                slot = (slot + 1) & (slots - 1);
            m_slots[slot] = Slot{key, std::uint16_t(index)};
        }
    }

    std::vector<Style> m_styles;
    std::vector<AnsiAttributes> m_attributes;
    struct Codes
    {
        char16_t text[shortCodes] = {};
        std::int8_t count = 0;
        std::uint16_t present = 0;
    };
    std::vector<Codes> m_codes;
    std::vector<Slot> m_slots; // a power of two of them, at most a quarter used
    int m_shift = 58;
};

// One cell: a character (a wide one takes two cells, the second a tail) and
// the index of its style in the buffer's StyleTable.
struct Cell
{
    char32_t ch;
    std::uint16_t style;
    std::uint16_t extra; // tailBit, or 1 + index into Line::clusters

    bool sameStyle(const Cell &o) const { return style == o.style; }
    bool isDefaultBlank() const { return bits() == u' '; }
    // As one word: the character in the low 32 bits, then the style, then extra.
    std::uint64_t bits() const
    {
        std::uint64_t word;
        std::memcpy(&word, this, sizeof word);
        return word;
    }
    static Cell fromBits(std::uint64_t word)
    {
        Cell cell;
        std::memcpy(&cell, &word, sizeof cell);
        return cell;
    }
};
static_assert(sizeof(Cell) == 8);

// The cells of a row. Growing leaves new cells unset (the write that
// follows sets them), and within the capacity it is a store: rows grow by a
// few cells with every write of text.
class CellVector final
{
public:
    CellVector() = default;
    CellVector(const CellVector &other)
    {
        resize(other.m_size);
        if (m_size)
            std::memcpy(m_data, other.m_data, m_size * sizeof(Cell));
    }
    CellVector(CellVector &&other) noexcept
        : m_data(std::exchange(other.m_data, nullptr))
        , m_size(std::exchange(other.m_size, 0))
        , m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    CellVector &operator=(CellVector other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~CellVector() { std::free(m_data); }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    Cell *data() { return m_data; }
    const Cell *data() const { return m_data; }
    Cell *begin() { return m_data; }
    Cell *end() { return m_data + m_size; }
    const Cell *begin() const { return m_data; }
    const Cell *end() const { return m_data + m_size; }
    Cell &operator[](std::size_t index) { return m_data[index]; }
    const Cell &operator[](std::size_t index) const { return m_data[index]; }
    void clear() { m_size = 0; }
    void resize(std::size_t size)
    {
        if (size > m_capacity) [[unlikely]]
            grow(size);
        m_size = size;
    }
    void resize(std::size_t size, const Cell &value)
    {
        const std::size_t old = m_size;
        resize(size);
        if (size > old)
            std::fill(m_data + old, m_data + size, value);
    }

private:
    [[gnu::noinline]] void grow(std::size_t size)
    {
        const std::size_t capacity = std::max({size, 2 * m_capacity, std::size_t(16)});
        auto *data = static_cast<Cell *>(std::malloc(capacity * sizeof(Cell)));
        if (!data)
            throw std::bad_alloc();
        if (m_size)
            std::memcpy(data, m_data, m_size * sizeof(Cell));
        std::free(m_data);
        m_data = data;
        m_capacity = capacity;
    }

    Cell *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

constexpr Cell defaultBlank{u' ', 0, 0};

// A row: its cells from column 0 (cells past the end are default blanks),
// the texts of cells made of several code points, and the cached SGR text.
struct Line
{
    CellVector cells;
    std::vector<QString> clusters;
    QString text;
    bool textValid = false;
    bool wrapped = false; // the row autowrapped into the next one
    // The SGR text of the cells while they were written from column 0 on by
    // runs of ASCII, each after the last (how output lines are written): the
    // row renders as a copy of it. Any other change to the cells, or a wrap, drops it.
    bool runsValid = true;
    std::uint16_t runsStyle = 0;  // the style of the last cell
    std::uint16_t shownStyle = 0; // the style of the last cell that is not a default blank
    qsizetype runsLength = 0;     // the text
    qsizetype runsShown = 0;      // the text up to that cell
    std::vector<char16_t> runs;   // its storage

    void clear()
    {
        if (cells.capacity() > spareLineCapacity)
            cells = {};
        else
            cells.clear();
        clusters.clear();
        textValid = false;
        wrapped = false;
        runsValid = true;
        runsStyle = shownStyle = 0;
        runsLength = runsShown = 0;
        if (runs.size() > 4 * spareLineCapacity)
            runs = {};
    }
    // Makes the line at least count cells long, with blanks of the given style.
    void extend(qsizetype count, std::uint16_t blankStyle = 0)
    {
        if (qsizetype(cells.size()) < count) {
            cells.resize(std::size_t(count), Cell{u' ', blankStyle, 0});
            runsValid = false;
        }
    }
    // Room for a write of the cells from..end: cells before from that the
    // line did not hold become blanks, the written ones are left unset.
    void makeRoom(qsizetype from, qsizetype end)
    {
        const qsizetype size = qsizetype(cells.size());
        if (size >= end)
            return;
        if (size < from)
            extend(from);
        cells.resize(std::size_t(end));
    }
};

// The rows of a screen as a ring of slots, top first: scrolling the whole
// screen appends a row and drops the top one, moving nothing, and a slot
// keeps its storage for the next row that lands in it.
class LineRing
{
public:
    LineRing()
        : m_slots(64)
        , m_mask(63)
    {
    }
    qsizetype size() const { return m_count; }
    Line &operator[](qsizetype row) { return m_slots[(m_head + std::size_t(row)) & m_mask]; }
    const Line &operator[](qsizetype row) const { return m_slots[(m_head + std::size_t(row)) & m_mask]; }
    Line &append()
    {
        if (std::size_t(m_count) == m_slots.size()) {
            std::vector<Line> grown(m_slots.size() * 2);
            for (qsizetype row = 0; row < m_count; ++row)
                grown[std::size_t(row)] = std::move((*this)[row]);
            m_slots = std::move(grown);
            m_mask = m_slots.size() - 1;
            m_head = 0;
        }
        Line &line = (*this)[m_count++];
        line.clear();
        return line;
    }
    void dropFront(qsizetype count)
    {
        for (qsizetype i = 0; i < count && m_count > 0; ++i) {
            m_slots[m_head].clear();
            m_head = (m_head + 1) & m_mask;
            --m_count;
        }
    }
    void dropBack(qsizetype count)
    {
        for (qsizetype i = 0; i < count && m_count > 0; ++i)
            (*this)[--m_count].clear();
    }

private:
    std::vector<Line> m_slots; // a power of two of them
    std::size_t m_mask = 0;
    std::size_t m_head = 0;
    qsizetype m_count = 0;
};

// What DECSC saves.
struct SavedCursor
{
    qsizetype row = 0;
    qsizetype col = 0;
    Style pen;
    bool originMode = false;
    bool autowrap = true;
    bool wrapPending = false;
    bool graphics[2] = {false, false};
    int charset = 0;
};

// Writes text into a QString through a pointer, growing it as needed.
class TextWriter final
{
public:
    // Writes after what out holds.
    explicit TextWriter(QString &out)
        : m_out(out)
    {
        m_base = reinterpret_cast<char16_t *>(out.data());
        m_write = m_limit = m_base + out.size();
    }
    // Writes after the first used units of out, all of it room: what is
    // written ends at size(), with no finish (out keeps its size).
    TextWriter(QString &out, qsizetype used)
        : m_out(out)
    {
        m_base = reinterpret_cast<char16_t *>(out.data());
        m_write = m_base + used;
        m_limit = m_base + out.size();
    }
    qsizetype size() const { return m_write - m_base; }
    void need(qsizetype count)
    {
        if (m_limit - m_write >= count)
            return;
        // Resizing within the capacity costs nothing; beyond it QString grows geometrically.
        const qsizetype used = m_write - m_base;
        m_out.resize(used + count + 64);
        m_base = reinterpret_cast<char16_t *>(m_out.data());
        m_write = m_base + used;
        m_limit = m_base + m_out.size();
    }
    void put(char16_t c) { *m_write++ = c; }
    void putNumber(std::uint32_t n)
    {
        char16_t digits[10];
        int k = 0;
        do {
            digits[k++] = char16_t(u'0' + n % 10);
            n /= 10;
        } while (n);
        while (k)
            put(digits[--k]);
    }
    void putCode(bool &first, std::uint32_t n)
    {
        if (!first)
            put(u';');
        first = false;
        putNumber(n);
    }
    void append(const char16_t *text, qsizetype count)
    {
        need(count);
        std::memcpy(m_write, text, std::size_t(count) * 2);
        m_write += count;
    }
    char16_t *&cursor() { return m_write; }
    void finish() { m_out.resize(m_write - m_base); }

private:
    QString &m_out;
    char16_t *m_base = nullptr;
    char16_t *m_write = nullptr;
    char16_t *m_limit = nullptr;
};

void putColour(TextWriter &out, bool &first, std::uint32_t colour, bool background)
{
    if (colour <= 16) {
        // 30-37, 90-97 and their backgrounds 40-47, 100-107, written out.
        const std::uint32_t index = colour - 1;
        if (!first)
            out.put(u';');
        first = false;
        if (index < 8) {
            out.put(background ? u'4' : u'3');
        } else if (background) {
            out.put(u'1');
            out.put(u'0');
        } else {
            out.put(u'9');
        }
        out.put(char16_t(u'0' + (index & 7)));
    } else if (colour & rgbColour) {
        out.putCode(first, background ? 48 : 38);
        out.putCode(first, 2);
        out.putCode(first, (colour >> 16) & 0xFF);
        out.putCode(first, (colour >> 8) & 0xFF);
        out.putCode(first, colour & 0xFF);
    } else {
        out.putCode(first, background ? 48 : 38);
        out.putCode(first, 5);
        out.putCode(first, colour & 0xFF);
    }
}

// The codes that set a style from the defaults ("0" for the defaults).
void putCodes(TextWriter &out, const Style &to)
{
    static constexpr char16_t flagCodes[] = {u'1', u'2', u'3', u'4', u'7', u'9', u'8'};
    if ((to.fg | to.bg | to.flags) == 0) {
        out.put(u'0');
        return;
    }
    bool first = true;
    for (unsigned flags = to.flags; flags; flags &= flags - 1) {
        if (!first)
            out.put(u';');
        first = false;
        out.put(flagCodes[__builtin_ctz(flags)]);
    }
    if (to.fg)
        putColour(out, first, to.fg, false);
    if (to.bg)
        putColour(out, first, to.bg, true);
}

// The SGR sequence from one cell style to the next: the codes of the new
// style, after a reset when the new style drops anything the old one set.
[[gnu::always_inline]] inline void putTransition(TextWriter &out, const Style &from, const Style &to,
                                                 const char16_t *codes = nullptr, int count = 0)
{
    out.need(80);
    char16_t *w = out.cursor();
    // "ESC[0;" with the "0;" kept only when the new style drops something and
    // is not the defaults (whose codes are "0"): styles at random would
    // mispredict a branch.
    const std::uint32_t drops = std::uint32_t((from.flags & ~to.flags) != 0)
                                | (std::uint32_t(from.fg != 0) & std::uint32_t(to.fg == 0))
                                | (std::uint32_t(from.bg != 0) & std::uint32_t(to.bg == 0));
    const bool reset = drops & std::uint32_t((to.fg | to.bg | to.flags) != 0);
    static constexpr char16_t prefix[4] = {escape, u'[', u'0', u';'};
    std::memcpy(w, prefix, sizeof prefix);
    w += 2 + 2 * int(reset);
    if (codes) {
        // All the kept units at once, a fixed size (room: need(80) above); count of them count.
        std::memcpy(w, codes, StyleTable::shortCodes * sizeof(char16_t));
        w += count;
    } else {
        out.cursor() = w;
        putCodes(out, to);
        w = out.cursor();
    }
    *w++ = u'm';
    out.cursor() = w;
}

int shortStyleCodes(const Style &style, char16_t *out, int room)
{
    QString text;
    TextWriter writer(text);
    writer.need(80);
    putCodes(writer, style);
    writer.finish();
    if (text.size() > room)
        return -1;
    std::memcpy(out, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    return int(text.size());
}

QString clusterOrChar(const Line &line, const Cell &cell)
{
    if (cell.extra & tailBit)
        return {};
    if (const int cluster = cell.extra & clusterMask)
        return line.clusters[std::size_t(cluster - 1)];
    const char32_t ch[1] = {cell.ch};
    return QString::fromUcs4(ch, 1);
}

// The cells of a line that are shown: all of a wrapped row, else up to the
// last cell that is not a default blank.
qsizetype shownLength(const Line &line, qsizetype columns)
{
    qsizetype end = std::min(qsizetype(line.cells.size()), columns);
    if (line.wrapped)
        return end;
    while (end > 0 && line.cells[std::size_t(end - 1)].isDefaultBlank())
        --end;
    return end;
}

// Writes the shown cells of a line to writer, calling styleChange(cell)
// before the first cell and before each cell whose style differs from the
// one before it (the writer's cursor is where that cell's text goes).
template<typename StyleChange>
[[gnu::always_inline]] inline void writeCells(TextWriter &writer, const Line &line, qsizetype length,
                                              StyleChange &&styleChange)
{
    const Cell *cell = line.cells.data();
    const Cell *const end = cell + length;
    if (cell == end)
        return;
    Cell state = *cell;
    styleChange(state);
    while (cell != end) {
        if (!cell->sameStyle(state)) {
            state = *cell;
            styleChange(state);
        }
        // Room for the cells of this style: two code units each at most, clusters aside.
        writer.need(2 * (end - cell) + 16);
        char16_t *w = writer.cursor();
#if defined(__SSE2__)
        // Plain cells of this style (one code unit each, no cluster, no tail)
        // eight at a time, two to a register: checked by halves, their characters packed.
        const __m128i maskPair = _mm_set_epi32(-1, int(0xFFFF0000u), -1, int(0xFFFF0000u));
        const __m128i expectedPair = _mm_set_epi32(int(state.style), 0, int(state.style), 0);
        const __m128i bias = _mm_set1_epi32(0x8000);
        while (end - cell >= 8) {
            const auto *in = reinterpret_cast<const __m128i *>(cell);
            const __m128i p0 = _mm_loadu_si128(in), p1 = _mm_loadu_si128(in + 1);
            const __m128i p2 = _mm_loadu_si128(in + 2), p3 = _mm_loadu_si128(in + 3);
            const auto same = [&](__m128i v) {
                return std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, maskPair), expectedPair))));
            };
            // Eight bits a cell: the plain cells of this style up to the first other one.
            const std::uint64_t plain = same(p0) | same(p1) << 16 | same(p2) << 32 | same(p3) << 48;
            // The characters (the low half of each cell) side by side, then narrowed
            // to 16 bits through the signed pack by a shift of 0x8000 there and back;
            // all eight stored (room: see need above), the plain ones kept.
            const auto chars = [](__m128i a, __m128i b) {
                return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0)),
                                          _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)));
            };
            const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(chars(p0, p1), bias), _mm_sub_epi32(chars(p2, p3), bias));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(w), _mm_xor_si128(packed, _mm_set1_epi16(short(0x8000))));
            if (plain != ~std::uint64_t(0)) {
                const int kept = __builtin_ctzll(~plain) / 8;
                w += kept;
                cell += kept;
                break;
            }
            w += 8;
            cell += 8;
        }
#endif
        // Cells of this style of one code unit or a tail (wide text): one test
        // a cell on its word, and a tail writes nothing without a branch; the
        // others (two units, clusters) one at a time between them.
        constexpr std::uint64_t checked = ~std::uint64_t(0xFFFF) & ~(std::uint64_t(tailBit) << 48);
        const std::uint64_t expected = std::uint64_t(state.style) << 32;
        while (end - cell >= 2) {
            // Two at a time, one test for both.
            const std::uint64_t first = cell[0].bits(), second = cell[1].bits();
            if ((((first & checked) ^ expected) | ((second & checked) ^ expected)) != 0)
                break;
            w[0] = char16_t(first);
            w += (~first) >> 63;
            w[0] = char16_t(second);
            w += (~second) >> 63;
            cell += 2;
        }
        while (cell != end) {
            const std::uint64_t word = cell->bits();
            if ((word & checked) == expected) {
                *w = char16_t(word);
                w += 1 - qsizetype(word >> 63);
                ++cell;
                continue;
            }
            if (!cell->sameStyle(state))
                break;
            if (cell->extra == 0) {
                *w++ = QChar::highSurrogate(cell->ch);
                *w++ = QChar::lowSurrogate(cell->ch);
            } else if (!(cell->extra & tailBit)) {
                writer.cursor() = w;
                const QString &cluster = line.clusters[std::size_t((cell->extra & clusterMask) - 1)];
                writer.append(reinterpret_cast<const char16_t *>(cluster.utf16()), cluster.size());
                writer.need(2 * (end - cell));
                w = writer.cursor();
            }
            ++cell;
        }
        writer.cursor() = w;
    }
}

// putTransition between the styles at two indices, the codes of the second
// kept (count of them), from what the two set, at w (room: 80 units); the end.
[[gnu::always_inline]] inline char16_t *putKeptTransition(char16_t *w, const StyleTable &styles, std::uint16_t from,
                                                          std::uint16_t to, const char16_t *codes, int count)
{
    const unsigned setBefore = styles.present(from), setAfter = styles.present(to);
    const unsigned reset = unsigned((setBefore & ~setAfter) != 0) & unsigned(setAfter != 0);
    static constexpr char16_t prefix[4] = {escape, u'[', u'0', u';'};
    std::memcpy(w, prefix, sizeof prefix);
    w += 2 + 2 * reset;
    std::memcpy(w, codes, StyleTable::shortCodes * sizeof(char16_t));
    w += count;
    *w++ = u'm';
    return w;
}

// Copies count units (at least one), reading none past the end: runs are
// short, and a call to memcpy costs more than the copy.
[[gnu::always_inline]] inline void copyUnits(char16_t *to, const char16_t *from, qsizetype count)
{
    const auto block = [&](qsizetype at, auto size) { // size units at at, through a register
        std::array<char16_t, decltype(size)::value> units;
        std::memcpy(units.data(), from + at, sizeof units);
        std::memcpy(to + at, units.data(), sizeof units);
    };
    using Eight = std::integral_constant<int, 8>;
    using Four = std::integral_constant<int, 4>;
    using One = std::integral_constant<int, 1>;
    if (count >= 8) {
        for (qsizetype at = 0; at + 8 < count; at += 8)
            block(at, Eight{});
        block(count - 8, Eight{}); // the last eight, over what the loop wrote
    } else if (count >= 4) {
        block(0, Four{});
        block(count - 4, Four{});
    } else {
        block(0, One{});
        block(count / 2, One{});
        block(count - 1, One{});
    }
}

// A row's runs as renderInto writes its cells (the row did not wrap: all
// its cells would be shown).
void putRuns(TextWriter &writer, const Line &line)
{
    writer.append(line.runs.data(), line.runsShown);
    if (line.shownStyle != 0)
        writer.append(u"\x1b[0m", 4); // the transition to the default style
}

#if defined(__SSE2__)
[[gnu::noinline]] void putLongTransition(TextWriter &out, const Style &from, const Style &to)
{
    putTransition(out, from, to);
}

// Rows of plain cells (one code unit each, no cluster, no tail), the common
// case, in two passes: the characters packed and the cells where the style
// changes marked, then the runs written between their transitions. The
// transitions written, or -1, writing nothing, for any other row.
constexpr qsizetype plainRowLimit = 512;

int renderPlainInto(TextWriter &writer, const StyleTable &styles, const Cell *cells, qsizetype length)
{
    if (length > plainRowLimit)
        return -1;
    char16_t chars[plainRowLimit + 16];
    std::uint64_t changes[plainRowLimit / 64] = {};
    // Per cell, the low half is the character and the high half the style and
    // extra: both must leave their top 16 bits clear.
    __m128i wide = _mm_setzero_si128();
    __m128i before = _mm_setzero_si128(); // the last lane: the high half of the cell before (none: default style)
    const __m128i bias = _mm_set1_epi32(0x8000);
    qsizetype k = 0;
    for (; k + 8 <= length; k += 8) {
        const auto *in = reinterpret_cast<const __m128i *>(cells + k);
        const __m128i s0 = _mm_shuffle_epi32(_mm_loadu_si128(in), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(in + 1), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i s2 = _mm_shuffle_epi32(_mm_loadu_si128(in + 2), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i s3 = _mm_shuffle_epi32(_mm_loadu_si128(in + 3), _MM_SHUFFLE(3, 1, 2, 0));
        const __m128i low0 = _mm_unpacklo_epi64(s0, s1), high0 = _mm_unpackhi_epi64(s0, s1);
        const __m128i low1 = _mm_unpacklo_epi64(s2, s3), high1 = _mm_unpackhi_epi64(s2, s3);
        wide = _mm_or_si128(wide, _mm_or_si128(_mm_or_si128(low0, low1), _mm_or_si128(high0, high1)));
        const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(low0, bias), _mm_sub_epi32(low1, bias));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(chars + k), _mm_xor_si128(packed, _mm_set1_epi16(short(0x8000))));
        const __m128i previous0 = _mm_or_si128(_mm_slli_si128(high0, 4), _mm_srli_si128(before, 12));
        const __m128i previous1 = _mm_or_si128(_mm_slli_si128(high1, 4), _mm_srli_si128(high0, 12));
        before = high1;
        const int same = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(high0, previous0)))
                         | _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(high1, previous1))) << 4;
        changes[k / 64] |= std::uint64_t(~same & 0xFF) << (k % 64);
    }
    std::uint32_t wideBits = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(
        _mm_and_si128(wide, _mm_set1_epi32(int(0xFFFF0000u))), _mm_setzero_si128())));
    std::uint64_t previous = std::uint64_t(std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(before, 12))));
    for (; k < length; ++k) {
        const std::uint64_t word = cells[k].bits();
        wideBits &= 0xFFFFu - 0xFFFFu * std::uint32_t((word & 0xFFFF0000FFFF0000ull) != 0);
        chars[k] = char16_t(word);
        changes[k / 64] |= std::uint64_t((word >> 32) != previous) << (k % 64);
        previous = word >> 32;
    }
    if (wideBits != 0xFFFF)
        return -1;

    const qsizetype words = (length + 63) / 64;
    // Room for a transition (at most 80 units, see putTransition) and the
    // cells from at, one unit each and up to 16 more written past their end.
    const auto room = [&](qsizetype at) { return 80 + (length - at) + 16; };
    writer.need(room(0));
    char16_t *w = writer.cursor();
    const auto copy8 = [&](qsizetype at, qsizetype from) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w + (at - from)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + at)));
    };
    const auto copyRun = [&](qsizetype from, qsizetype to) {
        // Most runs are short: sixteen units whatever their length, no call to memcpy.
        copy8(from, from);
        copy8(from + 8, from);
        for (qsizetype at = from + 16; at < to; at += 8)
            copy8(at, from);
        w += to - from;
    };
    std::uint16_t state = 0;
    int transitions = 0;
    const auto transition = [&](std::uint16_t to, qsizetype at) __attribute__((always_inline)) {
        ++transitions;
        writer.cursor() = w;
        writer.need(room(at));
        w = writer.cursor();
        int count = 0;
        const char16_t *codes = styles.codes(to, count);
        if (codes) [[likely]] {
            w = putKeptTransition(w, styles, state, to, codes, count);
        } else {
            putLongTransition(writer, styles[state], styles[to]);
            w = writer.cursor();
        }
        state = to;
    };
    qsizetype from = 0;
    for (qsizetype j = 0; j < words; ++j) {
        for (std::uint64_t bits = changes[j]; bits; bits &= bits - 1) {
            const qsizetype at = j * 64 + __builtin_ctzll(bits);
            copyRun(from, at);
            transition(cells[at].style, at);
            from = at;
        }
    }
    copyRun(from, length);
    if (state != 0)
        transition(0, length);
    writer.cursor() = w;
    return transitions;
}
#endif

// Which way the rows of a stream render faster: by runs when they are plain
// with short runs (styled output), else cell by cell (long runs, wide
// characters); tried again by runs every 16th row. Either way writes the same.
struct RenderChoice
{
    bool byRuns = true;
    std::uint8_t sinceTry = 0;
};

void renderInto(TextWriter &writer, const StyleTable &styles, const Line &line, qsizetype columns,
                RenderChoice *choice = nullptr)
{
    if (line.runsValid) {
        putRuns(writer, line);
        return;
    }
#if defined(__SSE2__)
    if (!choice || choice->byRuns || ++choice->sinceTry == 16) {
        const qsizetype length = shownLength(line, columns);
        const int transitions = renderPlainInto(writer, styles, line.cells.data(), length);
        if (choice) {
            choice->sinceTry = 0;
            choice->byRuns = transitions >= 0 && transitions * 16 >= length;
        }
        if (transitions >= 0)
            return;
    }
#endif
    std::uint16_t state = 0;
    writeCells(writer, line, shownLength(line, columns), [&](const Cell &to) {
        if (to.style != state) {
            int count = 0;
            const char16_t *codes = styles.codes(to.style, count);
            putTransition(writer, styles[state], styles[to.style], codes, count);
            state = to.style;
        }
    });
    if (state != 0) {
        int count = 0;
        const char16_t *codes = styles.codes(0, count);
        putTransition(writer, styles[state], Style{}, codes, count);
    }
}

void renderLine(const StyleTable &styles, const Line &line, qsizetype columns, QString &out)
{
    out.resize(0); // keeps the storage of the last text
    TextWriter writer(out);
    renderInto(writer, styles, line, columns);
    writer.finish();
}

// The lines above the main screen as their published text, one after the
// other with the "\n" between them, in two strings (older and newer lines):
// rendered once, when they leave the screen, never moved, and published
// with a copy of each string. The oldest go first.
class Scrollback
{
public:
    qsizetype size() const { return m_count; }
    QStringView lineText(qsizetype line) const
    {
        const Entry &entry = at(line);
        return QStringView(m_texts[entry.text]).sliced(entry.offset, entry.length);
    }
    QStringView textOf(int which) const { return QStringView(m_texts[which]).first(m_used[which]); }
    int columns(qsizetype line) const { return at(line).columns; }
    bool wrapped(qsizetype line) const { return at(line).wrapped; }
    // From the first line on, with the "\n" after the last one unless it
    // wrapped: the older lines' text, then the newer ones' (maybe empty).
    std::pair<QStringView, QStringView> text() const
    {
        if (m_count == 0)
            return {};
        const Entry &first = at(0);
        const QStringView from = textOf(first.text).sliced(first.offset);
        if (first.text == m_newer)
            return {from, QStringView()};
        return {from, textOf(m_newer)};
    }

    void push(const StyleTable &styles, const Line &line, qsizetype columns)
    {
        if (m_count == TerminalBuffer::maxLines) {
            m_head = (m_head + 1) & mask;
            --m_count;
        }
        // Once the older text holds no line, the newer one becomes the older and
        // new lines go to the storage of the old: no text is ever moved.
        if (m_count == 0 || at(0).text == m_newer) {
            m_newer ^= 1;
            m_used[m_newer] = 0; // the storage stays, as room
        }
        // The texts' sizes are their room: no resize for each line.
        TextWriter writer(m_texts[m_newer], m_used[m_newer]);
        const qsizetype offset = writer.size();
        renderInto(writer, styles, line, columns, &m_choice);
        const qsizetype length = writer.size() - offset;
        if (!line.wrapped) {
            writer.need(1);
            writer.put(u'\n');
        }
        m_used[m_newer] = writer.size();
        m_entries[(m_head + std::size_t(m_count)) & mask] =
            Entry{offset, length, int(shownLength(line, columns)), line.wrapped, std::uint8_t(m_newer)};
        ++m_count;
    }
    void clear()
    {
        m_texts[0].resize(0);
        m_texts[1].resize(0);
        m_used[0] = m_used[1] = 0;
        m_head = 0;
        m_count = 0;
    }

private:
    struct Entry
    {
        qsizetype offset;
        qsizetype length;
        int columns;
        bool wrapped;
        std::uint8_t text; // which of m_texts
    };
    static constexpr std::size_t capacity = 8192; // a power of two above maxLines
    static constexpr std::size_t mask = capacity - 1;
    static_assert(capacity > std::size_t(TerminalBuffer::maxLines));

    const Entry &at(qsizetype line) const { return m_entries[(m_head + std::size_t(line)) & mask]; }

    // Two texts: the older lines (those dropped, then those kept) and the newer ones;
    // the first m_used units of each hold them.
    QString m_texts[2];
    qsizetype m_used[2] = {0, 0};
    RenderChoice m_choice;
    int m_newer = 0;
    std::vector<Entry> m_entries = std::vector<Entry>(capacity);
    std::size_t m_head = 0;
    qsizetype m_count = 0;
};

// UTF-8 to UTF-16, ASCII straight and the rest through a decoder; a byte
// that does not start a valid character becomes one U+FFFD. dst has room
// for n + 1 units; the units written.
qsizetype decodeUtf8(const unsigned char *src, qsizetype n, char16_t *dst)
{
    qsizetype k = 0;
    qsizetype written = 0;
    while (k < n) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (n - k >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + k));
            if (_mm_movemask_epi8(v))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + written), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + written + 8), _mm_unpackhi_epi8(v, zero));
            k += 16;
            written += 16;
        }
#endif
        while (k < n && src[k] < 0x80)
            dst[written++] = src[k++];
        if (k == n)
            break;
        // Valid characters four bytes ahead of the end, without a branch on their length.
        while (n - k >= 4 && src[k] >= 0x80) {
            static constexpr std::uint8_t lengths[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 4, 0};
            static constexpr std::uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
            const std::uint32_t b0 = src[k], b1 = src[k + 1], b2 = src[k + 2], b3 = src[k + 3];
            const int length = lengths[b0 >> 3];
            if (length == 0)
                break;
            const std::uint32_t c1 = b1 & 0x3F, c2 = b2 & 0x3F, c3 = b3 & 0x3F;
            // All three readings, one kept by mask: no branch to mispredict on mixed text.
            const std::uint32_t two = 0u - std::uint32_t(length == 2), three = 0u - std::uint32_t(length == 3);
            const std::uint32_t four = 0u - std::uint32_t(length == 4);
            const std::uint32_t cp = (((b0 & 0x1F) << 6 | c1) & two) | (((b0 & 0x0F) << 12 | c1 << 6 | c2) & three)
                                     | (((b0 & 0x07) << 18 | c1 << 12 | c2 << 6 | c3) & four);
            const std::uint32_t tails = std::uint32_t((b1 & 0xC0) == 0x80) | std::uint32_t((b2 & 0xC0) == 0x80) << 1
                                        | std::uint32_t((b3 & 0xC0) == 0x80) << 2;
            const std::uint32_t needed = (1u << (length - 1)) - 1;
            if ((tails & needed) != needed || cp < smallest[length] || cp > 0x10FFFF || (cp & 0xFFFFF800u) == 0xD800)
                break;
            const bool astral = cp >= 0x10000;
            dst[written] = astral ? QChar::highSurrogate(cp) : char16_t(cp);
            dst[written + 1] = QChar::lowSurrogate(cp); // room: see the resize above
            written += 1 + astral;
            k += length;
        }
        if (k == n || src[k] < 0x80)
            continue;
        const unsigned char lead = src[k];
        // Near the end, or not valid: one character at a time.
        if (lead >= 0xC2 && lead < 0xE0 && k + 1 < n && (src[k + 1] & 0xC0) == 0x80) {
            dst[written++] = char16_t((lead & 0x1F) << 6 | (src[k + 1] & 0x3F));
            k += 2;
            continue;
        }
        if (lead >= 0xE0 && lead < 0xF0 && k + 2 < n && (src[k + 1] & 0xC0) == 0x80 && (src[k + 2] & 0xC0) == 0x80) {
            const char16_t cp = char16_t((lead & 0x0F) << 12 | (src[k + 1] & 0x3F) << 6 | (src[k + 2] & 0x3F));
            if (cp >= 0x800 && !QChar::isSurrogate(cp)) {
                dst[written++] = cp;
                k += 3;
                continue;
            }
        }
        if (lead >= 0xF0 && lead < 0xF5 && k + 3 < n && (src[k + 1] & 0xC0) == 0x80 && (src[k + 2] & 0xC0) == 0x80
            && (src[k + 3] & 0xC0) == 0x80) {
            const char32_t cp = char32_t(lead & 0x07) << 18 | char32_t(src[k + 1] & 0x3F) << 12
                                | char32_t(src[k + 2] & 0x3F) << 6 | char32_t(src[k + 3] & 0x3F);
            if (cp >= 0x10000 && cp < 0x110000) {
                dst[written++] = QChar::highSurrogate(cp);
                dst[written++] = QChar::lowSurrogate(cp);
                k += 4;
                continue;
            }
        }
        dst[written++] = 0xFFFD; // not a valid character: one replacement per byte
        ++k;
    }
    return written;
}

// What a byte tells as the first of a UTF-8 character: its length, the
// shift that brings its bytes to the bottom of a big-endian word, the range
// of second bytes that make it valid (no overlong form, surrogate or code
// point beyond U+10FFFF), continuation bits its third and fourth bytes must
// have, and the lead's marker bit left in the code point by the masks below.
struct Utf8Lead
{
    std::uint8_t length = 1;
    std::uint8_t shift = 0;
    std::uint16_t secondLow = 0x100; // none: no byte is this high
    std::uint16_t secondSpan = 0;
    std::uint16_t tailMask = 0;
    std::uint32_t marker = 0;
};

constexpr std::array<Utf8Lead, 256> utf8Leads = [] {
    std::array<Utf8Lead, 256> leads;
    // Every entry set here: GCC 12 left the member initialisers out of the constant.
    for (Utf8Lead &lead : leads)
        lead = Utf8Lead{1, 0, 0x100, 0, 0, 0};
    const auto set = [&](int from, int to, std::uint8_t length, std::uint16_t low, std::uint16_t high) {
        for (int b = from; b <= to; ++b) {
            Utf8Lead &lead = leads[std::size_t(b)];
            lead.length = length;
            lead.shift = std::uint8_t(8 * (4 - length));
            lead.secondLow = low;
            lead.secondSpan = std::uint16_t(high - low);
            lead.tailMask = length == 4 ? 0xC0C0 : length == 3 ? 0x00C0 : 0;
            lead.marker = length == 3 ? 0x20000 : 0; // 1110xxxx: bit 5 lands in bit 17
        }
    };
    set(0xC2, 0xDF, 2, 0x80, 0xBF);
    set(0xE0, 0xE0, 3, 0xA0, 0xBF);
    set(0xE1, 0xEC, 3, 0x80, 0xBF);
    set(0xED, 0xED, 3, 0x80, 0x9F);
    set(0xEE, 0xEF, 3, 0x80, 0xBF);
    set(0xF0, 0xF0, 4, 0x90, 0xBF);
    set(0xF1, 0xF3, 4, 0x80, 0xBF);
    set(0xF4, 0xF4, 4, 0x80, 0x8F);
    return leads;
}();

// The valid multi-byte character at bytes (four of them readable): its
// length, or 0 for bytes that do not start one.
[[gnu::always_inline]] inline int decodeValidUtf8(const unsigned char *bytes, char32_t &codePoint)
{
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    word = __builtin_bswap32(word);
    const Utf8Lead &lead = utf8Leads[bytes[0]];
    const std::uint32_t w = word >> lead.shift;
    codePoint = ((w & 0x3F) | ((w >> 2) & 0xFC0) | ((w >> 4) & 0x3F000) | ((w >> 6) & 0x1C0000)) - lead.marker;
    const std::uint32_t second = (word >> 16) & 0xFF;
    const bool valid = (second - lead.secondLow <= lead.secondSpan) & ((w & lead.tailMask) == (lead.tailMask & 0x8080));
    return valid ? lead.length : 0;
}

// The character at bytes (size of them left), decoded as decodeUtf8 does:
// its length, or 1 with U+FFFD for a byte that does not start a valid one.
[[gnu::always_inline]] inline int decodeUtf8Character(const unsigned char *bytes, qsizetype size, char32_t &codePoint)
{
    const std::uint32_t b0 = bytes[0];
    if (size >= 4) {
        const int length = decodeValidUtf8(bytes, codePoint);
        codePoint = length ? codePoint : 0xFFFD;
        return length ? length : 1;
    }
    char16_t units[5];
    const auto count = std::min<qsizetype>(size, b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2);
    const qsizetype written = decodeUtf8(bytes, count, units);
    // Valid: the bytes make one character.
    if (count >= 2 && (written == 1 || (written == 2 && QChar::isHighSurrogate(units[0])))) {
        codePoint = written == 2 ? QChar::surrogateToUcs4(units[0], units[1]) : units[0];
        return int(count);
    }
    codePoint = 0xFFFD;
    return 1;
}

// The end of the run of ASCII bytes from begin on.
qsizetype asciiRunEnd(const unsigned char *bytes, qsizetype begin, qsizetype size)
{
    qsizetype k = begin;
#if defined(__SSE2__)
    for (; size - k >= 16; k += 16) {
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + k))));
        if (mask)
            return k + __builtin_ctz(mask);
    }
#endif
    while (k < size && bytes[k] < 0x80)
        ++k;
    return k;
}

// Appends the row's characters and their runs to out; its first run is
// never joined to a run before it.
void appendStyledLine(AttributedText &out, const StyleTable &styles, const Line &line, qsizetype columns)
{
    TextWriter writer(out.text);
    int style = -1;
    qsizetype runStart = 0;
    const auto closeRun = [&] {
        const qsizetype at = writer.size();
        if (style >= 0 && at > runStart)
            out.runs.push_back({runStart, at - runStart, styles.attributes(std::uint16_t(style))});
        runStart = at;
    };
    writeCells(writer, line, shownLength(line, columns), [&](const Cell &to) {
        closeRun();
        style = to.style;
    });
    closeRun();
    writer.finish();
}

AttributedText styledLine(const StyleTable &styles, const Line &line, qsizetype columns)
{
    AttributedText out;
    appendStyledLine(out, styles, line, columns);
    return out;
}

QString plainLine(const Line &line, qsizetype columns)
{
    QString out;
    qsizetype end = std::min(qsizetype(line.cells.size()), columns);
    while (end > 0 && line.cells[std::size_t(end - 1)].ch == u' ' && !line.cells[std::size_t(end - 1)].extra)
        --end;
    for (qsizetype k = 0; k < end; ++k) {
        const Cell &c = line.cells[std::size_t(k)];
        if (c.extra == 0 && c.ch < 0x10000)
            out.append(QChar(char16_t(c.ch)));
        else
            out.append(clusterOrChar(line, c));
    }
    return out;
}

// The styles of the transitions renderInto writes, by their codes: a few
// seen lately, each read once.
class RenderedStyles
{
public:
    const AnsiAttributes &attributes(QStringView codes)
    {
        if (codes.size() > StyleTable::shortCodes)
            return m_long = attributesOf(styleOf(codes));
        const char16_t *const units = codes.utf16();
        const qsizetype length = codes.size();
        // The first and last four units (overlapping when fewer), read as two
        // words: mixed, they find the entry without a loop over the units or
        // a division, and up to eight units they are the codes, compared
        // without a call (coloured scrolling with rows handed over: 12
        // million instructions of 167 for 4 MiB).
        std::uint64_t first = 0, lastFour = 0;
        if (length >= 4) {
            std::memcpy(&first, units, 8);
            std::memcpy(&lastFour, units + length - 4, 8);
        } else if (length > 0) {
            first = units[0] | std::uint64_t(units[length / 2]) << 16;
            lastFour = units[length - 1];
        }
        const std::uint64_t hash = ((first * 0x9E3779B97F4A7C15ull) ^ lastFour ^ std::uint64_t(length))
                                   * 0xC2B2AE3D27D4EB4Full;
        Entry &entry = m_entries[std::size_t(hash >> (64 - entryBits))];
        if (entry.length != length || entry.first != first || entry.lastFour != lastFour
            || (length > 8 && !std::equal(units, units + length, entry.codes))) {
            std::copy(units, units + length, entry.codes);
            entry.length = codes.size();
            entry.first = first;
            entry.lastFour = lastFour;
            entry.attributes = attributesOf(styleOf(codes));
        }
        return entry.attributes;
    }

private:
    // The style putCodes wrote these codes for, from the defaults.
    static Style styleOf(QStringView codes)
    {
        std::uint32_t numbers[StyleTable::shortCodes + 64];
        std::size_t count = 0;
        std::uint32_t value = 0;
        for (const QChar c : codes) {
            const char16_t unit = c.unicode();
            if (unit == u';') {
                if (count < std::size(numbers))
                    numbers[count++] = value;
                value = 0;
            } else {
                value = value * 10 + (unit - u'0');
            }
        }
        if (count < std::size(numbers))
            numbers[count++] = value;
        Style style;
        static constexpr std::uint16_t flags[10] = {0, boldFlag, dimFlag, italicFlag, underlineFlag, 0, 0,
                                                    inverseFlag, invisibleFlag, strikeFlag};
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint32_t n = numbers[k];
            if (n <= 9) {
                style.flags |= flags[n];
            } else if (n >= 30 && n <= 37) {
                style.fg = n - 29;
            } else if (n >= 40 && n <= 47) {
                style.bg = n - 39;
            } else if (n >= 90 && n <= 97) {
                style.fg = n - 81;
            } else if (n >= 100 && n <= 107) {
                style.bg = n - 91;
            } else if ((n == 38 || n == 48) && k + 1 < count) {
                std::uint32_t &colour = n == 38 ? style.fg : style.bg;
                if (numbers[k + 1] == 5 && k + 2 < count) {
                    colour = indexedColour | (numbers[k + 2] & 0xFF);
                    k += 2;
                } else if (numbers[k + 1] == 2 && k + 4 < count) {
                    colour = rgbColour | (numbers[k + 2] & 0xFF) << 16 | (numbers[k + 3] & 0xFF) << 8
                             | (numbers[k + 4] & 0xFF);
                    k += 4;
                }
            }
        }
        return style;
    }

    struct Entry
    {
        char16_t codes[StyleTable::shortCodes];
        qsizetype length = -1;
        std::uint64_t first = 0;
        std::uint64_t lastFour = 0;
        AnsiAttributes attributes;
    };
    // Room for the styles of a coloured stream (hundreds), each parsed once.
    static constexpr int entryBits = 10;
    std::vector<Entry> m_entries = std::vector<Entry>(std::size_t(1) << entryBits);
    AnsiAttributes m_long;
};

// The first ESC from p on, or end: eight units at a time.
[[gnu::always_inline]] inline const char16_t *findEscape(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi16(short(escape));
    for (; end - p >= 8; p += 8) {
        const unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), wanted)));
        if (mask)
            return p + __builtin_ctz(mask) / 2;
    }
#endif
    return std::find(p, end, char16_t(escape));
}

// The first 'm' from p on, or end: the codes of a transition are short, so
// eight units at once, with no loop (coloured scrolling with rows handed over:
// 2.6 million instructions of 167 for 4 MiB).
[[gnu::always_inline]] inline const char16_t *findFinal(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__)
    if (end - p >= 8) {
        const unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_set1_epi16(short(u'm')))));
        if (mask)
            return p + __builtin_ctz(mask) / 2;
        p += 8;
    }
#endif
    return std::find(p, end, u'm');
}

// Appends a row as renderInto wrote it (text between transitions that each
// set a style from the defaults) as characters and runs, as appendStyledLine
// would from its cells: its first run is never joined to a run before it.
void appendRenderedLine(AttributedText &out, QStringView rendered, RenderedStyles &styles)
{
    TextWriter writer(out.text);
    writer.need(rendered.size());
    const char16_t *p = rendered.utf16();
    const char16_t *const end = p + rendered.size();
    // The styles' entry, not a copy: each is read before the next transition.
    static const AnsiAttributes defaults;
    const AnsiAttributes *current = &defaults;
    qsizetype runStart = writer.size();
    const auto closeRun = [&] {
        const qsizetype at = writer.size();
        if (at > runStart)
            out.runs.push_back({runStart, at - runStart, *current});
        runStart = at;
    };
    while (p != end) {
        const char16_t *const transition = findEscape(p, end);
        // Short runs inline: a call to memcpy costs more than their copy
        // (coloured scrolling with rows handed over: 0.8 million instructions
        // of 157 for 4 MiB).
        if (transition - p >= 32)
            std::memcpy(writer.cursor(), p, std::size_t(transition - p) * sizeof(char16_t));
        else if (transition != p)
            copyUnits(writer.cursor(), p, transition - p);
        writer.cursor() += transition - p;
        if (transition == end)
            break;
        // ESC [, "0;" when the style drops something, the codes, m.
        const char16_t *codes = transition + 2;
        const char16_t *const final = findFinal(codes, end);
        if (final - codes > 2 && codes[0] == u'0' && codes[1] == u';')
            codes += 2;
        closeRun();
        current = &styles.attributes(QStringView(codes, final));
        p = final == end ? end : final + 1;
    }
    closeRun();
    writer.finish();
}

} // namespace

struct TerminalBuffer::Impl
{
    enum class State : std::uint8_t {
        ground,
        escape,
        escapeIntermediate,
        csi,
        csiIgnore,
        oscString,
        oscEscape,
        ignoreString,
        ignoreEscape,
    };

    TerminalBuffer *q;
    int rows = defaultRows;
    int columns = defaultColumns;

    LineRing main;     // scrollback then the screen
    LineRing alt;      // the alternate screen's rows
    LineRing *screen = &main;
    Scrollback scrollback; // of the main screen

    qsizetype row = 0;
    qsizetype col = 0;
    bool wrapPending = false;
    TerminalModes modes;
    int top = 0;            // scrolling region, inclusive
    int bottom = rows - 1;
    std::vector<bool> tabStops;
    StyleTable styles;
    std::uint64_t penKey = 0; // the key of the style SGR set
    Cell pen{0, 0, 0};        // its index, no character
    int blankIndex = 0;  // see blankStyle
    std::size_t keptStyles = 0; // styles in use at the last rebuild of the table
    SavedCursor savedMain;
    SavedCursor savedAlt;
    bool graphics[2] = {false, false}; // G0, G1 hold DEC line drawing
    int charset = 0;                   // SO/SI choice
    char32_t lastPrinted = 0;          // what REP repeats: the character right before it, or 0
    bool allowColumnSwitch = false;    // ?40: ?3 clears the screen

    // The effects of SGR sequences seen lately (up to 16 units of numbers
    // and separators), by their text: a repeat is not parsed. Two ways: the
    // entry met last first.
    struct SgrText
    {
        std::uint64_t key = 0; // unit i less '0', plus 1, in bits 4i to 4i+3; 0 past the end
        int length = 0;
    };
    struct SgrMemo
    {
        std::uint64_t key = ~std::uint64_t(0); // none: no unit makes 0xF
        SgrEffect effect;
    };
    static constexpr int sgrMemoBits = 9;
    std::vector<SgrMemo> sgrMemo = std::vector<SgrMemo>(std::size_t(1) << sgrMemoBits);

    // Escape sequence state: carried across batches.
    State state = State::ground;
    Internal::SgrParameter parameters[maxParameters];
    int parameterCount = 0;
    char16_t privateMarker = 0;
    char16_t intermediate = 0;
    char16_t pendingHighSurrogate = 0;
    QByteArray pendingBytes; // a UTF-8 character cut at the end of a batch
    QString decoded;         // decoding room for processBytes

    // Publishing state.
    std::vector<std::uint8_t> dirtyRows;
    bool allDirty = true;
    qsizetype newScrollback = 0;
    QString published;
    quint64 serial = 0;
    quint64 scrolledTotal = 0;
    bool publishesScrolledRows = false;
    // Rows that went into the scrollback since the last publish: the views
    // get the last of them (at most maxLines) read back from the scrollback's
    // text, so each row is rendered once, and none that a later one pushes
    // out before the publish.
    qsizetype pendingScrolled = 0;
    RenderedStyles renderedStyles;
    // The last blocks handed over: one the views let go of is filled again,
    // its storage kept (fresh pages cost more than the rows written to them).
    std::vector<std::shared_ptr<TerminalScrolledRows>> handedOver;

    explicit Impl(TerminalBuffer *owner)
        : q(owner)
    {
        resetScreen(main, rows);
        resetScreen(alt, rows);
        resetTabs();
        dirtyRows.assign(std::size_t(rows), 1);
    }

    static void resetScreen(LineRing &ring, int count)
    {
        ring.dropBack(ring.size());
        for (int i = 0; i < count; ++i)
            ring.append();
    }

    void resetTabs()
    {
        tabStops.assign(std::size_t(columns), false);
        for (int c = 8; c < columns; c += 8)
            tabStops[std::size_t(c)] = true;
    }

    qsizetype scrollbackCount() const { return screen == &main ? scrollback.size() : 0; }
    Line &lineAt(qsizetype r) { return (*screen)[screen->size() - rows + r]; }
    const Line &lineAt(qsizetype r) const { return (*screen)[screen->size() - rows + r]; }

    // A row about to change: its cached text and its runs go, and it is published again.
    void touch(qsizetype r, Line &line)
    {
        line.runsValid = false;
        markChanged(r, line);
    }
    // touch for a write that keeps the runs up to date itself.
    void markChanged(qsizetype r, Line &line)
    {
        line.textValid = false;
        dirtyRows[std::size_t(r)] = 1;
    }
    Line &touchRow(qsizetype r)
    {
        Line &line = lineAt(r);
        touch(r, line);
        return line;
    }
    // The style of erased cells: the pen's background alone (found when first needed).
    std::uint16_t blankStyle()
    {
        if (blankIndex < 0)
            blankIndex = penKey & Style::bgMask ? styleIndex(penKey & Style::bgMask) : 0;
        return std::uint16_t(blankIndex);
    }
    Cell blank() { return Cell{u' ', blankStyle(), 0}; }
    Style penStyle() const { return Style::fromKey(penKey); }
    bool penHasBackground() const { return penKey & Style::bgMask; }
    void setPen(const Style &style) { setPenKey(style.key()); }
    [[gnu::always_inline]] void setPenKey(std::uint64_t key)
    {
        if (key == penKey)
            return;
        penKey = key;
        // One store of the whole word: the cell writes read it as one, and
        // a load of what three stores wrote waits for them all (that wait
        // took 15 % of the feed's samples on coloured scrolling).
        const std::uint64_t word = std::uint64_t(styleIndex(key)) << 32;
        std::memcpy(&pen, &word, sizeof word);
        blankIndex = key & Style::bgMask ? -1 : 0;
    }
    [[gnu::always_inline]] std::uint16_t styleIndex(std::uint64_t key)
    {
        // Rebuilt only when that frees a good part of it; still full, every
        // cell has a style of its own, and the default stands in.
        if (styles.full() && keptStyles + 1024 < StyleTable::capacity) [[unlikely]] {
            compactStyles();
            keptStyles = styles.size();
        }
        return styles.indexOfKey(key);
    }
    void compactStyles();

    // --- parsing

    void feed(QStringView text);
    void executeControl(char16_t c);
    qsizetype fastControlSequence(const char16_t *data, qsizetype escPosition, qsizetype size);
    qsizetype readControlSequence(const char16_t *data, qsizetype i, qsizetype size, std::uint64_t sequence,
                                  qsizetype sequenceEnd, SgrMemo *memo);
    static SgrText sgrText(const char16_t *data, qsizetype size);
    static bool readPosition(const char16_t *units, qsizetype count, int (&position)[2]);
    void escapeFinal(char16_t c);
    void csiDispatch(char16_t final);
    void privateMode(int mode, bool set);
    void sgr() { setPen(sgrResult(penStyle())); }
    Style sgrResult(const Style &from) const;
    Style fullSgrResult(const Style &from) const;
    SgrEffect sgrEffect() const;
    int parameter(int index, int fallback) const
    {
        if (index >= parameterCount || parameters[index].value == 0)
            return fallback;
        return parameters[index].value;
    }

    // --- writing

    void writeAscii(const char16_t *chars, qsizetype count);
    void writeAsciiRun(const char16_t *chars, qsizetype count);
    void appendRun(Line &line, const char16_t *chars, qsizetype count);
    qsizetype writeNonAscii(const char16_t *data, qsizetype position, qsizetype size);
    class FittingWriter;
    Cell *openRow(qsizetype &kept);
    void closeRow(qsizetype kept, qsizetype end, char32_t last);
    qsizetype writeUtf8(const unsigned char *bytes, qsizetype size);
    void feedUtf8(const unsigned char *bytes, qsizetype size);
    void feedDecoded(const unsigned char *bytes, qsizetype size);
    void print(char32_t codePoint, int width);
    void appendToPreviousCell(char32_t codePoint);
    void splitWideAt(Line &line, qsizetype column);
    void wrapIfPending();

    // --- screen operations

    void lineFeed();
    void reverseIndex();
    void scrollUp(int from, int to, int count, bool intoScrollback);
    void scrollDown(int from, int to, int count);
    void clearRow(qsizetype r);
    void eraseCells(qsizetype r, qsizetype from, qsizetype to);
    void eraseInLine(int mode);
    void eraseInDisplay(int mode);
    void insertCells(int count);
    void deleteCells(int count);
    void setCursor(qsizetype r, qsizetype c);
    void moveCursorTo(int r, int c);
    void moveToRow(qsizetype r);
    void saveCursor();
    void restoreCursor();
    void switchScreen(bool alternate, bool clear);
    void softReset();
    void fullReset();
    void screenAlignment();
    void columnModeSwitch();
    void resize(int newRows, int newColumns);

    // --- publishing

    TerminalScreenUpdate takeUpdate();
    void pushScrollback(const Line &line)
    {
        scrollback.push(styles, line, columns);
        ++newScrollback;
        ++scrolledTotal;
        pendingScrolled += publishesScrolledRows;
    }
    std::shared_ptr<TerminalScrolledRows> reusedScrolledRows()
    {
        for (auto &block : handedOver) {
            if (block.use_count() == 1) {
                auto reused = std::move(block);
                std::swap(block, handedOver.back());
                handedOver.pop_back();
                reused->rows.clear();
                reused->styled.runs.clear();
                reused->styled.text.resize(0); // keeps its storage
                return reused;
            }
        }
        return std::make_shared<TerminalScrolledRows>();
    }
    void clearScrollback()
    {
        scrollback.clear();
        pendingScrolled = 0;
        newScrollback = 0;
    }
    TerminalScreenUpdate::Row styledRow(int r, const Line &line) const
    {
        return {r, styledLine(styles, line, columns), int(shownLength(line, columns)), line.wrapped};
    }
    const QString &rowText(qsizetype r)
    {
        Line &line = lineAt(r);
        if (!line.textValid) {
            renderLine(styles, line, columns, line.text);
            line.textValid = true;
        }
        return line.text;
    }
    const QString &content();

};

// --- parsing

void TerminalBuffer::Impl::feed(QStringView text)
{
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    if (pendingHighSurrogate && size > 0) {
        const char16_t high = pendingHighSurrogate;
        pendingHighSurrogate = 0;
        if (QChar::isLowSurrogate(data[0]) && state == State::ground) {
            const char32_t cp = QChar::surrogateToUcs4(high, data[0]);
            print(cp, terminalColumnWidth(cp));
            i = 1;
        }
    }
    while (i < size) {
        const char16_t c = data[i];
        if (state == State::ground) {
            if (c == escape) {
                if (const qsizetype next = fastControlSequence(data, i, size)) {
                    lastPrinted = 0;
                    i = next;
                    continue;
                }
            }
            if (isPrintableAscii(c)) {
                const qsizetype end = printableRunEnd(data + i + 1, data + size) - data;
                writeAsciiRun(data + i, end - i);
                i = end;
                continue;
            }
            if (c >= 0x80) {
                i = writeNonAscii(data, i, size);
                continue;
            }
            executeControl(c);
            ++i;
            continue;
        }
        ++i;
        if (c == 0x18 || c == 0x1A) { // CAN, SUB: the sequence is dropped
            state = State::ground;
            lastPrinted = 0;
            continue;
        }
        switch (state) {
        case State::ground: break;
        case State::escape:
            if (c < 0x20) {
                if (c == escape)
                    break;
                executeControl(c);
            } else if (c == u'[') {
                state = State::csi;
                parameterCount = 0;
                privateMarker = 0;
                intermediate = 0;
                parameters[0] = {};
            } else if (c == u']') {
                state = State::oscString;
            } else if (c == u'P' || c == u'X' || c == u'^' || c == u'_') {
                state = State::ignoreString;
            } else if (c >= 0x20 && c <= 0x2F) {
                intermediate = c;
                state = State::escapeIntermediate;
            } else {
                state = State::ground;
                escapeFinal(c);
            }
            break;
        case State::escapeIntermediate:
            if (c < 0x20) {
                if (c == escape)
                    state = State::escape;
                else
                    executeControl(c);
            } else if (c >= 0x30 && c < 0x7F) {
                state = State::ground;
                lastPrinted = 0;
                if (intermediate == u'(' || intermediate == u')')
                    graphics[intermediate == u')'] = c == u'0';
                else if (intermediate == u'#' && c == u'8')
                    screenAlignment();
            } else if (c >= 0x80) {
                state = State::ground;
            }
            break;
        case State::csi:
            if (c >= u'0' && c <= u'9') {
                if (parameterCount == 0)
                    parameterCount = 1;
                if (parameterCount <= maxParameters) {
                    auto &value = parameters[parameterCount - 1].value;
                    value = std::min(value * 10 + (c - u'0'), parameterLimit);
                }
            } else if (c == u';' || c == u':') {
                if (parameterCount == 0)
                    parameterCount = 1;
                if (parameterCount <= maxParameters)
                    parameters[parameterCount - 1].colonAfter = c == u':';
                if (parameterCount < maxParameters)
                    parameters[parameterCount] = {};
                ++parameterCount;
            } else if (c >= u'<' && c <= u'?') {
                if (parameterCount == 0 && !privateMarker)
                    privateMarker = c;
                else
                    state = State::csiIgnore;
            } else if (c >= 0x20 && c <= 0x2F) {
                intermediate = c;
            } else if (c >= 0x40 && c < 0x7F) {
                state = State::ground;
                parameterCount = std::min(parameterCount, maxParameters);
                csiDispatch(c);
                lastPrinted = 0;
            } else if (c == escape) {
                state = State::escape;
            } else if (c < 0x20) {
                executeControl(c);
            } else {
                state = State::csiIgnore;
            }
            break;
        case State::csiIgnore:
            if (c >= 0x40 && c < 0x7F) {
                state = State::ground;
                lastPrinted = 0;
            }
            else if (c == escape)
                state = State::escape;
            else if (c < 0x20)
                executeControl(c);
            break;
        case State::oscString:
            if (c == 7) {
                state = State::ground;
                lastPrinted = 0;
            }
            else if (c == escape)
                state = State::oscEscape;
            break;
        case State::ignoreString:
            if (c == escape)
                state = State::ignoreEscape;
            break;
        case State::oscEscape:
        case State::ignoreEscape:
            if (c == u'\\') {
                state = State::ground;
                lastPrinted = 0;
            } else {
                // Any other ESC ends the string and starts a sequence of its own.
                state = State::escape;
                --i;
            }
            break;
        }
    }
}

// The units of numbers and separators at data, at most 16 of them, as an
// SgrText (length: how many).
[[gnu::always_inline]] inline TerminalBuffer::Impl::SgrText TerminalBuffer::Impl::sgrText(const char16_t *data, qsizetype size)
{
    SgrText text;
#if defined(__SSE2__)
    if (size >= 16) {
        // Sixteen at once, without a branch on each: lengths vary from one sequence to the next.
        const __m128i zero = _mm_set1_epi16(u'0' - 1);
        const __m128i v0 = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data)), zero);
        const __m128i v1 = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 8)), zero);
        const __m128i above = _mm_set1_epi16(u';' - u'0' + 2), none = _mm_setzero_si128();
        const auto inside = [&](__m128i v) { return _mm_and_si128(_mm_cmplt_epi16(v, above), _mm_cmpgt_epi16(v, none)); };
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(inside(v0), inside(v1))));
        text.length = __builtin_ctz(~mask); // at most 16: the mask has 16 bits
        // The units as bytes (1-12), those past the end cleared, then two to a byte.
        const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        const __m128i kept = _mm_cmplt_epi8(index, _mm_set1_epi8(char(text.length)));
        const __m128i bytes = _mm_and_si128(_mm_packus_epi16(v0, v1), kept);
        const __m128i pairs = _mm_and_si128(_mm_or_si128(bytes, _mm_srli_epi16(bytes, 4)), _mm_set1_epi16(0xFF));
        text.key = std::uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(pairs, pairs)));
        return text;
    }
#endif
    for (; text.length < std::min<qsizetype>(size, 16); ++text.length) {
        const unsigned unit = unsigned(data[text.length]) - u'0';
        if (unit > unsigned(u';' - u'0'))
            break;
        text.key |= std::uint64_t(unit + 1) << (4 * text.length);
    }
    return text;
}

// A whole CSI sequence of numbers at escPosition, read and run in one go:
// the position after it, or 0 when it holds anything else or is cut at the
// end of the batch (the state machine takes it then). An SGR met lately is
// run here, the rest read by readControlSequence.
[[gnu::always_inline]] inline qsizetype TerminalBuffer::Impl::fastControlSequence(const char16_t *data,
                                                                                qsizetype escPosition, qsizetype size)
{
    qsizetype i = escPosition + 1;
    if (i >= size || data[i] != u'[')
        return 0;
    ++i;
    // Up to 16 units of numbers and separators ('0'-'9', ':' and ';' are
    // 0x30-0x3B) before an 'm': an SGR whose effect may be known.
    const SgrText sequence = sgrText(data + i, size - i);
    const qsizetype sequenceEnd = i + sequence.length;
    SgrMemo *memo = nullptr;
    if (sequenceEnd < size && data[sequenceEnd] == u'm') {
        memo = &sgrMemo[std::size_t((sequence.key * 0x9E3779B97F4A7C15ull) >> (64 - sgrMemoBits)) & ~std::size_t(1)];
        if (memo[0].key == sequence.key || memo[1].key == sequence.key) {
            setPenKey(memo[memo[0].key != sequence.key].effect.applied(penKey));
            return sequenceEnd + 1;
        }
    } else if (sequenceEnd < size && data[sequenceEnd] == u'H') {
        // A cursor position: full-screen programs send one before each change.
        int position[2] = {0, 0};
        if (readPosition(data + i, sequence.length, position)) {
            moveCursorTo(position[0], position[1]);
            return sequenceEnd + 1;
        }
    }
    return readControlSequence(data, i, size, sequence.key, sequenceEnd, memo);
}

// The numbers of "row;column" (either left out, or both: 0) in the count
// units at units, as the state machine reads them; false for anything else.
[[gnu::always_inline]] inline bool TerminalBuffer::Impl::readPosition(const char16_t *units, qsizetype count,
                                                                      int (&position)[2])
{
    // At most 16 digits: no overflow, clamped once at the end.
    std::uint64_t numbers[2] = {0, 0};
    int at = 0;
    for (qsizetype k = 0; k < count; ++k) {
        const unsigned digit = unsigned(units[k]) - u'0';
        if (digit <= 9)
            numbers[at] = numbers[at] * 10 + digit;
        else if (units[k] == u';' && at == 0)
            at = 1;
        else
            return false;
    }
    position[0] = int(std::min<std::uint64_t>(numbers[0], parameterLimit));
    position[1] = int(std::min<std::uint64_t>(numbers[1], parameterLimit));
    return true;
}

// The rest of fastControlSequence from i, after the "[": memo is where an
// SGR of the units up to sequenceEnd is remembered, or null.
qsizetype TerminalBuffer::Impl::readControlSequence(const char16_t *data, qsizetype i, qsizetype size,
                                                    std::uint64_t sequence, qsizetype sequenceEnd, SgrMemo *memo)
{
    char16_t marker = 0;
    if (i < size && data[i] >= u'<' && data[i] <= u'?')
        marker = data[i++];
    // Straight into the parameters: a sequence the state machine takes over
    // starts them afresh.
    int count = 0;
    std::int32_t value = 0;
    bool any = false;
    for (; i < size; ++i) {
        const char16_t c = data[i];
        const unsigned digit = unsigned(c) - u'0';
        if (digit <= 9) {
            value = std::min(value * 10 + std::int32_t(digit), parameterLimit);
            any = true;
        } else if (c == u';' || c == u':') {
            if (count + 1 >= maxParameters)
                return 0;
            parameters[count++] = {value, c == u':'};
            value = 0;
            any = true;
        } else if (c >= 0x40 && c < 0x7F) {
            parameters[count] = {value, false};
            parameterCount = any ? count + 1 : 0;
            privateMarker = marker;
            intermediate = 0;
            if (c == u'm' && !marker && memo && i == sequenceEnd) {
                memo[1] = memo[0];
                memo[0] = SgrMemo{sequence, sgrEffect()};
                setPenKey(memo[0].effect.applied(penKey));
            } else if (c == u'm' && !marker) {
                sgr(); // the most common sequence by far
            } else
                csiDispatch(c);
            return i + 1;
        } else {
            return 0;
        }
    }
    return 0;
}

void TerminalBuffer::Impl::executeControl(char16_t c)
{
    if (c != escape) // a sequence that starts ends with its own final
        lastPrinted = 0;
    switch (c) {
    case escape: state = State::escape; return;
    case u'\r':
        col = 0;
        wrapPending = false;
        return;
    case u'\n':
    case 0x0B:
    case 0x0C: lineFeed(); return;
    case u'\b': // from the last column also with a wrap pending, as the cursor stands there
        wrapPending = false;
        if (col > 0)
            --col;
        return;
    case u'\t': {
        qsizetype c2 = col + 1;
        while (c2 < columns - 1 && !tabStops[std::size_t(c2)])
            ++c2;
        col = std::min<qsizetype>(c2, columns - 1); // a pending wrap stays pending
        return;
    }
    case 0x0E: charset = 1; return; // SO
    case 0x0F: charset = 0; return; // SI
    default: return;                // bell and the rest show nothing
    }
}

void TerminalBuffer::Impl::escapeFinal(char16_t c)
{
    lastPrinted = 0;
    switch (c) {
    case u'7': saveCursor(); break;
    case u'8': restoreCursor(); break;
    case u'D': lineFeed(); break;
    case u'E':
        col = 0;
        lineFeed();
        break;
    case u'H': tabStops[std::size_t(col)] = true; break;
    case u'M': reverseIndex(); break;
    case u'c': fullReset(); break;
    case u'=': modes.applicationKeypad = true; break;
    case u'>': modes.applicationKeypad = false; break;
    default: break; // ST and the rest
    }
}

void TerminalBuffer::Impl::csiDispatch(char16_t final)
{
    if (privateMarker == u'?') {
        if (intermediate)
            return;
        if (final == u'h' || final == u'l') {
            for (int k = 0; k < std::max(parameterCount, 1); ++k)
                privateMode(parameters[k].value, final == u'h');
        } else if (final == u'J') {
            eraseInDisplay(parameter(0, 0));
        } else if (final == u'K') {
            eraseInLine(parameter(0, 0));
        }
        return;
    }
    if (privateMarker) // ">", "<", "=": key modifiers, device attributes
        return;
    if (intermediate) {
        if (intermediate == u'!' && final == u'p')
            softReset();
        return; // cursor style and other settings
    }
    const int n = parameter(0, 1);
    switch (final) {
    case u'@': insertCells(n); break;
    case u'A': {
        const qsizetype limit = row >= top ? top : 0;
        setCursor(std::max<qsizetype>(row - n, limit), col);
        break;
    }
    case u'B':
    case u'e': {
        const qsizetype limit = row <= bottom ? bottom : rows - 1;
        setCursor(std::min<qsizetype>(row + n, limit), col);
        break;
    }
    case u'C':
    case u'a': setCursor(row, std::min<qsizetype>(col + n, columns - 1)); break;
    case u'D': setCursor(row, std::max<qsizetype>(col - n, 0)); break;
    case u'E': {
        const qsizetype limit = row <= bottom ? bottom : rows - 1;
        setCursor(std::min<qsizetype>(row + n, limit), 0);
        break;
    }
    case u'F': {
        const qsizetype limit = row >= top ? top : 0;
        setCursor(std::max<qsizetype>(row - n, limit), 0);
        break;
    }
    case u'G':
    case u'`': setCursor(row, std::min(n, columns) - 1); break;
    case u'H':
    case u'f': moveCursorTo(parameter(0, 1), parameter(1, 1)); break;
    case u'd': {
        const int r = n - 1;
        setCursor(modes.originMode ? std::min(top + r, bottom) : std::min(r, rows - 1), col);
        break;
    }
    case u'I':
        for (int k = 0; k < std::min(n, columns); ++k)
            executeControl(u'\t');
        break;
    case u'Z':
        for (int k = 0; k < std::min(n, columns) && col > 0; ++k) {
            --col;
            while (col > 0 && !tabStops[std::size_t(col)])
                --col;
        }
        wrapPending = false;
        break;
    case u'J': eraseInDisplay(parameter(0, 0)); break;
    case u'K': eraseInLine(parameter(0, 0)); break;
    case u'L':
        if (row >= top && row <= bottom) {
            scrollDown(int(row), bottom, n);
            col = 0;
            wrapPending = false;
        }
        break;
    case u'M':
        if (row >= top && row <= bottom) {
            scrollUp(int(row), bottom, n, false);
            col = 0;
            wrapPending = false;
        }
        break;
    case u'P': deleteCells(n); break;
    case u'S': scrollUp(top, bottom, n, true); break;
    case u'T':
        if (parameterCount <= 1) // more numbers: mouse highlight tracking
            scrollDown(top, bottom, n);
        break;
    case u'X': {
        wrapIfPending();
        eraseCells(row, col, std::min<qsizetype>(col + n, columns));
        wrapPending = false;
        break;
    }
    case u'b': // the character right before: the caller forgets it after
        if (lastPrinted) {
            const int width = terminalColumnWidth(lastPrinted);
            for (int k = 0; k < std::min(n, rows * columns); ++k)
                print(lastPrinted, width);
        }
        break;
    case u'g':
        if (parameter(0, 0) == 0)
            tabStops[std::size_t(col)] = false;
        else if (parameter(0, 0) == 3)
            std::fill(tabStops.begin(), tabStops.end(), false);
        break;
    case u'h':
    case u'l':
        for (int k = 0; k < parameterCount; ++k) {
            if (parameters[k].value == 4)
                modes.insert = final == u'h';
        }
        break;
    case u'm': sgr(); break;
    case u'r': {
        const int t = parameter(0, 1) - 1;
        const int b = std::min(parameter(1, rows), rows) - 1;
        if (t < b) {
            top = t;
            bottom = b;
            setCursor(modes.originMode ? top : 0, 0);
        }
        break;
    }
    case u's': saveCursor(); break;
    case u'u': restoreCursor(); break;
    default: break; // reports, window operations and the rest
    }
}

void TerminalBuffer::Impl::privateMode(int mode, bool set)
{
    switch (mode) {
    case 1: modes.applicationCursorKeys = set; break;
    case 6:
        modes.originMode = set;
        setCursor(set ? top : 0, 0);
        break;
    case 7:
        modes.autowrap = set;
        if (!set)
            wrapPending = false;
        break;
    case 3: // 132 or 80 columns: the view keeps its width, the rest as xterm
        if (allowColumnSwitch)
            columnModeSwitch();
        break;
    case 40: allowColumnSwitch = set; break;
    case 25: modes.cursorVisible = set; break;
    case 2004: modes.bracketedPaste = set; break;
    case 47:
    case 1047:
        switchScreen(set, mode == 1047 && !set);
        break;
    case 1048:
        if (set)
            saveCursor();
        else
            restoreCursor();
        break;
    case 1049:
        if (set) {
            if (screen == &alt)
                return;
            saveCursor();
            switchScreen(true, false);
            for (int r = 0; r < rows; ++r)
                clearRow(r);
        } else {
            if (screen != &alt)
                return;
            switchScreen(false, false);
            restoreCursor();
        }
        break;
    default: break; // mouse modes, focus reports and the rest
    }
}

// The pen the parameters make from a pen: the usual codes straight,
// sequences with sub-parameters or extended colours through the full SGR
// reading.
Style TerminalBuffer::Impl::sgrResult(const Style &from) const
{
    if (parameterCount == 0)
        return Style{};
    Style next = from;
    for (int k = 0; k < parameterCount; ++k) {
        const Internal::SgrParameter &p = parameters[k];
        if (p.colonAfter)
            return fullSgrResult(from);
        const std::uint32_t code = std::uint32_t(p.value);
        if (code - 30 < 8) {
            next.fg = 1 + code - 30;
            continue;
        }
        if (code - 40 < 8) {
            next.bg = 1 + code - 40;
            continue;
        }
        switch (code) {
        case 0:
            next.fg = next.bg = 0;
            next.flags = 0;
            break;
        case 1: next.flags |= boldFlag; break;
        case 2: next.flags |= dimFlag; break;
        case 3: next.flags |= italicFlag; break;
        case 4:
        case 21: next.flags |= underlineFlag; break;
        case 7: next.flags |= inverseFlag; break;
        case 8: next.flags |= invisibleFlag; break;
        case 9: next.flags |= strikeFlag; break;
        case 22: next.flags &= std::uint16_t(~(boldFlag | dimFlag)); break;
        case 23: next.flags &= std::uint16_t(~italicFlag); break;
        case 24: next.flags &= std::uint16_t(~underlineFlag); break;
        case 27: next.flags &= std::uint16_t(~inverseFlag); break;
        case 28: next.flags &= std::uint16_t(~invisibleFlag); break;
        case 29: next.flags &= std::uint16_t(~strikeFlag); break;
        case 39: next.fg = 0; break;
        case 49: next.bg = 0; break;
        case 38:
        case 48:
        case 58: return fullSgrResult(from);
        default:
            if (code - 90 < 8)
                next.fg = 1 + 8 + code - 90;
            else if (code - 100 < 8)
                next.bg = 1 + 8 + code - 100;
            break; // the rest set nothing shown
        }
    }
    return next;
}

Style TerminalBuffer::Impl::fullSgrResult(const Style &from) const
{
    AnsiAttributes a = attributesOf(from);
    std::uint16_t known = 0;
    Internal::applySGR(parameters, parameterCount, a, known);
    Style next;
    next.fg = packColour(a.foregroundColor, a.foregroundExtended);
    next.bg = packColour(a.backgroundColor, a.backgroundExtended);
    next.flags = std::uint16_t((a.isBold ? boldFlag : 0) | (a.isDim ? dimFlag : 0) | (a.isItalic ? italicFlag : 0)
                              | (a.isUnderline ? underlineFlag : 0) | (a.isInverse ? inverseFlag : 0)
                              | (a.isStrikethrough ? strikeFlag : 0) | (a.isInvisible ? invisibleFlag : 0));
    return next;
}

// The parameters' effect, read from their results on two pens that differ
// in every field: a field an SGR sets comes out the same from both.
SgrEffect TerminalBuffer::Impl::sgrEffect() const
{
    const Style a{rgbColour | 0x010203, rgbColour | 0x040506, 0x7F};
    const Style b{rgbColour | 0x0A0B0C, rgbColour | 0x0D0E0F, 0};
    const Style fromA = sgrResult(a), fromB = sgrResult(b);
    const bool keepsFg = fromA.fg == a.fg && fromB.fg == b.fg;
    const bool keepsBg = fromA.bg == a.bg && fromB.bg == b.bg;
    const Style kept{keepsFg ? ~0u : 0, keepsBg ? ~0u : 0, std::uint16_t(fromA.flags & ~fromB.flags)};
    const Style set{keepsFg ? 0 : fromB.fg, keepsBg ? 0 : fromB.bg, fromB.flags};
    return SgrEffect{kept.key(), set.key()};
}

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

namespace {

// Fills cells with characters of one unit each in the pen's style.
[[gnu::always_inline]] inline void putAsciiCells(Cell *cell, const char16_t *chars, qsizetype n, const Cell &pen)
{
    // Each cell is the pen's word with the character in.
    const std::uint64_t style = pen.bits() & ~std::uint64_t(0xFFFFFFFF);
#if defined(__SSE2__)
    // Blocks of eight, four or two: the characters widened, each paired with
    // the style's half. The last block ends at the run's end, over cells the
    // one before wrote: no loop over the few left, whose count varies.
    const __m128i zero = _mm_setzero_si128();
    const __m128i high = _mm_set1_epi32(int(style >> 32));
    const auto put8 = [&](qsizetype at) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + at));
        const __m128i low4 = _mm_unpacklo_epi16(units, zero);
        const __m128i high4 = _mm_unpackhi_epi16(units, zero);
        auto *out = reinterpret_cast<__m128i *>(cell + at);
        _mm_storeu_si128(out, _mm_unpacklo_epi32(low4, high));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(low4, high));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(high4, high));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(high4, high));
    };
    const auto put4 = [&](qsizetype at) {
        const __m128i low4 = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(chars + at)), zero);
        auto *out = reinterpret_cast<__m128i *>(cell + at);
        _mm_storeu_si128(out, _mm_unpacklo_epi32(low4, high));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(low4, high));
    };
    const auto put2 = [&](qsizetype at) {
        std::uint32_t pair;
        std::memcpy(&pair, chars + at, sizeof pair);
        const __m128i low2 = _mm_unpacklo_epi16(_mm_cvtsi32_si128(int(pair)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cell + at), _mm_unpacklo_epi32(low2, high));
    };
    if (n >= 8) {
        for (qsizetype at = 0; at + 8 < n; at += 8)
            put8(at);
        put8(n - 8);
    } else if (n >= 4) {
        put4(0);
        put4(n - 4);
    } else if (n >= 2) {
        put2(0);
        put2(n - 2);
    } else if (n == 1) {
        const std::uint64_t word = style | chars[0];
        std::memcpy(cell, &word, sizeof word);
    }
#else
    for (qsizetype k = 0; k < n; ++k) {
        const std::uint64_t word = style | chars[k];
        std::memcpy(cell + k, &word, sizeof word);
    }
#endif
}

} // namespace

// writeAscii, with a run that ends on the cursor's row before its last
// column (the usual text between SGR sequences) written here, inline.
[[gnu::always_inline]] inline void TerminalBuffer::Impl::writeAsciiRun(const char16_t *chars, qsizetype count)
{
    if (graphics[charset] | modes.insert | wrapPending || col + count >= columns) {
        writeAscii(chars, count);
        return;
    }
    Line &line = lineAt(row);
    markChanged(row, line);
    const qsizetype end = col + count;
    const qsizetype size = qsizetype(line.cells.size());
    if (size > col) {
        // Over cells the row holds: the halves of wide characters cut at either end go.
        if (line.cells[std::size_t(col)].extra & tailBit)
            splitWideAt(line, col);
        if (end < size && (line.cells[std::size_t(end)].extra & tailBit))
            splitWideAt(line, end);
    }
    if (size != col)
        line.runsValid = false;
    else if (line.runsValid)
        appendRun(line, chars, count);
    line.makeRoom(col, end);
    putAsciiCells(line.cells.data() + col, chars, count, pen);
    lastPrinted = chars[count - 1];
    col = end;
}

// Adds characters written in the pen's style after the last cell to the row's runs.
void TerminalBuffer::Impl::appendRun(Line &line, const char16_t *chars, qsizetype count)
{
    const std::size_t needed = std::size_t(line.runsLength + count + 80); // a transition and the characters
    if (line.runs.size() < needed) [[unlikely]]
        line.runs.resize(std::max(needed, 2 * line.runs.size()));
    char16_t *w = line.runs.data() + line.runsLength;
    if (pen.style != line.runsStyle) {
        int codeCount = 0;
        const char16_t *codes = styles.codes(pen.style, codeCount);
        if (!codes) [[unlikely]] {
            line.runsValid = false; // long codes: the row renders from its cells
            return;
        }
        w = putKeptTransition(w, styles, line.runsStyle, pen.style, codes, codeCount);
        line.runsStyle = pen.style;
    }
    copyUnits(w, chars, count);
    line.runsLength = w + count - line.runs.data();
    // Default blanks at the end are not shown.
    qsizetype shown = count;
    if (pen.style == 0) {
        while (shown > 0 && chars[shown - 1] == u' ')
            --shown;
    }
    if (shown > 0) {
        line.runsShown = line.runsLength - (count - shown);
        line.shownStyle = pen.style;
    }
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

// Writes the UTF-8 characters at bytes that fit on the cursor's row straight
// into its cells, up to the first ASCII byte or character that needs the
// full path, and while four bytes are left (so each is read without a check
// of the room left); the bytes written. Only in the ground state.
qsizetype TerminalBuffer::Impl::writeUtf8(const unsigned char *bytes, qsizetype size)
{
    if (wrapPending || modes.insert || size < 4)
        return 0;
    // The cursor and row in locals: the cell writes cannot change them behind the compiler's back.
    const CellPattern pattern(pen);
    const qsizetype edge = columns;
    qsizetype at = col; // at < edge: no wrap is pending
    qsizetype k = 0;
    const qsizetype limit = size - 4; // the last place a character is read at (four bytes)
    char32_t codePoint;
    int length = decodeValidUtf8(bytes, codePoint);
    int width = terminalColumnWidth(codePoint);
    // The character read goes on this row here: not valid (length 0), C1
    // controls (the code points from 0x80 on below 0xA0 have no width), marks
    // and wrapping take the full path.
    const auto fits = [&]() __attribute__((always_inline)) {
        return length != 0 && unsigned(width - 1) <= 1u && at + width <= edge;
    };
    // The next character, read when four bytes are left and it is not ASCII.
    const auto next = [&]() __attribute__((always_inline)) {
        k += length;
        if (k > limit || bytes[k] < 0x80)
            return false;
        length = decodeValidUtf8(bytes + k, codePoint);
        width = terminalColumnWidth(codePoint);
        return fits();
    };
    if (!fits())
        return 0;
    // The row opened once, before the first character, not checked for with each.
    qsizetype kept = 0;
    Cell *const cells = openRow(kept);
    char32_t last = 0;
    bool more = true;
    // Over cells the row holds: the halves of wide characters it cuts go.
    while (more && at < kept) {
        putCharacterCells(cells, kept, at, width, pattern, codePoint);
        at += width;
        kept = std::max(kept, at);
        last = codePoint;
        more = next();
    }
    if (more) {
        // Past them: nothing to split, and the cell after each character is
        // spare (the next one or closeRow takes it), so it gets a tail
        // whatever the width.
        do {
            const std::uint64_t word = pattern.style | codePoint;
            std::memcpy(cells + at, &word, sizeof word);
            std::memcpy(cells + at + 1, &pattern.tail, sizeof word);
            at += width;
            last = codePoint;
        } while (next());
        kept = at;
    }
    closeRow(kept, at, last);
    return k;
}

// UTF-8 output without a character cut at the end: the characters that fit
// the cursor's row from the bytes, the rest decoded and fed.
void TerminalBuffer::Impl::feedUtf8(const unsigned char *bytes, qsizetype size)
{
    qsizetype k = 0;
    while (k < size) {
        if (bytes[k] >= 0x80 && state == State::ground && !pendingHighSurrogate) {
            if (const qsizetype written = writeUtf8(bytes + k, size - k)) {
                k += written;
                continue;
            }
            // One character the full way.
            char32_t codePoint;
            const int length = decodeUtf8Character(bytes + k, size - k, codePoint);
            feedDecoded(bytes + k, length);
            k += length;
            continue;
        }
        if ((bytes[k] == u'\r' || bytes[k] == u'\n') && state == State::ground && !pendingHighSurrogate) {
            executeControl(char16_t(bytes[k++])); // line ends, without a decode
            continue;
        }
        // Up to the next non-ASCII byte, or the non-ASCII bytes inside a sequence.
        const bool ascii = bytes[k] < 0x80;
        qsizetype j = k + 1;
        if (ascii)
            j = asciiRunEnd(bytes, j, size);
        else
            while (j < size && bytes[j] >= 0x80)
                ++j;
        feedDecoded(bytes + k, j - k);
        k = j;
    }
}

void TerminalBuffer::Impl::feedDecoded(const unsigned char *bytes, qsizetype size)
{
    decoded.resize(size + 1); // one spare unit for the unconditional low surrogate
    auto *units = reinterpret_cast<char16_t *>(decoded.data());
    feed(QStringView(units, decodeUtf8(bytes, size, units)));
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

// CUP to a row and column from 1 (0 stands for 1).
[[gnu::always_inline]] inline void TerminalBuffer::Impl::moveCursorTo(int r, int c)
{
    r = std::max(r, 1) - 1;
    c = std::min(std::max(c, 1) - 1, columns - 1);
    if (modes.originMode)
        setCursor(std::min(top + r, bottom), c);
    else
        setCursor(std::min(r, rows - 1), c);
}

inline void TerminalBuffer::Impl::setCursor(qsizetype r, qsizetype c)
{
    row = std::clamp<qsizetype>(r, 0, rows - 1);
    col = std::clamp<qsizetype>(c, 0, columns - 1);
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
            line.runsValid = false;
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
        const qsizetype first = scrollback.size() - count;
        qsizetype text = 0;
        for (qsizetype line = first; line < scrollback.size(); ++line)
            text += scrollback.lineText(line).size();
        block->rows.reserve(std::size_t(count));
        block->styled.text.reserve(text); // at most: the transitions go
        for (qsizetype line = first; line < scrollback.size(); ++line) {
            block->append(scrollback.wrapped(line), scrollback.columns(line), [&](AttributedText &styled) {
                appendRenderedLine(styled, scrollback.lineText(line), renderedStyles);
            });
        }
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

void TerminalScrolledRows::dropFront(std::size_t count)
{
    count = std::min(count, rows.size());
    if (count == 0)
        return;
    if (count == rows.size()) {
        *this = TerminalScrolledRows{};
        return;
    }
    const Row &first = rows[count];
    const qsizetype text = first.start;
    const std::size_t runs = first.firstRun;
    styled.text.remove(0, text);
    styled.runs.erase(styled.runs.begin(), styled.runs.begin() + std::ptrdiff_t(runs));
    for (AttributedRun &run : styled.runs)
        run.start -= text;
    rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(count));
    for (Row &row : rows) {
        row.start -= text;
        row.firstRun -= runs;
    }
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
    AnsiParser parser;
    auto lines = std::make_shared<TerminalScrolledRows>();
    for (qsizetype line = 0; line < kept; ++line) {
        lines->append(d->scrollback.wrapped(line), d->scrollback.columns(line), [&](AttributedText &text) {
            const AttributedText parsed = parser.parseAnsi(d->scrollback.lineText(line));
            const qsizetype base = text.text.size();
            text.text.append(parsed.text);
            for (const AttributedRun &run : parsed.runs)
                text.runs.push_back({base + run.start, run.length, run.attributes});
        });
    }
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
