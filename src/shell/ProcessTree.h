#pragma once

#include <QList>

#include <sys/types.h>

namespace Pemrox::ProcessTree {

// One process as /proc shows it.
struct ProcessEntry
{
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    char state = '?'; // 'Z' for a zombie
};

// Every process of the machine, read from /proc in one pass.
QList<ProcessEntry> snapshot();

// The descendants of root in a snapshot, deepest first: each process comes
// after all of its own descendants.
QList<pid_t> descendants(pid_t root, const QList<ProcessEntry> &processes);

// The processes of a snapshot that are alive (not zombies) and in that process group.
QList<pid_t> groupMembers(pid_t group, const QList<ProcessEntry> &processes);

// Sends signal to every descendant of root, deepest first, found in one /proc
// pass; root itself is left alone.
void signalDescendants(pid_t root, int signal);

} // namespace Pemrox::ProcessTree
