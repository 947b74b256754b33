#pragma once

#include "commands/CommandHistory.h"

#include <QBasicTimer>
#include <QGlyphRun>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace Pemrox {

class FocusManager;
class TerminalViewModel;
class ThemeManager;
class WindowPixels;

// The line the user types into. Return, Up, Down, Tab and Escape go to the
// bar's handlers; everything else is ordinary editing. The caret blinks twice
// a second, so its repaint stays small: the line draws its own caret (where,
// how and when the toolkit's would: inverting what is under it, shown again on
// every key) and repaints just that column; the line is coloured through its
// palette and drawn borderless and clear by a style of its own (no style
// sheet); the grey hint of the empty line is laid out once, where the
// toolkit's own placeholder would be, and only its glyphs inside the repainted
// part are drawn. Where nothing but the line is drawn over the caret's column,
// a blink goes straight to the window's backing store: the column as the last
// paint left it without the caret, and the caret over it, so no other widget
// is walked or painted.
class InputField final : public QLineEdit
{
    Q_OBJECT

public:
    explicit InputField(QWidget *parent = nullptr);
    ~InputField() override;

    void setHint(const QString &text);
    QString hint() const { return m_hint; }

    std::function<void()> onSubmit;
    std::function<bool(bool down)> onArrow;
    std::function<void()> onTab;
    std::function<bool()> onEscape;
    // Sees every key press first; true keeps the key away from the line.
    std::function<bool(QKeyEvent *)> interceptKey;
    std::function<void()> onPressed;
    std::function<void()> onFocusIn;

    // Handles a key kept earlier as if it were typed now (no interception).
    void replayKey(QKeyEvent *event);

    // The caret as drawn now: shown (not between blinks), and where.
    bool isCaretShown() const;
    QRect caretRect() const { return m_caret; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleEvent(QEvent *event);
    // Where the toolkit draws its placeholder: the text line of the contents.
    QRect hintLine() const;
    void layOutHint();
    void restartBlink();
    // The column under the caret as this paint leaves it in the window's
    // backing store (whole, or forgotten when the paint changed part of it).
    void keepCaretBase(const QRect &caret, const QRegion &painted, const QPaintDevice *target);
    bool aloneAt(const QRect &area) const;
    bool blinkInPlace();

    // The hint's glyphs, elided to the line they were laid out for, from the
    // line's top left: each run whole and glyph by glyph, with its ink.
    struct HintRun
    {
        QGlyphRun glyphs;
        std::vector<QGlyphRun> each;
        std::vector<QRectF> ink;
    };

    QString m_hint;
    std::vector<HintRun> m_hintShown;
    QRect m_hintLine;
    QSize m_hintSize;
    QFont m_hintFont;
    bool m_hintInkInLine = false;
    bool m_composing = false;
    QBasicTimer m_blink;
    bool m_blinkOn = false;
    bool m_caretHiddenByInputMethod = false;
    QRect m_caret; // where the last paint put it
    QImage m_caretBase; // the backing store's pixels there without the caret, in device pixels
    QImage m_caretLit; // and with it
    std::unique_ptr<WindowPixels> m_windowPixels;
    QRect m_caretBaseRect; // the caret's rectangle then
    QPoint m_caretBaseAt; // where the line was in its window then
};

// Sits behind the input bar; while enabled and holding the keyboard it turns
// Ctrl+C (Shift allowed) into onCtrlC. Other keys go to onKey (the bar keeps
// them for the line); a key onKey does not take takes its normal course.
class CtrlCKeyView final : public QWidget
{
    Q_OBJECT

public:
    explicit CtrlCKeyView(QWidget *parent = nullptr);

    bool isEnabledForCtrlC() const { return m_enabled; }
    void setEnabledForCtrlC(bool enabled) { m_enabled = enabled; }
    std::function<void()> onCtrlC;
    std::function<bool(QKeyEvent *)> onKey;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_enabled = false;
};

// The bottom input bar of a tab: prompt ("➜", folder, ">") and the input line,
// which edits the view model's currentInput and submits on Return. Up and Down
// move the popup's selection while it lists rows, else they browse this bar's
// copy of the command history; Tab completes; Escape closes the popup. While a
// command runs the line gives way to the "ctrl+c to cancel" hint. The bar takes
// the keyboard back after a submit, when a command ends, when the focus
// manager hands the keyboard to the input and when the tab asks for it.
//
// Type-ahead: keys typed while a command runs, or before the line has the
// keyboard back, are kept in order and replayed into the line once the tab is
// idle, so a Return among them runs its line as a shell would. Ctrl+C drops
// them with the command. When the store is full the rest is dropped, and the
// line those keys belonged to is refused on its Return with a message.
// Made by the tab content; holds the view model by reference.
class BottomInputView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int focusDelayMs = 100;
    static constexpr qsizetype maxTypeAheadKeys = 4096;
    static inline const QString lostKeysText = QStringLiteral(
        "Some keys typed while the command ran could not be kept, so this line was not run. "
        "Check it and press Return again.\n");

    BottomInputView(TerminalViewModel &viewModel, bool isActive, ThemeManager &themeManager,
                    FocusManager &focusManager, QWidget *parent = nullptr);

    InputField *field() const { return m_field; }
    CtrlCKeyView *ctrlCView() const { return m_ctrlC; }
    QWidget *busyHint() const { return m_hint; }
    QString promptFolderLabel() const;
    bool isBusy() const;
    bool isActive() const { return m_isActive; }
    void setActive(bool active);

    const QStringList &commandHistory() const { return m_history.entries(); }
    int historyIndex() const { return m_historyIndex; }

    void submitCommandInput();
    void navigateCommandHistory(bool down);
    bool handleArrowKey(bool down);
    bool handleEscapeKey();

    // Keys kept for the line and not yet replayed.
    qsizetype pendingKeyCount() const;
    // Hands the kept keys over (to a terminal program that took the tab).
    std::vector<std::unique_ptr<QKeyEvent>> takeTypeAhead();

    // What the focus manager asks of the bar: take the keyboard, take a key
    // typed for the line, and whether the line is empty with nothing typed
    // since the last command started.
    void takeKeyboard();
    void deliverKey(const QKeyEvent &event);
    bool isUntouched() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();
    void updateBusy();
    void updatePrompt();
    void focusField();
    void registerInput();
    void takeKeyboardBack();
    void focusFieldLater(bool unlessResultViewFocused);
    void honourFocusRequest();
    bool holdsKeys() const;
    bool keepKey(QKeyEvent *event);
    bool interceptFieldKey(QKeyEvent *event);
    void resumeTypeAheadSoon();
    void resumeTypeAhead();
    void replayTypeAhead();
    void dropTypeAhead();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    FocusManager &m_focusManager;
    bool m_isActive;
    CommandHistory m_history;
    int m_historyIndex = -1;
    QString m_temporaryInput;
    bool m_wasBusy = false;
    // Kept keys in order; a null entry marks where keys were dropped.
    std::deque<std::unique_ptr<QKeyEvent>> m_typeAhead;
    qsizetype m_keptKeys = 0;
    bool m_typeAheadFull = false;
    bool m_lineLostKeys = false;
    bool m_replaying = false;
    bool m_resumePending = false;
    bool m_focusRequestPending = false;
    bool m_typedSinceSubmit = false;
    QColor m_background;

    CtrlCKeyView *m_ctrlC;
    QLabel *m_arrow;
    QLabel *m_folder;
    QLabel *m_gt;
    InputField *m_field;
    QWidget *m_busySpace;
    QWidget *m_hint;
    QLabel *m_hintKeys;
    QLabel *m_hintText;
};

} // namespace Pemrox
