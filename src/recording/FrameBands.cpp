/*
 * Splits work on a picture among waiting threads and the caller. run() publishes the work under
 * m_lock and raises m_generation to wake the workers; everyone then draws band numbers from m_next
 * until they run out, and the last one to finish wakes the caller.
 */
#include "recording/FrameBands.h"

#include <algorithm>

#include <pthread.h>

namespace Pemrox {

FrameBands::FrameBands(int threads, const char *name)
{
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this, name] {
            nameThisThread(name);
            workerLoop();
        });
}

void FrameBands::nameThisThread(const char *name)
{
    pthread_setname_np(pthread_self(), name);
}

FrameBands::~FrameBands()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

int FrameBands::recordingThreads()
{
    // 8 hardware threads give 2 and 16 give 4; an unknown count is reported as 0 and gives 1.
    return std::clamp(int(std::thread::hardware_concurrency()) / 3, 1, 4);
}

// 7 rows in 2 bands make 4 pairs: [0, 4) and [4, 7). With more bands than pairs, some are empty.
std::pair<int, int> FrameBands::rows(int band, int bands, int rows)
{
    const int pairs = (rows + 1) / 2;
    const int first = int((long long)(pairs) * band / bands) * 2;
    const int end = int((long long)(pairs) * (band + 1) / bands) * 2;
    return {std::min(first, rows), std::min(end, rows)};
}

// Takes bands of the current run until none is left; the lock is held on
// entry and on return, and given up while working.
void FrameBands::takeBands(std::unique_lock<std::mutex> &lock)
{
    while (m_work && m_next < m_bands) {
        const int band = m_next++;
        const std::function<void(int)> &work = *m_work;
        lock.unlock();
        work(band);
        lock.lock();
        if (++m_finished == m_bands)
            m_done.notify_all();
    }
}

void FrameBands::workerLoop()
{
    unsigned seen = 0;
    std::unique_lock lock(m_lock);
    for (;;) {
        // A worker that wakes after its run has ended finds m_work null in takeBands() and waits
        // again.
        m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        takeBands(lock);
    }
}

void FrameBands::run(int bands, const std::function<void(int band)> &work)
{
    if (bands <= 0)
        return;
    if (m_workers.empty() || bands == 1) {
        for (int band = 0; band < bands; ++band)
            work(band);
        return;
    }
    std::unique_lock lock(m_lock);
    m_work = &work;
    m_bands = bands;
    m_next = 0;
    m_finished = 0;
    ++m_generation;
    m_wake.notify_all();
    takeBands(lock);
    // The work belongs to the caller, so run() must not return while a band still uses it.
    m_done.wait(lock, [&] { return m_finished == bands; });
    m_work = nullptr;
}

} // namespace Pemrox
