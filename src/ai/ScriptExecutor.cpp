#include "ai/ScriptExecutor.h"

#include "ai/SwiftScriptAssembly.h"
#include "platform/SystemInfo.h"
#include "platform/Uuid.h"
#include "shell/ProcessRunner.h"
#include "shell/ShellEnvironmentCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSet>
#include <QTimer>

namespace Pemrox {

namespace {

const QString fallbackPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
// A "--version" that has not answered by then does not belong to a toolchain.
constexpr int versionTimeoutMs = 15000;

// Programs that passed their check, by path, size and modification time, so
// that the next run does not ask again; a changed file is checked anew.
QSet<QString> &checkedPrograms()
{
    static QSet<QString> programs;
    return programs;
}

QString checkKey(const QString &path, const QString &what)
{
    const QFileInfo info(path);
    return what + u'|' + info.absoluteFilePath() + u'|' + QString::number(info.size()) + u'|'
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

QString firstLine(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.section(u'\n', 0, 0).trimmed();
}

} // namespace

ScriptExecutor::ScriptExecutor(QObject *parent)
    : ScriptExecutor(ShellEnvironmentCache::shared(), parent)
{
}

ScriptExecutor::ScriptExecutor(ShellEnvironmentCache &environment, QObject *parent)
    : QObject(parent)
    , m_environment(environment)
{
}

ScriptExecutor::~ScriptExecutor()
{
    m_onOutput = nullptr;
    m_onResult = nullptr;
    delete m_runner; // kills what still runs
    if (!m_scriptPath.isEmpty())
        QFile::remove(m_scriptPath);
}

QString ScriptExecutor::runPath(const QString &inheritedPath, const QString &machine)
{
    const QString prefix = machine == u"arm64" ? u"/opt/homebrew/bin"_qs : u"/usr/local/bin"_qs;
    return prefix + u':' + (inheritedPath.isEmpty() ? fallbackPath : inheritedPath);
}

QStringList ScriptExecutor::sandboxArguments(const QString &workingDirectory, bool allowNetwork)
{
    QStringList arguments{u"--die-with-parent"_qs, u"--new-session"_qs, u"--dev-bind"_qs, u"/"_qs, u"/"_qs};
    if (!allowNetwork)
        arguments << u"--unshare-net"_qs;
    arguments << u"--chdir"_qs << workingDirectory << u"--"_qs;
    return arguments;
}

ScriptExecutor::Termination ScriptExecutor::termination(std::int32_t exitCode)
{
    // The runner reports signal n as 128 + n, and so does the sandbox for the
    // script inside it.
    if (exitCode > 128 && exitCode <= 128 + 64)
        return {exitCode - 128, true};
    return {exitCode, false};
}

QString ScriptExecutor::environmentPath() const
{
    const EnvironmentMap environment =
        m_environment.isLoaded() ? m_environment.environment() : m_environment.defaultEnvironment();
    return environment.value(u"PATH"_qs);
}

ProcessRunner *ScriptExecutor::newRunner()
{
    // The last one may be delivering its result right now.
    if (m_runner)
        m_runner->deleteLater();
    m_runner = new ProcessRunner(m_environment, this);
    return m_runner;
}

void ScriptExecutor::executeSwiftCode(const QString &code, const ScriptRunOptions &options, OutputHandler onOutput,
                                      ResultHandler onResult)
{
    if (m_phase != Phase::idle) {
        QTimer::singleShot(0, this, [onResult] {
            if (onResult)
                onResult({1, {}, u"Failed to execute Swift: the executor already ran a script"_qs});
        });
        return;
    }
    m_code = code;
    m_options = options;
    m_onOutput = std::move(onOutput);
    m_onResult = std::move(onResult);
    m_phase = Phase::checkingInterpreter;
    // Later, so that the call has returned before anything arrives.
    QTimer::singleShot(0, this, [this] {
        if (m_cancelled)
            finish({9, {}, cancelledText, true});
        else
            checkInterpreter();
    });
}

void ScriptExecutor::checkInterpreter()
{
    const QString path = runPath(environmentPath(), SystemInfo::machineArchitecture());
    const QString setting = m_options.interpreterPath.trimmed();
    m_interpreter = !setting.isEmpty() ? setting : QStandardPaths::findExecutable(u"swift"_qs, path.split(u':'));
    if (m_interpreter.isEmpty() || !QFileInfo(m_interpreter).isExecutable()) {
        finish({1, {}, noToolchainText});
        return;
    }
    const QString key = checkKey(m_interpreter, u"swift"_qs);
    if (checkedPrograms().contains(key)) {
        m_phase = Phase::checkingSandbox;
        checkSandbox();
        return;
    }
    ProcessRunner *runner = newRunner();
    QTimer::singleShot(versionTimeoutMs, runner, [runner] { runner->kill(); });
    runner->start({m_interpreter, {u"--version"_qs}, {{u"PATH"_qs, path}}, m_options.workingDirectory, {}}, {},
                  [this, key](const ProcessResult &result) {
                      if (m_cancelled) {
                          finish({9, {}, cancelledText, true});
                      } else if (result.exitCode != 0 || !result.combined.contains(u"Swift version")) {
                          finish({1, {}, u"Failed to execute Swift: "_qs + m_interpreter
                                             + u" is not a Swift toolchain (its --version does not print "
                                               u"\"Swift version\"); put swift on PATH or set swiftInterpreterPath"_qs});
                      } else {
                          checkedPrograms().insert(key);
                          m_phase = Phase::checkingSandbox;
                          checkSandbox();
                      }
                  });
}

void ScriptExecutor::checkSandbox()
{
    const QString path = runPath(environmentPath(), SystemInfo::machineArchitecture());
    QString sandbox = m_options.sandboxProgram;
    if (!sandbox.contains(u'/'))
        sandbox = QStandardPaths::findExecutable(sandbox, path.split(u':'));
    const auto unavailable = [this](const QString &reason) {
        if (!m_options.allowNetwork) {
            finish({1, {},
                    u"Failed to execute Swift: the sandbox is not available ("_qs + reason
                        + u"), and scripts run only inside it while the Network permission is off"_qs});
            return;
        }
        m_sandboxNote = u"⚠️ Running without the sandbox ("_qs + reason + u")\n"_qs;
        startScript(false);
    };
    if (sandbox.isEmpty() || !QFileInfo(sandbox).isExecutable()) {
        unavailable(m_options.sandboxProgram + u" not found"_qs);
        return;
    }
    m_options.sandboxProgram = sandbox;
    const QString key = checkKey(sandbox, m_options.allowNetwork ? u"sandbox"_qs : u"sandbox without network"_qs);
    if (checkedPrograms().contains(key)) {
        startScript(true);
        return;
    }
    // The sandbox as the script will get it, around a program that does nothing.
    QStringList arguments = sandboxArguments(m_options.workingDirectory, m_options.allowNetwork);
    arguments << u"true"_qs;
    newRunner()->start({sandbox, arguments, {{u"PATH"_qs, path}}, m_options.workingDirectory, {}}, {},
                       [this, unavailable, key](const ProcessResult &result) {
                           if (m_cancelled) {
                               finish({9, {}, cancelledText, true});
                           } else if (result.exitCode != 0) {
                               unavailable(firstLine(result.error).isEmpty()
                                               ? u"exit code %1"_qs.arg(result.exitCode)
                                               : firstLine(result.error));
                           } else {
                               checkedPrograms().insert(key);
                               startScript(true);
                           }
                       });
}

void ScriptExecutor::startScript(bool sandboxed)
{
    const QString path = QDir(QDir::tempPath()).filePath(scriptFilePrefix + newUuidText() + u".swift"_qs);
    QFile file(path);
    // A name of our own: never an existing file, never readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        finish({1, {}, u"Failed to create temp script: "_qs + file.errorString()});
        return;
    }
    m_scriptPath = path;
    const QByteArray script = buildSwiftScript(m_code).toUtf8();
    if (file.write(script) != script.size() || !file.flush()) {
        finish({1, {}, u"Failed to create temp script: "_qs + file.errorString()});
        return;
    }
    file.close();

    m_phase = Phase::running;
    ProcessRequest request;
    if (sandboxed) {
        request.program = m_options.sandboxProgram;
        request.arguments = sandboxArguments(m_options.workingDirectory, m_options.allowNetwork);
        request.arguments << m_interpreter << m_scriptPath;
    } else {
        request.program = m_interpreter;
        request.arguments = {m_scriptPath};
    }
    request.extraEnvironment.insert(u"PATH"_qs, runPath(environmentPath(), SystemInfo::machineArchitecture()));
    request.extraEnvironment.insert(u"PEMROX_SCRIPT_TOOL"_qs, m_options.scriptToolPath);
    request.extraEnvironment.insert(u"PEMROX_BROWSER_PATH"_qs, m_options.browserPath);
    request.workingDirectory = m_options.workingDirectory;
    request.keepOutput = m_options.keepOutput;

    if (!m_sandboxNote.isEmpty() && m_onOutput)
        m_onOutput(m_sandboxNote);
    newRunner()->start(
        request,
        [this](ProcessStream stream, const QString &chunk) {
            if (stream == ProcessStream::output && m_onOutput)
                m_onOutput(chunk);
        },
        [this](const ProcessResult &result) {
            if (result.exitCode < 0) {
                finish({1, {}, u"Failed to execute Swift: "_qs + result.error});
                return;
            }
            const Termination end = termination(result.exitCode);
            if (m_cancelled || end.signalled)
                finish({end.status, result.output, cancelledText, true, true});
            else
                finish({end.status, result.output,
                        result.error.isEmpty() ? std::nullopt : std::optional<QString>(result.error), false, true});
        });
}

void ScriptExecutor::cancel()
{
    if (!isRunning() || m_cancelled)
        return;
    m_cancelled = true;
    if (m_runner && m_runner->isRunning())
        m_runner->kill();
}

void ScriptExecutor::finish(ScriptRunResult result)
{
    if (m_phase == Phase::finished)
        return;
    m_phase = Phase::finished;
    if (!m_scriptPath.isEmpty()) {
        QFile::remove(m_scriptPath);
        m_scriptPath.clear();
    }
    m_onOutput = nullptr;
    if (const auto onResult = std::exchange(m_onResult, {}))
        onResult(result);
}

} // namespace Pemrox
