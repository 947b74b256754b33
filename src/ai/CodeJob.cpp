/*
 * Handles one script block of a reply and shows its outcome in the tab. AppleScript is answered
 * with an error record; other code passes the permission checks, has its display calls taken out,
 * and what remains goes to the executor, whose output is rendered as it comes.
 * handleCodeExecutionResult() then writes the tables and any error and finishes the job. A refused
 * or failed script still finishes as success, since the job has done its part; a cancel is what
 * ends it differently.
 */
#include "ai/CodeJob.h"

#include "ai/CodePermissionChecks.h"
#include "ai/DisplayCallInterception.h"
#include "appearance/AppearanceChoices.h"
#include "platform/Date.h"
#include "platform/UsageReporter.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "shell/ShellEnvironmentCache.h"

#include <QCoreApplication>

namespace Pemrox {

namespace {

// Shortens a text once it reaches the limit. With 61 and 57, 60 characters stay whole, while 61
// become 57 plus three dots, again 60. keep must not exceed limit, or first() would reach past the
// end.
QString cut(QStringView text, qsizetype limit, qsizetype keep)
{
    return text.size() >= limit ? text.first(keep).toString() + u"..."_qs : text.toString();
}

QStringView trimBlanks(QStringView text)
{
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
}

// Read anew for each script, so a changed toggle counts from the next one on. A toggle that was
// never set takes its default.
CodePermissions permissionsIn(const UserDefaults &settings)
{
    const auto on = [&settings](PermissionType type) {
        return settings.boolValue(permissionKey(type), permissionDefault(type));
    };
    return {on(PermissionType::createFilesOrFolders), on(PermissionType::deleteFilesOrFolders),
            on(PermissionType::executeScripts), on(PermissionType::network)};
}

} // namespace

// Takes the text after the first "error:", so "main:3:5: error: no such name" gives "no such
// name"; the 6 is the length of that marker. Without a marker the first line is used. Splitting an
// empty text still yields one empty line, so first() is valid.
QString summarizeExecutionError(const QString &errorText)
{
    const QList<QStringView> lines = QStringView(errorText).split(u'\n');
    for (QStringView line : lines) {
        if (const qsizetype at = line.indexOf(u"error:"); at >= 0)
            return cut(trimBlanks(line.sliced(at + 6)), 61, 57);
    }
    return cut(lines.first(), 51, 47);
}

CodeJob::CodeJob(TabContext &tab, ExecutionOutputWriter &output, Kind kind, QString code, QObject *parent)
    : Job(parent)
    , m_tab(tab)
    , m_output(output)
    , m_renderer(output)
    , m_kind(kind)
    , m_code(std::move(code))
{
}

void CodeJob::run()
{
    if (m_kind == Kind::appleScript) {
        m_output.appendRecord(EntryType::aiErrorUI,
                              AIErrorData{newUuidText(), errorTitle, u"AppleScript is not available on Linux"_qs,
                                          u"The AppleScript block of the reply was not run: AppleScript needs "
                                          u"osascript, which Linux does not have."_qs,
                                          Date::now()});
        finish(JobResult::success());
        return;
    }
    executeGeneratedCode();
}

void CodeJob::executeGeneratedCode()
{
    const UserDefaults &settings = m_tab.settings();
    const CodePermissions permissions = permissionsIn(settings);
    // The checks are the gate: a refused script never reaches the executor.
    const CodeVerdict verdict = checkGeneratedCode(m_code, permissions);
    // The refusal is shown as output and flushed before finish(), so it is in the tab when the job
    // ends.
    if (!verdict.allowed()) {
        m_renderer.renderAIResponseBlocks(verdict.refusal == CodeVerdict::Refusal::executeScripts
                                              ? executeScriptsDenial
                                              : u"⚠️ "_qs + verdict.message + u'\n');
        m_renderer.finishOutput();
        m_output.flush();
        finish(JobResult::success());
        return;
    }

    m_isExecuting = true;
    m_capturedOutputs.clear();
    m_lastError.reset();

    const Interception interception = interceptDisplayCalls(m_code);
    // Summaries appear at once, while the tables wait in m_capturedOutputs until the result, so
    // they follow the script's own output.
    for (const InterceptedCall &call : interception.calls) {
        InterceptedTable table = interceptedTable(call);
        m_capturedOutputs.append(std::move(table.table));
        m_renderer.renderAIResponseBlocks(table.summary);
    }
    // A script made up of display calls alone has nothing left to run and succeeds without an
    // executor.
    if (!hasExecutableCode(interception.code)) {
        m_renderer.finishOutput();
        m_isExecuting = false;
        handleCodeExecutionResult(true, std::nullopt);
        return;
    }

    m_executor = environment ? new ScriptExecutor(*environment, this) : new ScriptExecutor(this);
    ScriptRunOptions options;
    options.workingDirectory = m_tab.currentPath();
    // The network toggle is passed on to the run as well, besides its part in the checks above.
    options.allowNetwork = permissions.network;
    options.interpreterPath = settings.stringValue(interpreterSettingKey);
    options.browserPath = settings.stringValue(browserPathSettingKey);
    options.scriptToolPath = QCoreApplication::applicationDirPath() + u"/pemrox-script-tool"_qs;
    options.keepOutput = false; // the renderer has it
    m_executor->executeSwiftCode(
        interception.code, options, [this](const QString &chunk) { m_renderer.renderAIResponseBlocks(chunk); },
        [this](const ScriptRunResult &result) {
            m_runResult = result;
            m_renderer.finishOutput();
            m_isExecuting = false;
            // A cancelled run does not count as succeeded, even with exit status 0.
            handleCodeExecutionResult(result.exitStatus == 0 && !result.cancelled, result.error);
        });
}

void CodeJob::handleCodeExecutionResult(bool succeeded, const std::optional<QString> &error)
{
    for (const AITableData &table : std::as_const(m_capturedOutputs))
        m_output.appendRecord(EntryType::aiTableUI, table);
    m_renderer.flushPendingDiff();
    // A failure without an error text, which a cancelled run may have, adds no record and reports
    // nothing.
    if (!succeeded && error) {
        const QString summary = summarizeExecutionError(*error);
        m_output.appendRecord(EntryType::aiErrorUI, AIErrorData{newUuidText(), errorTitle, summary, *error, Date::now()});
        // The summary only: neither the script nor its output leaves the tab.
        (reporter ? *reporter : UsageReporter::shared())
            .logEvent(errorEventName, {{u"domain"_qs, errorDomain}, {u"code"_qs, 1}, {u"description"_qs, summary}});
    }
    m_lastError = succeeded ? std::nullopt : error;
    m_output.flush();
    // The flag set by stopRunning() decides the result, whatever the script returned.
    finish(m_cancelled ? JobResult::cancelled() : JobResult::success());
}

void CodeJob::stopRunning()
{
    // Set before the executor is cancelled, because handleCodeExecutionResult() reads it when the
    // executor's result comes in. With no executor running, no result would come, so the job is
    // finished here.
    m_cancelled = true;
    if (m_executor && m_executor->isRunning())
        m_executor->cancel(); // its result ends the job
    else if (!isFinished())
        finish(JobResult::cancelled());
}

} // namespace Pemrox
