#include "shell/TerminalBuffer.h"

#include "shell/AnsiParser.h"
#include "shell/CharacterWidth.h"
#include "shell/TerminalCells.h"
#include "shell/TerminalRender.h"
#include "shell/TerminalScrollback.h"
#include "shell/TerminalUtf8.h"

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

using namespace TerminalInternal;

namespace {

constexpr std::int32_t parameterLimit = 65535; // CSI numbers beyond this are clamped
constexpr int maxParameters = 32;
constexpr int maxDimension = 4096;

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
[[gnu::always_inline]] inline void TerminalBuffer::Impl::appendRun(Line &line, const char16_t *chars, qsizetype count)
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
