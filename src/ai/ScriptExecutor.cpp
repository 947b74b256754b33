/*
 * Takes one piece of Swift code through a chain of event-loop steps: executeSwiftCode() waits for
 * the login environment, checkInterpreter() settles which interpreter to use and probes it unless
 * that file has already passed, and startScript() hands the assembled script to the sandbox as an
 * in-memory file. m_phase records how far the run has come and never returns to idle, which is
 * what limits an executor to one run. layout() reads m_loginEnvironment, m_path and m_interpreter,
 * so it must come after checkInterpreter() has set them. The endings meet in finish(), which lets
 * the first result through and ignores later ones. cancel() sets a flag that the runner callbacks
 * read to tell a cancelled run from a failed one.
 */
#include "ai/ScriptExecutor.h"

#include "ai/SwiftCodeNormalizer.h"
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

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Pemrox {

namespace {

const QString fallbackPath = QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
// A "--version" that has not answered by then does not belong to a toolchain.
constexpr int versionTimeoutMs = 15000;

// Programs that passed their check, by path, size and modification time, so
// that the next run does not ask again; a changed file is checked anew.
QSet<QString> &checkedPrograms()
{
    // One set for the whole process, so a new executor profits from checks made by earlier ones.
    // It has no lock and relies on main-thread use.
    static QSet<QString> programs;
    return programs;
}

QString checkKey(const QString &path, const QString &what)
{
    // For a symbolic link, QFileInfo gives the link's own path but the target's size and time, so
    // replacing the target also changes the key.
    const QFileInfo info(path);
    return what + u'|' + info.absoluteFilePath() + u'|' + QString::number(info.size()) + u'|'
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

void closeDescriptor(int &fd)
{
    // Resetting to -1 makes repeated calls harmless: finish() and the destructor close the same
    // members that the start steps have usually closed already.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The folder bound read-only for the interpreter: its toolchain's root when
// it sits in one (<root>/usr/bin/swift), else its own folder.
QString interpreterFolderOf(const QString &interpreter)
{
    // Links are resolved first: /usr/bin/swift pointing to /opt/swift/usr/bin/swift yields
    // /opt/swift. The 8 characters cut below are "/usr/bin"; an interpreter directly in /usr/bin
    // would leave an empty root, so /usr/bin itself is returned.
    const QString folder = QFileInfo(QFileInfo(interpreter).canonicalFilePath()).absolutePath();
    if (folder.endsWith(u"/usr/bin"))
        return folder.chopped(8).isEmpty() ? folder : folder.chopped(8);
    return folder;
}

QString firstLine(const QString &text)
{
    // Trimming before the split keeps leading blank lines from producing an empty message.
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
    // The handlers go first, so a finish() reached while the runner is being torn down has nobody
    // to call.
    m_onOutput = nullptr;
    m_onResult = nullptr;
    delete m_runner; // kills what still runs
    closeDescriptor(m_scriptFd);
    closeDescriptor(m_filterFd);
}

QString ScriptExecutor::runPath(const QString &inheritedPath, const QString &machine)
{
    // Just the exact name "arm64" selects the first folder. With "x86_64" and an empty inherited
    // path the result is /usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin.
    const QString prefix = machine == u"arm64" ? u"/opt/homebrew/bin"_qs : u"/usr/local/bin"_qs;
    return prefix + u':' + (inheritedPath.isEmpty() ? fallbackPath : inheritedPath);
}

ScriptExecutor::Termination ScriptExecutor::termination(std::int32_t exitCode)
{
    // The runner reports signal n as 128 + n, and so does the sandbox for the
    // script inside it.
    if (exitCode > 128 && exitCode <= 128 + 64)
        return {exitCode - 128, true};
    // Examples: 137 became {9, true} above, while 1, 128 and 193 arrive here and stay plain exit
    // statuses, since 64 is the highest signal number on Linux.
    return {exitCode, false};
}

ProcessRunner *ScriptExecutor::newRunner()
{
    // The last one may be delivering its result right now.
    if (m_runner)
        m_runner->deleteLater();
    // m_runner now names the newest process, the one cancel() will kill. The replaced runner lives
    // until the event loop deletes it, which matters because startScript() can be called from
    // inside the version check's own result callback.
    m_runner = new ProcessRunner(m_environment, this);
    return m_runner;
}

void ScriptExecutor::executeSwiftCode(const QString &code, const ScriptRunOptions &options, OutputHandler onOutput,
                                      ResultHandler onResult)
{
    if (m_phase != Phase::idle) {
        // The refusal goes to the second caller's handler and leaves the first run's members
        // untouched. It is queued so that both outcomes arrive after the call has returned.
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
    m_phase = Phase::waitingForEnvironment;
    // Later, so that the call has returned before anything arrives.
    QTimer::singleShot(0, this, [this] {
        // A cancel() made before this turn has already delivered its result, so this finish() does
        // nothing more; the return is what keeps the interpreter check from starting.
        if (m_cancelled) {
            finish({9, {}, cancelledText, true});
            return;
        }
        if (m_environment.isLoaded()) {
            checkInterpreter();
            return;
        }
        // The interpreter and the script's PATH come from the login
        // environment: a run started before its capture waits for it.
        connect(&m_environment, &ShellEnvironmentCache::isLoadedChanged, this, [this](bool loaded) {
            if (loaded && m_phase == Phase::waitingForEnvironment)
                checkInterpreter();
        });
        // The signal is connected before the load is requested, so even an immediate completion is
        // noticed. A load already under way is simply awaited.
        if (!m_environment.isLoading())
            m_environment.loadShellEnvironment();
    });
}

// Builds the sandbox description for both processes: the version check (false) gets no network,
// writable folder, tool folder or caller variables, whatever the options say.
SandboxLayout ScriptExecutor::layout(bool forScript) const
{
    SandboxLayout layout;
    layout.workingDirectory = m_options.workingDirectory;
    layout.allowNetwork = forScript && m_options.allowNetwork;
    layout.writableFolder = forScript && m_options.writableFolder;
    layout.home = m_loginEnvironment.value(u"HOME"_qs, QDir::homePath());
    layout.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    layout.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    layout.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    layout.interpreterFolder = interpreterFolderOf(m_interpreter);
    if (forScript && !m_options.scriptToolPath.isEmpty())
        layout.toolFolder = QFileInfo(m_options.scriptToolPath).absolutePath();

    // The allow-list of ScriptExecutorSandbox.h.
    QMap<QString, QString> environment{{u"PATH"_qs, m_path}, {u"HOME"_qs, layout.home}};
    // PATH and HOME are already in the map, and the contains() test keeps the login environment's
    // raw values from replacing them.
    for (const QString &name : scriptInheritedVariables) {
        if (m_loginEnvironment.contains(name) && !environment.contains(name))
            environment.insert(name, m_loginEnvironment.value(name));
    }
    // From here on, later inserts replace earlier values of the same name, so the caller's
    // variables, added last, win over the inherited and the fixed ones.
    environment.insert(scriptSandboxVariables);
    if (forScript) {
        environment.insert(u"PEMROX_SCRIPT_TOOL"_qs, m_options.scriptToolPath);
        environment.insert(u"PEMROX_BROWSER_PATH"_qs, m_options.browserPath);
        environment.insert(m_options.variables);
    }
    layout.environment = environment;
    return layout;
}

void ScriptExecutor::checkInterpreter()
{
    m_phase = Phase::checkingInterpreter;
    // Without this, a later reload of the environment would signal again during the run.
    disconnect(&m_environment, nullptr, this, nullptr);
    m_loginEnvironment = m_environment.environment();
    m_path = runPath(m_loginEnvironment.value(u"PATH"_qs), SystemInfo::machineArchitecture());
    const QString setting = m_options.interpreterPath.trimmed();
    // A path from the settings is used as given, with no fall back to PATH if it is unusable.
    // Otherwise the search uses the same PATH that the script will receive.
    m_interpreter = !setting.isEmpty() ? setting : QStandardPaths::findExecutable(u"swift"_qs, m_path.split(u':'));
    const QFileInfo interpreter(m_interpreter);
    if (!setting.isEmpty() && !(interpreter.isFile() && interpreter.isExecutable())) {
        finish({1, {},
                u"Failed to execute Swift: the Swift interpreter set in Settings > Paths ("_qs + setting
                    + u") is not an executable file"_qs});
        return;
    }
    // Folders normally carry the execute permission too, hence the separate isDir() test.
    if (m_interpreter.isEmpty() || !interpreter.isExecutable() || interpreter.isDir()) {
        ScriptRunResult result{1, {}, noToolchainText};
        result.noToolchain = true;
        finish(result);
        return;
    }
    if (!QFileInfo(m_options.sandboxProgram).isExecutable()) {
        finish({1, {},
                u"Failed to execute Swift: the sandbox is not available ("_qs + m_options.sandboxProgram
                    + u" not found; install bubblewrap), and scripts run only inside it"_qs});
        return;
    }
    // The key is computed before the check runs, so a file replaced meanwhile gets a different key
    // and is asked again next time.
    const QString key = checkKey(m_interpreter, u"swift"_qs);
    if (checkedPrograms().contains(key)) {
        startScript();
        return;
    }
    // The version check runs in the sandbox too, without network or writes.
    const QByteArray filter = unixSocketFilter();
    m_filterFd = filter.isEmpty() ? -1 : memoryFileWith("pemrox-filter", filter);
    SandboxLayout check = layout(false);
    check.filterDescriptor = m_filterFd;
    ProcessRequest request;
    request.program = m_options.sandboxProgram;
    request.arguments = sandboxArguments(check);
    request.arguments << m_interpreter << u"--version"_qs;
    request.workingDirectory = m_options.workingDirectory;
    // The memory file is created close-on-exec; the sandbox receives it only because it is listed
    // here.
    if (m_filterFd >= 0)
        request.inheritedDescriptors << m_filterFd;
    ProcessRunner *runner = newRunner();
    // The timer holds this runner rather than m_runner and dies with it, so a late timeout cannot
    // kill the script's process.
    QTimer::singleShot(versionTimeoutMs, runner, [runner] { runner->kill(); });
    runner->start(request, {}, [this, key](const ProcessResult &result) {
        // Cancellation is tested first because a killed check also ends with a nonzero code and
        // would otherwise be reported as a bad toolchain.
        if (m_cancelled) {
            finish({9, {}, cancelledText, true});
        } else if (result.exitCode != 0 && result.error.startsWith(u"bwrap:")) {
            finish({1, {},
                    u"Failed to execute Swift: the sandbox is not available ("_qs + firstLine(result.error)
                        + u"), and scripts run only inside it"_qs});
        } else if (result.exitCode != 0 || !result.combined.contains(u"Swift version")) {
            finish({1, {}, u"Failed to execute Swift: "_qs + m_interpreter
                               + u" is not a Swift toolchain (its --version does not print "
                                 u"\"Swift version\"); put swift on PATH or set swiftInterpreterPath"_qs});
        } else {
            // Failures are not remembered: after the user repairs the toolchain, the next run
            // checks it again.
            checkedPrograms().insert(key);
            startScript();
        }
    });
    // startScript() creates a new filter file instead of keeping this one, because an inherited
    // descriptor shares its read position with the child.
    closeDescriptor(m_filterFd);
}

void ScriptExecutor::startScript()
{
    m_phase = Phase::running;
    // This path exists only inside the sandbox, whose /tmp is a private mount filled from
    // m_scriptFd; the host's /tmp never holds the script.
    const QString scriptPath = u"/tmp/"_qs + scriptFilePrefix + newUuidText() + u".swift"_qs;
    m_scriptFd = memoryFileWith("pemrox-script", buildSwiftScript(m_code).toUtf8());
    if (m_scriptFd < 0) {
        finish({1, {}, u"Failed to create temp script: "_qs + QString::fromLocal8Bit(std::strerror(errno))});
        return;
    }
    const QByteArray filter = unixSocketFilter();
    m_filterFd = filter.isEmpty() ? -1 : memoryFileWith("pemrox-filter", filter);

    SandboxLayout sandbox = layout(true);
    // Nested user namespaces stay disabled unless the normalized code selects the browser
    // automation section.
    sandbox.allowUserNamespaces =
        selectLibrarySections(normalizeSwiftCode(m_code))[std::size_t(LibrarySection::browserAutomation)];
    sandbox.scriptDescriptor = m_scriptFd;
    sandbox.scriptPath = scriptPath;
    sandbox.filterDescriptor = m_filterFd;
    ProcessRequest request;
    request.program = m_options.sandboxProgram;
    request.arguments = sandboxArguments(sandbox);
    request.arguments << m_interpreter << scriptPath;
    request.workingDirectory = m_options.workingDirectory;
    request.keepOutput = m_options.keepOutput;
    request.inheritedDescriptors << m_scriptFd;
    if (m_filterFd >= 0)
        request.inheritedDescriptors << m_filterFd;

    newRunner()->start(
        request,
        [this](ProcessStream stream, const QString &chunk) {
            // Standard error is not streamed; it reaches the caller as the result's error text.
            if (stream == ProcessStream::output && m_onOutput)
                m_onOutput(chunk);
        },
        [this](const ProcessResult &result) {
            // A negative code means that no process ran, so the result is status 1 with started
            // left false.
            if (result.exitCode < 0) {
                finish({1, {}, u"Failed to execute Swift: "_qs + result.error});
                return;
            }
            const Termination end = termination(result.exitCode);
            // Output collected before the kill is kept. If the script exits normally just as
            // cancel() is called, the result is still marked cancelled but carries the real
            // status, for example 0.
            if (m_cancelled || end.signalled)
                finish({end.status, result.output, cancelledText, true, true});
            else
                finish({end.status, result.output,
                        result.error.isEmpty() ? std::nullopt : std::optional<QString>(result.error), false, true});
        });
    // The sandbox has its copies (or the start failed).
    closeDescriptor(m_scriptFd);
    closeDescriptor(m_filterFd);
}

void ScriptExecutor::cancel()
{
    if (!isRunning() || m_cancelled)
        return;
    // Set before the kill, because the runner's callback reads it to choose the result. While
    // waiting for the environment there is no process whose end could report, so finish() is
    // called directly.
    m_cancelled = true;
    if (m_phase == Phase::waitingForEnvironment) {
        finish({9, {}, cancelledText, true});
        return;
    }
    if (m_runner && m_runner->isRunning())
        m_runner->kill();
}

void ScriptExecutor::finish(ScriptRunResult result)
{
    if (m_phase == Phase::finished)
        return;
    // The phase changes before the handler is called, so a handler that asks isRunning() gets
    // false and a cancel() from it does nothing.
    m_phase = Phase::finished;
    disconnect(&m_environment, nullptr, this, nullptr);
    closeDescriptor(m_scriptFd);
    closeDescriptor(m_filterFd);
    m_onOutput = nullptr;
    // Moving the handler out first empties the member before the call and releases whatever the
    // handler captured once it returns.
    if (const auto onResult = std::exchange(m_onResult, {}))
        onResult(result);
}

} // namespace Pemrox
