#pragma once

#include "shell/AnsiParser.h"
#include "shell/AttributedText.h"
#include "shell/TerminalBuffer.h"
#include "session/EntryText.h"

#include <QStringView>

#include <deque>
#include <memory>
#include <vector>

namespace Pemrox {

// Terminal columns of text laid out on a grid: a tab goes on to the next
// multiple of tabColumns, wide characters take 2, marks and controls 0.
constexpr int tabColumns = 8;
// The columns of the code point at i (advancing i past it), for a character
// that starts at column.
int columnsAt(QStringView text, qsizetype &i, int column);
int textColumns(QStringView text);

// Rows text with escape sequences takes when wrapped at columns (0: no
// wrapping), without parsing it: escape sequences are skipped and every other
// code unit counts one column. For heights of rows not laid out yet.
qint64 estimateRows(QStringView ansiText, int columns);
qint64 estimateRows(QLatin1StringView ansiText, int columns);
qint64 estimateRows(const EntryText &ansiText, int columns);
inline qint64 estimateRows(const QString &ansiText, int columns) { return estimateRows(QStringView(ansiText), columns); }

// estimateRows of a text that grows at its end, counted piece by piece: feed
// the whole text again after it grew and only the new part is scanned.
class RowEstimate final
{
public:
    explicit RowEstimate(int columns = 0)
        : m_columns(columns)
    {
    }

    int columns() const { return m_columns; }
    // Where the next feed starts scanning (an escape sequence cut at the end
    // is scanned again).
    qsizetype scanned() const { return m_scanned; }
    // text must start with what was fed before (in either form).
    void feed(QStringView text);
    void feed(QLatin1StringView text);
    void feed(const EntryText &text);
    void feed(const QString &text) { feed(QStringView(text)); }
    // The rows of the text fed so far.
    qint64 rows(QStringView text) const { return rows(text.isEmpty() || text.back() != u'\n'); }
    qint64 rows(QLatin1StringView text) const { return rows(text.isEmpty() || text.back() != '\n'); }
    qint64 rows(const EntryText &text) const { return rows(text.isEmpty() || !text.endsWith(u'\n')); }
    qint64 rows(const QString &text) const { return rows(QStringView(text)); }

private:
    template <typename Unit>
    void scan(const Unit *units, qsizetype size);
    qint64 rows(bool openLastLine) const;
    void endLine();

    int m_columns = 0;
    qint64 m_rows = 0;
    qint64 m_lineColumns = 0;
    qsizetype m_scanned = 0;
};

// The SGR sequence that sets exactly these attributes from any state.
QString sgrSequence(const AnsiAttributes &attributes);

// A styled text as lines, for painting: the text and its runs, where each line
// starts, how many columns it takes, and its rows when wrapped at a given
// width (worked out once per width, and on appends only for the new lines).
// Lines end at line feeds, which belong to no line; a final line feed ends
// the last line and starts no new one.
class StyledLines final
{
public:
    StyledLines() = default;
    explicit StyledLines(AttributedText text) { setText(std::move(text)); }

    // With the columns of each line when they are known already (one per line).
    void setText(AttributedText text, const std::vector<int> *lineColumns = nullptr);
    // Replaces the text from the start of the last line on with tail.
    // The text from the start of line on replaced by tail, its runs as they are.
    void replaceFrom(qsizetype line, const AttributedText &tail);
    void replaceLastLine(const AttributedText &tail);
    // Adds more at the end; a last line of plain text is not measured again.
    void append(const AttributedText &more);

    const AttributedText &text() const { return m_text; }
    qsizetype lineCount() const
    {
        const qsizetype stored = qsizetype(m_starts.size());
        return stored > 1 && m_starts.back() == m_text.text.size() ? stored - 1 : stored;
    }
    qsizetype lineStart(qsizetype line) const { return m_starts[size_t(line)]; }
    // Where the text after the last line feed starts (also when it is empty).
    qsizetype lastLineStart() const { return m_starts.empty() ? 0 : m_starts.back(); }
    qsizetype lineEnd(qsizetype line) const;
    QStringView lineText(qsizetype line) const;
    int lineColumns(qsizetype line) const { return m_columns[size_t(line)]; }
    int maxColumns() const { return m_maxColumns; }
    // The line that holds a position of the text (a line feed: the line it ends).
    qsizetype lineAt(qsizetype position) const;
    // The run that holds a position; runs().size() past the end.
    std::size_t runAt(qsizetype position) const;

    // Rows of the whole text wrapped at columns per row (0: one row per line).
    qint64 rowCount(int columns) const;
    // The first row of a line at that width.
    qint64 firstRow(qsizetype line, int columns) const;
    // The line shown on a row at that width.
    qsizetype lineOfRow(qint64 row, int columns) const;
    // Where each row of a line starts in the text (at least one row).
    std::vector<qsizetype> rowStarts(qsizetype line, int columns) const;

private:
    void indexFrom(qsizetype line, const std::vector<int> *knownColumns = nullptr);
    void indexLines(qsizetype position, const std::vector<int> *knownColumns);
    void ensureWrap(int columns) const;
    int rowsOf(qsizetype line, int columns) const;

    AttributedText m_text;
    std::vector<qsizetype> m_starts;
    std::vector<int> m_columns;
    // Lines of printable ASCII only: one column per code unit.
    std::vector<char> m_plain;
    int m_maxColumns = 0;
    // Rows before each line at m_wrapColumns, valid for the first m_wrapValid lines.
    mutable int m_wrapColumns = -1;
    mutable std::vector<qint64> m_rowsBefore;
    mutable qsizetype m_wrapValid = 0;
};

// The published screen of a terminal program as styled text, parsed line by
// line: a line whose text and starting styles are the same as in the last
// screen (also when it has moved up as the screen scrolled) is not parsed
// again. Gives the same result as parsing the whole screen at once.
//
// A running program's screen can instead be kept from the buffer's updates
// (its rows as styled runs, nothing parsed): liveScreen then gives what
// update would give for the text the buffer publishes with that update.
class ScreenLineCache final
{
public:
    // The styled screen; changedLines gets the lines that differ from the last
    // result at the same place.
    AttributedText update(QStringView screen, std::vector<qsizetype> *changedLines = nullptr);
    qsizetype parsedLineCount() const { return m_parsedLines; }
    // The columns of each line of the last result.
    const std::vector<int> &lineColumns() const { return m_columns; }

    // Applies the next update of a buffer that publishes its scrolled rows,
    // or a TerminalBuffer::currentScreen. False (and nothing applied) when
    // an update was missed: start over from currentScreen.
    bool applyUpdate(const TerminalScreenUpdate &update);
    // Forgets the kept screen (another program's screen comes next).
    void resetLive();
    // Leaves a styled screen (its text as published, the styled form update
    // gives for it and its line columns) for views made later: the next update
    // of any cache with exactly that text takes it instead of parsing it. The
    // view that followed a program's updates keeps its last screen so when the
    // program ends; the last keptScreens stay.
    static constexpr int keptScreens = 2;
    static void keepScreen(const QString &text, const AttributedText &styled, const std::vector<int> &lineColumns);
    bool isLive() const { return m_live.started; }
    // Whether updates changed the kept screen since the last liveScreen.
    bool liveChanged() const { return m_live.moved || !m_live.dirtyRows.empty(); }
    // The kept screen as styled text; changedLines as for update, or all of
    // them left out when *moved comes back true (lines went or came at the
    // top, so every line may show something else).
    AttributedText liveScreen(std::vector<qsizetype> *changedLines, bool *moved);

private:
    struct KeptScreen
    {
        QString text;
        AttributedText styled;
        std::vector<int> columns;
    };
    static std::deque<KeptScreen> &keptScreenList();
    // The styled form of a text left by keepScreen, or null.
    static const KeptScreen *keptScreen(QStringView text);

    struct Line
    {
        QString raw;
        size_t hash = 0;
        // Parsed without knowing the styles before it; shared by the screens that show the line.
        std::shared_ptr<const Internal::PartialParse> partial;
        AnsiAttributes start;
        int columns = 0;
    };
    std::vector<Line> m_lines;
    std::vector<int> m_columns;
    qsizetype m_parsedLines = 0;

    using Row = TerminalScreenUpdate::Row;
    // A scrollback line: one of the rows an update handed over (shared, not copied).
    struct KeptRow
    {
        std::shared_ptr<const TerminalScrolledRows> rows;
        std::size_t index = 0;
    };
    struct Live
    {
        bool started = false;
        quint64 serial = 0;
        quint64 scrolledTotal = 0;
        std::deque<KeptRow> scrollback; // of the main screen
        std::vector<Row> screen;
        bool alternate = false;
        bool moved = true;
        std::vector<int> dirtyRows;
    };
    Live m_live;
};

} // namespace Pemrox
