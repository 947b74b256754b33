/*
 * Plays a tab for feature tests with a real session and a map of active runs keyed by serial.
 * beginCommand puts a run into the map, waiters and an interrupt handler attach to it there, and
 * completeCommand takes it out, so whatever arrives for a run no longer in the map has no effect
 * beyond a count. Waiters are called from the event loop with the lifetime object as context;
 * close() destroys that object, which drops the calls still queued.
 */
#include "FakeTabContext.h"

#include <QDir>
#include <QTimer>

namespace Pemrox::Test {

FakeTabContext::FakeTabContext(const QString &folder)
    : m_session(folder.isEmpty() ? QDir::homePath() : folder)
    , m_settings(std::make_unique<UserDefaults>(m_settingsDir.filePath(u"settings.json"_qs)))
    , m_lifetime(std::make_unique<QObject>())
{
}

FakeTabContext::~FakeTabContext()
{
    close();
}

qsizetype FakeTabContext::appendOutputEntry(const QString &text)
{
    return m_session.appendEntry(HistoryEntry::make(EntryType::output, text));
}

qsizetype FakeTabContext::appendTypedEntry(EntryType type, const QString &content)
{
    return m_session.appendEntry(HistoryEntry::make(type, content));
}

qsizetype FakeTabContext::appendTypedEntryWithId(EntryType type, const QString &content, const QString &id)
{
    return m_session.appendEntry(HistoryEntry::make(type, content, id));
}

qsizetype FakeTabContext::updateEntryContent(const QString &id, const QString &content)
{
    return m_session.updateEntryContent(id, content);
}

qsizetype FakeTabContext::replaceEntry(const QString &id, EntryType type, const QString &content)
{
    return m_session.replaceEntry(id, type, content);
}

CommandRun FakeTabContext::beginCommand(const QString &line)
{
    const auto index = m_session.appendCommandEntry(line);
    const CommandRun run{m_session.history().at(index).id, m_nextSerial++};
    m_runs.emplace(run.serial, Run{});
    return run;
}

void FakeTabContext::completeCommand(const CommandRun &run, std::int32_t exitCode)
{
    // Counted before the lookup, so a second completion still shows in completionCount although it
    // changes nothing else.
    ++m_completions[run.serial];
    const auto found = m_runs.find(run.serial);
    if (found == m_runs.end())
        return;
    // Copied out because the erase destroys the Run that holds them.
    const auto waiters = found->second.waiters;
    m_runs.erase(found);
    m_exitCodes.insert(run.serial, exitCode);
    m_session.finishCommand(run.entryId, exitCode);
    for (const auto &waiter : waiters)
        QTimer::singleShot(0, m_lifetime.get(), [waiter, exitCode] { waiter(exitCode); });
}

void FakeTabContext::waitForCompletion(const CommandRun &run, std::function<void(std::int32_t)> done)
{
    const auto found = m_runs.find(run.serial);
    if (found != m_runs.end())
        found->second.waiters.push_back(std::move(done));
}

void FakeTabContext::setInterruptHandler(const CommandRun &run, std::function<void()> handler)
{
    const auto found = m_runs.find(run.serial);
    if (found != m_runs.end())
        found->second.onInterrupt = std::move(handler);
}

void FakeTabContext::runWithExecutor(const CommandRun &, const QString &line)
{
    executorLines << line;
}

void FakeTabContext::runInPTY(const CommandRun &, const QString &line, std::function<void()>)
{
    ptyLines << line;
}

void FakeTabContext::startAITurn(const CommandRun &, const QString &prompt, const std::optional<QList<FileAttachment>> &,
                                 const std::optional<QString> &agent)
{
    aiPrompts << prompt + u'|' + agent.value_or(u"-"_qs);
}

void FakeTabContext::interrupt(const CommandRun &run)
{
    const auto found = m_runs.find(run.serial);
    if (found == m_runs.end())
        return;
    // Moved out first: the handler runs at most once, and stays valid if it completes the run
    // itself and so erases the map entry. completeCommand below then only adds to the count.
    if (const auto handler = std::exchange(found->second.onInterrupt, {}))
        handler();
    completeCommand(run, 130);
}

void FakeTabContext::close()
{
    // Emptied before the handlers run, so a handler that calls completeCommand finds no run and no
    // exit code is recorded.
    auto runs = std::exchange(m_runs, {});
    for (auto &[serial, run] : runs) {
        if (const auto handler = std::exchange(run.onInterrupt, {}))
            handler();
    }
    m_lifetime.reset();
}

std::optional<std::int32_t> FakeTabContext::exitCodeOf(const CommandRun &run) const
{
    const auto found = m_exitCodes.constFind(run.serial);
    return found == m_exitCodes.constEnd() ? std::nullopt : std::optional(found.value());
}

} // namespace Pemrox::Test
