#pragma once

#include "git/GitRunner.h"
#include "session/GitInteractiveRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <optional>

namespace Pemrox {

class CardButton;
class CardLabel;
class CopyFeedback;
class ThemeManager;

// The card of a gitCommitMessageUI entry: the suggestions of "/git scm",
// one row each with its number, its type badge, scope and description, and
// Copy and Apply. Apply commits what is staged with the option's whole
// message (git commit -m, an argument list) in the record's folder; while
// it runs and after it succeeded every Apply is disabled, and a failure
// shows git's words under the rows. The states are the card's own, never
// written back to the entry.
class GitCommitMessageCard final : public RecordCard<GitCommitMessageData>
{
    Q_OBJECT

public:
    GitCommitMessageCard(const GitCommitMessageData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitCommitMessageData &data) override;

    void copyCommitMessage(int index);
    void applyCommitMessage(int index);

    // The badge colour of a type: its lower-cased form in the table, else accent.
    static ThemeColorRole commitTypeColor(const QString &type);

    std::optional<int> copiedIndex() const;
    std::optional<int> applyingIndex() const { return m_applyingIndex; }
    std::optional<int> appliedIndex() const { return m_appliedIndex; }
    QString failureText() const;
    CardButton *applyButton(int index) const { return m_applyButtons.value(index); }
    CardButton *copyButton(int index) const { return m_copyButtons.value(index); }
    QString countText() const;

Q_SIGNALS:
    void applyFinished();

private:
    void build();
    void refresh();

    GitCommitMessageData m_data;
    QPointer<ThemeManager> m_theme;
    CopyFeedback *m_copied;
    CardLabel *m_count;
    QWidget *m_rows;
    CardLabel *m_failure;
    QList<CardButton *> m_copyButtons;
    QList<CardButton *> m_applyButtons;
    QList<QWidget *> m_rowBoxes;
    std::optional<int> m_applyingIndex;
    std::optional<int> m_appliedIndex;
    GitRunner m_git;
};

} // namespace Pemrox
