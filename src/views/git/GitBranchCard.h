#pragma once

#include "session/GitRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <optional>
#include <vector>

namespace Pemrox {

class CardHeader;
class CardLabel;
class CopyFeedback;
class LazyListView;

// The card of a gitBranchUI entry: "git branch" with the branch count, the
// local branches, then the remote ones under "Remote", each group in the
// record's order. The rows are painted (a list of any length costs the rows
// on screen): the current mark, the name, the "remote" badge, the copy button
// and the tip's relative date; tinted when it is the current branch. Each row
// copies its name; the last name copied shows a checkmark for 2 s.
class GitBranchCard final : public RecordCard<GitBranchData>
{
    Q_OBJECT

public:
    GitBranchCard(const GitBranchData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitBranchData &data) override;
    void setGrownRecord(const GitBranchData &data) override;
    QSize sizeHint() const override;
    const GitBranchData &data() const { return m_data; }

    // "1 branch", "0 branches", "2 branches".
    static QString countText(qsizetype count);
    std::optional<QString> copiedBranch() const;

    // A row as it is painted in its rectangle (list viewport coordinates).
    struct RowLayout
    {
        QString mark; // "checkmark.circle.fill" for the current branch, else empty (a circle outline)
        QRect markRect;
        QString name; // shortened with "…" when the row is too narrow
        QRect nameRect;
        QRect badgeRect; // the "remote" badge, empty when none
        QRect copyRect; // the copy symbol
        QRect copyHit; // where a click copies
        QString copySymbol; // "checkmark" while this name shows as copied, else "doc.on.doc"
        QString date; // shortened like the name; empty when none
        QRect dateRect;
    };

    CardHeader *header() const { return m_header; }
    CardLabel *countLabel() const { return m_count; }
    // The names of the rows in the order shown: local, then remote.
    QStringList rowNames() const;
    // The list that shows a branch and its row there, or null.
    LazyListView *listOf(const QString &name, qsizetype *row = nullptr) const;
    // The layout of a branch's row where it is now, or nothing.
    std::optional<RowLayout> rowLayout(const QString &name) const;
    LazyListView *localList() const { return m_local; }
    LazyListView *remoteList() const { return m_remote; }
    // The "Remote" heading, or null when no branch is remote.
    CardLabel *remoteHeading() const { return m_remoteRows.empty() ? nullptr : m_remoteHeading; }
    CopyFeedback &feedback() const { return *m_copied; }

private:
    void rebuild();
    // Sorts the branches from `from` on into the lists.
    void addRows(qsizetype from);
    LazyListView *makeList(bool remote);
    const GitBranchInfo &branchAt(bool remote, qsizetype row) const;
    RowLayout layoutRow(const GitBranchInfo &branch, const QRect &rect) const;
    void paintRow(QPainter &painter, const GitBranchInfo &branch, const QRect &rect, bool copyDown) const;

    QPointer<ThemeManager> m_theme;
    GitBranchData m_data;
    CopyFeedback *m_copied;
    CardHeader *m_header;
    CardLabel *m_count;
    QWidget *m_list;
    std::vector<qsizetype> m_localRows; // indexes into m_data.branches
    std::vector<qsizetype> m_remoteRows;
    LazyListView *m_local = nullptr;
    LazyListView *m_remote = nullptr;
    QWidget *m_divider = nullptr;
    CardLabel *m_remoteHeading = nullptr;
    int m_contentHeight = 0;
};

} // namespace Pemrox
