#pragma once

#include "session/GitInteractiveRecords.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QAbstractScrollArea>

#include <functional>

class QMenu;

namespace Pemrox {

class GitTextButton;
class ProgressIndicator;

// The colour role and menu symbol of a rebase action.
ThemeColorRole rebaseActionRole(RebaseAction action);
QString rebaseActionSymbol(RebaseAction action);

// A dropped commit's subject is struck through and muted.
QFont rebaseSubjectFont(RebaseAction action);
CardColor rebaseSubjectColor(RebaseAction action);

class GitRebaseEditorCard;

// The commits of the plan, one painted row each (the action chip: the action
// in upper case and a chevron in the action's colour; the short hash; the
// subject), drawn from the card's record: only the rows on screen are
// painted. Up to the cap the list is as tall as its rows, then it scrolls
// inside. A press and release on a chip opens the card's action menu under it.
class RebaseEntryList final : public QAbstractScrollArea
{
public:
    static constexpr QMargins margins{8, 8, 8, 8};
    static constexpr int spacing = 4;

    RebaseEntryList(GitRebaseEditorCard &card, int rowHeight, int heightCap);

    void setRowCount(qsizetype count);
    qsizetype rowCount() const { return m_count; }
    int rowHeight() const { return m_rowHeight; }
    // A row's rectangle and its chip's in the viewport (they may lie outside it).
    QRect rowRect(qsizetype row) const;
    QRect chipRect(qsizetype row) const;
    // The row under a point of the viewport, or -1.
    qsizetype rowAt(QPoint point) const;
    // The first and last row on screen (first > last: none).
    std::pair<qsizetype, qsizetype> shownRows() const;
    // The row whose chip is held down, or -1.
    qsizetype chipDownRow() const { return m_chipDown ? m_pressed : -1; }
    void updateRow(qsizetype row);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    qint64 contentHeight() const;
    void updateScrollBar();
    void setHandCursor(bool hand);

    GitRebaseEditorCard &m_card;
    qsizetype m_count = 0;
    int m_rowHeight;
    int m_cap;
    qsizetype m_pressed = -1; // the row whose chip the press began on
    bool m_chipDown = false;  // and the pointer is still on it
    bool m_handCursor = false;
};

// The card of a gitRebaseUI entry: "Interactive Rebase" on the base, one row
// per commit, oldest first, whose action the user picks (only the rows on
// screen are painted), then Cancel and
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

    // The menu of the six actions, one for all rows, made at its first use;
    // a choice sets the action of the row it was opened for.
    QMenu *actionMenu();
    void openActionMenu(qsizetype index);
    qsizetype menuRow() const { return m_menuRow; }
    ThemeManager &theme() const { return m_theme; }
    QWidget *emptyState() const { return m_empty; }
    RebaseEntryList *listArea() const { return m_list; }
    ProgressIndicator *spinner() const { return m_spinner; }
    GitTextButton *cancelButton() const { return m_cancel; }
    GitTextButton *startButton() const { return m_start; }

private:
    void start();
    void confirm();

    GitRebaseEditorData m_data;
    ThemeManager &m_theme;
    bool m_edited = false; // m_data is the card's own copy
    Confirm m_onConfirm;
    std::function<void()> m_onCancel;
    bool m_processing = false;
    QWidget *m_empty = nullptr;
    RebaseEntryList *m_list = nullptr;
    QMenu *m_menu = nullptr;
    qsizetype m_menuRow = -1;
    ProgressIndicator *m_spinner;
    GitTextButton *m_cancel;
    GitTextButton *m_start;
};

} // namespace Pemrox
