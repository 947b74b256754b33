/*
 * Shows a markdown document as one widget whose block heights are estimated first and measured
 * once a block comes on screen or a timer reaches it. MarkdownBlocksArea keeps a slot per block:
 * setDocument() fills the slots, target() sets the width, measure() puts a real height in place of
 * an estimate, and paintEvent() measures what is exposed before drawing it. MarkdownTextBlock lays
 * out and paints one text block in pieces, so a reply that grows at its end lays out little more
 * than its tail. MarkdownCodeBlock is a child widget, made and moved outside painting. Measuring
 * text needs a width, so target() runs before measure(); a changed height leaves the tops after it
 * stale until updateTops() sums them again.
 */
#include "views/ai/MarkdownBlockViews.h"

#include "views/ai/AIViewParts.h"
#include "views/kit/CardButtons.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/PaintedBox.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QElapsedTimer>
#include <QPaintEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace Pemrox {

namespace {

// Shared by blockTextLeft(), which places the text, and paint(), which places bullets, numbers and
// the quote bar: a change here moves both together.
constexpr int listIndent = 8;
constexpr int markerGap = 8;
constexpr int numberWidth = 20;
constexpr int bulletSide = 5;
constexpr int quoteBar = 3;
constexpr int quoteIndent = 12;
constexpr int itemSpacing = 4;

// Every level from 4 on gets the same size. fontMeasure() counts on that: it has four heading
// slots, so a size of its own for level 5 would need another slot there.
qreal headingSize(int level)
{
    switch (level) {
    case 1:
        return 20;
    case 2:
        return 17;
    case 3:
        return 15;
    default:
        return 14;
    }
}

// Read by both the real layout and the estimates, so the two differ by line wrapping and font
// measures but not by padding. The heights use top and bottom; where text starts comes from
// blockTextLeft().
QMargins blockPadding(MarkdownBlock::Kind kind, int level)
{
    switch (kind) {
    case MarkdownBlock::Kind::heading:
        return {0, level == 1 ? 8 : 6, 0, 4};
    case MarkdownBlock::Kind::paragraph:
        return {0, 3, 0, 3};
    case MarkdownBlock::Kind::bulletList:
    case MarkdownBlock::Kind::numberedList:
        return {listIndent, 4, 0, 4};
    case MarkdownBlock::Kind::blockquote:
        return {0, 6, 0, 6};
    case MarkdownBlock::Kind::horizontalRule:
        return {0, 12, 0, 12};
    case MarkdownBlock::Kind::codeBlock:
        break;
    }
    // A code block gets no padding here, as MarkdownCodeBlock has margins of its own.
    return {};
}

// Left edge of the text within the block: 8 + 5 + 8 = 21 for bullets, 8 + 20 + 8 = 36 for numbers,
// 3 + 12 = 15 for a quote. The width left for wrapping is the block's width less this.
int blockTextLeft(MarkdownBlock::Kind kind)
{
    switch (kind) {
    case MarkdownBlock::Kind::bulletList:
        return listIndent + bulletSide + markerGap;
    case MarkdownBlock::Kind::numberedList:
        return listIndent + numberWidth + markerGap;
    case MarkdownBlock::Kind::blockquote:
        return quoteBar + quoteIndent;
    default:
        return 0;
    }
}

QFont blockFont(MarkdownBlock::Kind kind, int level)
{
    if (kind == MarkdownBlock::Kind::heading)
        return cardFont(headingSize(level), QFont::Bold);
    QFont font = cardFont(13);
    if (kind == MarkdownBlock::Kind::blockquote)
        font.setItalic(true);
    return font;
}

// What an estimate reads of a font: its average advance and line height.
struct FontMeasure
{
    qreal advance = 7;
    qreal lineHeight = 16;
};

// Asking a font for its metrics for each block would be slow in a long document, so each slot is
// filled once, at its first use. Lists share the paragraph's slot because blockFont() gives them
// the same font.
const FontMeasure &fontMeasure(MarkdownBlock::Kind kind, int level)
{
    // heading levels 1 to 4 (5 and 6 look like 4), paragraph, quote
    static std::array<std::optional<FontMeasure>, 6> measures;
    // The clamp keeps the index within the four heading slots whatever level comes in: level 6
    // reads slot 3, level 0 reads slot 0.
    const std::size_t slot = kind == MarkdownBlock::Kind::heading ? std::size_t(std::clamp(level, 1, 4) - 1)
                             : kind == MarkdownBlock::Kind::blockquote ? 5
                                                                       : 4;
    auto &measure = measures[slot];
    if (!measure) {
        const QFontMetricsF metrics(blockFont(kind, level));
        measure = FontMeasure{std::max<qreal>(1, metrics.averageCharWidth()), metrics.height()};
    }
    return *measure;
}

// An item of length characters as lines of the font's average advance.
qreal estimatedItemHeight(const FontMeasure &font, qreal spacing, qreal textWidth, qsizetype length)
{
    // 100 characters at an advance of 7 in a width of 300 make 700 / 300 = 2.33, so 3 lines; at a
    // line height of 16 and a spacing of 4 that is 3 * 16 + 2 * 4 = 56. An empty item still counts
    // as one line, as it does in layOutItem().
    const qreal lines = std::max<qreal>(1, std::ceil(qreal(length) * font.advance / textWidth));
    return lines * font.lineHeight + (lines - 1) * spacing;
}

} // namespace

MarkdownTextBlock::MarkdownTextBlock(const MarkdownBlock &block)
    : m_kind(block.kind())
{
    takeItems(block);
}

// Replaces the items and what follows from the kind, but leaves m_lines alone: the caller must
// bring the layouts in step with the new items. A list gives one item per entry, the other text
// kinds give one in all, and a horizontal rule gives none.
void MarkdownTextBlock::takeItems(const MarkdownBlock &block)
{
    m_kind = block.kind();
    m_level = 0;
    m_lineSpacing = 4;
    m_color = CardColor::role(ThemeColorRole::text);
    m_items.clear();
    if (const auto *heading = block.as<MarkdownBlock::Heading>()) {
        m_level = heading->level;
        m_lineSpacing = 0;
        m_items.push_back({{}, heading->text});
    } else if (const auto *paragraph = block.as<MarkdownBlock::Paragraph>()) {
        m_items.push_back({{}, paragraph->text});
    } else if (const auto *bullets = block.as<MarkdownBlock::BulletList>()) {
        for (const QString &item : bullets->items)
            m_items.push_back({u"•"_qs, item});
    } else if (const auto *numbered = block.as<MarkdownBlock::NumberedList>()) {
        // Numbers are counted from 1 here, so a marker depends on the item's place alone and needs
        // no new layout when the text changes.
        long long number = 0;
        for (const QString &item : numbered->items)
            m_items.push_back({QString::asprintf("%lld", ++number) + u'.', item});
    } else if (block.as<MarkdownBlock::Blockquote>()) {
        m_color = CardColor::role(ThemeColorRole::muted);
        m_items.push_back({{}, block.as<MarkdownBlock::Blockquote>()->text});
    }
    // Comes last because a heading's level, set above, decides the font size.
    m_font = blockFont(m_kind, m_level);
}

namespace {

// Text that must be laid out whole. A layout splits a text of one script
// into runs of at most 4096 characters that are shaped apart, so a piece
// starts its layout at a multiple of that to be shaped as the whole is; text
// of other scripts changes where those runs start, and in text read right to
// left a piece's order could depend on text before it.
bool needsWholeLayout(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Plain ASCII is the common case and needs no script or direction lookup.
        if (c < 0x80)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // The two halves of a surrogate pair are looked up as one character, since the script
            // belongs to the whole code point. The extra step of i keeps the low half from being
            // looked at again.
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Latin && script != QChar::Script_Common && script != QChar::Script_Inherited)
            return true;
        // Direction marks such as embeddings and isolates belong to no script of their own and
        // pass the test above, yet they can reorder the text after them, so they are caught by
        // direction.
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
        case QChar::DirPDF:
        case QChar::DirPDI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

namespace {

// The runs of a text that are not drawn plain.
std::vector<InlineRun> styledRuns(const QString &text)
{
    std::vector<InlineRun> runs = renderInlineMarkdown(text);
    // Characters without a format take the layout's own font and colour, so plain runs would add
    // ranges that change nothing.
    std::erase_if(runs, [](const InlineRun &run) { return run.look == InlineLook{}; });
    return runs;
}

// A base look sets no font at all: a link in a heading or a quote then keeps the font of the
// layout around it and gains just its colour and underline.
QTextCharFormat makeCharFormat(const InlineLook &look, const QColor &accent)
{
    QTextCharFormat format;
    switch (look.font) {
    case InlineLook::Font::bold:
        format.setFont(cardFont(13, QFont::Bold));
        break;
    case InlineLook::Font::italic: {
        QFont italic = cardFont(13);
        italic.setItalic(true);
        format.setFont(italic);
        break;
    }
    case InlineLook::Font::code:
        format.setFont(monoCardFont(12));
        break;
    case InlineLook::Font::base:
        break;
    }
    if (look.accent)
        format.setForeground(accent);
    if (look.codeBackground)
        format.setBackground(codePanelColor);
    // Set after the font, because setFont() also writes the underline property and would undo it.
    if (look.underline)
        format.setFontUnderline(true);
    return format;
}

// One format per look and accent, shared by every layout (a format made
// anew for each range would be a copy of its own in each).
QTextCharFormat charFormat(const InlineLook &look, const QColor &accent)
{
    struct Made
    {
        InlineLook look;
        QRgb accent;
        // Part of the key, as cardFont() and monoCardFont() may give other fonts once the
        // application or system font changes; an entry made from the old fonts then no longer
        // matches.
        QFont base; // the fonts its fonts were made from
        QFont mono;
        QTextCharFormat format;
    };
    static std::vector<Made> made;
    const QFont base = QApplication::font();
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const Made &m : made) {
        if (m.look == look && m.accent == accent.rgba() && m.base == base && m.mono == mono)
            return m.format;
    }
    // Keeps the linear search short when accents or fonts change often. Clearing is harmless to
    // layouts that already have a format, since formats are handed out by value.
    if (made.size() >= 64)
        made.clear();
    made.push_back({look, accent.rgba(), base, mono, makeCharFormat(look, accent)});
    return made.back().format;
}

// The formats of the runs that meet the text from start to end, moved to start there.
QList<QTextLayout::FormatRange> formatsIn(const std::vector<InlineRun> &runs, qsizetype start, qsizetype end,
                                          const QColor &accent)
{
    QList<QTextLayout::FormatRange> result;
    // The binary search needs runs in text order that do not overlap. It skips the runs that end
    // at or before start and lands on the first that can reach into the range.
    auto it = std::lower_bound(runs.begin(), runs.end(), start,
                               [](const InlineRun &run, qsizetype at) { return run.start + run.length <= at; });
    for (; it != runs.end() && it->start < end; ++it) {
        // Cuts the run to the range and counts from its start: a run from 10 to 20 in a range from
        // 15 to 40 becomes start 0, length 5, because a piece's layout numbers its characters from
        // its own first one.
        const qsizetype from = std::max<qsizetype>(it->start, start);
        const qsizetype to = std::min<qsizetype>(it->start + it->length, end);
        if (from < to)
            result.append({int(from - start), int(to - from), charFormat(it->look, accent)});
    }
    return result;
}

// How many characters at the start two texts share.
qsizetype commonPrefix(const QString &a, const QString &b)
{
    // The usual case of a text that grew at its end.
    if (b.startsWith(a))
        return a.size();
    // The shorter size bounds the comparison, so a text that was cut short shares at most what is
    // left of it.
    const qsizetype n = std::min(a.size(), b.size());
    return std::mismatch(a.cbegin(), a.cbegin() + n, b.cbegin()).first - a.cbegin();
}

} // namespace

void MarkdownTextBlock::setBlock(const MarkdownBlock &block)
{
    const MarkdownBlock::Kind oldKind = m_kind;
    const int oldLevel = m_level;
    // Taken before takeItems() clears the items: the old texts are needed below to find how much
    // of each item stayed.
    std::vector<Item> old = std::move(m_items);
    takeItems(block);
    // Another kind or level means another font, padding or indent, so no line can stay. A block
    // that was not laid out has nothing to keep and waits for height().
    if (!isLaidOut() || m_kind != oldKind || m_level != oldLevel) {
        release();
        return;
    }
    m_lines.resize(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // An item that is new, or whose styles were never worked out, starts empty and is laid out
        // whole by layOutItem().
        if (i >= old.size() || !m_lines[i].formatsKnown) {
            m_lines[i] = {};
            continue;
        }
        textChanged(i, old[i].text.size(), commonPrefix(old[i].text, m_items[i].text));
    }
}

// Compares the document's lines with the text already held, without first joining them into a new
// string. Anything other than growth at the end falls back to the setBlock() that takes a whole
// block.
void MarkdownTextBlock::setBlock(const MarkdownDocument &document, qsizetype index)
{
    // A paragraph or quote that grew at its end takes only what it gained.
    const MarkdownBlock::Kind kind = document.kind(index);
    if ((kind != MarkdownBlock::Kind::paragraph && kind != MarkdownBlock::Kind::blockquote) || kind != m_kind
        || !isLaidOut() || m_items.size() != 1 || m_lines.size() != 1 || !m_lines[0].formatsKnown) {
        setBlock(document.block(index));
        return;
    }
    QString &text = m_items[0].text;
    const qsizetype wasSize = text.size();
    // Must be what document.block() joins lines with, because the held text came from there: a
    // different character would fail the comparison and lose the shortcut.
    const QChar separator = kind == MarkdownBlock::Kind::paragraph ? u' ' : u'\n';
    QString added;
    qsizetype at = 0;
    bool grew = true;
    document.text().visit([&](auto all) {
        const auto take = [&](auto piece) {
            // The part of this piece that lies within the old text is compared, the rest is new.
            // With 10 old characters and pieces of 7, 1 (the separator) and 6, the overlaps are 7,
            // 1 and 2, so the last 4 characters are added.
            const qsizetype overlap = std::clamp<qsizetype>(wasSize - at, 0, piece.size());
            if (overlap > 0 && QStringView(text).sliced(at, overlap) != piece.first(overlap))
                grew = false;
            added += piece.sliced(overlap);
            at += piece.size();
        };
        const auto ranges = document.ranges(index);
        for (std::size_t r = 0; r < ranges.size() && grew; ++r) {
            if (r > 0)
                take(QStringView(&separator, 1));
            take(all.sliced(ranges[r].start, ranges[r].length));
        }
    });
    // Each piece may match and the text still end before the old one did; at < wasSize finds that
    // the text shrank.
    if (!grew || at < wasSize) {
        setBlock(document.block(index));
        return;
    }
    // Appended before textChanged(), which reads the new text from m_items. If nothing was added,
    // it sees equal sizes and returns at once.
    text += added;
    textChanged(0, wasSize, wasSize);
}

// Decides which pieces survive a change of text. The item must already hold its new text; kept is
// how many leading characters it shares with the old one. The lines themselves are made later, by
// height().
void MarkdownTextBlock::textChanged(std::size_t item, qsizetype wasSize, qsizetype kept)
{
    ItemLines &lines = m_lines[item];
    const QString &now = m_items[item].text;
    if (kept == wasSize && wasSize == now.size())
        return; // unchanged
    // The shared text is not enough: a closing marker that arrives now can turn earlier characters
    // bold, which changes their widths. A layout stays good only up to the first character whose
    // look changed.
    const qsizetype same = std::min(kept, lines.inlines.update(now, kept));
    // the kept characters were looked at before (a surrogate pair may end at the first new one)
    const bool grew = kept == wasSize;
    // Growth cannot take away a character that asked for a whole layout, so the old answer stands
    // and just the new part is looked at. After any other change that character may be gone, and
    // the whole text is looked at again.
    lines.whole = (grew && lines.whole) || needsWholeLayout(QStringView(now).sliced(grew ? std::max<qsizetype>(0, kept - 1) : 0));
    lines.done = false;
    // A piece stays while its layout's text is the same and it ended
    // before the old text did (its lines did not depend on the end).
    const auto stays = [&](const Piece &piece) {
        return !lines.whole && piece.windowEnd < wasSize && piece.windowEnd <= same;
    };
    // Pieces are in text order, and each begins where the one before ends, so all from the first
    // that cannot stay are dropped.
    auto firstGone = std::find_if_not(lines.pieces.begin(), lines.pieces.end(), stays);
    // A text that grew at its end keeps the lines of its last piece but the
    // last one once they reach into a later grid cell than the piece's
    // start: the next layout then starts near its first line, so each
    // update lays out about one cell of text, never a cell and two windows.
    if (grew && !lines.whole && same >= wasSize && firstGone + 1 == lines.pieces.end()
        && firstGone->windowEnd == wasSize && firstGone->lineCount >= 2) {
        Piece &last = *firstGone;
        // A line's start counts from its layout's first character; the piece's offset turns it
        // into a place in the item's text.
        const qsizetype lastStart = last.offset + last.layout->lineAt(last.firstLine + last.lineCount - 1).textStart();
        // Rounded down to the grid, as layOutItem() will do. If the last line starts 50 characters
        // into the second cell and the piece began in the first, cell is the second cell's start
        // and the next layout skips the first cell.
        const qsizetype cell = lastStart / pieceChars * pieceChars;
        const auto blank = [](QChar c) { return c.isSpace(); };
        // With nothing but blanks between the cell's start and the line, the line that stands in
        // for them could take too much and layOutItem() would go back a cell, so nothing would be
        // gained. At cell == lastStart no such line is needed.
        if (cell > last.start
            && (cell == lastStart || !std::all_of(now.begin() + cell, now.begin() + lastStart, blank))) {
            // Gives up the last line, since it may take more words now. layOutItem() goes on from
            // this end and this bottom; bottomBeforeLast is a real value here because the piece
            // had at least two lines.
            last.lineCount -= 1;
            last.end = lastStart;
            last.bottom = last.bottomBeforeLast;
            ++firstGone;
        }
    }
    lines.pieces.erase(firstGone, lines.pieces.end());
}

// Drops the layouts but keeps the items, so the block can be laid out again at any time. The width
// of -1 keeps height() from returning the old height for the width it last had.
void MarkdownTextBlock::release()
{
    m_lines.clear();
    m_itemTops.clear();
    m_layoutWidth = -1;
}

QMargins MarkdownTextBlock::padding() const
{
    return blockPadding(m_kind, m_level);
}

int MarkdownTextBlock::textLeft() const
{
    return blockTextLeft(m_kind);
}

// Works the styles out anew rather than from the stored parse, so it also answers for a block that
// has no layout. Ranges count from the item's first character; an item out of range gives an empty
// list.
QList<QTextLayout::FormatRange> MarkdownTextBlock::formats(std::size_t item, const QColor &accent) const
{
    if (item >= m_items.size())
        return {};
    return formatsIn(styledRuns(m_items[item].text), 0, m_items[item].text.size(), accent);
}

// Lays out only the items that are not done, at the given width, and returns the height with
// padding. paint() calls this too, so a second call with nothing changed must be cheap.
int MarkdownTextBlock::height(int width, const QColor &accent)
{
    m_laidOutChars = 0;
    // The accent is part of the layouts' formats, so another colour drops them just as another
    // width does.
    if (width != m_layoutWidth || accent != m_accent) {
        m_lines.clear();
        m_layoutWidth = width;
        m_accent = accent;
    } else if (std::all_of(m_lines.begin(), m_lines.end(), [](const ItemLines &lines) { return lines.done; })
               && m_lines.size() == m_items.size()) {
        // The size test above matters because all_of is true for an empty list: a block that has
        // items but no lines yet must not return here. A horizontal rule has neither and does.
        return m_height;
    }
    const QMargins pad = padding();
    if (m_kind == MarkdownBlock::Kind::horizontalRule) {
        m_lines.clear();
        m_height = pad.top() + 1 + pad.bottom();
        return m_height;
    }
    // The floor of 20 keeps the line width positive in a very narrow block; the estimates use the
    // same floor.
    const qreal textWidth = std::max(20, width - textLeft());
    m_lines.resize(m_items.size());
    m_itemTops.resize(m_items.size());
    qreal y = pad.top();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (!m_lines[i].done)
            layOutItem(i, textWidth);
        if (i > 0)
            y += itemSpacing;
        // Tops are summed again on each pass, as a grown item pushes down those after it even
        // though their lines stay the same. The spacing goes between items, not before the first.
        m_itemTops[i] = y;
        y += m_lines[i].height;
    }
    m_height = int(std::ceil(y)) + pad.bottom();
    return m_height;
}

// Continues after the pieces textChanged() kept, or starts from nothing. Each pass of the loop
// makes one layout over a window of the text, keeps the lines that cannot change any more and goes
// on from the first that could.
void MarkdownTextBlock::layOutItem(std::size_t item, qreal textWidth)
{
    ItemLines &lines = m_lines[item];
    const QString &text = m_items[item].text;
    // The first time for this item: the whole text is matched and looked at. Later changes reach
    // the same state through textChanged().
    if (!lines.formatsKnown) {
        lines.inlines.update(text, 0);
        lines.whole = needsWholeLayout(text);
        lines.formatsKnown = true;
    }
    const qsizetype n = text.size();
    qsizetype start = lines.pieces.empty() ? 0 : lines.pieces.back().end;
    qreal lineY = lines.pieces.empty() ? 0 : lines.pieces.back().bottom;
    bool first = lines.pieces.empty();
    qsizetype window = pieceChars;
    while (start < n || lines.pieces.empty()) {
        // A piece's layout starts at a multiple of pieceChars, the characters
        // up to its first line making one line that is not its own. The last
        // piece takes the rest when a window would reach the end; a piece that gets fewer than
        // two lines of its own takes a larger window.
        const qsizetype cell = lines.whole ? 0 : start / pieceChars * pieceChars;
        // With cells of P characters, a start of P + 50 gives cell P and a window up to 3P. If no
        // more than 2P characters are left from the cell on, the window takes them all, so no tiny
        // piece is left at the end. A text that needs a whole layout gets one window from 0 to n.
        const qsizetype windowEnd = lines.whole || n - cell <= window + pieceChars ? n : cell + window + pieceChars;
        Piece piece{start, windowEnd};
        // A line of that many columns can take more than them (a line of
        // blanks takes the glyph after them): the layout then starts a cell earlier.
        for (qsizetype offset = cell;; offset -= pieceChars) {
            // Set anew on every turn, as a turn that goes back a cell starts again with another
            // layout.
            piece.offset = offset;
            piece.firstLine = 0;
            const bool all = offset == 0 && windowEnd == n;
            piece.layout = std::make_unique<QTextLayout>(all ? text : text.mid(offset, windowEnd - offset), m_font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            piece.layout->setTextOption(option);
            piece.layout->setFormats(formatsIn(lines.inlines.runs(), offset, windowEnd, m_accent));
            // The piece at the text's end is the one drawn right after its
            // layout (a block coming on screen, a streamed text's tail): it
            // keeps its glyphs rather than shaping them again to draw.
            piece.layout->setCacheEnabled(windowEnd == n && windowEnd - offset <= 4 * pieceChars);
            m_laidOutChars += windowEnd - offset;
            piece.layout->beginLayout();
            // The piece begins exactly on the grid, so no characters come before its first line.
            if (start == offset)
                break;
            // Stands in for the characters between the grid and the piece's start: for a start 50
            // characters into the cell it is a line of 50 columns. It is part of the layout, but
            // firstLine = 1 keeps it from being counted or drawn.
            QTextLine before = piece.layout->createLine();
            before.setNumColumns(int(start - offset));
            piece.firstLine = 1;
            if (before.textLength() == start - offset || offset == 0)
                break;
            piece.layout->endLayout();
        }
        const qsizetype offset = piece.offset;
        std::vector<qreal> bottoms;
        qreal y = lineY;
        bool firstLine = first;
        while (true) {
            QTextLine line = piece.layout->createLine();
            // The window's text is used up.
            if (!line.isValid())
                break;
            // Spacing goes above each line but the item's very first. A later piece starts with
            // firstLine false, so the gap to the piece above it is the same as between lines
            // within a piece.
            if (!firstLine)
                y += m_lineSpacing;
            firstLine = false;
            line.setLineWidth(textWidth);
            // Positions count from the item's top and not from the piece's, so all pieces of an
            // item are drawn at one origin.
            line.setPosition(QPointF(0, y));
            y += line.height();
            bottoms.push_back(y);
        }
        piece.layout->endLayout();
        const int count = int(bottoms.size());
        // This piece reaches the end of the text, so its last line is final for now and stays; it
        // is the one textChanged() may take back when the text grows.
        if (windowEnd == n) {
            piece.end = n;
            piece.lineCount = count;
            piece.bottom = y;
            piece.bottomBeforeLast = count >= 2 ? bottoms[std::size_t(count) - 2] : 0;
            lineY = y;
            // Stays true only if the item has no line at all, which picks the font's height below.
            first = first && count == 0;
            lines.pieces.push_back(std::move(piece));
            break;
        }
        // Giving up the last line would leave none, and the next piece would start where this one
        // did. The same start is tried with twice the window, until there are two lines or the
        // window reaches the end.
        if (count < 2) {
            window *= 2;
            continue;
        }
        // The last line could take more of the text that follows: it starts the next piece.
        piece.lineCount = count - 1;
        piece.end = offset + piece.layout->lineAt(piece.firstLine + count - 1).textStart();
        piece.bottom = bottoms[std::size_t(count) - 2];
        start = piece.end;
        lineY = piece.bottom;
        first = false;
        window = pieceChars;
        lines.pieces.push_back(std::move(piece));
    }
    lines.height = first ? QFontMetricsF(m_font).height() : lineY; // an empty text: one line of the font
    lines.done = true;
}

// The lines in the block's own coordinates, with text positions that count from the item's start.
// Lines of a layout that belong to a neighbouring piece are left out.
std::vector<MarkdownTextBlock::Line> MarkdownTextBlock::lines() const
{
    std::vector<Line> result;
    // setBlock() resizes m_lines at once, while m_itemTops follows at the next height(); until
    // then the shorter of the two sets the limit.
    for (std::size_t i = 0; i < m_lines.size() && i < m_itemTops.size(); ++i) {
        for (const Piece &piece : m_lines[i].pieces) {
            for (int j = piece.firstLine; j < piece.firstLine + piece.lineCount; ++j) {
                const QTextLine line = piece.layout->lineAt(j);
                result.push_back({i, piece.offset + line.textStart(), line.textLength(),
                                  line.naturalTextRect().translated(textLeft(), m_itemTops[i])});
            }
        }
    }
    return result;
}

// A height without any layout. List items wrap apart from each other, so each is estimated by its
// own length; the lines of other blocks flow together and count as one text.
int MarkdownTextBlock::estimatedHeight(const MarkdownDocument &document, qsizetype index, int width)
{
    const MarkdownBlock::Kind kind = document.kind(index);
    const int level = document.level(index);
    const auto ranges = document.ranges(index);
    if (kind != MarkdownBlock::Kind::bulletList && kind != MarkdownBlock::Kind::numberedList)
        return estimatedHeight(kind, level, joinedLength(ranges), width);
    const QMargins pad = blockPadding(kind, level);
    const FontMeasure &font = fontMeasure(kind, level);
    const qreal textWidth = std::max(20, width - blockTextLeft(kind));
    qreal y = pad.top();
    for (const MarkdownRange &item : ranges)
        y += estimatedItemHeight(font, 4, textWidth, item.length) + itemSpacing;
    // The loop adds spacing after each item, one more than there are gaps. Three items of one
    // 16-high line give 4 + 3 * 20 - 4 + 4 = 64 with the padding.
    y -= ranges.empty() ? 0 : itemSpacing;
    return int(std::ceil(y)) + pad.bottom();
}

int MarkdownTextBlock::estimatedHeight(MarkdownBlock::Kind kind, int level, qsizetype length, int width)
{
    const QMargins pad = blockPadding(kind, level);
    if (kind == MarkdownBlock::Kind::horizontalRule)
        return pad.top() + 1 + pad.bottom();
    // Must agree with the line spacing takeItems() sets, or estimates would drift from real
    // heights with each line.
    const qreal spacing = kind == MarkdownBlock::Kind::heading ? 0 : 4;
    const qreal textWidth = std::max(20, width - blockTextLeft(kind));
    const qreal y = pad.top() + estimatedItemHeight(fontMeasure(kind, level), spacing, textWidth, length);
    return int(std::ceil(y)) + pad.bottom();
}

// Lines of 10 and 5 characters make 16. This equals the size of the text joined by setBlock(),
// whose separator is also one character.
qsizetype MarkdownTextBlock::joinedLength(std::span<const MarkdownRange> ranges)
{
    // the lines joined with one character between them
    qsizetype length = ranges.empty() ? 0 : qsizetype(ranges.size()) - 1;
    for (const MarkdownRange &line : ranges)
        length += line.length;
    return length;
}

// origin is the block's top left corner in the painter's coordinates; exposed is in those same
// coordinates, and a null one means the whole block is drawn.
void MarkdownTextBlock::paint(QPainter &painter, QPointF origin, int width, const ThemeManager &theme,
                              const QRectF &exposed)
{
    // Makes sure the lines exist for this width and accent; it costs little when they do.
    height(width, theme.accentColor());
    const QMargins pad = padding();
    painter.save();
    painter.translate(origin);
    if (m_kind == MarkdownBlock::Kind::horizontalRule) {
        painter.fillRect(QRect(0, pad.top(), width, 1), withOpacity(theme.mutedColor(), 0.3));
        painter.restore();
        return;
    }
    const QColor accent = theme.accentColor();
    if (m_kind == MarkdownBlock::Kind::blockquote)
        painter.fillRect(QRect(0, 0, quoteBar, m_height), accent);
    const QFont numberFont = monoCardFont(13, QFont::Medium);
    for (std::size_t i = 0; i < m_lines.size() && i < m_itemTops.size(); ++i) {
        const ItemLines &lines = m_lines[i];
        const qreal top = m_itemTops[i];
        if (m_kind == MarkdownBlock::Kind::bulletList) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawEllipse(QRectF(listIndent, top + 6, bulletSide, bulletSide));
        } else if (m_kind == MarkdownBlock::Kind::numberedList) {
            painter.setFont(numberFont);
            painter.setPen(accent);
            const Piece *firstPiece = lines.pieces.empty() ? nullptr : &lines.pieces.front();
            // Puts the number on the baseline of the item's first line. 12 stands in when there is
            // no line to ask.
            const qreal ascent = firstPiece && firstPiece->lineCount ? firstPiece->layout->lineAt(firstPiece->firstLine).ascent() : 12;
            const QFontMetricsF metrics(numberFont);
            const QString &marker = m_items[i].marker;
            // Right aligned in the number column, so the dots line up: a marker 14 wide starts at
            // 8 + 20 - 14 = 14.
            painter.drawText(QPointF(listIndent + numberWidth - metrics.horizontalAdvance(marker), top + ascent),
                             marker);
        }
        painter.setPen(m_color.resolve(theme));
        const QPointF at(textLeft(), top);
        // Only the pieces and lines in the exposed rows of a long text.
        const qreal from = exposed.isNull() ? -1e18 : exposed.top() - origin.y() - top;
        const qreal to = exposed.isNull() ? 1e18 : exposed.bottom() + 1 - origin.y() - top;
        for (const Piece &piece : lines.pieces) {
            // The count is tested first, as a piece without lines has no first line to ask for its
            // position.
            if (piece.lineCount == 0 || piece.bottom < from || piece.layout->lineAt(piece.firstLine).y() > to)
                continue;
            if (piece.firstLine == 0 && piece.lineCount == piece.layout->lineCount() && lines.pieces.size() == 1) {
                // Drawn with the glyphs of its layout, which go once drawn
                // unless the block keeps them.
                if (!m_keepsGlyphs)
                    piece.layout->setCacheEnabled(false);
                piece.layout->draw(&painter, at);
                continue;
            }
            for (int j = piece.firstLine; j < piece.firstLine + piece.lineCount; ++j) {
                const QTextLine line = piece.layout->lineAt(j);
                if (line.y() + line.height() >= from && line.y() <= to)
                    line.draw(&painter, at);
            }
        }
    }
    painter.restore();
}

// The widget paints the rounded panel itself and its children lie on top of it, which is why the
// viewport does not fill its background. Without scroll bars the view shows the code at its full
// height.
MarkdownCodeBlock::MarkdownCodeBlock(ThemeManager &theme, const MarkdownBlock &block, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_view(new StyledTextView(theme))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(0);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->viewport()->setAutoFillBackground(false); // on the code panel
    auto *codeBox = new QWidget;
    auto *codeLayout = new QVBoxLayout(codeBox);
    codeLayout->setContentsMargins(4, 12, 4, 12);
    codeLayout->addWidget(m_view);
    column->addWidget(codeBox);
    setBlock(block);
    // update() has several overloads; this picks the one without arguments.
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// Takes another code block in place, so a streamed reply keeps its view. A block of another kind
// is ignored.
void MarkdownCodeBlock::setBlock(const MarkdownBlock &block)
{
    const auto *code = block.as<MarkdownBlock::CodeBlock>();
    if (!code)
        return;
    const QString language = code->language.value_or(QString());
    // The bar exists only while there is a language. It is made when one first appears, removed
    // when the language goes, and otherwise just gets the new name.
    if (!language.isEmpty() && !m_bar) {
        m_bar = new PaintedBox([](QPainter &p, const QRectF &r) { p.fillRect(r, withOpacity(Qt::black, 0.3)); });
        auto *row = new QHBoxLayout(m_bar);
        row->setContentsMargins(12, 8, 12, 8);
        m_badge = new LanguageBadge(*m_theme, language);
        row->addWidget(m_badge);
        row->addStretch(1);
        m_copy = new CardButton(*m_theme, u"doc.on.doc"_qs, u"Copy"_qs);
        m_copy->setForeground(CardColor::role(ThemeColorRole::muted));
        // Copies the block's code and changes no label.
        connect(m_copy, &QAbstractButton::clicked, this, [this] {
            // Reads m_code at the click and not when the bar is made, so the button copies the
            // newest code after any number of updates.
            if (QClipboard *clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(m_code);
            }
        });
        row->addWidget(m_copy);
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_bar);
    } else if (language.isEmpty() && m_bar) {
        // Deleting the bar deletes the badge and the button in it, so their pointers must go too;
        // the test of m_badge below relies on that.
        delete m_bar;
        m_bar = nullptr;
        m_badge = nullptr;
        m_copy = nullptr;
    } else if (m_badge) {
        m_badge->setLanguage(language);
    }
    // A view without lines is filled even if the code is empty, since an empty m_code would
    // otherwise look unchanged and the view would stay at no lines.
    if (code->code != m_code || m_view->lineCount() == 0) {
        // Code that grew at its end makes only its lines from the old last one on.
        const qsizetype lastStart = m_code.lastIndexOf(u'\n') + 1;
        const qsizetype from = m_view->lineCount() - 1;
        const bool grew = lastStart > 0 && code->code.size() >= lastStart
                          && QStringView(code->code).first(lastStart) == QStringView(m_code).first(lastStart);
        m_code = code->code;
        if (grew) {
            std::vector<CodeLine> lines;
            int number = int(from);
            for (const QStringView piece : QStringView(m_code).sliced(lastStart).split(u'\n'))
                lines.push_back(CodeLine{piece.toString(), CardColor::role(ThemeColorRole::text), CardColor::clear(), {++number, 0}});
            m_view->replaceLinesFrom(from, std::move(lines));
        } else {
            m_view->setText(m_code);
        }
        // The box around the view tells the layout at once, so the block's
        // size hint is its new one before the next layout pass.
        m_view->parentWidget()->updateGeometry();
    }
    updateGeometry();
}

void MarkdownCodeBlock::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by the 6 that the outer layout leaves above and below, so the panel ends where the bar
    // and the code do.
    const QRectF box = QRectF(rect()).adjusted(0, 6, 0, -6);
    paintContinuousBox(painter, box, 8, codePanelColor, withOpacity(m_theme->mutedColor(), 0.2));
}

MarkdownBlocksArea::MarkdownBlocksArea(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    forgetOtherWidths();
    // An interval of 0 on a single-shot timer runs one slice when the event loop comes round.
    // measureSlice() starts it again while work is left, so input and painting get their turn in
    // between.
    m_measuring.setSingleShot(true);
    m_measuring.setInterval(0);
    connect(&m_measuring, &QTimer::timeout, this, &MarkdownBlocksArea::measureSlice);
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] {
        // Lines take the new fonts and colours; heights are measured again.
        m_texts.clear();
        for (qsizetype i = 0; i < count(); ++i) {
            Slot &slot = m_slots[std::size_t(i)];
            // m_unmeasured counts the slots that are not exact, so it goes up only for a slot that
            // was. Code slots stay exact.
            if (!isCode(i) && slot.exact) {
                slot.exact = false;
                ++m_unmeasured;
            }
        }
        scheduleMeasuring();
        update();
    });
}

// Lets code blocks have a height without making a view for each. The index must be that of a code
// block.
int MarkdownBlocksArea::codeHeight(qsizetype index) const
{
    // The code view's height is its fixed parts and one line height per line:
    // both are read once from a view of one line.
    static std::array<std::optional<int>, 2> fixedParts;
    static int lineHeight = 0;
    const bool titled = m_document.ranges(index)[0].length > 0;
    const qsizetype lines = m_document.codeLineCount(index);
    // One entry for blocks with a language bar and one for those without, as the bar adds to the
    // fixed height.
    auto &fixed = fixedParts[titled ? 1 : 0];
    if (!fixed && !m_theme)
        return int(std::min<qint64>(36 + 16 * qint64(lines), QWIDGETSIZE_MAX));
    if (!fixed) {
        // Made just to be measured and gone at the end of the scope. The language and the single
        // line of code are samples: what counts is whether there is a bar and that there is one
        // line to take off.
        MarkdownCodeBlock one(*m_theme, MarkdownBlock::codeBlock(titled ? std::optional(u"sh"_qs) : std::nullopt, u"x"_qs));
        lineHeight = one.codeView()->lineHeight();
        fixed = one.sizeHint().height() - lineHeight;
    }
    // Fixed parts of 60 and a line height of 16 make 60 + 160 = 220 for ten lines. The sum is done
    // in 64 bits and capped, as a very long block could pass what a widget or an int can hold.
    return int(std::min<qint64>(*fixed + qint64(lines) * lineHeight, QWIDGETSIZE_MAX));
}

int MarkdownBlocksArea::estimate(qsizetype index, int width) const
{
    return isCode(index) ? codeHeight(index) : textEstimate(index, width);
}

// Most blocks are estimated from the slot alone, without going to the document. Lists need the
// length of each item, and a stored length of longLength means that or more, so both read the
// document again.
int MarkdownBlocksArea::textEstimate(qsizetype index, int width) const
{
    const Slot &slot = m_slots[std::size_t(index)];
    const MarkdownBlock::Kind kind = slot.blockKind();
    if (kind == MarkdownBlock::Kind::bulletList || kind == MarkdownBlock::Kind::numberedList
        || slot.length == Slot::longLength)
        return MarkdownTextBlock::estimatedHeight(m_document, index, width);
    return MarkdownTextBlock::estimatedHeight(kind, int(slot.level), slot.length, width);
}

void MarkdownBlocksArea::forgetOtherWidths() const
{
    // A width of -1 marks an entry as unused; the loops that keep these totals up to date skip it.
    m_otherWidths.fill({-1, 0});
}

void MarkdownBlocksArea::setDocument(const MarkdownDocument &document)
{
    // Blocks equal at the start and at the end keep what is known of them: a
    // document parsed on from this one says how many it kept at the start.
    const qsizetype oldCount = count();
    const qsizetype newCount = document.blockCount();
    // With 10 old and 12 new blocks of which the first 9 are the same, and none at the end, the
    // old middle is 1, the new middle 3 and the shift 2.
    qsizetype prefix = std::min({document.blocksKeptFrom(m_document), oldCount, newCount});
    while (prefix < oldCount && prefix < newCount && document.sameBlock(prefix, m_document, prefix))
        ++prefix;
    qsizetype suffix = 0;
    // Bounded by what the prefix left over, so no block is counted both at the start and at the
    // end.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && document.sameBlock(newCount - 1 - suffix, m_document, oldCount - 1 - suffix))
        ++suffix;
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    const qsizetype shift = newMiddle - oldMiddle;
    // The estimates at other widths take the changed blocks' new heights.
    for (auto &[inner, height] : m_otherWidths) {
        // Taken off before m_document and the slots change, because otherWidthHeight() reads both.
        // The new blocks' heights are added once the slots are filled, further down.
        for (qsizetype i = prefix; i < prefix + oldMiddle && inner >= 0; ++i)
            height -= otherWidthHeight(i, inner);
    }
    m_document = document;

    // Lines and views of the blocks after the change move with them; a text
    // block or code view in the changed part takes the newer block at its
    // place (a growing text lays out again only what it gained).
    std::unordered_map<qsizetype, std::unique_ptr<MarkdownTextBlock>> texts;
    for (auto &[index, text] : m_texts) {
        if (index < prefix) {
            texts.emplace(index, std::move(text));
        } else if (index >= prefix + oldMiddle) {
            // An unchanged block after the change keeps its lines and just gets its new index.
            texts.emplace(index + shift, std::move(text));
        } else if (index < prefix + newMiddle && m_document.kind(index) != MarkdownBlock::Kind::codeBlock) {
            // Works from the new document, which is why m_document is replaced first. Text blocks
            // that find no place here are freed when m_texts is replaced.
            text->setBlock(m_document, index);
            texts.emplace(index, std::move(text));
        }
    }
    m_texts = std::move(texts);
    // Only the last block is expected to be drawn again and again as it grows, so it alone keeps
    // its glyphs.
    for (auto &[index, text] : m_texts)
        text->setKeepsGlyphs(index == newCount - 1);
    std::unordered_map<qsizetype, MarkdownCodeBlock *> codes;
    for (auto [index, view] : m_codes) {
        if (index < prefix) {
            codes.emplace(index, view);
        } else if (index >= prefix + oldMiddle) {
            codes.emplace(index + shift, view);
        } else if (index < prefix + newMiddle && m_document.kind(index) == MarkdownBlock::Kind::codeBlock) {
            view->setBlock(m_document.block(index));
            codes.emplace(index, view);
        } else {
            // The map holds plain pointers to child widgets, so a view without a place must be
            // deleted here or it would stay on screen.
            delete view;
        }
    }
    m_codes = std::move(codes);

    // The old slots leave the count before they are overwritten or erased; the loop that fills the
    // new ones adds them again.
    for (qsizetype i = prefix; i < prefix + oldMiddle; ++i)
        m_unmeasured -= m_slots[std::size_t(i)].exact ? 0 : 1;
    // Slots are inserted or erased at the end of the middle part, so those of the unchanged blocks
    // after it keep their measured heights.
    const auto at = m_slots.begin() + prefix;
    if (shift > 0)
        m_slots.insert(at + oldMiddle, std::size_t(shift), Slot{});
    else if (shift < 0)
        m_slots.erase(at + newMiddle, at + oldMiddle);
    for (qsizetype i = prefix; i < prefix + newMiddle; ++i) {
        Slot &slot = m_slots[std::size_t(i)];
        slot.kind = quint32(m_document.kind(i));
        slot.level = quint32(std::clamp(m_document.level(i), 0, 7));
        const qsizetype length = isCode(i) ? 0 : MarkdownTextBlock::joinedLength(m_document.ranges(i));
        slot.length = quint32(std::min<qsizetype>(length, Slot::longLength));
        slot.exact = isCode(i);
        // A text block gets 0 while no width is known; target() estimates it at the first width. A
        // code block's height does not depend on the width and is exact at once.
        slot.height = slot.exact || m_width >= 0 ? clampedHeight(estimate(i, m_width)) : 0;
        m_unmeasured += slot.exact ? 0 : 1;
    }
    m_changed = newMiddle;
    // The changed blocks are measured first, as they are likely the ones being read.
    m_nextToMeasure = prefix;
    topsChangedFrom(prefix);
    for (auto &[inner, height] : m_otherWidths) {
        for (qsizetype i = prefix; i < prefix + newMiddle && inner >= 0; ++i)
            height += otherWidthHeight(i, inner);
    }
    updateGeometry();
    // Comes after topsChangedFrom(), since blockRect() needs the new tops.
    placeCodeViews();
    scheduleMeasuring();
    update();
}

// Sets the width the slots' heights are for and estimates all text blocks anew. Laid out text
// stays in m_texts: its height() sees the other width and lays out again when asked.
void MarkdownBlocksArea::target(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    m_unmeasured = 0;
    for (qsizetype i = 0; i < count(); ++i) {
        Slot &slot = m_slots[std::size_t(i)];
        if (isCode(i))
            continue; // the same at every width
        slot.height = clampedHeight(textEstimate(i, width));
        slot.exact = false;
        ++m_unmeasured;
    }
    topsChangedFrom(0);
    forgetOtherWidths();
    scheduleMeasuring();
}

// Puts the real height of a block into its slot and returns whether it changed; the caller then
// tells the layout. keepLines keeps the laid out text for drawing, while a block measured off
// screen gives it up and keeps just the height.
bool MarkdownBlocksArea::measure(qsizetype index, bool keepLines)
{
    Slot &slot = m_slots[std::size_t(index)];
    int height = slot.height;
    if (isCode(index)) {
        const auto view = m_codes.find(index);
        // A view that exists is asked itself; without one the height comes from the line count.
        height = view != m_codes.end() ? view->second->sizeHint().height() : codeHeight(index);
    } else {
        const QColor accent = m_theme ? m_theme->accentColor() : QColor(Qt::blue);
        if (const auto laidOut = m_texts.find(index); laidOut != m_texts.end()) {
            height = laidOut->second->height(m_width, accent);
        } else {
            auto text = std::make_unique<MarkdownTextBlock>(m_document.block(index));
            text->setKeepsGlyphs(index == count() - 1);
            height = text->height(m_width, accent);
            // The last block is the one a streamed reply grows.
            if (keepLines || index == count() - 1)
                m_texts.emplace(index, std::move(text));
        }
    }
    if (!slot.exact) {
        slot.exact = true;
        --m_unmeasured;
    }
    // Clamped before the comparison, as the slot holds a clamped height: a block above the limit
    // would otherwise count as changed on each call.
    height = int(clampedHeight(height));
    if (height == int(slot.height))
        return false;
    for (auto &[inner, total] : m_otherWidths) {
        // Code is as high at any width, so the totals at other widths change by the same amount:
        // from 200 to 216 adds 16. Text there stays at its own estimate.
        if (isCode(index) && inner >= 0)
            total += height - int(slot.height);
    }
    slot.height = quint32(height);
    // The block's own top does not depend on its height, so the tops go stale from the next one
    // on.
    topsChangedFrom(index + 1);
    return true;
}

void MarkdownBlocksArea::scheduleMeasuring()
{
    // Can be called at any time: it does nothing when all is measured, no width is set, the widget
    // is hidden or a slice is already waiting.
    if (m_unmeasured > 0 && m_width >= 0 && isVisible() && !m_measuring.isActive())
        m_measuring.start();
}

// Measures blocks off screen for a few milliseconds, from where the last slice
// stopped (a changed block first), so the reply's height comes right soon
// without holding up the event loop.
void MarkdownBlocksArea::measureSlice()
{
    // Checked again, as the widget may have been hidden or the document replaced since the timer
    // was started.
    if (!isVisible() || m_width < 0 || m_unmeasured == 0)
        return;
    QElapsedTimer clock;
    clock.start();
    const qint64 before = totalHeight();
    const qsizetype count = this->count();
    bool changed = false;
    // seen limits a slice to one round over the blocks, while m_nextToMeasure lets the next slice
    // go on where this one stopped.
    for (qsizetype seen = 0; m_unmeasured > 0 && seen < count; ++seen) {
        if (m_nextToMeasure >= count)
            m_nextToMeasure = 0;
        const qsizetype index = m_nextToMeasure++;
        if (m_slots[std::size_t(index)].exact)
            continue;
        changed |= measure(index, false);
        // Looked at after a block is measured, so each slice gets at least one done even if that
        // block alone takes longer than the slice.
        if (clock.elapsed() >= sliceMs)
            break;
    }
    // One notice for the whole slice. If the heights changed but cancel out, the widget's size
    // stays and only the code views have to move.
    if (changed && totalHeight() != before)
        heightsChanged();
    else if (changed)
        placeCodeViews();
    scheduleMeasuring();
}

void MarkdownBlocksArea::heightsChanged()
{
    updateGeometry();
    placeCodeViews();
    update();
}

void MarkdownBlocksArea::topsChangedFrom(qsizetype index) const
{
    // m_staleTops is the first index whose top may be wrong, so it can only go down here. An index
    // of count() means that just the total is stale.
    m_staleTops = std::min(m_staleTops, index);
}

void MarkdownBlocksArea::updateTops() const
{
    const qsizetype n = count();
    // n + 1, set at the end, means nothing is stale. n itself does not return here, as the total
    // still has to be summed.
    if (m_staleTops > n)
        return;
    // Rounded up, so a last group that is not full has a top as well. One top per group keeps the
    // list short; top() adds the few heights within the group.
    m_groupTops.resize(std::size_t((n + topsGroup - 1) / topsGroup));
    // A group's top depends on the blocks before it only: the last group
    // starting before the first stale top is still right.
    const qsizetype from = m_staleTops > 0 ? (m_staleTops - 1) / topsGroup * topsGroup : 0;
    qint64 y = from == 0 ? 0 : m_groupTops[std::size_t(from / topsGroup)];
    for (qsizetype i = from; i < n; ++i) {
        if (i % topsGroup == 0)
            m_groupTops[std::size_t(i / topsGroup)] = y;
        y += m_slots[std::size_t(i)].height;
    }
    // Set even if only the last block changed, as the loop runs to the end from any start.
    m_total = y;
    m_staleTops = n + 1;
}

// Takes 0 to count(); top(count()) is the total height. If the count is a multiple of topsGroup,
// that index begins a group that does not exist, and m_total answers for it.
qint64 MarkdownBlocksArea::top(qsizetype index) const
{
    updateTops();
    const qsizetype from = index / topsGroup * topsGroup;
    qint64 y = from < count() ? m_groupTops[std::size_t(from / topsGroup)] : m_total;
    for (qsizetype i = from; i < index; ++i)
        y += m_slots[std::size_t(i)].height;
    return y;
}

qint64 MarkdownBlocksArea::totalHeight() const
{
    updateTops();
    return m_total;
}

// The blocks that meet the rows from y up to bottom, as first and one past the last. Rows count
// from the first block's top, without the margin of 10 above it.
std::pair<qsizetype, qsizetype> MarkdownBlocksArea::blocksIn(qint64 y, qint64 bottom) const
{
    updateTops();
    const qsizetype n = count();
    // The first block whose top is below y: in the group before the first whose top is.
    const auto group = std::upper_bound(m_groupTops.begin(), m_groupTops.end(), y);
    qsizetype first = std::max<qsizetype>(0, group - m_groupTops.begin() - 1) * topsGroup;
    qint64 at = first < n ? m_groupTops[std::size_t(first / topsGroup)] : m_total;
    while (first < n && at <= y)
        at += m_slots[std::size_t(first++)].height;
    // Then the first from there whose top is at bottom or below.
    qsizetype last = first;
    while (last < n && at < bottom)
        at += m_slots[std::size_t(last++)].height;
    // The search stops one past the block that holds y, hence first - 1. With three blocks of 50
    // and the rows 60 to 120, first ends at 2 and last at 3, which gives blocks 1 and 2. A y above
    // all blocks gives 0.
    return {std::max<qsizetype>(0, first - 1), last};
}

QRect MarkdownBlocksArea::blockRect(qsizetype index) const
{
    if (index < 0 || index >= count())
        return {};
    // The margins of 12 and 10 are the same paintEvent() draws text with, and heightForWidth()
    // adds 20 for the space above and below; they have to change together.
    return QRect(12, int(10 + top(index)), std::max(0, m_width), m_slots[std::size_t(index)].height);
}

const MarkdownTextBlock *MarkdownBlocksArea::textBlock(qsizetype index)
{
    if (index < 0 || index >= count() || isCode(index))
        return nullptr;
    // measure() lays out at m_width, which may not be set yet if the widget was never shown or
    // resized.
    target(innerWidth(width()));
    if (measure(index, true))
        heightsChanged();
    // Present for sure, as measure() was told to keep the lines. The area owns the block and may
    // drop it later, for one in releaseFarLines(), so the pointer is not one to store.
    return m_texts.at(index).get();
}

MarkdownCodeBlock *MarkdownBlocksArea::codeBlock(qsizetype index)
{
    if (index < 0 || index >= count() || !isCode(index))
        return nullptr;
    if (const auto found = m_codes.find(index); found != m_codes.end())
        return found->second;
    auto *view = new MarkdownCodeBlock(*m_theme, m_document.block(index), this);
    // In the map before measure() runs, so that the height is taken from the view's own size hint.
    m_codes.emplace(index, view);
    view->setGeometry(blockRect(index));
    view->show();
    if (measure(index, false))
        heightsChanged();
    return view;
}

int MarkdownBlocksArea::heightForWidth(int width) const
{
    const int inner = innerWidth(width);
    // The current width uses the slots, where measured heights replace estimates as they come in.
    if (inner == m_width)
        return int(std::min<qint64>(20 + totalHeight(), QWIDGETSIZE_MAX));
    // Another width (a layout trying it, or before the first resize): estimated.
    auto known = std::find_if(m_otherWidths.begin(), m_otherWidths.end(), [&](const auto &at) { return at.first == inner; });
    if (known == m_otherWidths.end()) {
        qint64 height = 20;
        for (qsizetype i = 0; i < count(); ++i)
            height += otherWidthHeight(i, inner);
        // The entries are reused in turn, the oldest first. Their totals include the 20 for the
        // margins; setDocument() and measure() then keep them right by adding differences.
        known = m_otherWidths.begin() + qsizetype(m_oldestOtherWidth);
        m_oldestOtherWidth = (m_oldestOtherWidth + 1) % m_otherWidths.size();
        *known = {inner, height};
    }
    return int(std::min<qint64>(known->second, QWIDGETSIZE_MAX));
}

int MarkdownBlocksArea::otherWidthHeight(qsizetype index, int inner) const
{
    // A code slot's height is good for any width; text has to be estimated for this one.
    return isCode(index) ? m_slots[std::size_t(index)].height : textEstimate(index, inner);
}

QSize MarkdownBlocksArea::sizeHint() const
{
    // 480 stands in until the widget has a width.
    const int width = this->width() > 0 ? this->width() : 480;
    return {width, heightForWidth(width)};
}

void MarkdownBlocksArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone moves no line, so it needs no new estimates.
    if (event->size().width() != event->oldSize().width()) {
        target(innerWidth(width()));
        placeCodeViews();
    }
}

void MarkdownBlocksArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Measuring waits while the widget is hidden, so it is set going here. The width is taken
    // again for a widget that is shown without a resize.
    target(innerWidth(width()));
    placeCodeViews();
    scheduleMeasuring();
}

void MarkdownBlocksArea::paintEvent(QPaintEvent *event)
{
    if (!m_theme || count() == 0)
        return;
    target(innerWidth(width()));
    // The blocks on screen are laid out first; their heights move the ones below.
    const QRect exposed = event->rect();
    std::pair<qsizetype, qsizetype> range;
    bool changed = false;
    // Real heights can differ from the estimates and bring other blocks into view, so the range is
    // looked up again until nothing moves, three times at most to keep painting short.
    for (int pass = 0; pass < 3; ++pass) {
        // Takes off the margin of 10 above the first block; QRect::bottom() is the last row
        // within, so 1 is added to get the row after it.
        range = blocksIn(exposed.top() - 10, exposed.bottom() + 1 - 10);
        bool moved = false;
        // The result is joined with |= and not with ||, which would stop measuring at the first
        // block that changed and leave the others without lines to draw.
        for (qsizetype i = range.first; i < range.second; ++i)
            moved |= measure(i, true);
        changed |= moved;
        if (!moved)
            break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    bool codeMissing = false;
    for (qsizetype i = range.first; i < range.second; ++i) {
        if (const auto text = m_texts.find(i); text != m_texts.end())
            text->second->paint(painter, QPointF(12, 10 + top(i)), m_width, *m_theme, exposed);
        else if (!m_codes.contains(i))
            codeMissing = true;
    }
    painter.end();
    // Set before releaseFarLines() and the queued updateCodeViews(), which both keep what is near
    // this range.
    m_painted = range;
    releaseFarLines();
    if (changed)
        updateGeometry();
    // Views are not made or moved while painting.
    if ((codeMissing || changed || !m_codes.empty()) && !m_codeViewsPending) {
        // One queued call is enough for several paints in a row; updateCodeViews() clears the flag
        // when it runs.
        m_codeViewsPending = true;
        QMetaObject::invokeMethod(this, &MarkdownBlocksArea::updateCodeViews, Qt::QueuedConnection);
    }
}

void MarkdownBlocksArea::releaseFarLines()
{
    // Layouts pile up to this limit before any go, so that scrolling a little back and forth does
    // not lay out the same blocks again. The heights stay in the slots, so nothing moves.
    if (qsizetype(m_texts.size()) <= keptLayouts + (m_painted.second - m_painted.first))
        return;
    const qsizetype from = m_painted.first - keptLayouts / 2;
    const qsizetype to = m_painted.second + keptLayouts / 2;
    std::erase_if(m_texts, [&](const auto &item) { return item.first < from || item.first >= to; });
}

// Code blocks on screen (and one either side) get views; views far off go
// once there are more than a few.
void MarkdownBlocksArea::updateCodeViews()
{
    // Cleared first, so that a paint caused by the changes below can queue another call.
    m_codeViewsPending = false;
    const qsizetype from = std::max<qsizetype>(0, m_painted.first - 1);
    // The document may have become shorter since the paint, so the range is cut to the present
    // count.
    const qsizetype to = std::min(count(), m_painted.second + 1);
    for (qsizetype i = from; i < to; ++i) {
        if (isCode(i))
            codeBlock(i);
    }
    if (qsizetype(m_codes.size()) > keptCodeViews) {
        std::erase_if(m_codes, [&](const auto &item) {
            if (item.first >= from && item.first < to)
                return false;
            // The widget is deleted here, as erasing the entry only drops the pointer.
            delete item.second;
            return true;
        });
    }
    // Making a view can change its block's height and so the place of the views after it.
    placeCodeViews();
}

void MarkdownBlocksArea::placeCodeViews()
{
    if (m_width < 0)
        return;
    for (const auto &[index, view] : m_codes) {
        const QRect geometry = blockRect(index);
        // Left alone when already in place, as this runs after every paint while there are code
        // views.
        if (view->geometry() != geometry)
            view->setGeometry(geometry);
    }
}

} // namespace Pemrox
