#pragma once

#include "session/FileRecords.h"
#include "views/transcript/CardRegistry.h"

class QLabel;

namespace Pemrox {

class CardActions;
class CardLabel;
class LazyListView;

// The found paths grouped by folder: groups sorted by folder (plain string
// order), results in payload order inside each.
struct FindResultGroup
{
    QString folder;
    QList<qsizetype> results; // indexes into FindResultData::results
};
QList<FindResultGroup> groupByFolder(const QList<FindResultItem> &results);
// Takes results from `from` on into groups made of the ones before it.
void addToFolderGroups(QList<FindResultGroup> &groups, const QList<FindResultItem> &results, qsizetype from);
// A path without its last component: /a/b/c.txt gives /a/b, /x gives /, x gives "".
QString folderKey(const QString &path);
// The folder as a group header shows it: "~" in place of the home folder.
QString displayFolder(const QString &folder, const QString &home);
// The symbol and colour of a result row (none: the theme's muted colour).
std::pair<QString, std::optional<QColor>> findResultIcon(const FindResultItem &item);

// The card of a findResultsUI entry: the found paths in one lazy list with a
// header row per folder when there are several folders. A click selects a
// row; a double click lists a folder (as a new "ls" of the tab) or opens a
// file. Grouping happens once per record.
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
    const QList<FindResultGroup> &groups() const { return m_groups; }
    qsizetype selectedIndex() const { return m_selected; }
    void selectItem(const FindResultItem &item);
    void openItem(const FindResultItem &item);

    // The rows of the list: a group header (result -1) or a result.
    struct Row
    {
        qsizetype group = 0;
        qsizetype result = -1;
    };
    const QList<Row> &rows() const { return m_rows; }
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
    QList<FindResultGroup> m_groups;
    QList<Row> m_rows;
    qsizetype m_selected = 0;
    LazyListView *m_list = nullptr;
    QWidget *m_emptyState = nullptr;
    CardLabel *m_totalLabel = nullptr;
    QWidget *m_folderCountGroup = nullptr;
    CardLabel *m_folderCountLabel = nullptr;
    QLabel *m_command = nullptr;
};

} // namespace Pemrox
