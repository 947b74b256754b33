#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace Pemrox {

class UserDefaults;

// The user-editable list of command prefixes that need a terminal (editors,
// pagers, REPLs, remote shells, project generators). The router asks
// isInteractiveCommand for every line it does not answer itself: yes runs the
// line on a PTYProcess, no through CommandExecutor. The settings page edits
// commands. Every change is saved at once under "interactiveCommands".
//
// The app uses shared() (on UserDefaults::standard()); tests hand in a store.
class InteractiveCommandsManager final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList commands READ commands WRITE setCommands NOTIFY commandsChanged)

public:
    static inline const QString storageKey = QStringLiteral("interactiveCommands");

    explicit InteractiveCommandsManager(UserDefaults &store, QObject *parent = nullptr);

    static InteractiveCommandsManager &shared();

    static const QStringList &defaultCommands();
    static const QStringList &argumentTakingCommands();

    const QStringList &commands() const { return m_commands; }
    // Replaces the list and saves it.
    void setCommands(const QStringList &commands);
    void saveCommands();
    // Appends a trimmed prefix unless it is empty or already listed.
    void addCommand(const QString &command);

    bool isInteractiveCommand(const QString &commandLine) const;

Q_SIGNALS:
    void commandsChanged(const QStringList &commands);

private:
    UserDefaults &m_store;
    QStringList m_commands;
};

} // namespace Pemrox
