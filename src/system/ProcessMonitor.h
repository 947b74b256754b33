#pragma once

#include "session/ProcessRecords.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace Pemrox {

// The rows of lsof's default column output (COMMAND PID USER FD TYPE DEVICE
// SIZE/OFF NODE NAME): the header and lines of fewer than nine columns are
// skipped; the port is that of the local address in the NAME column.
QList<ProcessInformation> parseLsofOutput(const QString &text);
// The same rows of at most the first maxLines lines after the header (the
// lines past them are not looked at, even when some of those are skipped).
QList<ProcessInformation> parseLsofOutput(const QString &text, qsizetype maxLines);

// The port of a NAME column ("*:3000 (LISTEN)", "[::1]:3000",
// "[fe80::1%lo]:5353", "127.0.0.1:5000->10.0.0.2:443 (ESTABLISHED)"): the
// digits after the last colon of the local address; nothing when there are none.
std::optional<QString> localPortOfConnection(const QString &connectionInfo);

// The rows of `ps -eo pid,ppid,pcpu,pmem,rss,comm`: the header is skipped, a
// line of fewer than six columns too; the name is the command name (blanks
// in it kept as single blanks), the CPU share 0 when it is not a number, the
// memory the resident size in MiB. Sorted by CPU share, highest first
// (equal shares keep their order), at most maxRows.
QList<ProcessInformation> parsePsOutput(const QString &text, qsizetype maxRows = 50);

// A process id as text: only a positive decimal number of at most the width
// of a pid ("-1", "0", "1 2", " 7", "$(x)" are none).
std::optional<qint64> parseProcessId(const QString &text);
// A port as text: a decimal number from 1 to 65535.
std::optional<int> parsePort(const QString &text);

// The ids of the processes that own a listening TCP socket or a bound UDP
// socket whose local port is port, each once, in listing order; a process
// that only holds a connection to that port elsewhere is not among them.
QStringList listenerProcessIds(const QList<ProcessInformation> &rows, int port);

// Where the tools are; system() finds them on the usual paths.
struct ProcessTools
{
    QString ps;
    QString lsof;
    QString killall;

    static ProcessTools system();
};

// The one service that looks at and signals the machine's processes: ps for
// the busiest processes, lsof for sockets, kill(2) for signals and killall for
// names. Tools run with argument lists (never through a shell), one at a
// time on the monitor's own worker thread; results come back on the main
// thread, and a result whose receiver is gone by then is dropped. Nothing is
// cached: every call looks again.
//
// One shared instance for the app (created on first use); tests can construct
// one on other tools.
class ProcessMonitor final : public QObject
{
    Q_OBJECT

public:
    using PortsHandler = std::function<void(const QList<ProcessInformation> &processes)>;
    using ProcessHandler = std::function<void(const std::optional<ProcessInformation> &process)>;
    using DoneHandler = std::function<void(bool succeeded)>;

    static constexpr qsizetype maxListedProcesses = 50;
    static constexpr qsizetype maxConnectionLines = 50;

    static ProcessMonitor &shared();
    explicit ProcessMonitor(ProcessTools tools, QObject *parent = nullptr);
    // The system tools with another lsof.
    explicit ProcessMonitor(QString lsofProgram, QObject *parent = nullptr);
    ~ProcessMonitor() override;

    const ProcessTools &tools() const { return m_tools; }
    QString lsofProgram() const { return m_tools.lsof; }

    // The 50 busiest processes, highest CPU share first. A ps that cannot run
    // prints "Error fetching processes: " and the reason and gives none.
    void fetchProcesses(QObject *receiver, PortsHandler done);
    // The first of those whose pid is exactly the text, or none.
    void findProcess(const QString &pid, QObject *receiver, ProcessHandler done);
    // Every one of those whose name is exactly the text.
    void findProcesses(const QString &name, QObject *receiver, PortsHandler done);

    // Runs lsof with exactly these arguments and hands its rows, in output
    // order, to done; an empty list when nothing is listed. A failure to run
    // prints "Error running lsof: " and the reason and gives an empty list.
    void fetchListeningPorts(const QStringList &arguments, QObject *receiver, PortsHandler done);
    // The internet sockets (lsof -i -n -P), of at most the first 50 lines. A
    // failure to run prints "Error fetching network connections: ".
    void fetchNetworkConnections(QObject *receiver, PortsHandler done);

    // SIGTERM / SIGKILL to one process id; false without a signal for text
    // that is not one (parseProcessId), or when kill(2) fails.
    void killProcess(const QString &pid, QObject *receiver, DoneHandler done);
    void forceKillProcess(const QString &pid, QObject *receiver, DoneHandler done);
    // killall -TERM -- name; true when it exits with 0.
    void killAllProcesses(const QString &name, QObject *receiver, DoneHandler done);
    // SIGTERM to each process listening on the port (listenerProcessIds);
    // false when the port is not one, nothing listens, or a signal failed.
    void killProcessOnPort(const QString &port, QObject *receiver, DoneHandler done);

    // What the process of a listed row was: a signal goes to its id only
    // while the id still names that process.
    struct ListedProcess
    {
        qint64 startTime = 0; // clock ticks since boot
        QString name;         // as listed (ps and lsof may shorten it)
    };
    enum class SignalOutcome { sent, failed, gone };
    using SignalHandler = std::function<void(SignalOutcome outcome)>;
    // The signal to pid when it still has the listed start time and name;
    // gone (nothing signalled) when the process ended or its id is another's now.
    void signalListedProcess(const QString &pid, const ListedProcess &listed, int signal, QObject *receiver,
                             SignalHandler done);

    // The same, run on the calling thread (the worker runs these).
    static bool sendSignal(const QString &pid, int signal);
    static SignalOutcome sendSignal(qint64 pid, const ListedProcess &listed, int signal);
    // The start times of the rows' processes, read from /proc as they are listed.
    static void noteStartTimes(QList<ProcessInformation> &rows);
    static bool killAllNamed(const QString &killall, const QString &name);
    static bool killListeners(const QString &lsof, const QString &port);

private:
    template<class Result>
    void post(std::function<Result()> work, QObject *receiver, std::function<void(const Result &)> done);

    ProcessTools m_tools;
    QThreadPool m_worker;
};

} // namespace Pemrox
