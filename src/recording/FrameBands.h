#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Pemrox {

// Runs one piece of work per horizontal band of a picture on a few threads
// of its own, the calling thread taking bands too; run() returns once every
// band is done. One caller at a time. With one thread everything runs on the
// caller.
class FrameBands final
{
public:
    // threads: all that work on a run, the caller included (at least 1);
    // name: the workers' thread name (at most 15 bytes).
    explicit FrameBands(int threads, const char *name = "rec-bands");
    ~FrameBands();
    FrameBands(const FrameBands &) = delete;
    FrameBands &operator=(const FrameBands &) = delete;

    int threads() const { return int(m_workers.size()) + 1; }

    // work(band) for band 0 … bands − 1, in any order and on any thread.
    void run(int bands, const std::function<void(int band)> &work);

    // Rows [first, end) of band `band` when `rows` are split into `bands`;
    // band edges fall on even rows, so 4:2:0 row pairs stay together.
    static std::pair<int, int> rows(int band, int bands, int rows);

    // The threads a recording's picture work uses on this machine.
    static int recordingThreads();
    // Names the calling thread (what top -H and the capture bench show).
    static void nameThisThread(const char *name);

private:
    void workerLoop();
    void takeBands(std::unique_lock<std::mutex> &lock);

    std::vector<std::thread> m_workers;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_work = nullptr;
    int m_bands = 0;
    int m_next = 0;     // the next band nobody has taken
    int m_finished = 0; // bands done in this run
    unsigned m_generation = 0;
    bool m_stopping = false;
};

} // namespace Pemrox
