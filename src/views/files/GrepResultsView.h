#pragma once

#include "session/FileRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QSet>

namespace Pemrox {

class CardActions;
class LazyListView;
class RevealTransition;

// The matches of one file: keyed by its path, so two files of one name are
// two groups. sharedName: another group has the same name (its header then
// also shows the folder).
struct GrepFileGroup
{
    QString fileName;
    QString filePath;
    QList<qsizetype> matches; // indexes into GrepResultData::results, in payload order
    bool sharedName = false;
};
// The groups sorted by name (plain string order), then path.
QList<GrepFileGroup> groupByFile(const QList<GrepMatch> &results);
// Takes results from `from` on into groups made of the ones before it.
void addToGroups(QList<GrepFileGroup> &groups, const QList<GrepMatch> &results, qsizetype from);

// One piece of a highlighted line.
struct HighlightRun
{
    QString text;
    bool matched = false;
};
// The line trimmed of blanks and tabs, split where pattern occurs literally,
// ignoring case; one unmatched run when it does not occur.
QList<HighlightRun> highlightedLine(const QString &lineContent, const QString &pattern);

// The card of a grepResultsUI entry: a header per file (collapsible, with
// an open button) over its match lines, the pattern highlighted in each; a
// click on a line or the open button opens the group's file. Only the rows
// on screen are painted; grouping happens once per record.
class GrepResultsView final : public RecordCard<GrepResultData>
{
    Q_OBJECT

public:
    static constexpr int maximumListHeight = 350;
    static constexpr int rowHeight = 24;

    GrepResultsView(const GrepResultData &data, CardActions &actions, QWidget *parent = nullptr);
    ~GrepResultsView() override;

    void setRecord(const GrepResultData &data) override;
    // More matches: they join their groups; the rest of the card stays.
    void setGrownRecord(const GrepResultData &data) override;

    const GrepResultData &data() const { return m_data; }
    const QList<GrepFileGroup> &groups() const { return m_groups; }

    // A list row: a group header (match -1) or a match of the group.
    struct Row
    {
        qsizetype group = 0;
        qsizetype match = -1;
    };
    const QList<Row> &rows() const { return m_rows; }
    LazyListView *list() const { return m_list; }
    bool isExpanded(qsizetype group) const;
    // Flips a group at once; its rows then open or close over 0.2 s.
    void toggleGroup(qsizetype group);
    bool isAnimating() const;
    void finishAnimation();
    // A click on a list row (the header's open button when onOpenButton).
    void clickRow(qsizetype row, bool onOpenButton = false);
    // The header text of a group: name, the folder when shared, "(count)".
    QString groupHeaderText(qsizetype group) const;
    bool showsEmptyState() const;
    // The colour role of the exit dot.
    static ThemeColorRole exitRole(qint32 exitCode);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyData();
    void rebuildRows();
    void stepGroupAnimation();
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool hovered) const;
    QRect openButtonRect(const QRect &rowRect) const;

    GrepResultData m_data;
    CardActions &m_actions;
    QList<GrepFileGroup> m_groups;
    QList<Row> m_rows;
    QSet<QString> m_collapsed; // by filePath
    // The group whose rows are opening or closing, listed until it ends.
    RevealTransition *m_transition = nullptr;
    qsizetype m_animatedGroup = -1;
    qsizetype m_animatedFirstRow = 0;
    LazyListView *m_list = nullptr;
    QWidget *m_emptyState = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_footer = nullptr;
    int m_pressX = -1; // where the last press in the list was
};

} // namespace Pemrox
