#pragma once

#include "session/GitHistoryRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

#include <functional>
#include <optional>

#include <QMessageBox>
class QSpacerItem;
class QVBoxLayout;
class QVariantAnimation;

namespace Pemrox {

class CardLabel;
class ClampedText;
class GitSymbolButton;
class LazyWidgetList;

// What a stash row's button does: the stash's index and, when the list
// recorded it, its commit, so the action runs only on the stash it showed.
using StashAction = std::function<void(const QString &index, const std::optional<QString> &hash)>;

struct StashActions
{
    StashAction apply;
    StashAction pop;
    StashAction drop;
};

// One stash of the list: the number badge, the branch chip, date and message,
// and, only while the pointer is over the row, the Apply, Pop and Drop buttons.
class GitStashRow final : public QWidget
{
    Q_OBJECT

public:
    GitStashRow(ThemeManager &theme, const GitStashItem &stash, QWidget *parent = nullptr);

    const GitStashItem &stash() const { return m_stash; }
    // The badge text: index without "stash@{" and "}".
    static QString badgeText(const QString &index);
    // Every row is this tall: room for the message's two lines, whatever it takes.
    static int rowHeight();

    bool isHovering() const { return m_hovering; }
    // The buttons are built at the first hover (or ask), in room kept for them.
    GitSymbolButton *applyButton() { return ensureButtons(), m_apply; }
    GitSymbolButton *popButton() { return ensureButtons(), m_pop; }
    GitSymbolButton *dropButton() { return ensureButtons(), m_drop; }
    QWidget *buttons() { return ensureButtons(), m_buttons; }
    ClampedText *messageText() const { return m_message; }

Q_SIGNALS:
    void applyPressed();
    void popPressed();
    void dropPressed();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovering(bool hovering);
    void ensureButtons();

    QPointer<ThemeManager> m_theme;
    GitStashItem m_stash;
    bool m_hovering = false;
    qreal m_tint = 0; // the hover tint's share, animated
    QVariantAnimation *m_animation = nullptr;
    ClampedText *m_message;
    QSpacerItem *m_buttonsRoom; // until the buttons are built
    QWidget *m_buttons = nullptr;
    GitSymbolButton *m_apply = nullptr;
    GitSymbolButton *m_pop = nullptr;
    GitSymbolButton *m_drop = nullptr;
};

// The card of a gitStashUI entry: "Stash List" with the count, then one row
// per stash (or "No stashes found.") in a list that scrolls past 300 points,
// where only the rows on screen exist. Drop asks first, and so do Apply and
// Pop of a stash listed without its commit; Cancel or Escape leaves it.
// The card keeps showing the list it was built with.
class GitStashCard final : public RecordCard<GitStashData>
{
    Q_OBJECT

public:
    static constexpr int maximumListHeight = 300;

    GitStashCard(const GitStashData &data, ThemeManager &theme, StashActions actions, QWidget *parent = nullptr);

    void setRecord(const GitStashData &data) override;
    const GitStashData &data() const { return m_data; }

    QString countText() const;
    // The rows built now (those on screen), in list order.
    QList<GitStashRow *> rows() const;
    // The row of a stash, built and scrolled on screen, or null.
    GitStashRow *showRow(qsizetype index);
    LazyWidgetList *list() const { return m_list; }
    // "No stashes found." while the list is empty, else null.
    QWidget *emptyState() const;
    // The question on screen, until it is answered.
    QMessageBox *pendingQuestion() const { return m_question; }

private:
    enum class Kind { apply, pop, drop };
    void showRecord();
    QWidget *buildRow(qsizetype index);
    void request(Kind kind, const GitStashItem &stash);

    GitStashData m_data;
    ThemeManager &m_theme;
    StashActions m_actions;
    CardLabel *m_count;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_empty = nullptr;
    LazyWidgetList *m_list;
    QPointer<QMessageBox> m_question;
};

} // namespace Pemrox
