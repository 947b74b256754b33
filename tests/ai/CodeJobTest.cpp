/*
 * Runs code jobs end to end against a fake Swift world and checks what lands in the tab's history,
 * the usage events and the world's log. A test builds a Tab, which connects the tab's execution to
 * the world's environment and to a recording reporter, then queues code with run() and blocks in
 * waitIdle() until the queue settles. Entry types are compared before single records are read,
 * since a record needs an index that exists. An empty world log shows that code was refused or
 * answered without starting a script.
 */
#include "ai/CodeJob.h"
#include "ai/CodePermissionChecks.h"
#include "ai/ExecutionQueue.h"
#include "ai/TabCodeExecution.h"
#include "platform/UsageReporter.h"

#include "FakeSwift.h"
#include "FakeTabContext.h"
#include "TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::FakeSwiftWorld;
using Pemrox::Test::FakeTabContext;
using Pemrox::Test::fakeCase;

namespace {

// Keeps the name and parameters of each event in order of arrival, so a test can check exactly
// what would be reported.
class RecordingReporter final : public UsageReporter
{
public:
    void configure() override {}
    void setUserId(const std::optional<QString> &) override {}
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    QList<std::pair<QString, QVariantMap>> events;
};

// A tab with its code execution on the fake's world.
struct Tab
{
    // The execution is looked up from the tab, so `tab` must stay declared before `execution`:
    // members are initialized in declaration order. Environment and reporter are set before any
    // code is queued. The world has to outlive this object, because its environment is passed by
    // address.
    explicit Tab(FakeSwiftWorld &world)
        : tab(world.folder.path())
        , execution(TabCodeExecution::of(tab))
    {
        execution.setEnvironment(&world.environment);
        execution.setReporter(&reporter);
        queue = execution.newQueue();
    }

    void run(const QString &code, CodeJob::Kind kind = CodeJob::Kind::swift)
    {
        execution.enqueueCode(queue, kind, code);
    }
    // False means the queue did not settle within the timeout, so callers assert the result before
    // they read the history.
    bool waitIdle(int timeoutMs = 60000)
    {
        return Pemrox::Test::waitUntil([this] { return queue->isSettled(); }, timeoutMs);
    }
    QList<EntryType> types() const
    {
        QList<EntryType> types;
        for (const HistoryEntry &entry : tab.session().history())
            types.append(entry.type);
        return types;
    }
    // Content that does not decode gives a default-constructed record, so a mismatch appears as
    // empty fields in the comparison. The index must be in range for QList::at(), which is why
    // tests assert types() first.
    template<class Record>
    Record record(qsizetype index) const
    {
        return decodeRecord<Record>(tab.session().history().at(index).content).value_or(Record{});
    }

    FakeTabContext tab;
    TabCodeExecution &execution;
    RecordingReporter reporter;
    ExecutionQueue *queue = nullptr;
};

class CodeJobTest : public ::testing::Test
{
protected:
    // Runs after the test body, when its local tabs are already destroyed, so a script file left
    // over from a run, a failure, a cancel or a closed tab fails the test.
    void TearDown() override { EXPECT_TRUE(world.scriptFiles().isEmpty()); }
    FakeSwiftWorld world;
};

// Text after "error:" wins over the lines before it and may have 60 characters; text without that
// marker may have 50. Longer text is cut so that the three dots fit the limit: 80 x become 47 plus
// "...", and 61 z become 57 plus "...". Exactly 50 or 60 characters stay whole, and blanks after
// the marker are dropped before counting.
TEST(SummarizeExecutionErrorTest, Cases)
{
    const QString longLine(80, u'x');
    struct Case
    {
        QString error, summary;
    } cases[] = {
        {u"Compiling\nwarning: x\n/tmp/pemrox_ai_1.swift:12:5: error: cannot find 'y' in scope\n"_qs,
         u"cannot find 'y' in scope"_qs},
        {longLine, QString(47, u'x') + u"..."_qs},
        {QString(50, u'y'), QString(50, u'y')},
        {u"error:   "_qs + QString(61, u'z'), QString(57, u'z') + u"..."_qs},
        {u"error: "_qs + QString(60, u'z'), QString(60, u'z')},
        {u"Execution cancelled"_qs, u"Execution cancelled"_qs},
        {QString(), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(summarizeExecutionError(c.error), c.summary) << c.error.toStdString();
}

TEST_F(CodeJobTest, OutputStreamsIntoOneEntry)
{
    Tab tab(world);
    tab.run(fakeCase(u"chunks"_qs));
    ASSERT_TRUE(tab.waitIdle());
    // Three printed lines still make one history entry, because later output extends the entry
    // that is already there.
    ASSERT_EQ(tab.types(), QList{EntryType::aiExecutionOutputUI});
    EXPECT_EQ(tab.record<AIExecutionOutputData>(0).output, u"one\ntwo\nthree\n"_qs);
    EXPECT_TRUE(tab.reporter.events.isEmpty());
}

TEST_F(CodeJobTest, ADenialIsShownAndNothingRuns)
{
    struct Case
    {
        QString code;
        bool executeScripts;
        QString expectedStart;
    } cases[] = {
        {fakeCase(u"chunks"_qs) + u"let p = Process()\n"_qs, false, CodeJob::executeScriptsDenial},
        {fakeCase(u"chunks"_qs) + u"let s = URLSession.shared\n"_qs, true, u"⚠️ Permission denied: "_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        Tab tab(world);
        // The second case switches scripts on, so its refusal can only come from the permission
        // checks on the code, here for URLSession.
        tab.tab.settings().setValue(u"permission.executeScripts"_qs, c.executeScripts);
        tab.run(c.code);
        ASSERT_TRUE(tab.waitIdle());
        ASSERT_EQ(tab.types(), QList{EntryType::aiExecutionOutputUI});
        const QString output = tab.record<AIExecutionOutputData>(0).output;
        EXPECT_TRUE(output.startsWith(c.expectedStart)) << output.toStdString();
        EXPECT_TRUE(output.endsWith(u'\n'));
        EXPECT_TRUE(world.log().isEmpty());
    }
}

TEST_F(CodeJobTest, ComputingCodeRunsWithExecuteScriptsOff)
{
    Tab tab(world);
    // Guards the test's premise: if the fake's own code counted as shell use, a refusal would say
    // nothing about code that only computes.
    ASSERT_FALSE(usesShellOrProcess(fakeCase(u"chunks"_qs)));
    tab.run(fakeCase(u"chunks"_qs));
    ASSERT_TRUE(tab.waitIdle());
    EXPECT_FALSE(world.log().isEmpty());
}

TEST_F(CodeJobTest, LiteralTablesOnlyAreShownWithoutRunning)
{
    Tab tab(world);
    tab.run(u"import Foundation\n// two tables\ndisplayTable(headers: [\"A\"], rows: [[\"1\"], [\"2\"]])\n"
            u"displayTable(headers: [\"B\"], rows: [[\"3\"]], title: \"T\")\n"_qs);
    ASSERT_TRUE(tab.waitIdle());
    EXPECT_TRUE(world.log().isEmpty());
    ASSERT_EQ(tab.types(), (QList{EntryType::aiExecutionOutputUI, EntryType::aiTableUI, EntryType::aiTableUI}));
    // Last call first, summaries first.
    EXPECT_EQ(tab.record<AIExecutionOutputData>(0).output, u"[Table: 1 rows]\n[Table: 2 rows]\n"_qs);
    // The tables follow the order of the summaries, so index 1 is the second call, with its title
    // "T" dropped, and index 2 is the first call with two rows.
    EXPECT_EQ(tab.record<AITableData>(1).headers, QStringList{u"B"_qs});
    EXPECT_FALSE(tab.record<AITableData>(1).title);
    EXPECT_EQ(tab.record<AITableData>(2).rows.size(), 2);
}

TEST_F(CodeJobTest, RecordedTablesComeAfterTheScriptsOwnOutput)
{
    Tab tab(world);
    tab.run(fakeCase(u"table"_qs) + u"displayTable(headers: [\"R\"], rows: [[\"x\"]])\n"_qs);
    ASSERT_TRUE(tab.waitIdle());
    ASSERT_EQ(tab.types(), (QList{EntryType::aiExecutionOutputUI, EntryType::aiTableUI, EntryType::aiTableUI}));
    // Only the recorded call adds a summary line; the table printed by the script becomes an entry
    // without one.
    EXPECT_EQ(tab.record<AIExecutionOutputData>(0).output, u"[Table: 1 rows]\n"_qs);
    EXPECT_EQ(tab.record<AITableData>(1).headers, QStringList{u"N"_qs}); // printed by the script
    EXPECT_EQ(tab.record<AITableData>(2).headers, QStringList{u"R"_qs}); // recorded
}

TEST_F(CodeJobTest, AFailedScriptGetsAnErrorCardAndTheReporterTheSummaryOnly)
{
    Tab tab(world);
    const QString code = fakeCase(u"fail"_qs) + u"let secret = \"hunter2\"\n"_qs;
    tab.run(code);
    ASSERT_TRUE(tab.waitIdle());
    ASSERT_EQ(tab.types(), (QList{EntryType::aiExecutionOutputUI, EntryType::aiErrorUI}));
    EXPECT_EQ(tab.record<AIExecutionOutputData>(0).output, u"partial\n"_qs);
    const auto error = tab.record<AIErrorData>(1);
    EXPECT_EQ(error.title, u"Code Execution Error"_qs);
    EXPECT_EQ(error.summary, u"cannot find x in scope"_qs);
    // The details keep the compiler's text from before the "error:" marker, which the summary
    // leaves out.
    EXPECT_TRUE(error.details.contains(u"Compiling\n"));
    ASSERT_EQ(tab.reporter.events.size(), 1);
    const QVariantMap parameters = tab.reporter.events[0].second;
    EXPECT_EQ(parameters.value(u"description"_qs).toString(), error.summary);
    // The literal in the failing code must not reach the reporter under any key. The exact count
    // below makes an added parameter fail here, so that its content gets considered.
    for (const QVariant &value : parameters)
        EXPECT_FALSE(value.toString().contains(u"hunter2"));
    EXPECT_EQ(parameters.size(), 3);
}

TEST_F(CodeJobTest, NoToolchainIsAnErrorCard)
{
    QTemporaryDir empty;
    // Must come before the Tab is built, since its constructor passes the environment on to the
    // execution.
    world.setEnvironment({}, empty.path());
    Tab tab(world);
    tab.run(fakeCase(u"chunks"_qs));
    ASSERT_TRUE(tab.waitIdle());
    // One clear line, in the transcript and in the card's header.
    ASSERT_EQ(tab.types(), (QList{EntryType::aiExecutionOutputUI, EntryType::aiErrorUI}));
    EXPECT_EQ(tab.record<AIExecutionOutputData>(0).output, ScriptExecutor::noToolchainText + u'\n');
    EXPECT_TRUE(ScriptExecutor::noToolchainText.startsWith(u"Swift is not installed: "));
    EXPECT_EQ(tab.record<AIErrorData>(1).summary, ScriptExecutor::noToolchainText);
    EXPECT_EQ(tab.record<AIErrorData>(1).details, ScriptExecutor::noToolchainText);
}

TEST_F(CodeJobTest, AppleScriptNeverRuns)
{
    Tab tab(world);
    tab.run(u"tell application \"Finder\" to activate"_qs, CodeJob::Kind::appleScript);
    ASSERT_TRUE(tab.waitIdle());
    // The refusal adds just the card, with no output entry before it, unlike a missing toolchain,
    // which gives both.
    ASSERT_EQ(tab.types(), QList{EntryType::aiErrorUI});
    const auto error = tab.record<AIErrorData>(0);
    EXPECT_EQ(error.title, u"Code Execution Error"_qs);
    EXPECT_EQ(error.summary, u"AppleScript is not available on Linux"_qs);
    EXPECT_TRUE(error.details.contains(u"not run"));
    EXPECT_TRUE(world.log().isEmpty());
}

TEST_F(CodeJobTest, CancelInOneTabEndsOnlyItsScript)
{
    // A process of the test itself, outside both tabs. It must survive the cancel, which shows
    // that ending a script does not reach other children of the same program.
    QProcess mine;
    mine.start(u"sleep"_qs, {u"300"_qs});
    ASSERT_TRUE(mine.waitForStarted());

    Tab first(world);
    Tab second(world);
    first.run(fakeCase(u"tree"_qs));
    first.run(fakeCase(u"chunks"_qs)); // waits behind it, never runs
    // Waits until all three processes of the tree exist; cancelling earlier could miss one that
    // starts late, and the list taken below would be incomplete.
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return first.execution.isExecuting() && world.treePids().size() == 3; }, 60000));
    second.run(fakeCase(u"slow"_qs));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return second.execution.isExecuting(); }));
    const QList<pid_t> tree = world.treePids();

    first.execution.cancel();
    ASSERT_TRUE(first.waitIdle());
    // The queue can settle before the processes are gone and before isExecuting() turns false, so
    // both are polled with their own timeout.
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return !Pemrox::Test::anyAlive(tree); }, 10000));
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return !first.execution.isExecuting(); }, 10000));
    EXPECT_EQ(mine.state(), QProcess::Running);

    // The other tab's script keeps running and finishes.
    ASSERT_TRUE(second.waitIdle());
    ASSERT_EQ(second.types(), QList{EntryType::aiExecutionOutputUI});
    EXPECT_EQ(second.record<AIExecutionOutputData>(0).output, u"done\n"_qs);
    EXPECT_EQ(world.log().count(u"run "_qs), 2); // tree and slow; chunks never ran
    mine.kill();
    mine.waitForFinished();
}

TEST_F(CodeJobTest, ClosingTheTabEndsItsScript)
{
    auto tab = std::make_unique<Tab>(world);
    tab->run(fakeCase(u"tree"_qs));
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return world.treePids().size() == 3; }, 60000));
    const QList<pid_t> tree = world.treePids();
    // The Tab object stays alive here, so it is close() that has to end the processes, not a
    // destructor.
    tab->tab.close();
    EXPECT_TRUE(Pemrox::Test::waitUntil([&] { return !Pemrox::Test::anyAlive(tree); }, 10000));
}

} // namespace
