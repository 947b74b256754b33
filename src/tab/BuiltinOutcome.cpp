#include "tab/BuiltinOutcome.h"

namespace Pemrox {

namespace {

constexpr int builtinThreads = 4;
constexpr int mostLentThreads = 28;

} // namespace

QThreadPool &builtinWorkers()
{
    // Left to the end of the process on purpose: its destructor would wait for stuck reads.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(builtinThreads);
        return p;
    }();
    return *pool;
}

void lendBuiltinWorker()
{
    QThreadPool &pool = builtinWorkers();
    if (pool.maxThreadCount() < builtinThreads + mostLentThreads)
        pool.setMaxThreadCount(pool.maxThreadCount() + 1);
}

void returnBuiltinWorker()
{
    QThreadPool &pool = builtinWorkers();
    if (pool.maxThreadCount() > builtinThreads)
        pool.setMaxThreadCount(pool.maxThreadCount() - 1);
}

} // namespace Pemrox
