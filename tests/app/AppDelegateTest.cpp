#include "AppFixture.h"
#include "../account/SigningKey.h"

#include "account/UpdateService.h"
#include "app/AppDelegate.h"
#include "platform/UsageReporter.h"
#include "platform/NotificationCenter.h"
#include "session/HistoryEntry.h"

#include <QTcpServer>
#include <QTest>

#include <httplib.h>

#include <csignal>
#include <thread>

using namespace Qt::StringLiterals;

namespace Pemrox::Test {
namespace {

// Serves one version feed on 127.0.0.1 from its own thread.
class FeedServer
{
public:
    // Returns once the server is running, so url() can be fetched straight away. The handler holds
    // its own copy of the feed, because it outlives the argument.
    explicit FeedServer(std::string feed)
    {
        m_server.Get("/version.json", [feed](const httplib::Request &, httplib::Response &response) {
            response.set_content(feed, "application/json");
        });
        // Binding before the thread starts fixes the port early, so m_port is set without the two
        // threads racing for it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedServer()
    {
        // stop() makes listen_after_bind() return, which lets join() finish. Destroying a thread
        // that is still joinable would end the process.
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return u"http://127.0.0.1:%1/version.json"_s.arg(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A loopback port that nothing listens on.
QString closedPortUrl()
{
    // Listening without a port number makes the system choose a free one. The number has to be
    // read before close(), which resets it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return u"http://127.0.0.1:%1/version.json"_s.arg(port);
}

// Flattens the calls into one list of strings, so a single comparison checks both content and
// order. A cleared user id is recorded as "user:-", and event properties are dropped.
class RecordingReporter final : public UsageReporter
{
public:
    QStringList calls;
    void configure() override { calls.append(u"configure"_s); }
    void setUserId(const std::optional<QString> &id) override { calls.append(u"user:"_s + id.value_or(u"-"_s)); }
    void logEvent(const QString &name, const QVariantMap &) override { calls.append(u"event:"_s + name); }
};

class Launch : public AppWindow
{
protected:
    std::unique_ptr<UpdateService> updates;
    std::unique_ptr<AppDelegate> delegate;
    RecordingReporter reporter;
    SigningKey key;
    QStringList lines;
    int quits = 0;
    bool shellStarted = false;

    AppDelegate::Services services(const QString &feedURL)
    {
        UpdateService::Options options;
        options.feedURL = feedURL;
        options.currentVersion = u"1.0.0"_s;
        options.publicKey = key.publicKey();
        options.allowLoopbackHttp = true;
        updates = std::make_unique<UpdateService>(options);
        AppDelegate::Services s;
        // The services hold plain pointers and lambdas into the fixture, so the delegate must be
        // gone before these members are.
        s.reporter = &reporter;
        s.updates = updates.get();
        s.defaults = &defaults;
        s.themeManager = &theme;
        s.startShellEnvironment = [this] { shellStarted = true; };
        s.print = [this](const QString &line) { lines.append(line); };
        s.quit = [this] { ++quits; };
        return s;
    }
    // The new delegate is built before the assignment destroys the earlier one, so for a moment
    // both exist.
    void makeDelegate(AppDelegate::Services s) { delegate = std::make_unique<AppDelegate>(std::move(s)); }
    void TearDown() override
    {
        // The reporter, key and lines are declared after the delegate and would be destroyed
        // before it. Resetting it here keeps them, and the window, alive until it is gone.
        delegate.reset();
        AppWindow::TearDown();
    }
    // Counts the cards rather than looking for one, so a card posted twice to the same tab is
    // noticed.
    int updateCards(TerminalViewModel *tab)
    {
        int count = 0;
        for (const HistoryEntry &entry : tab->session().history())
            count += entry.type == HistoryEntry::EntryType::updateAvailableUI;
        return count;
    }
};

TEST_F(Launch, StepsRunInOrderAndANewerVersionReachesEveryTab)
{
    // The release comes from the same key whose public half services() gives to the UpdateService.
    VersionInfo release = key.release("archive", u"1.1.0"_s, u"https://example.invalid/p.tar.gz"_s, u"p.tar.gz"_s);
    release.releaseNotes = u"Faster"_s;
    FeedServer feed(encodeRecord(release).value_or(QString()).toStdString());
    // With two tabs, a card that reached just the active one would fail the loop below.
    openTabs(2);
    makeDelegate(services(feed.url()));
    delegate->performLaunchSetup();
    // Configured and signed out before any task has run.
    EXPECT_EQ(reporter.calls, (QStringList{u"configure"_s, u"user:-"_s}));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(shellStarted);

    // The update delay keeps its default here, so the timeout has to cover that delay as well as
    // the fetch.
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 3; }, 15000));
    EXPECT_TRUE(shellStarted);
    EXPECT_EQ(lines.at(0), u"🚀 Shell environment cache initiated"_s);
    EXPECT_TRUE(lines.at(1).startsWith(u"🔐"_s));
    EXPECT_EQ(lines.at(2), u"🔄 Update available: v1.1.0"_s);
    for (TerminalViewModel *tab : tabs().tabs())
        EXPECT_EQ(updateCards(tab), 1);

    // Once per process.
    delegate->performLaunchSetup();
    // Runs the event loop briefly, so that lines from a repeated setup would have time to show up.
    QTest::qWait(50);
    EXPECT_EQ(lines.size(), 3);
}

TEST_F(Launch, UnreachableFeedPrintsTheWarningAndPostsNothing)
{
    AppDelegate::Services s = services(closedPortUrl());
    s.updateCheckDelayMs = 0;
    makeDelegate(s);
    int posted = 0;
    NotificationCenter::shared().observe(Notifications::updateAvailable, window.get(),
                                         [&](const QVariantMap &) { ++posted; });
    delegate->performLaunchSetup();
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 3; }, 15000));
    EXPECT_TRUE(lines.at(2).startsWith(u"⚠️ Update check failed: "_s)) << lines.at(2).toStdString();
    // A line longer than the bare prefix shows that a reason follows the colon, without fixing its
    // wording.
    EXPECT_GT(lines.at(2).size(), QString(u"⚠️ Update check failed: "_s).size());
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(updateCards(tabs().activeTab()), 0);
}

TEST_F(Launch, CurrentVersionIsUpToDate)
{
    // The feed repeats the currentVersion set in services(), 1.0.0, so there is nothing newer to
    // offer.
    FeedServer feed(R"({"version":"1.0.0","download_url":"https://example.invalid/p.tar.gz"})");
    AppDelegate::Services s = services(feed.url());
    s.updateCheckDelayMs = 0;
    makeDelegate(s);
    delegate->performLaunchSetup();
    ASSERT_TRUE(waitUntil([&] { return lines.size() >= 3; }, 15000));
    EXPECT_EQ(lines.at(2), u"✅ App is up to date"_s);
}

TEST_F(Launch, WindowStylingFollowsTheTranslucencySetting)
{
    struct Case
    {
        const char *name;
        std::optional<QVariant> stored;
        double opacity;
    };
    // Just a stored boolean false turns translucency off. The text "false" must count like an
    // absent value, although QVariant::toBool() would turn it into false.
    const Case cases[] = {{"absent", std::nullopt, 0.98},
                          {"true", QVariant(true), 0.98},
                          {"false", QVariant(false), 1.0},
                          {"textFalse", QVariant(u"false"_s), 0.98}};
    makeDelegate(services(closedPortUrl()));
    for (const Case &c : cases) {
        if (c.stored)
            defaults.setValue(AppDelegate::translucentKey, *c.stored);
        else
            defaults.remove(AppDelegate::translucentKey);
        QWidget plain;
        delegate->configureAppWindow(&plain);
        // Qt keeps the opacity in steps of 1/255, so 0.98 reads back as 249/255, about 0.976. The
        // tolerance admits that and still tells 0.98 from 1.0.
        EXPECT_NEAR(plain.windowOpacity(), c.opacity, 0.005) << c.name;
        EXPECT_TRUE(plain.windowFlags().testFlag(Qt::FramelessWindowHint)) << c.name;
    }
}

TEST_F(Launch, QuitWaitsForARunningRecording)
{
    struct Case
    {
        const char *name;
        std::optional<QString> stopError;
        const char *line;
    };
    const Case cases[] = {{"stopped", std::nullopt, "✅ Recording stopped before app termination"},
                          {"failed", u"disk full"_s, "❌ Failed to stop recording: disk full"}};
    for (const Case &c : cases) {
        quits = 0;
        lines.clear();
        std::function<void(std::optional<QString>)> pending;
        AppDelegate::Services s = services(closedPortUrl());
        s.isRecording = [] { return true; };
        // Keeps the completion callback instead of calling it, so the test decides when the
        // recording has stopped.
        s.stopRecording = [&](auto done) { pending = done; };
        makeDelegate(s);
        delegate->requestQuit();
        delegate->requestQuit(); // one pending request at a time
        EXPECT_EQ(quits, 0) << c.name;
        // Calling an empty std::function throws, so the test stops here if stopRecording was not
        // reached.
        ASSERT_TRUE(pending) << c.name;
        pending(c.stopError);
        // Two requests lead to one quit, and a failed stop does not hold the quit back.
        EXPECT_EQ(quits, 1) << c.name;
        EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.line)}) << c.name;
    }
}

TEST_F(Launch, QuitWithoutRecordingIsImmediateAndSigtermAsksForIt)
{
    makeDelegate(services(closedPortUrl()));
    delegate->requestQuit();
    EXPECT_EQ(quits, 1);

    makeDelegate(services(closedPortUrl()));
    // Must come before raise(), since the default action of SIGTERM would end the test process.
    delegate->installTerminationHandler();
    ::raise(SIGTERM);
    // The count is already 1 from the first delegate, so the signal's quit makes it 2.
    ASSERT_TRUE(waitUntil([&] { return quits == 2; }, 5000));
    EXPECT_TRUE(delegate->isQuitPending());
}

TEST_F(Launch, RequestsFromOtherLaunches)
{
    AppDelegate::Services s = services(closedPortUrl());
    int activations = 0;
    s.activateWindow = [&] { ++activations; };
    makeDelegate(s);
    QStringList opened;
    NotificationCenter::shared().observe(Notifications::openPath, window.get(), [&](const QVariantMap &info) {
        opened.append(info.value(u"path"_s).toString());
    });
    delegate->handleRequest(u"/tmp/some/folder"_s);
    delegate->handleRequest(u"pemrox://nowhere"_s);
    delegate->handleRequest(u"relative/folder"_s);
    delegate->handleRequest(QString());
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(opened, QStringList{u"/tmp/some/folder"_s});
    // Lines keep the order of the requests, so the unknown host comes first. The accepted folder
    // prints nothing.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), u"Unknown URL host: nowhere"_s);
    EXPECT_TRUE(lines.at(1).startsWith(u"❌ Invalid request"_s));

    // A URL passes through with its percent escapes intact, while a path becomes absolute and has
    // its ".." parts resolved.
    EXPECT_EQ(AppDelegate::requestFromArgument(u"pemrox://open?path=%2Fx"_s), u"pemrox://open?path=%2Fx"_s);
    EXPECT_EQ(AppDelegate::requestFromArgument(u"/a/b/../c"_s), u"/a/c"_s);
    EXPECT_EQ(AppDelegate::requestFromArgument(u"sub"_s), QDir::current().absoluteFilePath(u"sub"_s));
}

} // namespace
} // namespace Pemrox::Test
