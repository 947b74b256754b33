// Package installs with real npm against a registry on loopback, and the
// progress rules of the other managers on tables of output chunks.
#include "packages/InstallProgress.h"
#include "packages/PackageEntryPoints.h"
#include "session/PayloadRecords.h"
#include "shell/ShellEnvironmentCache.h"

#include "FakeTabContext.h"
#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// A failed ASSERT returns from this helper alone: the test is marked as failed, but its caller
// goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A registry that knows one package, tinypkg 1.0.0, and nothing else.
struct Registry
{
    LoopbackServer server;
    QByteArray tarball;

    // The order matters: the tarball must exist before its hashes can go into the package
    // document, and the server is started before url() is asked for the address that the document
    // and .npmrc contain.
    Registry()
    {
        QTemporaryDir build;
        QDir(build.path()).mkpath(u"package"_qs);
        writeFile(build.filePath(u"package/package.json"_qs),
                  R"({"name":"tinypkg","version":"1.0.0","main":"index.js","license":"MIT"})");
        writeFile(build.filePath(u"package/index.js"_qs), "module.exports = 42;\n");
        QProcess tar;
        // npm expects the files under one top folder and strips it on unpacking. -C makes the
        // paths in the archive start at "package" instead of the temporary folder.
        tar.start(u"tar"_qs, {u"-czf"_qs, build.filePath(u"t.tgz"_qs), u"-C"_qs, build.path(), u"package"_qs});
        EXPECT_TRUE(tar.waitForFinished(30000));
        QFile file(build.filePath(u"t.tgz"_qs));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // Read into memory because the build folder is deleted when the constructor ends, while
        // the server still has to deliver these bytes.
        tarball = file.readAll();

        const std::string bytes = tarball.toStdString();
        server.server().Get("/tinypkg/-/tinypkg-1.0.0.tgz", [bytes](const httplib::Request &, httplib::Response &res) {
            res.set_content(bytes, "application/octet-stream");
        });
        server.start();
        // npm checks the download against these values and fails the install on a mismatch.
        // integrity is the algorithm's name and the hash in base64; shasum is SHA-1 in hex.
        const QString integrity = u"sha512-"_qs
            + QString::fromLatin1(QCryptographicHash::hash(tarball, QCryptographicHash::Sha512).toBase64());
        const QString shasum = QString::fromLatin1(QCryptographicHash::hash(tarball, QCryptographicHash::Sha1).toHex());
        // The three values go into one arg() call, which replaces all markers in a single pass, so
        // a percent sign in the address cannot be taken for a marker.
        const std::string packument =
            uR"({"name":"tinypkg","dist-tags":{"latest":"1.0.0"},"versions":{"1.0.0":{"name":"tinypkg","version":"1.0.0",
              "dist":{"tarball":"%1","integrity":"%2","shasum":"%3"}}}})"_qs
                .arg(server.url(u"/tinypkg/-/tinypkg-1.0.0.tgz"_qs), integrity, shasum)
                .toStdString();
        server.server().Get("/tinypkg", [packument](const httplib::Request &, httplib::Response &res) {
            res.set_content(packument, "application/json");
        });
        // Gives a name without a handler the JSON answer of a registry. The nosuchpkg install
        // relies on this 404.
        server.server().set_error_handler([](const httplib::Request &, httplib::Response &res) {
            if (res.status == 404)
                res.set_content(R"({"error":"Not found"})", "application/json");
        });
        // npm reads this file from the test HOME and so asks the loopback server. Audit, funding
        // and update notices are off to avoid further requests and lines, and with no retries a
        // failed fetch is reported at once.
        writeFile(testHome() + u"/.npmrc"_qs,
                  (u"registry="_qs + server.url(u"/"_qs) + u"\naudit=false\nfund=false\nupdate-notifier=false\n"_qs
                   + u"fetch-retries=0\n"_qs)
                      .toUtf8());
    }
};

// What one install left behind: the card's successive states without repeats, the entries after
// the command's own, and how often the run was completed.
struct InstallRun
{
    QList<InstallProgressData> states;
    QList<HistoryEntry> entries;
    std::optional<int> exitCode;
    int completions = 0;
};

// Starts the install on a fresh tab and samples its card until the run ends. The tab is local, so
// everything a test needs is copied into the result.
InstallRun install(const QString &folder, const QString &line)
{
    static auto *cache = new ShellEnvironmentCache(ShellEnvironmentCache::Start::Idle);
    FakeTabContext tab(folder);
    PackageEntryPoints entryPoints(nullptr, nullptr, cache);
    const auto run = tab.beginCommand(line);
    entryPoints.launchPackageInstall(tab, run, line);
    InstallRun result;
    // history[0] is the command and history[1] the card, so fewer than two entries mean there is
    // no card yet. A state is kept only if it differs from the last one. This is sampling: a state
    // replaced between two calls is not seen.
    const auto note = [&] {
        const auto history = tab.session().history();
        if (history.size() < 2)
            return;
        const auto state = decodeRecord<InstallProgressData>(history[1].content);
        if (state && (result.states.isEmpty() || result.states.last() != *state))
            result.states << *state;
    };
    // Taken before the wait below begins, so that the "Starting..." state is caught before npm's
    // first output replaces it.
    note();
    EXPECT_TRUE(waitUntil(
        [&] {
            note();
            return !tab.isRunActive(run);
        },
        180000));
    // Delivers what is still queued after the run's end. A late rewrite or a second completion
    // then shows in the result.
    QCoreApplication::processEvents();
    note();
    // Without the command entry, entries[0] is the card and entries[1] the output of a failed
    // install.
    result.entries = tab.session().history().mid(1);
    result.exitCode = tab.exitCodeOf(run);
    result.completions = tab.completionCount(run);
    return result;
}

} // namespace

TEST(NpmInstall, OneEntryFromStartToTheSummary)
{
    if (QStandardPaths::findExecutable(u"npm"_qs).isEmpty())
        GTEST_SKIP() << "npm is not installed (scripts/install-deps.sh adds it)";
    Registry registry;
    QTemporaryDir project;
    writeFile(project.filePath(u"package.json"_qs), R"({"name":"proj","version":"1.0.0","private":true})");

    // At its default level npm prints no "npm http fetch" lines, and the check for the downloading
    // phase below depends on them.
    const auto ok = install(project.path(), u"npm install --loglevel http tinypkg"_qs);
    ASSERT_FALSE(ok.states.isEmpty());
    EXPECT_EQ(ok.states.first().status, u"Starting..."_qs);
    EXPECT_EQ(ok.states.first().progress, 0.05);
    ASSERT_EQ(ok.entries.size(), 1);
    const auto last = ok.states.last();
    EXPECT_EQ(last.status, u"Completed successfully"_qs) << ok.entries[0].content.toStdString();
    EXPECT_EQ(last.progress, 1.0);
    EXPECT_TRUE(last.isComplete);
    EXPECT_EQ(last.exitCode, 0);
    ASSERT_TRUE(last.summary);
    EXPECT_TRUE(last.summary->startsWith(u"added 1 package"_qs)) << last.summary->toStdString();
    EXPECT_TRUE(QFile::exists(project.filePath(u"node_modules/tinypkg/index.js"_qs)));
    // Progress may stand still but not fall. A state without progress counts as 0, so it fails
    // once a higher value has been seen.
    double highest = 0;
    bool phase = false;
    for (const auto &state : ok.states) {
        EXPECT_GE(state.progress.value_or(0), highest);
        highest = state.progress.value_or(0);
        phase = phase || state.status == u"Downloading packages..."_qs;
    }
    EXPECT_TRUE(phase); // npm's "http fetch" lines
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.completions, 1);

    const auto missing = install(project.path(), u"npm install nosuchpkg"_qs);
    // A failed install adds npm's output as a second entry, where the successful one had the card
    // alone.
    ASSERT_EQ(missing.entries.size(), 2);
    const auto failed = decodeRecord<InstallProgressData>(missing.entries[0].content);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, u"Failed with error 1"_qs);
    EXPECT_EQ(failed->exitCode, 1);
    EXPECT_TRUE(failed->isComplete);
    EXPECT_EQ(missing.entries[1].type, EntryType::output);
    EXPECT_TRUE(missing.entries[1].content.contains(u"404"_qs)) << missing.entries[1].content.toStdString();
    // The output entry holds just the end of what npm printed, whatever its length.
    EXPECT_LE(missing.entries[1].content.count(u'\n'), 20);
    EXPECT_EQ(missing.exitCode, 1);
}

TEST(InstallProgress, PhasesOfEachManager)
{
    // status and progress are the values after the last chunk; summary is what the joined output
    // of all chunks gives.
    struct Case
    {
        const char *name;
        QString manager;
        QStringList chunks;
        QString status;
        double progress;
        std::optional<QString> summary;
    };
    // In the npm case the fetch line starts the download phase, then "audited" moves it to the
    // audit at 0.9, and the "added" line is the summary. In the yarn case the later fetch line
    // changes the status but leaves progress at 0.7. Text that matches no rule changes nothing:
    // the echoed pip command stays at 0.05 and "nothing here" keeps uv at 0.8.
    const Case cases[] = {
        {"npm", u"npm"_qs, {u"npm http fetch GET 200 https://r/x\n"_qs, u"\nadded 3 packages, and audited 4 packages in 1s\n"_qs},
         u"Running audit..."_qs, 0.9, u"added 3 packages, and audited 4 packages in 1s"_qs},
        {"pnpmTakesTheNpmRule", u"pnpm"_qs, {u"Progress: resolved 1\n"_qs, u"added 1 package\nDone\n"_qs},
         u"Resolving dependencies..."_qs, 0.2, u"added 1 package"_qs},
        {"pip3", u"pip3"_qs,
         {u"Collecting requests\n"_qs, u"  Downloading requests-2.31.whl\n"_qs,
          u"Installing collected packages: idna, requests\n"_qs, u"Successfully installed idna-3.6 requests-2.31.0\n"_qs},
         u"Finalizing..."_qs, 0.95, u"Successfully installed idna-3.6 requests-2.31.0"_qs},
        {"pipEchoIsNoInstallPhase", u"pip"_qs, {u"$ pip install x\n"_qs}, u"Starting..."_qs, 0.05, std::nullopt},
        {"fetchAfterLinkKeepsProgress", u"yarn"_qs, {u"[3/4] Linking dependencies...\n"_qs, u"[2/4] Fetching packages...\n"_qs},
         u"Downloading packages..."_qs, 0.7, std::nullopt},
        {"bunHasNoSummary", u"bun"_qs, {u"bun add v1.0\n"_qs, u"installed left-pad@1.3.0\n\n 1 package installed\n"_qs},
         u"Installing..."_qs, 0.6, std::nullopt},
        {"uvBuilding", u"uv"_qs, {u"Building wheel\n"_qs, u"nothing here\n"_qs}, u"Building..."_qs, 0.8, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is taken from the command's first word, so "pip3 install x" gives pip3.
        auto record = firstInstallProgress(c.manager + u" install x"_qs).second;
        EXPECT_EQ(record.packageManager, c.manager);
        QString output;
        for (const QString &chunk : c.chunks) {
            applyInstallChunk(record, chunk);
            // Phases are read chunk by chunk, but the summary needs the whole output, so the
            // chunks are collected as well.
            output += chunk;
        }
        EXPECT_EQ(record.status, c.status);
        EXPECT_EQ(record.progress, c.progress);
        EXPECT_EQ(installSummary(c.manager, output), c.summary);
        // Exit code 0 replaces whatever phase was reached last, even "Starting..." in the case
        // where no rule matched.
        finishInstallProgress(record, 0, output);
        EXPECT_EQ(record.status, u"Completed successfully"_qs);
        EXPECT_EQ(record.summary, c.summary);
    }

    // A command without a first word falls back to npm.
    auto record = firstInstallProgress(QString()).second;
    EXPECT_EQ(record.packageManager, u"npm"_qs);
    // The exact text fixes the order of the keys and shows that unset fields, here exitCode and
    // summary, are left out instead of written as null.
    EXPECT_EQ(encodeRecord(record), u"{\"command\":\"\",\"packageManager\":\"npm\",\"status\":\"Starting...\","
                                    "\"progress\":0.05,\"isComplete\":false}"_qs);
    // 127 is the shell's code for a command it cannot find. The output has no summary line, so the
    // field stays unset.
    finishInstallProgress(record, 127, u"zsh: command not found: npm\n"_qs);
    EXPECT_EQ(record.status, u"Failed with error 127"_qs);
    EXPECT_EQ(record.exitCode, 127);
    EXPECT_EQ(record.summary, std::nullopt);

    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << u"line %1"_qs.arg(i);
    EXPECT_EQ(lastLines(lines.join(u'\n') + u"\n\n"_qs, 20), lines.mid(10).join(u'\n'));
}
