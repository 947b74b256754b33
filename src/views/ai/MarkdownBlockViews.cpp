#include "views/ai/MarkdownBlockViews.h"

#include "views/ai/AIViewParts.h"
#include "views/kit/CardButtons.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/PaintedBox.h"

#include <QClipboard>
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
#include <optional>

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
    return {};
}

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

const FontMeasure &fontMeasure(MarkdownBlock::Kind kind, int level)
{
    // heading levels 1 to 4 (5 and 6 look like 4), paragraph, quote
    static std::array<std::optional<FontMeasure>, 6> measures;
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

} // namespace

MarkdownTextBlock::MarkdownTextBlock(const MarkdownBlock &block)
    : m_kind(block.kind())
{
    m_lineSpacing = 4;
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
        long long number = 0;
        for (const QString &item : numbered->items)
            m_items.push_back({QString::asprintf("%lld", ++number) + u'.', item});
    } else if (block.as<MarkdownBlock::Blockquote>()) {
        m_color = CardColor::role(ThemeColorRole::muted);
        m_items.push_back({{}, block.as<MarkdownBlock::Blockquote>()->text});
    }
    m_font = blockFont(m_kind, m_level);
}

void MarkdownTextBlock::release()
{
    m_layouts.clear();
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

QList<QTextLayout::FormatRange> MarkdownTextBlock::formats(std::size_t item, const QColor &accent) const
{
    QList<QTextLayout::FormatRange> result;
    if (item >= m_items.size())
        return result;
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

int MarkdownTextBlock::height(int width, const QColor &accent)
{
    if (width == m_layoutWidth)
        return m_height;
    m_layoutWidth = width;
    const QMargins pad = padding();
    if (m_kind == MarkdownBlock::Kind::horizontalRule) {
        m_layouts.clear();
        m_height = pad.top() + 1 + pad.bottom();
        return m_height;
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
            layout->setFormats(formats(i, accent));
        }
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
    return m_height;
}

int MarkdownTextBlock::estimatedHeight(const MarkdownBlock &block, int width)
{
    const MarkdownBlock::Kind kind = block.kind();
    const auto *heading = block.as<MarkdownBlock::Heading>();
    const int level = heading ? heading->level : 0;
    const QMargins pad = blockPadding(kind, level);
    if (kind == MarkdownBlock::Kind::horizontalRule)
        return pad.top() + 1 + pad.bottom();
    const FontMeasure &font = fontMeasure(kind, level);
    const qreal spacing = kind == MarkdownBlock::Kind::heading ? 0 : 4;
    const qreal textWidth = std::max(20, width - blockTextLeft(kind));
    const auto itemHeight = [&](const QString &text) {
        const qreal lines = std::max<qreal>(1, std::ceil(qreal(text.size()) * font.advance / textWidth));
        return lines * font.lineHeight + (lines - 1) * spacing;
    };
    qreal y = pad.top();
    if (const auto *bullets = block.as<MarkdownBlock::BulletList>()) {
        for (const QString &item : bullets->items)
            y += itemHeight(item) + itemSpacing;
        y -= bullets->items.isEmpty() ? 0 : itemSpacing;
    } else if (const auto *numbered = block.as<MarkdownBlock::NumberedList>()) {
        for (const QString &item : numbered->items)
            y += itemHeight(item) + itemSpacing;
        y -= numbered->items.isEmpty() ? 0 : itemSpacing;
    } else if (heading) {
        y += itemHeight(heading->text);
    } else if (const auto *paragraph = block.as<MarkdownBlock::Paragraph>()) {
        y += itemHeight(paragraph->text);
    } else if (const auto *quote = block.as<MarkdownBlock::Blockquote>()) {
        y += itemHeight(quote->text);
    }
    return int(std::ceil(y)) + pad.bottom();
}

void MarkdownTextBlock::paint(QPainter &painter, QPointF origin, int width, const ThemeManager &theme)
{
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
    painter.restore();
}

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
    m_measuring.setSingleShot(true);
    m_measuring.setInterval(0);
    connect(&m_measuring, &QTimer::timeout, this, &MarkdownBlocksArea::measureSlice);
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] {
        // Lines take the new fonts and colours; heights are measured again.
        for (const qsizetype index : m_laidOut)
            m_slots[std::size_t(index)].text.reset();
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            if (m_blocks[i].kind() != MarkdownBlock::Kind::codeBlock)
                m_slots[std::size_t(i)].exact = false;
        }
        rebuildIndexes();
        scheduleMeasuring();
        update();
    });
}

int MarkdownBlocksArea::codeHeight(const MarkdownBlock &block) const
{
    // The code view's height is its fixed parts and one line height per line:
    // both are read once from a view of one line.
    static std::array<std::optional<int>, 2> fixedParts;
    static int lineHeight = 0;
    const auto *code = block.as<MarkdownBlock::CodeBlock>();
    const bool titled = code && !code->language.value_or(QString()).isEmpty();
    auto &fixed = fixedParts[titled ? 1 : 0];
    if (!fixed && !m_theme)
        return 36 + 16 * int(code ? code->code.count(u'\n') + 1 : 1);
    if (!fixed) {
        MarkdownCodeBlock one(*m_theme, MarkdownBlock::codeBlock(titled ? std::optional(u"sh"_qs) : std::nullopt, u"x"_qs));
        lineHeight = one.codeView()->lineHeight();
        fixed = one.sizeHint().height() - lineHeight;
    }
    const qsizetype lines = code ? code->code.count(u'\n') + 1 : 1;
    return int(std::min<qint64>(*fixed + qint64(lines) * lineHeight, QWIDGETSIZE_MAX));
}

int MarkdownBlocksArea::estimate(const MarkdownBlock &block, int width) const
{
    return block.kind() == MarkdownBlock::Kind::codeBlock ? codeHeight(block)
                                                          : MarkdownTextBlock::estimatedHeight(block, width);
}

void MarkdownBlocksArea::rebuildIndexes()
{
    m_laidOut.clear();
    m_codeViews.clear();
    m_unmeasured = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const Slot &slot = m_slots[i];
        if (slot.text)
            m_laidOut.push_back(qsizetype(i));
        if (slot.code)
            m_codeViews.push_back(qsizetype(i));
        m_unmeasured += slot.exact ? 0 : 1;
    }
}

void MarkdownBlocksArea::setBlocks(const QList<MarkdownBlock> &blocks)
{
    // Blocks equal at the start and at the end keep what is known of them.
    const qsizetype oldCount = m_blocks.size();
    const qsizetype newCount = blocks.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_blocks[prefix] == blocks[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_blocks[oldCount - 1 - suffix] == blocks[newCount - 1 - suffix])
        ++suffix;
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    const qsizetype newMiddle = newCount - prefix - suffix;
    std::vector<Slot> slots;
    slots.reserve(std::size_t(newCount));
    std::move(m_slots.begin(), m_slots.begin() + prefix, std::back_inserter(slots));
    for (qsizetype i = 0; i < newMiddle; ++i) {
        const MarkdownBlock &block = blocks[prefix + i];
        Slot slot;
        // A code view at the same place shows the newer code.
        Slot *old = i < oldMiddle ? &m_slots[std::size_t(prefix + i)] : nullptr;
        if (old && old->code && block.kind() == MarkdownBlock::Kind::codeBlock) {
            slot.code = std::exchange(old->code, nullptr);
            slot.code->setBlock(block);
        }
        slot.exact = block.kind() == MarkdownBlock::Kind::codeBlock;
        slot.height = slot.exact || m_width >= 0 ? estimate(block, m_width) : 0;
        slots.push_back(std::move(slot));
    }
    for (qsizetype i = 0; i < oldMiddle; ++i)
        delete m_slots[std::size_t(prefix + i)].code;
    std::move(m_slots.end() - suffix, m_slots.end(), std::back_inserter(slots));
    m_slots = std::move(slots);
    m_blocks = blocks;
    m_changed = newMiddle;
    rebuildIndexes();
    m_nextToMeasure = prefix;
    m_topsValid = false;
    m_otherWidth = {-1, 0};
    updateGeometry();
    placeCodeViews();
    scheduleMeasuring();
    update();
}

void MarkdownBlocksArea::target(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        Slot &slot = m_slots[std::size_t(i)];
        const MarkdownBlock &block = m_blocks[i];
        if (block.kind() == MarkdownBlock::Kind::codeBlock)
            continue; // the same at every width
        slot.height = MarkdownTextBlock::estimatedHeight(block, width);
        slot.exact = false;
    }
    rebuildIndexes();
    m_topsValid = false;
    m_otherWidth = {-1, 0};
    scheduleMeasuring();
}

bool MarkdownBlocksArea::measure(qsizetype index, bool keepLines)
{
    Slot &slot = m_slots[std::size_t(index)];
    const MarkdownBlock &block = m_blocks[index];
    int height = slot.height;
    if (block.kind() == MarkdownBlock::Kind::codeBlock) {
        height = slot.code ? slot.code->sizeHint().height() : codeHeight(block);
    } else {
        const bool had = slot.text != nullptr;
        if (!had)
            slot.text = std::make_unique<MarkdownTextBlock>(block);
        height = slot.text->height(m_width, m_theme ? m_theme->accentColor() : QColor(Qt::blue));
        if (!had && keepLines)
            m_laidOut.push_back(index);
        else if (!had)
            slot.text.reset();
    }
    if (!slot.exact) {
        slot.exact = true;
        --m_unmeasured;
    }
    if (height == slot.height)
        return false;
    slot.height = height;
    m_topsValid = false;
    return true;
}

void MarkdownBlocksArea::scheduleMeasuring()
{
    if (m_unmeasured > 0 && m_width >= 0 && isVisible() && !m_measuring.isActive())
        m_measuring.start();
}

// Measures blocks off screen for a few milliseconds, from where the last slice
// stopped (a changed block first), so the reply's height comes right soon
// without holding up the event loop.
void MarkdownBlocksArea::measureSlice()
{
    if (!isVisible() || m_width < 0 || m_unmeasured == 0)
        return;
    QElapsedTimer clock;
    clock.start();
    const qint64 before = totalHeight();
    const qsizetype count = m_blocks.size();
    for (qsizetype seen = 0; m_unmeasured > 0 && seen < count; ++seen) {
        if (m_nextToMeasure >= count)
            m_nextToMeasure = 0;
        const qsizetype index = m_nextToMeasure++;
        if (m_slots[std::size_t(index)].exact)
            continue;
        measure(index, false);
        if (clock.elapsed() >= sliceMs)
            break;
    }
    if (!m_topsValid && totalHeight() != before)
        heightsChanged();
    else if (!m_topsValid)
        placeCodeViews();
    scheduleMeasuring();
}

void MarkdownBlocksArea::heightsChanged()
{
    m_topsValid = false;
    updateGeometry();
    placeCodeViews();
    update();
}

void MarkdownBlocksArea::updateTops() const
{
    if (m_topsValid)
        return;
    m_tops.resize(m_slots.size() + 1);
    qint64 y = 0;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_tops[i] = y;
        y += m_slots[i].height;
    }
    m_tops[m_slots.size()] = y;
    m_topsValid = true;
}

qint64 MarkdownBlocksArea::top(qsizetype index) const
{
    updateTops();
    return m_tops[std::size_t(index)];
}

qint64 MarkdownBlocksArea::totalHeight() const
{
    updateTops();
    return m_tops.back();
}

std::pair<qsizetype, qsizetype> MarkdownBlocksArea::blocksIn(qint64 y, qint64 bottom) const
{
    updateTops();
    const auto end = m_tops.end() - 1; // the blocks' tops, without the total
    const auto first = std::upper_bound(m_tops.begin(), end, y);
    const auto last = std::lower_bound(first, end, bottom);
    return {std::max<qsizetype>(0, first - m_tops.begin() - 1), last - m_tops.begin()};
}

QRect MarkdownBlocksArea::blockRect(qsizetype index) const
{
    if (index < 0 || index >= count())
        return {};
    return QRect(12, int(10 + top(index)), std::max(0, m_width), m_slots[std::size_t(index)].height);
}

const MarkdownTextBlock *MarkdownBlocksArea::textBlock(qsizetype index)
{
    if (index < 0 || index >= count() || m_blocks[index].kind() == MarkdownBlock::Kind::codeBlock)
        return nullptr;
    target(innerWidth(width()));
    if (measure(index, true))
        heightsChanged();
    return m_slots[std::size_t(index)].text.get();
}

MarkdownCodeBlock *MarkdownBlocksArea::codeBlock(qsizetype index)
{
    if (index < 0 || index >= count() || m_blocks[index].kind() != MarkdownBlock::Kind::codeBlock)
        return nullptr;
    Slot &slot = m_slots[std::size_t(index)];
    if (!slot.code) {
        slot.code = new MarkdownCodeBlock(*m_theme, m_blocks[index], this);
        m_codeViews.push_back(index);
        slot.code->setGeometry(blockRect(index));
        slot.code->show();
        if (measure(index, false))
            heightsChanged();
    }
    return slot.code;
}

int MarkdownBlocksArea::heightForWidth(int width) const
{
    const int inner = innerWidth(width);
    if (inner == m_width)
        return int(std::min<qint64>(20 + totalHeight(), QWIDGETSIZE_MAX));
    // Another width (a layout trying it, or before the first resize): estimated.
    if (m_otherWidth.first != inner) {
        qint64 height = 20;
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            const Slot &slot = m_slots[std::size_t(i)];
            const bool code = m_blocks[i].kind() == MarkdownBlock::Kind::codeBlock;
            height += code ? slot.height : MarkdownTextBlock::estimatedHeight(m_blocks[i], inner);
        }
        m_otherWidth = {inner, int(std::min<qint64>(height, QWIDGETSIZE_MAX))};
    }
    return m_otherWidth.second;
}

QSize MarkdownBlocksArea::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 480;
    return {width, heightForWidth(width)};
}

void MarkdownBlocksArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        target(innerWidth(width()));
        placeCodeViews();
    }
}

void MarkdownBlocksArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    target(innerWidth(width()));
    placeCodeViews();
    scheduleMeasuring();
}

void MarkdownBlocksArea::paintEvent(QPaintEvent *event)
{
    if (!m_theme || m_blocks.isEmpty())
        return;
    target(innerWidth(width()));
    // The blocks on screen are laid out first; their heights move the ones below.
    const QRect exposed = event->rect();
    std::pair<qsizetype, qsizetype> range;
    bool changed = false;
    for (int pass = 0; pass < 3; ++pass) {
        range = blocksIn(exposed.top() - 10, exposed.bottom() + 1 - 10);
        bool moved = false;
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
        Slot &slot = m_slots[std::size_t(i)];
        if (slot.text)
            slot.text->paint(painter, QPointF(12, 10 + top(i)), m_width, *m_theme);
        else if (!slot.code)
            codeMissing = true;
    }
    painter.end();
    m_painted = range;
    releaseFarLines();
    if (changed) {
        m_topsValid = false;
        updateGeometry();
    }
    // Views are not made or moved while painting.
    if ((codeMissing || changed || !m_codeViews.empty()) && !m_codeViewsPending) {
        m_codeViewsPending = true;
        QMetaObject::invokeMethod(this, &MarkdownBlocksArea::updateCodeViews, Qt::QueuedConnection);
    }
}

void MarkdownBlocksArea::releaseFarLines()
{
    if (qsizetype(m_laidOut.size()) <= keptLayouts + (m_painted.second - m_painted.first))
        return;
    const qsizetype from = m_painted.first - keptLayouts / 2;
    const qsizetype to = m_painted.second + keptLayouts / 2;
    std::erase_if(m_laidOut, [&](qsizetype index) {
        if (index >= from && index < to)
            return false;
        m_slots[std::size_t(index)].text.reset();
        return true;
    });
}

// Code blocks on screen (and one either side) get views; views far off go
// once there are more than a few.
void MarkdownBlocksArea::updateCodeViews()
{
    m_codeViewsPending = false;
    const qsizetype from = std::max<qsizetype>(0, m_painted.first - 1);
    const qsizetype to = std::min(count(), m_painted.second + 1);
    for (qsizetype i = from; i < to; ++i) {
        if (m_blocks[i].kind() == MarkdownBlock::Kind::codeBlock)
            codeBlock(i);
    }
    if (qsizetype(m_codeViews.size()) > keptCodeViews) {
        std::erase_if(m_codeViews, [&](qsizetype index) {
            if (index >= from && index < to)
                return false;
            Slot &slot = m_slots[std::size_t(index)];
            delete std::exchange(slot.code, nullptr);
            return true;
        });
    }
    placeCodeViews();
}

void MarkdownBlocksArea::placeCodeViews()
{
    if (m_width < 0)
        return;
    for (const qsizetype index : m_codeViews) {
        const QRect geometry = blockRect(index);
        MarkdownCodeBlock *view = m_slots[std::size_t(index)].code;
        if (view->geometry() != geometry)
            view->setGeometry(geometry);
    }
}

} // namespace Pemrox
