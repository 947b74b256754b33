#pragma once

#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "session/ProcessRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

class QKeyEvent;

namespace Pemrox {

class CardActions;
class CardFrame;
class CardHeader;
class CardLabel;
class LazyListView;

// The colours of a process row: the CPU dot (above 80 error, above 40
// warning, above 10 orange, else success), the TYPE cell (IPv4 info, IPv6
// purple, else muted) and the NODE cell (TCP success, UDP warning, else muted).
ThemeColorRole processCpuColor(double cpuUsage);
ThemeColorRole connectionTypeColor(const std::optional<QString> &type);
ThemeColorRole connectionNodeColor(const std::optional<QString> &node);

// The card of a processListUI entry: running processes (PID, name, CPU,
// memory, ports) or network connections (command, PID, user, type, node,
// address) in a painted list of at most 400 points that scrolls inside, so a
// listing of any length costs only its visible rows. One row is selected;
// Up and Down move it, Return or a double click asks the tab for the row's
// actions (they open in the input bar's popup), Escape and every key the card
// does not use give the keyboard back to the input bar (typed text goes on
// there). A click on the card takes the keyboard; so does the card coming on
// screen, while the input bar is untouched.
class ProcessListView final : public RecordCard<QList<ProcessDisplayItem>>
{
    Q_OBJECT

public:
    static constexpr int maximumListHeight = 400;
    static constexpr int rowHeight = 30;
    static constexpr int focusClaimDelayMs = 100;

    ProcessListView(const QList<ProcessDisplayItem> &processes, CardActions &actions, FocusManager &focus,
                    QWidget *parent = nullptr);
    ~ProcessListView() override;

    void setRecord(const QList<ProcessDisplayItem> &processes) override;

    const QList<ProcessDisplayItem> &processes() const { return m_processes; }
    bool isNetworkMode() const;
    bool isFocused() const;
    qsizetype selectedIndex() const { return m_selected; }
    void setSelectedIndex(qsizetype index);

    // The key handling of the card: true when the card used the key.
    bool handleProcessListKey(const QKeyEvent &event);
    // Return: the actions of the selected row (nothing without one).
    void showActionsForSelection();
    void releaseKeyboardFocus();
    // The card takes the keyboard, its handler with it.
    void claimKeyboard();

    // The parts, for tests and the benchmark.
    LazyListView *list() const { return m_list; }
    QString titleText() const;
    QString countText() const;
    QStringList columnTitles() const;
    // The texts of a row's cells, left to right (the badge last when selected).
    QStringList cellTexts(qsizetype row) const;
    QStringList footerTexts() const;

protected:
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void applyRecord();
    void applyFocus();
    void paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool hovered) const;
    void centreOnRow(qsizetype row);
    bool popupOpen() const;

    QList<ProcessDisplayItem> m_processes;
    CardActions &m_actions;
    QPointer<FocusManager> m_focus;
    qsizetype m_selected = 0;
    CardFrame *m_frame = nullptr;
    CardHeader *m_header = nullptr;
    CardLabel *m_count = nullptr;
    LazyListView *m_list = nullptr;
    QWidget *m_focusedMark = nullptr;
    QWidget *m_footer = nullptr;
    bool m_claimedOnce = false;
};

} // namespace Pemrox
