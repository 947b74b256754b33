#pragma once

#include "git/GitRunner.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace Pemrox {

// A stash selector as the stash list names one: stash@{N}.
bool isStashReference(QStringView reference);

// What a stash action writes when the stash at its index is no longer the one
// the list showed.
extern const QString stashListChangedText;

// Runs proceed only while reference still names the stash commit hash (git
// rev-parse --verify of the reference in the tab's folder, on the run). When
// it names another commit, none, or is no stash selector, nothing runs: the
// run gets stashListChangedText and completes with 1. proceed takes the run
// over and completes it.
void runIfStashUnchanged(TabContext &tab, const CommandRun &run, const QString &reference, const QString &hash,
                         std::function<void()> proceed, const GitRunner &git = GitRunner());

} // namespace Pemrox
