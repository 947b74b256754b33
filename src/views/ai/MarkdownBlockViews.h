#pragma once

#include "session/Markdown.h"
#include "views/ai/InlineMarkdown.h"
#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <array>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Pemrox {

class CardButton;
class StyledTextView;
class LanguageBadge;
class PaintedBox;

// A heading, paragraph, list, quote or rule as painted text: the block's
// texts with the inline rules applied, wrapped at a width. Not a widget: the
// blocks area lays it out when it comes on screen (or to measure it) and
// paints it; lines are kept once per width until released. A long text is
// laid out in pieces of a few thousand characters, each starting where a line
// of the whole text starts, so a text that grows at its end (a streamed
// reply) lays out again only its last piece; the lines are the same as those
// of one layout of the whole text (text in scripts other than Latin is laid
// out whole).
class MarkdownTextBlock final
{
public:
    // Characters a piece's lines start in, and the grid its layout starts on.
    static constexpr qsizetype pieceChars = 4096;

    // One text of the block with what stands before it (list bullet or number).
    struct Item
    {
        QString marker; // "1." for numbered lists, "•" for bullets, else empty
        QString text;
    };
    // One laid-out line: its item, its characters in the item's text and its
    // place in the block.
    struct Line
    {
        std::size_t item = 0;
        qsizetype start = 0;
        qsizetype length = 0;
        QRectF rect;
        bool operator==(const Line &) const = default;
    };

    explicit MarkdownTextBlock(const MarkdownBlock &block);

    // Takes a newer version of the block; at the same width the pieces of
    // lines that its changes cannot reach stay laid out.
    void setBlock(const MarkdownBlock &block);
    // The same for a document's block, without making its text again when
    // it only grew at its end.
    void setBlock(const MarkdownDocument &document, qsizetype index);

    MarkdownBlock::Kind kind() const { return m_kind; }
    const std::vector<Item> &items() const { return m_items; }
    QFont baseFont() const { return m_font; }
    // The text formats of one item (fonts, colours, underline), code and links in accent.
    QList<QTextLayout::FormatRange> formats(std::size_t item, const QColor &accent) const;
    // Padding above and below the block.
    QMargins padding() const;

    // The height at a width, laying the lines out when they are not laid out at it.
    int height(int width, const QColor &accent);
    bool isLaidOut() const { return m_layoutWidth >= 0; }
    // The lines as laid out at the last height's width.
    std::vector<Line> lines() const;
    // Characters laid out by the last height(), for every piece laid out anew.
    qsizetype lastLaidOutChars() const { return m_laidOutChars; }
    // Drops the laid-out lines.
    void release();
    // Whether a layout of the whole text keeps its glyphs once drawn (the
    // block a streamed reply grows); else they go after the first drawing and
    // a later one shapes them again.
    void setKeepsGlyphs(bool keeps) { m_keepsGlyphs = keeps; }
    // Paints the block laid out at width with its top left at origin; with
    // an exposed rectangle (in the painter's coordinates) only the lines in it.
    void paint(QPainter &painter, QPointF origin, int width, const ThemeManager &theme, const QRectF &exposed = {});

    // The height of a document's block at a width from the lengths of its
    // texts and the fonts' average advance, without laying anything out.
    static int estimatedHeight(const MarkdownDocument &document, qsizetype index, int width);
    // The same for a block of one text (not a list) of length characters.
    static int estimatedHeight(MarkdownBlock::Kind kind, int level, qsizetype length, int width);
    // The length of a block's one text made of these ranges.
    static qsizetype joinedLength(std::span<const MarkdownRange> ranges);

private:
    // A run of an item's lines, from start to end: its layout holds the text
    // from offset to windowEnd, of which lineCount lines from firstLine on
    // are the piece's.
    struct Piece
    {
        qsizetype start = 0;
        qsizetype windowEnd = 0;
        qsizetype offset = 0;
        qsizetype end = 0;
        int firstLine = 0;
        int lineCount = 0;
        qreal bottom = 0; // below its last line, in the item
        qreal bottomBeforeLast = 0; // below the line before its last one
        std::unique_ptr<QTextLayout> layout;
    };
    struct ItemLines
    {
        InlineMarkdownParse inlines{false}; // the runs not drawn plain
        bool formatsKnown = false;
        bool whole = false; // laid out in one piece (text read right to left)
        std::vector<Piece> pieces;
        qreal height = 0;
        bool done = false;
    };

    int textLeft() const;
    void takeItems(const MarkdownBlock &block);
    // The item's text changed from one of wasSize characters, of which the
    // first kept stayed: keeps the pieces of lines that the change cannot reach.
    void textChanged(std::size_t item, qsizetype wasSize, qsizetype kept);
    // Lays out the item's text from the end of its kept pieces on.
    void layOutItem(std::size_t item, qreal textWidth);

    MarkdownBlock::Kind m_kind;
    int m_level = 0;
    std::vector<Item> m_items;
    QFont m_font;
    CardColor m_color = CardColor::role(ThemeColorRole::text);
    qreal m_lineSpacing = 0;
    QColor m_accent;
    std::vector<ItemLines> m_lines;
    std::vector<qreal> m_itemTops;
    int m_layoutWidth = -1;
    int m_height = 0;
    bool m_keepsGlyphs = false;
    qsizetype m_laidOutChars = 0;
};

// A fenced code block: the language bar with its copy button (only with a
// language), then the code unchanged in 12-point monospace, scrolling sideways.
class MarkdownCodeBlock final : public QWidget
{
public:
    MarkdownCodeBlock(ThemeManager &theme, const MarkdownBlock &block, QWidget *parent = nullptr);

    void setBlock(const MarkdownBlock &block);
    // The same for a document's block, without making its text again when
    // it only grew at its end.
    void setBlock(const MarkdownDocument &document, qsizetype index);
    QString code() const { return m_code; }
    LanguageBadge *badge() const { return m_badge; }
    CardButton *copyButton() const { return m_copy; } // null without a language
    StyledTextView *codeView() const { return m_view; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_code;
    PaintedBox *m_bar = nullptr;
    LanguageBadge *m_badge = nullptr;
    CardButton *m_copy = nullptr;
    StyledTextView *m_view;
};

// The blocks of a reply, stacked without spacing inside a padding of 12 left
// and right and 10 above and below, painted by this one widget. Every block's
// height is first estimated from its text; the blocks on screen are laid out
// exactly when painted and the rest measured in short slices while the event
// loop is free, so a long reply shows its first screen at once and its cost
// grows with its length. Only the blocks near the screen keep their lines
// and code blocks their views; the others are ranges of the document's text.
// A newer document keeps what is known of the blocks that did not change (a
// streamed reply measures only what it gained).
class MarkdownBlocksArea final : public QWidget
{
public:
    static constexpr int sliceMs = 4;
    // Text blocks that keep their laid-out lines, and code blocks their views,
    // beyond those on screen.
    static constexpr int keptLayouts = 32;
    static constexpr int keptCodeViews = 8;

    explicit MarkdownBlocksArea(ThemeManager &theme, QWidget *parent = nullptr);

    void setDocument(const MarkdownDocument &document);
    const MarkdownDocument &document() const { return m_document; }
    qsizetype count() const { return qsizetype(m_slots.size()); }
    // The block at index with its texts.
    MarkdownBlock block(qsizetype index) const { return m_document.block(index); }
    // The text block at index laid out at the current width; null for a code block.
    const MarkdownTextBlock *textBlock(qsizetype index);
    // The view of the code block at index, built when it has none; null for other blocks.
    MarkdownCodeBlock *codeBlock(qsizetype index);
    // Where the block is in the area at its width (its height exact once measured).
    QRect blockRect(qsizetype index) const;
    // Blocks the last setDocument found changed or new.
    qsizetype changedByLastUpdate() const { return m_changed; }
    // Every block's height is measured at the current width.
    bool isMeasured() const { return m_unmeasured == 0 && m_width >= 0; }
    // Text blocks holding laid-out lines, and code blocks with a view, now.
    qsizetype laidOutCount() const { return qsizetype(m_texts.size()); }
    qsizetype codeViewCount() const { return qsizetype(m_codes.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // A block's height, and what an estimate of it reads (a list's items, and
    // a text longer than the length field holds, are read from the document).
    struct Slot
    {
        static constexpr quint32 longLength = (1u << 26) - 1;
        quint32 height : 31 = 0;
        quint32 exact : 1 = 0;
        quint32 kind : 3 = 0; // a MarkdownBlock::Kind
        quint32 level : 3 = 0;
        quint32 length : 26 = 0; // of its one text, or longLength
        MarkdownBlock::Kind blockKind() const { return MarkdownBlock::Kind(kind); }
    };
    // Tops are kept for every topsGroup-th block; the others are summed from them.
    static constexpr qsizetype topsGroup = 64;

    static int innerWidth(int width) { return std::max(40, width - 24); }
    bool isCode(qsizetype index) const { return m_slots[std::size_t(index)].blockKind() == MarkdownBlock::Kind::codeBlock; }
    static quint32 clampedHeight(qint64 height) { return quint32(std::clamp<qint64>(height, 0, std::numeric_limits<int>::max())); }
    // A text block's estimated height at a width.
    int textEstimate(qsizetype index, int width) const;
    // A code block's height does not depend on the width; a text block's is estimated.
    int estimate(qsizetype index, int width) const;
    int codeHeight(qsizetype index) const;
    // Sets the width the heights are for; estimates all of them anew when it changed.
    void target(int width);
    // Measures one block exactly; true when its height changed.
    bool measure(qsizetype index, bool keepLines);
    void measureSlice();
    void scheduleMeasuring();
    void heightsChanged();
    // The tops from block index on are to be summed again.
    void topsChangedFrom(qsizetype index) const;
    void updateTops() const;
    qint64 top(qsizetype index) const;
    qint64 totalHeight() const;
    // The blocks that meet the rows from y to bottom, as first and one past the last.
    std::pair<qsizetype, qsizetype> blocksIn(qint64 y, qint64 bottom) const;
    void placeCodeViews();
    void updateCodeViews();
    void releaseFarLines();

    QPointer<ThemeManager> m_theme;
    MarkdownDocument m_document;
    std::vector<Slot> m_slots;
    int m_width = -1; // inner width the heights are for
    qsizetype m_unmeasured = 0;
    qsizetype m_nextToMeasure = 0;
    qsizetype m_changed = 0;
    std::unordered_map<qsizetype, std::unique_ptr<MarkdownTextBlock>> m_texts; // text blocks holding lines
    std::unordered_map<qsizetype, MarkdownCodeBlock *> m_codes; // code blocks with a view
    std::pair<qsizetype, qsizetype> m_painted{0, 0};
    mutable std::vector<qint64> m_groupTops; // top of every topsGroup-th block below the padding
    mutable qint64 m_total = 0;
    mutable qsizetype m_staleTops = 0; // the first block whose top is to be summed again
    // The estimated height at a few widths not targeted (a layout tries
    // some), each with its width, the oldest replaced first.
    mutable std::array<std::pair<int, qint64>, 4> m_otherWidths;
    mutable std::size_t m_oldestOtherWidth = 0;
    void forgetOtherWidths() const;
    // A block's height in the estimate at a width not targeted.
    int otherWidthHeight(qsizetype index, int inner) const;
    QTimer m_measuring;
    bool m_codeViewsPending = false;
};

} // namespace Pemrox
