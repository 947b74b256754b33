/*
 * Draws a record's folders and files as indented rows and keeps track of which folders are open. A
 * change of the record or of m_expanded has to end in rebuildLines(), which flattens the open part
 * of the tree into m_lines; paintLine() and the click handler look up a row there by its index.
 * The entries of m_lines point into m_data, so they hold only until the record is replaced. The
 * root is opened when the card is shown, not when it is built.
 */
#include "views/ai/AIFileTreeView.h"

#include "appearance/IconMap.h"
#include "platform/Formatters.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardTables.h"
#include "views/kit/LazyListView.h"

#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

const QColor cyan(50, 173, 230);

const ExtensionTable<QString> &fileSymbols()
{
    static const ExtensionTable<QString> table{{{{u"swift"_qs}, u"swift"_qs},
                                                {{u"js"_qs, u"ts"_qs, u"jsx"_qs, u"tsx"_qs}, u"doc.text"_qs},
                                                {{u"json"_qs}, u"curlybraces"_qs},
                                                {{u"md"_qs, u"txt"_qs}, u"doc.plaintext"_qs},
                                                {{u"png"_qs, u"jpg"_qs, u"jpeg"_qs, u"gif"_qs, u"svg"_qs}, u"photo"_qs},
                                                {{u"pdf"_qs}, u"doc.richtext"_qs},
                                                {{u"zip"_qs, u"tar"_qs, u"gz"_qs}, u"doc.zipper"_qs}},
                                               u"doc"_qs};
    return table;
}

// Has fewer entries than fileSymbols(): txt, pdf and archive files have a symbol there but no
// colour of their own here.
const ExtensionTable<CardColor> &fileColors()
{
    static const ExtensionTable<CardColor> table{
        {{{u"swift"_qs}, CardColor::fixed(SystemColor::orange)},
         {{u"js"_qs, u"jsx"_qs}, CardColor::fixed(SystemColor::yellow)},
         {{u"ts"_qs, u"tsx"_qs}, CardColor::fixed(SystemColor::blue)},
         {{u"json"_qs}, CardColor::fixed(SystemColor::green)},
         {{u"md"_qs}, CardColor::fixed(cyan)},
         {{u"png"_qs, u"jpg"_qs, u"jpeg"_qs, u"gif"_qs,
           u"svg"_qs},
          CardColor::fixed(SystemColor::pink)}},
        CardColor::role(ThemeColorRole::muted)};
    return table;
}

void collectIds(const AIFileTreeData::TreeNode &node, QSet<QString> &ids)
{
    ids.insert(node.id);
    for (const auto &child : node.children)
        collectIds(child, ids);
}

constexpr int slotWidth = 16;
constexpr int spacing = 4;

} // namespace

// Counts the node itself and folders too, so a root with two files gives 3. Nodes that share an id
// are counted one by one here, while collectAllIds() keeps that id once.
qint64 AIFileTreeView::countNodes(const TreeNode &node)
{
    qint64 count = 1;
    for (const TreeNode &child : node.children)
        count += countNodes(child);
    return count;
}

QSet<QString> AIFileTreeView::collectAllIds(const TreeNode &node)
{
    QSet<QString> ids;
    collectIds(node, ids);
    return ids;
}

QString AIFileTreeView::symbolForFile(const QString &name)
{
    return fileSymbols().forFileName(name);
}

CardColor AIFileTreeView::colorForFile(const QString &name)
{
    return fileColors().forFileName(name);
}

QString AIFileTreeView::symbolOf(const TreeNode &node) const
{
    if (!node.isDirectory)
        return symbolForFile(node.name);
    // Asks only whether the id is in the set, so an empty folder can show as open although it has
    // no chevron.
    return m_expanded.contains(node.id) ? u"folder.fill"_qs : u"folder"_qs;
}

AIFileTreeView::AIFileTreeView(const AIFileTreeData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(theme)
    , m_data(data)
    , m_header(new CardHeader(theme, u"folder.fill"_qs, {}))
    , m_count(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11)))
    , m_expand(new CardButton(theme, {}, u"Expand All"_qs))
    , m_tree(new LazyListView(theme))
{
    CardFrameStyle style;
    style.outline = CardColor::role(ThemeColorRole::muted, 0.2);
    CardFrame *frame = CardFrame::fill(this, theme, style);
    m_expand->setForeground(CardColor::role(ThemeColorRole::muted));
    m_header->addTrailing(m_count);
    m_header->addTrailing(m_expand);
    frame->setHeader(m_header);
    connect(m_expand, &QAbstractButton::clicked, this, &AIFileTreeView::toggleExpandAll);

    // The 8 pixels are the 4 above and 4 below that paintLine() takes off each row; change them
    // together.
    m_tree->setRowHeight(QFontMetrics(monoCardFont(12)).height() + 8);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->viewport()->setAutoFillBackground(false);
    m_tree->setFocusPolicy(Qt::NoFocus);
    // The 16 pixels are the box's margins of 8 above and below. The division rounds down so that
    // only whole rows count: with rows 23 high, 334 / 23 gives 14.
    m_tree->setMaximumVisibleRows((maximumTreeHeight - 16) / m_tree->rowHeight());
    m_tree->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        paintLine(painter, row, rect, state.hovered);
    });
    connect(m_tree, &LazyListView::rowClicked, this, [this](qsizetype row) {
        // The node passed on lives in m_data, not in m_lines, so the reference stays valid while
        // toggleExpanded() rebuilds the lines.
        if (row >= 0 && std::size_t(row) < m_lines.size() && m_lines[std::size_t(row)].node->isDirectory)
            toggleExpanded(*m_lines[std::size_t(row)].node);
    });
    // Padding 8 above and below the lines, inside the tree area.
    auto *treeBox = new QWidget;
    auto *treeLayout = new QVBoxLayout(treeBox);
    treeLayout->setContentsMargins(0, 8, 0, 8);
    treeLayout->addWidget(m_tree);
    frame->body()->addWidget(treeBox);
    setRecord(data);
}

void AIFileTreeView::setRecord(const AIFileTreeData &data)
{
    // From here until rebuildLines() the pointers in m_lines refer to the replaced tree, so
    // nothing may read the lines in between.
    m_data = data;
    m_header->setTitle(m_data.title.value_or(u"File Tree"_qs));
    m_count->setText(QString::number(countNodes(m_data.root)) + u" items"_qs);
    rebuildLines();
}

void AIFileTreeView::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    // Runs each time the card is shown, so a root that was closed opens again after the card has
    // been hidden. A new record whose root has another id starts closed if it arrives while the
    // card is visible.
    if (!m_expanded.contains(m_data.root.id)) {
        m_expanded.insert(m_data.root.id);
        rebuildLines();
    }
}

void AIFileTreeView::toggleExpandAll()
{
    // One open node is enough to make this a collapse. It closes the root as well, which leaves
    // the root's line alone in the list.
    m_expanded = m_expanded.isEmpty() ? collectAllIds(m_data.root) : QSet<QString>{};
    rebuildLines();
}

void AIFileTreeView::toggleExpanded(const TreeNode &node)
{
    // remove() tells whether the id was in the set, so one lookup both closes an open folder and
    // finds a closed one.
    if (!m_expanded.remove(node.id))
        m_expanded.insert(node.id);
    rebuildLines();
}

// Lists the nodes depth first, each parent before its children. A root with a closed folder and a
// file gives three lines with depths 0, 1 and 1. Ids below a closed folder stay in m_expanded, so
// its subfolders come back as they were when it opens again.
void AIFileTreeView::rebuildLines()
{
    m_expand->setText(m_expanded.isEmpty() ? u"Expand All"_qs : u"Collapse All"_qs);
    m_expand->updateGeometry();
    m_lines.clear();
    // The lambda takes itself as a parameter because a lambda held in an auto variable cannot name
    // itself in its own body.
    const auto add = [this](const auto &self, const TreeNode &node, int depth) -> void {
        m_lines.push_back({&node, depth});
        if (m_expanded.contains(node.id))
            for (const TreeNode &child : node.children)
                self(self, child, depth + 1);
    };
    add(add, m_data.root, 0);
    m_tree->setRowCount(qsizetype(m_lines.size()));
    // The row count can be the same for different content, for example after a new record, so the
    // repaint is asked for explicitly.
    m_tree->viewport()->update();
    updateGeometry();
}

void AIFileTreeView::paintLine(QPainter &painter, qsizetype index, const QRect &rect, bool hovered) const
{
    if (index < 0 || std::size_t(index) >= m_lines.size())
        return;
    const Line &line = m_lines[std::size_t(index)];
    const TreeNode &node = *line.node;
    if (hovered)
        painter.fillRect(rect, QColor(255, 255, 255, 13));
    const QRect inner = rect.adjusted(12, 4, -12, -4);
    const qreal dpr = painter.device()->devicePixelRatioF();
    const QColor guide = CardColor::role(ThemeColorRole::muted, 0.2).resolve(m_theme);
    // One guide for each level above this line, at 8, 25, 42 and so on from the padding. They use
    // the full height of rect, not of inner, so that they join up from row to row.
    for (int level = 0; level < line.depth; ++level)
        painter.fillRect(QRect(inner.left() + level * 17 + 8, rect.top(), 1, rect.height()), guide);
    // At depth 2 the chevron slot starts at 2 * 17 + 4 = 38 from the padding.
    int x = inner.left() + indentOf(line.depth) + (line.depth > 0 ? spacing : 0);
    const auto symbolAt = [&](const QString &symbol, const QColor &color, int side) {
        const QPixmap pixmap = IconMap::pixmap(symbol, color, QSize(side, side), dpr);
        painter.drawPixmap(QPoint(x + (slotWidth - side) / 2, inner.center().y() - side / 2 + 1), pixmap);
    };
    const bool expanded = m_expanded.contains(node.id);
    if (hasDisclosure(node))
        symbolAt(expanded ? u"chevron.down"_qs : u"chevron.right"_qs, m_theme.mutedColor(), 9);
    // The slot is used up even without a chevron, so that files and folders of one depth line up.
    x += slotWidth + spacing;
    const QColor iconColor = node.isDirectory ? m_theme.accentColor() : colorForFile(node.name).resolve(m_theme);
    symbolAt(symbolOf(node), iconColor, 13);
    x += slotWidth + spacing;

    int right = inner.right();
    // The size is drawn before the name because its width decides how much room the name has left.
    if (!node.isDirectory && node.size) {
        const QString size = formatFileSize(*node.size);
        painter.setFont(monoCardFont(10));
        painter.setPen(m_theme.mutedColor());
        const int width = painter.fontMetrics().horizontalAdvance(size);
        painter.drawText(QRect(right - width, inner.top(), width, inner.height()), Qt::AlignRight | Qt::AlignVCenter, size);
        right -= width + spacing;
    }
    painter.setFont(monoCardFont(12));
    painter.setPen(node.isDirectory ? m_theme.accentColor() : m_theme.textColor());
    // In a deep tree x can pass the right edge; the width then becomes 0 instead of negative.
    const QRect nameRect(x, inner.top(), std::max(0, right - x), inner.height());
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(node.name, Qt::ElideRight, nameRect.width()));
}

} // namespace Pemrox
