#pragma once

#include "appearance/CellGlyphs.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/StyledLines.h"
#include "views/transcript/TextSelection.h"

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QScrollBar;

namespace Pemrox {

// A stretch of a code line drawn in its own colour and style.
struct CodeRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    CardColor color = CardColor::role(ThemeColorRole::text);
    CardColor background = CardColor::clear();
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool operator==(const CodeRun &) const = default;
};

// One line of a card's lines: its text (tabs already expanded by the view),
// colours and up to two line numbers (0: the gutter stays blank). Runs, in
// order and not overlapping, colour parts of the text; the rest takes color.
struct CodeLine
{
    QString text;
    CardColor color = CardColor::role(ThemeColorRole::text);
    CardColor background = CardColor::clear();
    std::array<int, 2> numbers{0, 0};
    std::vector<CodeRun> runs;
};

// Styled text painted on a grid of terminal cells: each row is drawn run by
// run from its line of a StyledLines, so only the rows inside the exposed
// area are drawn and nothing is laid out ahead. With wrapping, a line goes on
// to the next row where it reaches the width; the height is its rows times
// the line height, worked out from the lines' columns alone. A screen update
// repaints only the lines that changed. Mouse selection goes through a
// TextSelection shared with the other rows of the list (or of its own), with
// Copy and Paste in a context menu. Takes no keyboard focus.
//
// Made with a theme it shows a card's lines (setLines): colours that follow
// the theme, per-line backgrounds, zero to two line-number gutters, a height
// that follows the lines up to a cap and then scrolls inside, long lines
// scrolling sideways unless wrapped, and a selection of its own copied with
// Ctrl+C or copySelection(). For diff panes, code blocks, files and script
// output.
class StyledTextView final : public QWidget
{
    Q_OBJECT

public:
    // A point in a card's lines: line and character column.
    struct Position
    {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position &) const = default;
    };

    explicit StyledTextView(QWidget *parent = nullptr);
    explicit StyledTextView(ThemeManager &theme, QWidget *parent = nullptr);
    ~StyledTextView() override;

    void setStyledText(AttributedText text);
    // The text grew: tail is the text parsed from the start of the last line on.
    void replaceLastLine(const AttributedText &tail);
    void appendText(const AttributedText &more);
    // A new screen in which only changedLines differ from the one shown
    // (with the columns of its lines when they are known).
    void setScreen(AttributedText text, const std::vector<qsizetype> &changedLines,
                   const std::vector<int> *lineColumns = nullptr);
    const StyledLines &styledLines() const { return m_lines; }

    // A card's lines (the view made with a theme).
    void setLines(std::vector<CodeLine> lines);
    // The lines from line from on replaced by lines (a card's text that grew
    // at its end): the same as setLines with every line, made for those only.
    void replaceLinesFrom(qsizetype from, std::vector<CodeLine> lines);
    // Plain text split at "\n", all in one colour, numbered from 1.
    void setText(const QString &text, CardColor color = CardColor::role(ThemeColorRole::text));
    const std::vector<CodeLine> &lines() const { return m_codeLines; }
    qsizetype lineCount() const { return m_card ? qsizetype(m_codeLines.size()) : m_lines.lineCount(); }
    // 0, 1 or 2 gutters of line numbers, muted, right-aligned.
    void setGutterCount(int count);
    int gutterCount() const { return m_gutters; }
    // At most this many rows tall before it scrolls; 0: no cap.
    void setMaximumVisibleLines(int lines);

    void setTextFont(const QFont &font);
    QFont textFont() const { return m_fonts[0]; }
    // The terminal font and colours of the theme, for command output.
    void applyTerminalTheme(const ThemeManager &theme);
    // Text without a colour of its own.
    void setPrimaryColor(const QColor &color);
    void setSelectionColor(const QColor &color);
    void setWrapping(bool wrapping);
    bool isWrapping() const { return m_wrapping; }
    bool wrapping() const { return m_wrapping; }
    // Characters that need no shaping are drawn from their cached glyphs, one
    // to a cell (on unless turned off); off, every span of text is shaped.
    void setCellGlyphs(bool enabled);

    void setSelection(TextSelection *selection, const QString &entryId);
    TextSelection *selection() const { return m_selection.data(); }
    const QString &entryId() const { return m_entryId; }

    // This view's part of the selection, by line and column.
    std::pair<Position, Position> selectedRange() const;
    bool hasSelection() const;
    void setSelection(Position from, Position to);
    void selectAll();
    void clearSelection();
    QString selectedText() const;
    // Puts the selection on the clipboard as plain text; false when nothing is selected.
    bool copySelection();
    Position positionAt(QPoint point) const;

    qreal cellWidth() const { return m_cellWidth; }
    int lineHeight() const { return m_lineHeight; }
    // Whole cells in a width of this view (at least 1).
    int columnsForWidth(int width) const;
    int wrapColumns() const;
    qint64 rowCount() const { return m_lines.rowCount(wrapColumns()); }
    qint64 visualRowCount() const { return rowCount(); }
    // Where the text starts, right of the gutters.
    int textLeft() const;
    // The position of the text under a point of this view.
    qsizetype offsetAt(const QPoint &position) const;
    // Where a row starts and ends in the text, and its text as painted.
    std::pair<qsizetype, qsizetype> rowRange(qint64 row) const;
    QString rowText(qint64 row) const;
    // How many rows were painted since the view was made.
    quint64 paintedRowCount() const { return m_paintedRows; }
    // The first and last line of the last paint.
    std::pair<qsizetype, qsizetype> lastPaintedLines() const { return m_lastPainted; }

    // The view paints on itself; its scroll bars show once the lines need them.
    QWidget *viewport() { return this; }
    QScrollBar *verticalScrollBar();
    QScrollBar *horizontalScrollBar();
    // Qt::ScrollBarAlwaysOff hides a bar; the lines still scroll by the wheel.
    void setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy);
    void setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy);

    bool hasHeightForWidth() const override { return m_wrapping; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A mouse button went down on the text.
    void pressed();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    AttributedText textOfLines(std::vector<CodeLine> &lines, std::size_t begin);
    void numberLines();
    void setFaces(const QFont &font);
    struct Segment
    {
        qsizetype start;
        qsizetype end;
    };
    Segment segmentOfRow(qint64 row, int columns) const;
    // Visits the rows from first to last with their line and part of the
    // text (walking the lines once); gives the last line visited.
    qsizetype forEachRow(qint64 first, qint64 last, int columns,
                         const std::function<void(qint64 row, qsizetype line, Segment segment)> &visit) const;
    void paintRow(QPainter &painter, Segment segment, int firstColumn, qreal y,
                  const std::optional<std::pair<qsizetype, qsizetype>> &selected);
    void paintCardRows(QPainter &painter, const QRect &exposed);
    void showSelection();
    void updateLines(qsizetype firstLine, qsizetype lastLine);
    // Changes the last lines (from the last one on) and repaints them.
    void changeLastLines(const std::function<void()> &change);
    QRect rowsRect(qint64 firstRow, qint64 lastRow) const;
    const QFont &fontFor(const AnsiAttributes &attributes) const;
    int faceOf(const AnsiAttributes &attributes) const;
    // Whether a wide character's glyph takes exactly its two cells, so it can
    // be drawn within a span of text.
    bool fitsGrid(QStringView character);
    void drawSpan(QPainter &painter, const QPointF &topLeft, int face, QStringView text);
    // Text of one style from a column on: cached glyphs in their cells, the
    // characters that need shaping as spans between them.
    void drawCells(QPainter &painter, qreal top, int face, QStringView text, int column);

    // The card's part: where the text lies, its gutters and scroll bars.
    int gutterWidth() const;
    int textWidth() const;
    int textHeight() const;
    qsizetype offsetOf(Position position) const;
    Position positionOf(qsizetype offset) const;
    void geometryChanged();
    void updateScrollBars();

    StyledLines m_lines;
    // Plain, bold, italic; then the same underlined; then the colour emoji font.
    static constexpr int emojiFace = 6;
    std::array<QFont, 7> m_fonts;
    // The font last given to setTextFont.
    QFont m_setFont;
    // Laid-out spans by face, kept while they are drawn again (the same text
    // shows on another row when the screen scrolls, or on the next frame).
    std::array<QHash<QString, QStaticText>, 7> m_spans;
    // From the top of a row to where emoji are drawn, so they sit on the text's baseline.
    qreal m_emojiTop = 0;
    QHash<QString, bool> m_fitsGrid;
    // Glyphs of the plain, bold and italic faces.
    std::array<std::shared_ptr<CellGlyphs>, 3> m_cellGlyphs;
    std::array<qreal, 3> m_faceAscents{};
    bool m_useCellGlyphs = true;
    struct Cell
    {
        qsizetype start;
        int column;
        char32_t codePoint;
        // Drawable from its glyph, no marks after it.
        bool alone;
        // Shaped together with the next character; in the same text shaped
        // once it is (CellGlyphs::joined and continues).
        bool joinsNext;
        bool continues;
        bool drawnAlone;
    };
    std::vector<Cell> m_cells;
    // Glyphs to draw and where, by font of m_cellGlyphs, kept between spans.
    std::vector<std::pair<QList<quint32>, QList<QPointF>>> m_glyphBatches;
    qreal m_cellWidth = 8;
    qreal m_ascent = 12;
    qreal m_underlinePosition = 2;
    qreal m_lineWidth = 1;
    int m_lineHeight = 16;
    QColor m_primary = Qt::white;
    QColor m_selectionColor = QColor(80, 140, 255, 110);
    bool m_wrapping = true;
    QPointer<TextSelection> m_selection;
    QString m_entryId;
    std::optional<std::pair<qsizetype, qsizetype>> m_shownRange;
    bool m_dragging = false;
    quint64 m_paintedRows = 0;
    std::pair<qsizetype, qsizetype> m_lastPainted{-1, -1};
    // Where paintRow puts a row's first column.
    qreal m_originX = 0;

    // A card's lines: set only for the view made with a theme.
    QPointer<ThemeManager> m_theme;
    bool m_card = false;
    std::vector<CodeLine> m_codeLines;
    // The colours of the runs of m_lines' text, by the index they carry.
    struct RunColors
    {
        CardColor color;
        CardColor background;
        bool operator==(const RunColors &) const = default;
    };
    std::vector<RunColors> m_palette;
    int m_gutters = 0;
    int m_digits = 1;
    int m_maxVisibleLines = 0;
    // Pixels a row has above its text.
    int m_textTop = 0;
    QScrollBar *m_vertical = nullptr;
    QScrollBar *m_horizontal = nullptr;
    Qt::ScrollBarPolicy m_verticalPolicy = Qt::ScrollBarAsNeeded;
    Qt::ScrollBarPolicy m_horizontalPolicy = Qt::ScrollBarAsNeeded;
    mutable std::pair<int, int> m_heightForWidth{-1, 0};
};

} // namespace Pemrox
