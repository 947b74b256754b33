// The style table and the cell store of the terminal buffer: packed
// colours and style flags, the table that gives each style used an index,
// the cells of a row (character, style index, wide/cluster marks) and the
// ring of rows that make a screen, and the write of ASCII into cells.
// Private to src/shell.
#pragma once

#include "shell/AnsiParser.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox::TerminalInternal {

constexpr char16_t escape = 0x1B;
constexpr std::uint16_t tailBit = 0x8000; // the right half of a wide character
constexpr std::uint16_t clusterMask = 0x7FFF;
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

std::uint32_t packColour(const std::optional<AnsiColor> &basic, const std::optional<ExtendedColor> &extended);
void unpackColour(std::uint32_t packed, std::optional<AnsiColor> &basic, std::optional<ExtendedColor> &extended);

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

AnsiAttributes attributesOf(const Style &c);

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
    bool full() const { return m_full; }
    // The index of style, added when new; 0 when the table is full.
    std::uint16_t indexOf(const Style &style) { return indexOfKey(style.key()); }
    [[gnu::always_inline]] std::uint16_t indexOfKey(std::uint64_t key)
    {
        // The styles met lately first, one slot each at a fixed place: a
        // style change costs a multiply, a shift and a compare. A rebuild
        // of the table (clear) forgets them.
        Slot &recent = m_recent[std::size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - recentBits))];
        if (recent.key == key) [[likely]]
            return recent.index;
        recent = Slot{key, findOrAdd(key)};
        return recent.index;
    }
    void clear()
    {
        m_styles.assign(1, Style{});
        m_attributes.assign(1, AnsiAttributes{});
        m_codes.assign(1, Codes{});
        m_codes[0].count = std::int8_t(shortStyleCodes(Style{}, m_codes[0].text, shortCodes));
        m_full = false;
        std::fill(std::begin(m_recent), std::end(m_recent), Slot{});
        rehash(64);
    }

private:
    [[gnu::always_inline]] std::uint16_t findOrAdd(std::uint64_t key)
    {
        const std::size_t mask = m_mask;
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
        m_full = m_styles.size() >= capacity;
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
        m_mask = slots - 1;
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
    static constexpr int recentBits = 10;
    Slot m_recent[std::size_t(1) << recentBits]; // by the top bits of the key's hash
    std::vector<Slot> m_slots; // a power of two of them, at most a quarter used
    std::size_t m_mask = 63;   // their count less one
    int m_shift = 58;
    bool m_full = false; // capacity styles: see full()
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
    // Room for size cells: cells up to the capacity may be written before
    // a resize takes them in.
    void reserve(std::size_t size)
    {
        if (size > m_capacity)
            grow(size);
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

} // namespace Pemrox::TerminalInternal
