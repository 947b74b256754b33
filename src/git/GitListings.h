#pragma once

#include "git/GitRunner.h"
#include "session/GitHistoryRecords.h"
#include "session/GitInteractiveRecords.h"
#include "tab/TabContext.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Pemrox {

// The read-only listings answered with one card each: the stashes, the
// commit graph and the blame browser, and what their cards ask for later
// (a file's blame, whether a stash is still the one listed). git runs with
// argument lists off the main thread; the card is appended before the
// command completes, always with 0 (git's failures are not reported).

// Pure readers of git's output in the formats the launchers ask for.
QList<GitStashItem> parseGitStashList(const QString &output);
QList<GitGraphCommit> parseGitGraph(const QString &output);
// git ls-files -z
QStringList parseGitFileList(const QString &output);
// git blame's default line: "hash (author date number) content".
std::optional<GitBlameLine> parseGitBlameLine(const QString &line);
QList<GitBlameLine> parseGitBlame(const QString &output);

QStringList gitStashListArguments();
QStringList gitGraphArguments();
QStringList gitBlameArguments(const QString &file);

void showGitStashList(const GitRunner &git, TabContext &tab, const CommandRun &run);
void showGitGraph(const GitRunner &git, TabContext &tab, const CommandRun &run);
// line: the typed blame line; its file opens first.
void showGitBlameBrowser(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line);

// A file's blame in folder, for the browser card: done gets nothing when no
// line could be read. Nothing is written to the tab; done is not called
// once context is gone.
void fetchGitBlame(QObject *context, const QString &folder, const QString &file,
                   std::function<void(std::optional<GitBlameData>)> done, const GitRunner &git = GitRunner());

// The stash card's check before it acts: true when index still names the
// stash commit hash in folder.
void checkGitStash(QObject *context, const QString &folder, const QString &index, const QString &hash,
                   std::function<void(bool)> done, const GitRunner &git = GitRunner());

} // namespace Pemrox
