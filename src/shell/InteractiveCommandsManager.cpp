/*
 * Decides whether a typed line is interactive by comparing it, ignoring case, with a list of
 * prefixes held in memory. The constructor fills that list from the store, or from the built-in
 * defaults when nothing usable is stored. Edits go through setCommands, which replaces the list,
 * saves it and then signals. A second fixed list settles which one-word entries still match when
 * arguments follow.
 */
#include "shell/InteractiveCommandsManager.h"

#include "platform/Blanks.h"

#include "platform/UserDefaults.h"

#include <QVariantList>

#include <optional>

namespace Pemrox {

namespace {


// The stored list when the value is a list of texts only.
std::optional<QStringList> storedList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList();
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList list;
    for (const QVariant &item : value.toList()) {
        // One item that is not text rejects the whole list, so the caller falls back to the
        // defaults instead of a partial list.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        list.push_back(item.toString());
    }
    return list;
}

} // namespace

InteractiveCommandsManager::InteractiveCommandsManager(UserDefaults &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    const auto stored = m_store.contains(storageKey) ? storedList(m_store.value(storageKey)) : std::nullopt;
    // A stored empty list still counts as stored: the defaults do not come back after the last
    // command is removed.
    m_commands = stored ? *stored : defaultCommands();
}

InteractiveCommandsManager &InteractiveCommandsManager::shared()
{
    static InteractiveCommandsManager *instance = new InteractiveCommandsManager(UserDefaults::standard());
    return *instance;
}

const QStringList &InteractiveCommandsManager::defaultCommands()
{
    static const QStringList list = {
        u"npm create"_qs, u"npx create"_qs, u"yarn create"_qs, u"pnpm create"_qs, u"npm init"_qs,
        u"npx init"_qs, u"yarn init"_qs, u"pnpm init"_qs, u"npx nuxi"_qs, u"npx giget"_qs,
        u"node"_qs, u"vue create"_qs, u"ng new"_qs, u"create-react-app"_qs, u"npx create-next-app"_qs,
        u"npx create-nuxt-app"_qs, u"rails new"_qs, u"bundle init"_qs, u"irb"_qs, u"ruby"_qs,
        u"cargo init"_qs, u"cargo new"_qs, u"python"_qs, u"python3"_qs, u"python -m venv"_qs,
        u"virtualenv"_qs, u"pipenv"_qs, u"sh"_qs, u"bash"_qs, u"zsh"_qs,
        u"fish"_qs, u"go mod init"_qs, u"gh"_qs, u"docker run"_qs, u"ssh"_qs,
        u"ftp"_qs, u"telnet"_qs, u"mysql"_qs, u"psql"_qs, u"mongosh"_qs,
        u"vim"_qs, u"nvim"_qs, u"nano"_qs, u"emacs"_qs, u"less"_qs,
        u"more"_qs, u"top"_qs, u"htop"_qs, u"mole"_qs, u"lua"_qs,
        u"perl"_qs, u"php"_qs,
    };
    return list;
}

const QStringList &InteractiveCommandsManager::argumentTakingCommands()
{
    // Being here is not enough to match: the word must also be in m_commands. Entries stay lower
    // case because they are compared with a lowered one.
    static const QStringList list = {
        u"vim"_qs, u"nvim"_qs, u"nano"_qs, u"emacs"_qs, u"ssh"_qs, u"ftp"_qs, u"telnet"_qs,
        u"mysql"_qs, u"psql"_qs, u"mongosh"_qs, u"less"_qs, u"more"_qs, u"top"_qs, u"htop"_qs,
        u"mole"_qs, u"irb"_qs, u"sh"_qs, u"bash"_qs, u"zsh"_qs, u"fish"_qs,
    };
    return list;
}

void InteractiveCommandsManager::setCommands(const QStringList &commands)
{
    // Assigned first, since saveCommands writes the member.
    m_commands = commands;
    saveCommands();
    Q_EMIT commandsChanged(m_commands);
}

void InteractiveCommandsManager::saveCommands()
{
    m_store.setValue(storageKey, m_commands);
}

void InteractiveCommandsManager::addCommand(const QString &command)
{
    const QString trimmed = trimBlanks(command);
    // This comparison is case-sensitive, so "Vim" can be added beside "vim".
    if (trimmed.isEmpty() || m_commands.contains(trimmed))
        return;
    QStringList commands = m_commands;
    commands.push_back(trimmed);
    setCommands(commands);
}

bool InteractiveCommandsManager::isInteractiveCommand(const QString &commandLine) const
{
    const QString line = trimBlanks(commandLine).toLower();
    for (const QString &command : m_commands) {
        const QString entry = command.toLower();
        if (line == entry)
            return true;
        // The added space keeps "vim" from matching "vimdiff a". "npm create vite" matches through
        // the space in "npm create", and "vim a.txt" through the fixed list; "python a.py" does
        // not match "python", which then counts only when typed alone.
        if (line.startsWith(entry + u' ')
            && (entry.contains(u' ') || argumentTakingCommands().contains(entry)))
            return true;
    }
    return false;
}

} // namespace Pemrox
