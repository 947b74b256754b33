#pragma once

#include "session/FileRecords.h"
#include "views/transcript/CardRegistry.h"

#include <span>
#include <vector>

class QLabel;

namespace Pemrox {

class CardActions;
class CardLabel;
class LazyListView;

// The found paths grouped by folder: groups sorted by folder (plain string
// order), results in payload order inside each. Kept small: the result indexes
// in group order and where each group starts among them; a group's folder is
// read from its first result when asked.
class FindResultGroups
{
public:
    // Takes results from `from` on into the groups made of the ones before it.
    void add(const QList<FindResultItem> &results, qsizetype from);
    qsizetype size() const { return qsizetype(m_starts.size()); }
    bool isEmpty() const { return m_starts.empty(); }
    // Group g's results, as indexes into the results.
    std::span<const quint32> results(qsizetype g) const;
    // Group g's folder key, read from `results` (the ones the groups were made of).
    QString folder(const QList<FindResultItem> &results, qsizetype g) const;
    // Where group g starts in the results of all groups, one after another.
    qsizetype start(qsizetype g) const { return m_starts[size_t(g)]; }
    quint32 resultAt(qsizetype place) const { return m_order[size_t(place)]; }

private:
    std::vector<quint32> m_order; // result indexes, group after group
    std::vector<quint32> m_starts;
};
FindResultGroups groupByFolder(const QList<FindResultItem> &results);
// A path without its last component: /a/b/c.txt gives /a/b, /x gives /, x gives "".
QString folderKey(const QString &path);
// The folder as a group header shows it: "~" in place of the home folder.
QString displayFolder(const QString &folder, const QString &home);
// The symbol and colour of a result row (none: the theme's muted colour).
std::pair<QString, std::optional<QColor>> findResultIcon(const FindResultItem &item);

// The card of a findResultsUI entry: the found paths in one lazy list with a
// header row per folder when there are several folders. A click selects a
// row; a double click lists a folder (as a new "ls" of the tab) or opens a
// file. Grouping happens once per record; the rows are read off the groups.
class FindResultsView final : public RecordCard<FindResultData>
{
    Q_OBJECT

public:
    static constexpr int maximumBodyHeight = 300;

    FindResultsView(const FindResultData &data, CardActions &actions, QWidget *parent = nullptr);

    void setRecord(const FindResultData &data) override;
    // More results: they join their folders; the selection stays.
    void setGrownRecord(const FindResultData &data) override;

    const FindResultData &data() const { return m_data; }
    const FindResultGroups &groups() const { return m_groups; }
    qsizetype selectedIndex() const { return m_selected; }
    void selectItem(const FindResultItem &item);
    void openItem(const FindResultItem &item);

    // The rows of the list: a group header (result -1) or a result.
    struct Row
    {
        qsizetype group = 0;
        qsizetype result = -1;
    };
    qsizetype rowCount() const;
    Row rowAt(qsizetype row) const;
    LazyListView *list() const { return m_list; }
    QStringList headerTexts() const;
    // The group headers' texts: display folder and "(count)".
    QStringList groupHeaderTexts() const;
    QString footerCommand() const;
    bool showsEmptyState() const;

private:
    void applyData();
    void applyRows();
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool hovered) const;

    FindResultData m_data;
    CardActions &m_actions;
    FindResultGroups m_groups;
    qsizetype m_selected = 0;
    LazyListView *m_list = nullptr;
    QWidget *m_emptyState = nullptr;
    CardLabel *m_totalLabel = nullptr;
    QWidget *m_folderCountGroup = nullptr;
    CardLabel *m_folderCountLabel = nullptr;
    QLabel *m_command = nullptr;
};

} // namespace Pemrox
