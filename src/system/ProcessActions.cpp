/*
 * Builds the suggestion rows that offer to end a process or free its ports, and carries out the
 * row that was picked. Each action row holds its command as text, "word:argument";
 * parseProcessAction splits that text and executeProcessAction checks the argument, calls the
 * process monitor and reports one line through done. The text is the only link between the two
 * halves, so the words and the argument format written by the row builders must match what the
 * parsing side expects.
 */
#include "system/ProcessActions.h"

#include "platform/Uuid.h"
#include "system/ProcessMonitor.h"

#include <QPointer>

#include <csignal>

#include <memory>

namespace Pemrox {

namespace {

Suggestion row(Suggestion::Type type, const QString &label, const QString &description, const QString &value,
               const QString &icon)
{
    return Suggestion{newUuidText(), type, label, description, value, icon};
}

Suggestion actionRow(const QString &label, const QString &description, const QString &value, const QString &icon)
{
    return row(Suggestion::Type::processAction, label, description, value, icon);
}

struct ActionLines
{
    QString success;
    QString failure;
};

// Any word not tested here gets the lines for several ports, so a new action word needs its own
// branch.
ActionLines linesOf(const QString &word, const QString &argument)
{
    if (word == u"kill")
        return {u"✓ Process "_qs + argument + u" terminated\n"_qs,
                u"✗ Failed to terminate process "_qs + argument + u'\n'};
    if (word == u"forcekill")
        return {u"✓ Process "_qs + argument + u" force terminated\n"_qs,
                u"✗ Failed to force terminate process "_qs + argument + u'\n'};
    if (word == u"killall")
        return {u"✓ All '"_qs + argument + u"' processes terminated\n"_qs,
                u"✗ Failed to terminate '"_qs + argument + u"' processes\n"_qs};
    if (word == u"killport")
        return {u"✓ Process on port "_qs + argument + u" terminated\n"_qs,
                u"✗ Failed to terminate process on port "_qs + argument + u'\n'};
    return {u"✓ All ports ("_qs + argument + u") terminated\n"_qs, u"✗ Failed to terminate some ports\n"_qs};
}

// The argument of a kill row: the id, then the start time and name of the
// process it was listed with ("PID@START@NAME"), so that a late click cannot
// signal a later process that got the same id.
QString killTarget(const QString &pid, std::optional<qint64> startTime, const QString &name)
{
    // Process 4242 named foo with start time 98765 gives "4242@98765@foo"; without a start time it
    // is just "4242", which is later signalled by id alone.
    return startTime ? pid + u'@' + QString::number(*startTime) + u'@' + name : pid;
}

struct KillTarget
{
    QString pid;
    std::optional<ProcessMonitor::ListedProcess> listed;
};

// Reverses killTarget. Only the first two '@' separate fields, so "12@34@a@b" keeps the name
// "a@b". With fewer than two, the whole argument is taken as the id and listed stays empty.
KillTarget parseKillTarget(const QString &argument)
{
    const qsizetype first = argument.indexOf(u'@');
    const qsizetype second = first < 0 ? -1 : argument.indexOf(u'@', first + 1);
    if (second < 0)
        return {argument, std::nullopt};
    bool ok = false;
    const qint64 start = argument.mid(first + 1, second - first - 1).toLongLong(&ok);
    // A start time that does not read matches no process: nothing is signalled.
    return {argument.left(first), ProcessMonitor::ListedProcess{ok ? start : -1, argument.mid(second + 1)}};
}

// Each port in turn; a failure does not stop the rest.
void killPorts(ProcessMonitor &monitor, std::shared_ptr<QStringList> ports, qsizetype index, bool allSucceeded,
               QObject *receiver, std::function<void(bool)> done)
{
    // Past the last port: the one place where done is called, with true only if every port
    // succeeded.
    if (index >= ports->size()) {
        done(allSucceeded);
        return;
    }
    // The answer can arrive after the monitor is destroyed; the guard is then null and the chain
    // stops without calling done.
    QPointer<ProcessMonitor> guard(&monitor);
    // The next port starts only from this port's answer, so the ports are handled strictly one
    // after another. The shared pointer lets all steps use one list.
    monitor.killProcessOnPort(ports->at(index), receiver,
                              [guard, ports, index, allSucceeded, receiver, done](bool succeeded) {
                                  if (guard)
                                      killPorts(*guard, ports, index + 1, allSucceeded && succeeded, receiver, done);
                              });
}

} // namespace

// "/usr/bin/foo" gives "foo"; a name without a slash comes back unchanged.
QString shortProcessName(const QString &name)
{
    const auto slash = name.lastIndexOf(u'/');
    return slash < 0 ? name : name.mid(slash + 1);
}

QList<Suggestion> processActionRows(const ProcessDisplayItem &item)
{
    const QString name = shortProcessName(item.name);
    // The target carries the full listed name, not the shortened one, because it identifies the
    // process when the row is picked. The labels and the killall argument use the short name.
    const QString target = killTarget(item.pid, item.startTime, item.name);
    QList<Suggestion> rows{
        actionRow(u"Kill PID "_qs + item.pid, u"Terminate "_qs + name, u"kill:"_qs + target, u"xmark.circle"_qs),
        actionRow(u"Force Kill PID "_qs + item.pid, u"SIGKILL - Force terminate"_qs, u"forcekill:"_qs + target,
                  u"exclamationmark.triangle"_qs),
        actionRow(u"Kill All "_qs + name, u"Terminate all instances"_qs, u"killall:"_qs + name,
                  u"xmark.circle.fill"_qs)};
    const QStringList ports = item.ports.value_or(QStringList());
    for (const QString &port : ports)
        rows << actionRow(u"Kill Port "_qs + port, u"Terminate process on port "_qs + port, u"killport:"_qs + port,
                          u"network"_qs);
    // With a single port this row would only repeat the one above. The ports are joined by commas,
    // which executeProcessAction splits again.
    if (ports.size() >= 2)
        rows << actionRow(u"Kill All Ports"_qs,
                          u"Terminate all %1 ports: %2"_qs.arg(ports.size()).arg(ports.join(u", "_qs)),
                          u"killallports:"_qs + ports.join(u','), u"network.badge.shield.half.filled"_qs);
    // The value has no colon, so parseProcessAction returns nullopt for it and it can't be run as
    // a process action.
    rows << row(Suggestion::Type::command, u"Cancel"_qs, u"Go back to process list"_qs, u"cancel"_qs,
                u"arrow.uturn.left"_qs);
    return rows;
}

// Uses the name as given, in the labels as well as in the killall argument; a caller that wants
// the short form must pass it.
QList<Suggestion> killActionRows(const QString &pid, const QString &name, qsizetype instances,
                                std::optional<qint64> startTime)
{
    const QString target = killTarget(pid, startTime, name);
    QList<Suggestion> rows{actionRow(u"Kill Process"_qs, u"Terminate "_qs + name + u" (PID: "_qs + pid + u')',
                                     u"kill:"_qs + target, u"xmark.circle"_qs)};
    if (instances >= 2)
        rows << actionRow(u"Kill All "_qs + name, u"Terminate all %1 instances"_qs.arg(instances),
                          u"killall:"_qs + name, u"xmark.circle.fill"_qs);
    rows << actionRow(u"Force Kill"_qs, u"Force terminate "_qs + name + u" (SIGKILL)"_qs, u"forcekill:"_qs + target,
                      u"exclamationmark.triangle"_qs);
    return rows;
}

// Splits at the first colon only, so a later one stays in the argument: "kill:12@34@a:b" gives
// "kill" and "12@34@a:b". Text with an empty word or an empty argument is refused. The word itself
// is not checked here; executeProcessAction answers an unknown one.
std::optional<ProcessAction> parseProcessAction(const QString &value)
{
    const auto colon = value.indexOf(u':');
    if (colon <= 0 || colon == value.size() - 1)
        return std::nullopt;
    return ProcessAction{value.left(colon), value.mid(colon + 1)};
}

void executeProcessAction(ProcessMonitor &monitor, const ProcessAction &action, QObject *receiver,
                          std::function<void(const std::optional<QString> &line)> done)
{
    const QString &word = action.word;
    const bool killsOne = word == u"kill" || word == u"forcekill";
    // Only the single-process words carry '@' fields. For killall the argument stays whole, so a
    // name containing '@' is not cut.
    const KillTarget target = killsOne ? parseKillTarget(action.argument) : KillTarget{action.argument, std::nullopt};
    const QString &argument = target.pid;
    const ActionLines lines = linesOf(word, argument);
    // Captures by value, because the monitor may call it after this function has returned.
    auto report = [lines, done](bool succeeded) { done(succeeded ? lines.success : lines.failure); };

    if (killsOne) {
        // Checked before the monitor is called; done runs at once, inside this call.
        if (!parseProcessId(argument)) {
            done(u"✗ Not a process id: "_qs + argument + u" (nothing was signalled)\n"_qs);
            return;
        }
        // With a start time and name, the signal depends on the id still naming that process, and
        // "gone" gets its own line, apart from a failed signal. A bare id goes to the plain kill
        // calls below.
        if (target.listed) {
            const QString gone = u"✗ Process "_qs + argument
                                 + u" is gone: that id no longer names the listed process (nothing was signalled)\n"_qs;
            monitor.signalListedProcess(argument, *target.listed, word == u"kill" ? SIGTERM : SIGKILL, receiver,
                                        [lines, gone, done](ProcessMonitor::SignalOutcome outcome) {
                                            done(outcome == ProcessMonitor::SignalOutcome::sent     ? lines.success
                                                 : outcome == ProcessMonitor::SignalOutcome::gone ? gone
                                                                                                  : lines.failure);
                                        });
        } else if (word == u"kill") {
            monitor.killProcess(argument, receiver, report);
        } else {
            monitor.forceKillProcess(argument, receiver, report);
        }
    } else if (word == u"killall") {
        monitor.killAllProcesses(argument, receiver, report);
    } else if (word == u"killport" || word == u"killallports") {
        // A single port is treated as a list of one, so both words share the checks and killPorts.
        auto ports = std::make_shared<QStringList>(argument.split(u',', Qt::SkipEmptyParts));
        // "killport:80,443" names two ports: the list is emptied so that the check after the loop
        // refuses the whole argument.
        if (word == u"killport" && ports->size() != 1)
            ports->clear();
        // All ports are checked before the first is touched: "80,x" is refused without ending the
        // process on port 80.
        for (const QString &port : *ports) {
            if (!parsePort(port)) {
                done(u"✗ Not a port: "_qs + port + u" (ports are 1 to 65535; nothing was signalled)\n"_qs);
                return;
            }
        }
        if (word == u"killport" && ports->isEmpty()) {
            done(u"✗ Not a port: "_qs + argument + u" (ports are 1 to 65535; nothing was signalled)\n"_qs);
            return;
        }
        killPorts(monitor, ports, 0, true, receiver, report);
    } else {
        // An unknown word gives no line at all, which lets the caller tell it from a failed
        // action.
        done(std::nullopt);
    }
}

} // namespace Pemrox
