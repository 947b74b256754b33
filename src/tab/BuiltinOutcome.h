#pragma once

#include "session/HistoryEntry.h"
#include "tab/TabContext.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Pemrox {

// What a built-in command gives the tab: the entries to append, in order, and
// the exit code its run completes with. Built off the main thread where the
// work is long (listings, searches, file reads); applied on the main thread.
struct BuiltinOutcome
{
    struct Entry
    {
        EntryType type = EntryType::output;
        QString content;
        bool operator==(const Entry &) const = default;
    };

    QList<Entry> entries;
    std::int32_t exitCode = 0;
    // The built-in does not answer this line: the real program runs it.
    bool runProgram = false;

    static BuiltinOutcome failure(const QString &message)
    {
        return BuiltinOutcome{{Entry{EntryType::output, message}}, 1};
    }
    void append(EntryType type, const QString &content) { entries.push_back(Entry{type, content}); }

    // Appends the entries and completes the run.
    void applyTo(TabContext &tab, const CommandRun &run) const
    {
        for (const auto &entry : entries) {
            if (entry.type == EntryType::output)
                tab.appendOutputEntry(entry.content);
            else
                tab.appendTypedEntry(entry.type, entry.content);
        }
        tab.completeCommand(run, exitCode);
    }
};

// Completes the run on a later turn of the event loop, after the route that
// answered it has returned; nothing happens once the tab is gone.
inline void completeSoon(TabContext &tab, const CommandRun &run, std::int32_t exitCode)
{
    QTimer::singleShot(0, tab.lifetime(), [context = &tab, run, exitCode] { context->completeCommand(run, exitCode); });
}

// The built-ins' own thread pool (never the global one): a few threads, and
// one more for each task that has not come back within a while, so a read
// stuck on a hung mount neither holds up the next ls nor keeps the process
// from exiting (the pool is never destroyed, so exit does not wait for it).
QThreadPool &builtinWorkers();
// Lends the pool one more thread while a task is stuck; returns it afterwards.
void lendBuiltinWorker();
void returnBuiltinWorker();
inline constexpr int builtinStallMs = 2000;

// Runs work on the built-ins' pool and hands its result to done on the main
// thread, unless receiver is gone by then.
template<class Result>
void runInBackground(QObject *receiver, std::function<Result()> work, std::function<void(Result)> done)
{
    QPointer<QObject> target(receiver);
    // 0 running, 1 finished, 2 stuck (a thread was lent for it)
    auto state = std::make_shared<std::atomic<int>>(0);
    QTimer::singleShot(builtinStallMs, QCoreApplication::instance(), [state] {
        int running = 0;
        if (state->compare_exchange_strong(running, 2))
            lendBuiltinWorker();
    });
    builtinWorkers().start([target, state, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done, result, state] {
                if (state->exchange(1) == 2)
                    returnBuiltinWorker();
                if (target)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// Builds a run's entries on the built-ins' pool, then writes them (or hands
// them to apply) and completes the run, unless it ended meanwhile (Ctrl+C) or
// the tab closed.
inline void answerInBackground(TabContext &tab, const CommandRun &run, std::function<BuiltinOutcome()> work,
                               std::function<void(BuiltinOutcome)> apply = {})
{
    runInBackground<BuiltinOutcome>(tab.lifetime(), std::move(work),
                                    [&tab, run, apply = std::move(apply)](BuiltinOutcome outcome) {
                                        if (!tab.isRunActive(run))
                                            return;
                                        if (apply)
                                            apply(std::move(outcome));
                                        else
                                            outcome.applyTo(tab, run);
                                    });
}

// The same for work that can stop early: Ctrl+C sets the flag it reads, and
// nothing is written after it.
inline void answerCancellablyInBackground(TabContext &tab, const CommandRun &run,
                                          std::function<BuiltinOutcome(const std::atomic<bool> *cancelled)> work,
                                          std::function<void(BuiltinOutcome)> apply = {})
{
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    tab.setInterruptHandler(run, [cancelled] { cancelled->store(true); });
    answerInBackground(
        tab, run, [cancelled, work = std::move(work)] { return work(cancelled.get()); },
        [&tab, run, cancelled, apply = std::move(apply)](BuiltinOutcome outcome) {
            if (cancelled->load())
                return;
            if (apply)
                apply(std::move(outcome));
            else
                outcome.applyTo(tab, run);
        });
}

} // namespace Pemrox
