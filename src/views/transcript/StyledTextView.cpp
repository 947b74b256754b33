/*
 * Paints monospace text on a grid of cells, either as a plain block or as a card with its own
 * scroll bars, line numbers and line backgrounds. Text comes as AttributedText or as CodeLines,
 * which textOfLines joins into one text with runs; m_lines then answers where lines and wrapped
 * rows start. Changes that alter the size pass through geometryChanged, which forgets the kept
 * height and settles the scroll bars. Painting visits the exposed rows, cuts each into spans of
 * one style and draws them as single glyphs or as laid out text. A TextSelection holds the
 * selection, and the view remembers the range it last showed.
 */
#include "views/transcript/StyledTextView.h"

#include "views/transcript/TextSelection.h"

#include "appearance/EmojiText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

// These characters have no glyph to draw, so paintRow ends a span in front of them and handles
// their columns by itself.
bool breaksSpan(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

// A card's lines: room beside the gutters' numbers and right of the text.
constexpr int gutterPadding = 8;
// Used on both sides of a card's text: once inside textLeft and once more to the right, which is
// why columnsForWidth takes off both.
constexpr int textPadding = 8;
// The tabs of a CodeLine become spaces at this width before StyledLines measures the text, so its
// own tabColumns of 8 does not apply to them.
constexpr int codeTabWidth = 4;

// Expands tabs to the next multiple of codeTabWidth, moving the runs with the text.
void expandTabs(CodeLine &line)
{
    // Without a tab no offset moves and the runs can stay as they are. Lines that were expanded
    // before leave here too.
    if (!line.text.contains(u'\t'))
        return;
    // Stops are counted in code units of the result: in "a\tb" the tab finds a size of 1 and adds
    // 4 - 1 = 3 spaces, while a tab at a size of 4 adds 4.
    QString result;
    result.reserve(line.text.size() + 8);
    // The new offset of each old one, with an extra entry for the end of the text. For "a\tb" it
    // holds 0, 1, 4, 5, so a run at 1 of length 2 becomes one at 1 of length 4.
    std::vector<qsizetype> moved(line.text.size() + 1);
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        moved[i] = result.size();
        const QChar c = line.text[i];
        if (c == u'\t')
            result.append(QString(codeTabWidth - result.size() % codeTabWidth, u' '));
        else
            result.append(c);
    }
    moved[line.text.size()] = result.size();
    for (CodeRun &run : line.runs) {
        // The end is worked out from the old start, so this has to come before run.start is
        // overwritten. Both ends are cut at the old text's size, the last offset that moved has an
        // entry for.
        const qsizetype end = std::min(run.start + run.length, line.text.size());
        run.start = moved[std::min(run.start, line.text.size())];
        run.length = moved[end] - run.start;
    }
    line.text = std::move(result);
}

} // namespace

// The plain form has no theme and no selection until setSelection gives it one. setFaces fills the
// fonts and the cell size before any text comes, and leaves m_setFont alone, which records only
// what setTextFont was given.
StyledTextView::StyledTextView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFaces(font());
}

// The card form builds on the plain one. The order matters: m_textTop and both scroll bars have to
// be there before setTextFont, because that ends in setFaces, which adds m_textTop to the row
// height, and in geometryChanged, which settles the bars.
StyledTextView::StyledTextView(ThemeManager &theme, QWidget *parent)
    : StyledTextView(parent)
{
    m_theme = &theme;
    m_card = true;
    m_wrapping = false;
    m_textTop = 1;
    setAttribute(Qt::WA_TranslucentBackground);
    // The card's own selection is a QObject child of the view and is deleted with it.
    auto *own = new TextSelection(this);
    // Both offsets are clamped to the text, the second also to no less than the first, so sliced
    // stays within bounds and reversed points give an empty text.
    own->textBetween = [this](const TextSelection::Point &from, const TextSelection::Point &to) {
        const QString &all = m_lines.text().text;
        const qsizetype start = std::clamp<qsizetype>(from.offset, 0, all.size());
        return all.sliced(start, std::clamp<qsizetype>(to.offset, start, all.size()) - start);
    };
    setSelection(own, QString());
    // Each getter makes its bar on the first call. Both are needed here: updateScrollBars tests
    // only the vertical one before it uses the two, and the card's painting and hit testing read
    // their values without a test.
    verticalScrollBar();
    horizontalScrollBar();
    // Line and run colours are resolved from the theme at each paint, so a new appearance needs
    // just the default colour, the selection colour and a repaint.
    const auto recolour = [this] {
        m_primary = m_theme->textColor();
        m_selectionColor = withOpacity(m_theme->accentColor(), 0.3);
        update();
    };
    recolour();
    connect(&theme, &ThemeManager::appearanceChanged, this, recolour);
    setTextFont(monoCardFont(12));
}

StyledTextView::~StyledTextView() = default;

// The layout is asked for a new size only if the number of rows changed or, without wrapping, the
// widest line did. The old values must be read before setText replaces the lines.
void StyledTextView::setStyledText(AttributedText text)
{
    const qint64 rows = rowCount();
    const int widest = m_lines.maxColumns();
    m_lines.setText(std::move(text));
    if (rows != rowCount() || (!m_wrapping && widest != m_lines.maxColumns()))
        geometryChanged();
    // The range belonged to the old text. With it gone, the next range that showSelection finds
    // counts as a change and is shown.
    m_shownRange.reset();
    update();
}

// One text of the lines from begin on, each stretch of it a run with its
// colours: the gaps between runs take the line's colour. The runs name their
// colours by an index into the view's small palette (as an indexed colour,
// which the card's paint reads that way).
AttributedText StyledTextView::textOfLines(std::vector<CodeLine> &lines, std::size_t begin)
{
    AttributedText text;
    std::uint32_t last = 0;
    // Gives the palette index of a pair of colours. The last pair used is tried first, since
    // neighbouring stretches often share one; otherwise the palette is searched from the start and
    // a new pair goes at its end. Entries must not move while runs in m_lines still name them.
    const auto colorIndex = [&](const CardColor &color, const CardColor &background) {
        const RunColors wanted{color, background};
        if (last < m_palette.size() && m_palette[last] == wanted)
            return last;
        const auto found = std::find(m_palette.begin(), m_palette.end(), wanted);
        // For a pair not found this is the old size of the palette, the very place push_back then
        // puts it.
        last = std::uint32_t(found - m_palette.begin());
        if (found == m_palette.end())
            m_palette.push_back(wanted);
        return last;
    };
    qsizetype size = 0;
    std::size_t runs = 0;
    // Tabs are expanded before anything else because the sizes and run offsets used below must be
    // final. The sum is an upper bound for reserve: n runs leave at most n + 1 gaps, so a line
    // with 3 runs gives up to 7 stretches.
    for (std::size_t i = begin; i < lines.size(); ++i) {
        CodeLine &line = lines[i];
        expandTabs(line);
        size += line.text.size() + 1;
        runs += 2 * line.runs.size() + 1;
    }
    text.text.reserve(size + 1);
    text.runs.reserve(runs);
    // Adds the stretch from start to end of a line; a null run means a gap in the line's own
    // colour. It must be called before the line's characters are added, since the size of the text
    // so far is taken as the line's start. Empty stretches add nothing, and one that touches the
    // last run with equal attributes lengthens it.
    const auto addRun = [&](qsizetype start, qsizetype end, const CodeRun *run, const CodeLine &line) {
        if (start >= end)
            return;
        AnsiAttributes attributes;
        if (run) {
            // Italic wins over bold, as in faceOf: there is no face for both. Leaving bold out
            // here also lets such runs compare equal to plain italic ones.
            attributes.isBold = run->bold && !run->italic;
            attributes.isItalic = run->italic;
            attributes.isUnderline = run->underline;
        }
        attributes.foregroundExtended = ExtendedColor{
            ExtendedColor::Kind::indexed,
            run ? colorIndex(run->color, run->background) : colorIndex(line.color, CardColor::clear())};
        const qsizetype at = text.text.size() + start;
        if (!text.runs.empty() && text.runs.back().start + text.runs.back().length == at
            && text.runs.back().attributes == attributes)
            text.runs.back().length += end - start;
        else
            text.runs.push_back({at, end - start, attributes});
    };
    for (std::size_t i = begin; i < lines.size(); ++i) {
        const CodeLine &line = lines[i];
        const qsizetype length = line.text.size();
        qsizetype at = 0;
        for (const CodeRun &run : line.runs) {
            // A run starts no earlier than the one before it ended, so an overlap loses its front.
            // In a line of 5, runs over 0 to 4 and 2 to 6 give the stretches 0 to 4 and 4 to 5.
            const qsizetype start = std::clamp<qsizetype>(run.start, at, length);
            const qsizetype end = std::clamp<qsizetype>(run.start + run.length, start, length);
            addRun(at, start, nullptr, line);
            addRun(start, end, &run, line);
            at = end;
        }
        addRun(at, length, nullptr, line);
        text.text += line.text;
        // Line feeds stand between lines. The lines "a" and "" come out as "a\n\n" with the extra
        // feed below, which StyledLines counts as two lines again; "a\n" would count as one.
        if (i + 1 < lines.size())
            text.text += u'\n';
    }
    // A last empty line is a line of its own, not the end of the one before.
    if (lines.size() > 1 && lines.back().text.isEmpty())
        text.text += u'\n';
    return text;
}

// The gutters share one width, taken from the largest number in either of them: 120 gives 3
// digits. Without any number there is still room for one digit.
void StyledTextView::numberLines()
{
    int largest = 0;
    for (const CodeLine &line : m_codeLines)
        largest = std::max({largest, line.numbers[0], line.numbers[1]});
    m_digits = int(QString::number(std::max(1, largest)).size());
}

// Replaces all lines. textOfLines expands the tabs in lines itself, so it has to run before they
// are moved to m_codeLines, and both copies of the text agree on their offsets.
void StyledTextView::setLines(std::vector<CodeLine> lines)
{
    // Runs name their colours by index into this palette. It can be emptied here because every run
    // is made anew.
    m_palette.clear();
    AttributedText text = textOfLines(lines, 0);
    m_codeLines = std::move(lines);
    numberLines();
    m_lines.setText(std::move(text));
    if (m_selection)
        m_selection->clear();
    m_shownRange.reset();
    geometryChanged();
    update();
}

// Keeps the lines before from and styles only the new ones after them; from is clamped to the
// lines there are. From the first line on, or in a plain view, all lines go through setLines
// instead.
void StyledTextView::replaceLinesFrom(qsizetype from, std::vector<CodeLine> lines)
{
    from = std::clamp<qsizetype>(from, 0, qsizetype(m_codeLines.size()));
    if (from == 0 || !m_card) {
        m_codeLines.resize(std::size_t(from));
        m_codeLines.insert(m_codeLines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        // setLines takes its lines by value, so the member is moved out into the parameter before
        // setLines assigns it back.
        setLines(std::move(m_codeLines));
        return;
    }
    m_codeLines.resize(std::size_t(from));
    m_codeLines.insert(m_codeLines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    // The palette is not cleared on this path, since the runs of the kept lines still point into
    // it. New colours are added behind the old ones.
    const AttributedText tail = textOfLines(m_codeLines, std::size_t(from));
    numberLines();
    m_lines.replaceFrom(from, tail);
    // Offsets of a selection may lie in the part that was just replaced, so it does not outlive
    // the change.
    if (m_selection)
        m_selection->clear();
    m_shownRange.reset();
    geometryChanged();
    update();
}

// Numbers the lines from 1 in the first gutter; the 0 for the second one leaves it blank. A line
// feed at the end of the text gives a last, empty line with a number of its own.
void StyledTextView::setText(const QString &text, CardColor color)
{
    std::vector<CodeLine> lines;
    const auto pieces = QStringView(text).split(u'\n');
    lines.reserve(pieces.size());
    int number = 0;
    for (const QStringView piece : pieces)
        lines.push_back(CodeLine{piece.toString(), color, CardColor::clear(), {++number, 0}});
    setLines(std::move(lines));
}

// At most 2, as numberLines and the painting read two numbers of each line.
void StyledTextView::setGutterCount(int count)
{
    m_gutters = std::clamp(count, 0, 2);
    geometryChanged();
    update();
}

// 0 or less lifts the limit. It bounds the height a card asks for, not the rows it holds; the
// others are reached by scrolling.
void StyledTextView::setMaximumVisibleLines(int lines)
{
    m_maxVisibleLines = std::max(0, lines);
    geometryChanged();
}

// Has to follow any change of rows, font, gutters or wrapping. The kept height is dropped first
// (no real width equals -1), and the bars are settled before the layout asks again, because
// sizeHint reads the range of the horizontal bar.
void StyledTextView::geometryChanged()
{
    m_heightForWidth = {-1, 0};
    updateScrollBars();
    updateGeometry();
}

// Room for the digits plus padding on both sides: 3 digits in cells of 7.2 pixels take 22, which
// makes a gutter of 38.
int StyledTextView::gutterWidth() const
{
    return int(std::ceil(m_digits * m_cellWidth)) + 2 * gutterPadding;
}

// Where column 0 is before any sideways scrolling. Two gutters of 38 pixels put a card's text at
// 84; a plain view starts at its left margin.
int StyledTextView::textLeft() const
{
    return m_card ? m_gutters * gutterWidth() + textPadding : contentsRect().left();
}

// QWidget::isVisible is also false while the view itself is not on screen, so until then the bar
// takes no width off.
int StyledTextView::textWidth() const
{
    return width() - (m_vertical && m_vertical->isVisible() ? m_vertical->width() : 0);
}

int StyledTextView::textHeight() const
{
    return height() - (m_horizontal && m_horizontal->isVisible() ? m_horizontal->height() : 0);
}

// Made on the first call, owned by the view and hidden until updateScrollBars shows it. Scrolling
// only asks for a repaint, since rows are placed from the bar's value when they are painted.
QScrollBar *StyledTextView::verticalScrollBar()
{
    if (!m_vertical) {
        m_vertical = new QScrollBar(Qt::Vertical, this);
        m_vertical->hide();
        connect(m_vertical, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    }
    return m_vertical;
}

QScrollBar *StyledTextView::horizontalScrollBar()
{
    if (!m_horizontal) {
        m_horizontal = new QScrollBar(Qt::Horizontal, this);
        m_horizontal->hide();
        connect(m_horizontal, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    }
    return m_horizontal;
}

// Only Qt::ScrollBarAlwaysOff is told apart from the others; under any other policy the bar shows
// when the text does not fit.
void StyledTextView::setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    m_verticalPolicy = policy;
    geometryChanged();
}

void StyledTextView::setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    m_horizontalPolicy = policy;
    geometryChanged();
}

// Finds out which bars a card needs, then sets their places, ranges and steps. Views without their
// own bars return at once.
void StyledTextView::updateScrollBars()
{
    if (!m_card || !m_vertical)
        return;
    // The vertical bar takes width that wrapping needs, the horizontal one height: settle both.
    const bool verticalAllowed = m_verticalPolicy != Qt::ScrollBarAlwaysOff;
    const bool horizontalAllowed = m_horizontalPolicy != Qt::ScrollBarAlwaysOff && !m_wrapping;
    const int vWidth = m_vertical->sizeHint().width();
    const int hHeight = m_horizontal->sizeHint().height();
    bool vertical = false;
    bool horizontal = false;
    qint64 total = 0;
    int contentWidth = 0;
    // The second pass takes the bars found by the first into account. With a width of 200, a
    // content width of 195 and a vertical bar of 10, the first pass sees no need for a horizontal
    // bar, but once the vertical one is there 195 no longer fits into 190.
    for (int pass = 0; pass < 2; ++pass) {
        const int textWidthNow = width() - (vertical ? vWidth : 0);
        const int columns = m_wrapping ? columnsForWidth(textWidthNow) : 0;
        total = m_lines.rowCount(columns) * m_lineHeight;
        contentWidth = m_wrapping ? 0 : textLeft() + int(std::ceil(m_lines.maxColumns() * m_cellWidth)) + textPadding;
        horizontal = horizontalAllowed && contentWidth > textWidthNow && width() > 0;
        vertical = verticalAllowed && total > height() - (horizontal ? hHeight : 0) && height() > 0;
    }
    const int w = width() - (vertical ? vWidth : 0);
    const int h = height() - (horizontal ? hHeight : 0);
    m_vertical->setGeometry(width() - vWidth, 0, vWidth, h);
    // The range is set even when the bar stays hidden, so the wheel can still scroll then. It is
    // limited to what an int holds, and setRange pulls the value back when the text got shorter.
    m_vertical->setRange(0, int(std::min<qint64>(std::max<qint64>(0, total - h), INT_MAX)));
    m_vertical->setPageStep(h);
    m_vertical->setSingleStep(m_lineHeight);
    m_vertical->setVisible(vertical);
    m_horizontal->setGeometry(0, height() - hHeight, w, hHeight);
    // Read before setRange overwrites it, to notice whether sideways scrolling came or went.
    const bool sideways = m_horizontal->maximum() > 0;
    m_horizontal->setRange(0, std::max(0, contentWidth - w));
    // A bar that comes or goes changes the height the lines ask for.
    if (sideways != (m_horizontal->maximum() > 0))
        updateGeometry();
    m_horizontal->setPageStep(w);
    // Four columns a step; wheelEvent multiplies this too.
    m_horizontal->setSingleStep(int(m_cellWidth * 4));
    m_horizontal->setVisible(horizontal);
}

void StyledTextView::replaceLastLine(const AttributedText &tail)
{
    changeLastLines([&] { m_lines.replaceLastLine(tail); });
}

void StyledTextView::appendText(const AttributedText &more)
{
    changeLastLines([&] { m_lines.append(more); });
}

// Runs a change that leaves the lines before the last one alone, then repaints from that line on.
// Its index is taken before the change, as appended lines would move it; a text without lines
// starts at 0.
void StyledTextView::changeLastLines(const std::function<void()> &change)
{
    const qint64 rows = rowCount();
    const int widest = m_lines.maxColumns();
    const qsizetype firstChanged = std::max<qsizetype>(0, m_lines.lineCount() - 1);
    change();
    if (rows != rowCount() || (!m_wrapping && widest != m_lines.maxColumns()))
        geometryChanged();
    updateLines(firstChanged, m_lines.lineCount() - 1);
}

// changedLines are indexes into the new text, and with lineColumns given the lines need not be
// measured again. If the rows, the lines or the unwrapped width changed, everything may have moved
// and the whole view is repainted. Unlike setStyledText, this keeps the range shown as selected.
void StyledTextView::setScreen(AttributedText text, const std::vector<qsizetype> &changedLines,
                               const std::vector<int> *lineColumns)
{
    const qint64 rows = rowCount();
    const qsizetype lineCount = m_lines.lineCount();
    const int widest = m_lines.maxColumns();
    m_lines.setText(std::move(text), lineColumns);
    if (rows != rowCount() || lineCount != m_lines.lineCount() || (!m_wrapping && widest != m_lines.maxColumns())) {
        geometryChanged();
        update();
        return;
    }
    for (const qsizetype line : changedLines)
        updateLines(line, line);
}

void StyledTextView::updateLines(qsizetype firstLine, qsizetype lastLine)
{
    if (m_lines.lineCount() == 0)
        return;
    const int columns = wrapColumns();
    lastLine = std::min(lastLine, m_lines.lineCount() - 1);
    const qint64 first = m_lines.firstRow(firstLine, columns);
    // The last row of a line is the one before the next line starts: if the next line's first row
    // is 8, this one ends at row 7. The last line ends with the last row of the text.
    const qint64 last = lastLine + 1 < m_lines.lineCount() ? m_lines.firstRow(lastLine + 1, columns) - 1
                                                           : m_lines.rowCount(columns) - 1;
    update(rowsRect(first, last));
}

// The full width of the given rows in the view's own coordinates, gutters included. Rows out of
// view give an empty rectangle.
QRect StyledTextView::rowsRect(qint64 firstRow, qint64 lastRow) const
{
    const QRect contents = contentsRect();
    const qint64 scroll = m_vertical ? m_vertical->value() : 0;
    const qint64 top = contents.top() + firstRow * m_lineHeight - scroll;
    const qint64 bottom = contents.top() + (lastRow + 1) * m_lineHeight - scroll;
    // Clamped while still 64 bits wide, since a row far down a long text can lie beyond the range
    // of int.
    const int clampedTop = int(std::clamp<qint64>(top, 0, height()));
    const int clampedBottom = int(std::clamp<qint64>(bottom, 0, height()));
    return QRect(0, clampedTop, width(), clampedBottom - clampedTop);
}

// Compared with the font asked for last, not with the faces made from it. prepare comes before
// setFaces, which fetches the glyphs of each face.
void StyledTextView::setTextFont(const QFont &font)
{
    if (font == m_setFont)
        return;
    m_setFont = font;
    CellGlyphs::prepare(font);
    setFaces(font);
}

void StyledTextView::applyTerminalTheme(const ThemeManager &theme)
{
    setTextFont(theme.currentTerminalFont());
    // The colours of the parsed runs do not depend on the theme; only the default does.
    setPrimaryColor(theme.textColor());
    setSelectionColor(withOpacity(theme.accentColor(), 0.35));
}

// Fills the fonts in the order faceOf counts on: plain, bold, italic, the same three with
// underline, then emoji. Laid out spans and the answers of fitsGrid hold for one font, so both are
// thrown away here.
void StyledTextView::setFaces(const QFont &font)
{
    const auto [plain, bold, italic] = CellGlyphs::faces(font);
    QFont emoji = plain;
    // Without a colour emoji font the emoji face stays equal to the plain one, which paintRow
    // takes as a sign not to look for emoji.
    if (const QString family = colorEmojiFamily(); !family.isEmpty()) {
        emoji = QFont(family);
        // The size the plain font really resolved to, so that emoji match it also when the font
        // was given in points.
        emoji.setPixelSize(QFontInfo(plain).pixelSize());
    }
    m_fonts = {plain, bold, italic, plain, bold, italic, emoji};
    for (auto &spans : m_spans)
        spans.clear();
    m_fitsGrid.clear();
    // Their pairs are looked for once drawn with, or ahead of it (prepare).
    for (std::size_t i = 0; i < m_cellGlyphs.size(); ++i) {
        m_cellGlyphs[i] = CellGlyphs::of(m_fonts[i]);
        m_faceAscents[i] = QFontMetricsF(m_fonts[i]).ascent();
    }
    // Indexes 3 to 5, matching the + 3 for an underline in faceOf.
    for (int i = 3; i < 6; ++i)
        m_fonts[size_t(i)].setUnderline(true);
    const QFontMetricsF metrics(plain);
    // At least 1, because columns are found by dividing by it.
    m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
    m_ascent = metrics.ascent();
    m_underlinePosition = std::max<qreal>(1, metrics.underlinePos());
    m_lineWidth = std::max<qreal>(1, metrics.lineWidth());
    // A whole number, so rows start on full pixels and a row is found by plain division. m_textTop
    // counts above and below the text: a height of 15.3 with m_textTop 1 gives 16 + 2 = 18.
    m_lineHeight = std::max(1, int(std::ceil(metrics.height()))) + 2 * m_textTop;
    // drawSpan places text by its top edge, so the difference of the ascents puts both baselines
    // at the same height. An ascent of 12 for the text and 14 for the emoji gives -2.
    m_emojiTop = m_ascent - QFontMetricsF(emoji).ascent();
    geometryChanged();
    update();
}

void StyledTextView::setPrimaryColor(const QColor &color)
{
    if (color == m_primary)
        return;
    m_primary = color;
    update();
}

void StyledTextView::setSelectionColor(const QColor &color)
{
    m_selectionColor = color;
    update();
}

// The widest line counts for the size only without wrapping, so the geometry has to be settled
// anew either way.
void StyledTextView::setWrapping(bool wrapping)
{
    if (wrapping == m_wrapping)
        return;
    m_wrapping = wrapping;
    if (m_horizontal && wrapping)
        m_horizontal->setValue(0);
    geometryChanged();
    update();
}

// When off, drawCells hands each span as a whole to drawSpan.
void StyledTextView::setCellGlyphs(bool enabled)
{
    m_useCellGlyphs = enabled;
    update();
}

// Follows another selection, or none for null. The old one is disconnected but not deleted.
// showSelection runs at once, because the new selection may already have a range in this entry.
void StyledTextView::setSelection(TextSelection *selection, const QString &entryId)
{
    if (m_selection)
        disconnect(m_selection, nullptr, this, nullptr);
    m_selection = selection;
    m_entryId = entryId;
    if (selection)
        connect(selection, &TextSelection::changed, this, &StyledTextView::showSelection);
    showSelection();
}

// Takes over the part of the selection that lies in this entry. A range equal to the one shown
// does nothing, so changes elsewhere in a shared selection cost no repaint and send no signal.
void StyledTextView::showSelection()
{
    const auto range = m_selection ? m_selection->range(m_entryId) : std::nullopt;
    if (range == m_shownRange)
        return;
    m_shownRange = range;
    update();
    Q_EMIT selectionChanged();
}

qsizetype StyledTextView::offsetOf(Position position) const
{
    if (m_lines.lineCount() == 0)
        return 0;
    const qsizetype line = std::clamp<qsizetype>(position.line, 0, m_lines.lineCount() - 1);
    const qsizetype start = m_lines.lineStart(line);
    return start + std::clamp<qsizetype>(position.column, 0, m_lines.lineEnd(line) - start);
}

// The reverse of offsetOf. An offset on a line feed belongs to the line it ends and gives the
// position behind that line's last character.
StyledTextView::Position StyledTextView::positionOf(qsizetype offset) const
{
    if (m_lines.lineCount() == 0)
        return {};
    offset = std::clamp<qsizetype>(offset, 0, m_lines.text().text.size());
    const qsizetype line = m_lines.lineAt(offset);
    return {line, std::min(offset, m_lines.lineEnd(line)) - m_lines.lineStart(line)};
}

std::pair<StyledTextView::Position, StyledTextView::Position> StyledTextView::selectedRange() const
{
    if (!m_shownRange)
        return {};
    return {positionOf(m_shownRange->first), positionOf(m_shownRange->second)};
}

// The range may reach past the text, so its end is cut before it is compared; an empty range
// counts as no selection.
bool StyledTextView::hasSelection() const
{
    return m_shownRange && std::min(m_shownRange->second, m_lines.text().text.size()) > m_shownRange->first;
}

void StyledTextView::setSelection(Position from, Position to)
{
    if (!m_selection)
        return;
    m_selection->begin({m_entryId, offsetOf(from)});
    m_selection->extendTo({m_entryId, offsetOf(to)});
}

void StyledTextView::selectAll()
{
    if (m_selection && m_lines.lineCount() > 0) {
        m_selection->begin({m_entryId, 0});
        m_selection->extendTo({m_entryId, m_lines.text().text.size()});
    }
}

void StyledTextView::clearSelection()
{
    if (m_selection)
        m_selection->clear();
}

// hasSelection has made sure that the start lies before both the range's end and the text's end,
// which keeps sliced within bounds.
QString StyledTextView::selectedText() const
{
    if (!hasSelection())
        return {};
    const QString &all = m_lines.text().text;
    const qsizetype end = std::min(m_shownRange->second, all.size());
    return all.sliced(m_shownRange->first, end - m_shownRange->first);
}

bool StyledTextView::copySelection()
{
    const QString text = selectedText();
    if (text.isEmpty())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    return true;
}

StyledTextView::Position StyledTextView::positionAt(QPoint point) const
{
    return positionOf(offsetAt(point));
}

// 0 plain, 1 bold, 2 italic, and 3 more with an underline: underlined bold italic is 2 + 3 = 5.
// Painting uses this modulo 3, since it draws the underline itself.
int StyledTextView::faceOf(const AnsiAttributes &attributes) const
{
    const int face = attributes.isItalic ? 2 : attributes.isBold ? 1 : 0;
    return face + (attributes.isUnderline ? 3 : 0);
}

const QFont &StyledTextView::fontFor(const AnsiAttributes &attributes) const
{
    return m_fonts[size_t(faceOf(attributes))];
}

// Whether a wide character is within half a pixel of two cells, so that it can share a span
// without pushing what follows off the grid. With cells of 7.2 pixels an advance of 14 fits and 13
// does not. Measured in the plain face and remembered until setFaces.
bool StyledTextView::fitsGrid(QStringView character)
{
    const QString key = character.toString();
    const auto found = m_fitsGrid.constFind(key);
    if (found != m_fitsGrid.cend())
        return *found;
    const qreal advance = QFontMetricsF(m_fonts[0]).horizontalAdvance(key);
    const bool fits = std::abs(advance - 2 * m_cellWidth) < 0.5;
    m_fitsGrid.insert(key, fits);
    return fits;
}

// Draws text shaped as a whole, laid out once per face and text. The painter must already have
// this face's font set, as paintRow does, or QStaticText would lay the text out again.
void StyledTextView::drawSpan(QPainter &painter, const QPointF &topLeft, int face, QStringView text)
{
    constexpr qsizetype cacheLimit = 4096;
    QHash<QString, QStaticText> &spans = m_spans[size_t(face)];
    const QString key = text.toString();
    auto found = spans.find(key);
    if (found == spans.end()) {
        // A full cache is emptied at once, without regard to age. The iterator found before is no
        // longer valid then, but the insert below replaces it.
        if (spans.size() >= cacheLimit)
            spans.clear();
        QStaticText laidOut(key);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(painter.transform(), m_fonts[size_t(face)]);
        found = spans.insert(key, laidOut);
    }
    painter.drawStaticText(topLeft, *found);
}

// Draws one span from the given grid column on. It lists the characters with their cells, decides
// which of them can be drawn as single glyphs, and collects those by font; characters that join
// others or carry marks go through drawSpan.
void StyledTextView::drawCells(QPainter &painter, qreal top, int face, QStringView text, int column)
{
    const qreal left = m_originX;
    if (!m_useCellGlyphs) {
        drawSpan(painter, QPointF(left + column * m_cellWidth, top), face, text);
        return;
    }
    CellGlyphs &glyphs = *m_cellGlyphs[size_t(face)];
    // The span's characters with their cells and glyphs.
    std::vector<Cell> &cells = m_cells;
    // The list is a member so that its memory serves one span after another.
    cells.clear();
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        char32_t codePoint = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            codePoint = QChar::surrogateToUcs4(c, text[i + 1].unicode());
        // Made before columnsAt moves i on, so it holds the character's own start and column.
        Cell cell{i, column, codePoint, false, false, false, false};
        const int width = columnsAt(text, i, column);
        column += width;
        if (width > 0) {
            cell.alone = glyphs.glyph(codePoint).drawable();
        } else if (!cells.empty()) {
            cells.back().alone = false; // marks and joiners go with their character
        }
        // Pairs are looked up only when both characters have a glyph of their own; others get
        // shaped anyway.
        if (!cells.empty() && cells.back().alone && cell.alone) {
            cells.back().joinsNext = glyphs.joined(cells.back().codePoint, codePoint);
            cells.back().continues = glyphs.continues(cells.back().codePoint, codePoint);
        }
        cells.push_back(cell);
    }
    // Characters linked by what may continue a ligature are shaped together
    // where two of them join.
    for (std::size_t k = 0; k < cells.size();) {
        std::size_t end = k;
        bool joins = false;
        // continues is set on a cell only when another one follows it, so the last cell ends this
        // loop and end stays within the list.
        while (cells[end].continues) {
            joins = joins || cells[end].joinsNext;
            ++end;
        }
        // One join makes the whole chain shaped: with a, b and c linked and only b and c joining,
        // none of the three is drawn alone.
        for (std::size_t i = k; i <= end; ++i)
            cells[i].drawnAlone = cells[i].alone && !joins;
        k = end + 1;
    }
    const qreal baseline = top + m_faceAscents[size_t(face)];
    const auto startOf = [&](std::size_t k) { return k < cells.size() ? cells[k].start : text.size(); };
    for (std::size_t k = 0; k < cells.size();) {
        if (cells[k].drawnAlone) {
            const CellGlyphs::Glyph glyph = glyphs.glyph(cells[k].codePoint);
            const std::size_t font = std::size_t(glyph.font);
            // Glyphs are collected per font, because a glyph run can hold only one and a face may
            // take glyphs from several.
            if (m_glyphBatches.size() <= font)
                m_glyphBatches.resize(font + 1);
            m_glyphBatches[font].first.append(glyph.index);
            // The position comes from the column and not from the glyph before, so rounded
            // advances cannot add up along the row.
            m_glyphBatches[font].second.append(QPointF(left + cells[k].column * m_cellWidth, baseline));
            ++k;
            continue;
        }
        // Shaped together with what it joins, marks, and characters that
        // need shaping next to it.
        const std::size_t first = k;
        // Stops between two cells that are not linked if either has a glyph of its own. Two
        // ligatures side by side become two spans, while a letter and its mark, neither of them
        // alone, stay together.
        for (++k; k < cells.size() && !cells[k].drawnAlone; ++k) {
            const Cell &previous = cells[k - 1];
            if (!previous.continues && (previous.alone || cells[k].alone))
                break;
        }
        const qsizetype from = cells[first].start;
        drawSpan(painter, QPointF(left + cells[first].column * m_cellWidth, top), face,
                 text.sliced(from, startOf(k) - from));
    }
    for (std::size_t font = 0; font < m_glyphBatches.size(); ++font) {
        auto &[indexes, positions] = m_glyphBatches[font];
        if (indexes.isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(glyphs.rawFont(qint32(font)));
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(), run);
        // Emptied for the next call, which may be for another face where the same index means
        // another font.
        indexes.clear();
        positions.clear();
    }
}

// At least 1, since 0 would mean no wrapping to StyledLines. A card 400 wide without gutters or
// margins keeps 8 pixels free on each side: 384 / 7.2 gives 53 columns.
int StyledTextView::columnsForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int beside = m_card ? textLeft() + textPadding : 0;
    return std::max(1, int(std::floor((width - margins.left() - margins.right() - beside) / m_cellWidth)));
}

// The width that painting, hit testing and row counts have to agree on; a card leaves out its
// vertical bar.
int StyledTextView::wrapColumns() const
{
    return m_wrapping ? columnsForWidth(m_card ? textWidth() : width()) : 0;
}

// A plain view asks for all its rows. A card that does not wrap needs the same height at any width
// and takes it from sizeHint, which calls back here only when wrapping, so the two do not loop.
int StyledTextView::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    if (!m_card) {
        const qint64 rows = m_lines.rowCount(m_wrapping ? columnsForWidth(width) : 0);
        return int(std::min<qint64>(rows * m_lineHeight + margins.top() + margins.bottom(), QWIDGETSIZE_MAX));
    }
    if (!m_wrapping)
        return sizeHint().height();
    // One width is remembered until geometryChanged, as layouts tend to ask for the same one
    // repeatedly.
    if (m_heightForWidth.first == width)
        return m_heightForWidth.second;
    qint64 rows = std::max<qint64>(1, m_lines.rowCount(columnsForWidth(width)));
    if (m_maxVisibleLines > 0)
        rows = std::min<qint64>(rows, m_maxVisibleLines);
    const int height = int(std::min<qint64>(rows * m_lineHeight + 2 + margins.top() + margins.bottom(), QWIDGETSIZE_MAX));
    m_heightForWidth = {width, height};
    return height;
}

QSize StyledTextView::sizeHint() const
{
    const QMargins margins = contentsMargins();
    if (m_card) {
        // A card asks for 100 columns at most; longer lines wrap or scroll sideways.
        const int w = textLeft() + int(std::ceil(std::min(m_lines.maxColumns(), 100) * m_cellWidth)) + textPadding
                      + margins.left() + margins.right();
        if (m_wrapping)
            return {w, heightForWidth(std::max(width(), textLeft() + 40))};
        qsizetype lines = std::max<qsizetype>(1, m_lines.lineCount());
        if (m_maxVisibleLines > 0)
            lines = std::min<qsizetype>(lines, m_maxVisibleLines);
        int h = int(std::min<qint64>(lines * m_lineHeight + 2 + margins.top() + margins.bottom(), QWIDGETSIZE_MAX));
        // The range tells whether the lines overflow, even while the view is hidden and isVisible
        // would be false.
        if (m_horizontal && m_horizontal->maximum() > 0 && m_horizontalPolicy != Qt::ScrollBarAlwaysOff)
            h += m_horizontal->sizeHint().height();
        return {w, h};
    }
    const int widthHint = int(std::ceil(m_lines.maxColumns() * m_cellWidth)) + margins.left() + margins.right();
    const int w = m_wrapping && width() > 0 ? width() : widthHint;
    return QSize(m_wrapping ? std::min(widthHint, 640) : widthHint, heightForWidth(w));
}

// A card can shrink to three rows, since it scrolls the rest; a wrapping plain view can get as
// narrow as one cell.
QSize StyledTextView::minimumSizeHint() const
{
    if (m_card)
        return {textLeft() + 40, std::min(sizeHint().height(), m_lineHeight * 3)};
    const QMargins margins = contentsMargins();
    const int w = m_wrapping ? int(std::ceil(m_cellWidth)) : sizeHint().width();
    return QSize(w + margins.left() + margins.right(), m_lineHeight + margins.top() + margins.bottom());
}

// The remembered height is bound to its width, so it needs no reset here. updateScrollBars asks
// for a new layout only when sideways scrolling comes or goes.
void StyledTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScrollBars();
    update();
}

// The part of the text on a row, without the line feed. A line that fits on one row is answered
// directly and spares the list of row starts. For a line that starts its rows at 10 and 90, index
// 1 gives 90 up to the line's end.
StyledTextView::Segment StyledTextView::segmentOfRow(qint64 row, int columns) const
{
    const qsizetype line = m_lines.lineOfRow(row, columns);
    const qint64 index = row - m_lines.firstRow(line, columns);
    if (index == 0 && (columns <= 0 || m_lines.lineColumns(line) <= columns))
        return {m_lines.lineStart(line), m_lines.lineEnd(line)};
    const std::vector<qsizetype> starts = m_lines.rowStarts(line, columns);
    const std::size_t at = std::min<std::size_t>(std::size_t(index), starts.size() - 1);
    const qsizetype end = at + 1 < starts.size() ? starts[at + 1] : m_lines.lineEnd(line);
    return {starts[at], end};
}

// A row outside the text gives an empty range at 0, which rowText turns into an empty string.
std::pair<qsizetype, qsizetype> StyledTextView::rowRange(qint64 row) const
{
    if (row < 0 || row >= rowCount())
        return {0, 0};
    const Segment segment = segmentOfRow(row, wrapColumns());
    return {segment.start, segment.end};
}

QString StyledTextView::rowText(qint64 row) const
{
    const auto [start, end] = rowRange(row);
    return m_lines.text().text.sliced(start, end - start);
}

void StyledTextView::paintEvent(QPaintEvent *event)
{
    if (m_lines.lineCount() == 0)
        return;
    QPainter painter(this);
    if (m_card) {
        paintCardRows(painter, event->rect());
        return;
    }
    // The x of column 0, read by paintRow and drawCells, so it must be set before any row is
    // painted.
    m_originX = contentsRect().left();
    const QRect contents = contentsRect();
    const QRect exposed = event->rect();
    const int columns = wrapColumns();
    const qint64 rows = m_lines.rowCount(columns);
    // Only exposed rows are painted: with rows of 18 pixels and no top margin, y from 40 to 99
    // covers rows 2 to 5.
    const qint64 first = std::max<qint64>(0, (exposed.top() - contents.top()) / m_lineHeight);
    const qint64 last = std::min<qint64>(rows - 1, (exposed.bottom() - contents.top()) / m_lineHeight);
    if (first > last)
        return;
    const qsizetype line = forEachRow(first, last, columns, [&](qint64 row, qsizetype, Segment segment) {
        paintRow(painter, segment, 0, contents.top() + qreal(row) * m_lineHeight, m_shownRange);
    });
    m_lastPainted = {m_lines.lineOfRow(first, columns), line};
}

// Calls visit with the row, its line and its part of the text, and returns the line it ended on.
// first must be a row of the text; rows past the end are left out.
qsizetype StyledTextView::forEachRow(qint64 first, qint64 last, int columns,
                                     const std::function<void(qint64, qsizetype, Segment)> &visit) const
{
    // Walk the lines of the rows once, each wrapped line's row starts with it.
    qsizetype line = m_lines.lineOfRow(first, columns);
    qint64 lineFirstRow = m_lines.firstRow(line, columns);
    std::vector<qsizetype> starts = m_lines.rowStarts(line, columns);
    for (qint64 row = first; row <= last; ++row) {
        // A line has as many rows as starts. If it begins at row 10 with 3 starts, row 13 is 3
        // rows on and belongs to a later line.
        while (row - lineFirstRow >= qint64(starts.size()) && line + 1 < m_lines.lineCount()) {
            lineFirstRow += qint64(starts.size());
            ++line;
            starts = m_lines.rowStarts(line, columns);
        }
        const std::size_t at = std::size_t(row - lineFirstRow);
        if (at >= starts.size())
            break;
        visit(row, line, {starts[at], at + 1 < starts.size() ? starts[at + 1] : m_lines.lineEnd(line)});
    }
    return line;
}

// Paints line backgrounds and text, shifted by the scroll bars, and then the gutters on top, which
// move only up and down.
void StyledTextView::paintCardRows(QPainter &painter, const QRect &exposed)
{
    const ThemeManager *theme = m_theme.data();
    if (!theme)
        return;
    const int columns = wrapColumns();
    const qint64 rows = m_lines.rowCount(columns);
    const qint64 scrollY = m_vertical->value();
    const int scrollX = m_horizontal->value();
    const int width = textWidth();
    const int left = textLeft();
    // paintEvent has already returned for a text without lines, so there is at least one row and
    // the bounds of clamp are in order.
    const qint64 first = std::clamp<qint64>((scrollY + std::max(0, exposed.top())) / m_lineHeight, 0, rows - 1);
    const qint64 last = std::clamp<qint64>((scrollY + std::min(exposed.bottom(), textHeight())) / m_lineHeight, first,
                                           rows - 1);
    m_originX = left - scrollX;
    painter.setClipRect(QRect(0, 0, width, textHeight()));
    // The columns in view of a row that does not wrap.
    const int firstColumn = m_wrapping ? 0 : std::max(0, int((scrollX - left) / m_cellWidth) - 1);
    // Some columns more than fit, so that a character cut by the edge is still painted: a width of
    // 400 with cells of 8 and no scrolling gives 52.
    const int lastColumn = m_wrapping ? INT_MAX : int((scrollX + width) / m_cellWidth) + 2;
    const QStringView all(m_lines.text().text);
    const qsizetype firstLine = m_lines.lineOfRow(first, columns);
    const qsizetype line = forEachRow(first, last, columns, [&](qint64 row, qsizetype line, Segment segment) {
        const qreal top = qreal(row * m_lineHeight - scrollY);
        // setStyledText fills m_lines without m_codeLines, so a line need not have a CodeLine.
        if (std::size_t(line) < m_codeLines.size()) {
            const QColor background = m_codeLines[size_t(line)].background.resolve(*theme);
            if (background.alpha() > 0)
                painter.fillRect(QRectF(0, top, width, m_lineHeight), background);
        }
        int column = 0;
        // Cutting has to walk from the start of the line, because the column of a character
        // depends on the tabs and wide characters before it.
        if (!m_wrapping && m_lines.lineColumns(line) > lastColumn - firstColumn) {
            // Only the part of a long line in view.
            qsizetype i = segment.start;
            while (i < segment.end) {
                qsizetype next = i;
                const int width = columnsAt(all, next, column);
                // Stops at the character that reaches past firstColumn, so a wide one across that
                // edge stays whole. column is then its own first column, from which paintRow
                // counts on.
                if (column + width > firstColumn)
                    break;
                column += width;
                i = next;
            }
            qsizetype end = i;
            for (int c = column; end < segment.end && c < lastColumn;)
                c += columnsAt(all, end, c);
            segment = {i, end};
        }
        paintRow(painter, segment, column, top, m_shownRange);
    });
    m_lastPainted = {firstLine, line};
    painter.setClipping(false);
    // The gutters stay in place while the text scrolls sideways.
    if (m_gutters > 0) {
        const int gutter = gutterWidth();
        painter.fillRect(QRect(0, 0, m_gutters * gutter, textHeight()), withOpacity(Qt::black, 0.15));
        painter.setPen(withOpacity(theme->mutedColor(), 0.6));
        painter.setFont(m_fonts[0]);
        for (qsizetype index = firstLine; index <= line && std::size_t(index) < m_codeLines.size(); ++index) {
            // The number stands beside the line's first row, which for a wrapped line may be above
            // the view.
            const int top = int(m_lines.firstRow(index, columns) * m_lineHeight - scrollY);
            for (int g = 0; g < m_gutters; ++g) {
                const int number = m_codeLines[size_t(index)].numbers[size_t(g)];
                // 0 stands for a line without a number in this gutter.
                if (number > 0)
                    painter.drawText(QRect(g * gutter + gutterPadding, top, gutter - 2 * gutterPadding, m_lineHeight),
                                     Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
            }
        }
    }
}

// Paints one row from its top y: first the selection, then span after span with background, glyphs
// and underline. firstColumn is the column of the segment's first character, other than 0 only
// when a card left out the start of a long line.
void StyledTextView::paintRow(QPainter &painter, Segment segment, int firstColumn, qreal y,
                              const std::optional<std::pair<qsizetype, qsizetype>> &selected)
{
    ++m_paintedRows;
    const AttributedText &text = m_lines.text();
    const QStringView all(text.text);
    const qreal left = m_originX;
    const auto x = [&](int column) { return left + column * m_cellWidth; };

    // The selection behind the text, line feed included as one more cell.
    if (selected && selected->first <= segment.end && selected->second > segment.start) {
        // Offsets are turned into cells by walking the row. With a narrow, a wide and another
        // narrow character and the middle one selected, fromColumn is 1 and toColumn 3, so two
        // cells are filled.
        const qsizetype from = std::max(selected->first, segment.start);
        const qsizetype to = std::min(selected->second, segment.end);
        int fromColumn = firstColumn;
        int toColumn = firstColumn;
        int column = firstColumn;
        for (qsizetype i = segment.start; i < segment.end;) {
            if (i == from)
                fromColumn = column;
            const qsizetype at = i;
            column += columnsAt(all.sliced(0, segment.end), i, column);
            if (at < to)
                toColumn = column;
        }
        // The loop does not meet a selection that starts at the row's end. If the line feed there
        // is selected, just the one cell behind the text is filled.
        if (from >= segment.end)
            fromColumn = column;
        // A row that ends by wrapping has no line feed behind it and gets no extra cell.
        if (selected->second > segment.end && segment.end < all.size() && all[segment.end] == u'\n')
            toColumn = column + 1;
        if (toColumn > fromColumn)
            painter.fillRect(QRectF(x(fromColumn), y, (toColumn - fromColumn) * m_cellWidth, m_lineHeight),
                             m_selectionColor);
    }

    // Emoji sequences are drawn in the colour emoji font, before the text font
    // that has black and white glyphs for some of them.
    std::vector<std::pair<qsizetype, qsizetype>> emoji;
    // The offsets that come back count from the start of the row, so segment.start is added
    // wherever they are used.
    if (m_fonts[emojiFace] != m_fonts[0])
        emoji = emojiSequences(all.sliced(segment.start, segment.end - segment.start));
    std::size_t nextEmoji = 0;

    // Looked up once per row; from here on the index only moves forward with the text.
    std::size_t run = m_lines.runAt(segment.start);
    int column = firstColumn;
    qsizetype i = segment.start;
    // Text sits m_textTop below the row's top; fills take the whole row.
    const qreal rowTop = y;
    y += m_textTop;
    while (i < segment.end) {
        // One span: the same run, on the grid (narrow characters only, or one wide one).
        while (run < text.runs.size() && text.runs[run].start + text.runs[run].length <= i)
            ++run;
        // Text behind the last run has default attributes.
        const AnsiAttributes attributes = run < text.runs.size() ? text.runs[run].attributes : AnsiAttributes{};
        const qsizetype runEnd =
            run < text.runs.size() ? std::min(segment.end, text.runs[run].start + text.runs[run].length) : segment.end;
        if (breaksSpan(all[i].unicode())) {
            column += columnsAt(all, i, column); // a tab moves on, other controls show nothing
            continue;
        }
        const qsizetype spanStart = i;
        const int spanColumn = column;
        // The segment's end stands for no further emoji. As i is below it in this loop, isEmoji
        // cannot come out true by mistake.
        const qsizetype emojiStart = nextEmoji < emoji.size() ? segment.start + emoji[nextEmoji].first : segment.end;
        const qsizetype spanLimit = std::min(runEnd, emojiStart);
        const bool isEmoji = i == emojiStart;
        qsizetype probe = i;
        int width = columnsAt(all, probe, column);
        if (isEmoji) {
            // A whole sequence in the cells of its characters.
            const qsizetype emojiEnd = segment.start + emoji[nextEmoji++].second;
            // A sequence is not cut where a run ends; it takes the attributes of its first
            // character throughout.
            i = probe;
            column += width;
            while (i < emojiEnd)
                column += columnsAt(all, i, column);
        } else if (width == 2 && !fitsGrid(all.sliced(i, probe - i))) {
            // A wide character whose glyph is not two cells wide stands alone in its cells.
            i = probe;
            column += 2;
            // Marks that follow belong to it.
            while (i < spanLimit && !breaksSpan(all[i].unicode())) {
                qsizetype next = i;
                if (columnsAt(all, next, column) != 0)
                    break;
                i = next;
            }
        } else {
            // Wide characters that fill two cells stay in the span. The first that does not ends
            // it and gets its own span in the next round.
            while (i < spanLimit && !breaksSpan(all[i].unicode())) {
                qsizetype next = i;
                width = columnsAt(all, next, column);
                if (width == 2 && !fitsGrid(all.sliced(i, next - i)))
                    break;
                column += width;
                i = next;
            }
        }
        // Each round must take at least one character, or the loop would not end.
        if (i == spanStart) { // a lone mark at the start of a row
            qsizetype next = i;
            columnsAt(all, next, column);
            i = next;
        }
        RunStyle style;
        // In a card the value is the index that textOfLines gave the colours. Resolving them here
        // lets a change of theme show at the next paint. Other runs get their style from runStyle.
        if (m_card && m_theme && attributes.foregroundExtended
            && attributes.foregroundExtended->value < m_palette.size()) {
            const RunColors &colors = m_palette[attributes.foregroundExtended->value];
            style.foreground = colors.color.resolve(*m_theme);
            if (const QColor background = colors.background.resolve(*m_theme); background.alpha() > 0)
                style.background = background;
            style.underline = attributes.isUnderline;
        } else {
            style = runStyle(attributes, m_primary);
        }
        // Filled per span and after the selection, so a background of its own covers the
        // selection's colour.
        if (style.background) {
            painter.fillRect(QRectF(x(spanColumn), rowTop, (column - spanColumn) * m_cellWidth, m_lineHeight),
                             *style.background);
        }
        // Spans are laid out without the underline, which is drawn here across their cells.
        const int face = isEmoji ? emojiFace : faceOf(attributes) % 3;
        const QColor color = style.foreground.value_or(m_primary);
        painter.setFont(m_fonts[size_t(face)]);
        painter.setPen(color);
        if (isEmoji)
            drawSpan(painter, QPointF(x(spanColumn), y + m_emojiTop), face, all.sliced(spanStart, i - spanStart));
        else
            drawCells(painter, y, face, all.sliced(spanStart, i - spanStart), spanColumn);
        if (style.underline) {
            painter.fillRect(QRectF(x(spanColumn), y + m_ascent + m_underlinePosition,
                                    (column - spanColumn) * m_cellWidth, m_lineWidth),
                             color);
        }
    }
}

// The offset nearest to a point, for the mouse. In a plain view a point above the text gives its
// start and one below gives its end, while a card keeps to its first or last row.
qsizetype StyledTextView::offsetAt(const QPoint &position) const
{
    const QRect contents = contentsRect();
    const int columns = wrapColumns();
    const qint64 rows = m_lines.rowCount(columns);
    if (m_lines.lineCount() == 0)
        return 0;
    qint64 row = 0;
    qreal target = 0;
    if (m_card) {
        // A point above or below the lines is on the first or last row.
        row = std::clamp<qint64>((m_vertical->value() + qint64(position.y())) / m_lineHeight, 0, rows - 1);
        target = (position.x() + m_horizontal->value() - textLeft()) / m_cellWidth;
    } else {
        if (position.y() < contents.top())
            return 0;
        row = (position.y() - contents.top()) / m_lineHeight;
        if (row >= rows)
            return m_lines.text().text.size();
        target = (position.x() - contents.left()) / m_cellWidth;
    }
    const Segment segment = segmentOfRow(row, columns);
    const QStringView all(m_lines.text().text);
    int column = 0;
    for (qsizetype i = segment.start; i < segment.end;) {
        const qsizetype at = i;
        const int width = columnsAt(all, i, column);
        // The middle of a character decides. For a wide one at column 4 a target of 4.5 gives the
        // offset before it and 5.5 the one after it.
        if (column + width / 2.0 > target)
            return at;
        column += width;
    }
    // Right of the last character, the row's end counts.
    return segment.end;
}

// pressed is sent for any button. With Shift an existing selection is extended to the point;
// otherwise a new one begins there.
void StyledTextView::mousePressEvent(QMouseEvent *event)
{
    Q_EMIT pressed();
    if (event->button() != Qt::LeftButton || !m_selection) {
        QWidget::mousePressEvent(event);
        return;
    }
    const TextSelection::Point point{m_entryId, offsetAt(event->position().toPoint())};
    if (event->modifiers().testFlag(Qt::ShiftModifier) && m_selection->hasSelection())
        m_selection->extendTo(point);
    else
        m_selection->begin(point);
    m_dragging = true;
    event->accept();
}

void StyledTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || !m_selection || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // With a hitTest the selection gets the global position and finds the point itself; without
    // one the point is worked out here and stays in this view's entry.
    if (m_selection->hitTest)
        m_selection->dragTo(event->globalPosition().toPoint());
    else
        m_selection->extendTo({m_entryId, offsetAt(event->position().toPoint())});
    event->accept();
}

void StyledTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && event->button() == Qt::LeftButton && m_selection) {
        m_dragging = false;
        m_selection->finish();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void StyledTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_selection) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // A word: the characters around the point up to blanks.
    const QString &all = m_lines.text().text;
    const qsizetype at = offsetAt(event->position().toPoint());
    // Line feeds are blanks too, so a word stays within its line, though it can span wrapped rows.
    const auto isWord = [&](qsizetype i) { return i >= 0 && i < all.size() && !all[i].isSpace(); };
    qsizetype from = at;
    qsizetype to = at;
    while (isWord(from - 1))
        --from;
    while (isWord(to))
        ++to;
    // In "ab cd" a click at offset 2 still takes "ab", as the character before the point counts.
    // Between two blanks nothing is selected.
    if (to > from) {
        m_selection->begin({m_entryId, from});
        m_selection->extendTo({m_entryId, to});
        m_selection->finish();
    }
    event->accept();
}

// Handled keys stay accepted and go no further; QWidget ignores the others, which passes them to
// the parent.
void StyledTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StyledTextView::wheelEvent(QWheelEvent *event)
{
    // The lines scroll while they can; the rest goes to the list around them.
    const bool sideways = event->angleDelta().x() != 0 && event->angleDelta().y() == 0;
    // A movement on both axes counts as vertical. A view without that bar, or with nothing to
    // scroll, leaves the event to its parent.
    QScrollBar *bar = sideways ? m_horizontal : m_vertical;
    if (!bar || bar->maximum() == 0) {
        event->ignore();
        return;
    }
    const QPoint pixels = event->pixelDelta();
    const int delta = sideways ? (pixels.isNull() ? event->angleDelta().x() : pixels.x())
                               : (pixels.isNull() ? event->angleDelta().y() : pixels.y());
    // Devices that report pixels are followed exactly. Otherwise one notch is 120: with 3 lines
    // per notch and rows of 18 pixels that makes 54.
    const int step = pixels.isNull()
                         ? int(std::lround(delta / 120.0 * QGuiApplication::styleHints()->wheelScrollLines()
                                           * bar->singleStep()))
                         : delta;
    const int before = bar->value();
    bar->setValue(before - step);
    // At either end the value stays the same and the event is passed on.
    event->setAccepted(bar->value() != before);
}

void StyledTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(tr("Copy"));
    // Asks the whole selection and not this view's part of it, because copy works on the whole as
    // well.
    copy->setEnabled(m_selection && m_selection->hasSelection());
    QAction *paste = menu.addAction(tr("Paste"));
    const QClipboard *clipboard = QGuiApplication::clipboard();
    paste->setEnabled(m_selection && m_selection->onPaste && clipboard && !clipboard->text().isEmpty());
    // The menu runs its own event loop, during which the selection may be deleted. The QPointer is
    // null then and the actions do nothing.
    QPointer<TextSelection> selection = m_selection;
    connect(copy, &QAction::triggered, this, [selection] {
        if (selection)
            selection->copy();
    });
    connect(paste, &QAction::triggered, this, [selection] {
        if (selection)
            selection->pasteFromClipboard();
    });
    menu.exec(event->globalPos());
    event->accept();
}

} // namespace Pemrox
