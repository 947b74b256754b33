// The screen state of a terminal buffer, shared by its parser and its
// screen operations: both screens' rows, the cursor, the modes, the
// scrolling region, tab stops, character sets, the pen and the publishing
// state. The parser (TerminalParser.cpp) turns output into the actions that
// TerminalBuffer.cpp carries out on this state. Private to src/shell.
#pragma once

#include "shell/AnsiParser.h"
#include "shell/TerminalBuffer.h"
#include "shell/TerminalCells.h"
#include "shell/TerminalRender.h"
#include "shell/TerminalScrollback.h"
#include "shell/TerminalUtf8.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Pemrox {

namespace TerminalInternal {

constexpr std::int32_t parameterLimit = 65535; // CSI numbers beyond this are clamped
constexpr int maxParameters = 32;
constexpr int maxDimension = 4096;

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

} // namespace TerminalInternal

using namespace TerminalInternal;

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
    // The two ways where an SGR of this text is remembered, and the one that holds it, or null.
    SgrMemo *sgrMemoSet(std::uint64_t key)
    {
        return &sgrMemo[std::size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - sgrMemoBits)) & ~std::size_t(1)];
    }
    static const SgrMemo *sgrMemoHit(const SgrMemo *set, std::uint64_t key)
    {
        const bool first = set[0].key == key, second = set[1].key == key;
        return first | second ? set + second : nullptr;
    }

    // Characters of UTF-8 output met lately that take one or two cells, by
    // their bytes (utf8Key): the code point in bits 0-20 and the width from
    // bit 24, read again without a decode or a width lookup. Empty slots have
    // key 0, which no character has.
    struct Utf8Memo
    {
        std::uint32_t key = 0;
        std::uint32_t value = 0;
    };
    static constexpr int utf8MemoBits = 11;
    std::vector<Utf8Memo> utf8Memo = std::vector<Utf8Memo>(std::size_t(1) << utf8MemoBits);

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
    // get the last of them (at most maxLines) as the scrollback's text, so
    // each row is rendered once, and none that a later one pushes out
    // before the publish.
    qsizetype pendingScrolled = 0;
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
    static bool readPosition(const char16_t *units, qsizetype count, qsizetype available, int (&position)[2]);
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
    void appendRun(Line &line, const char16_t *chars, qsizetype count, std::uint16_t style);
    bool appendsToRow() const;
    qsizetype appendStyledText(const char16_t *data, qsizetype position, qsizetype size);
    qsizetype writeNonAscii(const char16_t *data, qsizetype position, qsizetype size);
    class FittingWriter;
    Cell *openRow(qsizetype &kept);
    void closeRow(qsizetype kept, qsizetype end, char32_t last);
    qsizetype writeUtf8(const unsigned char *bytes, qsizetype size);
    // length: what the first byte tells (the bytes of a valid character),
    // worked out apart from the memo and any table, so that the next
    // character's place waits on one load.
    [[gnu::always_inline]] static std::uint32_t utf8Value(Utf8Memo *memo, const unsigned char *bytes, int &length)
    {
        const unsigned lead0 = bytes[0];
        length = 2 + int(lead0 >= 0xE0) + int(lead0 >= 0xF0);
        const Utf8Lead &lead = utf8Leads[lead0];
        const std::uint32_t key = utf8Key(bytes, lead);
        Utf8Memo &slot = memo[(key * 0x9E3779B1u) >> (32 - utf8MemoBits)];
        return slot.key == key ? slot.value : rememberUtf8(bytes, key, slot);
    }
    static std::uint32_t rememberUtf8(const unsigned char *bytes, std::uint32_t key, Utf8Memo &slot);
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
        // The last one let go of first: its storage is the one most likely still in the caches.
        for (std::size_t k = handedOver.size(); k-- > 0;) {
            if (handedOver[k].use_count() == 1) {
                auto reused = std::move(handedOver[k]);
                handedOver.erase(handedOver.begin() + std::ptrdiff_t(k));
                reused->clear(); // keeps its storage
                return reused;
            }
        }
        return std::make_shared<TerminalScrolledRows>();
    }
    // The scrollback's lines from first on into a block of scrolled rows.
    void handScrolledRows(TerminalScrolledRows &block, qsizetype first);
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

} // namespace Pemrox
