#pragma once

#include "session/Markdown.h"
#include "views/ai/InlineMarkdown.h"
#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <memory>
#include <vector>

namespace Pemrox {

class CardButton;
class CodeLinesView;
class LanguageBadge;
class PaintedBox;

// A view of one markdown block that can take a newer block of the same kind.
class MarkdownBlockView : public QWidget
{
public:
    using QWidget::QWidget;
    virtual MarkdownBlock::Kind kind() const = 0;
    virtual void setBlock(const MarkdownBlock &block) = 0;
};

// A heading, paragraph, list, quote or rule, painted from laid-out text:
// the block's texts with the inline rules applied, wrapped at the width.
// Lines are laid out once per width and theme.
class MarkdownTextBlock final : public MarkdownBlockView
{
public:
    // One text of the block with what stands before it (list bullet or number).
    struct Item
    {
        QString marker; // "1." for numbered lists, "•" for bullets, else empty
        QString text;
    };

    MarkdownTextBlock(ThemeManager &theme, const MarkdownBlock &block, QWidget *parent = nullptr);

    MarkdownBlock::Kind kind() const override { return m_kind; }
    void setBlock(const MarkdownBlock &block) override;
    const std::vector<Item> &items() const { return m_items; }
    QFont baseFont() const { return m_font; }
    // The text formats of one item as laid out (fonts, colours, underline).
    QList<QTextLayout::FormatRange> formats(std::size_t item) const;
    // Padding above and below the block.
    QMargins padding() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textLeft() const;
    void layout(int width) const;
    void invalidate();

    QPointer<ThemeManager> m_theme;
    MarkdownBlock::Kind m_kind;
    int m_level = 0;
    std::vector<Item> m_items;
    QFont m_font;
    CardColor m_color = CardColor::role(ThemeColorRole::text);
    qreal m_lineSpacing = 0;
    mutable std::vector<std::unique_ptr<QTextLayout>> m_layouts;
    mutable std::vector<qreal> m_itemTops;
    mutable int m_layoutWidth = -1;
    mutable int m_height = 0;
};

// A fenced code block: the language bar with its copy button (only with a
// language), then the code unchanged in 12-point monospace, scrolling sideways.
class MarkdownCodeBlock final : public MarkdownBlockView
{
public:
    MarkdownCodeBlock(ThemeManager &theme, const MarkdownBlock &block, QWidget *parent = nullptr);

    MarkdownBlock::Kind kind() const override { return MarkdownBlock::Kind::codeBlock; }
    void setBlock(const MarkdownBlock &block) override;
    QString code() const { return m_code; }
    LanguageBadge *badge() const { return m_badge; }
    CardButton *copyButton() const { return m_copy; } // null without a language
    CodeLinesView *codeView() const { return m_view; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_code;
    PaintedBox *m_bar = nullptr;
    LanguageBadge *m_badge = nullptr;
    CardButton *m_copy = nullptr;
    CodeLinesView *m_view;
};

// The blocks of a reply, one view each, stacked without spacing inside a
// padding of 12 left and right and 10 above and below. A newer block list
// keeps the views of the blocks that did not change, updates the changed
// ones of the same kind in place and builds only the new ones; heights are
// measured per block and summed, so a long reply grows at the cost of its
// changed blocks.
class MarkdownBlocksArea final : public QWidget
{
public:
    explicit MarkdownBlocksArea(ThemeManager &theme, QWidget *parent = nullptr);

    void setBlocks(const QList<MarkdownBlock> &blocks);
    qsizetype count() const { return qsizetype(m_views.size()); }
    MarkdownBlockView *view(qsizetype index) const { return m_views[std::size_t(index)]; }
    // Views built (not kept or updated) by the last setBlocks, for tests and benchmarks.
    qsizetype builtByLastUpdate() const { return m_built; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    MarkdownBlockView *make(const MarkdownBlock &block);
    void place();
    static int heightOf(const QWidget *view, int width);

    QPointer<ThemeManager> m_theme;
    QList<MarkdownBlock> m_blocks;
    std::vector<MarkdownBlockView *> m_views;
    qsizetype m_built = 0;
    mutable std::pair<int, int> m_heightForWidth{-1, 0};
};

} // namespace Pemrox
