#include "shell/ProcessTree.h"

#include <QHash>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Pemrox::ProcessTree {

namespace {

bool readStat(pid_t pid, ProcessEntry &entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0)
        return false;
    buffer[length] = '\0';
    // "pid (comm) state ppid pgrp ...": comm may hold blanks and parentheses.
    const char *close = std::strrchr(buffer, ')');
    if (!close || close[1] != ' ')
        return false;
    const char *cursor = close + 2;
    entry.pid = pid;
    entry.state = *cursor;
    char *end = nullptr;
    entry.parent = pid_t(std::strtol(cursor + 1, &end, 10));
    entry.group = pid_t(std::strtol(end, &end, 10));
    return true;
}

void collect(pid_t parent, const QMultiHash<pid_t, pid_t> &children, QList<pid_t> &out, int depth)
{
    if (depth > 4096)
        return; // a cycle cannot occur in one snapshot, but never recurse without bound
    const auto range = children.equal_range(parent);
    QList<pid_t> direct(range.first, range.second);
    std::sort(direct.begin(), direct.end());
    for (pid_t child : direct) {
        collect(child, children, out, depth + 1);
        out.push_back(child);
    }
}

} // namespace

QList<ProcessEntry> snapshot()
{
    QList<ProcessEntry> processes;
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return processes;
    while (const dirent *item = ::readdir(dir)) {
        char *end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        ProcessEntry entry;
        if (readStat(pid_t(pid), entry))
            processes.push_back(entry);
    }
    ::closedir(dir);
    return processes;
}

QList<pid_t> descendants(pid_t root, const QList<ProcessEntry> &processes)
{
    QMultiHash<pid_t, pid_t> children;
    for (const auto &p : processes) {
        if (p.pid != root)
            children.insert(p.parent, p.pid);
    }
    QList<pid_t> out;
    collect(root, children, out, 0);
    return out;
}

QList<pid_t> groupMembers(pid_t group, const QList<ProcessEntry> &processes)
{
    QList<pid_t> out;
    for (const auto &p : processes) {
        if (p.group == group && p.state != 'Z')
            out.push_back(p.pid);
    }
    return out;
}

void signalDescendants(pid_t root, int signal)
{
    if (root <= 0)
        return;
    for (pid_t pid : descendants(root, snapshot()))
        ::kill(pid, signal);
}

} // namespace Pemrox::ProcessTree
