#pragma once

#include "session/ProcessRecords.h"

#include <QList>
#include <QObject>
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

// The port of a NAME column ("*:3000 (LISTEN)", "[::1]:3000",
// "127.0.0.1:5000->10.0.0.2:443 (ESTABLISHED)"): the digits after the last
// colon of the local address; nothing when there are none.
std::optional<QString> localPortOfConnection(const QString &connectionInfo);

// Lists the processes that hold network sockets by running lsof with an
// argument list (never through a shell). The runs happen one at a time on the
// monitor's own worker thread; results come back on the main thread.
//
// One shared instance for the app (created on first use); tests can construct
// one on another lsof program.
class ProcessMonitor final : public QObject
{
    Q_OBJECT

public:
    using PortsHandler = std::function<void(const QList<ProcessInformation> &processes)>;

    // lsof at its Debian or BSD location.
    static ProcessMonitor &shared();
    explicit ProcessMonitor(QString lsofProgram, QObject *parent = nullptr);
    ~ProcessMonitor() override;

    QString lsofProgram() const { return m_lsofProgram; }

    // Runs lsof with exactly these arguments and hands its rows, in output
    // order, to done on the main thread; an empty list when nothing is listed.
    // A failure to run prints "Error running lsof: " and the reason and gives
    // an empty list. done is dropped when receiver is gone by then.
    void fetchListeningPorts(const QStringList &arguments, QObject *receiver, PortsHandler done);

private:
    QString m_lsofProgram;
    QThreadPool m_worker;
};

} // namespace Pemrox
