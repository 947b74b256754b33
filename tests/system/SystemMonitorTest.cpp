// The machine snapshot (real, and from a fake /proc where a figure cannot be
// made real), the ps listing, and the permission statuses from injected probes.
#include "recording/PermissionManager.h"
#include "system/ProcessMonitor.h"
#include "system/SystemFeature.h"
#include "system/SystemMonitor.h"

#include "FakeTabContext.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::FakeTabContext;
using Pemrox::Test::waitUntil;

namespace {

// Blocks for up to 30 seconds. A program that cannot start gives an empty string, so the
// comparison in the caller fails. Trimming removes the final newline that command line tools
// print.
QString output(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Creates the parent folders first, because QFile does not. The file is closed before it is made
// executable: Linux refuses to run a file that is still open for writing. A failed ASSERT leaves
// this helper but not the calling test.
void write(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
}

} // namespace

TEST(ProcessListing, PsOutput)
{
    EXPECT_TRUE(parsePsOutput(u"    PID    PPID %CPU %MEM   RSS COMMAND\n"_qs).isEmpty());
    // Rows come back by falling CPU: 13 with 40.0, 10 with 2.5, then 11, whose unreadable "abc"
    // counts as 0. Process 12 would lead with 95.0 but lacks the RSS and COMMAND columns, so it is
    // dropped. RSS is in kilobytes, so 2048 becomes 2 MB, and the unreadable "x" becomes 0.
    const auto rows = parsePsOutput(u"    PID    PPID %CPU %MEM   RSS COMMAND\n"
                                    "     10       1  2.5  0.1  2048 Web  Content\n"
                                    "     11       1  abc  0.1  1024 odd\n"
                                    "     12       1 95.0  3.0\n"
                                    "     13       1 40.0  0.0     x sshd\n"
                                    "\n"_qs);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].pid, u"13"_qs);
    EXPECT_EQ(rows[0].memoryMB, 0);
    EXPECT_EQ(rows[1].name, u"Web Content"_qs); // blanks in the name come back single
    EXPECT_EQ(rows[1].memoryMB, 2);
    EXPECT_EQ(rows[2].cpuUsage, 0);
    EXPECT_TRUE(rows[2].ports.isEmpty());
    EXPECT_FALSE(rows[2].connectionInfo);

    // Process i uses i percent, so the input is in rising order. The list must be sorted before it
    // is cut to 50: that leaves 120 down to 71, while cutting first would leave 1 to 50.
    QString many = u"PID PPID %CPU %MEM RSS COMMAND\n"_qs;
    for (int i = 1; i <= 120; ++i)
        many += u"%1 1 %2 0 0 p%1\n"_qs.arg(i).arg(i);
    const auto top = parsePsOutput(many);
    ASSERT_EQ(top.size(), 50);
    EXPECT_EQ(top.front().pid, u"120"_qs);
    EXPECT_EQ(top.back().pid, u"71"_qs);
}

TEST(SystemSnapshot, FiguresOfThisMachine)
{
    const SystemInformation info = takeSystemSnapshot();
    EXPECT_EQ(info.hostname, output(u"hostname"_qs, {}));
    EXPECT_EQ(QString::number(info.cpuCores), output(u"getconf"_qs, {u"_NPROCESSORS_ONLN"_qs}));
    QFile meminfo(u"/proc/meminfo"_qs);
    ASSERT_TRUE(meminfo.open(QIODevice::ReadOnly));
    // Takes the number out of a line such as "MemTotal: 16384 kB": the part after the colon, then
    // its first word. The file counts in kilobytes, hence the factor 1024 below.
    const QString total = QString::fromUtf8(meminfo.readLine()).section(u':', 1).trimmed().section(u' ', 0, 0);
    EXPECT_EQ(info.memoryTotalBytes, total.toULongLong() * 1024);
    EXPECT_GT(info.memoryUsedBytes, 0u);
    EXPECT_LE(info.memoryUsedBytes + info.memoryFreeBytes, info.memoryTotalBytes);
    // -B1 makes df print bytes. Its output is a header and one line of values, padded with blanks,
    // so empty parts are skipped. The trimming in output() matters here: with a final newline,
    // last() would be an empty string.
    const QStringList df = output(u"df"_qs, {u"-B1"_qs, u"--output=size,avail"_qs, u"/"_qs}).split(u'\n').last()
                               .split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(df.size(), 2);
    EXPECT_EQ(info.diskTotalBytes, df[0].toULongLong());
    // avail moves as other programs write; the same order of size is enough
    EXPECT_NEAR(double(info.diskFreeBytes), df[1].toDouble(), 0.05 * double(info.diskTotalBytes));
    EXPECT_EQ(info.diskUsedBytes, info.diskTotalBytes - info.diskFreeBytes);
    EXPECT_FALSE(info.cpuModel.isEmpty());
    EXPECT_GE(info.cpuUsage, 0);
    EXPECT_LE(info.cpuUsage, 100);
    EXPECT_FALSE(info.gpuModel.isEmpty());
    EXPECT_FALSE(info.osVersion.isEmpty());
    EXPECT_NE(info.osVersion, u"Linux"_qs); // the pretty name of os-release
    EXPECT_TRUE(info.uptime.endsWith(u'm'));
    EXPECT_EQ(info.temperature, u"N/A"_qs);
    EXPECT_EQ(info.memoryTotal, memoryByteText(info.memoryTotalBytes));

    // The display record is a reduced form of the snapshot. It must survive being written to JSON
    // and read back unchanged, since the chat entry stores it as text.
    const SystemDisplayInfo display = systemDisplayInfo(info);
    EXPECT_EQ(display.diskFree, info.diskFreeBytes);
    const auto json = encodeRecord(display);
    ASSERT_TRUE(json);
    EXPECT_EQ(decodeRecord<SystemDisplayInfo>(*json), display);
}

TEST(SystemSnapshot, FromAFakeMachine)
{
    QTemporaryDir root;
    // Used memory is the total minus MemAvailable, 16384 - 4096 = 12288 kB. MemFree differs on
    // purpose, so that reading the wrong line would show.
    write(root.filePath(u"proc/meminfo"_qs), "MemTotal:       16384 kB\nMemFree:  1024 kB\nMemAvailable:   4096 kB\n");
    write(root.filePath(u"proc/cpuinfo"_qs), "processor\t: 0\nmodel name\t: Apple M1 Pro\n");
    write(root.filePath(u"proc/stat"_qs), "cpu  100 0 50 800 50 0 0 0 0 0\n");
    // 90061 seconds are 25 hours and 61 seconds, which gives "25h 1m": the hours are not turned
    // into days, and the fraction is dropped.
    write(root.filePath(u"proc/uptime"_qs), "90061.52 1000.00\n");
    // The value holds escaped quotes, which must be unescaped while the outer pair is removed.
    // PRETTY_NAME wins over NAME.
    write(root.filePath(u"etc/os-release"_qs), "NAME=\"Pemrix\"\nPRETTY_NAME=\"Pemrix \\\"Edge\\\" 9\"\n");
    // A shell script stands in for lspci. The host bridge comes first and has to be passed over;
    // the 3D controller supplies the vendor and device that are joined into the GPU name.
    write(root.filePath(u"bin/lspci"_qs),
          "#!/bin/sh\n"
          "echo '00:00.0 \"Host bridge\" \"Intel Corporation\" \"Device 0d57\" -p00 \"\" \"\"'\n"
          "echo '01:00.0 \"3D controller\" \"NVIDIA Corporation\" \"GA107M [GeForce RTX 3050 Mobile]\" -ra1 \"L\" \"D\"'\n",
          true);
    SystemSources sources;
    sources.procRoot = root.filePath(u"proc"_qs);
    // The first path does not exist, so the search has to go on to the second.
    sources.osReleaseFiles = {root.filePath(u"etc/missing"_qs), root.filePath(u"etc/os-release"_qs)};
    sources.lspci = root.filePath(u"bin/lspci"_qs);
    sources.cpuSampleMs = 0;
    const SystemInformation info = takeSystemSnapshot(sources);
    EXPECT_EQ(info.memoryTotalBytes, 16384u * 1024);
    EXPECT_EQ(info.memoryUsedBytes, 12288u * 1024);
    EXPECT_EQ(info.memoryFreeBytes, 4096u * 1024);
    EXPECT_EQ(info.memoryTotal, u"16 MB"_qs);
    EXPECT_EQ(info.cpuModel, u"Apple M1 Pro"_qs);
    // This count comes from the CPU model name, not from the card that lspci lists.
    EXPECT_EQ(info.gpuCores, 16);
    // Both the busy and the total difference are zero, so this case must give 0 and not divide by
    // zero.
    EXPECT_EQ(info.cpuUsage, 0); // one unchanged sample twice
    EXPECT_EQ(info.gpuModel, u"NVIDIA Corporation GA107M [GeForce RTX 3050 Mobile]"_qs);
    EXPECT_EQ(info.osVersion, u"Pemrix \"Edge\" 9"_qs);
    EXPECT_EQ(info.uptime, u"25h 1m"_qs);

    // nothing readable: every fallback, and still a snapshot
    sources.procRoot = root.filePath(u"none"_qs);
    sources.osReleaseFiles = {};
    sources.lspci = root.filePath(u"bin/none"_qs);
    const SystemInformation empty = takeSystemSnapshot(sources);
    EXPECT_EQ(empty.memoryTotalBytes, 0u);
    EXPECT_EQ(empty.cpuUsage, 0);
    EXPECT_EQ(empty.gpuModel, u"Unknown GPU"_qs);
    EXPECT_EQ(empty.osVersion, u"Linux"_qs);
    EXPECT_EQ(empty.uptime, u"0h 0m"_qs);
}

TEST(SystemSnapshot, Parsers)
{
    // Between the samples busy time grows by 30 + 10 = 40, and idle time by 50 plus 10 of I/O
    // wait, which counts as idle. That is 40 of 100. The cpu0 line of a single core is ignored.
    const auto first = parseProcStat(u"cpu  100 0 50 800 50 0 0 0\ncpu0 1 2 3 4\n"_qs);
    const auto second = parseProcStat(u"cpu  130 0 60 850 60 0 0 0\n"_qs);
    ASSERT_TRUE(first && second);
    EXPECT_DOUBLE_EQ(cpuUsageBetween(*first, *second), 40.0 * 100 / 100); // 40 busy of 100
    EXPECT_EQ(cpuUsageBetween(*first, *first), 0);
    EXPECT_FALSE(parseProcStat(u"intr 1 2\n"_qs));

    // A Max or Pro suffix must be matched ahead of the plain chip name it contains, or 32 would
    // come out as 8. A suffix without its own entry falls back to the plain chip, and an unlisted
    // chip gives 0.
    const struct
    {
        const char *brand;
        qint64 cores;
    } brands[] = {{"Apple M1 Max", 32}, {"Apple M1 Pro", 16}, {"Apple M1", 8},  {"Apple M1 Ultra", 8},
                  {"Apple M2 Pro", 19}, {"Apple M2", 10},     {"Apple M3 Max", 40}, {"Apple M3", 10},
                  {"Apple M4 Pro", 0},  {"Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz", 0}};
    for (const auto &b : brands)
        EXPECT_EQ(gpuCoreCount(QString::fromLatin1(b.brand)), b.cores) << b.brand;

    // Leftover seconds are cut off, not rounded: 3599 stays at 59 minutes.
    EXPECT_EQ(uptimeString(3599), u"0h 59m"_qs);
    EXPECT_EQ(uptimeString(25 * 3600 + 61), u"25h 1m"_qs);
    EXPECT_EQ(parseLspciGpu(u"00:02.0 \"VGA compatible controller\" \"Intel Corporation\" \"UHD Graphics 620\" -r07\n"_qs),
              u"Intel Corporation UHD Graphics 620"_qs);
    // A listing with devices but no display controller gives the same text as no listing at all.
    EXPECT_EQ(parseLspciGpu(u"00:03.0 \"Ethernet controller\" \"Red Hat, Inc.\" \"Virtio\"\n"_qs), u"Unknown GPU"_qs);
    // Without a "model name" line the Hardware line is used.
    EXPECT_EQ(parseCpuModel(u"processor : 0\nHardware : BCM2835\n"_qs), u"BCM2835"_qs);
    // Without PRETTY_NAME the name and version are joined, and single quotes are removed like
    // double ones.
    EXPECT_EQ(osPrettyName(u"NAME=Plain\nVERSION='1 (one)'\n"_qs), u"Plain 1 (one)"_qs);
    // Without MemAvailable the free figure takes its place: 2 kB are 2048 bytes.
    EXPECT_EQ(parseMemInfo(u"MemTotal: 8 kB\nMemFree: 2 kB\n"_qs).available, 2048u);

    // one JSON key missing: no record
    SystemDisplayInfo display{u"h"_qs, u"os"_qs, u"cpu"_qs, 4, 1.5, 1, 2, 3, 4, 5, 6};
    auto json = nlohmann::json::parse(encodeRecord(display)->toStdString());
    EXPECT_EQ(json.size(), 11u);
    for (const auto &[key, value] : json.items()) {
        // Works on a fresh copy each time, so exactly one key is missing and the loop does not
        // change the object it walks over.
        auto less = json;
        less.erase(key);
        EXPECT_FALSE(decodeRecord<SystemDisplayInfo>(QString::fromStdString(less.dump()))) << key;
    }
    // A negative amount refuses the whole record, even with all keys present.
    json["memoryTotal"] = -1;
    EXPECT_FALSE(decodeRecord<SystemDisplayInfo>(QString::fromStdString(json.dump())));
}

TEST(SystemCommand, WritesTheSnapshotAndCompletes)
{
    QTemporaryDir folder;
    FakeTabContext tab(folder.path());
    SystemFeatureServices services = SystemFeatureServices::standard();
    // A short sampling pause keeps the test quick while the figures still come from the real
    // machine.
    services.sources.cpuSampleMs = 20;
    SystemSlashEntryPoints entryPoints(nullptr, services);
    // Words after the command must not keep it from running.
    const CommandRun run = tab.beginCommand(u"/system extra words"_qs);
    entryPoints.showSystemInfo(tab, run);
    EXPECT_TRUE(tab.isRunActive(run)); // the snapshot is taken off the main thread
    ASSERT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 30000));
    EXPECT_EQ(tab.exitCodeOf(run), 0);
    // The result is the newest history entry, with the display record as JSON in its content.
    const auto &entry = tab.session().history().last();
    ASSERT_EQ(entry.type, EntryType::systemInfoUI);
    const auto display = decodeRecord<SystemDisplayInfo>(entry.content);
    ASSERT_TRUE(display);
    EXPECT_EQ(display->hostname, QSysInfo::machineHostName());
    EXPECT_GT(display->diskTotal, 0u);
}

TEST(PermissionManager, FromInjectedProbes)
{
    // Builds probes that return fixed answers. The inner lambdas capture by value because they are
    // called after these parameters are gone.
    const auto probes = [](DisplaySession session, QList<std::pair<QString, bool>> cameras, bool microphone,
                           bool keys) {
        return CaptureProbes{[session] { return session; }, [cameras] { return cameras; },
                             [microphone] { return microphone; }, [keys] { return keys; }};
    };
    QList<std::pair<QString, QStringList>> started;
    // The launcher below holds this list by reference, so changing it later in the test installs
    // or removes programs for a manager that already exists.
    QStringList installed{u"gnome-control-center"_qs};
    // The first function gives a program's full path, or an empty string when it is not installed.
    // The second records the call and reports success, so no settings window opens during the
    // test.
    const SettingsLauncher launcher{
        [&](const QString &program) { return installed.contains(program) ? u"/usr/bin/"_qs + program : QString(); },
        [&](const QString &program, const QStringList &arguments) {
            started.push_back({program, arguments});
            return true;
        }};

    struct Case
    {
        const char *name;
        CaptureProbes probes;
        PermissionSnapshot expected;
    };
    using S = PermissionStatus;
    // Expected values stand in the order screen recording, camera, microphone, keys. A false
    // answer does not mean the same everywhere: for the microphone it gives notDetermined, for the
    // keys denied. Camera nodes that exist but cannot be opened give denied, while an empty list
    // gives notDetermined.
    const std::vector<Case> cases{
        {"x11", probes(DisplaySession::x11, {{u"/dev/video0"_qs, true}}, true, true),
         {S::authorized, S::authorized, S::authorized, S::authorized}},
        // No camera and no microphone read alike: neither granted nor refused.
        {"wayland without portal", probes(DisplaySession::wayland, {}, false, false),
         {S::notDetermined, S::notDetermined, S::notDetermined, S::denied}},
        {"camera node without access",
         probes(DisplaySession::x11, {{u"/dev/video0"_qs, false}, {u"/dev/video1"_qs, false}}, true, false),
         {S::authorized, S::denied, S::authorized, S::denied}},
    };
    for (const Case &c : cases) {
        PermissionManager statuses(c.probes, launcher);
        statuses.refreshPermissions();
        EXPECT_EQ(statuses.statuses(), c.expected) << c.name;
        // what /permission writes: the display names in lower case
        QTemporaryDir folder;
        FakeTabContext tab(folder.path());
        SystemFeatureServices services = SystemFeatureServices::standard();
        // Hands the command this case's manager, by reference, so that /permission reads the
        // injected statuses and not those of the real machine.
        services.permissions = [&]() -> PermissionManager & { return statuses; };
        const PermissionStates states = SystemSlashEntryPoints(nullptr, services).permissionStates();
        EXPECT_EQ(displayName(states[0]).toLower(),
                  permissionStatusText(c.expected.screenRecording).toLower()) << c.name;
        EXPECT_EQ(displayName(states[1]), permissionStatusText(c.expected.camera)) << c.name;
    }

    // refresh reads again and says when something changed
    bool microphone = false;
    // The microphone probe reads the local variable by reference, so flipping it below changes
    // what the next refresh sees.
    PermissionManager statuses({[] { return DisplaySession::x11; }, [] { return QList<std::pair<QString, bool>>(); },
                                 [&] { return microphone; }, [] { return true; }},
                                launcher);
    // Settles the statuses before the signal is connected, so this first reading is not counted as
    // a change.
    statuses.refreshPermissions();
    int changes = 0;
    QObject::connect(&statuses, &PermissionManager::statusChanged, [&] { ++changes; });
    statuses.refreshPermissions();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(statuses.cameraStatus(), S::notDetermined);
    EXPECT_EQ(statuses.microphoneStatus(), S::notDetermined);
    microphone = true;
    statuses.refreshPermissions();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(statuses.microphoneStatus(), S::authorized);

    // settings pages: a fixed argument list where a program is installed, else one line
    EXPECT_TRUE(statuses.openSystemSettings(PermissionPane::camera).started);
    EXPECT_TRUE(statuses.openSystemSettings(PermissionPane::accessibility).started);
    ASSERT_EQ(started.size(), 2u);
    // The full path found by the launcher is what gets started, not the bare program name.
    EXPECT_EQ(started[0], (std::pair{u"/usr/bin/gnome-control-center"_qs, QStringList{u"camera"_qs}}));
    EXPECT_EQ(started[1].second, QStringList{u"universal-access"_qs});
    // No page is opened for screen recording even though the settings program is installed; the
    // user gets a single line of instructions instead.
    const SettingsOpening screen = statuses.openSystemSettings(PermissionPane::screenRecording);
    EXPECT_FALSE(screen.started);
    EXPECT_FALSE(screen.instructions.contains(u'\n'));
    // The installed program decides the arguments: the same kind of pane has another page name in
    // this one.
    installed = {u"systemsettings"_qs};
    EXPECT_EQ(settingsCommand(PermissionPane::microphone, launcher.findProgram)->arguments,
              QStringList{u"kcm_pulseaudio"_qs});
    installed.clear();
    const SettingsOpening none = statuses.openSystemSettings(PermissionPane::camera);
    EXPECT_FALSE(none.started);
    EXPECT_EQ(none.instructions, settingsInstructions(PermissionPane::camera));
    // Still the two starts from above: neither the screen recording request nor the one without a
    // program reached the launcher.
    EXPECT_EQ(started.size(), 2u);
}
