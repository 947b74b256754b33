// The AI turn: the reply marker parser alone (a reply without markers, one
// long markdown block, 500 small blocks, a long Swift block whose end comes
// last; 200 KB in 5,000 pieces and 400 KB in 10,000), and a whole turn into a
// fake tab while a 1 MB reply of markdown with fenced blocks streams at about
// 1,000 pieces a second: maxStallMs is the longest gap between ticks of a
// 1 ms main-thread timer, lastEntryMs the time until the command completed.
#include "ai/AIAccount.h"
#include "ai/AIService.h"
#include "ai/AITurn.h"
#include "ai/ReplyMarkers.h"
#include "platform/NetworkPolicy.h"

#include "../tests/ai/ChatBackend.h"
#include "FakeTabContext.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

enum Case { noMarkers, longMarkdown, smallBlocks, longSwift };

QString replyOf(Case which, qsizetype bytes)
{
    const QString line = u"words and more words in a line of reply text\n"_qs;
    QString body;
    switch (which) {
    case noMarkers:
    case longMarkdown:
    case longSwift:
        while (body.size() < bytes)
            body += line;
        if (which == longMarkdown)
            return u"__MARKDOWN_START__"_qs + body + u"__MARKDOWN_END__"_qs;
        if (which == longSwift)
            return u"__SWIFT_CODE_START__"_qs + body + u"__SWIFT_CODE_END__"_qs;
        return body;
    case smallBlocks: {
        const qsizetype blocks = 500 * bytes / (200 * 1024);
        const qsizetype each = bytes / blocks;
        QString block = u"__MARKDOWN_START__"_qs;
        while (block.size() < each - 16)
            block += u'x';
        block += u"__MARKDOWN_END__"_qs;
        for (qsizetype i = 0; i < blocks; ++i)
            body += block;
        return body;
    }
    }
    return body;
}

void BM_MarkerParser(benchmark::State &state)
{
    const auto which = Case(state.range(0));
    const qsizetype bytes = state.range(1) * 1024;
    const qsizetype pieces = state.range(2);
    const QString reply = replyOf(which, bytes);
    const qsizetype size = reply.size() / pieces + 1;
    // The waiting Swift block prints a line per piece; keep it off the table.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    std::freopen("/dev/null", "w", stdout);
    for (auto _ : state) {
        ReplyMarkerParser parser;
        qsizetype effects = 0;
        for (qsizetype at = 0; at < reply.size(); at += size)
            effects += parser.append(QStringView(reply).mid(at, size)).size();
        effects += parser.finish().size();
        benchmark::DoNotOptimize(effects);
    }
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
}
BENCHMARK(BM_MarkerParser)
    ->ArgNames({"case", "KB", "pieces"})
    ->Args({noMarkers, 200, 5000})->Args({noMarkers, 400, 10000})
    ->Args({longMarkdown, 200, 5000})->Args({longMarkdown, 400, 10000})
    ->Args({smallBlocks, 200, 5000})->Args({smallBlocks, 400, 10000})
    ->Args({longSwift, 200, 5000})->Args({longSwift, 400, 10000})
    ->Args({longMarkdown, 800, 20000})->Args({longMarkdown, 1600, 40000})
    ->Unit(benchmark::kMillisecond);

struct SignedIn final : AIAccount
{
    bool isAuthenticated() const override { return true; }
    void isTokenExpired(std::function<void(bool)> done) const override { done(false); }
    void refreshSession(std::function<void(std::optional<AuthError>)> done) override { done(std::nullopt); }
    void accessToken(std::function<void(std::optional<QString>)> done) const override { done(u"token"_qs); }
};

void BM_StreamedTurn(benchmark::State &state)
{
    Test::ChatBackend backend;
    QTemporaryDir config;
    QFile file(config.filePath(u"pemrox.conf"_qs));
    file.open(QIODevice::WriteOnly);
    file.write(("API_BASE_URL=" + backend.baseURL() + u"\nX_API_KEY=bench\n"_qs).toUtf8());
    file.close();
    setenv("PEMROX_CONFIG_FILE", QFile::encodeName(file.fileName()).constData(), 1);
    NetworkPolicy::setLoopbackAllowedForTesting(true);

    // Blocks of about 1 KB, each paragraphs between fenced blocks: the open
    // entry grows with each paragraph.
    QString block = u"__MARKDOWN_START__"_qs;
    while (block.size() < 1000)
        block += u"A paragraph of streamed markdown text with **bold** words.\n\n```swift\nlet x = 1\n```\n"_qs;
    block += u"__MARKDOWN_END__\n"_qs;
    QString reply;
    while (reply.size() < 1024 * 1024)
        reply += block;
    backend.setReply({.pieces = Test::ChatBackend::streamLines(reply, 1024), .delayMs = 1});

    SignedIn account;
    const AIService service(AIService::Environment{&account, {}, {}, {}});
    double stall = 0;
    double lastEntry = 0;
    double stallAt = 0;
    for (auto _ : state) {
        Test::FakeTabContext tab;
        AITurn &turn = AITurn::of(tab);
        turn.setSender([&](ChatMessage message, QObject *parent) { return service.sendChatMessage(std::move(message), parent); });
        StallMeter meter;
        const CommandRun run = tab.beginCommand(u"/ai bench"_qs);
        turn.start(run, u"bench"_qs, std::nullopt, std::nullopt);
        while (!tab.exitCodeOf(run))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        lastEntry = std::max(lastEntry, meter.elapsedNs() / 1e6);
        if (meter.longestNs() / 1e6 > stall) {
            stall = meter.longestNs() / 1e6;
            stallAt = meter.longestFromNs() / 1e6;
        }
        if (tab.exitCodeOf(run) != 0 || tab.session().history().size() < 100)
            std::abort();
    }
    state.counters["maxStallMs"] = stall;
    state.counters["lastEntryMs"] = lastEntry;
    // When the longest stall began, from the start of the turn.
    state.counters["stallAtMs"] = stallAt;
    NetworkPolicy::setLoopbackAllowedForTesting(false);
}
BENCHMARK(BM_StreamedTurn)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
