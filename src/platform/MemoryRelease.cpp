#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Pemrox {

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

void releaseAfterStart()
{
    constexpr int idleWorkerMs = 2000;
    QThreadPool::globalInstance()->setExpiryTimeout(idleWorkerMs);
    for (const int afterMs : {1000, 1000 + idleWorkerMs + 500})
        QTimer::singleShot(afterMs, QCoreApplication::instance(), [] { QThreadPool::globalInstance()->start(trimAllocator); });
}

} // namespace Pemrox
