#pragma once

#include "session/GitInteractiveRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QMenu;
class QSpacerItem;

namespace Pemrox {

class LazyWidgetList;

class CardLabel;
class GitTextButton;
class ProgressIndicator;

// The colour role and menu symbol of a rebase action.
ThemeColorRole rebaseActionRole(RebaseAction action);
QString rebaseActionSymbol(RebaseAction action);

// The action chip of a rebase row: the action in upper case and a chevron in
// the action's colour; pressing it opens the menu of the six actions.
class RebaseActionChip final : public QAbstractButton
{
    Q_OBJECT

public:
    RebaseActionChip(ThemeManager &theme, RebaseAction action, QWidget *parent = nullptr);

    RebaseAction action() const { return m_action; }
    void setAction(RebaseAction action);
    // Made at its first use: a long plan builds many chips.
    QMenu *menu();
    QSize sizeHint() const override;

Q_SIGNALS:
    void actionChosen(RebaseAction action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    RebaseAction m_action;
    QMenu *m_menu = nullptr;
};

// One commit of the plan: the action chip, the short hash and the subject
// (struck through and muted when the commit is dropped).
class RebaseEntryRow final : public QWidget
{
    Q_OBJECT

public:
    RebaseEntryRow(ThemeManager &theme, const RebaseEntry &entry, QWidget *parent = nullptr);

    RebaseActionChip *chip() const { return m_chip; }
    CardLabel *subject() const { return m_subject; }
    void setAction(RebaseAction action);

Q_SIGNALS:
    void actionChanged(RebaseAction action);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    RebaseActionChip *m_chip;
    QString m_hash;
    QSize m_pillSize;
    QSpacerItem *m_pill; // owned by the layout
    CardLabel *m_subject;
};

// The card of a gitRebaseUI entry: "Interactive Rebase" on the base, one row
// per commit, oldest first, whose action the user picks (only the rows on
// screen are built), then Cancel and
// Start Rebase. Start hands the edited plan to onConfirm once: the spinner
// shows and both buttons stay disabled from then on. A long plan shows as it
// comes in slices: a Start before the last one hands it on once the whole
// plan is in, and the actions chosen meanwhile stay.
class GitRebaseEditorCard final : public RecordCard<GitRebaseEditorData>
{
    Q_OBJECT

public:
    static constexpr int maximumListHeight = 400;
    using Confirm = std::function<void(const GitRebaseEditorData &data)>;

    GitRebaseEditorCard(const GitRebaseEditorData &data, ThemeManager &theme, Confirm onConfirm,
                        std::function<void()> onCancel = {}, QWidget *parent = nullptr);

    // The plan is the user's once the card shows it; a newer record is ignored.
    void setRecord(const GitRebaseEditorData &) override {}
    // More commits of the plan shown.
    void setGrownRecord(const GitRebaseEditorData &data) override;
    const GitRebaseEditorData &data() const { return m_data; }
    bool isProcessing() const { return m_processing; }
    void setEntryAction(qsizetype index, RebaseAction action);

    // The rows on screen, in order (only they are built).
    QList<RebaseEntryRow *> rows() const;
    QWidget *emptyState() const { return m_empty; }
    LazyWidgetList *listArea() const { return m_list; }
    ProgressIndicator *spinner() const { return m_spinner; }
    GitTextButton *cancelButton() const { return m_cancel; }
    GitTextButton *startButton() const { return m_start; }

private:
    void start();
    void confirm();
    QWidget *buildRow(qsizetype index);

    GitRebaseEditorData m_data;
    ThemeManager &m_theme;
    bool m_edited = false; // m_data is the card's own copy
    int m_rowHeight = 0;
    Confirm m_onConfirm;
    std::function<void()> m_onCancel;
    bool m_processing = false;
    QWidget *m_empty = nullptr;
    LazyWidgetList *m_list = nullptr;
    ProgressIndicator *m_spinner;
    GitTextButton *m_cancel;
    GitTextButton *m_start;
};

} // namespace Pemrox
