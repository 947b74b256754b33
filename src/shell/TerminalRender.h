// The renderer of rows: a row's cells to its published text (SGR
// transitions between runs, each setting its style from the defaults), to
// styled text (characters and runs) for the views, and published text back
// to styled text for the scrolled rows handed over. Private to src/shell.
#pragma once

#include "shell/AttributedText.h"
#include "shell/TerminalBuffer.h"
#include "shell/TerminalCells.h"

#include <QString>
#include <QStringView>

#include <array>
#include <type_traits>

namespace Pemrox::TerminalInternal {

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

// The cells of a line that are shown: all of a wrapped row, else up to the
// last cell that is not a default blank.
inline qsizetype shownLength(const Line &line, qsizetype columns)
{
    qsizetype end = std::min(qsizetype(line.cells.size()), columns);
    if (line.wrapped)
        return end;
    while (end > 0 && line.cells[std::size_t(end - 1)].isDefaultBlank())
        --end;
    return end;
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

// Which way the rows of a stream render faster: by runs when they are plain
// with short runs (styled output), else cell by cell (long runs, wide
// characters); tried again by runs every 16th row. Either way writes the same.
struct RenderChoice
{
    bool byRuns = true;
    std::uint8_t sinceTry = 0;
};

// Writes a row's shown cells as published text; choice keeps the way a
// stream's rows rendered faster from one call to the next.
void renderInto(TextWriter &writer, const StyleTable &styles, const Line &line, qsizetype columns,
                RenderChoice *choice = nullptr);
// A row's published text into out, in place of what it held (its storage kept).
void renderLine(const StyleTable &styles, const Line &line, qsizetype columns, QString &out);
// Appends the row's characters and their runs to out; its first run is
// never joined to a run before it.
void appendStyledLine(AttributedText &out, const StyleTable &styles, const Line &line, qsizetype columns);
AttributedText styledLine(const StyleTable &styles, const Line &line, qsizetype columns);
// A row's characters without styles, trailing blanks cut.
QString plainLine(const Line &line, qsizetype columns);

// The styles of the transitions renderInto writes, by their codes: a few
// seen lately, each read once, and added once to the styles of each block
// of rows (told apart by an id).
class RenderedStyles
{
public:
    // The index in styles (of the block) of the style these codes set.
    [[gnu::always_inline]] std::uint32_t indexIn(std::vector<AnsiAttributes> &styles, std::uint64_t block,
                                                 QStringView codes)
    {
        if (codes.size() > StyleTable::shortCodes) {
            styles.push_back(attributesOf(styleOf(codes)));
            return std::uint32_t(styles.size() - 1);
        }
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
            entry.block = 0;
        }
        if (entry.block != block) {
            entry.block = block;
            entry.index = std::uint32_t(styles.size());
            styles.push_back(entry.attributes);
        }
        return entry.index;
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
        std::uint64_t block = 0; // the block index was given for (0: none)
        std::uint32_t index = 0;
    };
    // Room for the styles of a coloured stream (hundreds), each parsed once.
    static constexpr int entryBits = 10;
    std::vector<Entry> m_entries = std::vector<Entry>(std::size_t(1) << entryBits);
};

// Appends a row as renderInto wrote it (text between transitions that each
// set a style from the defaults) as characters to text and runs, the runs
// appendStyledLine would give from its cells, their styles in the block's
// styles (index 0 the defaults).
void appendRenderedRow(QString &text, std::vector<TerminalScrolledRows::Run> &runs,
                       std::vector<AnsiAttributes> &styles, std::uint64_t block, QStringView rendered,
                       RenderedStyles &cache);

} // namespace Pemrox::TerminalInternal
