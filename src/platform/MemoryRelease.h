#pragma once

// Giving memory back to the system. Freeing tens of MiB, and the allocator's
// walk over its heap that returns free pages, take milliseconds: both run on
// the thread pool, never on the main thread.

#include <QThreadPool>

#include <utility>

namespace Pemrox {

// Asks the allocator to return the free pages in its heap to the system. The
// walk runs on the calling thread; asked while a walk runs, that walk goes
// once more, so memory freed meanwhile is returned too.
void trimAllocator();

// Drops values (the last references to what it holds) on a worker, then trims.
template<class T>
void releaseInBackground(T values)
{
    QThreadPool::globalInstance()->start([values = std::move(values)]() mutable {
        { [[maybe_unused]] const T gone = std::move(values); }
        trimAllocator();
    });
}

} // namespace Pemrox
