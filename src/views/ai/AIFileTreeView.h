#pragma once

#include "session/AIRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QSet>

#include <vector>

namespace Pemrox {

class CardButton;
class CardHeader;
class CardLabel;
class LazyListView;
class ThemeManager;

// The card of an aiFileTreeUI entry: the folders and files of the record as
// an indented tree with guides, a symbol and colour per file extension, file
// sizes, the item count and "Expand All"/"Collapse All". Expansion is one
// set of node ids for the whole card (nodes sharing an id open together); a
// tap on a folder's line opens or closes it. Only the lines on screen are
// painted; the set stays when a newer record comes.
class AIFileTreeView final : public RecordCard<AIFileTreeData>
{
    Q_OBJECT

public:
    using TreeNode = AIFileTreeData::TreeNode;
    struct Line
    {
        const TreeNode *node = nullptr;
        int depth = 0;
    };

    AIFileTreeView(const AIFileTreeData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AIFileTreeData &data) override;
    const AIFileTreeData &data() const { return m_data; }

    static qint64 countNodes(const TreeNode &node);
    static QSet<QString> collectAllIds(const TreeNode &node);
    static QString symbolForFile(const QString &name);
    static CardColor colorForFile(const QString &name);
    // The symbol of a line: folder, open folder or the file's.
    QString symbolOf(const TreeNode &node) const;
    bool hasDisclosure(const TreeNode &node) const { return node.isDirectory && !node.children.empty(); }
    // Where a line's disclosure slot starts, from the line's left padding.
    static int indentOf(int depth) { return depth * 17; }

    const QSet<QString> &expandedNodes() const { return m_expanded; }
    void toggleExpandAll();
    void toggleExpanded(const TreeNode &node);
    const std::vector<Line> &lines() const { return m_lines; }

    CardHeader *header() const { return m_header; }
    CardLabel *countLabel() const { return m_count; }
    CardButton *expandButton() const { return m_expand; }
    LazyListView *treeView() const { return m_tree; }

    static constexpr int maximumTreeHeight = 350;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildLines();
    void paintLine(QPainter &painter, qsizetype index, const QRect &rect, bool hovered) const;

    ThemeManager &m_theme;
    AIFileTreeData m_data;
    QSet<QString> m_expanded;
    std::vector<Line> m_lines;
    CardHeader *m_header;
    CardLabel *m_count;
    CardButton *m_expand;
    LazyListView *m_tree;
};

} // namespace Pemrox
