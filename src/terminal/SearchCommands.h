#pragma once

#include "session/FileRecords.h"
#include "tab/TabContext.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

class TerminalViewModel;

// The grep, find and lsof built-ins. grep and find run the typed line through
// a command executor of their own, parse its standard output (off the main
// thread) into a results card and show standard error as output; lsof asks
// the process monitor for the sockets and appends a process list card. Each
// appends its entries and completes the run (grep and find with the child's
// status, lsof with 0).
void runGrep(TerminalViewModel &tab, const CommandRun &run, const QString &line);
void runFind(TerminalViewModel &tab, const CommandRun &run, const QString &line);
void listPorts(TerminalViewModel &tab, const CommandRun &run, const QString &line);

// The card of grep's standard output for a command line run in currentPath.
GrepResultData parseGrepOutput(const QString &output, const QString &command, const QString &currentPath);
// The card of find's standard output; asks the file system about every path.
FindResultData parseFindOutput(const QString &output, const QString &command, const QString &currentPath);

// The lsof run of a typed lsof line: its argument list and the port asked for.
struct LsofRequest
{
    QStringList arguments;
    std::optional<QString> port;
    QString error; // a port that is not one; nothing runs then
    bool operator==(const LsofRequest &) const = default;
};
LsofRequest lsofRequest(const QString &line);

// The output text without terminal colour and erase sequences.
QString withoutEscapeSequences(const QString &text);

} // namespace Pemrox
