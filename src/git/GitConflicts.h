#pragma once

#include "session/GitInteractiveRecords.h"
#include "tab/TabContext.h"

#include <QString>

namespace Pemrox {

class CommandEntryPoints;

// The conflict resolver: "resolve FILE" cuts the file at git's conflict
// markers into a gitConflictUI card; the card's save writes the chosen
// sides back and stages the file through the git verbs.

// Cuts text into chunks. Markers count only inside a conflict (from
// "<<<<<<<" to ">>>>>>>"); a diff3 base ("|||||||" up to "=======") is
// dropped; a conflict that never closes, or a stray marker, stays text.
// A text that ends in a newline keeps it as an empty last line of its last
// chunk, so joining the chunks with "\n" gives the text back.
QList<ConflictChunk> parseConflictChunks(const QString &text);

// The file's text from the kept chunks: every normal chunk and the selected sides.
QString resolvedConflictText(const GitConflictData &data);

// The route of "resolve FILE"; filePath relative to the tab's folder or absolute.
void openConflictResolver(TabContext &tab, const CommandRun &run, const QString &filePath);

// The card's save: writes the file whole or not at all, then stages it with
// "git add" as a command of the tab through the git verbs of entryPoints,
// run in folder (the card's) or, when empty, the current folder.
void saveConflictResolution(TabContext &tab, CommandEntryPoints &entryPoints, const GitConflictData &data,
                            const QString &folder = QString());

} // namespace Pemrox
