// The drift check and Quick Update All on a fake tab, with a fake npm on the
// test PATH for timing and failures.
#include "packages/DependencyDrift.h"
#include "packages/DependencyManager.h"
#include "shell/ShellEnvironmentCache.h"

#include "FakeTabContext.h"
#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Built on the first call and never deleted, so the pointer given to each DependencyDrift stays
// valid until the process ends.
ShellEnvironmentCache &environment()
{
    static auto *cache = new ShellEnvironmentCache(ShellEnvironmentCache::Start::Idle);
    return *cache;
}

// Returns void because ASSERT_TRUE needs it. A failed open ends only this helper: the test is
// marked failed, but its caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // The owner's execute bit is there for the fake npm script, which could not be started without
    // it; the data files get it too, with no effect on them.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A fake npm first on PATH: "outdated" prints the folder's warn.txt and
// report.json, stderr.txt on standard error, and exits 1 as npm does with
// drift; "update" logs start and end with its folder and sleeps a little.
class FakeNpm
{
public:
    // With withNpm false the empty bin folder becomes the whole PATH, so an npm installed on the
    // machine is not found either. Otherwise bin goes in front and the rest stays reachable, which
    // the script needs for cat, dirname and sleep.
    explicit FakeNpm(bool withNpm = true)
        : m_oldPath(qgetenv("PATH"))
    {
        QDir(m_root.path()).mkpath(u"bin"_qs);
        if (withNpm)
            writeFile(bin() + u"/npm"_qs, R"(#!/bin/sh
log="$(dirname "$0")/../log"
case "$1" in
outdated)
  [ -f "$PWD/warn.txt" ] && cat "$PWD/warn.txt"
  [ -f "$PWD/stderr.txt" ] && cat "$PWD/stderr.txt" >&2
  [ -f "$PWD/report.json" ] && cat "$PWD/report.json"
  exit 1 ;;
update)
  echo "start $2 $PWD" >> "$log"
  sleep 0.2
  echo "end $2 $PWD" >> "$log"
  case "$2" in fail*) exit 1 ;; esac
  exit 0 ;;
esac
exit 2
)");
        qputenv("PATH", withNpm ? (bin() + u":"_qs).toUtf8() + m_oldPath : bin().toUtf8());
    }
    // PATH belongs to the whole process, so it is put back here. Two of these objects must be
    // destroyed in reverse order of creation, or the wrong PATH would be restored.
    ~FakeNpm() { qputenv("PATH", m_oldPath); }

    QString bin() const { return m_root.path() + u"/bin"_qs; }
    // Each update that ran left two lines, "start name folder" and "end name folder", in the order
    // they happened. A missing file means that no update ran and gives an empty list.
    QStringList log() const
    {
        QFile file(m_root.path() + u"/log"_qs);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_root;
    QByteArray m_oldPath;
};

// Checks only that the content decodes, not the entry's type. On failure it reports and returns a
// default record, which has no updateState, so polling code simply goes on waiting.
DependencyDriftData driftOf(const HistoryEntry &entry)
{
    std::string error;
    const auto record = decodeRecord<DependencyDriftData>(entry.content, &error);
    EXPECT_TRUE(record) << error << ": " << entry.content.toStdString();
    return record.value_or(DependencyDriftData{});
}

} // namespace

TEST(DependencyDrift, ReportsAreReadOrRefused)
{
    // The keys are deliberately out of order, and Lodash has neither current nor type, to exercise
    // the sorting and the fallback values.
    const QString three = uR"({"react":{"current":"17.0.0","wanted":"17.0.2","latest":"18.2.0","type":"dependencies"},
        "Lodash":{"wanted":"4.17.21","latest":"4.17.21"},"axios":{"current":"0.1.0","wanted":"0.1.0","latest":"1.0.0","type":"devDependencies"}})"_qs;
    struct Case
    {
        const char *name;
        QString output;
        QStringList names;
        bool readable;
    };
    // Empty output and an empty list count as readable reports without drift, and warnings before
    // the object are skipped. One field of the wrong type makes the whole report unreadable, and a
    // list is not dug out of surrounding text as an object is.
    const Case cases[] = {
        {"emptyObject", u"{}\n"_qs, {}, true},
        {"empty", u"  \n"_qs, {}, true},
        {"emptyList", u"[]"_qs, {}, true},
        {"sortedIgnoringCase", three, {u"axios"_qs, u"Lodash"_qs, u"react"_qs}, true},
        {"warningFirst", u"npm WARN config something\n"_qs + three + u"\n"_qs, {u"axios"_qs, u"Lodash"_qs, u"react"_qs}, true},
        {"garbage", u"npm ERR! code E404"_qs, {}, false},
        {"wrongType", uR"({"a":{"current":1}})"_qs, {}, false},
        {"listCut", u"x [1,2] y"_qs, {}, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so the check fails if the call leaves the
        // flag untouched.
        bool readable = !c.readable;
        const auto record = buildDependencyDriftData(c.output, u"/p"_qs, u"npm outdated --json"_qs, u"npm"_qs, &readable);
        QStringList names;
        for (const auto &item : record.items)
            names << item.name;
        // Ignoring case gives axios, Lodash, react; a plain byte comparison would put Lodash
        // first.
        EXPECT_EQ(names, c.names) << c.name;
        EXPECT_EQ(readable, c.readable) << c.name;
        // Unreadable output gets the same up-to-date text as an empty report, so a caller has to
        // look at the readable flag to tell the two apart.
        EXPECT_EQ(record.status, c.names.isEmpty() ? u"All dependencies are up-to-date"_qs
                                                   : QString::number(c.names.size()) + u" drift(s) detected"_qs)
            << c.name;
        EXPECT_EQ(record.progress, 1.0);
        EXPECT_FALSE(record.updateState);
    }
    const auto record = buildDependencyDriftData(three, u"/p"_qs, u"c"_qs, u"npm"_qs);
    // A missing current version is shown as "-" and a missing type becomes "dependencies".
    EXPECT_EQ(record.items.at(1), (DependencyDriftItem{u"Lodash"_qs, u"-"_qs, u"4.17.21"_qs, u"4.17.21"_qs, u"dependencies"_qs}));
    // Both braces are present but the closing one comes first, so there is no payload.
    EXPECT_EQ(extractJSONPayload(u"a } {"_qs), std::nullopt);
    // The payload reaches to the outer closing brace: the inner "{}" does not cut it short, and
    // the text on both sides is dropped.
    EXPECT_EQ(extractJSONPayload(u"w {\"a\":{}} t"_qs), QByteArray("{\"a\":{}}"));
    // updateState is left out when absent and the enum travels as text.
    DependencyDriftData data;
    EXPECT_EQ(encodeRecord(data)->contains(u"updateState"_qs), false);
    // One running package, 0 completed of 1, and a message; the round trip below must bring all of
    // it back unchanged.
    data.updateState = DependencyUpdateProgress{{{u"a"_qs, DependencyUpdateStatus::running}}, 0, 1, u"m"_qs};
    EXPECT_TRUE(encodeRecord(data)->contains(u"\"status\":\"running\""_qs));
    EXPECT_EQ(decodeRecord<DependencyDriftData>(*encodeRecord(data)), data);
}

TEST(DependencyDrift, UpdateLinesAndNames)
{
    // Manager names match in any case, as YARN shows. The package name is quoted, so "a b" stays
    // one shell word. Swift and Gradle have no command for a single package and give nullopt,
    // while an unknown manager falls back to npm.
    const std::pair<QString, std::optional<QString>> lines[] = {
        {u"npm"_qs, u"npm update 'a b'"_qs},          {u"YARN"_qs, u"yarn upgrade 'a b'"_qs},
        {u"bun"_qs, u"bun update 'a b'"_qs},          {u"pnpm"_qs, u"pnpm update 'a b'"_qs},
        {u"uv"_qs, u"uv lock --upgrade-package 'a b'"_qs}, {u"pip"_qs, u"pip install --upgrade 'a b'"_qs},
        {u"maven"_qs, u"mvn versions:use-next-releases -Dincludes='a b'"_qs},
        {u"swift"_qs, std::nullopt},                 {u"Gradle"_qs, std::nullopt},
        {u"other"_qs, u"npm update 'a b'"_qs},
    };
    for (const auto &[manager, line] : lines)
        EXPECT_EQ(dependencyUpdateCommand(manager, u"a b"_qs), line) << manager.toStdString();
    // Existing packages with capitals (JSONStream, Base64) update like any other.
    for (const QString &good : {u"react"_qs, u"@types/node"_qs, u"lodash.merge"_qs, u"a-b_c~"_qs, u"JSONStream"_qs,
                                u"React"_qs, u"@Scope/Name"_qs})
        EXPECT_TRUE(isValidNpmPackageName(good)) << good.toStdString();
    // The refused names include shell syntax, leading dashes that npm would read as options,
    // paths, a scope without a name, and a slash without a scope. The last is 215 characters long,
    // one more than npm's limit of 214.
    for (const QString &bad : {u""_qs, u"a b"_qs, u"a;rm -rf ~"_qs, u"$(x)"_qs, u"@s/"_qs, u"../x"_qs, u".hidden"_qs,
                               u"_private"_qs, u"--global"_qs, u"-g"_qs, u"node_modules"_qs, u"a/b"_qs,
                               QString(215, u'a')})
        EXPECT_FALSE(isValidNpmPackageName(bad)) << bad.toStdString();
}

TEST(DependencyDrift, CheckStatesAndFailures)
{
    FakeNpm npm;
    QTemporaryDir project;
    FakeTabContext tab(project.path());
    // The object is created once per tab, so the second call, without an environment, must return
    // the same one. That is how the last result and entry id survive from one command to the next.
    DependencyDrift &drift = DependencyDrift::of(tab, &environment());
    EXPECT_EQ(&DependencyDrift::of(tab), &drift);

    // No package.json: one output line, no entry.
    CommandRun run = tab.beginCommand(u"/drift"_qs);
    // Without package.json the run ends before run() returns, which is why the exit code is read
    // with no waiting.
    drift.run(run);
    EXPECT_EQ(tab.exitCodeOf(run), 1);
    EXPECT_EQ(tab.session().history().last().content, DependencyDrift::noPackageJson);
    EXPECT_FALSE(drift.entryId());

    writeFile(project.filePath(u"package.json"_qs), "{}");
    // zod is written before Ajv, so finding Ajv first in the result shows that the items were
    // sorted.
    writeFile(project.filePath(u"report.json"_qs),
              R"({"zod":{"current":"1.0.0","wanted":"1.0.0","latest":"3.0.0"},"Ajv":{"current":"6.0.0","wanted":"6.1.0","latest":"8.0.0","type":"devDependencies"}})");
    // Printed on standard output ahead of the JSON, so the check has to get past it to find the
    // report.
    writeFile(project.filePath(u"warn.txt"_qs), "npm WARN using --force\n");
    run = tab.beginCommand(u"/drift"_qs);
    drift.run(run);
    QStringList states;
    // Collects each new status while the event loop runs. The first poll sees the state left by
    // run(), and the last holds the result because the sample is taken before the run is tested
    // for its end.
    ASSERT_TRUE(waitUntil([&] {
        const auto history = tab.session().history();
        if (history.last().type == EntryType::dependencyDriftUI) {
            const QString status = driftOf(history.last()).status;
            if (states.isEmpty() || states.last() != status)
                states << status;
        }
        return !tab.isRunActive(run);
    }, 60000));
    // The fake npm exits 1 whenever it is asked for outdated packages; a readable report turns
    // that into a successful command.
    EXPECT_EQ(tab.exitCodeOf(run), 0);
    // detecting and running are written before run() returns
    EXPECT_EQ(states.first(), u"Using npm, running outdated…"_qs);
    EXPECT_EQ(states.last(), u"2 drift(s) detected"_qs);
    const auto result = driftOf(tab.session().history().last());
    EXPECT_EQ(result.items.at(0).name, u"Ajv"_qs);
    EXPECT_EQ(result.projectPath, project.path());
    // The result is kept in the object as well as in the entry, and the id must point at that same
    // entry for a later Quick Update All.
    EXPECT_EQ(drift.lastData(), result);
    EXPECT_EQ(tab.session().history().last().id, drift.entryId());

    // npm fails without a report: an error entry with its stderr, the last result kept.
    writeFile(project.filePath(u"stderr.txt"_qs), "npm ERR! registry unreachable\n");
    QFile::remove(project.filePath(u"report.json"_qs));
    // Text without any JSON object, together with exit code 1, is what separates a real failure
    // from npm's usual exit code when there is drift.
    writeFile(project.filePath(u"report.json"_qs), "not json");
    run = tab.beginCommand(u"/drift"_qs);
    drift.run(run);
    ASSERT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 60000));
    EXPECT_EQ(tab.exitCodeOf(run), 1);
    // The message npm wrote to standard error becomes the entry, and the earlier result stays
    // available because a failed check does not overwrite it.
    EXPECT_EQ(tab.session().history().last().type, EntryType::error);
    EXPECT_TRUE(tab.session().history().last().content.contains(u"registry unreachable"_qs))
        << tab.session().history().last().content.toStdString();
    EXPECT_EQ(drift.lastData(), result);
}

TEST(DependencyDrift, NoNpmOnPath)
{
    // No npm anywhere on PATH, although the project has a package.json, so the check gets past the
    // first test and fails on the missing tool.
    FakeNpm npm(false);
    QTemporaryDir project;
    writeFile(project.filePath(u"package.json"_qs), "{}");
    FakeTabContext tab(project.path());
    const CommandRun run = tab.beginCommand(u"/drift"_qs);
    DependencyDrift::of(tab, &environment()).run(run);
    ASSERT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 60000));
    EXPECT_EQ(tab.exitCodeOf(run), 1);
    EXPECT_EQ(tab.session().history().last().type, EntryType::error);
    EXPECT_EQ(tab.session().history().last().content, u"npm not found\n"_qs);
    // The failure must finish the command exactly once, or the tab would be told twice that it
    // ended.
    EXPECT_EQ(tab.completionCount(run), 1);
}

TEST(DependencyDrift, QuickUpdateAllKeepsTheLimits)
{
    FakeNpm npm;
    QTemporaryDir a, b;
    FakeTabContext tabA(a.path()), tabB(b.path());
    // Builds a finished check as if it had been run in the given folder. Every item goes from
    // 1.0.0 to 2.0.0, so a changed current value can only come from the update.
    const auto card = [](const QString &folder, const QStringList &names) {
        DependencyDriftData record;
        record.projectPath = folder;
        record.packageManager = u"npm"_qs;
        for (const QString &name : names)
            record.items.push_back({name, u"1.0.0"_qs, u"1.0.0"_qs, u"2.0.0"_qs, u"dependencies"_qs});
        return record;
    };
    // Five names with three outcomes: a1, a2 and a4 succeed, the fake npm exits 1 for names
    // starting with "fail", and "Bad Name" does not pass the name check.
    const QStringList namesA{u"a1"_qs, u"a2"_qs, u"fail-a3"_qs, u"a4"_qs, u"Bad Name"_qs};
    const QStringList namesB{u"b1"_qs, u"b2"_qs, u"b3"_qs, u"b4"_qs};
    // Fixed ids let quickUpdateAll find the card it has to rewrite without a check having been run
    // first.
    tabA.appendRecordWithId(EntryType::dependencyDriftUI, card(a.path(), namesA), u"ea"_qs);
    tabB.appendRecordWithId(EntryType::dependencyDriftUI, card(b.path(), namesB), u"eb"_qs);
    // The tab changed folder after the check: the card's folder still counts.
    tabA.setCurrentPath(QDir::tempPath());
    // Both updates are started before any waiting, so the two projects compete for the shared
    // limit.
    DependencyDrift::of(tabA, &environment()).quickUpdateAll(u"ea"_qs, card(a.path(), namesA));
    DependencyDrift::of(tabB, &environment()).quickUpdateAll(u"eb"_qs, card(b.path(), namesB));
    // The final status message is the signal to stop. updateState is empty until the update has
    // begun, so it is tested first.
    const auto done = [](FakeTabContext &tab) {
        const auto state = driftOf(tab.session().history().last()).updateState;
        return state && state->statusMessage == u"Parallel update complete"_qs;
    };
    ASSERT_TRUE(waitUntil([&] { return done(tabA) && done(tabB); }, 120000));

    // Replays the log: a start adds one and an end takes one away. For example, start a1, start
    // b1, end a1, start a2 gives 1, 2, 1, 2, so the most at once is 2.
    int running = 0, most = 0;
    QMap<QString, int> perFolder;
    const QStringList log = npm.log();
    // a1, a2, fail-a3 and a4 plus b1 to b4 make eight runs and sixteen lines. "Bad Name" leaves no
    // line because it never reaches npm.
    EXPECT_EQ(log.size(), 2 * 8); // eight valid names, a start and an end each
    for (const QString &line : log) {
        // Splitting on spaces gives exactly three words only because neither the valid names nor
        // the temporary folders contain one.
        const QStringList words = line.split(u' ');
        const QString folder = words.at(2);
        EXPECT_TRUE(folder == a.path() || folder == b.path()) << line.toStdString();
        const int step = words.at(0) == u"start" ? 1 : -1;
        running += step;
        perFolder[folder] += step;
        most = std::max(most, running);
        // Updates in one folder must run one after another, since they would all write the same
        // package.json and node_modules.
        EXPECT_LE(perFolder[folder], 1) << "two runs of one project overlap";
    }
    EXPECT_LE(most, DependencyManager::maxConcurrentUpdates);
    // The 0.2 second sleep in the fake makes the overlap visible; if the projects took turns, this
    // would be 1.
    EXPECT_EQ(most, 2); // the two projects did run side by side

    const auto recordA = driftOf(tabA.session().history().last());
    QMap<QString, DependencyUpdateStatus> statuses;
    for (const auto &p : recordA.updateState->packages)
        statuses[p.name] = p.status;
    EXPECT_EQ(statuses.value(u"a1"_qs), DependencyUpdateStatus::success);
    EXPECT_EQ(statuses.value(u"fail-a3"_qs), DependencyUpdateStatus::failed);
    EXPECT_EQ(statuses.value(u"Bad Name"_qs), DependencyUpdateStatus::failed);
    // Counts finished packages whatever the outcome: three succeeded, one failed and one was
    // refused.
    EXPECT_EQ(recordA.updateState->completed, 5);
    // No report after the update: a1 is at its latest; the failed one keeps its versions.
    EXPECT_EQ(recordA.items.at(0).current, u"2.0.0"_qs);
    EXPECT_EQ(recordA.items.at(2).current, u"1.0.0"_qs);

    // A card without items starts no update and only adds the notice as the last entry.
    DependencyDrift::of(tabA).quickUpdateAll(u"ea"_qs, DependencyDriftData{});
    EXPECT_EQ(tabA.session().history().last().content, DependencyDrift::nothingToUpdate);
}

// Real npm on a loopback registry whose packument is ahead of node_modules:
// the check reports the drift, and Quick Update All installs what npm
// resolves and reads the report again for the items.
TEST(DependencyDrift, RealNpmReportsAndUpdates)
{
    if (QStandardPaths::findExecutable(u"npm"_qs).isEmpty())
        GTEST_SKIP() << "npm is not installed (scripts/install-deps.sh adds it)";
    LoopbackServer server;
    QTemporaryDir build;
    QString versions;
    // 1.0.0 is the version to be installed and 1.1.0 the one it lags behind; each gets a real
    // tarball, because npm unpacks and verifies what it downloads.
    for (const QString &version : {u"1.0.0"_qs, u"1.1.0"_qs}) {
        const QString dir = build.filePath(version);
        QDir().mkpath(dir + u"/package"_qs);
        writeFile(dir + u"/package/package.json"_qs,
                  (u"{\"name\":\"lagpkg\",\"version\":\""_qs + version + u"\",\"license\":\"MIT\"}"_qs).toUtf8());
        QProcess tar;
        // With -C the archive paths start at package/, the top folder that npm strips when it
        // unpacks.
        tar.start(u"tar"_qs, {u"-czf"_qs, dir + u"/t.tgz"_qs, u"-C"_qs, dir, u"package"_qs});
        ASSERT_TRUE(tar.waitForFinished(30000));
        QFile file(dir + u"/t.tgz"_qs);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray tarball = file.readAll();
        const std::string bytes = tarball.toStdString();
        const std::string path = "/lagpkg/-/lagpkg-" + version.toStdString() + ".tgz";
        // The bytes are captured by value because the handler answers requests long after this
        // loop pass and its locals are gone.
        server.server().Get(path, [bytes](const httplib::Request &, httplib::Response &res) {
            res.set_content(bytes, "application/octet-stream");
        });
        // The server's address is not known yet, so %URL% stands in for it. The four-argument
        // arg() replaces its markers in one pass and leaves %URL% alone, as it is not a numbered
        // marker. The hashes are of the real tarball, since npm rejects a mismatch.
        versions += (versions.isEmpty() ? u""_qs : u","_qs)
            + uR"("%1":{"name":"lagpkg","version":"%1","dist":{"tarball":"%2","integrity":"sha512-%3","shasum":"%4"}})"_qs
                  .arg(version, u"%URL%"_qs + QString::fromStdString(path),
                       QString::fromLatin1(QCryptographicHash::hash(tarball, QCryptographicHash::Sha512).toBase64()),
                       QString::fromLatin1(QCryptographicHash::hash(tarball, QCryptographicHash::Sha1).toHex()));
    }
    server.start();
    QString packumentText = uR"({"name":"lagpkg","dist-tags":{"latest":"1.1.0"},"versions":{)"_qs + versions + u"}}"_qs;
    // The address exists once the server has started, so the placeholders are filled here. The
    // text is captured by value for the handler below.
    const std::string packument = packumentText.replace(u"%URL%"_qs, server.url()).toStdString();
    server.server().Get("/lagpkg", [packument](const httplib::Request &, httplib::Response &res) {
        res.set_content(packument, "application/json");
    });
    // Points npm at the loopback registry. Audit, funding and update notices are off so that they
    // cause no extra requests or output, and with no retries a failure shows at once.
    writeFile(testHome() + u"/.npmrc"_qs,
              (u"registry="_qs + server.url(u"/"_qs)
               + u"\naudit=false\nfund=false\nupdate-notifier=false\nfetch-retries=0\n"_qs)
                  .toUtf8());

    QTemporaryDir project;
    writeFile(project.filePath(u"package.json"_qs), R"({"name":"p","version":"1.0.0","dependencies":{"lagpkg":"^1.0.0"}})");
    QProcess npmInstall;
    npmInstall.setWorkingDirectory(project.path());
    // Installs the older version by name although ^1.0.0 allows 1.1.0. save-exact=false keeps the
    // range in package.json; an exact pin would make wanted 1.0.0 and leave the update nothing to
    // install.
    npmInstall.start(u"npm"_qs, {u"install"_qs, u"lagpkg@1.0.0"_qs, u"--save-exact=false"_qs});
    ASSERT_TRUE(npmInstall.waitForFinished(120000));
    ASSERT_EQ(npmInstall.exitCode(), 0) << npmInstall.readAllStandardError().toStdString();

    FakeTabContext tab(project.path());
    DependencyDrift &drift = DependencyDrift::of(tab, &environment());
    const CommandRun run = tab.beginCommand(u"/drift"_qs);
    drift.run(run);
    ASSERT_TRUE(waitUntil([&] { return !tab.isRunActive(run); }, 120000));
    EXPECT_EQ(tab.exitCodeOf(run), 0);
    const auto result = driftOf(tab.session().history().last());
    ASSERT_EQ(result.items.size(), 1) << tab.session().history().last().content.toStdString();
    // All three versions come from npm: 1.0.0 is on disk, 1.1.0 is the highest that ^1.0.0 allows,
    // and it is also the latest tag.
    EXPECT_EQ(result.items.at(0), (DependencyDriftItem{u"lagpkg"_qs, u"1.0.0"_qs, u"1.1.0"_qs, u"1.1.0"_qs, u"dependencies"_qs}));

    // The id was set by the check above, so the update rewrites that card in place and it remains
    // the last entry.
    drift.quickUpdateAll(*drift.entryId(), result);
    ASSERT_TRUE(waitUntil([&] {
        const auto state = driftOf(tab.session().history().last()).updateState;
        return state && state->statusMessage == u"Parallel update complete"_qs;
    }, 120000));
    const auto updated = driftOf(tab.session().history().last());
    EXPECT_EQ(updated.updateState->packages.at(0).status, DependencyUpdateStatus::success);
    // The item stays on the card after it has caught up, now with 1.1.0 as its current version.
    EXPECT_EQ(updated.items.at(0).current, u"1.1.0"_qs);
    EXPECT_EQ(updated.items.at(0).wanted, u"1.1.0"_qs);
    // The kept result follows the update, so later readers do not see the old versions.
    EXPECT_EQ(drift.lastData(), updated);
    // Reads the installed package itself, so the test does not rest on what the card claims.
    QFile installed(project.filePath(u"node_modules/lagpkg/package.json"_qs));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(installed.readAll().contains("\"1.1.0\""));
}
