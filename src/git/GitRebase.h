#pragma once

#include "git/GitRunner.h"
#include "session/GitInteractiveRecords.h"
#include "tab/TabContext.h"

#include <QString>

#include <functional>

namespace Pemrox {

// The interactive rebase planned on cards. A typed "git rebase" line either
// asks for a base (gitRebaseBaseUI) or, with a base git knows, lists the
// commits from it to HEAD, oldest first, all "pick" (gitRebaseUI). The
// editor's confirm hands the plan to startInteractiveRebase, which writes a
// private todo file and runs git rebase -i on the tab's pseudo-terminal with
// git's sequence editor replaced by a copy of that file.

inline const QString rebaseFailureText = QStringLiteral("Failed to get commits for rebase.\n");

// The todo lines of a plan: action, full hash, subject, one per entry.
QString rebaseTodoText(const GitRebaseEditorData &data);
// git log --format=%H%x1f%h%x1f%an%x1f%s output, one commit a line.
QList<RebaseEntry> parseRebaseCommits(const QString &output);
// The arguments that check a base is a commit (one argument, never an option).
QStringList rebaseBaseCheckArguments(const QString &base);

// The typed line's route: completes run once.
void launchInteractiveRebase(const GitRunner &git, TabContext &tab, const CommandRun &run, const QString &line);

// The editor's confirm. The base is checked first; a base that is not a
// commit writes rebaseFailureText and runs nothing. Otherwise the rebase
// runs as a command of its own on the tab's pseudo-terminal, and the todo
// file goes when that run completes (or the tab closes). started, when
// given, gets the run (invalid when nothing ran). Both run in folder (the
// card's), or in the current folder when it is empty.
void startInteractiveRebase(TabContext &tab, const GitRebaseEditorData &data,
                            std::function<void(const CommandRun &run)> started = {}, const GitRunner &git = GitRunner(),
                            const QString &folder = QString());

} // namespace Pemrox
