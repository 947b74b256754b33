#pragma once

#include "ai/ScriptExecutor.h"
#include "ai/ScriptOutputRenderer.h"
#include "platform/Job.h"
#include "session/AIRecords.h"
#include "tab/TabContext.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

namespace Pemrox {

class ShellEnvironmentCache;
class UsageReporter;

// The short form of a script's error text: the message after the first
// "error:" of the first line holding one (57 characters and "..." past 60),
// else the first line (47 and "..." past 50).
QString summarizeExecutionError(const QString &errorText);

// One generated script of an AI turn, run in its tab: the permission checks
// first (a refusal is shown as script output and nothing runs), then the
// literal tables are shown without running, then what is left runs through a
// ScriptExecutor of its own in the tab's folder with its output streaming into
// the transcript; at the end the recorded tables, a gathered diff and, for a
// failed run with an error text, a "Code Execution Error" card. An AppleScript
// block never runs: its job shows why. Cancelling kills the running script.
// The result is success (cancelled after cancel()); a failing script is shown,
// not reported. Writes through the tab only; main thread.
class CodeJob final : public Job
{
    Q_OBJECT

public:
    enum class Kind { swift, appleScript };

    static inline const QString errorTitle = QStringLiteral("Code Execution Error");
    static inline const QString executeScriptsDenial = QStringLiteral(
        "⚠️ Permission denied: Execute Scripts is disabled.\n"
        "This code requires shell/process execution which is not allowed.\n"
        "Enable 'Execute Scripts' in Settings > Permissions to run this code.\n");
    // The settings text naming the interpreter; empty: swift on PATH.
    static inline const QString interpreterSettingKey = QStringLiteral("swiftInterpreterPath");
    // The browser the script helpers drive (set on the Paths page).
    static inline const QString browserPathSettingKey = QStringLiteral("browserPath");
    // The reporter's event for a failed script, and its error domain.
    static inline const QString errorEventName = QStringLiteral("non_fatal_error");
    static inline const QString errorDomain = QStringLiteral("dev.pemrox.terminal.codeExecution");

    CodeJob(TabContext &tab, ExecutionOutputWriter &output, Kind kind, QString code, QObject *parent = nullptr);

    // The environment of the run (the shared login-shell one when null) and
    // the reporter of failures (the shared one when null).
    ShellEnvironmentCache *environment = nullptr;
    UsageReporter *reporter = nullptr;

    Kind kind() const { return m_kind; }
    bool isExecuting() const { return m_isExecuting; }
    const QList<AITableData> &capturedOutputs() const { return m_capturedOutputs; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    // The executor's result, once a script ran (its output went to the
    // transcript and is not kept here).
    const std::optional<ScriptRunResult> &runResult() const { return m_runResult; }

protected:
    void run() override;
    void stopRunning() override;

private:
    void executeGeneratedCode();
    void handleCodeExecutionResult(bool succeeded, const std::optional<QString> &error);

    TabContext &m_tab;
    ExecutionOutputWriter &m_output;
    ScriptOutputRenderer m_renderer;
    Kind m_kind;
    QString m_code;
    bool m_isExecuting = false;
    bool m_cancelled = false;
    QList<AITableData> m_capturedOutputs;
    std::optional<QString> m_lastError;
    std::optional<ScriptRunResult> m_runResult;
    QPointer<ScriptExecutor> m_executor;
};

} // namespace Pemrox
