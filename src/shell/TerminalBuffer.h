#pragma once

#include "shell/AttributedText.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Pemrox {

// The modes a program has set that views and the key table follow.
struct TerminalModes final
{
    bool alternateScreen = false;
    bool cursorVisible = true;          // ?25
    bool bracketedPaste = false;        // ?2004: paste goes between ESC [200~ and ESC [201~
    bool applicationCursorKeys = false; // ?1: arrows send ESC O A… instead of ESC [ A…
    bool applicationKeypad = false;     // ESC = / ESC >
    bool autowrap = true;               // ?7
    bool insert = false;                // IRM (4)
    bool originMode = false;            // ?6

    friend bool operator==(const TerminalModes &, const TerminalModes &) = default;
};

// What changed on the screen since the previous publish, for a view that
// paints the screen itself. Rows count from the top of the screen (0) to
// rows - 1; each changed row comes as its styled text: one AttributedText
// line of the row's characters (no trailing blanks unless styled), where a
// wide character takes two columns (terminalColumnWidth) and is not followed
// by a placeholder, and a combining mark stays with its base character.
// Rows that left the screen, oldest first, each with its characters in
// text() and its styles as runs: a run starts at its start and goes on to
// the next run's start (the row's end after its last run), in the
// attributes of styles()[style]. A row's runs cover its text in order and
// are never empty. Rows are handed over as their published text and read
// into characters and runs when first read (only on the thread that
// publishes): a view that keeps the last rows reads no others.
class TerminalScrolledRows final
{
public:
    struct Run
    {
        std::uint32_t start = 0; // in text()
        std::uint32_t style = 0; // in styles()
    };
    struct Row
    {
        qsizetype start = 0; // in text()
        qsizetype length = 0;
        std::size_t firstRun = 0; // in runs()
        std::size_t runCount = 0;
    };

    TerminalScrolledRows();

    std::size_t size() const { return m_rows.size(); }
    int columns(std::size_t index) const { return m_rows[index].columns; }
    bool wrapped(std::size_t index) const { return m_rows[index].wrapped; }
    // Where a row's characters and runs are, read the first time.
    const Row &row(std::size_t index) const;
    const QString &text() const { return m_text; }
    const std::vector<Run> &runs() const { return m_runs; }
    const std::vector<AnsiAttributes> &styles() const { return m_styles; }
    // Where run k (of the row) ends in text().
    qsizetype runEnd(const Row &row, std::size_t k) const
    {
        return k + 1 < row.firstRun + row.runCount ? qsizetype(m_runs[k + 1].start) : row.start + row.length;
    }
    // One row as styled text of its own.
    AttributedText rowText(std::size_t index) const;

    // Filling: empties the rows (keeping their storage), then adds rows by
    // their published text (one line of TerminalBuffer::lineText).
    void clear();
    void reserve(std::size_t rows, qsizetype published);
    void append(QStringView published, int columns, bool wrapped);
    // The same in two steps, for rows that lie side by side in one text:
    // the text once (where it starts), then each row by where it starts.
    qsizetype appendText(QStringView published);
    void addRow(qsizetype start, qsizetype length, int columns, bool wrapped);

private:
    struct Kept
    {
        qsizetype published = 0; // in m_published
        qsizetype publishedLength = 0;
        int columns = 0;
        bool wrapped = false;
        bool read = false;
        Row row;
    };
    QString m_published;
    mutable std::vector<Kept> m_rows;
    mutable QString m_text;
    mutable std::vector<Run> m_runs;
    mutable std::vector<AnsiAttributes> m_styles;
    std::uint64_t m_id = 0; // tells the style cache one block of rows from another
};

struct TerminalScreenUpdate final
{
    struct Row
    {
        int row = 0;
        AttributedText text;
        int columns = 0;      // the columns text takes
        bool wrapped = false; // the row autowrapped into the next one
    };

    int rows = 0;
    int columns = 0;
    // Every row is in changedRows: the screen was switched, cleared, resized
    // or scrolled as a whole, so nothing painted before can be kept.
    bool fullRefresh = false;
    std::vector<Row> changedRows; // in row order
    // Lines held above the screen now (main screen; 0 on the alternate one),
    // and how many of them, the last ones, scrolled off the top since the
    // previous publish (at most maxLines). Read the ones a view shows with
    // TerminalBuffer::scrollbackLine: line 0 is the oldest.
    qsizetype scrollbackLines = 0;
    qsizetype newScrollbackLines = 0;
    // The publish count of the buffer, from 1: a view that keeps the screen
    // from the updates needs each one (or a fresh TerminalBuffer::currentScreen).
    quint64 serial = 0;
    // Lines that ever went into the main screen's scrollback, and, when the
    // buffer publishesScrolledRows, the last of them as rows (at most
    // maxLines), oldest first: those that went since the previous publish
    // (currentScreen: the whole scrollback). The first of them is line number
    // scrolledTotal - scrolledRows->size() of all that went.
    quint64 scrolledTotal = 0;
    std::shared_ptr<const TerminalScrolledRows> scrolledRows; // null: none
    // From currentScreen: every row and the main screen's whole scrollback.
    bool wholeScreen = false;
    int cursorRow = 0;
    int cursorColumn = 0;
    TerminalModes modes;
};

// The screen model of one interactive run, as xterm defines it: a screen of
// rows x columns (the pseudo-terminal's size) with a scrollback of maxLines
// lines above it, and an alternate screen without scrollback. Fed with the
// program's output (text, or bytes decoded here), it handles cursor moves,
// scrolling regions, insert/delete of lines and characters, erase, tabs,
// autowrap, the modes of TerminalModes and SGR with 256 and true colours;
// everything that is not display (mouse modes, window ops, titles) is read
// and dropped. Owned by the terminal session controller on the main thread;
// no widgets.
//
// Publishing: after a batch the buffer publishes at most once per
// updateInterval (the first batch starts the timer, later ones do not move
// it), or at once with publishNow(). A publish calls, in this order:
// - onScreenUpdate with the rows changed since the previous publish, how
//   many lines went into the scrollback, the cursor and the modes;
// - onContentChange with the published text: scrollback + screen for the
//   main screen, the screen alone for the alternate one, trailing empty lines
//   left out, each line with its SGR sequences (every line starts from the
//   default attributes and ends with them), rows that autowrapped joined to
//   the next. Only lines changed since the previous publish are rendered
//   again; the rest come from a cache.
// Either callback may be left empty; an empty onContentChange skips building
// the text. A view that paints the screen keeps its rows from the updates
// (or reads any row with screenRow), scrolls its copy of the scrollback by
// newScrollbackLines, and draws the cursor unless modes().cursorVisible is
// false; the key table and paste read modes().
class TerminalBuffer final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype maxLines = 5000; // scrollback lines of the main screen
    static constexpr int defaultRows = 40;
    static constexpr int defaultColumns = 120;
    static constexpr std::chrono::milliseconds updateInterval{8};

    explicit TerminalBuffer(QObject *parent = nullptr);
    ~TerminalBuffer() override;

    std::function<void(const TerminalScreenUpdate &)> onScreenUpdate;
    std::function<void(const QString &)> onContentChange;
    // True when the program switches to the alternate screen, false back (queued).
    std::function<void(bool)> onModeChange;

    // Hands the rows that scroll off the main screen to onScreenUpdate (for
    // a view that keeps its own copy of the scrollback).
    void setPublishesScrolledRows(bool on);
    bool publishesScrolledRows() const;
    // Every row and the whole scrollback as of now, with the last publish's
    // serial: a view that missed updates starts over from it and applies the
    // updates after it. Scrollback lines are read back from their text.
    TerminalScreenUpdate currentScreen() const;

    void processOutput(QStringView text);
    // UTF-8 output; a character cut at the end of a batch waits for the next.
    void processBytes(QByteArrayView bytes);
    // Publishes now, synchronously.
    void publishNow();
    // Publishes soon from the event loop instead of after the pause; nothing
    // is published when the buffer is gone by then.
    void flushContent();

    // Sets the screen size (at least 1 x 1): no reflow; rows that no longer
    // fit above the cursor go to the scrollback.
    void resize(int rows, int columns);
    int rows() const;
    int columns() const;

    // The text onContentChange would get now.
    QString bufferContent();
    // Lines of the current screen's list: scrollback (main screen) then the screen.
    qsizetype lineCount() const;
    qsizetype scrollbackCount() const;
    // One line of that list with its SGR sequences, as published.
    QString lineText(qsizetype line);
    // Scrollback lines keep only their published text: scrollbackLine reads
    // it back into runs (meant for the lines a view shows, not all of them).
    // One screen row: its characters without styles (trailing blanks cut), or styled.
    QString screenRowText(int row) const;
    AttributedText screenRow(int row) const;
    AttributedText scrollbackLine(qsizetype line) const;
    // The whole screen as screenRowText lines joined with "\n".
    QString screenText() const;

    // The cursor on the screen: row 0 is the top row.
    qsizetype cursorRow() const;
    qsizetype cursorCol() const;
    const TerminalModes &modes() const;

Q_SIGNALS:
    // Each publish, after onScreenUpdate and before onContentChange.
    void screenUpdated(const Pemrox::TerminalScreenUpdate &update);

private:
    struct Impl;
    void schedulePublish();

    std::unique_ptr<Impl> d;
    QTimer m_pendingUpdate;
};

} // namespace Pemrox
