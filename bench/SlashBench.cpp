// The main thread while slash commands wait on outside work: the longest gap
// between 1 ms heartbeats while /shell waits on a pkexec that sleeps 2 s, and
// while /update downloads and installs a 50 MB update from a loopback feed.
// Also counts the entries written after the command completed (the progress
// timer must stop with it).
#include "LoopbackServer.h"
#include "SigningKey.h"

#include "account/UpdateService.h"
#include "commands/SlashCommands.h"
#include "platform/UserDefaults.h"
#include "shell/ShellEnvironmentCache.h"
#include "terminal/TerminalViewModel.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

using namespace Pemrox;
using namespace Pemrox::Bench;
using namespace Pemrox::Test;

namespace {

// A complete tab with its own settings and command table. Members are built in this order and
// destroyed in reverse: the folder exists before the settings and the session use its path, and
// the registrations go before the table they were made in.
struct Tab
{
    QTemporaryDir folder;
    UserDefaults settings{folder.filePath(QStringLiteral("settings.json"))};
    SlashCommandTable table;
    TerminalViewModel vm{ShellSession(folder.path()), &settings};
    std::vector<Registration> words;

    explicit Tab(SlashCommandServices services)
    {
        words = registerSlashCommands(table, nullptr, std::move(services));
        // The handler captures this, so a Tab has to stay where it was constructed.
        vm.slashCommandHandler = [this](TerminalViewModel &t, const CommandRun &run, const QString &line) {
            table.dispatch(t, run, line);
        };
    }
};

// Submits the line and runs the loop until the tab is idle again; returns the
// longest heartbeat gap in ms and counts the entries written in the 0.6 s after.
std::pair<double, qsizetype> measure(Tab &tab, const QString &line)
{
    QEventLoop loop;
    // Connected before the line is submitted, so a command that ends quickly cannot signal
    // unnoticed.
    QObject::connect(&tab.vm, &TerminalViewModel::becameIdle, &loop, &QEventLoop::quit);
    // Started before the submission, so work done directly inside executeCurrentInput counts as a
    // stall too.
    StallMeter meter;
    tab.vm.updateInput(line);
    tab.vm.executeCurrentInput();
    // A quit that arrives before exec has no effect, so entering the loop with an idle tab would
    // wait for a signal that has already passed.
    if (tab.vm.isBusy())
        loop.exec();
    // Stopped here so that the 0.6 s of watching below does not enter the stall figure.
    meter.stop();
    const qsizetype entries = tab.vm.session().history().size();
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();
    return {double(meter.longestNs()) / 1e6, tab.vm.session().history().size() - entries};
}

void shellInstallStall(benchmark::State &state)
{
    QTemporaryDir work;
    QFile pkexec(work.filePath(QStringLiteral("pkexec")));
    pkexec.open(QIODevice::WriteOnly);
    // Waits a fixed 2 s and then fails with status 126 without installing anything, so the run
    // needs no password prompt.
    pkexec.write("#!/bin/sh\nsleep 2\nexit 126\n");
    pkexec.close();
    // A newly created file has no execute permission, and the script has to be started as a
    // program.
    pkexec.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The app loads the login shell's environment at launch; so does the bench, before it measures.
    ShellEnvironmentCache &environment = ShellEnvironmentCache::shared();
    QElapsedTimer loading;
    loading.start();
    // The load needs the event loop to make progress. After 10 s the bench goes on even if the
    // environment has not arrived.
    while (!environment.isLoaded() && loading.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    for (auto _ : state) {
        SlashCommandServices services;
        services.shellInstall.pkexec = pkexec.fileName();
        // The target lies in the temporary folder, so the system's own folders are not the
        // destination; the fixed PATH below keeps the developer's login shell out of the result.
        services.shellInstall.systemTarget = work.filePath(QStringLiteral("bin/pemr"));
        services.shellInstall.loginPath = [] { return QStringLiteral("/usr/bin:/bin"); };
        Tab tab(services);
        const auto [stall, late] = measure(tab, QStringLiteral("/shell"));
        state.counters["longestStallMs"] = stall;
        state.counters["entriesAfterEnd"] = double(late);
    }
}

void updateDownloadStall(benchmark::State &state)
{
    // The install root must be a folder of the user's inside the home folder.
    QTemporaryDir root(QDir::homePath() + QStringLiteral("/.pemrox-bench-XXXXXX"));
    QDir().mkpath(root.filePath(QStringLiteral("bin")));
    QFile exe(root.filePath(QStringLiteral("bin/pemrox")));
    exe.open(QIODevice::WriteOnly);
    exe.write("#!/bin/sh\n");
    exe.close();
    exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QTemporaryDir work;
    const QString top = work.filePath(QStringLiteral("pemrox-9.0.0"));
    QDir().mkpath(top + QStringLiteral("/bin"));
    // QFile::copy keeps the permissions, so the program in the archive stays executable. Its
    // bin/pemrox path mirrors the install root's.
    QFile::copy(exe.fileName(), top + QStringLiteral("/bin/pemrox"));
    QFile filler(top + QStringLiteral("/data.bin"));
    filler.open(QIODevice::WriteOnly);
    // 50 << 20 is 52,428,800 bytes, filled as 13,107,200 32-bit numbers. Random data hardly
    // compresses, so the archive stays about that big, and the fixed seed repeats the same bytes
    // on each run.
    QByteArray noise(50 << 20, Qt::Uninitialized);
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    filler.write(noise);
    filler.close();
    // Blocks until tar has finished. With -C the archive's paths start at pemrox-9.0.0 instead of
    // the temporary folder.
    QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-C"), work.path(), QStringLiteral("-czf"),
                                              work.filePath(QStringLiteral("update.tar.gz")), QStringLiteral("pemrox-9.0.0")});
    QFile archiveFile(work.filePath(QStringLiteral("update.tar.gz")));
    archiveFile.open(QIODevice::ReadOnly);
    const std::string archive = archiveFile.readAll().toStdString();

    // The same key makes the release record and supplies options.publicKey below; the two have to
    // belong together.
    SigningKey key;
    LoopbackServer http;
    // The handler refers to archive without copying it, which is why archive is declared before
    // the server and outlives it.
    http.server().Get("/update.tar.gz", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(archive, "application/octet-stream");
    });
    http.start();
    const VersionInfo info = key.release(QByteArray::fromStdString(archive), QStringLiteral("9.0.0"),
                                         http.url(QStringLiteral("/update.tar.gz")), QStringLiteral("update.tar.gz"));
    const std::string feed = encodeRecord(info)->toStdString();
    http.server().Get("/version.json", [&](const httplib::Request &, httplib::Response &response) {
        response.set_content(feed, "application/json");
    });

    for (auto _ : state) {
        UpdateService::Options options;
        options.feedURL = http.url(QStringLiteral("/version.json"));
        options.publicKey = key.publicKey();
        // Older than the 9.0.0 in the feed, so there is an update to install.
        options.currentVersion = QStringLiteral("1.0.0");
        options.installRoot = root.path();
        options.executableName = QStringLiteral("pemrox");
        options.allowLoopbackHttp = true;
        options.quitDelayMs = 0;
        // Reports success without starting anything, so no second program is launched from the
        // bench.
        options.startDetached = [](const QString &, const QStringList &) { return true; };
        // Declared before the tab, whose services hold a plain pointer to it, so the tab is
        // destroyed first.
        UpdateService service(options);
        SlashCommandServices services;
        services.updates = &service;
        Tab tab(services);
        const auto [stall, late] = measure(tab, QStringLiteral("/update"));
        state.counters["longestStallMs"] = stall;
        state.counters["entriesAfterEnd"] = double(late);
        // Shows whether the update really went through, since one that failed early would also
        // show a short stall. -1 means that the first entry has no exit code.
        state.counters["exitCode"] = double(tab.vm.session().history().first().exitCode.value_or(-1));
    }
}

} // namespace

// One iteration, because each takes seconds and would overwrite the counters of the one before.
// Real time is used since the main thread mostly waits, which processor time would not show.
BENCHMARK(shellInstallStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(updateDownloadStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // No window is opened, so QCoreApplication is enough for the event loops and timers.
    return runBenchmarks<QCoreApplication>(argc, argv);
}
