#pragma once

#include "session/GitRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace Pemrox {

class CardHeader;
class CardLabel;
class ClampedText;
class CopyFeedback;
class GitBadge;
class GitCopyButton;

// One commit of the log card: the history column (a dot, accent for HEAD,
// and the line down to the next commit unless it is the last), the subject
// in at most two lines with the "HEAD" badge, then the short hash that copies
// itself, the author and the relative date.
class GitLogRow final : public QWidget
{
public:
    GitLogRow(ThemeManager &theme, const GitCommitInfo &commit, bool isLast, CopyFeedback &copied,
              QWidget *parent = nullptr);

    const GitCommitInfo &commit() const { return m_commit; }
    CardColor dotColor() const;
    bool drawsLine() const { return !m_isLast; }
    ClampedText *message() const { return m_message; }
    GitBadge *headBadge() const { return m_head; }
    GitCopyButton *copyButton() const { return m_copy; }
    CardLabel *authorLabel() const { return m_author; }
    CardLabel *dateLabel() const { return m_date; }
    QWidget *historyColumn() const { return m_history; }

private:
    QPointer<ThemeManager> m_theme;
    GitCommitInfo m_commit;
    bool m_isLast;
    QWidget *m_history;
    ClampedText *m_message;
    GitBadge *m_head = nullptr;
    GitCopyButton *m_copy;
    CardLabel *m_author;
    CardLabel *m_date;
};

// The card of a gitLogUI entry: "git log" with the branch badge and the
// commit count, then the commits in the record's order in a list of at most
// 400 points that builds its rows as they scroll into view. Each short hash
// copies itself; the last one copied shows a checkmark for 2 s.
class GitLogCard final : public RecordCard<GitLogData>
{
    Q_OBJECT

public:
    GitLogCard(const GitLogData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitLogData &data) override;
    // More commits: the rows built stay.
    void setGrownRecord(const GitLogData &data) override;
    QSize sizeHint() const override;
    const GitLogData &data() const { return m_data; }

    // "N commits" for every N.
    static QString countText(qsizetype count);
    std::optional<QString> copiedHash() const;

    CardHeader *header() const { return m_header; }
    GitBadge *branchBadge() const { return m_branch; }
    CardLabel *countLabel() const { return m_count; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // The rows built so far, in order.
    QList<GitLogRow *> rows() const { return m_rows; }
    CopyFeedback &feedback() const { return *m_copied; }

    static constexpr int maximumListHeight = 400;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // Builds rows until the list is filled a screen past what is shown.
    void buildVisibleRows();

    QPointer<ThemeManager> m_theme;
    GitLogData m_data;
    CopyFeedback *m_copied;
    CardHeader *m_header;
    GitBadge *m_branch = nullptr;
    CardLabel *m_count;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<GitLogRow *> m_rows;
};

} // namespace Pemrox
