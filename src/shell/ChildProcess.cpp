#include "shell/ChildProcess.h"

#include "shell/ProcessTree.h"

#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace Pemrox::ChildProcess {

void resetSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE})
        ::sigaction(sig, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace {

int openPidfd(pid_t pid)
{
#if defined(SYS_pidfd_open)
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int sendSignal(int pidfd, pid_t pid, int signal)
{
#if defined(SYS_pidfd_send_signal)
    if (pidfd >= 0)
        return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#endif
    return ::kill(pid, signal);
}

// Readable once the process has ended (a zombie included).
bool ended(int pidfd, pid_t pid)
{
    if (pidfd < 0)
        return ::kill(pid, 0) != 0;
    pollfd polled{pidfd, POLLIN, 0};
    return ::poll(&polled, 1, 0) != 0;
}

// Stops the leader first: stopped, it stays alive, so its id and its group's
// cannot go to another process while the rest is killed.
void stopAndKill(int pidfd, pid_t leader)
{
    if (ended(pidfd, leader) || sendSignal(pidfd, leader, SIGSTOP) != 0)
        return;
    ProcessTree::signalDescendants(leader, SIGKILL);
    ::kill(-leader, SIGKILL); // whatever joined the group after the scan
    sendSignal(pidfd, leader, SIGKILL);
}

class GraceKiller
{
public:
    static GraceKiller &shared()
    {
        // Never destroyed: the thread may wait past the end of main.
        static auto *killer = new GraceKiller;
        return *killer;
    }

    void schedule(pid_t leader, std::chrono::milliseconds grace)
    {
        const int pidfd = openPidfd(leader);
        if (pidfd < 0 && errno != ENOSYS)
            return; // gone already
        {
            std::lock_guard lock(m_mutex);
            m_pending.push({std::chrono::steady_clock::now() + grace, leader, pidfd});
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_changed.notify_one();
    }

private:
    struct Pending
    {
        std::chrono::steady_clock::time_point due;
        pid_t leader;
        int pidfd;
        bool operator>(const Pending &other) const { return due > other.due; }
    };

    [[noreturn]] void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_pending.empty()) {
                m_changed.wait(lock);
                continue;
            }
            const Pending next = m_pending.top();
            if (m_changed.wait_until(lock, next.due) != std::cv_status::timeout
                && std::chrono::steady_clock::now() < next.due)
                continue; // an earlier one may have come
            m_pending.pop();
            lock.unlock();
            stopAndKill(next.pidfd, next.leader);
            if (next.pidfd >= 0)
                ::close(next.pidfd);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> m_pending;
    std::thread m_thread;
};

} // namespace

void killAfterGrace(pid_t leader, std::chrono::milliseconds grace)
{
    if (leader > 0)
        GraceKiller::shared().schedule(leader, grace);
}

void killTree(pid_t leader)
{
    if (leader <= 0)
        return;
    ProcessTree::signalDescendants(leader, SIGKILL);
    ::kill(-leader, SIGKILL); // whatever joined the group after the scan
    ::kill(leader, SIGKILL);
}

} // namespace Pemrox::ChildProcess
