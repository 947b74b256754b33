#pragma once

#include "session/HistoryEntry.h"
#include "tab/TabContext.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>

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

// Runs work on the shared thread pool and hands its result to done on the
// main thread, unless receiver is gone by then.
template<class Result>
void runInBackground(QObject *receiver, std::function<Result()> work, std::function<void(Result)> done)
{
    QPointer<QObject> target(receiver);
    QThreadPool::globalInstance()->start([target, work = std::move(work), done = std::move(done)] {
        auto result = std::make_shared<Result>(work());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done, result] {
                if (target)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

} // namespace Pemrox
