#pragma once

#include "ai/CodeJob.h"

#include <QObject>
#include <QString>

namespace Pemrox {

class ExecutionQueue;
class ShellEnvironmentCache;
class TabContext;
class UsageReporter;

// The generated scripts of one tab: the queues of its AI turns, their code
// jobs and the tab's execution-output entries. A child of the tab's
// lifetime(), so closing the tab ends every script. The AI turn takes a queue
// with newQueue() when it starts, enqueues its blocks with enqueueCode(),
// waits with ExecutionQueue::whenSettled() and deletes the queue when it
// completes; the tab's interrupt calls cancel(). Main thread only.
class TabCodeExecution final : public QObject
{
    Q_OBJECT

public:
    // The tab's instance, made on first use.
    static TabCodeExecution &of(TabContext &tab);

    TabCodeExecution(TabContext &tab, QObject *parent);

    // A new queue for one turn, owned by this object until deleted.
    ExecutionQueue *newQueue();
    // A code job for this tab (not started), for a queue.
    CodeJob *newCodeJob(CodeJob::Kind kind, const QString &code);
    void enqueueCode(ExecutionQueue *queue, CodeJob::Kind kind, const QString &code);

    // Cancels every queue of the tab and kills the tab's running scripts;
    // other tabs' scripts go on. Safe when nothing runs.
    void cancel();
    // True while a code job of the tab runs.
    bool isExecuting() const;

    ExecutionOutputWriter &output() { return m_output; }

    // What new jobs use: the environment of the runs (the shared login-shell
    // one when null) and the reporter of failures (the shared one when null).
    void setEnvironment(ShellEnvironmentCache *environment) { m_environment = environment; }
    void setReporter(UsageReporter *reporter) { m_reporter = reporter; }

private:
    TabContext &m_tab;
    ExecutionOutputWriter m_output;
    ShellEnvironmentCache *m_environment = nullptr;
    UsageReporter *m_reporter = nullptr;
};

} // namespace Pemrox
