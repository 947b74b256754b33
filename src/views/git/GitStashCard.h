#pragma once

#include "session/GitHistoryRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QWidget>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

class QScrollBar;
class QVBoxLayout;
class QVariantAnimation;

namespace Pemrox {

class CardLabel;
class GitStashCard;
class GitSymbolButton;

// What a stash row's button does: the stash's index and, when the list
// recorded it, its commit, so the action runs only on the stash it showed.
using StashAction = std::function<void(const QString &index, const std::optional<QString> &hash)>;

struct StashActions
{
    StashAction apply;
    StashAction pop;
    StashAction drop;
};

// The stashes as painted rows (only those on screen are painted): the number
// badge, the branch chip, date and message. The row under the pointer eases
// into a tint and shows the Apply, Pop and Drop buttons: one set of them,
// built at the first hover and moved to the hovered row. Past its cap it
// scrolls, its scroll bar at the right. Takes no focus.
class GitStashList final : public QWidget
{
    Q_OBJECT

public:
    enum class Action { apply, pop, drop };
    static constexpr QMargins margins{0, 1, 0, 1};
    static constexpr int spacing = 1;

    // Where a row's parts lie in it.
    struct RowParts
    {
        QRect badge;
        QRect chip;
        QString chipText; // the branch, cut with "…" when the chip is narrower than it
        QRect date;
        QRect message;
        QStringList lines; // the message's, at most two
        QRect buttons;
    };

    GitStashList(GitStashCard &card, int heightCap);

    // The badge text: index without "stash@{" and "}".
    static QString badgeText(const QString &index);
    // Every row is this tall: room for the message's two lines, whatever it takes.
    static int rowHeight();

    void setRowCount(qsizetype count);
    qsizetype rowCount() const { return m_count; }
    // Forgets the hover and the tints (a new record).
    void reset();
    // A row's rectangle in the list (it may lie outside it).
    QRect rowRect(qsizetype row) const;
    // The row under a point of the list, or -1.
    qsizetype rowAt(QPoint point) const;
    // The first and last row on screen (first > last: none).
    std::pair<qsizetype, qsizetype> shownRows() const;
    void scrollToRow(qsizetype row);
    // Built once the rows are taller than the list, shown while they are.
    QScrollBar *verticalScrollBar() const { return m_bar; }
    // A row's parts at the list's width.
    RowParts rowParts(qsizetype row) const;

    qsizetype hoveredRow() const { return m_hovered; }
    // The share of the hover tint a row is painted with now, 0 to 1.
    qreal tintOf(qsizetype row) const;
    // The buttons, null before the first hover; shown on the hovered row only.
    QWidget *buttons() const { return m_buttons; }
    GitSymbolButton *applyButton() const { return m_apply; }
    GitSymbolButton *popButton() const { return m_pop; }
    GitSymbolButton *dropButton() const { return m_drop; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void actionPressed(qsizetype row, GitStashList::Action action);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Fade
    {
        qreal tint = 0;
        QVariantAnimation *animation = nullptr;
    };

    qint64 contentHeight() const;
    int scrolled() const;
    int rowsWidth() const; // the list less its scroll bar
    void updateScrollBar();
    void placeScrollBar();
    void contentMoved();
    void updateRow(qsizetype row);
    void setHovered(qsizetype row);
    void fade(qsizetype row, bool in);
    void ensureButtons();
    void placeButtons();
    // The hover follows the pointer when the rows move under it.
    void followPointer();

    GitStashCard &m_card;
    qsizetype m_count = 0;
    int m_rowHeight;
    int m_cap;
    qsizetype m_hovered = -1;
    QScrollBar *m_bar = nullptr;
    std::map<qsizetype, Fade> m_fades; // rows tinted or easing
    QWidget *m_buttons = nullptr;
    GitSymbolButton *m_apply = nullptr;
    GitSymbolButton *m_pop = nullptr;
    GitSymbolButton *m_drop = nullptr;
};

// The card of a gitStashUI entry: "Stash List" with the count, then one row
// per stash (or "No stashes found.") in a list that scrolls past 300 points.
// Drop asks first, and so do Apply and Pop of a stash listed without its
// commit; Cancel or Escape leaves it. The card keeps showing the list it was
// built with.
class GitStashCard final : public RecordCard<GitStashData>
{
    Q_OBJECT

public:
    static constexpr int maximumListHeight = 300;

    GitStashCard(const GitStashData &data, ThemeManager &theme, StashActions actions, QWidget *parent = nullptr);

    void setRecord(const GitStashData &data) override;
    // More stashes at the end: the list grows, its hover stays.
    void setGrownRecord(const GitStashData &data) override;
    const GitStashData &data() const { return m_data; }
    ThemeManager &theme() const { return m_theme; }

    QString countText() const;
    GitStashList *list() const { return m_list; }
    // "No stashes found." while the list is empty, else null.
    QWidget *emptyState() const;
    // The question on screen, until it is answered.
    QMessageBox *pendingQuestion() const { return m_question; }

private:
    void showRecord();
    void request(GitStashList::Action kind, const GitStashItem &stash);

    GitStashData m_data;
    ThemeManager &m_theme;
    StashActions m_actions;
    CardLabel *m_count;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_empty = nullptr;
    GitStashList *m_list;
    QPointer<QMessageBox> m_question;
};

} // namespace Pemrox
