#pragma once

#include "commands/CommandHistory.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace Pemrox {

class FocusManager;
class TerminalViewModel;
class ThemeManager;

// The line the user types into. Return, Up, Down, Tab and Escape go to the
// bar's handlers; everything else is ordinary editing.
class InputField final : public QLineEdit
{
    Q_OBJECT

public:
    explicit InputField(QWidget *parent = nullptr);

    std::function<void()> onSubmit;
    std::function<bool(bool down)> onArrow;
    std::function<void()> onTab;
    std::function<bool()> onEscape;

protected:
    bool event(QEvent *event) override;
};

// Sits behind the input bar; while enabled and holding the keyboard it turns
// Ctrl+C (Shift allowed) into onCtrlC. Other keys take their normal course.
class CtrlCKeyView final : public QWidget
{
    Q_OBJECT

public:
    explicit CtrlCKeyView(QWidget *parent = nullptr);

    bool isEnabledForCtrlC() const { return m_enabled; }
    void setEnabledForCtrlC(bool enabled) { m_enabled = enabled; }
    std::function<void()> onCtrlC;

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
// Made by the tab content; holds the view model by reference.
class BottomInputView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int focusDelayMs = 100;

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();
    void updateBusy();
    void updatePrompt();
    void focusField();
    void focusFieldLater(bool unlessResultViewFocused);
    void honourFocusRequest();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    FocusManager &m_focusManager;
    bool m_isActive;
    CommandHistory m_history;
    int m_historyIndex = -1;
    QString m_temporaryInput;
    bool m_wasBusy = false;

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
