#pragma once

#include "session/GitTransferRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

namespace Pemrox {

class CardFrame;
class CardHeader;
class RemoteBranchView;

// The card of a gitPushUI entry: where the push went, how far the branch was
// ahead of and behind its upstream, then that all was up to date, the commits
// it sent, or why it failed; a rejected push offers the retry with
// --force-with-lease, the card's one action.
class GitPushCard final : public RecordCard<GitPushData>
{
    Q_OBJECT

public:
    // retry: called with the card's executed command when the retry is pressed.
    using Retry = std::function<void(const QString &executedCommand)>;

    GitPushCard(const GitPushData &data, ThemeManager &theme, Retry retry, QWidget *parent = nullptr);

    void setRecord(const GitPushData &data) override;
    const GitPushData &data() const { return m_data; }

    CardHeader *header() const { return m_header; }
    RemoteBranchView *names() const { return m_names; }
    // Null unless the force block shows.
    QAbstractButton *retryButton() const { return m_retry; }
    // The texts shown now, top to bottom (for checks).
    QStringList shownTexts() const;

    // "Pushed 1 commit", "Pushed 2 commits".
    static QString pushedTitle(qsizetype count);

private:
    void rebuild();

    GitPushData m_data;
    QPointer<ThemeManager> m_theme;
    Retry m_onRetry;
    CardFrame *m_frame;
    CardHeader *m_header;
    RemoteBranchView *m_names;
    QWidget *m_newBadge = nullptr;
    QWidget *m_content = nullptr;
    QAbstractButton *m_retry = nullptr;
};

} // namespace Pemrox
