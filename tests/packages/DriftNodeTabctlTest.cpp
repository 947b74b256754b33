// /drift and "node ls" end to end through the headless driver: real npm on a
// loopback registry, a PATH without npm, the release index on a loopback
// server and a silent one; and Ctrl+C during the check on a fake tab.
#include "packages/DependencyDrift.h"
#include "packages/NodeVersions.h"
#include "shell/ShellEnvironmentCache.h"

#include "FakeTabContext.h"
#include "NpmRegistry.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// One history entry as read from the driver's JSON. A key missing there leaves exitCode or
// versions empty, so a test can tell "no exit code" from 0.
struct Entry
{
    EntryType type;
    QString content;
    std::optional<int> exitCode;
    QStringList versions; // every content a rewritten entry had
};

// The user's shell is a login shell whose system profile sets PATH anew:
// the test HOME's own profiles set it to path.
struct ProfilePath
{
    // Without a path the loop below runs over an empty list: no profile is written and the driver
    // keeps the PATH it inherits. The names member is usable here although it is declared last,
    // since members are initialised before the constructor's body runs.
    explicit ProfilePath(const std::optional<QString> &path)
    {
        for (const QString &name : path ? names : QStringList{}) {
            QFile file(testHome() + u'/' + name);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write("export PATH='" + path->toUtf8() + "'\n");
        }
    }
    // Removes the three files even when the constructor wrote none, so the test HOME must not hold
    // profiles of its own under these names.
    ~ProfilePath()
    {
        for (const QString &name : names)
            QFile::remove(testHome() + u'/' + name);
    }
    // A bash login shell reads .profile only when it finds no .bash_profile, and zsh reads
    // .zprofile. The same line in all three reaches either shell.
    const QStringList names{u".profile"_qs, u".bash_profile"_qs, u".zprofile"_qs};
};

// tabctl with --versions in folder, one group of entries per command.
QList<QList<Entry>> tabctl(const QString &folder, const QStringList &lines, const QStringList &options = {},
                           const std::optional<QString> &path = std::nullopt)
{
    // Lives until the function returns: the profiles exist before the driver starts and go after
    // it has ended.
    const ProfilePath profile(path);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PEMROX_TEST_LOOPBACK"_qs, u"1"_qs);
    // The environment reaches the driver itself; the profiles repeat the value for the login
    // shells it asks, which would otherwise set PATH anew.
    if (path)
        environment.insert(u"PATH"_qs, *path);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TABCTL_PATH), QStringList{u"--cwd"_qs, folder, u"--versions"_qs} + options);
    EXPECT_TRUE(process.waitForStarted());
    process.write(lines.join(u'\n').toUtf8() + "\n");
    // The commands arrive on standard input, so closing it tells the driver that no more will
    // come.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(180000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // With exceptions turned off a parse error gives a discarded value. That is no array either,
    // so broken output ends in the failure below instead of a throw.
    const auto json = nlohmann::json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
    QList<QList<Entry>> groups;
    if (!json.is_array()) {
        ADD_FAILURE() << "no JSON array";
        return groups;
    }
    for (const auto &e : json) {
        Entry entry{entryTypeFromName(e["type"].get<std::string>()).value_or(EntryType::output),
                    QString::fromStdString(e["content"].get<std::string>()),
                    {},
                    {}};
        if (e.contains("exitCode"))
            entry.exitCode = e["exitCode"].get<int>();
        if (e.contains("versions"))
            for (const auto &v : e["versions"])
                entry.versions << QString::fromStdString(v["content"].get<std::string>());
        // A command entry opens a group and is its first element: group[0] carries the exit code
        // and group[1] onwards what the command showed. Two commands with one card each give two
        // groups of two.
        if (entry.type == EntryType::command)
            groups.push_back({});
        // Entries ahead of the first command belong to no group and are dropped.
        if (!groups.isEmpty())
            groups.back().push_back(entry);
    }
    return groups;
}

// A folder of links to every program of /usr/bin but npm's own.
struct PathWithoutNpm
{
    QTemporaryDir bin;
    // Made to be the whole PATH of a child: the shell and the usual tools still resolve through
    // the links, while a search for npm finds nothing. The links go with the temporary folder.
    PathWithoutNpm()
    {
        const QStringList left{u"npm"_qs, u"npx"_qs, u"corepack"_qs};
        QDirIterator it(u"/usr/bin"_qs, QDir::Files | QDir::System);
        while (it.hasNext()) {
            it.next();
            if (!left.contains(it.fileName()))
                QFile::link(it.filePath(), bin.filePath(it.fileName()));
        }
    }
    QString path() const { return bin.path(); }
};

} // namespace

// A real install of old versions gives npm something to report. The same project then serves the
// missing npm, and an empty folder the missing manifest.
TEST(DriftTabctl, CheckOnTheLoopbackRegistryAndItsFailures)
{
    if (QStandardPaths::findExecutable(u"npm"_qs).isEmpty())
        GTEST_SKIP() << "npm is not installed (scripts/install-deps.sh adds it)";
    // Each package has the version installed below and a newer one. For zeta and mid the newer one
    // lies inside the caret range, for alpha it is a new major version. The names are out of
    // alphabetical order, so the sorted rows expected later prove that something sorted them.
    const NpmRegistry registry({{u"zeta"_qs, {u"1.0.0"_qs, u"1.2.0"_qs}},
                                {u"alpha"_qs, {u"2.0.0"_qs, u"3.0.0"_qs}},
                                {u"mid"_qs, {u"1.0.0"_qs, u"1.0.1"_qs}}});
    QTemporaryDir project;
    {
        // The block closes the file, which writes out its buffer before npm reads it.
        QFile manifest(project.filePath(u"package.json"_qs));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write(R"({"name":"p","version":"1.0.0"})");
    }
    // npm must save ranges such as "^1.0.0" here. With exact versions saved, wanted would equal
    // current, and mid would show 1.0.0 instead of 1.0.1.
    ASSERT_EQ(NpmRegistry::npm(project.path(), {u"install"_qs, u"--save-exact=false"_qs, u"zeta@1.0.0"_qs,
                                                u"alpha@2.0.0"_qs, u"mid@1.0.0"_qs}),
              0);

    const auto groups = tabctl(project.path(), {u"/drift"_qs});
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups[0].size(), 2) << "one entry, rewritten in place";
    EXPECT_EQ(groups[0][0].exitCode, 0);
    const Entry &entry = groups[0][1];
    ASSERT_EQ(entry.type, EntryType::dependencyDriftUI);
    QStringList states;
    // Each rewrite of the card is a whole record. One that does not decode adds an empty status,
    // which breaks the comparison below instead of being passed over.
    for (const QString &version : entry.versions)
        states << decodeRecord<DependencyDriftData>(version).value_or(DependencyDriftData{}).status;
    // Comparing the full list fixes the order of the states and also catches a repeated or skipped
    // one.
    EXPECT_EQ(states, (QStringList{u"Detecting package manager…"_qs, u"Using npm, running outdated…"_qs,
                                   u"Parsing results…"_qs, u"3 drift(s) detected"_qs}));
    const auto result = decodeRecord<DependencyDriftData>(entry.content);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->projectPath, project.path());
    QStringList rows;
    for (const auto &item : result->items)
        rows << item.name + u' ' + item.current + u' ' + item.wanted + u' ' + item.latest;
    // "^2.0.0" cannot take 3.0.0: wanted stays.
    EXPECT_EQ(rows, (QStringList{u"alpha 2.0.0 2.0.0 3.0.0"_qs, u"mid 1.0.0 1.0.1 1.0.1"_qs,
                                 u"zeta 1.0.0 1.2.0 1.2.0"_qs}));

    // npm missing: an error entry, exit 1; no package.json: one output line, exit 1.
    const PathWithoutNpm withoutNpm;
    QTemporaryDir empty;
    // The cd forms a group of its own, so the second /drift is failures[2].
    const auto failures = tabctl(project.path(), {u"/drift"_qs, u"cd "_qs + empty.path(), u"/drift"_qs}, {},
                                 withoutNpm.path());
    ASSERT_EQ(failures.size(), 3);
    EXPECT_EQ(failures[0][0].exitCode, 1);
    // How many entries precede the error is left open, which is why last() is used below.
    ASSERT_GE(failures[0].size(), 2);
    EXPECT_EQ(failures[0].last().type, EntryType::error);
    EXPECT_EQ(failures[0].last().content, u"npm not found\n"_qs);
    // npm is missing in this run too, yet the answer is about package.json: the manifest is looked
    // for before npm. The size of two also shows that no card was started.
    ASSERT_EQ(failures[2].size(), 2);
    EXPECT_EQ(failures[2][0].exitCode, 1);
    EXPECT_EQ(failures[2][1].type, EntryType::output);
    EXPECT_EQ(failures[2][1].content, DependencyDrift::noPackageJson);
}

TEST(NodeTabctl, ListsThisMachinesBuildsAndEndsOnASilentServer)
{
    if (QStandardPaths::findExecutable(u"node"_qs).isEmpty())
        GTEST_SKIP() << "node is not installed";
    QProcess node;
    node.start(u"node"_qs, {u"-v"_qs});
    ASSERT_TRUE(node.waitForFinished(30000));
    // Asking the installed node keeps the test independent of its version. "node -v" ends its line
    // with a newline, which has to go before comparing.
    const QString current = QString::fromUtf8(node.readAllStandardOutput()).trimmed();

    const std::string build = nodeBuildName().toStdString();
    // Some build name that is not this machine's: linux-arm64 on linux-x64, linux-x64 everywhere
    // else.
    const std::string other = build == "linux-x64" ? "linux-arm64" : "linux-x64";
    // Out of order on purpose; v98 has only another machine's build.
    const std::string index = "[{\"version\":\"v97.2.0\",\"lts\":\"Yak\",\"files\":[\"" + build + "\"]},"
        + "{\"version\":\"v99.0.0\",\"lts\":false,\"files\":[\"osx-arm64-tar\",\"" + build + "\"]},"
        + "{\"version\":\"v98.0.0\",\"lts\":false,\"files\":[\"" + other + "\",\"osx-x64-tar\"]},"
        + "{\"version\":\"v99.10.0\",\"lts\":false,\"files\":[\"" + build + "\"]}]";
    LoopbackServer server;
    server.server().Get("/index.json", [index](const httplib::Request &, httplib::Response &res) {
        res.set_content(index, "application/json");
    });
    server.start();
    QTemporaryDir folder;
    // Each run gets its addresses as --set options. No handler exists for /schedule.json, so the
    // server answers 404 and the list must come from the index alone.
    const auto settings = [](const QString &indexURL, const QString &scheduleURL) {
        return QStringList{u"--set"_qs, nodeIndexURLKey + u'=' + indexURL, u"--set"_qs,
                           nodeScheduleURLKey + u'=' + scheduleURL};
    };
    // value() gives a default entry when the index is out of range, so a group of the wrong size
    // fails its expectations without a crash. ASSERT macros cannot be used here because the lambda
    // returns a value.
    const auto listed = [](const QList<Entry> &group) {
        QStringList versions;
        EXPECT_EQ(group.size(), 2);
        EXPECT_EQ(group.value(0).exitCode, 0);
        EXPECT_EQ(group.value(1).type, EntryType::nodeVersionUI);
        for (const auto &v : decodeRecord<NodeVersionData>(group.value(1).content).value_or(NodeVersionData{}).versions)
            versions << v.version + (v.isCurrent ? u"*"_qs : u""_qs);
        return versions;
    };

    const auto groups =
        tabctl(folder.path(), {u"node ls"_qs}, settings(server.url(u"/index.json"_qs), server.url(u"/schedule.json"_qs)));
    ASSERT_EQ(groups.size(), 1);
    // Three releases have this machine's build, and the installed one is added. Its place depends
    // on the machine, so the list is sorted: v22.12.0 would come last, after v97.2.0.
    QStringList expected{u"v99.10.0"_qs, u"v99.0.0"_qs, u"v97.2.0"_qs, current + u'*'};
    std::stable_sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        // endsWith gives 0 or 1, which is the number of characters cut: "v22.12.0*" is compared as
        // "v22.12.0", and a version without the mark stays whole.
        return isNewerNodeVersion(a.chopped(a.endsWith(u'*')), b.chopped(b.endsWith(u'*')));
    });
    EXPECT_EQ(listed(groups[0]), expected);

    // The index never answers: the run ends after the download's limit with the current version alone.
    QTcpServer silent;
    // No connection is ever taken up or answered, but the system still completes it, so the client
    // connects and then waits. The port is a free one picked by the system.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QElapsedTimer clock;
    clock.start();
    const auto quiet = tabctl(folder.path(), {u"node ls"_qs},
                              settings(u"http://127.0.0.1:%1/index.json"_qs.arg(silent.serverPort()),
                                       server.url(u"/schedule.json"_qs)));
    // The clock also covers starting the driver and its shell; the extra minute is for them.
    EXPECT_LT(clock.elapsed(), nodeDownloadTimeoutMs + 60000);
    ASSERT_EQ(quiet.size(), 1);
    EXPECT_EQ(listed(quiet[0]), QStringList{current + u'*'});
}

// Ctrl+C while npm reports: npm's process ends, the run completes once with
// 130, and the entry is never written again.
TEST(DependencyDrift, CtrlCEndsNpmAndWritesNothingAfter)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"bin"_qs);
    const QString pidFile = root.filePath(u"npm.pid"_qs);
    {
        // The block closes the script before anything runs it, since Linux refuses to execute a
        // file that is still open for writing.
        QFile npm(root.filePath(u"bin/npm"_qs));
        ASSERT_TRUE(npm.open(QIODevice::WriteOnly));
        // Reports only after a long sleep; its pid tells the test it runs.
        npm.write(("#!/bin/sh\necho $$ > '" + pidFile.toUtf8()
                   + "'\nsleep 40.217\necho '{\"late\":{\"current\":\"1\",\"wanted\":\"2\",\"latest\":\"2\"}}'\nexit 1\n"));
        npm.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", root.filePath(u"bin"_qs).toUtf8() + ':' + oldPath);
    // Puts PATH back on an early return from a failed assertion too, so later tests in this
    // process do not find the fake npm.
    const auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });

    QTemporaryDir project;
    {
        QFile manifest(project.filePath(u"package.json"_qs));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write("{}");
    }
    // Never deleted, so the pointer stays valid for whatever still holds it after the test.
    static auto *cache = new ShellEnvironmentCache(ShellEnvironmentCache::Start::Idle);
    FakeTabContext tab(project.path());
    const CommandRun run = tab.beginCommand(u"/drift"_qs);
    DependencyDrift::of(tab, cache).run(run);
    // The odd duration marks this sleep among the machine's other processes. Waiting for it makes
    // sure the interrupt hits a running npm and not the steps before it.
    ASSERT_TRUE(waitUntil([&] { return processRuns({u"sleep"_qs, u"40.217"_qs}); }, 60000));
    tab.interrupt(run);
    // Read with no wait in between: the run must be completed by the interrupt itself, not by
    // npm's end. 130 is 128 plus SIGINT's number, 2.
    EXPECT_EQ(tab.exitCodeOf(run), 130);
    // The card shows the state it was stopped in as stopped, as the brew cards do.
    const auto driftRecord = [&tab] {
        // Takes the first card in the history. With none there the record is a default one without
        // an error, so the wait below goes on.
        for (const auto &entry : tab.session().history())
            if (entry.type == EntryType::dependencyDriftUI)
                return decodeRecord<DependencyDriftData>(entry.content.toString()).value_or(DependencyDriftData{});
        return DependencyDriftData{};
    };
    // The run is already over here, but the card may be rewritten later, so its error has to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return driftRecord().error.has_value(); }, 30000));
    const DependencyDriftData stopped = driftRecord();
    EXPECT_EQ(stopped.error, u"npm outdated --json was interrupted."_qs);
    EXPECT_EQ(stopped.status, u"Using npm, running outdated…"_qs);
    // Stopping adds the error but keeps status and progress of the phase: 0.2 does not jump to 1.
    EXPECT_DOUBLE_EQ(stopped.progress, 0.2);
    // Counted once the card has settled and before npm's end is awaited, so an entry added by that
    // end shows up in the comparison below.
    const qsizetype entries = tab.session().history().size();
    EXPECT_TRUE(waitUntil([] { return !processRuns({u"sleep"_qs, u"40.217"_qs}); }, 30000)) << "npm was ended";
    // The fake npm itself (the shell running the sleep) is gone too.
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const QString stat = u"/proc/"_qs + QString::fromLatin1(pid.readAll()).trimmed() + u"/stat"_qs;
    EXPECT_TRUE(waitUntil([&] {
        // A zombie has ended but its parent has not collected it yet, so its stat file still
        // exists. The state letter follows the name's closing parenthesis.
        QFile file(stat);
        // Gone, or a zombie: "pid (name) Z ...".
        return !file.open(QIODevice::ReadOnly) || file.readAll().contains(") Z ");
    }, 30000));
    // Whatever npm's end delivers late changes nothing.
    QTest::qWait(500);
    EXPECT_EQ(tab.completionCount(run), 1);
    EXPECT_EQ(tab.session().history().size(), entries);
    EXPECT_EQ(driftRecord(), stopped);
    // An interrupted check leaves no result behind for later use.
    EXPECT_FALSE(DependencyDrift::of(tab).lastData());
}
