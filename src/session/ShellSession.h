#pragma once

#include "session/HistoryEntry.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>

namespace Pemrox {

enum class SessionStatus : std::uint8_t { idle, running, error, terminated };

// Everything one tab remembers: its name and icon, the folder its commands run
// in, its run state and its transcript. A plain value held by the tab's view
// model and changed on the main thread only.
//
// Entries are found by id through an index, so appending and updating cost the
// same however long the history is. Output entries whose text is all Latin-1
// are kept in the compact form (one byte a character). Updates by id change the first entry with
// that id; finishing a command changes the last command entry.
class ShellSession
{
public:
    // A new session: fresh id, name "Terminal", icon "terminal", idle, created now.
    explicit ShellSession(const QString &currentPath = {});

    QUuid id;
    QString name;
    QString currentPath;
    SessionStatus status = SessionStatus::idle;
    QString icon;
    Date createdAt;

    const QList<HistoryEntry> &history() const { return m_history; }
    qsizetype size() const { return m_history.size(); }

    // Position of the first entry with that id, or -1.
    qsizetype indexOf(const QString &id) const { return m_firstIndex.value(id, -1); }
    const HistoryEntry *entry(const QString &id) const;
    // Position of the last command entry, or -1.
    qsizetype lastCommandIndex() const { return m_lastCommand; }

    // The mutators. Each returns the position of the entry it appended or
    // changed, or -1 when nothing changed.
    qsizetype appendCommandEntry(const QString &command);
    qsizetype appendOutputEntry(const QString &text);
    qsizetype appendTypedEntry(EntryType type, const QString &content);
    qsizetype appendTypedEntryWithId(EntryType type, const QString &content, const QString &id);
    qsizetype updateEntryContent(const QString &id, EntryText content);
    qsizetype replaceEntry(const QString &id, EntryType type, EntryText content);
    qsizetype finishCommand(std::int32_t exitCode);
    // Finishes the command entry with that id (status idle, exit code, completion
    // time); -1 when no command entry has it.
    qsizetype finishCommand(const QString &commandEntryId, std::int32_t exitCode);
    qsizetype setLastCommandAgentName(const QString &agentName);
    // Sets the agent name of the command entry with that id; -1 when there is none.
    qsizetype setCommandAgentName(const QString &commandEntryId, const QString &agentName);
    qsizetype appendPTYOutputEntry(const QString &id, const QString &content);

    // Appends text to the content of the first entry with that id (the content
    // grows in place when nothing else shares it, and stays compact while the
    // text is Latin-1); -1 when there is none. With a room limit, content that
    // must move (shared, or full) moves to room for twice what it needs, at
    // most roomLimit characters, and no more.
    qsizetype appendToEntryContent(const QString &id, QStringView text, qsizetype roomLimit = 0);
    // Keeps the first keep characters of the content of the first entry with
    // that id and appends text (in place when nothing else shares it); -1 when
    // there is none.
    qsizetype replaceEntryContentTail(const QString &id, qsizetype keep, QStringView text);

    // Appends a fully built entry.
    qsizetype appendEntry(HistoryEntry entry);
    // Puts an entry at index (0 to size()); returns index.
    qsizetype insertEntry(qsizetype index, HistoryEntry entry);
    // Removes the first entry with that id; false when there is none.
    bool removeEntry(const QString &id);
    // Removes every entry whose id is in ids; the number removed.
    qsizetype removeEntries(const QSet<QString> &ids);
    // Gives back the spare capacity of an entry's content once it stops growing.
    void squeezeEntryContent(const QString &id);
    // Replaces the whole history (an empty list clears it).
    void setHistory(QList<HistoryEntry> history);
    void clearHistory() { setHistory({}); }

    bool operator==(const ShellSession &other) const;

private:
    void rebuildIndex();
    static void keepCompact(HistoryEntry &entry);

    QList<HistoryEntry> m_history;
    QHash<QString, qsizetype> m_firstIndex;
    qsizetype m_lastCommand = -1;
};

} // namespace Pemrox
