/*
 * Flattens a tree of file and folder nodes into rows and paints the rows that the list view asks
 * for. Nodes arrive through setNodes, refresh walks them into rows using the set of open folders,
 * and paintRow turns a row into a look before drawing it. Clicks change the shared selection or
 * folder set and are then reported by stateChanged. The rows hold pointers into the stored nodes,
 * so the two must be renewed together.
 */
#include "views/git/GitDiffFileTree.h"

#include "views/git/GitCardParts.h"
#include "views/kit/CardTables.h"
#include "views/kit/LazyListView.h"

#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// Walks depth first, so an open folder's children directly follow it. With folder "a" open and
// holding "b.txt", the rows are a at depth 0 and b.txt at depth 1; with it closed, only a. The
// stored addresses need nodes to stay unmoved while the rows are in use.
void addRows(std::vector<GitFileTreeList::Row> &rows, const std::vector<GitFileTreeNode> &nodes, int depth,
             const QSet<QString> &expanded)
{
    for (const GitFileTreeNode &node : nodes) {
        rows.push_back({&node, depth});
        if (node.isFolder && expanded.contains(node.path))
            addRows(rows, node.children, depth + 1, expanded);
    }
}

} // namespace

// Counts recursively; folders themselves add nothing, so an empty folder gives 0.
qint64 GitFileTreeNode::fileCount(const GitFileTreeNode &node)
{
    if (!node.isFolder)
        return 1;
    qint64 count = 0;
    for (const GitFileTreeNode &child : node.children)
        count += fileCount(child);
    return count;
}

GitFileTreeRowLook GitFileTreeRowLook::of(const GitFileTreeNode &node, int depth, const GitFileTreeState &state)
{
    GitFileTreeRowLook look;
    // Depth 0 gives 8 and depth 2 gives 2 * 16 + 8 = 40.
    look.indent = depth * 16 + 8;
    look.isFolder = node.isFolder;
    look.name = node.name;
    if (node.isFolder) {
        const bool open = state.expandedFolders.contains(node.path);
        look.chevron = open ? u"chevron.down"_qs : u"chevron.right"_qs;
        look.symbol = open ? u"folder.fill"_qs : u"folder"_qs;
        look.symbolColor = CardColor::role(ThemeColorRole::warning, 0.8);
        look.nameColor = CardColor::role(ThemeColorRole::text);
        look.count = u"("_qs + QString::number(GitFileTreeNode::fileCount(node)) + u")"_qs;
        // Folders leave here, so selected, the dot and the line counts keep their defaults.
        return look;
    }
    look.selected = state.selectedFileId == node.fileId;
    look.dotColor = gitStatusColor(node.status);
    look.symbol = gitFileSymbol(node.name);
    look.symbolColor = CardColor::role(ThemeColorRole::muted);
    look.nameColor = CardColor::role(look.selected ? ThemeColorRole::accent : ThemeColorRole::text);
    // Zero leaves the string empty, which paintRow takes as nothing to draw.
    if (node.additions >= 1)
        look.additions = u"+"_qs + QString::number(node.additions);
    if (node.deletions >= 1)
        look.deletions = u"-"_qs + QString::number(node.deletions);
    if (look.selected)
        look.background = CardColor::role(ThemeColorRole::accent, 0.15);
    return look;
}

// The extra 8 matches the 4 that paintRow trims from both the top and the bottom of a row.
int GitFileTreeList::rowHeight()
{
    return QFontMetrics(monoCardFont(12)).height() + 8;
}

// Keeps a reference to the state, not a copy, so the owner's state must exist for as long as the
// list paints or takes clicks.
GitFileTreeList::GitFileTreeList(ThemeManager &theme, GitFileTreeState &state, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_state(state)
    , m_view(new LazyListView(theme, this))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(0);
    stack->addWidget(m_view);
    m_view->setRowHeight(rowHeight());
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState) {
        paintRow(painter, row, rect);
    });
    connect(m_view, &LazyListView::rowClicked, this, &GitFileTreeList::activateRow);
}

void GitFileTreeList::setNodes(std::vector<GitFileTreeNode> nodes)
{
    // The old rows point into the nodes replaced here, so refresh must follow at once.
    m_nodes = std::move(nodes);
    refresh();
}

void GitFileTreeList::refresh()
{
    m_rows.clear();
    addRows(m_rows, m_nodes, 0, m_state.expandedFolders);
    m_view->setRowCount(qsizetype(m_rows.size()));
    // Opening one folder can change rows without changing what the count alone reveals, so the
    // viewport is repainted explicitly.
    m_view->viewport()->update();
}

// The row must be in range: at() throws otherwise, whereas activateRow ignores such a row.
GitFileTreeRowLook GitFileTreeList::rowLook(qsizetype row) const
{
    const Row &shown = m_rows.at(std::size_t(row));
    return GitFileTreeRowLook::of(*shown.node, shown.depth, m_state);
}

void GitFileTreeList::activateRow(qsizetype row)
{
    if (row < 0 || row >= qsizetype(m_rows.size()))
        return;
    const GitFileTreeNode &node = *m_rows[std::size_t(row)].node;
    if (node.isFolder) {
        // remove() returns false when the path was not in the set, which means the folder was
        // closed and has to be opened.
        if (!m_state.expandedFolders.remove(node.path))
            m_state.expandedFolders.insert(node.path);
        refresh();
    } else {
        // A click on the selected file ends here, without a repaint or a signal.
        if (m_state.selectedFileId == node.fileId)
            return;
        m_state.selectedFileId = node.fileId;
        m_view->viewport()->update();
    }
    Q_EMIT stateChanged();
}

void GitFileTreeList::paintRow(QPainter &painter, qsizetype row, const QRect &rect) const
{
    // The theme is held by a QPointer, which turns null once the theme is destroyed.
    if (!m_theme)
        return;
    const ThemeManager &theme = *m_theme;
    const GitFileTreeRowLook look = rowLook(row);
    if (look.background != CardColor::clear())
        painter.fillRect(rect, look.background.resolve(theme));
    const QRect inner = rect.adjusted(look.indent, 4, -8, -4);
    const int cy = inner.center().y();
    const qreal dpr = painter.device()->devicePixelRatioF();
    int x = inner.left();
    const auto symbol = [&](const QString &name, int side, const QColor &color) {
        painter.drawPixmap(x, cy - side / 2, cachedSymbol(name, color, side, dpr));
    };
    const QFont nameFont = monoCardFont(12);
    if (look.isFolder) {
        symbol(look.chevron, 9, theme.mutedColor());
        x += 10 + 6;
        symbol(look.symbol, 11, look.symbolColor.resolve(theme));
        x += 11 + 6;
        painter.setFont(cardFont(12));
        painter.setPen(look.nameColor.resolve(theme));
        // The full name is measured because the count is placed 6 after its end.
        const int nameWidth = QFontMetrics(painter.font()).horizontalAdvance(look.name);
        painter.drawText(QRect(x, inner.top(), inner.right() - x, inner.height()), Qt::AlignVCenter, look.name);
        x += nameWidth + 6;
        painter.setFont(cardFont(10));
        painter.setPen(theme.mutedColor());
        painter.drawText(QRect(x, inner.top(), std::max(0, inner.right() - x), inner.height()), Qt::AlignVCenter,
                         look.count);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.dotColor.resolve(theme));
    painter.drawEllipse(QRectF(x, cy - 3, 6, 6));
    x += 6 + 6;
    symbol(look.symbol, 11, look.symbolColor.resolve(theme));
    x += 11 + 6;

    // The counts sit at the trailing edge; the name takes what is left, on one line.
    const QFont countFont = monoCardFont(10);
    const QFontMetrics countMetrics(countFont);
    // QRect::right() is the last pixel inside, so the edge is one further. Deletions are placed
    // first and additions to their left, which reads as "+n -n".
    int right = inner.right() + 1;
    painter.setFont(countFont);
    for (const auto &[text, role] : {std::pair{look.deletions, ThemeColorRole::error},
                                     std::pair{look.additions, ThemeColorRole::success}}) {
        if (text.isEmpty())
            continue;
        const int width = countMetrics.horizontalAdvance(text);
        right -= width;
        painter.setPen(theme.color(role));
        painter.drawText(QRect(right, inner.top(), width, inner.height()), Qt::AlignVCenter, text);
        right -= 2;
    }
    // Only when a count was drawn: with the 2 already taken, the name ends 8 before the counts.
    if (right < inner.right() + 1)
        right -= 6;
    painter.setFont(nameFont);
    painter.setPen(look.nameColor.resolve(theme));
    const QString name = QFontMetrics(nameFont).elidedText(look.name, Qt::ElideRight, std::max(0, right - x));
    painter.drawText(QRect(x, inner.top(), std::max(0, right - x), inner.height()), Qt::AlignVCenter, name);
}

} // namespace Pemrox
