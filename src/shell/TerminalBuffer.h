#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <vector>

namespace Pemrox {

namespace Internal {
class TerminalTextWriter;
} // namespace Internal

// What a cursor sequence asks for. Rows and columns count from 0; row 0 is
// the first line the buffer holds, not the top of a screen.
struct CursorMovement final
{
    enum class Kind : std::uint8_t { up, down, forward, back, column, position, reverseIndex };
    Kind kind = Kind::up;
    qint64 count = 0;  // up, down, forward, back; the row of position; the index of column
    qint64 column = 0; // position only

    friend bool operator==(const CursorMovement &, const CursorMovement &) = default;
};

struct EscapeSequence final
{
    QStringView sequence; // "M", or "[" with everything up to and including the final
    qsizetype next = 0;
};

struct EraseRequest final
{
    qint64 mode = 0;
    bool wholeDisplay = false;

    friend bool operator==(const EraseRequest &, const EraseRequest &) = default;
};

struct PrivateModeRequest final
{
    qint64 mode = 0;
    bool set = false;

    friend bool operator==(const PrivateModeRequest &, const PrivateModeRequest &) = default;
};

// Sequence readers of TerminalBuffer. Counts are clamped to +-1e9.
std::optional<EscapeSequence> readEscapeSequence(QStringView text, qsizetype escPosition);
std::optional<CursorMovement> parseCursorSequence(QStringView sequence);
std::optional<EraseRequest> parseEraseSequence(QStringView sequence);
std::optional<PrivateModeRequest> parsePrivateModeSequence(QStringView sequence);
// From the "]" of an operating-system command: the position after its BEL or
// ESC "\" terminator, or none when the text ends first.
std::optional<qsizetype> skipOSCSequence(QStringView text, qsizetype bracketPosition);

// The screen model of one interactive run: lines of cells with a cursor, fed
// with the program's output batches, published as one text 8 ms after the
// last batch. Understands CR, LF, BS, tab, cursor movement, erase, the
// alternate-screen modes and SGR; rows index the whole list of lines (no
// fixed screen, no wrapping, no scroll region). Owned by the terminal session
// controller on the main thread; no widgets: rows colour the published text
// with AnsiParser.
//
// Each cell holds one character (a wide one takes two cells) and the SGR
// attributes it was written with; the published text carries those
// attributes as SGR sequences again. An escape sequence cut at the end of a
// batch waits for the next batch.
class TerminalBuffer final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxLines = 5000;
    static constexpr std::chrono::milliseconds updateInterval{8};

    explicit TerminalBuffer(QObject *parent = nullptr);

    // The published screen text, on the main thread.
    std::function<void(const QString &)> onContentChange;
    // True when the program switches to the alternate screen, false back.
    std::function<void(bool)> onModeChange;

    void processOutput(QStringView text);
    // Publishes the current content now instead of after the pause.
    void flushContent();
    QString bufferContent() const;

    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    // One line as it would be published, its SGR sequences included.
    QString lineText(qsizetype row) const;
    qsizetype cursorRow() const { return m_cursorRow; }
    qsizetype cursorCol() const { return m_cursorCol; }

private:
    struct Cell
    {
        char32_t ch;
        std::uint16_t attributes;
        std::uint16_t extra; // tailBit, or 1 + index into Line::clusters
    };
    // Growing a line leaves new cells unset: the write that follows sets them.
    template<typename T>
    struct UninitializedAllocator : std::allocator<T>
    {
        template<typename U>
        struct rebind
        {
            using other = UninitializedAllocator<U>;
        };
        template<typename U>
        void construct(U *p) noexcept
        {
            ::new (static_cast<void *>(p)) U;
        }
        template<typename U, typename... Args>
        void construct(U *p, Args &&...args)
        {
            ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
        }
    };
    struct Line
    {
        std::vector<Cell, UninitializedAllocator<Cell>> cells;
        std::vector<QString> clusters; // characters made of several code points
    };
    // The lines as a ring of slots, oldest first: finding a row is one mask,
    // trimming the oldest lines moves nothing, and a slot keeps the storage
    // of the line it held for the next line that lands in it.
    class LineRing
    {
    public:
        LineRing();
        qsizetype size() const { return m_count; }
        Line &operator[](qsizetype row) { return m_slots[(m_head + std::size_t(row)) & m_mask]; }
        const Line &operator[](qsizetype row) const { return m_slots[(m_head + std::size_t(row)) & m_mask]; }
        Line &append();
        void dropFront(qsizetype count);
        void truncate(qsizetype count); // keeps the first count lines

    private:
        static void release(Line &line);
        std::vector<Line> m_slots; // a power of two of them
        std::size_t m_mask = 0;
        std::size_t m_head = 0;
        qsizetype m_count = 0;
    };

    Line &ensureLine(qsizetype row)
    {
        return row < m_lines.size() ? m_lines[row] : appendLinesThrough(row);
    }
    Line &appendLinesThrough(qsizetype row);
    void trimToMaxLines();
    qsizetype finishPendingSequence(QStringView input);
    qsizetype handleEscape(QStringView text, qsizetype escPosition);
    qsizetype handleSimpleControlSequence(QStringView text, qsizetype escPosition);
    void handleControlSequence(QStringView sequence);
    void writeAscii(const char16_t *chars, qsizetype count);
    qsizetype writeNonAsciiRun(QStringView text, qsizetype position);
    void appendToPreviousCell(char32_t codePoint);
    void prepareWrite(Line &line, qsizetype column, qsizetype width);
    void moveCursor(const CursorMovement &movement);
    void setCursorPosition(qint64 row, qint64 column);
    void eraseInLine(qint64 mode);
    void eraseInDisplay(qint64 mode);
    void setPrivateMode(qint64 mode, bool set);
    void schedulePublish();
    void eraseLineStart(Line &line);
    void renderLine(Internal::TerminalTextWriter &writer, const Line &line, std::uint16_t &state) const;
    qsizetype rowLimit() const;
    qsizetype columnLimit() const;

    LineRing m_lines;
    qsizetype m_cursorRow = 0;
    qsizetype m_cursorCol = 0;
    std::uint16_t m_pen = 0;  // attributes of the next written character
    QString m_pending;        // an escape sequence cut at the end of the last batch
    QTimer m_pendingUpdate;
};

} // namespace Pemrox
