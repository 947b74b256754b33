#pragma once

#include "session/GitRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <optional>
#include <vector>

namespace Pemrox {

class CardHeader;
class CardLabel;
class CopyFeedback;
class GitBadge;
class LazyListView;

// The card of a gitLogUI entry: "git log" with the branch badge and the
// commit count, then the commits in the record's order in a list of at most
// 400 points that paints only the rows on screen. A row: the history column
// (a dot, accent for HEAD, and the line down to the next commit unless it is
// the last), the subject in at most two lines with the "HEAD" badge, then the
// short hash that copies itself, the author and the relative date. The last
// hash copied shows a checkmark for 2 s.
class GitLogCard final : public RecordCard<GitLogData>
{
    Q_OBJECT

public:
    GitLogCard(const GitLogData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitLogData &data) override;
    // More commits: the rows shown stay where they are.
    void setGrownRecord(const GitLogData &data) override;
    QSize sizeHint() const override;
    const GitLogData &data() const { return m_data; }

    // "N commits" for every N.
    static QString countText(qsizetype count);
    std::optional<QString> copiedHash() const;

    // A row as it is painted in its rectangle (list viewport coordinates).
    struct RowLayout
    {
        QRect rect; // the whole row
        QRect dotRect;
        CardColor dotColor;
        QRect lineRect; // the history line below the dot; empty for the last commit
        QStringList messageLines; // one or two; the second ends in "…" when the subject is cut
        QRect messageRect;
        QRect headRect; // the "HEAD" badge, empty when not HEAD
        QString hash;
        QRect hashRect;
        QString copySymbol; // "checkmark" while this hash shows as copied, else "doc.on.doc"
        QRect copyRect; // the symbol
        QRect copyHit; // where a click copies: the hash and its symbol
        QString author; // shortened with "…" when the row is narrow
        QRect authorRect;
        QString date;
        QRect dateRect;
    };

    CardHeader *header() const { return m_header; }
    GitBadge *branchBadge() const { return m_branch; }
    CardLabel *countLabel() const { return m_count; }
    LazyListView *list() const { return m_list; }
    // The layout of a commit's row where it is now (it may lie outside the list).
    RowLayout rowLayout(qsizetype row) const;
    CopyFeedback &feedback() const { return *m_copied; }

    static constexpr int maximumListHeight = 400;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void measureMessages(qsizetype from);
    // Which rows wrap their subject at the list's width, and the list's height.
    void layoutRows();
    int messageRoom(qsizetype row, int rowWidth) const;
    bool wraps(qsizetype row, int room) const;
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool copyDown) const;

    QPointer<ThemeManager> m_theme;
    GitLogData m_data;
    CopyFeedback *m_copied;
    CardHeader *m_header;
    GitBadge *m_branch = nullptr;
    CardLabel *m_count;
    LazyListView *m_list;
    // Per commit: the subject's width on one line, or an upper bound of it
    // (negative) until it is measured.
    mutable std::vector<int> m_subjectWidth;
    int m_laidOutWidth = -1;
};

} // namespace Pemrox
