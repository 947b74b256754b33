#pragma once

#include "session/EntryText.h"
#include "shell/AttributedText.h"
#include "views/transcript/OutputPositions.h"

#include <QPointer>
#include <QWidget>

namespace Pemrox {

class FrameTicker;
class StyledTextView;
class GPUAcceleratedAnsiParser;
class ThemeManager;

// One plain output entry: the printed text with its ANSI colours, selectable,
// in the terminal font, beside a timeline gutter (a dot, and a line down to
// the next entry when that is output too). The newest output of a running
// command has an accent dot that pulses. Built by HistoryEntryRow, which
// pushes new content and flags into it; it parses only when the content
// changes, never on a redraw, and content that grew at its end is parsed
// only from the start of its last line on.
class OutputRow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int gutterWidth = 12;
    static constexpr int dotDiameter = 6;
    static constexpr int dotTop = 4; // the text sits 4 points above the dot's line
    static constexpr int textLeading = 8;
    static constexpr double pulseSeconds = 0.6;
    static constexpr qreal pulseOpacity = 0.4;

    OutputRow(const QString &content, GPUAcceleratedAnsiParser &gpuAnsiParser, bool isRunning,
              const OutputPosition &position, ThemeManager &themeManager, QWidget *parent = nullptr);

    void setContent(const QString &content);
    // The same for an entry's text, compared where it is: only what it gained
    // is converted and parsed.
    void setContent(const EntryText &content);
    void setRunning(bool running);
    void setPosition(const OutputPosition &position);
    // The dot pulses as on a row just shown (a row given another entry).
    void restartPulse();

    const QString &content() const { return m_content; }
    const AttributedText &parsedContent() const;
    StyledTextView *textView() const { return m_text; }
    bool isRunning() const { return m_isRunning; }
    const OutputPosition &position() const { return m_position; }
    bool isPulsing() const { return m_isPulsing; }
    bool isGutterShown() const { return !m_position.isFirstOutput; }
    bool isLineShown() const { return isGutterShown() && m_position.showLine; }
    QColor dotColor() const;
    // Where the dot's opacity is heading: 0.4 while it pulses, else 1.
    qreal dotTargetOpacity() const;
    // The dot's centre, for the row that draws the line through its padding.
    QPoint dotCenter() const;
    int parseCount() const { return m_parseCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void parseContent();
    void parseGrowth(qsizetype oldSize);
    void updateDot();
    void applyTheme();
    void updateTicker();
    qreal animatedDotOpacity() const;

    QString m_content;
    GPUAcceleratedAnsiParser *m_parser;
    QPointer<ThemeManager> m_themeManager;
    bool m_isRunning;
    OutputPosition m_position;
    bool m_isPulsing = false;
    int m_parseCount = 0;
    qsizetype m_lastLineStart = 0; // in m_content, after its last line feed
    bool m_lastLineEscapes = false; // the last line holds an escape character
    StyledTextView *m_text;
    FrameTicker *m_ticker;
};

} // namespace Pemrox
