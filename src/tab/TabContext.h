#pragma once

#include "session/AIRecords.h"
#include "session/HistoryEntry.h"
#include "session/RecordCodec.h"
#include "session/ShellSession.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <optional>

class QObject;

namespace Pemrox {

class UserDefaults;

// One started command of a tab: the command entry it records into and a serial
// that no other run of the tab shares. Completion goes by run, so a late
// completion of a run that already ended (after an interrupt) is dropped.
struct CommandRun
{
    QString entryId;
    std::uint64_t serial = 0;

    bool isValid() const { return serial != 0; }
    bool operator==(const CommandRun &) const = default;
};

// The small interface through which features work on a tab: they append and
// update entries, read and change the current folder, start, wait for and
// complete runs, and hand work to the tab's runners. Implemented by
// TerminalViewModel (and by a fake in the tests); features never see more.
//
// Main thread only. Work that ends later (a child process, a download, a
// background parse) guards itself with lifetime(): once the tab is closed,
// nothing it delivers is written.
class TabContext
{
public:
    virtual ~TabContext() = default;

    virtual const ShellSession &session() const = 0;
    virtual QString currentPath() const = 0;
    virtual void setCurrentPath(const QString &path) = 0;

    // --- the transcript; every writer returns the entry's index, or -1
    virtual qsizetype appendOutputEntry(const QString &text) = 0;
    virtual qsizetype appendTypedEntry(EntryType type, const QString &content) = 0;
    virtual qsizetype appendTypedEntryWithId(EntryType type, const QString &content, const QString &id) = 0;
    virtual qsizetype updateEntryContent(const QString &id, const QString &content) = 0;
    // Keeps the first keep characters of the entry's content and appends text,
    // so a growing entry's write costs what it adds.
    virtual qsizetype replaceEntryContentTail(const QString &id, qsizetype keep, QStringView text)
    {
        const HistoryEntry *entry = session().entry(id);
        return entry ? updateEntryContent(id, entry->content.left(keep).append(text)) : -1;
    }
    virtual qsizetype replaceEntry(const QString &id, EntryType type, const QString &content) = 0;
    virtual bool removeEntry(const QString &id) = 0;
    virtual void setLastCommandAgentName(const QString &agentName) = 0;
    // The agent name of the command entry with that id (a run's entryId).
    virtual void setCommandAgentName(const QString &commandEntryId, const QString &agentName) = 0;

    // Typed writers: the record is encoded through its field list. -1 when it
    // cannot be encoded (a non-finite number), and nothing is written then.
    template<class Record>
    qsizetype appendRecord(EntryType type, const Record &record)
    {
        const auto json = encodeRecord(record);
        return json ? appendTypedEntry(type, *json) : -1;
    }
    template<class Record>
    qsizetype appendRecordWithId(EntryType type, const Record &record, const QString &id)
    {
        const auto json = encodeRecord(record);
        return json ? appendTypedEntryWithId(type, *json, id) : -1;
    }
    template<class Record>
    qsizetype updateRecord(const QString &id, const Record &record)
    {
        const auto json = encodeRecord(record);
        return json ? updateEntryContent(id, *json) : -1;
    }

    // --- runs
    // Records a new command entry and starts a run on it: a follow-up command
    // a feature begins itself (a retried push, a second step).
    virtual CommandRun beginCommand(const QString &line) = 0;
    // The same, run in folder instead of the current folder (see runFolder).
    virtual CommandRun beginCommandIn(const QString &line, const QString &folder)
    {
        Q_UNUSED(folder);
        return beginCommand(line);
    }
    // Ends a run exactly once; later calls for the same run do nothing.
    virtual void completeCommand(const CommandRun &run, std::int32_t exitCode) = 0;
    // True while the run has not completed.
    virtual bool isRunActive(const CommandRun &run) const = 0;
    // The folder the run's programs start in: the one it was begun in (a
    // card's action runs where its card was made), else the current folder.
    virtual QString runFolder(const CommandRun &run) const
    {
        Q_UNUSED(run);
        return currentPath();
    }
    // Calls done with the exit code once the run completes, on a later turn of
    // the event loop. Never called when the tab closes first.
    virtual void waitForCompletion(const CommandRun &run, std::function<void(std::int32_t exitCode)> done) = 0;
    // What Ctrl+C and closing the tab do for a run that a feature drives itself:
    // stop its work. On Ctrl+C the tab then completes the run with 130; on
    // close nothing is completed. One handler per run; a second replaces it.
    virtual void setInterruptHandler(const CommandRun &run, std::function<void()> handler) = 0;

    // --- runners
    // Runs a line as a plain child process in the current folder, streaming its
    // output into the transcript, and completes the run with its exit code.
    virtual void runWithExecutor(const CommandRun &run, const QString &line) = 0;
    // Runs a line on a pseudo-terminal with a live screen entry; completes the
    // run with its exit code, then calls completion.
    virtual void runInPTY(const CommandRun &run, const QString &line, std::function<void()> completion = {}) = 0;
    // Starts an AI turn for the run; the turn completes it. Absent attachments
    // are collected from the prompt; an absent agent is chosen from it.
    virtual void startAITurn(const CommandRun &run, const QString &prompt,
                             const std::optional<QList<FileAttachment>> &attachments,
                             const std::optional<QString> &agent) = 0;
    // Hands a URL to the desktop (a file to open); does nothing without one.
    virtual void openUrl(const QUrl &url) = 0;

    virtual UserDefaults &settings() const = 0;
    // Lives exactly as long as the tab: parent late work to it, or guard a
    // callback with a QPointer to it.
    virtual QObject *lifetime() = 0;
};

} // namespace Pemrox
