#pragma once

#include "views/kit/CardStyle.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>

namespace Pemrox {

// The small plain button of card headers: an optional symbol and a label in
// 10-point system font, padded 8 left and right and 4 above and below, on
// white at 5 % clipped to radius 4. Colours are card colours, resolved at paint.
class CardButton : public QAbstractButton
{
    Q_OBJECT

public:
    CardButton(ThemeManager &theme, const QString &symbol, const QString &text, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    void setForeground(CardColor color);
    void setBackground(CardColor color);
    void setPadding(QMargins padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    ThemeManager *theme() const { return m_theme.data(); }

private:
    QPointer<ThemeManager> m_theme;
    QString m_symbol;
    CardColor m_foreground = CardColor::role(ThemeColorRole::text);
    CardColor m_background = CardColor::fixed(Qt::white, 0.05);
    QMargins m_padding{8, 4, 8, 4};
};

// What a card shows after a copy, and when that goes away. Two rules:
// - ifStillShowing: the copied value is shown; 2 s after each copy it is
//   cleared only if it still is the value of that copy (a newer copy keeps
//   its own 2 s);
// - everyPress: each copy schedules its own return 2 s later; a later press
//   does not cancel an earlier return.
// One feedback may serve many buttons of a card (a list whose rows each copy
// their own value). The timer is injectable: tests pass a scheduler that
// keeps the callbacks and run them when they like.
class CopyFeedback final : public QObject
{
    Q_OBJECT

public:
    enum class Reset { ifStillShowing, everyPress };
    static constexpr int resetDelayMs = 2000;
    // Runs callback after ms milliseconds (unless context is gone).
    using Scheduler = std::function<void(int ms, QObject *context, std::function<void()> callback)>;

    explicit CopyFeedback(Reset reset, QObject *parent = nullptr);

    // Clears the clipboard, puts text on it as plain text and shows it.
    void copy(const QString &text);
    bool isShowing() const { return m_showing; }
    bool isShowing(const QString &text) const { return m_showing && m_shown == text; }
    QString shownText() const { return m_showing ? m_shown : QString(); }

    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }
    // The scheduler new feedbacks start with (tests; empty: QTimer).
    static void setDefaultScheduler(Scheduler scheduler);

Q_SIGNALS:
    void changed();

private:
    Reset m_reset;
    Scheduler m_scheduler;
    QString m_shown;
    bool m_showing = false;
};

// A copy button: copies its value, swaps "doc.on.doc" for "checkmark" and its
// label for the confirmation while the feedback shows that value, then
// returns. Own feedback by default, or a card's shared one.
class CopyButton final : public CardButton
{
    Q_OBJECT

public:
    using Value = std::function<QString()>;

    CopyButton(ThemeManager &theme, Value value, CopyFeedback::Reset reset, const QString &confirmation = u"Copied!"_qs,
               const QString &label = u"Copy"_qs, QWidget *parent = nullptr);
    CopyButton(ThemeManager &theme, Value value, CopyFeedback &shared, const QString &confirmation = u"Copied!"_qs,
               const QString &label = u"Copy"_qs, QWidget *parent = nullptr);

    CopyFeedback &feedback() const { return *m_feedback; }
    bool isConfirming() const;

private:
    void refresh();

    Value m_value;
    QPointer<CopyFeedback> m_feedback;
    QString m_label;
    QString m_confirmation;
    bool m_ownsFeedback = false;
};

// A key badge: the key (a shortcut of the design such as "⌘S" is shown as the
// Linux keys it maps to) padded 6 and 2 on white at 10 %, radius 4, then its
// meaning in the muted colour.
class KeyBadge final : public QWidget
{
    Q_OBJECT

public:
    KeyBadge(ThemeManager &theme, const QString &key, const QString &meaning, QWidget *parent = nullptr);

    QString keyText() const { return m_key; }
    QString meaning() const { return m_meaning; }
    // The text shown for a key: the mapped shortcut, or the key as given.
    static QString displayedKey(const QString &key);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_key;
    QString m_meaning;
    QFont m_keyFont;
    QFont m_meaningFont;
};

} // namespace Pemrox
