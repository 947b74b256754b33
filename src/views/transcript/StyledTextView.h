#pragma once

#include "appearance/CellGlyphs.h"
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

namespace Pemrox {


// Styled text painted on a grid of terminal cells: each row is drawn run by
// run from its line of a StyledLines, so only the rows inside the exposed
// area are drawn and nothing is laid out ahead. With wrapping, a line goes on
// to the next row where it reaches the width; the height is its rows times
// the line height, worked out from the lines' columns alone. A screen update
// repaints only the lines that changed. Mouse selection goes through a
// TextSelection shared with the other rows of the list (or of its own), with
// Copy and Paste in a context menu. Takes no keyboard focus.
class StyledTextView final : public QWidget
{
    Q_OBJECT

public:
    explicit StyledTextView(QWidget *parent = nullptr);
    ~StyledTextView() override;

    void setStyledText(AttributedText text);
    // The text grew: tail is the text parsed from the start of the last line on.
    void replaceLastLine(const AttributedText &tail);
    void appendText(const AttributedText &more);
    // A new screen in which only changedLines differ from the one shown
    // (with the columns of its lines when they are known).
    void setScreen(AttributedText text, const std::vector<qsizetype> &changedLines,
                   const std::vector<int> *lineColumns = nullptr);
    const StyledLines &lines() const { return m_lines; }

    void setTextFont(const QFont &font);
    QFont textFont() const { return m_fonts[0]; }
    // Text without a colour of its own.
    void setPrimaryColor(const QColor &color);
    void setSelectionColor(const QColor &color);
    void setWrapping(bool wrapping);
    bool isWrapping() const { return m_wrapping; }
    // Characters that need no shaping are drawn from their cached glyphs, one
    // to a cell (on unless turned off); off, every span of text is shaped.
    void setCellGlyphs(bool enabled);

    void setSelection(TextSelection *selection, const QString &entryId);
    TextSelection *selection() const { return m_selection.data(); }
    const QString &entryId() const { return m_entryId; }

    qreal cellWidth() const { return m_cellWidth; }
    int lineHeight() const { return m_lineHeight; }
    // Whole cells in a width of this view (at least 1).
    int columnsForWidth(int width) const;
    int wrapColumns() const;
    qint64 rowCount() const { return m_lines.rowCount(wrapColumns()); }
    // The position of the text under a point of this view.
    qsizetype offsetAt(const QPoint &position) const;
    // Where a row starts and ends in the text, and its text as painted.
    std::pair<qsizetype, qsizetype> rowRange(qint64 row) const;
    QString rowText(qint64 row) const;
    // How many rows were painted since the view was made.
    quint64 paintedRowCount() const { return m_paintedRows; }

    bool hasHeightForWidth() const override { return m_wrapping; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // A mouse button went down on the text.
    void pressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void setFaces(const QFont &font);
    struct Segment
    {
        qsizetype start;
        qsizetype end;
    };
    Segment segmentOfRow(qint64 row, int columns) const;
    void paintRow(QPainter &painter, qint64 row, Segment segment, qreal y,
                  const std::optional<std::pair<qsizetype, qsizetype>> &selected);
    void selectionChanged();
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

    StyledLines m_lines;
    // Plain, bold, italic; then the same underlined; then the colour emoji font.
    static constexpr int emojiFace = 6;
    std::array<QFont, 7> m_fonts;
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
};

} // namespace Pemrox
