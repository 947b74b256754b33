#pragma once

#include "session/GitRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <optional>

namespace Pemrox {

class CardHeader;
class CardLabel;
class CopyFeedback;
class GitBadge;
class GitCopyButton;

// One branch row: the current mark, the name, the "remote" badge, the copy
// button and the tip's relative date; tinted when it is the current branch.
class GitBranchRow final : public QWidget
{
public:
    GitBranchRow(ThemeManager &theme, const GitBranchInfo &branch, CopyFeedback &copied, QWidget *parent = nullptr);

    const GitBranchInfo &branch() const { return m_branch; }
    // "checkmark.circle.fill" for the current branch, else empty (a circle outline).
    QString currentMark() const;
    CardLabel *nameLabel() const { return m_name; }
    GitBadge *remoteBadge() const { return m_remote; }
    GitCopyButton *copyButton() const { return m_copy; }
    CardLabel *dateLabel() const { return m_date; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    GitBranchInfo m_branch;
    CardLabel *m_name;
    GitBadge *m_remote = nullptr;
    GitCopyButton *m_copy;
    CardLabel *m_date = nullptr;
};

// The card of a gitBranchUI entry: "git branch" with the branch count, the
// local branches, then the remote ones under "Remote", each group in the
// record's order. Each row copies its name; the last name copied shows a
// checkmark for 2 s.
class GitBranchCard final : public RecordCard<GitBranchData>
{
    Q_OBJECT

public:
    GitBranchCard(const GitBranchData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitBranchData &data) override;
    QSize sizeHint() const override;
    const GitBranchData &data() const { return m_data; }

    // "1 branch", "0 branches", "2 branches".
    static QString countText(qsizetype count);
    std::optional<QString> copiedBranch() const;

    CardHeader *header() const { return m_header; }
    CardLabel *countLabel() const { return m_count; }
    QList<GitBranchRow *> rows() const { return m_rows; }
    GitBranchRow *row(const QString &name) const;
    // The "Remote" heading, or null when no branch is remote.
    CardLabel *remoteHeading() const { return m_remoteHeading; }
    CopyFeedback &feedback() const { return *m_copied; }

private:
    void rebuild();

    QPointer<ThemeManager> m_theme;
    GitBranchData m_data;
    CopyFeedback *m_copied;
    CardHeader *m_header;
    CardLabel *m_count;
    QWidget *m_list;
    QList<GitBranchRow *> m_rows;
    CardLabel *m_remoteHeading = nullptr;
};

} // namespace Pemrox
