// The version list from fixture index and schedule texts, and "node ls" on
// a fake tab against loopback servers with the real node.
#include "packages/NodeVersions.h"
#include "packages/PackageEntryPoints.h"
#include "platform/NetworkPolicy.h"
#include "platform/UserDefaults.h"
#include "shell/ShellEnvironmentCache.h"

#include "FakeTabContext.h"
#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(NodeVersions, OrderSelectionAndNames)
{
    // Each pair has the newer version first. Three of them would come out wrong as plain text,
    // where "v22.9.0" sorts above "v22.12.0" and "v8" above "v10".
    const std::pair<const char *, const char *> newer[] = {
        {"v22.12.0", "v22.9.0"}, {"v22.9.0", "v20.18.1"}, {"v10.0.0", "v8.17.0"}, {"v1.10.0", "v1.9.0"}};
    for (const auto &[a, b] : newer) {
        EXPECT_TRUE(isNewerNodeVersion(QString::fromLatin1(a), QString::fromLatin1(b))) << a;
        EXPECT_FALSE(isNewerNodeVersion(QString::fromLatin1(b), QString::fromLatin1(a))) << b;
    }
    // Equal versions must give false: std::sort and its relatives need a strict order.
    EXPECT_FALSE(isNewerNodeVersion(u"v1.0.0"_qs, u"v1.0.0"_qs));

    // The releases cover the three forms of lts (false, a name, true) and one release, v21.0.0,
    // with no Linux build at all.
    const QByteArray index = R"([
        {"version":"v23.5.0","lts":false,"files":["linux-x64","osx-arm64-tar"]},
        {"version":"v22.12.0","lts":"Jod","files":["linux-x64"]},
        {"version":"v21.0.0","lts":false,"files":["osx-x64-tar"]},
        {"version":"v20.18.1","lts":"Iron","files":["linux-arm64","linux-x64"]},
        {"version":"v18.0.0","lts":true,"files":["linux-x64"]}])";
    const QByteArray schedule = R"({"v23":{"start":"2024-10-16","end":"2025-06-01","codename":""},
        "v21":{"start":"2023-10-17","end":"2024-06-01","codename":"Odd"}})";
    // The version text is passed as "node -v" prints it, newline included, and must come out
    // trimmed. Four of the five releases remain, because v21.0.0 has no linux-x64 build.
    const auto data = makeNodeVersionData(index, schedule, u"v20.18.1\n"_qs, u"linux-x64"_qs);
    ASSERT_EQ(data.versions.size(), 4);
    EXPECT_EQ(data.currentVersion, u"v20.18.1"_qs);
    EXPECT_EQ(data.managerName, u"System"_qs);
    QStringList shown;
    for (const auto &v : data.versions) {
        shown << v.version + u':' + v.ltsName.value_or(u"-"_qs) + (v.isCurrent ? u"*"_qs : u""_qs);
        EXPECT_EQ(v.isCurrent, v.isInstalled);
    }
    // A name in the index is shown as it is, as with Jod. v18.0.0 has just true there and no
    // schedule entry, so it gets the general name LTS.
    EXPECT_EQ(shown, (QStringList{u"v23.5.0:"_qs, u"v22.12.0:Jod"_qs, u"v20.18.1:Iron*"_qs, u"v18.0.0:LTS"_qs}));

    // Only arm builds: a release without one is left out unless it is current.
    const auto arm = makeNodeVersionData(index, schedule, u"v21.0.0"_qs, u"linux-arm64"_qs);
    // v20.18.1 stays for its arm build and v21.0.0 because it is current. The index gives v21.0.0
    // no name, so "Odd" comes from the schedule's "v21" entry.
    ASSERT_EQ(arm.versions.size(), 2);
    EXPECT_EQ(arm.versions.at(0).version, u"v21.0.0"_qs);
    EXPECT_EQ(arm.versions.at(0).ltsName, u"Odd"_qs);
    EXPECT_TRUE(arm.versions.at(0).isCurrent);

    // Nothing downloaded, no runtime: nothing listed.
    const auto none = makeNodeVersionData({}, "not json", u""_qs);
    EXPECT_TRUE(none.versions.isEmpty());
    EXPECT_FALSE(none.currentVersion);
    // A broken index entry fails the whole index; the current version stays.
    const auto broken = makeNodeVersionData(R"([{"version":"v1.0.0","files":[]}])", {}, u"v9.0.0"_qs);
    ASSERT_EQ(broken.versions.size(), 1);
    EXPECT_EQ(broken.versions.at(0).version, u"v9.0.0"_qs);

    // Ten recent plus fifteen long-term-support ones, each once.
    QByteArray many = "[";
    // Counts down because the index lists the newest first. v40 to v31 have no long-term support
    // and v30 to v1 do, so the two groups do not overlap and the sum is exactly 25. The last entry
    // gets no comma, which JSON would reject.
    for (int i = 40; i > 0; --i)
        many += "{\"version\":\"v" + QByteArray::number(i) + ".0.0\",\"lts\":" + (i <= 30 ? "\"L\"" : "false")
            + ",\"files\":[\"linux-x64\"]}" + (i > 1 ? "," : "");
    many += "]";
    const auto listed = makeNodeVersionData(many, {}, u""_qs, u"linux-x64"_qs);
    EXPECT_EQ(listed.versions.size(), 10 + 15); // v40..v31, then the long-term ones v30..v16
    EXPECT_EQ(listed.versions.first().version, u"v40.0.0"_qs);
    EXPECT_EQ(listed.versions.last().version, u"v16.0.0"_qs);
}


TEST(NodeVersions, NodeLsOnLoopback)
{
    if (QStandardPaths::findExecutable(u"node"_qs).isEmpty())
        GTEST_SKIP() << "node is not installed";
    QProcess node;
    node.start(u"node"_qs, {u"-v"_qs});
    ASSERT_TRUE(node.waitForFinished(30000));
    const QString current = QString::fromUtf8(node.readAllStandardOutput()).trimmed();

    // Applies to the whole process, so it is set before the first download and taken back at the
    // end.
    NetworkPolicy::setLoopbackAllowedForTesting(true);
    LoopbackServer server;
    const std::string index = "[{\"version\":\"v99.1.0\",\"lts\":false,\"files\":[\"" + nodeBuildName().toStdString()
        + "\"]},{\"version\":\"v98.0.0\",\"lts\":\"Zed\",\"files\":[\"osx-arm64-tar\"]}]";
    // The handler holds its own copy of the text, since the server calls it from another thread.
    server.server().Get("/dist/index.json", [index](const httplib::Request &, httplib::Response &res) {
        res.set_content(index, "application/json");
    });
    server.start();
    QTcpServer silent; // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));

    static auto *cache = new ShellEnvironmentCache(ShellEnvironmentCache::Start::Idle);
    PackageEntryPoints entryPoints{nullptr, nullptr, cache};
    // Runs one "node ls" on a fresh tab with its own addresses, while entryPoints and the cache
    // are shared by both calls. The tab is local to the lambda, so the wait for the run's end must
    // come before the return.
    const auto list = [&](const QString &indexURL, const QString &scheduleURL) {
        FakeTabContext tab(QDir::tempPath());
        tab.settings().setValue(nodeIndexURLKey, indexURL);
        tab.settings().setValue(nodeScheduleURLKey, scheduleURL);
        const CommandRun run = tab.beginCommand(u"node ls"_qs);
        entryPoints.showNodeVersions(tab, run, u"node ls"_qs);
        EXPECT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 60000));
        EXPECT_EQ(tab.exitCodeOf(run), 0);
        // The card must be the newest entry, so nothing may be written after it.
        const auto entry = tab.session().history().last();
        EXPECT_EQ(entry.type, EntryType::nodeVersionUI);
        return decodeRecord<NodeVersionData>(entry.content).value_or(NodeVersionData{});
    };

    // The schedule answers 404: the index alone; only this machine's build.
    const auto data = list(server.url(u"/dist/index.json"_qs), server.url(u"/schedule.json"_qs));
    EXPECT_EQ(data.currentVersion, current);
    QStringList versions;
    for (const auto &v : data.versions)
        versions << v.version + (v.isCurrent ? u"*"_qs : u""_qs);
    // The order can be written out here because an installed node is older than v99.1.0. v98.0.0
    // is missing as it has a macOS build alone.
    EXPECT_EQ(versions, (QStringList{u"v99.1.0"_qs, current + u'*'}));

    // A silent server ends within the timeout: the current version only.
    const QString silentURL = u"http://127.0.0.1:%1/x"_qs.arg(silent.serverPort());
    QElapsedTimer clock;
    clock.start();
    const auto quiet = list(silentURL, silentURL);
    // Four timeouts plus 20 seconds: enough even if the two silent addresses are waited for one
    // after the other.
    EXPECT_LT(clock.elapsed(), 2 * 2 * nodeDownloadTimeoutMs + 20000);
    ASSERT_EQ(quiet.versions.size(), 1);
    EXPECT_EQ(quiet.versions.at(0).version, current);
    NetworkPolicy::setLoopbackAllowedForTesting(false);
}
