#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <sys/types.h>

#include <chrono>

namespace Pemrox::ProcessTree {

// One process as /proc shows it.
struct ProcessEntry
{
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    char state = '?'; // 'Z' for a zombie
};

// Every process of the machine, read from /proc in one pass.
QList<ProcessEntry> snapshot();

// The descendants of root in a snapshot, deepest first: each process comes
// after all of its own descendants.
QList<pid_t> descendants(pid_t root, const QList<ProcessEntry> &processes);

// The processes of a snapshot that are alive (not zombies) and in that process group.
QList<pid_t> groupMembers(pid_t group, const QList<ProcessEntry> &processes);

// The processes of a snapshot that are alive and in that session.
QList<pid_t> sessionMembers(pid_t session, const QList<ProcessEntry> &processes);

// Sends signal to every descendant of root, deepest first, found in one /proc
// pass; root itself is left alone.
void signalDescendants(pid_t root, int signal);

} // namespace Pemrox::ProcessTree

namespace Pemrox {

// The sessions of finished command runs that still have members (background
// jobs: "sleep 300 &"). Each belongs to an owner, the tab that ran it; when the
// owner goes, what is left gets SIGHUP (and SIGCONT, so stopped jobs see it),
// then SIGKILL after a grace, as a terminal does when it closes. Sessions whose
// members have all ended are forgotten. At application exit everything still
// tracked is hung up the same way; the exit waits at most the grace.
//
// One shared instance on the main thread, a child of the application object.
class JobSessions final : public QObject
{
    Q_OBJECT

public:
    explicit JobSessions(std::chrono::milliseconds grace = std::chrono::milliseconds(1000), QObject *parent = nullptr);
    ~JobSessions() override;

    static JobSessions &shared();

    // Tracks a session until its members have ended or owner goes; a missing
    // owner hangs it up at once.
    void track(pid_t session, QObject *owner);
    // Hangs up the sessions owned by owner.
    void hangUp(const QObject *owner);
    // The sessions tracked now.
    QList<pid_t> sessions() const;

private:
    struct Tracked
    {
        pid_t session = 0;
        const QObject *owner = nullptr;
    };

    void sweep();
    void hangUpSessions(const QList<pid_t> &sessions);
    void killLeftovers();

    std::chrono::milliseconds m_grace;
    QList<Tracked> m_tracked;
    QSet<const QObject *> m_watched;
    QList<pid_t> m_hungUp; // waiting for SIGKILL
    QTimer m_sweep;
    QTimer m_kill;
};

} // namespace Pemrox
