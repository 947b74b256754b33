#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Pemrox {

#if defined(__GLIBC__)
namespace {

// The allocator's thresholds stay fixed: a block of 128 KiB or more is mapped
// on its own (given back when freed), and free memory at the top of any heap,
// a worker thread's too, goes back beyond 128 KiB. Left to adapt, they grow
// with the biggest block freed so far (up to 32 and 64 MiB), and a worker's
// heap then keeps what a big decode used until the next one.
[[maybe_unused]] const bool fixedThresholds = [] {
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    return true;
}();

} // namespace
#endif

void trimAllocator()
{
#if defined(__GLIBC__)
    static std::atomic<int> requests{0};
    if (requests.fetch_add(1) > 0)
        return; // the walk under way goes again
    int seen = 1;
    while (true) {
        ::malloc_trim(0);
        if (requests.compare_exchange_strong(seen, 0))
            break;
        seen = requests.load();
    }
#endif
}

void keepHeapTopsSmall()
{
#if defined(__GLIBC__)
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    ::mallopt(M_TOP_PAD, 16 * 1024);
#endif
}

void trimAllocatorAfter(int ms)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [app, ms] {
        QTimer::singleShot(ms, app, [] { QThreadPool::globalInstance()->start(trimAllocator); });
    }, Qt::QueuedConnection);
}

void releaseAfterStart()
{
    keepHeapTopsSmall();
    constexpr int idleWorkerMs = 2000;
    QThreadPool::globalInstance()->setExpiryTimeout(idleWorkerMs);
    for (const int afterMs : {1000, 1000 + idleWorkerMs + 500})
        trimAllocatorAfter(afterMs);
}

} // namespace Pemrox
