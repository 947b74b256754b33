/*
 * Finds or makes the tab's execution object, gives each new job the environment and reporter set
 * at that moment, and answers cancel and status calls by walking its QObject children rather than
 * keeping a list of its own.
 */
#include "ai/TabCodeExecution.h"

#include "ai/ExecutionQueue.h"

namespace Pemrox {

TabCodeExecution &TabCodeExecution::of(TabContext &tab)
{
    QObject *lifetime = tab.lifetime();
    // Only direct children count, so an instance deeper in the tree is not taken for this tab's
    // own.
    if (auto *existing = lifetime->findChild<TabCodeExecution *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new TabCodeExecution(tab, lifetime);
}

TabCodeExecution::TabCodeExecution(TabContext &tab, QObject *parent)
    : QObject(parent)
    , m_tab(tab)
    , m_output(tab)
{
}

ExecutionQueue *TabCodeExecution::newQueue()
{
    return new ExecutionQueue(this);
}

CodeJob *TabCodeExecution::newCodeJob(CodeJob::Kind kind, const QString &code)
{
    auto *job = new CodeJob(m_tab, m_output, kind, code, this);
    job->environment = m_environment;
    job->reporter = m_reporter;
    return job;
}

void TabCodeExecution::enqueueCode(ExecutionQueue *queue, CodeJob::Kind kind, const QString &code)
{
    queue->enqueue(newCodeJob(kind, code));
}

void TabCodeExecution::cancel()
{
    for (ExecutionQueue *queue : findChildren<ExecutionQueue *>(QString(), Qt::FindDirectChildrenOnly))
        queue->cancel();
    // This search is recursive, so a job is found under a queue as well as directly under this
    // object.
    for (CodeJob *job : findChildren<CodeJob *>()) {
        if (!job->isFinished())
            job->cancel();
    }
}

bool TabCodeExecution::isExecuting() const
{
    const QList<CodeJob *> jobs = findChildren<CodeJob *>();
    return std::any_of(jobs.cbegin(), jobs.cend(), [](const CodeJob *job) { return job->isExecuting(); });
}

} // namespace Pemrox
