#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextEdit;
class QTimer;

namespace Pemrox {

class TerminalViewModel;
class ThemeManager;

// The plain working view of a tab until the full transcript and input bar are
// installed: a read-only transcript that follows the view model's entries
// (command lines marked with "❯", errors in the error colour, cards as one
// line naming their kind) and an input line that submits on Return. While a
// terminal program runs, keys typed into the line go to it instead.
// Owned by the tab's content view; holds the view model by reference.
class BasicTerminalView final : public QWidget
{
    Q_OBJECT

public:
    BasicTerminalView(TerminalViewModel &viewModel, ThemeManager &themeManager, QWidget *parent = nullptr);

    QTextEdit *transcript() const { return m_transcript; }
    QLineEdit *input() const { return m_input; }
    // The transcript as plain text (after any pending refresh).
    QString transcriptText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTheme();
    void appendEntry(qsizetype index);
    void scheduleRebuild();
    void rebuild();
    void focusIfAsked();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    QTextEdit *m_transcript;
    QLabel *m_prompt;
    QLineEdit *m_input;
    QTimer *m_rebuildTimer;
    qsizetype m_renderedCount = 0;
};

} // namespace Pemrox
