#pragma once

#include "session/HistoryEntry.h"
#include "session/ShellSession.h"

#include <QString>

#include <cstdint>
#include <functional>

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
// update entries, read and change the current folder, and complete the run they
// were handed. Implemented by TerminalViewModel; features never see more of it.
class TabContext
{
public:
    virtual ~TabContext() = default;

    virtual const ShellSession &session() const = 0;
    virtual QString currentPath() const = 0;
    virtual void setCurrentPath(const QString &path) = 0;

    virtual qsizetype appendOutputEntry(const QString &text) = 0;
    virtual qsizetype appendTypedEntry(EntryType type, const QString &content) = 0;
    virtual qsizetype appendTypedEntryWithId(EntryType type, const QString &content, const QString &id) = 0;
    virtual qsizetype updateEntryContent(const QString &id, const QString &content) = 0;
    virtual qsizetype replaceEntry(const QString &id, EntryType type, const QString &content) = 0;
    virtual bool removeEntry(const QString &id) = 0;
    virtual void setLastCommandAgentName(const QString &agentName) = 0;

    // Ends a run exactly once; later calls for the same run do nothing.
    virtual void completeCommand(const CommandRun &run, std::int32_t exitCode) = 0;
    // True while the run has not completed.
    virtual bool isRunActive(const CommandRun &run) const = 0;

    // Runs a line as a plain child process in the current folder, streaming its
    // output into the transcript, and completes the run with its exit code.
    virtual void runWithExecutor(const CommandRun &run, const QString &line) = 0;

    virtual UserDefaults &settings() const = 0;
};

} // namespace Pemrox
