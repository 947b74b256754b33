/*
 * Reads the process table from /proc and uses it to find and signal descendants, groups and
 * sessions. The lookups work on a list taken once by snapshot(), so several questions can be asked
 * of the same moment. JobSessions builds on the session lookup: a session moves from m_tracked to
 * m_hungUp when its owner goes, and m_kill ends what is left there, while m_sweep drops tracked
 * sessions that have emptied by themselves.
 */
#include "shell/ProcessTree.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QThread>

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

// Fails when the process has ended since its folder was listed, and snapshot() then leaves it out.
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
    // For "42 (a) b) S 1 42 42" the last parenthesis is the one before S, so the state is S, the
    // parent 1, and group and session 42. Each strtol skips the blank and leaves end at the next
    // number.
    const char *cursor = close + 2;
    entry.pid = pid;
    entry.state = *cursor;
    char *end = nullptr;
    entry.parent = pid_t(std::strtol(cursor + 1, &end, 10));
    entry.group = pid_t(std::strtol(end, &end, 10));
    entry.session = pid_t(std::strtol(end, &end, 10));
    return true;
}

// Appends a child only after its own subtree. With 11 and 12 under root 10, and 20 under 11, out
// becomes 20, 11, 12. Sorting makes the order of siblings independent of the hash.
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
        // Entries such as "self" do not parse as a whole number and are no processes.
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
        // Skipping root's own entry keeps root out of the result. Only current parent links count:
        // a process whose parent has ended was given a new parent and is not found below the old
        // one.
        if (p.pid != root)
            children.insert(p.parent, p.pid);
    }
    QList<pid_t> out;
    collect(root, children, out, 0);
    return out;
}

namespace {

// The live processes whose field (group or session) is id.
QList<pid_t> livingWith(pid_t ProcessEntry::*field, pid_t id, const QList<ProcessEntry> &processes)
{
    QList<pid_t> out;
    for (const auto &p : processes) {
        // A zombie keeps its entry and session until its parent reaps it. Counting it would make
        // anyAlive() and sweep() wait for something that no longer runs.
        if (p.*field == id && p.state != 'Z')
            out.push_back(p.pid);
    }
    return out;
}

} // namespace

QList<pid_t> groupMembers(pid_t group, const QList<ProcessEntry> &processes)
{
    return livingWith(&ProcessEntry::group, group, processes);
}

QList<pid_t> sessionMembers(pid_t session, const QList<ProcessEntry> &processes)
{
    return livingWith(&ProcessEntry::session, session, processes);
}

void signalDescendants(pid_t root, int signal)
{
    // On Linux the first process has parent 0, so a root of 0 would reach practically the whole
    // machine.
    if (root <= 0)
        return;
    for (pid_t pid : descendants(root, snapshot()))
        ::kill(pid, signal);
}

} // namespace Pemrox::ProcessTree

namespace Pemrox {

namespace {

// kill() cannot address a session, and a session may hold several process groups, so each member
// is signalled by its own id.
void signalSessions(const QList<pid_t> &sessions, int signal)
{
    if (sessions.isEmpty())
        return;
    const auto processes = ProcessTree::snapshot();
    for (pid_t session : sessions) {
        if (session <= 0)
            continue;
        for (pid_t pid : ProcessTree::sessionMembers(session, processes))
            ::kill(pid, signal);
    }
}

bool anyAlive(const QList<pid_t> &sessions)
{
    const auto processes = ProcessTree::snapshot();
    for (pid_t session : sessions) {
        if (!ProcessTree::sessionMembers(session, processes).isEmpty())
            return true;
    }
    return false;
}

} // namespace

JobSessions::JobSessions(std::chrono::milliseconds grace, QObject *parent)
    : QObject(parent)
    , m_grace(grace)
{
    m_sweep.setInterval(1000);
    connect(&m_sweep, &QTimer::timeout, this, &JobSessions::sweep);
    m_kill.setSingleShot(true);
    connect(&m_kill, &QTimer::timeout, this, &JobSessions::killLeftovers);
}

JobSessions::~JobSessions()
{
    // Sessions already hung up are included because m_kill will not fire any more. The loop takes
    // a fresh snapshot about every 20 ms and ends early once nobody is left.
    QList<pid_t> left = m_hungUp;
    for (const auto &tracked : std::as_const(m_tracked))
        left.push_back(tracked.session);
    if (left.isEmpty())
        return;
    signalSessions(left, SIGHUP);
    signalSessions(left, SIGCONT);
    const QDeadlineTimer deadline(m_grace);
    while (anyAlive(left) && !deadline.hasExpired())
        QThread::msleep(20);
    signalSessions(left, SIGKILL);
}

JobSessions &JobSessions::shared()
{
    // The pointer clears itself when the application object deletes the instance.
    static QPointer<JobSessions> instance;
    if (!instance)
        instance = new JobSessions(std::chrono::milliseconds(1000), QCoreApplication::instance());
    return *instance;
}

void JobSessions::track(pid_t session, QObject *owner)
{
    if (session <= 0)
        return;
    if (!owner) {
        hangUpSessions({session});
        return;
    }
    m_tracked.push_back({session, owner});
    // One connection serves all sessions of an owner. By the time destroyed arrives the owner is
    // only an address to compare; removing it from m_watched lets a later object at the same
    // address be watched again.
    if (!m_watched.contains(owner)) {
        m_watched.insert(owner);
        connect(owner, &QObject::destroyed, this, [this, owner] {
            m_watched.remove(owner);
            hangUp(owner);
        });
    }
    if (!m_sweep.isActive())
        m_sweep.start();
}

void JobSessions::hangUp(const QObject *owner)
{
    QList<pid_t> sessions;
    for (auto it = m_tracked.begin(); it != m_tracked.end();) {
        if (it->owner == owner) {
            sessions.push_back(it->session);
            it = m_tracked.erase(it);
        } else {
            ++it;
        }
    }
    hangUpSessions(sessions);
}

QList<pid_t> JobSessions::sessions() const
{
    QList<pid_t> out;
    for (const auto &tracked : m_tracked)
        out.push_back(tracked.session);
    return out;
}

void JobSessions::sweep()
{
    const auto processes = ProcessTree::snapshot();
    m_tracked.removeIf([&](const Tracked &tracked) {
        return ProcessTree::sessionMembers(tracked.session, processes).isEmpty();
    });
    if (m_tracked.isEmpty())
        m_sweep.stop();
}

void JobSessions::hangUpSessions(const QList<pid_t> &sessions)
{
    if (sessions.isEmpty())
        return;
    signalSessions(sessions, SIGHUP);
    signalSessions(sessions, SIGCONT);
    m_hungUp += sessions;
    // Restarting the timer gives the newest sessions their full grace and extends that of earlier
    // ones: with 1000 ms, hang-ups at 0 and 600 ms are both killed at 1600 ms.
    m_kill.start(m_grace);
}

void JobSessions::killLeftovers()
{
    signalSessions(std::exchange(m_hungUp, {}), SIGKILL);
}

} // namespace Pemrox
