#pragma once

#include "views/settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace Pemrox {

class CardLabel;
class StyledButton;

// The "Interactive CLI" page: edits InteractiveCommandsManager's list of
// prefixes that run on a pseudo-terminal. Return or the plus button adds the
// trimmed text (the manager drops blanks and exact duplicates) and clears the
// field for the next one; each row's delete button removes the entry at its
// position; "Reset to Defaults" puts back the built-in list. The manager
// saves every change at once.
class InteractiveCLISettingsPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int listMaximumHeight = 300;

    explicit InteractiveCLISettingsPage(const SettingsServices &services, QWidget *parent = nullptr);

    QLineEdit *commandField() const { return m_field; }
    StyledButton *addButton() const { return m_add; }
    StyledButton *resetButton() const { return m_reset; }
    // "Commands (52)".
    QString countText() const;
    // The prefixes shown, in list order.
    QStringList shownCommands() const;
    // The delete button of the row at index, or null.
    QWidget *deleteButton(int index) const;
    QScrollArea *listView() const { return m_scroll; }

    void submitCommand();
    void removeCommand(int index);
    void resetToDefaults();

private:
    void rebuildRows();
    void updateAddButton();

    SettingsServices m_services;
    QLineEdit *m_field;
    StyledButton *m_add;
    StyledButton *m_reset;
    CardLabel *m_count;
    QScrollArea *m_scroll;
    QVBoxLayout *m_rows;
    QList<QWidget *> m_rowWidgets;
};

} // namespace Pemrox
