// The Homebrew runs, the listing and the query service against a fake brew
// on the test PATH, through the fake tab.
#include "packages/BrewService.h"
#include "packages/PackageEntryPoints.h"
#include "platform/NotificationCenter.h"
#include "session/PayloadRecords.h"
#include "shell/ShellEnvironmentCache.h"

#include "FakeBrew.h"
#include "FakeTabContext.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// The cache is built on the first call and left undeleted, so its destructor does not run at
// process exit and each service built in these tests shares the one instance.
ShellEnvironmentCache &environment()
{
    static auto *cache = new ShellEnvironmentCache(ShellEnvironmentCache::Start::Idle);
    return *cache;
}

// The entry type is a template argument because it also selects the record struct to decode into.
// A wrong type or a decode failure is reported, and a default record comes back, so the caller's
// later checks run on defaults instead of dereferencing an empty optional.
template<EntryType Type>
PayloadRecordOf<Type> recordOf(const HistoryEntry &entry)
{
    EXPECT_EQ(entry.type, Type) << entry.content.toStdString();
    std::string error;
    const auto decoded = decodeRecord<PayloadRecordOf<Type>>(entry.content, &error);
    EXPECT_TRUE(decoded) << error << ": " << entry.content.toStdString();
    return decoded.value_or(PayloadRecordOf<Type>{});
}

// One package line on a fake tab, with every state its entry went through.
struct BrewLine
{
    // Declaration order matters here: tab is initialised from folder.path(), and entryPoints takes
    // the address of service. Destruction runs in reverse, so the temporary folder outlives the
    // tab and the service outlives the entry points.
    QTemporaryDir folder;
    FakeTabContext tab{folder.path()};
    BrewService service{&environment()};
    PackageEntryPoints entryPoints{nullptr, &service, &environment()};
    CommandRun run;
    QStringList seen; // distinct contents of the first entry after the command
    int changesPosted = 0;

    BrewLine()
    {
        // The centre is shared by the whole process, while the handler captures this and counts
        // into one fixture. Tying it to tab.lifetime() ends the observation with the tab, so no
        // later post can reach a destroyed BrewLine.
        NotificationCenter::shared().observe(Notifications::brewPackagesChanged, tab.lifetime(),
                                             [this](const QVariantMap &) { ++changesPosted; });
    }
    // Listing has its own entry point, and the other operations share runBrewOperation. The note()
    // at the end records the state written before the call returns; tests that read seen.first()
    // or seen.last() rely on it, since finish() would only start sampling later.
    void start(const QString &operation, const QString &line)
    {
        run = tab.beginCommand(line);
        if (operation == u"list")
            entryPoints.showBrewList(tab, run, line);
        else
            entryPoints.runBrewOperation(tab, run, operation, line);
        note();
    }
    // history[0] is the command itself, so the brew entry is history[1] and the size check covers
    // the moment before it exists. Only a change from the last noted content is stored, so polling
    // the same state a hundred times adds one string.
    void note()
    {
        const auto history = tab.session().history();
        if (history.size() > 1 && (seen.isEmpty() || seen.last() != history[1].content))
            seen << history[1].content;
    }
    // Waits up to 60 seconds and samples the entry at each poll. A state that is replaced between
    // two polls is not seen, so tests must not demand every intermediate one. Returns false when
    // the run is still active at the timeout.
    bool finish()
    {
        const bool done = waitUntil(
            [&] {
                note();
                return !tab.isRunActive(run);
            },
            60000);
        // One more pass delivers events queued as the run ended, so a second completion or a late
        // entry would already show when the test counts them.
        QCoreApplication::processEvents();
        return done;
    }
    // Drops the command entry, so index 0 is the brew entry and index 1, if present, is the output
    // that follows it.
    QList<HistoryEntry> entries() const { return tab.session().history().mid(1); }
};

} // namespace

TEST(BrewRuns, InstallKeepsOneEntryFromProgressToResult)
{
    FakeBrew brew;
    // A key is the call's words joined with underscores. A short key also covers longer calls:
    // list answers the list --formula call counted below.
    brew.answer(u"list"_qs, u"jq\n"_qs);
    // The two 0.4 second sleeps hold each phase long enough for the polling in finish() to catch
    // it. The warning goes to standard error, which must end up in an entry of its own and not in
    // the result.
    brew.script(u"install_wget"_qs, uR"(echo "==> Fetching wget"; sleep 0.4
echo "==> Pouring wget--1.21.4.x86_64_linux.bottle.tar.gz"; sleep 0.4
echo "🍺  /home/linuxbrew/.linuxbrew/Cellar/wget/1.21.4: 91 files, 4.3MB"
echo "Warning: wget is already linked" >&2)"_qs);

    BrewLine line;
    bool loaded = false;
    // Fills the installed cache before the install, so that its absence afterwards proves the
    // install dropped it and not that it was never there.
    line.service.installedPackages(nullptr, [&](const QSet<QString> &) { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    ASSERT_TRUE(line.service.hasInstalledCache());

    line.start(u"install"_qs, u"brew install wget"_qs);
    ASSERT_TRUE(line.finish());
    const auto entries = line.entries();
    // Two entries mean the result took the place of the progress entry instead of being appended
    // after it; the second is the text from standard error.
    ASSERT_EQ(entries.size(), 2);
    const auto first = decodeRecord<BrewProgressData>(line.seen.first());
    ASSERT_TRUE(first);
    // This state comes from the note() in start(), before any brew output can have been processed,
    // so its content is fixed: progress 0.1 and no phase line yet.
    EXPECT_EQ(*first, (BrewProgressData{u"install"_qs, u"Starting..."_qs, 0.1, false, {}}));
    QStringList phases;
    // States at 0.5 carry a phase taken from brew's output with the arrow removed: "==> Fetching
    // wget" becomes "Fetching wget". Other contents, the final result among them, are skipped by
    // the decode or by the progress value.
    for (const QString &content : line.seen) {
        if (const auto progress = decodeRecord<BrewProgressData>(content); progress && progress->progress == 0.5)
            phases << progress->status;
    }
    // Either phase is enough, because polling may miss one of them on a slow machine.
    EXPECT_TRUE(phases.contains(u"Fetching wget"_qs) || phases.contains(u"Pouring wget--1.21.4.x86_64_linux.bottle.tar.gz"_qs))
        << phases.join(u" | "_qs).toStdString();

    const auto result = recordOf<EntryType::brewResultUI>(entries[0]);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.newFormulae, QStringList{u"wget"_qs});
    EXPECT_EQ(result.message, u"Installed wget."_qs);
    EXPECT_EQ(entries[1].type, EntryType::output);
    EXPECT_EQ(entries[1].content, u"Warning: wget is already linked\n"_qs);
    EXPECT_EQ(line.tab.exitCodeOf(line.run), 0);
    EXPECT_EQ(line.tab.completionCount(line.run), 1);

    // One install posts one change and empties the cache, yet brew has still been asked for its
    // formulae only once: the run does not refill the cache by itself.
    EXPECT_EQ(line.changesPosted, 1);
    EXPECT_FALSE(line.service.hasInstalledCache());
    EXPECT_EQ(brew.count(u"list --formula"_qs), 1);
    loaded = false;
    // The next question finds no cache and goes back to brew, which raises the count from 1 to 2.
    line.service.installedPackages(nullptr, [&](const QSet<QString> &) { loaded = true; });
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    EXPECT_EQ(brew.count(u"list --formula"_qs), 2);
}

TEST(BrewRuns, FailuresAreFailedResults)
{
    struct Case
    {
        const char *name;
        QString line;
        int exitCode;
        QString errorStart;
    };
    FakeBrew brew;
    // The arguments after the key are standard output, standard error and exit code, so this
    // install prints nothing on standard output and ends with 1.
    brew.answer(u"install_nosuch"_qs, {}, u"Error: No available formula with the name \"nosuch\".\n"_qs, 1);
    brew.answer(u"install_--cask_firefox"_qs, {},
                u"Error: Installing casks is supported only on macOS\n"_qs, 1);
    for (const Case &c : {Case{"nosuch", u"brew install nosuch"_qs, 1, u"Error: No available formula"_qs},
                          Case{"caskOnLinux", u"brew install --cask firefox"_qs, 1, u"Error: Installing casks"_qs}}) {
        SCOPED_TRACE(c.name);
        // A new BrewLine per case gives each command a fresh tab and history, so index 0 is always
        // this case's own entry.
        BrewLine line;
        line.start(u"install"_qs, c.line);
        ASSERT_TRUE(line.finish());
        const auto entries = line.entries();
        ASSERT_EQ(entries.size(), 2);
        const auto result = recordOf<EntryType::brewResultUI>(entries[0]);
        EXPECT_FALSE(result.success);
        // The message is made of the operation and the exit code alone; brew's own explanation
        // stays in the second entry, checked below.
        EXPECT_EQ(result.message, u"brew install failed with exit code 1."_qs);
        EXPECT_TRUE(result.newFormulae.isEmpty());
        EXPECT_TRUE(entries[1].content.startsWith(c.errorStart)) << entries[1].content.toStdString();
        EXPECT_EQ(line.tab.exitCodeOf(line.run), c.exitCode);
    }

    // No brew at all: the shell's words and 127, never "Installation complete.".
    QFile::remove(brew.binPath() + u"/brew"_qs);
    // The 127 is the shell's code for a command it cannot find, so this part needs a PATH on which
    // the removed fake was the only brew.
    BrewLine missing;
    missing.start(u"install"_qs, u"brew install wget"_qs);
    ASSERT_TRUE(missing.finish());
    const auto entries = missing.entries();
    ASSERT_EQ(entries.size(), 2);
    const auto result = recordOf<EntryType::brewResultUI>(entries[0]);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, u"brew install failed with exit code 127."_qs);
    EXPECT_TRUE(entries[1].content.contains(u"command not found"_qs)) << entries[1].content.toStdString();
    EXPECT_EQ(missing.tab.exitCodeOf(missing.run), 127);
}

// The operation name and the typed line are passed separately, and each row checks that the
// operation chooses the parser and the message while the line is what actually runs.
TEST(BrewRuns, EachOperationParsesItsOwnOutput)
{
    struct Case
    {
        const char *name;
        QString operation;
        QString line;
        // The fake's key follows the typed words, not the operation: "brew remove wget" is an
        // uninstall to the app but still reaches brew as remove.
        QString key;
        QString output;
        QString message;
        // How many brewPackagesChanged posts are expected: one for install and uninstall, none for
        // update, upgrade and cleanup.
        int posts;
    };
    // The upgrade count comes from the output, where one "1.21.3 -> 1.21.4" line gives "Upgraded 1
    // packages." The last row installs a package with "update" in its name, which must still be
    // reported as an install and not as a Homebrew update.
    const Case cases[] = {
        {"update", u"update"_qs, u"brew update"_qs, u"update"_qs, u"==> New Formulae\nzizmor\n"_qs,
         u"Homebrew updated successfully."_qs, 0},
        {"upgrade", u"upgrade"_qs, u"brew upgrade"_qs, u"upgrade"_qs, u"wget 1.21.3 -> 1.21.4\n"_qs,
         u"Upgraded 1 packages."_qs, 0},
        {"cleanup", u"cleanup"_qs, u"brew cleanup -s"_qs, u"cleanup"_qs,
         u"==> This operation has freed approximately 12MB of disk space.\n"_qs, u"Cleanup complete."_qs, 0},
        {"uninstall", u"uninstall"_qs, u"brew remove wget"_qs, u"remove"_qs,
         u"Uninstalling /home/linuxbrew/.linuxbrew/Cellar/wget/1.21.4... (91 files)\n"_qs, u"Uninstalled wget."_qs, 1},
        {"installOfANameWithUpdate", u"install"_qs, u"brew install foo-updater"_qs, u"install"_qs,
         u"🍺  /home/linuxbrew/.linuxbrew/Cellar/foo-updater/2.0: 3 files\n"_qs, u"Installed foo-updater."_qs, 1},
    };
    FakeBrew brew;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        brew.answer(c.key, c.output);
        BrewLine line;
        line.start(c.operation, c.line);
        ASSERT_TRUE(line.finish());
        // Nothing was written to standard error, so no output entry follows the result.
        ASSERT_EQ(line.entries().size(), 1);
        const auto result = recordOf<EntryType::brewResultUI>(line.entries()[0]);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(line.changesPosted, c.posts);
        EXPECT_EQ(line.tab.exitCodeOf(line.run), 0);
    }
}

TEST(BrewRuns, InterruptEndsTheGroupAndFailsTheEntryOnce)
{
    FakeBrew brew;
    // The success line comes after the sleep, so it is never printed when the interrupt works; the
    // result then has to come from the exit code.
    brew.script(u"install_slow"_qs, u"echo '==> Fetching slow'; sleep 60.917; echo '🍺  /x/Cellar/slow/1: 1 file'"_qs);
    // A duration of its own: other tests run their own sleeps at the same time.
    BrewLine line;
    line.start(u"install"_qs, u"brew install slow"_qs);
    // Waiting for the phase puts the interrupt in the middle of the sleep. Calling seen.last() is
    // valid at once because start() has already noted the first state.
    ASSERT_TRUE(waitUntil([&] {
        line.note();
        return line.seen.last().contains(u"Fetching slow"_qs);
    }));
    // Shows that the sleep can be found while it runs; without this, the later check that it is
    // gone would also pass for a process that never started.
    ASSERT_TRUE(processRuns({u"sleep"_qs, u"60.917"_qs}));
    line.tab.interrupt(line.run);
    ASSERT_TRUE(line.finish());
    // The sleep is a child of the brew script, so its disappearance shows that the signal reached
    // the whole process group and not just the shell.
    EXPECT_TRUE(waitUntil([] { return !processRuns({u"sleep"_qs, u"60.917"_qs}); }));
    // value(0) yields a default entry when the list is empty, so polling cannot index out of
    // range.
    EXPECT_TRUE(waitUntil([&] { return line.entries().value(0).type == EntryType::brewResultUI; }));
    const auto result = recordOf<EntryType::brewResultUI>(line.entries().value(0));
    EXPECT_FALSE(result.success);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a command ended by an interrupt.
    EXPECT_EQ(result.message, u"brew install failed with exit code 130."_qs);
    QCoreApplication::processEvents();
    EXPECT_EQ(line.tab.exitCodeOf(line.run), 130);
    EXPECT_EQ(line.tab.completionCount(line.run), 1);

    // Closing the tab ends the run's processes and writes nothing more.
    BrewLine closing;
    closing.start(u"install"_qs, u"brew install slow"_qs);
    // The first sleep was confirmed gone above, so the one found here belongs to this second run.
    ASSERT_TRUE(waitUntil([] { return processRuns({u"sleep"_qs, u"60.917"_qs}); }));
    closing.tab.close();
    EXPECT_TRUE(waitUntil([] { return !processRuns({u"sleep"_qs, u"60.917"_qs}); }));
    QCoreApplication::processEvents();
    // The entry keeps the progress state it had when the tab closed, and the run is never reported
    // as complete.
    EXPECT_EQ(closing.entries().value(0).type, EntryType::brewProgressUI);
    EXPECT_EQ(closing.tab.completionCount(closing.run), 0);
}

TEST(BrewList, DetailsInBatchesOfFiftyWithCheckedNames)
{
    FakeBrew brew;
    QStringList names;
    // Zero-padded to three digits, giving f001 to f120, so that a name's number can be matched to
    // its place in the list.
    for (int i = 1; i <= 120; ++i)
        names << u"f%1"_qs.arg(i, 3, 10, QChar(u'0'));
    // The hostile name is placed after f060, which makes it index 60 and shifts the rest by one:
    // f061 is index 61 and f120 is index 120.
    brew.answer(u"list_--formula"_qs, names.mid(0, 60).join(u'\n') + u"\nfoo;touch x\n"_qs + names.mid(60).join(u'\n'));
    // A failing cask listing does not fail the command: casks stay empty and the run still exits
    // 0, as checked below.
    brew.answer(u"list_--cask"_qs, {}, u"Error: Cask is unsupported on Linux\n"_qs, 1);
    // Every name gets a formula object, except in the batch that holds f070:
    // that one prints no JSON at all.
    brew.script(u"info"_qs, uR"(shift 2
for n in "$@"; do [ "$n" = f070 ] && { echo "Error: broken tap" >&2; exit 1; }; done
printf '{"formulae":['; sep=
for n in "$@"; do printf '%s{"name":"%s","versions":{"stable":"1.0"},"installed":[{"version":"0.9"}]}' "$sep" "$n"; sep=,; done
printf '],"casks":[]}\n')"_qs);

    BrewLine line;
    line.start(u"list"_qs, u"brew list"_qs);
    ASSERT_TRUE(line.finish());
    ASSERT_EQ(line.entries().size(), 1);
    const auto list = recordOf<EntryType::brewListUI>(line.entries()[0]);
    // 120 ordinary names plus the one that fails the name check; that one is still listed, only
    // without details.
    EXPECT_EQ(list.totalCount, 121);
    ASSERT_EQ(list.packages.size(), 121);
    EXPECT_TRUE(list.casks.isEmpty());
    // The version shown is the installed 0.9, not the stable 1.0 that the same JSON object offers.
    EXPECT_EQ(list.packages[0], (BrewInstalledPackage{u"f001"_qs, u"0.9"_qs, {}, {}, false}));
    EXPECT_EQ(list.packages[60], (BrewInstalledPackage{u"foo;touch x"_qs, {}, {}, {}, false}));
    // The batches are f001 to f050, f051 to f100 and f101 to f120. f061 shares the second with
    // f070, so it loses its version, while f120 in the third keeps 0.9: one failed batch does not
    // stop the next.
    EXPECT_EQ(list.packages[61].name, u"f061"_qs);
    EXPECT_EQ(list.packages[61].version, u""_qs); // its batch printed no JSON
    EXPECT_EQ(list.packages[120].version, u"0.9"_qs);
    EXPECT_EQ(line.tab.exitCodeOf(line.run), 0);

    QList<int> batchSizes;
    for (const QString &call : brew.calls()) {
        if (call.startsWith(u"info --json=v2 "_qs)) {
            EXPECT_FALSE(call.contains(u"foo"_qs)) << call.toStdString();
            EXPECT_FALSE(call.contains(u"--cask"_qs));
            // Two words are the subcommand and --json=v2, so a full batch is 52 words and counts
            // as 50 names.
            batchSizes << int(call.split(u' ', Qt::SkipEmptyParts).size() - 2);
        }
    }
    EXPECT_EQ(batchSizes, (QList<int>{50, 50, 20}));
    // Had a shell run "touch x", the file would appear in the tab's folder or in the test's own
    // working directory, so both are checked.
    EXPECT_FALSE(QFile::exists(line.folder.filePath(u"x"_qs)));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(u"x"_qs)));
}

TEST(BrewList, FailedAndEmptyListings)
{
    {
        // Each half has its own block, so the first fake brew is gone before the second is put in
        // place.
        FakeBrew brew;
        brew.answer(u"list_--formula"_qs, {}, u"Error: Homebrew is not set up\n"_qs, 1);
        BrewLine line;
        line.start(u"list"_qs, u"brew ls"_qs);
        ASSERT_TRUE(line.finish());
        ASSERT_EQ(line.entries().size(), 1);
        // A failed formula listing leaves a finished progress record carrying brew's error without
        // its newline. The exit code is passed on, and the cask listing is not even attempted.
        const auto failed = recordOf<EntryType::brewProgressUI>(line.entries()[0]);
        EXPECT_EQ(failed.error, u"Error: Homebrew is not set up"_qs);
        EXPECT_TRUE(failed.isComplete);
        EXPECT_EQ(line.tab.exitCodeOf(line.run), 1);
        EXPECT_EQ(brew.count(u"list --cask"_qs), 0);
    }
    {
        FakeBrew brew;
        // One blank line answers both listings. It must not count as a package with an empty name,
        // and with no names there is nothing to ask info about.
        brew.answer(u"list"_qs, u"\n"_qs);
        BrewLine line;
        line.start(u"list"_qs, u"brew list"_qs);
        ASSERT_TRUE(line.finish());
        const auto list = recordOf<EntryType::brewListUI>(line.entries().value(0));
        EXPECT_EQ(list, BrewListData{});
        for (const QString &call : brew.calls())
            EXPECT_FALSE(call.startsWith(u"info"_qs)) << call.toStdString();
    }
}

TEST(BrewService, CachesOnlyWhatExitedZero)
{
    FakeBrew brew;
    BrewService service(&environment());
    QObject context;
    int answers = 0;
    QSet<QString> installed;
    // Comparing the count with its earlier value works whether the callback runs inside the call,
    // as a cached answer may, or later from the event loop.
    const auto ask = [&] {
        const int before = answers;
        service.installedPackages(&context, [&](const QSet<QString> &names) {
            installed = names;
            ++answers;
        });
        return waitUntil([&] { return answers > before; });
    };

    // Half of the listing fails: the names that did arrive are still handed over, but the set is
    // not cached, so two questions cost two formula calls.
    brew.answer(u"list_--formula"_qs, {}, u"Error: boom\n"_qs, 1);
    brew.answer(u"list_--cask"_qs, u"firefox\n"_qs);
    ASSERT_TRUE(ask());
    EXPECT_EQ(installed, QSet<QString>{u"firefox"_qs});
    ASSERT_TRUE(ask());
    EXPECT_EQ(brew.count(u"list --formula"_qs), 2); // the failure was not kept

    brew.answer(u"list_--formula"_qs, u"git\nwget\n"_qs);
    ASSERT_TRUE(ask());
    ASSERT_TRUE(ask());
    EXPECT_EQ(installed, (QSet<QString>{u"git"_qs, u"wget"_qs, u"firefox"_qs}));
    // Four questions, three calls: two after the failure and one that succeeded, and the fourth
    // was answered from the cache.
    EXPECT_EQ(brew.count(u"list --formula"_qs), 3);

    QList<BrewSearchResult> found;
    bool searched = false;
    const auto search = [&](const QString &query) {
        searched = false;
        service.search(query, &context, [&](const QList<BrewSearchResult> &results) {
            found = results;
            searched = true;
        });
        return waitUntil([&] { return searched; });
    };
    // A blank query still calls back, with an empty list, so a waiting caller is not left hanging.
    ASSERT_TRUE(search(u"  \n"_qs));
    EXPECT_TRUE(found.isEmpty());
    brew.answer(u"search_wget"_qs, u"==> Formulae\nwget\nwget2\n"_qs);
    // Surrounding white space is removed before the lookup, so this query and the plain one share
    // a cache entry and brew searches once.
    ASSERT_TRUE(search(u" wget\n"_qs));
    ASSERT_TRUE(search(u"wget"_qs));
    EXPECT_EQ(found.size(), 2);
    // wget is marked installed because it is in the set of names loaded above.
    EXPECT_TRUE(found[0].isInstalled);
    EXPECT_EQ(brew.count(u"search wget"_qs), 1);

    std::optional<BrewPackageDetail> detail;
    bool described = false;
    const auto info = [&](const QString &name, bool cask) {
        described = false;
        service.packageInfo(name, cask, &context, [&](const std::optional<BrewPackageDetail> &d) {
            detail = d;
            described = true;
        });
        return waitUntil([&] { return described; });
    };
    // As with the listing, a failed info call is not remembered, and asking twice reaches brew
    // twice.
    brew.answer(u"info_--json=v2_nosuch"_qs, {}, u"Error: No available formula\n"_qs, 1);
    ASSERT_TRUE(info(u"nosuch"_qs, false));
    ASSERT_TRUE(info(u"nosuch"_qs, false));
    EXPECT_FALSE(detail);
    EXPECT_EQ(brew.count(u"info --json=v2 nosuch"_qs), 2);
    // A name that fails the check gets an empty answer without brew being called at all, which the
    // call log confirms.
    ASSERT_TRUE(info(u"x;touch y"_qs, false));
    EXPECT_FALSE(detail);
    for (const QString &call : brew.calls())
        EXPECT_FALSE(call.contains(u"touch"_qs));
    // For a cask the name is read from token and the call gains --cask; after one success the
    // second question is answered from the cache.
    brew.answer(u"info_--json=v2_--cask_firefox"_qs, uR"({"casks":[{"token":"firefox","version":"120"}]})"_qs);
    ASSERT_TRUE(info(u"firefox"_qs, true));
    ASSERT_TRUE(info(u"firefox"_qs, true));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->version, u"120"_qs);
    EXPECT_EQ(brew.count(u"info --json=v2 --cask firefox"_qs), 1);

    // Resetting also forgets searches, so the same query runs again and the count goes from 1 to
    // 2.
    service.resetCaches();
    ASSERT_TRUE(search(u"wget"_qs));
    EXPECT_EQ(brew.count(u"search wget"_qs), 2);
}
