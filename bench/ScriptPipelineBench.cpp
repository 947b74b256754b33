// The generated-code pipeline on large and adversarial scripts: normalizer
// plus assembly, interception and checks on 2,000 and 10,000 lines, and
// inputs that only the match limits end.
#include "ai/CodePermissionChecks.h"
#include "ai/DisplayCallInterception.h"
#include "ai/Regex.h"
#include "ai/SwiftCodeNormalizer.h"
#include "ai/SwiftScriptAssembly.h"

#include <benchmark/benchmark.h>

using namespace Pemrox;

namespace {

// A damaged generated script of `lines` lines: narration, one-liners,
// semicolons, broken literals, table calls.
QString script(int lines)
{
    static const QString block[] = {
        u"// Step 1: read the files"_qs,
        u"let names = try fm.contentsOfDirectory(atPath: desktopPath); var total = 0"_qs,
        u"for name in names { let size = getFileSize(desktopPath + \"/\" + name) total += 1 print(size) }"_qs,
        u"if total > 0 { print(\"Found \\(total) files\") } else { print(\"none\") }"_qs,
        u"let text = \"\"\"Say \"hi\" now\"\"\""_qs,
        u"print(\"broken"_qs,
        u"literal\")"_qs,
        u"displayTable(headers: [\"Name\", \"Size\"], rows: [[\"a\", \"1\"], [\"b\", \"2\"]])"_qs,
        u"    let indented = 1      print(indented)"_qs,
        u"browserWait(seconds: 2)"_qs,
    };
    QStringList out;
    for (int i = 0; i < lines; ++i)
        out.append(block[i % std::size(block)]);
    return out.join(u'\n');
}

void quiet()
{
    setRegexDiagnosticSink({});
}

void BM_NormalizeAndAssemble(benchmark::State &state)
{
    quiet();
    const QString code = script(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(buildSwiftScript(code));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NormalizeAndAssemble)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_InterceptAndCheck(benchmark::State &state)
{
    quiet();
    const QString code = script(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(checkGeneratedCode(code, CodePermissions{}));
        benchmark::DoNotOptimize(interceptDisplayCalls(code));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_InterceptAndCheck)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

// Adversarial inputs, each through the whole pipeline.
QString adversarial(int which)
{
    switch (which) {
    case 0: {
        // Long blank runs: every start of a blank-led rule scans to the end.
        QString line;
        while (line.size() < 100 * 1024)
            line += QString(1000, u' ') + u"}{"_qs;
        return line;
    }
    case 1: {
        QString call = u"displayTable(headers: [], rows: [["_qs;
        // Blank runs around the optional commas give the nested quantifier
        // exponentially many ways to fail.
        while (call.size() < 50 * 1024)
            call += u"[\"x\"]      "_qs;
        return call;
    }
    default:
        return QString(10000, u'"');
    }
}

void BM_Adversarial(benchmark::State &state)
{
    quiet();
    const QString code = adversarial(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildSwiftScript(code));
        benchmark::DoNotOptimize(interceptDisplayCalls(code));
        benchmark::DoNotOptimize(checkGeneratedCode(code, CodePermissions{}));
    }
}
// 0: 100 KB of blanks and braces; 1: 50 KB unclosed table call; 2: 10,000 double quotes.
BENCHMARK(BM_Adversarial)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
