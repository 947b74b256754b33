/*
 * Keeps a session's transcript as a list, with two values derived from it: the first position of
 * each id and the position of the last command. Appending extends both in place, while inserting,
 * removing or replacing the whole list moves positions and so recomputes them in rebuildIndex.
 * Changes by id look the position up first and leave the list alone when the id is unknown.
 * Starting a command sets the status to running, and either form of finishCommand sets it back to
 * idle.
 */
#include "session/ShellSession.h"

#include <QDir>

#include <algorithm>

namespace Pemrox {

ShellSession::ShellSession(const QString &currentPath)
    : id(QUuid::createUuid())
    , name(u"Terminal"_qs)
    , currentPath(currentPath.isEmpty() ? QDir::homePath() : currentPath)
    , icon(u"terminal"_qs)
    , createdAt(Date::now())
{
}

// The pointer goes straight into m_history, so use it before the next change to the list, which
// may move or remove the entry.
const HistoryEntry *ShellSession::entry(const QString &id) const
{
    const auto index = indexOf(id);
    return index < 0 ? nullptr : &m_history.at(index);
}

// Applies to output entries only, ptyOutput ones keep the form they came in. It must run again
// whenever an entry's content or type is replaced.
void ShellSession::keepCompact(HistoryEntry &entry)
{
    if (entry.type == EntryType::output)
        entry.content = entry.content.compacted();
}

qsizetype ShellSession::appendEntry(HistoryEntry entry)
{
    keepCompact(entry);
    const auto index = m_history.size();
    // QHash::insert would overwrite, so the check keeps the earliest position: ids a, b, a leave a
    // at 0. This must come before the entry is moved into the list.
    if (!m_firstIndex.contains(entry.id))
        m_firstIndex.insert(entry.id, index);
    if (entry.type == EntryType::command)
        m_lastCommand = index;
    m_history.push_back(std::move(entry));
    return index;
}

qsizetype ShellSession::appendCommandEntry(const QString &command)
{
    auto entry = HistoryEntry::make(EntryType::command, command);
    // The folder is copied into the entry, so a later change of currentPath leaves the transcript
    // as it was.
    entry.path = currentPath;
    const auto index = appendEntry(std::move(entry));
    status = SessionStatus::running;
    return index;
}

qsizetype ShellSession::appendOutputEntry(const QString &text)
{
    return appendEntry(HistoryEntry::make(EntryType::output, text));
}

qsizetype ShellSession::appendTypedEntry(EntryType type, const QString &content)
{
    return appendEntry(HistoryEntry::make(type, content));
}

qsizetype ShellSession::appendTypedEntryWithId(EntryType type, const QString &content, const QString &id)
{
    return appendEntry(HistoryEntry::make(type, content, id));
}

qsizetype ShellSession::appendPTYOutputEntry(const QString &id, const QString &content)
{
    return appendEntry(HistoryEntry::make(EntryType::ptyOutput, content, id));
}

qsizetype ShellSession::updateEntryContent(const QString &id, EntryText content)
{
    const auto index = indexOf(id);
    if (index >= 0) {
        m_history[index].content = std::move(content);
        keepCompact(m_history[index]);
    }
    return index;
}

qsizetype ShellSession::appendToEntryContent(const QString &id, QStringView text, qsizetype roomLimit)
{
    const auto index = indexOf(id);
    if (index < 0)
        return index;
    // No keepCompact here, unlike the other content changes: append itself keeps compact content
    // compact while the added text allows it.
    m_history[index].content.append(text, roomLimit);
    return index;
}

qsizetype ShellSession::replaceEntryContentTail(const QString &id, qsizetype keep, QStringView text)
{
    const auto index = indexOf(id);
    if (index < 0)
        return index;
    m_history[index].content.replaceTail(keep, text);
    keepCompact(m_history[index]);
    return index;
}

qsizetype ShellSession::insertEntry(qsizetype index, HistoryEntry entry)
{
    // Inserting at or past the end is a plain append, which spares the rebuild; the position
    // returned is then the real one, not the index asked for. A negative index becomes 0.
    if (index >= m_history.size())
        return appendEntry(std::move(entry));
    index = std::max<qsizetype>(index, 0);
    keepCompact(entry);
    m_history.insert(index, std::move(entry));
    rebuildIndex();
    return index;
}

qsizetype ShellSession::replaceEntry(const QString &id, EntryType type, EntryText content)
{
    const auto index = indexOf(id);
    if (index < 0)
        return -1;
    auto &entry = m_history[index];
    // The id and position stay, so the index remains right. Only a change to or from command can
    // move m_lastCommand; turning output into ptyOutput, for example, needs no rebuild.
    const bool commandChanged = (entry.type == EntryType::command) != (type == EntryType::command);
    entry.type = type;
    entry.content = std::move(content);
    keepCompact(entry);
    if (commandChanged)
        rebuildIndex();
    return index;
}

qsizetype ShellSession::finishCommand(std::int32_t exitCode)
{
    // Set before the lookup, so the session becomes idle even when there is no command entry to
    // finish.
    status = SessionStatus::idle;
    if (m_lastCommand < 0)
        return -1;
    auto &entry = m_history[m_lastCommand];
    entry.exitCode = exitCode;
    entry.completedAt = Date::now();
    return m_lastCommand;
}

qsizetype ShellSession::finishCommand(const QString &commandEntryId, std::int32_t exitCode)
{
    status = SessionStatus::idle;
    const auto index = indexOf(commandEntryId);
    // Only the first entry with the id is considered. If that one is not a command, a later
    // command with the same id is not looked for.
    if (index < 0 || m_history[index].type != EntryType::command)
        return -1;
    auto &entry = m_history[index];
    entry.exitCode = exitCode;
    entry.completedAt = Date::now();
    return index;
}

qsizetype ShellSession::setLastCommandAgentName(const QString &agentName)
{
    if (m_lastCommand < 0)
        return -1;
    m_history[m_lastCommand].agentName = agentName;
    return m_lastCommand;
}

qsizetype ShellSession::setCommandAgentName(const QString &commandEntryId, const QString &agentName)
{
    const auto index = indexOf(commandEntryId);
    if (index < 0 || m_history.at(index).type != EntryType::command)
        return -1;
    m_history[index].agentName = agentName;
    return index;
}

bool ShellSession::removeEntry(const QString &id)
{
    const auto index = indexOf(id);
    if (index < 0)
        return false;
    m_history.removeAt(index);
    rebuildIndex();
    return true;
}

qsizetype ShellSession::removeEntries(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return 0;
    // All matches go in one pass with a single rebuild after it, where calling removeEntry for
    // each id would rebuild every time.
    const qsizetype removed = m_history.removeIf([&ids](const HistoryEntry &entry) { return ids.contains(entry.id); });
    if (removed > 0)
        rebuildIndex();
    return removed;
}

void ShellSession::squeezeEntryContent(const QString &id)
{
    const auto index = indexOf(id);
    if (index >= 0)
        m_history[index].content.squeeze();
}

void ShellSession::setHistory(QList<HistoryEntry> history)
{
    m_history = std::move(history);
    for (auto &entry : m_history)
        keepCompact(entry);
    rebuildIndex();
}

// Goes through the entire history, so its cost grows with the length. Running forward gives both
// rules: the first entry with an id wins, and the last command seen stays. With no command left,
// m_lastCommand is -1.
void ShellSession::rebuildIndex()
{
    m_firstIndex.clear();
    m_firstIndex.reserve(m_history.size());
    m_lastCommand = -1;
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (!m_firstIndex.contains(m_history[i].id))
            m_firstIndex.insert(m_history[i].id, i);
        if (m_history[i].type == EntryType::command)
            m_lastCommand = i;
    }
}

// The index and the last command position are left out because they follow from the history.
bool ShellSession::operator==(const ShellSession &other) const
{
    return id == other.id && name == other.name && currentPath == other.currentPath && m_history == other.m_history
        && status == other.status && icon == other.icon && createdAt == other.createdAt;
}

} // namespace Pemrox
