/*
 * Lists processes and sockets by running ps and lsof, and signals processes through kill(2),
 * process descriptors or killall. The asynchronous calls wrap their work in post(), which runs it
 * on a pool of one thread and queues the result to the application object's thread. The work
 * itself sits in static functions and lambdas that use no members, so they carry copies of the
 * tool paths. Parsers turn tool text into rows and noteStartTimes() adds start times, which
 * signalListedProcess() compares again before it signals.
 */
#include "system/ProcessMonitor.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "platform/ProcessIdentity.h"
#include "shell/ChildProcess.h"
#include "system/ProcessActions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace Pemrox {

namespace {

constexpr int lsofColumns = 9;
constexpr int psColumns = 6;
// Applies to each tool run; with a single worker thread, a hanging tool holds up the requests
// queued behind it for this long.
constexpr int toolTimeoutMs = 60000;

// Falls back to the first candidate when none is executable, so the path is not empty and the
// failure shows up later as runTool()'s error. The list must not be empty.
QString firstExecutable(std::initializer_list<QString> candidates)
{
    for (const auto &candidate : candidates) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return *candidates.begin();
}

// A tool run to its end: the decoded standard output, or the failure's reason.
struct ToolRun
{
    QString output;
    // Set only when the tool did not start or did not finish in time; a non-zero exit leaves it
    // empty.
    QString error;
    // Stays -1 when the tool did not start, timed out or crashed.
    int exitCode = -1;
};

// Blocks the calling thread until the tool ends or is killed, so it belongs on the worker.
ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    process.setChildProcessModifier(&ChildProcess::resetSignals);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return {QString(), process.errorString()};
    process.waitForFinished(toolTimeoutMs);
    // The state is tested, not the result of waitForFinished(), which is also false for a process
    // that had already finished.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {QString(), QFileInfo(program).fileName() + u" did not finish in time"_qs};
    }
    const QByteArray bytes = process.readAllStandardOutput();
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output that is not valid UTF-8 is dropped whole with no error text: the list calls then give
    // no rows and print nothing, while the exit code still counts for killAllNamed().
    if (decoder.hasError())
        return {QString(), QString(), exitCode};
    return {text, QString(), exitCode};
}

void printFailure(const char *prefix, const QString &reason)
{
    printDiagnostic(lcSystem, QString::asprintf("%s%s", prefix, qPrintable(reason)));
}

// Example: "node 1234 root 23u IPv4 56789 0t0 TCP *:3000 (LISTEN)" splits into ten fields; field 7
// is "TCP", and fields 8 and 9 are joined again to "*:3000 (LISTEN)", which gives port 3000.
std::optional<ProcessInformation> lsofRow(const QString &line)
{
    const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
    if (columns.size() < lsofColumns)
        return std::nullopt;
    ProcessInformation process;
    process.name = columns.at(0);
    process.pid = columns.at(1);
    process.user = columns.at(2);
    process.fd = columns.at(3);
    process.type = columns.at(4);
    process.node = columns.at(7);
    process.connectionInfo = columns.mid(8).join(u' ');
    if (const auto port = localPortOfConnection(*process.connectionInfo))
        process.ports = QStringList{*port};
    return process;
}

} // namespace

std::optional<QString> localPortOfConnection(const QString &connectionInfo)
{
    // The local address comes first; a connection adds "->remote", a state " (LISTEN)".
    QString local = connectionInfo.section(u' ', 0, 0);
    const auto arrow = local.indexOf(u"->"_qs);
    if (arrow >= 0)
        local.truncate(arrow);
    // An IPv6 address sits in brackets ("[fe80::1%lo]:5353"): its colons are not the port's.
    const auto colon = local.lastIndexOf(u':');
    if (colon < 0 || colon < local.lastIndexOf(u']'))
        return std::nullopt;
    const QString digits = local.mid(colon + 1);
    // Rejects "*:*" and service names such as "*:http", which lsof prints when run without -P.
    static const QRegularExpression number(u"^\\d+$"_qs);
    if (!number.match(digits).hasMatch())
        return std::nullopt;
    return digits;
}

QList<ProcessInformation> parseLsofOutput(const QString &text)
{
    return parseLsofOutput(text, std::numeric_limits<qsizetype>::max());
}

QList<ProcessInformation> parseLsofOutput(const QString &text, qsizetype maxLines)
{
    QList<ProcessInformation> processes;
    const QStringList lines = text.split(u'\n');
    if (lines.size() < 2)
        return processes;
    // Index 0 is the header, so a limit of 50 reads indexes 1 to 50. Comparing first keeps
    // maxLines + 1 from overflowing when the limit is the largest qsizetype.
    const qsizetype end = lines.size() - 1 > maxLines ? maxLines + 1 : lines.size();
    for (qsizetype i = 1; i < end; ++i) {
        if (auto row = lsofRow(lines.at(i)))
            processes.push_back(std::move(*row));
    }
    return processes;
}

// Example: "812 1 12.5 0.3 20480 Web Content" gives pid 812, CPU share 12.5, 20480 / 1024 = 20 MiB
// and the name "Web Content".
QList<ProcessInformation> parsePsOutput(const QString &text, qsizetype maxRows)
{
    static const QRegularExpression blanks(u"[ \t]+"_qs);
    QList<ProcessInformation> processes;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList columns = lines.at(i).split(blanks, Qt::SkipEmptyParts);
        if (columns.size() < psColumns)
            continue;
        ProcessInformation process;
        process.pid = columns.at(0);
        bool ok = false;
        const double cpu = columns.at(2).toDouble(&ok);
        process.cpuUsage = ok && std::isfinite(cpu) ? cpu : 0;
        const qint64 residentKiB = columns.at(4).toLongLong(&ok);
        process.memoryMB = ok && residentKiB > 0 ? residentKiB / 1024 : 0;
        process.name = columns.mid(5).join(u' ');
        processes.push_back(std::move(process));
    }
    // Sorting must come before the cut, or busy processes late in the text would be lost.
    std::stable_sort(processes.begin(), processes.end(),
                     [](const ProcessInformation &a, const ProcessInformation &b) { return a.cpuUsage > b.cpuUsage; });
    if (processes.size() > maxRows)
        processes.resize(maxRows);
    return processes;
}

// The pattern keeps out 0 and negative numbers, which kill(2) takes as process groups or as every
// process it may signal. Ten digits fit a qint64, so 9999999999 converts and is then refused as
// larger than a pid_t.
std::optional<qint64> parseProcessId(const QString &text)
{
    static const QRegularExpression decimal(u"^[1-9][0-9]{0,9}$"_qs);
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const qint64 pid = text.toLongLong();
    if (pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return pid;
}

std::optional<int> parsePort(const QString &text)
{
    static const QRegularExpression decimal(u"^[1-9][0-9]{0,4}$"_qs);
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    const int port = text.toInt();
    // Five digits can still be too large: 70000 matches the pattern and is refused here.
    if (port > 65535)
        return std::nullopt;
    return port;
}

QStringList listenerProcessIds(const QList<ProcessInformation> &rows, int port)
{
    QStringList pids;
    const QString wanted = QString::number(port);
    for (const ProcessInformation &row : rows) {
        if (!row.connectionInfo || localPortOfConnection(*row.connectionInfo) != wanted)
            continue;
        const bool listening = row.node == u"TCP" && row.connectionInfo->endsWith(u"(LISTEN)");
        // A UDP socket with a peer ("->") is a connection, not the port's owner.
        const bool bound = row.node == u"UDP" && !row.connectionInfo->contains(u"->");
        // A process listening on both IPv4 and IPv6 has two rows but must be signalled once.
        if ((listening || bound) && !pids.contains(row.pid))
            pids << row.pid;
    }
    return pids;
}

ProcessTools ProcessTools::system()
{
    return {firstExecutable({u"/usr/bin/ps"_qs, u"/bin/ps"_qs}),
            firstExecutable({u"/usr/bin/lsof"_qs, u"/usr/sbin/lsof"_qs}),
            firstExecutable({u"/usr/bin/killall"_qs, u"/bin/killall"_qs})};
}

// The first call must come after the QCoreApplication exists, as that becomes the parent that
// deletes the monitor.
ProcessMonitor &ProcessMonitor::shared()
{
    static auto *monitor = new ProcessMonitor(ProcessTools::system(), QCoreApplication::instance());
    return *monitor;
}

ProcessMonitor::ProcessMonitor(ProcessTools tools, QObject *parent)
    : QObject(parent)
    , m_tools(std::move(tools))
{
    // One run at a time, as the tools are run to completion one after another.
    m_worker.setMaxThreadCount(1);
}

ProcessMonitor::ProcessMonitor(QString lsofProgram, QObject *parent)
    : ProcessMonitor(
          [&] {
              ProcessTools tools = ProcessTools::system();
              tools.lsof = std::move(lsofProgram);
              return tools;
          }(),
          parent)
{
}

// Blocks until running and queued work has ended. Results already queued can still be delivered,
// since they do not refer to the monitor.
ProcessMonitor::~ProcessMonitor()
{
    m_worker.waitForDone();
}

// The receiver is checked just before done runs, on the application object's thread; it should
// live and be destroyed there, so that it cannot go between the check and the call.
template<class Result>
void ProcessMonitor::post(std::function<Result()> work, QObject *receiver, std::function<void(const Result &)> done)
{
    QPointer<QObject> target(receiver);
    m_worker.start([work = std::move(work), target, done = std::move(done)] {
        Result result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, done, result = std::move(result)] {
                if (target && done)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

void ProcessMonitor::fetchProcesses(QObject *receiver, PortsHandler done)
{
    const QString ps = m_tools.ps;
    // Result is spelled out because it cannot be deduced from a lambda passed as a std::function.
    post<QList<ProcessInformation>>(
        [ps] {
            const ToolRun run = runTool(ps, {u"-eo"_qs, u"pid,ppid,pcpu,pmem,rss,comm"_qs, u"--sort=-pcpu"_qs});
            if (!run.error.isEmpty()) {
                printFailure("Error fetching processes: ", run.error);
                return QList<ProcessInformation>();
            }
            QList<ProcessInformation> rows = parsePsOutput(run.output, maxListedProcesses);
            noteStartTimes(rows);
            return rows;
        },
        receiver, std::move(done));
}

// Searches only the list fetchProcesses() gives, so a process outside the busiest 50 is reported
// as none. done must not be empty, as post() checks only the wrapping lambda.
void ProcessMonitor::findProcess(const QString &pid, QObject *receiver, ProcessHandler done)
{
    fetchProcesses(receiver, [pid, done = std::move(done)](const QList<ProcessInformation> &processes) {
        const auto found = std::find_if(processes.cbegin(), processes.cend(),
                                        [&](const ProcessInformation &p) { return p.pid == pid; });
        done(found == processes.cend() ? std::nullopt : std::optional(*found));
    });
}

// Has the same limit to the busiest 50, and also needs a done that is not empty.
void ProcessMonitor::findProcesses(const QString &name, QObject *receiver, PortsHandler done)
{
    fetchProcesses(receiver, [name, done = std::move(done)](const QList<ProcessInformation> &processes) {
        QList<ProcessInformation> named;
        std::copy_if(processes.cbegin(), processes.cend(), std::back_inserter(named),
                     [&](const ProcessInformation &p) { return p.name == name; });
        done(named);
    });
}

void ProcessMonitor::fetchListeningPorts(const QStringList &arguments, QObject *receiver, PortsHandler done)
{
    const QString program = m_tools.lsof;
    post<QList<ProcessInformation>>(
        [program, arguments] {
            const ToolRun run = runTool(program, arguments);
            // The exit code is not looked at, because lsof also exits with a failure code when it
            // finds nothing to list.
            if (!run.error.isEmpty()) {
                printFailure("Error running lsof: ", run.error);
                return QList<ProcessInformation>();
            }
            QList<ProcessInformation> rows = parseLsofOutput(run.output);
            noteStartTimes(rows);
            return rows;
        },
        receiver, std::move(done));
}

void ProcessMonitor::fetchNetworkConnections(QObject *receiver, PortsHandler done)
{
    const QString program = m_tools.lsof;
    post<QList<ProcessInformation>>(
        [program] {
            // With -P the ports stay numeric, which localPortOfConnection() needs to find them.
            const ToolRun run = runTool(program, {u"-i"_qs, u"-n"_qs, u"-P"_qs});
            if (!run.error.isEmpty()) {
                printFailure("Error fetching network connections: ", run.error);
                return QList<ProcessInformation>();
            }
            QList<ProcessInformation> rows = parseLsofOutput(run.output, maxConnectionLines);
            noteStartTimes(rows);
            return rows;
        },
        receiver, std::move(done));
}

// True means the signal was accepted, not that the process has ended.
bool ProcessMonitor::sendSignal(const QString &pid, int signal)
{
    const auto id = parseProcessId(pid);
    return id && ::kill(pid_t(*id), signal) == 0;
}

// A row whose process has already ended, or whose id does not parse, keeps the start time it had.
void ProcessMonitor::noteStartTimes(QList<ProcessInformation> &rows)
{
    for (ProcessInformation &row : rows) {
        if (const auto id = parseProcessId(row.pid)) {
            if (const auto identity = processIdentity(*id))
                row.startTime = qint64(identity->startTime);
        }
    }
}

ProcessMonitor::SignalOutcome ProcessMonitor::sendSignal(qint64 pid, const ListedProcess &listed, int signal)
{
    // A descriptor of the process first: whatever the id names later, the
    // signal reaches this process or none.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    // Other errors, such as a kernel lacking the call, go on to the identity check and then to
    // kill(2).
    if (fd < 0 && errno == ESRCH)
        return SignalOutcome::gone;
    // Read after the descriptor is opened; the other way round, the id could pass to another
    // process between check and open.
    const auto identity = processIdentity(pid);
    const auto sameName = [&](const QString &name) {
        const QString listedName = shortProcessName(listed.name);
        // A prefix either way counts, since names may be cut: listed "postgres-" matches
        // "postgres-worker", but "nginx" does not. Empty names are refused because every string
        // starts with an empty one.
        return !name.isEmpty() && !listedName.isEmpty() && (name.startsWith(listedName) || listedName.startsWith(name));
    };
    if (!identity || identity->startTime != quint64(listed.startTime) || !sameName(identity->command)) {
        if (fd >= 0)
            ::close(fd);
        return SignalOutcome::gone;
    }
    int result = 0;
    if (fd >= 0) {
        result = int(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
        // Saved at once, as close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        // The process ended after the identity check, so this counts as gone and not as a failure.
        if (result != 0 && error == ESRCH)
            return SignalOutcome::gone;
    } else {
        result = ::kill(pid_t(pid), signal); // a kernel without process descriptors
    }
    return result == 0 ? SignalOutcome::sent : SignalOutcome::failed;
}

void ProcessMonitor::signalListedProcess(const QString &pid, const ListedProcess &listed, int signal,
                                         QObject *receiver, SignalHandler done)
{
    const auto id = parseProcessId(pid);
    // Text that is not a process id yields failed, delivered through the same queue as other
    // outcomes.
    post<SignalOutcome>([id, listed, signal] { return id ? sendSignal(*id, listed, signal) : SignalOutcome::failed; },
                        receiver, std::move(done));
}

bool ProcessMonitor::killAllNamed(const QString &killall, const QString &name)
{
    if (name.isEmpty())
        return false;
    // The "--" keeps a name that begins with a dash from being read as an option.
    const ToolRun run = runTool(killall, {u"-TERM"_qs, u"--"_qs, name});
    return run.error.isEmpty() && run.exitCode == 0;
}

// For port 3000, lsof also lists clients whose remote end is 3000; listenerProcessIds() leaves
// them out, so only owners of the port are signalled. A failed lsof run gives no rows and so
// returns false.
bool ProcessMonitor::killListeners(const QString &lsof, const QString &port)
{
    const auto number = parsePort(port);
    if (!number)
        return false;
    const ToolRun run = runTool(lsof, {u"-n"_qs, u"-P"_qs, u"-i"_qs, u':' + port});
    const QStringList pids = listenerProcessIds(parseLsofOutput(run.output), *number);
    if (pids.isEmpty())
        return false;
    bool all = true;
    // sendSignal() stands left of the && so that the remaining processes are still signalled after
    // one fails.
    for (const QString &pid : pids)
        all = sendSignal(pid, SIGTERM) && all;
    return all;
}

// Goes by the id alone, at the time the worker reaches it; signalListedProcess() also compares
// start time and name.
void ProcessMonitor::killProcess(const QString &pid, QObject *receiver, DoneHandler done)
{
    post<bool>([pid] { return sendSignal(pid, SIGTERM); }, receiver, std::move(done));
}

void ProcessMonitor::forceKillProcess(const QString &pid, QObject *receiver, DoneHandler done)
{
    post<bool>([pid] { return sendSignal(pid, SIGKILL); }, receiver, std::move(done));
}

void ProcessMonitor::killAllProcesses(const QString &name, QObject *receiver, DoneHandler done)
{
    const QString killall = m_tools.killall;
    post<bool>([killall, name] { return killAllNamed(killall, name); }, receiver, std::move(done));
}

// Listeners are looked up when the worker gets here, after the work queued earlier, not at the
// time of the call.
void ProcessMonitor::killProcessOnPort(const QString &port, QObject *receiver, DoneHandler done)
{
    const QString lsof = m_tools.lsof;
    post<bool>([lsof, port] { return killListeners(lsof, port); }, receiver, std::move(done));
}

} // namespace Pemrox
