// The parser of the terminal buffer: output (UTF-8 bytes or text) to the
// actions the screen carries out. An escape-sequence state machine carried
// across batches, with fast paths for the common cases inside it: runs of
// printable ASCII written straight into the cursor's row, whole CSI
// sequences read in one go, SGR sequences met lately run from a memo, and
// UTF-8 characters that fit the row written from the bytes.
#include "shell/TerminalState.h"

#include "shell/CharacterWidth.h"
#include "shell/TerminalUtf8.h"

namespace Pemrox {

namespace {

bool isPrintableAscii(char16_t c)
{
    return c >= 0x20 && c < 0x7F;
}

// The end of the run of printable ASCII characters that starts at begin.
[[gnu::always_inline]] inline const char16_t *printableRunEnd(const char16_t *begin, const char16_t *end)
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

} // namespace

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
                if (appendsToRow()) {
                    if (const qsizetype next = appendStyledText(data, i, size); next != i) {
                        i = next;
                        continue;
                    }
                }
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
        // The first length bytes set: sixteen of a window of set then clear bytes.
        alignas(16) static constexpr std::int8_t window[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                               -1, -1, -1, -1, -1};
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + 16 - text.length));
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
        memo = sgrMemoSet(sequence.key);
        if (const SgrMemo *hit = sgrMemoHit(memo, sequence.key)) {
            setPenKey(hit->effect.applied(penKey));
            return sequenceEnd + 1;
        }
    } else if (sequenceEnd < size && data[sequenceEnd] == u'H') {
        // A cursor position: full-screen programs send one before each change.
        int position[2] = {0, 0};
        if (readPosition(data + i, sequence.length, size - i, position)) {
            moveCursorTo(position[0], position[1]);
            return sequenceEnd + 1;
        }
    }
    return readControlSequence(data, i, size, sequence.key, sequenceEnd, memo);
}

// The numbers of "row;column" (either left out, or both: 0) in the count
// units at units (of available), as the state machine reads them; false for
// anything else.
[[gnu::always_inline]] inline bool TerminalBuffer::Impl::readPosition(const char16_t *units, qsizetype count,
                                                                      qsizetype available, int (&position)[2])
{
#if defined(__SSE2__)
    // Numbers of up to four digits with sixteen units to read: without a
    // branch on each digit (positions at random mispredict them).
    if (available >= 16) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + 8));
        const auto marks = [&](char16_t unit) {
            const __m128i wanted = _mm_set1_epi16(short(unit));
            return unsigned(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(v0, wanted), _mm_cmpeq_epi16(v1, wanted))));
        };
        const unsigned inside = count >= 16 ? 0xFFFFu : (1u << count) - 1;
        const unsigned separators = marks(u';') & inside, colons = marks(u':') & inside;
        // The units are digits, ':' and ';' (see sgrText): one ';' at most and no ':'.
        const int split = separators ? __builtin_ctz(separators) : int(count);
        const int rowDigits = split, columnDigits = int(count) - split - (separators != 0);
        if (!colons && (separators & (separators - 1)) == 0 && rowDigits <= 4 && columnDigits <= 4) {
            // Four units ending where a number ends, those before it read as '0'.
            char16_t padded[4 + 16];
            std::fill_n(padded, 4, u'0');
            std::memcpy(padded + 4, units, 16 * sizeof(char16_t));
            const auto number = [&](int end, int digits) {
                std::uint64_t word;
                std::memcpy(&word, padded + end, sizeof word); // units end - 4 .. end
                const std::uint64_t zeros = 0x0030003000300030ull;
                const std::uint64_t kept = digits ? ~std::uint64_t(0) << (16 * (4 - digits)) : 0;
                const std::uint64_t d = ((word & kept) | (zeros & ~kept)) - zeros; // a digit a lane, first lowest
                const std::uint64_t pairs = (d * 10 + (d >> 16)) & 0x0000FFFF0000FFFFull;
                return int((pairs & 0xFFFF) * 100 + (pairs >> 32));
            };
            position[0] = number(split, rowDigits);
            position[1] = number(int(count), columnDigits);
            return true;
        }
    }
#else
    (void)available;
#endif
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

// --- the ASCII-run fast path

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
        appendRun(line, chars, count, pen.style);
    line.makeRoom(col, end);
    putAsciiCells(line.cells.data() + col, chars, count, pen);
    lastPrinted = chars[count - 1];
    col = end;
}

// Adds characters written in style (the pen's) after the last cell to the row's runs.
[[gnu::always_inline]] inline void TerminalBuffer::Impl::appendRun(Line &line, const char16_t *chars, qsizetype count,
                                                                   std::uint16_t style)
{
    const std::size_t needed = std::size_t(line.runsLength + count + 80); // a transition and the characters
    if (line.runs.size() < needed) [[unlikely]]
        line.runs.resize(std::max(needed, 2 * line.runs.size()));
    char16_t *w = line.runs.data() + line.runsLength;
    if (style != line.runsStyle) {
        int codeCount = 0;
        const char16_t *codes = styles.codes(style, codeCount);
        if (!codes) [[unlikely]] {
            line.runsValid = false; // long codes: the row renders from its cells
            return;
        }
        w = putKeptTransition(w, styles, line.runsStyle, style, codes, codeCount);
        line.runsStyle = style;
    }
    copyUnits(w, chars, count);
    line.runsLength = w + count - line.runs.data();
    // Default blanks at the end are not shown.
    qsizetype shown = count;
    if (style == 0) {
        while (shown > 0 && chars[shown - 1] == u' ')
            --shown;
    }
    if (shown > 0) {
        line.runsShown = line.runsLength - (count - shown);
        line.shownStyle = style;
    }
}

// Whether what is written goes after the last cell of the cursor's row,
// which keeps its text as runs, with no mode that changes the characters.
// Output lines are written so on the main screen; the alternate screen's
// programs write over cells, and are not asked.
[[gnu::always_inline]] inline bool TerminalBuffer::Impl::appendsToRow() const
{
    if (screen != &main || graphics[charset] | modes.insert | wrapPending)
        return false;
    const Line &line = lineAt(row);
    return line.runsValid & (qsizetype(line.cells.size()) == col);
}

// Styled text written where appendsToRow, as coloured output lines are: SGR
// sequences met lately and runs of printable ASCII that end before the last
// column, one after the other, with the cursor, the pen and the row kept in
// locals; the position after them (position when they do not start there).
// The rest goes the general way.
qsizetype TerminalBuffer::Impl::appendStyledText(const char16_t *data, qsizetype position, qsizetype size)
{
    Line &line = lineAt(row);
    qsizetype at = col;
    std::uint64_t key = penKey;
    Cell penCell = pen;
    char32_t last = lastPrinted;
    // Room for cells up to the last column at once; the end of the row's
    // runs and their style in locals, stored back at the end (few values
    // live across the loop: the rest are read from the row as needed).
    line.cells.reserve(std::size_t(columns));
    char16_t *w = line.runs.data() + line.runsLength;
    std::uint16_t runsStyle = line.runsStyle;
    qsizetype i = position;
    while (i < size) {
        const char16_t c = data[i];
        if (c == escape) {
            if (size - i < 3 || data[i + 1] != u'[')
                break;
            const SgrText sequence = sgrText(data + i + 2, size - i - 2);
            const qsizetype end = i + 2 + sequence.length;
            if (end >= size || data[end] != u'm')
                break;
            const SgrMemo *hit = sgrMemoHit(sgrMemoSet(sequence.key), sequence.key);
            if (!hit)
                break;
            const std::uint64_t next = hit->effect.applied(key);
            if (next != key) {
                if (styles.full()) // maybe a rebuild of the table: see styleIndex
                    break;
                key = next;
                penCell.style = styles.indexOfKey(key);
            }
            last = 0;
            i = end + 1;
            continue;
        }
        if (!isPrintableAscii(c))
            break;
        const qsizetype runEnd = printableRunEnd(data + i + 1, data + size) - data;
        const qsizetype count = runEnd - i;
        if (at + count >= columns)
            break;
        // The run joins the row's text: a transition (at most 80 units) and its characters.
        if (line.runs.data() + line.runs.size() - w < count + 80) [[unlikely]] {
            const std::size_t used = std::size_t(w - line.runs.data());
            line.runs.resize(std::max(used + std::size_t(count) + 80, 2 * line.runs.size()));
            w = line.runs.data() + used;
        }
        const std::uint16_t style = penCell.style;
        if (style != runsStyle) {
            int codeCount = 0;
            const char16_t *codes = styles.codes(style, codeCount);
            if (!codes) [[unlikely]] {
                // Long codes: the row renders from its cells.
                line.runsValid = false;
                putAsciiCells(line.cells.data() + at, data + i, count, penCell);
                at += count;
                last = data[runEnd - 1];
                i = runEnd;
                break;
            }
            w = putKeptTransition(w, styles, runsStyle, style, codes, codeCount);
            runsStyle = style;
        }
        copyUnits(w, data + i, count);
        w += count;
        // Default blanks at the end are not shown.
        qsizetype shown = count;
        if (style == 0) {
            while (shown > 0 && data[i + shown - 1] == u' ')
                --shown;
        }
        if (shown > 0) {
            line.runsShown = (w - line.runs.data()) - (count - shown);
            line.shownStyle = style;
        }
        putAsciiCells(line.cells.data() + at, data + i, count, penCell);
        at += count;
        last = data[runEnd - 1];
        i = runEnd;
    }
    if (at != col) {
        line.cells.resize(std::size_t(at));
        line.runsLength = w - line.runs.data();
        line.runsStyle = runsStyle;
        markChanged(row, line);
    }
    col = at;
    lastPrinted = last;
    if (key != penKey) {
        penKey = key;
        const std::uint64_t word = std::uint64_t(penCell.style) << 32;
        std::memcpy(&pen, &word, sizeof word);
        blankIndex = key & Style::bgMask ? -1 : 0;
    }
    return i;
}

// --- bytes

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

} // namespace Pemrox
