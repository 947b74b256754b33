#pragma once

#include "session/Markdown.h"
#include "views/ai/InlineMarkdown.h"
#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace Pemrox {

class CardButton;
class StyledTextView;
class LanguageBadge;
class PaintedBox;

// A heading, paragraph, list, quote or rule as painted text: the block's
// texts with the inline rules applied, wrapped at a width. Not a widget: the
// blocks area lays it out when it comes on screen (or to measure it) and
// paints it; lines are kept once per width until released.
class MarkdownTextBlock final
{
public:
    // One text of the block with what stands before it (list bullet or number).
    struct Item
    {
        QString marker; // "1." for numbered lists, "•" for bullets, else empty
        QString text;
    };

    explicit MarkdownTextBlock(const MarkdownBlock &block);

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
    // Drops the laid-out lines.
    void release();
    // Paints the block laid out at width with its top left at origin.
    void paint(QPainter &painter, QPointF origin, int width, const ThemeManager &theme);

    // The height of a block at a width from the lengths of its texts and the
    // fonts' average advance, without laying anything out.
    static int estimatedHeight(const MarkdownBlock &block, int width);

private:
    int textLeft() const;

    MarkdownBlock::Kind m_kind;
    int m_level = 0;
    std::vector<Item> m_items;
    QFont m_font;
    CardColor m_color = CardColor::role(ThemeColorRole::text);
    qreal m_lineSpacing = 0;
    std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    std::vector<qreal> m_itemTops;
    int m_layoutWidth = -1;
    int m_height = 0;
};

// A fenced code block: the language bar with its copy button (only with a
// language), then the code unchanged in 12-point monospace, scrolling sideways.
class MarkdownCodeBlock final : public QWidget
{
public:
    MarkdownCodeBlock(ThemeManager &theme, const MarkdownBlock &block, QWidget *parent = nullptr);

    void setBlock(const MarkdownBlock &block);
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
// and code blocks their views. A newer block list keeps what it knows of the
// blocks that did not change (a streamed reply measures only what it gained).
class MarkdownBlocksArea final : public QWidget
{
public:
    static constexpr int sliceMs = 4;
    // Text blocks that keep their laid-out lines, and code blocks their views,
    // beyond those on screen.
    static constexpr int keptLayouts = 128;
    static constexpr int keptCodeViews = 8;

    explicit MarkdownBlocksArea(ThemeManager &theme, QWidget *parent = nullptr);

    void setBlocks(const QList<MarkdownBlock> &blocks);
    qsizetype count() const { return m_blocks.size(); }
    const MarkdownBlock &block(qsizetype index) const { return m_blocks[index]; }
    // The text block at index laid out at the current width; null for a code block.
    const MarkdownTextBlock *textBlock(qsizetype index);
    // The view of the code block at index, built when it has none; null for other blocks.
    MarkdownCodeBlock *codeBlock(qsizetype index);
    // Where the block is in the area at its width (its height exact once measured).
    QRect blockRect(qsizetype index) const;
    // Blocks the last setBlocks found changed or new.
    qsizetype changedByLastUpdate() const { return m_changed; }
    // Every block's height is measured at the current width.
    bool isMeasured() const { return m_unmeasured == 0 && m_width >= 0; }
    // Text blocks holding laid-out lines, and code blocks with a view, now.
    qsizetype laidOutCount() const { return qsizetype(m_laidOut.size()); }
    qsizetype codeViewCount() const { return qsizetype(m_codeViews.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Slot
    {
        int height = 0;
        bool exact = false;
        std::unique_ptr<MarkdownTextBlock> text; // while laid out
        MarkdownCodeBlock *code = nullptr;        // while near the screen
    };

    static int innerWidth(int width) { return std::max(40, width - 24); }
    // A code block's height does not depend on the width; a text block's is estimated.
    int estimate(const MarkdownBlock &block, int width) const;
    int codeHeight(const MarkdownBlock &block) const;
    void rebuildIndexes();
    // Sets the width the heights are for; estimates all of them anew when it changed.
    void target(int width);
    // Measures one block exactly; true when its height changed.
    bool measure(qsizetype index, bool keepLines);
    void measureSlice();
    void scheduleMeasuring();
    void heightsChanged();
    void updateTops() const;
    qint64 top(qsizetype index) const;
    qint64 totalHeight() const;
    // The blocks that meet the rows from y to bottom, as first and one past the last.
    std::pair<qsizetype, qsizetype> blocksIn(qint64 y, qint64 bottom) const;
    void placeCodeViews();
    void updateCodeViews();
    void releaseFarLines();

    QPointer<ThemeManager> m_theme;
    QList<MarkdownBlock> m_blocks;
    std::vector<Slot> m_slots;
    int m_width = -1; // inner width the heights are for
    qsizetype m_unmeasured = 0;
    qsizetype m_nextToMeasure = 0;
    qsizetype m_changed = 0;
    std::vector<qsizetype> m_laidOut; // text blocks holding lines
    std::vector<qsizetype> m_codeViews; // code blocks with a view
    std::pair<qsizetype, qsizetype> m_painted{0, 0};
    mutable std::vector<qint64> m_tops; // top of each block below the padding, then the total
    mutable bool m_topsValid = false;
    mutable std::pair<int, int> m_otherWidth{-1, 0}; // an estimate at a width not targeted
    QTimer m_measuring;
    bool m_inPaint = false;
    bool m_codeViewsPending = false;
};

} // namespace Pemrox
