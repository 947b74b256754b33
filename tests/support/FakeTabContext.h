#pragma once

#include "platform/UserDefaults.h"
#include "tab/TabContext.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace Pemrox::Test {

// A tab without a view model, for feature tests: a real ShellSession, runs with
// the same completion rules as a tab (exactly once, late completions dropped,
// waiters called later), and the runners recorded instead of run.
class FakeTabContext : public TabContext
{
public:
    explicit FakeTabContext(const QString &folder = QString());
    ~FakeTabContext() override;

    const ShellSession &session() const override { return m_session; }
    QString currentPath() const override { return m_session.currentPath; }
    void setCurrentPath(const QString &path) override { m_session.currentPath = path; }
    qsizetype appendOutputEntry(const QString &text) override;
    qsizetype appendTypedEntry(EntryType type, const QString &content) override;
    qsizetype appendTypedEntryWithId(EntryType type, const QString &content, const QString &id) override;
    qsizetype updateEntryContent(const QString &id, const QString &content) override;
    qsizetype replaceEntryContentTail(const QString &id, qsizetype keep, QStringView text) override
    {
        return m_session.replaceEntryContentTail(id, keep, text);
    }
    qsizetype replaceEntry(const QString &id, EntryType type, const QString &content) override;
    bool removeEntry(const QString &id) override { return m_session.removeEntry(id); }
    void setLastCommandAgentName(const QString &agentName) override { m_session.setLastCommandAgentName(agentName); }
    void setCommandAgentName(const QString &commandEntryId, const QString &agentName) override
    {
        m_session.setCommandAgentName(commandEntryId, agentName);
    }

    CommandRun beginCommand(const QString &line) override;
    void completeCommand(const CommandRun &run, std::int32_t exitCode) override;
    bool isRunActive(const CommandRun &run) const override { return m_runs.count(run.serial) != 0; }
    void waitForCompletion(const CommandRun &run, std::function<void(std::int32_t)> done) override;
    void setInterruptHandler(const CommandRun &run, std::function<void()> handler) override;

    // Recorded, not run: the lines, the terminal lines, the AI prompts, the URLs.
    void runWithExecutor(const CommandRun &run, const QString &line) override;
    void runInPTY(const CommandRun &run, const QString &line, std::function<void()> completion = {}) override;
    void startAITurn(const CommandRun &run, const QString &prompt, const std::optional<QList<FileAttachment>> &attachments,
                     const std::optional<QString> &agent) override;
    void openUrl(const QUrl &url) override { openedUrls << url; }

    UserDefaults &settings() const override { return *m_settings; }
    QObject *lifetime() override { return m_lifetime.get(); }

    // Ctrl+C as the tab does it: the run's handler, then completion with 130.
    void interrupt(const CommandRun &run);
    // Closing the tab: every handler is called, nothing completes, and the
    // lifetime object goes, so guarded late work writes nothing.
    void close();

    // The exit code a run completed with, if it did.
    std::optional<std::int32_t> exitCodeOf(const CommandRun &run) const;
    int completionCount(const CommandRun &run) const { return m_completions.value(run.serial); }

    QStringList executorLines;
    QStringList ptyLines;
    QStringList aiPrompts;
    QList<QUrl> openedUrls;

private:
    struct Run
    {
        QList<std::function<void(std::int32_t)>> waiters;
        std::function<void()> onInterrupt;
    };

    ShellSession m_session;
    QTemporaryDir m_settingsDir;
    std::unique_ptr<UserDefaults> m_settings;
    std::unique_ptr<QObject> m_lifetime;
    std::uint64_t m_nextSerial = 1;
    std::map<std::uint64_t, Run> m_runs;
    QHash<std::uint64_t, std::int32_t> m_exitCodes;
    QHash<std::uint64_t, int> m_completions;
};

} // namespace Pemrox::Test
