// The process actions on real children: a loopback listener, a client of it,
// a sleep tree and programs of names of their own, listed, found and
// signalled through a tab with the features installed.
#include "platform/ProcessIdentity.h"
#include "commands/TabCompletion.h"
#include "features/Features.h"
#include "platform/UserDefaults.h"
#include "recording/PermissionManager.h"
#include "system/ProcessActions.h"
#include "system/ProcessMonitor.h"
#include "system/ProcessTabActions.h"
#include "system/SystemFeature.h"
#include "terminal/TerminalViewModel.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

// Binding port 0 lets the kernel pick a free port, which is printed as the first line. The flush
// is needed because Python buffers its output to a pipe, and the long sleep keeps the socket open
// until a signal ends the process.
const char *const listenerScript = "import socket,time\n"
                                   "s=socket.socket()\n"
                                   "s.bind(('127.0.0.1',0))\n"
                                   "s.listen()\n"
                                   "print(s.getsockname()[1],flush=True)\n"
                                   "time.sleep(600)\n";

// Prints its line only once the connection stands, so a test that has read it can count on an
// established socket in the listing.
const char *const clientScript = "import socket,sys,time\n"
                                 "c=socket.create_connection(('127.0.0.1',int(sys.argv[1])))\n"
                                 "print('connected',flush=True)\n"
                                 "time.sleep(600)\n";

// A child the test owns; killed (by its pid) when the test ends.
struct Child
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

    bool start(const QString &program, const QStringList &arguments)
    {
        process->start(program, arguments);
        return process->waitForStarted();
    }
    QString firstLine()
    {
        // The end of the process stops the wait too, so a program that fails early gives an empty
        // line at once instead of after 20 seconds.
        waitUntil([&] { return process->canReadLine() || process->state() == QProcess::NotRunning; }, 20000);
        return QString::fromUtf8(process->readLine()).trimmed();
    }
    // QProcess reports 0 once it has seen the process end, so a test that needs the id later has
    // to keep a copy.
    QString pid() const { return QString::number(process->processId()); }
    // The wait turns the event loop, through which QProcess learns of the exit and changes its
    // state.
    bool ended() { return waitUntil([&] { return process->state() == QProcess::NotRunning; }, 20000); }
    bool running() const { return process->state() == QProcess::Running; }
    ~Child()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Waiting after the kill lets the child be reaped before its QProcess is destroyed.
            process->waitForFinished(5000);
        }
    }
};

// Gone from /proc, or a zombie nobody has reaped yet.
bool processEnded(const QString &pid)
{
    QFile stat(u"/proc/"_qs + pid + u"/stat"_qs);
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The name may hold parentheses itself, so the last one closes it, and the state letter stands
    // two characters on. In "9 (a) (b c) S 1" close is 10 and position 12 holds S.
    const auto close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// A copy of a program under a name no other process has (killall and the
// name lookups match the process name).
QString namedCopy(const QTemporaryDir &dir, const QString &program, const QString &name)
{
    // The process name comes from the file that is executed. Linux keeps 15 characters of it, so
    // names passed here should stay within that; pemrox-nap-a has 12.
    const QString path = dir.filePath(name);
    QFile::copy(program, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A tab with every feature, the system feature on a monitor whose lsof sees
// only the test's own children (the /process listing keeps 50 lines, and
// other programs of this user may hold sockets).
struct ProcessTab
{
    // Declared first because store and the wrapper scripts are put into it while the later members
    // are initialised, and so removed last.
    QTemporaryDir dir;
    UserDefaults store{dir.filePath(u"defaults.json"_qs)};

    QString wrapper(const QString &name, const QByteArray &body)
    {
        const QString path = dir.filePath(name);
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\n" + body);
        // Closed before anyone runs it, as Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        return path;
    }
    // Declared before install and tab so that it outlives both: the service set up in the
    // constructor hands out a reference to it.
    ProcessMonitor monitor;
    std::unique_ptr<FeatureInstall> install;
    std::unique_ptr<TerminalViewModel> tab;

    // With visiblePids, lsof and ps see only those processes (their output
    // otherwise as the tools print it).
    explicit ProcessTab(const QStringList &visiblePids = {})
        : monitor([&] {
            ProcessTools tools = ProcessTools::system();
            if (!visiblePids.isEmpty()) {
                // The script gets the path of the real tool, since the right side is evaluated
                // before the assignment. With -a lsof joins its selections by AND, so the pid list
                // narrows what the caller asks for instead of adding to it.
                tools.lsof = wrapper(u"lsof"_qs, "exec " + tools.lsof.toUtf8() + " -a -p " + visiblePids.join(u',').toUtf8()
                                                     + " \"$@\"\n");
                // Keeps the header and the rows whose first column is a visible pid, so the pid
                // has to be the first column ps prints. The commas force a whole match: in
                // ",10,11," the pid 10 is found as ",10,", while pid 1 looks for ",1," and is left
                // out.
                tools.ps = wrapper(u"ps"_qs, tools.ps.toUtf8() + " \"$@\" | awk -v pids=," + visiblePids.join(u',').toUtf8()
                                                 + ", 'NR == 1 || index(pids, \",\" $1 \",\")'\n");
            }
            return tools;
        }())
    {
        SystemFeatureServices services = SystemFeatureServices::standard();
        // Replaces the standard monitor with the one of this tab, so that the features see the
        // filtered tools.
        services.monitor = [this]() -> ProcessMonitor & { return monitor; };
        install = installFeatures({systemFeature(services)});
        tab = std::make_unique<TerminalViewModel>(ShellSession(dir.path()), &store);
        install->installTab(*tab);
    }
    // The tab goes first, while the install, the monitor and the store it was set up with still
    // exist.
    ~ProcessTab() { tab.reset(); }

    // Types a line and waits until the tab is idle again; false means it was still busy after a
    // minute.
    bool run(const QString &line)
    {
        tab->updateInput(line);
        tab->executeCurrentInput();
        return waitUntil([&] { return !tab->isBusy(); }, 60000);
    }
    const HistoryEntry &last() const { return tab->session().history().last(); }
    // Applies a popup row as choosing it does, and waits for the action's line.
    QString apply(const QString &value)
    {
        // The action writes its line later, so a longer history is the sign that it is done, and
        // an empty result means no line came in 30 seconds. Actions have to be applied one after
        // another, or the line of an earlier one would be taken for this one's.
        const qsizetype before = tab->session().history().size();
        TabCompletion::of(*tab)->applySuggestion(Suggestion{u"row"_qs, Suggestion::Type::processAction, {}, {}, value, {}});
        if (!waitUntil([&] { return tab->session().history().size() > before; }, 30000))
            return QString();
        return last().content;
    }
    // An empty list can mean that the last entry is of another type, that it does not decode or
    // that it holds no rows.
    QList<ProcessDisplayItem> listed() const
    {
        if (last().type != EntryType::processListUI)
            return {};
        return decodeRecord<QList<ProcessDisplayItem>>(last().content).value_or(QList<ProcessDisplayItem>());
    }
};

} // namespace

// Rows are compared as label and value, because the value is the part that carries the action when
// a row is applied.
TEST(ProcessActions, RowsOfAProcessListRow)
{
    ProcessDisplayItem item;
    item.pid = u"4242"_qs;
    // The name goes in as a full path, while labels and descriptions are expected to show only its
    // last part, sshd.
    item.name = u"/usr/sbin/sshd"_qs;
    const auto labels = [](const QList<Suggestion> &rows) {
        QStringList texts;
        for (const Suggestion &row : rows)
            texts << row.label + u" = "_qs + row.value;
        return texts;
    };
    EXPECT_EQ(labels(processActionRows(item)),
              (QStringList{u"Kill PID 4242 = kill:4242"_qs, u"Force Kill PID 4242 = forcekill:4242"_qs,
                           u"Kill All sshd = killall:sshd"_qs, u"Cancel = cancel"_qs}));
    EXPECT_EQ(processActionRows(item).at(0).description, u"Terminate sshd"_qs);
    item.ports = QStringList{u"3000"_qs};
    // Without ports there are four rows. One port adds one, 4 + 1 = 5; two ports add one each and
    // one for both together, 4 + 2 + 1 = 7, which puts the row for both at index 5, after three
    // process rows and two port rows.
    EXPECT_EQ(processActionRows(item).size(), 5);
    item.ports = QStringList{u"3000"_qs, u"8080"_qs};
    const QList<Suggestion> rows = processActionRows(item);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows.at(5).description, u"Terminate all 2 ports: 3000, 8080"_qs);
    EXPECT_EQ(rows.at(5).value, u"killallports:3000,8080"_qs);
    EXPECT_EQ(rows.at(6).type, Suggestion::Type::command);
    // Two calls for the same item give rows with different ids, so an id cannot be used to find a
    // row again after a rebuild.
    EXPECT_NE(rows.at(0).id, processActionRows(item).at(0).id);

    EXPECT_EQ(labels(killActionRows(u"7"_qs, u"node"_qs, 1)),
              (QStringList{u"Kill Process = kill:7"_qs, u"Force Kill = forcekill:7"_qs}));
    // The last argument is the number of instances: with 1 there is no row for all of them, with 3
    // it stands at index 1.
    EXPECT_EQ(killActionRows(u"7"_qs, u"node"_qs, 3).at(1).description, u"Terminate all 3 instances"_qs);
}

TEST(ProcessActions, ValuesArgumentsAndPorts)
{
    // A word and an argument are both required around the colon.
    EXPECT_FALSE(parseProcessAction(u"kill"_qs));
    EXPECT_FALSE(parseProcessAction(u"kill:"_qs));
    EXPECT_FALSE(parseProcessAction(u":12"_qs));
    // The split is at the first colon, so a process name that holds colons arrives whole as the
    // argument.
    const auto named = parseProcessAction(u"killall:a:b"_qs);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->word, u"killall"_qs);
    EXPECT_EQ(named->argument, u"a:b"_qs);

    // An id is accepted only in its plain decimal form, without sign, blanks or leading zero, and
    // 99999999999 does not fit a 32-bit pid.
    for (const char *bad : {"-1", "0", "1 2", "$(x)", " 7", "7 ", "+7", "07", "99999999999", ""})
        EXPECT_FALSE(parseProcessId(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(parseProcessId(u"4242"_qs), 4242);
    // 0 and 65536 lie just outside the two ends of the port range.
    for (const char *bad : {"0", "65536", "-1", "80a", "3000,", ""})
        EXPECT_FALSE(parsePort(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(parsePort(u"65535"_qs), 65535);

    // one parser of the local port, for listings and actions alike
    EXPECT_EQ(localPortOfConnection(u"[::1]:3000 (LISTEN)"_qs), u"3000"_qs);
    EXPECT_EQ(localPortOfConnection(u"[fe80::1%lo]:5353"_qs), u"5353"_qs);
    // Colons inside the brackets belong to the IPv6 address, so an address alone has no port.
    EXPECT_EQ(localPortOfConnection(u"[::1]"_qs), std::nullopt);
    const auto rows = parseLsofOutput(u"COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                                      "srv 10 me 3u IPv4 1 0t0 TCP 127.0.0.1:443 (LISTEN)\n"
                                      "srv 10 me 4u IPv6 2 0t0 TCP [::1]:443 (LISTEN)\n"
                                      "web 11 me 5u IPv4 3 0t0 TCP 10.0.0.5:50000->1.2.3.4:443 (ESTABLISHED)\n"
                                      "dns 12 me 6u IPv4 4 0t0 UDP *:443\n"
                                      "udp 13 me 7u IPv4 5 0t0 UDP 10.0.0.5:443->9.9.9.9:53\n"
                                      "acc 14 me 8u IPv4 6 0t0 TCP 127.0.0.1:443->127.0.0.1:60000 (ESTABLISHED)\n"_qs);
    // All six rows mention 443, but only 10 and 12 wait on it. Process 10 has two listening
    // sockets and is named once, and 12 is a UDP socket without a peer. For 11 the port is the
    // remote one, while 13 and 14 are connected to a peer.
    EXPECT_EQ(listenerProcessIds(rows, 443), (QStringList{u"10"_qs, u"12"_qs}));
}

TEST(ProcessActions, ListenerIsListedAndKilled)
{
    Child listener;
    ASSERT_TRUE(listener.start(u"python3"_qs, {u"-c"_qs, QString::fromLatin1(listenerScript)}));
    // The port is printed after listen(), so the client can connect as soon as this line has been
    // read.
    const QString port = listener.firstLine();
    ASSERT_TRUE(parsePort(port)) << port.toStdString();
    Child client; // holds a connection to the port: a port action must leave it alone
    ASSERT_TRUE(client.start(u"python3"_qs, {u"-c"_qs, QString::fromLatin1(clientScript), port}));
    ASSERT_EQ(client.firstLine(), u"connected"_qs);

    // Made after both children run, as their pids are written into the tool wrappers. The client
    // is left visible on purpose, so that the port action has a wrong process it could pick.
    ProcessTab tab({listener.pid(), client.pid()});
    ASSERT_TRUE(tab.run(u"/process"_qs));
    // Entry 0 is the command itself, which carries the exit code; the process list is the last
    // entry.
    EXPECT_EQ(tab.tab->session().history().at(0).exitCode, 0);
    const QList<ProcessDisplayItem> connections = tab.listed();
    const auto listening = std::find_if(connections.cbegin(), connections.cend(), [&](const ProcessDisplayItem &i) {
        return i.pid == listener.pid() && i.connectionInfo->endsWith(u"(LISTEN)"_qs);
    });
    ASSERT_NE(listening, connections.cend());
    EXPECT_EQ(listening->ports, QStringList{port});
    // the client's row names its own (local) port, not the listener's
    for (const ProcessDisplayItem &item : connections) {
        if (item.pid == client.pid()) {
            EXPECT_NE(item.ports, QStringList{port});
        }
    }

    // the typed lsof lists it through the same parser
    ASSERT_TRUE(tab.run(u"lsof :"_qs + port));
    bool typedListed = false;
    for (const ProcessDisplayItem &item : tab.listed())
        typedListed |= item.pid == listener.pid() && item.ports == QStringList{port};
    EXPECT_TRUE(typedListed);

    // the action rows of the listener's row, as the card asks for them
    ProcessTabActions::find(*tab.tab)->processActionSuggestions(*tab.tab, *listening);
    EXPECT_TRUE(tab.tab->showSuggestions());
    // The first port row, after kill, force kill and kill all at 0 to 2.
    EXPECT_EQ(tab.tab->suggestions().at(3).value, u"killport:"_qs + port);
    EXPECT_EQ(ProcessTabActions::find(*tab.tab)->selectedProcessForKill(), *listening);

    EXPECT_EQ(tab.apply(u"killport:"_qs + port), u"✓ Process on port "_qs + port + u" terminated\n"_qs);
    const QString listenerPid = listener.pid();
    EXPECT_TRUE(listener.ended());
    EXPECT_TRUE(processEnded(listenerPid));
    EXPECT_TRUE(client.running());
    // Applying the row has closed the popup opened above and dropped the process chosen with it.
    EXPECT_FALSE(tab.tab->showSuggestions());
    EXPECT_FALSE(ProcessTabActions::find(*tab.tab)->selectedProcessForKill());
    // The listener is gone and the client has the port only as its remote end, so the same action
    // now finds nothing to signal.
    EXPECT_EQ(tab.apply(u"killport:"_qs + port), u"✗ Failed to terminate process on port "_qs + port + u'\n');
    EXPECT_EQ(tab.apply(u"killallports:"_qs + port + u",1"_qs), u"✗ Failed to terminate some ports\n"_qs);
    // The 13 characters are just the length of the expected prefix; 70000 is above the highest
    // port, 65535.
    EXPECT_EQ(tab.apply(u"killport:70000"_qs).left(13), u"✗ Not a port:"_qs);

    EXPECT_EQ(tab.apply(u"kill:"_qs + client.pid()), u"✓ Process "_qs + client.pid() + u" terminated\n"_qs);
    EXPECT_TRUE(client.ended());
}

TEST(ProcessActions, SignalsGoToOnePidAndForceKillEndsWhatIgnoresTerm)
{
    // sh, with a sleep child of its own that must outlive a kill of its parent
    Child tree;
    // The order in the script matters. An ignored signal is inherited, so a sleep started after
    // the trap would ignore SIGTERM as well. The pid is echoed after the trap, so once it has been
    // read the shell is known to ignore the signal, and wait keeps the shell alive.
    ASSERT_TRUE(tree.start(u"sh"_qs, {u"-c"_qs, u"sleep 600 & trap '' TERM; echo $!; wait"_qs}));
    const QString sleeper = tree.firstLine();
    const QString shell = tree.pid();
    ASSERT_TRUE(parseProcessId(sleeper));

    ProcessTab tab;
    // a bad pid never reaches kill(2): "-1" would signal every process of this user
    for (const char *bad : {"-1", "0", "1 2", "$(x)"}) {
        // Asserted before anything is applied: should the parser come to accept one of these, the
        // test stops here instead of sending a signal to a whole group of processes.
        ASSERT_FALSE(parseProcessId(QString::fromLatin1(bad)));
        for (const char *word : {"kill:", "forcekill:"}) {
            const QString line = tab.apply(QString::fromLatin1(word) + QString::fromLatin1(bad));
            EXPECT_TRUE(line.startsWith(u"✗ Not a process id: "_qs)) << line.toStdString();
        }
    }
    EXPECT_TRUE(tree.running());

    // the shell ignores SIGTERM: kill sends it and succeeds, the shell stays
    EXPECT_EQ(tab.apply(u"kill:"_qs + tree.pid()), u"✓ Process "_qs + tree.pid() + u" terminated\n"_qs);
    // The shell outlives SIGTERM, so its end after this action shows that a different signal was
    // sent.
    EXPECT_EQ(tab.apply(u"forcekill:"_qs + tree.pid()), u"✓ Process "_qs + tree.pid() + u" force terminated\n"_qs);
    EXPECT_TRUE(tree.ended());
    EXPECT_FALSE(processEnded(sleeper)); // its child got nothing
    EXPECT_EQ(tab.apply(u"kill:"_qs + sleeper), u"✓ Process "_qs + sleeper + u" terminated\n"_qs);
    // The sleeper is a child of the shell, not of the test, so there is no QProcess to ask and
    // /proc is watched instead. Its parent is dead, and it may stay a zombie for a while, which
    // counts as ended.
    EXPECT_TRUE(waitUntil([&] { return processEnded(sleeper); }, 20000));
    EXPECT_EQ(tab.apply(u"kill:"_qs + shell), u"✗ Failed to terminate process "_qs + shell + u'\n'); // reaped
    // an unknown word writes nothing: the next line is the next action's
    const qsizetype before = tab.tab->session().history().size();
    TabCompletion::of(*tab.tab)->applySuggestion(
        Suggestion{u"row"_qs, Suggestion::Type::processAction, {}, {}, u"frobnicate:1"_qs, {}});
    EXPECT_TRUE(tab.apply(u"kill:0"_qs).startsWith(u"✗ Not a process id: 0"_qs));
    // One entry more, not two: kill:0 wrote its line and frobnicate wrote none.
    EXPECT_EQ(tab.tab->session().history().size(), before + 1);
}

TEST(ProcessActions, KillAllEndsOnlyTheNamedProcesses)
{
    QTemporaryDir bin;
    const QString sleep = QStandardPaths::findExecutable(u"sleep"_qs);
    Child first, second, other;
    ASSERT_TRUE(first.start(namedCopy(bin, sleep, u"pemrox-nap-a"_qs), {u"600"_qs}));
    // Starts the copy made for first once more, so that two processes share one name.
    ASSERT_TRUE(second.start(bin.filePath(u"pemrox-nap-a"_qs), {u"600"_qs}));
    ASSERT_TRUE(other.start(namedCopy(bin, sleep, u"pemrox-nap-b"_qs), {u"600"_qs}));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(u"/proc/"_qs + other.pid()); }));

    ProcessTab tab;
    EXPECT_EQ(tab.apply(u"killall:-9"_qs), u"✗ Failed to terminate '-9' processes\n"_qs); // a name, not an option
    EXPECT_EQ(tab.apply(u"killall:pemrox-nap-a"_qs), u"✓ All 'pemrox-nap-a' processes terminated\n"_qs);
    EXPECT_TRUE(first.ended());
    EXPECT_TRUE(second.ended());
    // Its name differs only in the last letter, so it survives only if the whole name is compared.
    EXPECT_TRUE(other.running());
}

TEST(ProcessActions, KillActionsOfABusyProcessFoundById)
{
    QTemporaryDir bin;
    Child spin;
    // The loop uses shell builtins only, so the shell itself burns the processor time and starts
    // no children that could show up beside it.
    ASSERT_TRUE(spin.start(namedCopy(bin, u"/bin/sh"_qs, u"pemrox-spin"_qs), {u"-c"_qs, u"while :; do :; done"_qs}));
    ProcessTab tab({spin.pid()}); // the 50 busiest of a loaded machine need not hold it
    auto &actions = *ProcessTabActions::find(*tab.tab);
    actions.suggestKillActions(*tab.tab, spin.pid());
    // The rows come after a lookup that finishes later, so the popup has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return tab.tab->showSuggestions(); }, 30000));
    QStringList labels;
    for (const Suggestion &row : tab.tab->suggestions())
        labels << row.label;
    // Only one visible process has this name, so there is no row for all instances.
    EXPECT_EQ(labels, (QStringList{u"Kill Process"_qs, u"Force Kill"_qs}));
    EXPECT_EQ(tab.tab->suggestions().at(0).description,
              u"Terminate pemrox-spin (PID: "_qs + spin.pid() + u')');
    EXPECT_EQ(tab.tab->selectedSuggestionIndex(), 0);

    // an id that is no process opens nothing
    tab.tab->closeSuggestions();
    // Nine digits fit a 32-bit pid, so the id is well formed, but it lies above the highest pid
    // Linux hands out and the lookup finds no process.
    actions.suggestKillActions(*tab.tab, u"999999999"_qs);
    QObject probe;
    bool listed = false;
    // A popup that stays closed gives nothing to wait for, so a listing asked for afterwards
    // serves as the sign that enough time has passed.
    tab.monitor.fetchProcesses(&probe, [&](const QList<ProcessInformation> &) { listed = true; });
    ASSERT_TRUE(waitUntil([&] { return listed; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab.tab->showSuggestions());
}

TEST(ProcessActions, ARowOfAnOldCardSignalsOnlyTheProcessItListed)
{
    Child sleeper;
    ASSERT_TRUE(sleeper.start(QStandardPaths::findExecutable(u"sleep"_qs), {u"600"_qs}));
    // The kernel reuses pids, so a process is told from a later one with the same pid by its start
    // time and name.
    const auto identity = processIdentity(sleeper.pid().toLongLong());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->command, u"sleep"_qs);

    // The rows of a listed process carry its start time and name.
    ProcessInformation listed;
    listed.pid = sleeper.pid();
    listed.name = u"sleep"_qs;
    QList<ProcessInformation> rows{listed};
    // Fills in the start time by pid, which has to happen before the rows are turned into display
    // items that carry it.
    ProcessMonitor::noteStartTimes(rows);
    ASSERT_EQ(rows.at(0).startTime, qint64(identity->startTime));
    const QString value = processActionRows(ProcessDisplayItem::fromProcess(rows.at(0))).at(0).value;
    // With a start time known, the value takes the form pid@start@name, which lets the action
    // compare the process it finds with the one that was listed.
    EXPECT_EQ(value, u"kill:%1@%2@sleep"_qs.arg(sleeper.pid()).arg(identity->startTime));

    ProcessTab tab;
    // Another start time or another name under the same id: a later process, never signalled.
    const QString gone = u"✗ Process "_qs + sleeper.pid()
                         + u" is gone: that id no longer names the listed process (nothing was signalled)\n"_qs;
    // One tick off in the start time, another name, and a start time that is no number: all three
    // are refused with the same line.
    for (const QString &other : {u"kill:%1@%2@sleep"_qs.arg(sleeper.pid()).arg(identity->startTime + 1),
                                 u"forcekill:%1@%2@bash"_qs.arg(sleeper.pid()).arg(identity->startTime),
                                 u"kill:%1@soon@sleep"_qs.arg(sleeper.pid())})
        EXPECT_EQ(tab.apply(other), gone) << qPrintable(other);
    EXPECT_TRUE(sleeper.running());

    EXPECT_EQ(tab.apply(value), u"✓ Process "_qs + sleeper.pid() + u" terminated\n"_qs);
    EXPECT_TRUE(sleeper.ended());
    EXPECT_EQ(tab.apply(value), gone) << "once it ended, its row finds nothing to signal";

    // The stat line of a process whose name holds ") (" and blanks.
    const auto parsed = parseProcessStat(9, "9 (a) (b c) S 1 9 9 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 12345 0 0");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->command, u"a) (b c"_qs);
    // Counting the pid as field 1 and the bracketed name as field 2, S is field 3 and 12345 is
    // field 22, the start time. Splitting the whole line at blanks would be off here, because the
    // name holds two of them.
    EXPECT_EQ(parsed->startTime, 12345u);
    // The line stops at field 4, before the start time, so there is no result at all rather than
    // one with a start time of 0.
    EXPECT_FALSE(parseProcessStat(9, "9 (short) S 1"));
}
