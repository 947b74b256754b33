#pragma once

#include "tab/BuiltinOutcome.h"

#include <QString>

#include <atomic>
#include <optional>

namespace Pemrox {

class TerminalViewModel;

// The file viewer of cat and sed lines: the file is read directly (neither
// program runs) on the built-ins' pool and shown as a text viewer card, or as a
// PDF card for a .pdf name. Messages start with the command word. Only regular
// files are read (bounded, cancelled by Ctrl+C); a pipe or socket gets a
// message, a device goes to the real program with the typed line. Text that is
// not valid UTF-8 is shown read-only with a line saying why; a binary file (one
// with NUL bytes) is refused.
void showFileViewer(TerminalViewModel &tab, const CommandRun &run, const QString &path, const QString &commandName,
                    const QString &line = {});

// What the viewer shows for path (the operand as the shell passes it, relative
// to currentPath); nothing once cancelled is set.
BuiltinOutcome fileViewerOutcome(const QString &path, const QString &commandName, const QString &currentPath,
                                 const QString &home, const std::atomic<bool> *cancelled = nullptr);

// The viewer holds at most this much of a file; a longer one is cut, said so,
// and shown read-only so that saving cannot cut the file.
inline constexpr qint64 fileViewerByteLimit = 10 * 1024 * 1024;

// The folder action of the file list card: the tab's folder without a listing.
void setCurrentDirectory(TabContext &tab, const QString &path);

// The open action of the workspace card: a line in the transcript, then the
// file goes to its default application.
void openFile(TabContext &tab, const QString &path, std::optional<int> lineNumber = std::nullopt);

} // namespace Pemrox
