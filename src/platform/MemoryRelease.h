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

// Trims on the thread pool after the given time; callable from any thread
// (the timer runs on the application's thread). For memory a thread gives
// back when it ends, e.g. its font caches.
void trimAllocatorAfter(int ms);

// From now on the top of every heap goes back beyond 64 KiB, keeping 16 KiB
// (128 KiB and 128 KiB before, which the start's growth of its heap wants).
// The trim leaves the top of a worker thread's heap alone: only this shrinks
// it, and a heap outlives its thread.
void keepHeapTopsSmall();

// Once a program's first window is up: the idle workers of the shared pool
// (a dozen after the start's painting, whose big fills the toolkit spreads
// over it) end after 2 s instead of 30, and what the start let go of is
// returned to the system 1 s later and again once those workers have ended;
// heap tops are kept small from then on.
void releaseAfterStart();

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
