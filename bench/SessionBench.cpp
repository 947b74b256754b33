// History appends and updates by id: the cost per operation must not grow with
// the length of the history (compare the 10k and 100k rows).
#include "session/ShellSession.h"

#include <benchmark/benchmark.h>

using namespace Pemrox;

namespace {

ShellSession filled(int count, QStringList &ids)
{
    ShellSession session(u"/tmp"_qs);
    for (int i = 0; i < count; ++i) {
        if (i % 10 == 0)
            session.appendCommandEntry(u"echo"_qs);
        else
            session.appendOutputEntry(u"line\n"_qs);
        ids.push_back(session.history().back().id);
    }
    return session;
}

void appendEntries(benchmark::State &state)
{
    const auto count = int(state.range(0));
    for (auto _ : state) {
        ShellSession session(u"/tmp"_qs);
        for (int i = 0; i < count; ++i)
            session.appendOutputEntry(u"line\n"_qs);
        benchmark::DoNotOptimize(session.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void updateById(benchmark::State &state)
{
    QStringList ids;
    auto session = filled(int(state.range(0)), ids);
    qsizetype i = 0;
    for (auto _ : state) {
        // spread over the whole history, early entries included
        session.updateEntryContent(ids[(i * 7919) % ids.size()], u"changed\n"_qs);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void finishCommand(benchmark::State &state)
{
    QStringList ids;
    auto session = filled(int(state.range(0)), ids);
    for (int i = 0; i < 99; ++i)
        session.appendOutputEntry(u"tail\n"_qs);
    for (auto _ : state)
        session.finishCommand(0);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(appendEntries)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(updateById)->Arg(10'000)->Arg(100'000);
BENCHMARK(finishCommand)->Arg(10'000)->Arg(100'000);

BENCHMARK_MAIN();
