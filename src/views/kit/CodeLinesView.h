#pragma once

#include "views/kit/CardStyle.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <array>
#include <vector>

namespace Pemrox {

// A stretch of a line drawn in its own colour and style.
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

// One line of a CodeLinesView: its text (tabs already expanded by the view),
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

// Monospaced lines painted as they come on screen: per-line text colour and
// background, zero to two line-number gutters, horizontal scrolling for long
// lines, a character selection by mouse (Shift+click extends it) and copy
// with Ctrl+C or copySelection(). Its height follows the lines up to the cap,
// then it scrolls inside. With wrapping on, long lines continue on the rows
// below at the view's width (only the lines on screen are broken; the height
// comes from the line lengths). For diff panes, blame tables, code blocks and
// command output.
class CodeLinesView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // A point in the text: line and character column.
    struct Position
    {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position &) const = default;
    };

    explicit CodeLinesView(ThemeManager &theme, QWidget *parent = nullptr);

    void setLines(std::vector<CodeLine> lines);
    // Plain text split at "\n", all in one colour.
    void setText(const QString &text, CardColor color = CardColor::role(ThemeColorRole::text));
    const std::vector<CodeLine> &lines() const { return m_lines; }
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }

    // 0, 1 or 2 gutters of line numbers, muted, right-aligned.
    void setGutterCount(int count);
    int gutterCount() const { return m_gutters; }
    void setCodeFont(const QFont &font);
    // At most this many lines tall before it scrolls; 0: no cap.
    void setMaximumVisibleLines(int lines);
    int lineHeight() const { return m_lineHeight; }
    // Breaks long lines at the width instead of scrolling sideways.
    void setWrapping(bool wrap);
    bool wrapping() const { return m_wrap; }
    // Rows on screen that the lines take at the current width (lines when not wrapping).
    qint64 visualRowCount() const;

    std::pair<Position, Position> selection() const;
    bool hasSelection() const { return m_anchor != m_cursor; }
    void setSelection(Position from, Position to);
    void selectAll();
    void clearSelection();
    QString selectedText() const;
    // Puts the selection on the clipboard as plain text; false when nothing is selected.
    bool copySelection();

    Position positionAt(QPoint viewportPoint) const;
    int textLeft() const;
    std::pair<qsizetype, qsizetype> lastPaintedLines() const { return m_lastPainted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateMetrics();
    void updateScrollBars();
    int gutterWidth() const;
    // Characters per row when wrapping at a view width.
    qsizetype wrapColumns(int viewWidth) const;
    qsizetype rowsOf(qsizetype line, qsizetype columns) const;
    // First visual row of every line (and the total at the end) for the current width.
    void updateRowStarts() const;
    qsizetype lineOfRow(qint64 row) const;
    void paintSegment(QPainter &painter, const CodeLine &line, qsizetype from, qsizetype to, QPointF origin,
                      const QRectF &rowRect) const;

    QPointer<ThemeManager> m_theme;
    std::vector<CodeLine> m_lines;
    QFont m_font;
    int m_gutters = 0;
    int m_maxVisibleLines = 0;
    int m_lineHeight = 16;
    qreal m_advance = 7;
    int m_ascent = 12;
    int m_digits = 1;
    qsizetype m_longest = 0;
    bool m_wrap = false;
    mutable qsizetype m_rowColumns = -1; // the columns m_rowStarts was made for
    mutable std::vector<qint64> m_rowStarts;
    mutable std::pair<int, int> m_heightForWidth{-1, 0};
    Position m_anchor;
    Position m_cursor;
    std::pair<qsizetype, qsizetype> m_lastPainted{-1, -1};
};

} // namespace Pemrox
