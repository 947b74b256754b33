#pragma once

#include "session/GitInteractiveRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QWidget>

#include <functional>

class QMenu;

namespace Pemrox {

class LazyWidgetList;

class GitTextButton;
class ProgressIndicator;

// The colour role and menu symbol of a rebase action.
ThemeColorRole rebaseActionRole(RebaseAction action);
QString rebaseActionSymbol(RebaseAction action);

class GitRebaseEditorCard;

// One commit of the plan, painted in one widget: the action chip (the action
// in upper case and a chevron in the action's colour), the short hash and the
// subject (struck through and muted when the commit is dropped). A click on
// the chip opens the card's menu of the six actions under it.
class RebaseEntryRow final : public QWidget
{
public:
    RebaseEntryRow(GitRebaseEditorCard &card, qsizetype index, QWidget *parent = nullptr);

    qsizetype index() const { return m_index; }
    RebaseAction action() const;
    QString subject() const;
    QFont subjectFont() const;
    CardColor subjectColor() const;
    QRect chipRect() const;
    bool isChipDown() const { return m_chipDown; }

    // The height of every row, measured on a plan's first entry.
    static int rowHeight(const RebaseEntry &first);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    const RebaseEntry &entry() const;

    GitRebaseEditorCard &m_card;
    qsizetype m_index;
    QSize m_pillSize;
    bool m_pressed = false; // the press began on the chip
    bool m_chipDown = false; // and the pointer is still on it
    bool m_handCursor = false;
    int m_elidedWidth = -1;
    QString m_elided; // the subject cut to m_elidedWidth
};

// The card of a gitRebaseUI entry: "Interactive Rebase" on the base, one row
// per commit, oldest first, whose action the user picks (only the rows on
// screen are built, each one painted widget), then Cancel and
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
    // The menu of the six actions, one for all rows, made at its first use;
    // a choice sets the action of the row it was opened for.
    QMenu *actionMenu();
    void openActionMenu(qsizetype index);
    qsizetype menuRow() const { return m_menuRow; }
    ThemeManager &theme() const { return m_theme; }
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
    QMenu *m_menu = nullptr;
    qsizetype m_menuRow = -1;
    ProgressIndicator *m_spinner;
    GitTextButton *m_cancel;
    GitTextButton *m_start;
};

} // namespace Pemrox
