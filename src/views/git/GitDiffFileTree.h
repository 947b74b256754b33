#pragma once

#include "session/GitRecords.h"
#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>
#include <vector>

namespace Pemrox {

class LazyListView;

// One node of the diff viewer's file list: a file (its diff file's id,
// status and counts) or a folder with children. Folders open by path.
struct GitFileTreeNode
{
    QString id;
    QString name;
    QString path;
    bool isFolder = false;
    std::optional<QString> fileId;
    std::optional<GitFileStatus> status;
    qint64 additions = 0;
    qint64 deletions = 0;
    std::vector<GitFileTreeNode> children;

    // File nodes under a node: 1 for a file, the sum over the children for a folder.
    static qint64 fileCount(const GitFileTreeNode &node);
};

// The view state the list shares with its viewer: the selected file and the
// open folders (by path, so two folder rows of one path open together).
struct GitFileTreeState
{
    std::optional<QString> selectedFileId;
    QSet<QString> expandedFolders;
};

// What one row draws. Both kinds are padded depth × 16 + 8 at the left.
// A file: a 6-point dot, its symbol, the name (accent when selected) and
// "+n"/"-n" (empty: not shown), on accent at 15 % when selected. A folder: the
// chevron, "folder"/"folder.fill", the name and "(files)".
struct GitFileTreeRowLook
{
    int indent = 8;
    bool isFolder = false;
    bool selected = false;
    CardColor dotColor;
    QString symbol;
    CardColor symbolColor;
    QString name;
    CardColor nameColor;
    QString additions;
    QString deletions;
    QString chevron;
    QString count;
    CardColor background = CardColor::clear();

    static GitFileTreeRowLook of(const GitFileTreeNode &node, int depth, const GitFileTreeState &state);
};

// The rows of a list of tree nodes, painted as they come on screen: the
// nodes at depth 0 and, under every open folder, its children one level
// deeper. A click on a file selects it; a click on a folder opens or closes
// every folder of its path. The state lives in the viewer; the list reads it
// at every paint and reports each change it makes.
class GitFileTreeList final : public QWidget
{
    Q_OBJECT

public:
    struct Row
    {
        const GitFileTreeNode *node = nullptr;
        int depth = 0;
    };

    GitFileTreeList(ThemeManager &theme, GitFileTreeState &state, QWidget *parent = nullptr);

    void setNodes(std::vector<GitFileTreeNode> nodes);
    const std::vector<GitFileTreeNode> &nodes() const { return m_nodes; }
    // Lays the rows out again after the state changed elsewhere.
    void refresh();
    const std::vector<Row> &rows() const { return m_rows; }
    GitFileTreeRowLook rowLook(qsizetype row) const;
    // What a click on a row does.
    void activateRow(qsizetype row);
    LazyListView *view() const { return m_view; }

    static int rowHeight();

Q_SIGNALS:
    void stateChanged();

private:
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect) const;

    QPointer<ThemeManager> m_theme;
    GitFileTreeState &m_state;
    std::vector<GitFileTreeNode> m_nodes;
    std::vector<Row> m_rows;
    LazyListView *m_view;
};

} // namespace Pemrox
