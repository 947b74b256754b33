#include "views/ai/MarkdownBlockViews.h"

#include "views/ai/AIViewParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CodeLinesView.h"
#include "views/kit/PaintedBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

namespace {

constexpr int listIndent = 8;
constexpr int markerGap = 8;
constexpr int numberWidth = 20;
constexpr int bulletSide = 5;
constexpr int quoteBar = 3;
constexpr int quoteIndent = 12;
constexpr int itemSpacing = 4;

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

} // namespace

MarkdownTextBlock::MarkdownTextBlock(ThemeManager &theme, const MarkdownBlock &block, QWidget *parent)
    : MarkdownBlockView(parent)
    , m_theme(&theme)
    , m_kind(block.kind())
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setBlock(block);
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] {
        invalidate();
        update();
    });
}

void MarkdownTextBlock::setBlock(const MarkdownBlock &block)
{
    m_kind = block.kind();
    m_items.clear();
    m_lineSpacing = 4;
    m_color = CardColor::role(ThemeColorRole::text);
    m_font = cardFont(13);
    if (const auto *heading = block.as<MarkdownBlock::Heading>()) {
        m_level = heading->level;
        m_font = cardFont(headingSize(heading->level), QFont::Bold);
        m_lineSpacing = 0;
        m_items.push_back({{}, heading->text});
    } else if (const auto *paragraph = block.as<MarkdownBlock::Paragraph>()) {
        m_items.push_back({{}, paragraph->text});
    } else if (const auto *bullets = block.as<MarkdownBlock::BulletList>()) {
        for (const QString &item : bullets->items)
            m_items.push_back({u"•"_qs, item});
    } else if (const auto *numbered = block.as<MarkdownBlock::NumberedList>()) {
        long long number = 0;
        for (const QString &item : numbered->items)
            m_items.push_back({QString::asprintf("%lld", ++number) + u'.', item});
    } else if (const auto *quote = block.as<MarkdownBlock::Blockquote>()) {
        m_font.setItalic(true);
        m_color = CardColor::role(ThemeColorRole::muted);
        m_items.push_back({{}, quote->text});
    }
    invalidate();
    updateGeometry();
    update();
}

void MarkdownTextBlock::invalidate()
{
    m_layoutWidth = -1;
}

QMargins MarkdownTextBlock::padding() const
{
    switch (m_kind) {
    case MarkdownBlock::Kind::heading:
        return {0, m_level == 1 ? 8 : 6, 0, 4};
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
    return {};
}

int MarkdownTextBlock::textLeft() const
{
    switch (m_kind) {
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

QList<QTextLayout::FormatRange> MarkdownTextBlock::formats(std::size_t item) const
{
    QList<QTextLayout::FormatRange> result;
    if (!m_theme || item >= m_items.size())
        return result;
    const QColor accent = m_theme->accentColor();
    for (const InlineRun &run : renderInlineMarkdown(m_items[item].text)) {
        if (run.look == InlineLook{})
            continue;
        QTextCharFormat format;
        switch (run.look.font) {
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
        if (run.look.accent)
            format.setForeground(accent);
        if (run.look.codeBackground)
            format.setBackground(codePanelColor);
        if (run.look.underline)
            format.setFontUnderline(true);
        result.append({int(run.start), int(run.length), format});
    }
    return result;
}

void MarkdownTextBlock::layout(int width) const
{
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    const QMargins pad = padding();
    if (m_kind == MarkdownBlock::Kind::horizontalRule) {
        m_layouts.clear();
        m_height = pad.top() + 1 + pad.bottom();
        return;
    }
    const qreal textWidth = std::max(20, width - textLeft());
    m_layouts.resize(m_items.size());
    m_itemTops.resize(m_items.size());
    qreal y = pad.top();
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        auto &layout = m_layouts[i];
        if (!layout) {
            layout = std::make_unique<QTextLayout>(m_items[i].text, m_font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
        }
        layout->setFormats(formats(i));
        if (i > 0)
            y += itemSpacing;
        m_itemTops[i] = y;
        qreal lineY = 0;
        layout->beginLayout();
        bool first = true;
        while (true) {
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            if (!first)
                lineY += m_lineSpacing;
            first = false;
            line.setLineWidth(textWidth);
            line.setPosition(QPointF(0, lineY));
            lineY += line.height();
        }
        layout->endLayout();
        if (first) // empty text: one line of the font
            lineY = QFontMetricsF(m_font).height();
        y += lineY;
    }
    m_height = int(std::ceil(y)) + pad.bottom();
}

int MarkdownTextBlock::heightForWidth(int width) const
{
    layout(width);
    return m_height;
}

QSize MarkdownTextBlock::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

void MarkdownTextBlock::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    layout(width());
    const ThemeManager &theme = *m_theme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QMargins pad = padding();
    if (m_kind == MarkdownBlock::Kind::horizontalRule) {
        painter.fillRect(QRect(0, pad.top(), width(), 1), withOpacity(theme.mutedColor(), 0.3));
        return;
    }
    const QColor accent = theme.accentColor();
    if (m_kind == MarkdownBlock::Kind::blockquote)
        painter.fillRect(QRect(0, 0, quoteBar, height()), accent);
    const QFont numberFont = monoCardFont(13, QFont::Medium);
    for (std::size_t i = 0; i < m_layouts.size(); ++i) {
        const qreal top = m_itemTops[i];
        if (m_kind == MarkdownBlock::Kind::bulletList) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawEllipse(QRectF(listIndent, top + 6, bulletSide, bulletSide));
        } else if (m_kind == MarkdownBlock::Kind::numberedList) {
            painter.setFont(numberFont);
            painter.setPen(accent);
            const qreal ascent = m_layouts[i]->lineCount() ? m_layouts[i]->lineAt(0).ascent() : 12;
            const QFontMetricsF metrics(numberFont);
            const QString &marker = m_items[i].marker;
            painter.drawText(QPointF(listIndent + numberWidth - metrics.horizontalAdvance(marker), top + ascent),
                             marker);
        }
        painter.setPen(m_color.resolve(theme));
        m_layouts[i]->draw(&painter, QPointF(textLeft(), top));
    }
}

MarkdownCodeBlock::MarkdownCodeBlock(ThemeManager &theme, const MarkdownBlock &block, QWidget *parent)
    : MarkdownBlockView(parent)
    , m_theme(&theme)
    , m_view(new CodeLinesView(theme))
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
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void MarkdownCodeBlock::setBlock(const MarkdownBlock &block)
{
    const auto *code = block.as<MarkdownBlock::CodeBlock>();
    if (!code)
        return;
    const QString language = code->language.value_or(QString());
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
            if (QClipboard *clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(m_code);
            }
        });
        row->addWidget(m_copy);
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_bar);
    } else if (language.isEmpty() && m_bar) {
        delete m_bar;
        m_bar = nullptr;
        m_badge = nullptr;
        m_copy = nullptr;
    } else if (m_badge) {
        m_badge->setLanguage(language);
    }
    if (code->code != m_code || m_view->lineCount() == 0) {
        m_code = code->code;
        m_view->setText(m_code);
    }
    updateGeometry();
}

void MarkdownCodeBlock::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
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
}

MarkdownBlockView *MarkdownBlocksArea::make(const MarkdownBlock &block)
{
    ++m_built;
    MarkdownBlockView *view = block.kind() == MarkdownBlock::Kind::codeBlock
                                  ? static_cast<MarkdownBlockView *>(new MarkdownCodeBlock(*m_theme, block, this))
                                  : new MarkdownTextBlock(*m_theme, block, this);
    view->show();
    return view;
}

void MarkdownBlocksArea::setBlocks(const QList<MarkdownBlock> &blocks)
{
    m_built = 0;
    // Blocks equal at the start and at the end keep their views.
    const qsizetype oldCount = m_blocks.size();
    const qsizetype newCount = blocks.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_blocks[prefix] == blocks[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_blocks[oldCount - 1 - suffix] == blocks[newCount - 1 - suffix])
        ++suffix;
    std::vector<MarkdownBlockView *> views(m_views.begin(), m_views.begin() + prefix);
    // In between: the same kind at the same place is updated, the rest rebuilt.
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    for (qsizetype i = 0; i < newMiddle; ++i) {
        const MarkdownBlock &block = blocks[prefix + i];
        MarkdownBlockView *old = i < oldMiddle ? m_views[std::size_t(prefix + i)] : nullptr;
        if (old && old->kind() == block.kind()) {
            old->setBlock(block);
            views.push_back(old);
        } else {
            delete old;
            views.push_back(make(block));
        }
    }
    for (qsizetype i = newMiddle; i < oldMiddle; ++i)
        delete m_views[std::size_t(prefix + i)];
    views.insert(views.end(), m_views.end() - suffix, m_views.end());
    m_views = std::move(views);
    m_blocks = blocks;
    m_heightForWidth = {-1, 0};
    updateGeometry();
    place();
}

int MarkdownBlocksArea::heightOf(const QWidget *view, int width)
{
    return view->hasHeightForWidth() ? view->heightForWidth(width) : view->sizeHint().height();
}

int MarkdownBlocksArea::heightForWidth(int width) const
{
    if (m_heightForWidth.first == width)
        return m_heightForWidth.second;
    const int inner = std::max(40, width - 24);
    qint64 height = 20;
    for (const MarkdownBlockView *view : m_views)
        height += heightOf(view, inner);
    m_heightForWidth = {width, int(std::min<qint64>(height, QWIDGETSIZE_MAX))};
    return m_heightForWidth.second;
}

QSize MarkdownBlocksArea::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 480;
    return {width, heightForWidth(width)};
}

void MarkdownBlocksArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void MarkdownBlocksArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

void MarkdownBlocksArea::place()
{
    if (!isVisible())
        return; // placed when shown, at the width it gets
    const int inner = std::max(40, width() - 24);
    int y = 10;
    for (MarkdownBlockView *view : m_views) {
        const int height = heightOf(view, inner);
        const QRect geometry(12, y, inner, height);
        if (view->geometry() != geometry)
            view->setGeometry(geometry);
        y += height;
    }
}

} // namespace Pemrox
