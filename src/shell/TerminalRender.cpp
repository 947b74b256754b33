// Rows to published text and to styled text, and published text back to
// styled text: the renderer of the terminal buffer.
#include "shell/TerminalRender.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Pemrox::TerminalInternal {

namespace {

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

QString clusterOrChar(const Line &line, const Cell &cell)
{
    if (cell.extra & tailBit)
        return {};
    if (const int cluster = cell.extra & clusterMask)
        return line.clusters[std::size_t(cluster - 1)];
    const char32_t ch[1] = {cell.ch};
    return QString::fromUcs4(ch, 1);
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

} // namespace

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

void renderInto(TextWriter &writer, const StyleTable &styles, const Line &line, qsizetype columns,
                RenderChoice *choice)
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

void appendRenderedRow(QString &text, std::vector<TerminalScrolledRows::Run> &runs,
                       std::vector<AnsiAttributes> &styles, std::uint64_t block, QStringView rendered,
                       RenderedStyles &cache)
{
    TextWriter writer(text);
    writer.need(rendered.size());
    const char16_t *p = rendered.utf16();
    const char16_t *const end = p + rendered.size();
    std::uint32_t current = 0; // the defaults
    qsizetype runStart = writer.size();
    const auto closeRun = [&]() __attribute__((always_inline)) {
        const qsizetype at = writer.size();
        if (at > runStart)
            runs.push_back({std::uint32_t(runStart), current});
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
        current = cache.indexIn(styles, block, QStringView(codes, final));
        p = final == end ? end : final + 1;
    }
    closeRun();
    writer.finish();
}

} // namespace Pemrox::TerminalInternal
