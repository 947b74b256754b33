// Markdown of a streaming AI reply is parsed again after every chunk: the parse
// must stay linear in the reply's length.
#include "session/Markdown.h"

#include <benchmark/benchmark.h>

using namespace Pemrox;

namespace {

QString reply(int sections)
{
    QString text;
    for (int i = 0; i < sections; ++i) {
        text += u"## Step %1\n\nSome explanation of the step that runs over a line and\ncontinues here.\n\n"_qs.arg(i);
        text += u"- first point\n- second point\n\n1. one\n2. two\n\n> a quote\n\n```sh\necho hello\nls -la\n```\n\n---\n"_qs;
    }
    return text;
}

void parseReply(benchmark::State &state)
{
    const QString text = reply(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(parseMarkdownBlocks(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

} // namespace

BENCHMARK(parseReply)->Arg(10)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
