// The work completion does on the main thread per keystroke or Tab: the "@"
// listing and Tab path completion in a folder of N entries, and a command-name
// lookup in a filled cache.
#include "commands/CommandCompletionService.h"
#include "commands/FocusManager.h"
#include "commands/PathCompletionService.h"
#include "commands/TabCompletion.h"
#include "platform/UserDefaults.h"
#include "terminal/TerminalViewModel.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// A temporary folder in which each index divisible by ten becomes a subfolder and the rest empty
// files: 1000 entries give 100 folders and 900 files. QTemporaryDir deletes it all on destruction,
// so the object must outlive the timed loop.
struct BigFolder
{
    QTemporaryDir dir;
    explicit BigFolder(int entries)
    {
        for (int i = 0; i < entries; ++i) {
            if (i % 10 == 0) {
                QDir(dir.path()).mkdir(u"folder-%1"_qs.arg(i));
            } else {
                // Opening for writing is enough to create the entry; the destructor closes it at
                // the end of each pass.
                QFile file(dir.filePath(u"file-%1.txt"_qs.arg(i)));
                file.open(QIODevice::WriteOnly);
            }
        }
    }
};

// Setup stays outside the timed loop. Of 1000 entries, 100 names start with "file-1": file-1, nine
// from 11 to 19 and 90 from 101 to 199, as multiples of ten are folders.
void mentionListing(benchmark::State &state)
{
    BigFolder folder(int(state.range(0)));
    QTemporaryDir settingsDir;
    UserDefaults defaults(settingsDir.filePath(u"settings.json"_qs));
    TerminalViewModel tab{ShellSession(folder.dir.path()), &defaults};
    FocusManager focus;
    CommandCompletionService names(QStringList{});
    TabCompletion &completion = installCompletion(tab, focus, names);
    for (auto _ : state)
        benchmark::DoNotOptimize(completion.mentionPathRows(u"file-1"_qs));
    // Counts folder entries, not calls, so the rates for 1000 and 10000 compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(mentionListing)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The fragment "fi" begins each file name but no "folder-" name. Resolving it is timed along with
// the listing.
void tabPathCompletion(benchmark::State &state)
{
    BigFolder folder(int(state.range(0)));
    const PathCompletionService service;
    const QString root = folder.dir.path();
    for (auto _ : state) {
        const auto resolved = PathCompletionService::resolvePathFragment(u"fi"_qs, root);
        benchmark::DoNotOptimize(service.completions(resolved.folderPath, resolved.namePrefix, u"fi"_qs, root, false));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(tabPathCompletion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void commandNameLookup(benchmark::State &state)
{
    CommandCompletionService service;
    // Pumps events until the first cache update is recorded, so the loop below doesn't time an
    // unfilled cache.
    while (!service.lastCacheUpdate())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    state.counters["cached"] = double(service.cachedCommands().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(service.commandCompletions(u"g"_qs));
}
BENCHMARK(commandNameLookup)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
