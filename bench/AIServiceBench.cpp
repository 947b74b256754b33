// The AI chat client: a streamed reply into a counting callback against a
// bare QNetworkReply read of the same body (1 MB and 4 MB in event lines),
// the context text of a large folder built off the main thread, and a 5 MB
// attachment read off the main thread. maxStallMs is the longest gap between
// ticks of a 1 ms main-thread timer while the work runs.
#include "ai/AIAccount.h"
#include "ai/AIService.h"
#include "ai/FileAttachments.h"
#include "ai/ReplyLines.h"
#include "ai/SystemContext.h"
#include "platform/NetworkPolicy.h"
#include "tab/BuiltinOutcome.h"

#include "../tests/support/LoopbackServer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// An account that is signed in, with a token that never expires. Each method calls done before it
// returns, so no time goes into waiting for a session.
struct SignedIn final : AIAccount
{
    bool isAuthenticated() const override { return true; }
    void isTokenExpired(std::function<void(bool)> done) const override { done(false); }
    void refreshSession(std::function<void(std::optional<AuthError>)> done) override { done(std::nullopt); }
    void accessToken(std::function<void(std::optional<QString>)> done) const override { done(u"token"_qs); }
};

// Event lines of 100 bytes each.
std::string eventBody(int lines)
{
    // A line is 15 bytes up to the text, 83 of text and 2 to close, which makes 100, plus the
    // newline. 10,000 lines are therefore 1,010,000 bytes.
    std::string body;
    const std::string text(83, 'x');
    for (int i = 0; i < lines; ++i)
        body += "data: {\"text\":\"" + text + "\"}\n";
    return body;
}

// The local chat server and the settings that point the client at it. A request is answered with
// as many lines as the lines field holds at that moment, so a benchmark sets it before its first
// request.
struct Backend
{
    Backend()
    {
        http.server().Post("/api/chat/terminal", [this](const httplib::Request &, httplib::Response &response) {
            const std::string body = eventBody(lines);
            // The provider runs after the handler has returned, so it holds its own copy of the
            // body. It writes everything in one call: 1,010,000 bytes go out as 61 full pieces and
            // one of 10,576.
            response.set_chunked_content_provider("text/event-stream", [body](size_t, httplib::DataSink &sink) {
                for (std::size_t at = 0; at < body.size(); at += 16384)
                    sink.write(body.data() + at, std::min<std::size_t>(16384, body.size() - at));
                sink.done();
                return true;
            });
        });
        http.start();
        // The file needs the server's address, so it is written after start(), and it is closed
        // before the variable names it so that the text is on disk.
        QFile file(config.filePath(u"pemrox.conf"_qs));
        file.open(QIODevice::WriteOnly);
        file.write(("API_BASE_URL=" + http.url() + u"\nX_API_KEY=bench\n"_qs).toUtf8());
        file.close();
        setenv("PEMROX_CONFIG_FILE", QFile::encodeName(file.fileName()).constData(), 1);
        NetworkPolicy::setLoopbackAllowedForTesting(true);
    }
    int lines = 0;
    // Removes its folder when destroyed, so it has to live as long as the settings file is needed.
    // http comes last and is thus destroyed first, while the fields its handler reads still exist.
    QTemporaryDir config;
    Test::LoopbackServer http;
};

Backend &backend()
{
    // Built on the first call. The streaming benchmarks call backend() before they create a
    // Service, so the variable and the loopback permission are in place by then.
    static Backend instance;
    return instance;
}

// Takes the flag by reference, as a handler run by processEvents() changes it. There is no time
// limit, so the awaited work must reach its done callback, and on this thread.
void waitFor(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Runs start(done) and the event loop until done; the longest main-thread gap in ms.
double longestStallMs(const std::function<void(std::function<void()>)> &start)
{
    bool done = false;
    // Created before start() runs, so that whatever start() does on the main thread itself is
    // measured too.
    StallMeter meter;
    start([&done] { done = true; });
    waitFor(done);
    return meter.longestMs();
}

// One streamed call into a counting callback.
void streamOnce(const AIService &service, qint64 &chunks)
{
    bool done = false;
    ChatMessage message;
    message.message = u"bench"_qs;
    message.onChunk = [&chunks](const QString &) { ++chunks; };
    AIChatCall *call = service.sendChatMessage(message);
    // Connected after the call was sent, so this relies on finished arriving later from the event
    // loop. A failed call aborts the run, as it would otherwise pass for a fast one.
    QObject::connect(call, &Job::finished, [&done](const JobResult &result) {
        if (!result.ok())
            std::abort();
        done = true;
    });
    waitFor(done); // the call deletes itself
}

// The same body read with a bare reply loop: the floor of the streamed reading.
void readBareOnce(QNetworkAccessManager &network)
{
    QNetworkRequest request(QUrl(backend().http.url(u"/api/chat/terminal"_qs)));
    // The handler never looks at the request, so an empty JSON object will do as the body.
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply *reply = network.post(request, QByteArray("{}"));
    qint64 lines = 0;
    // Counting newlines makes the loop touch each byte and do little else.
    QObject::connect(reply, &QNetworkReply::readyRead, [reply, &lines] { lines += reply->readAll().count('\n'); });
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&done] { done = true; });
    waitFor(done);
    reply->deleteLater();
    benchmark::DoNotOptimize(lines);
}

struct Service
{
    // Declared before the service, which keeps a pointer to it: members are built in this order
    // and destroyed in reverse.
    SignedIn account;
    AIService service{AIService::Environment{&account, {}, {}, {}}};
};

void BM_StreamedReply(benchmark::State &state)
{
    backend().lines = int(state.range(0));
    const Service bench;
    qint64 chunks = 0;
    for (auto _ : state)
        streamOnce(bench.service, chunks);
    // chunks adds up over the iterations, so this is the average for one reply.
    state.counters["chunks"] = double(chunks) / double(state.iterations());
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(eventBody(int(state.range(0))).size()));
}
// Much of a call is spent waiting for the server's thread, which the main thread's CPU time would
// not show, hence real time.
BENCHMARK(BM_StreamedReply)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareReplyLoop(benchmark::State &state)
{
    backend().lines = int(state.range(0));
    QNetworkAccessManager network;
    for (auto _ : state)
        readBareOnce(network);
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(eventBody(int(state.range(0))).size()));
}
BENCHMARK(BM_BareReplyLoop)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Needs at least one value. It sorts its own copy, so the caller's order stays. 41 values give the
// one at index 20; 1, 2, 4 and 9 give (2 + 4) / 2 = 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Streamed and bare reads taken in turns, so a loaded machine slows both
// alike: the medians of each and of the ratio of each pair.
void BM_StreamedAgainstBare(benchmark::State &state)
{
    backend().lines = int(state.range(0));
    const Service bench;
    QNetworkAccessManager network;
    std::vector<double> streamed;
    std::vector<double> bare;
    std::vector<double> ratios;
    qint64 chunks = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        streamOnce(bench.service, chunks);
        streamed.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.start();
        readBareOnce(network);
        bare.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Divides the two times of one turn: 6 ms against 4 ms gives 1.5. The median of these is
        // not the same as the ratio of the two medians.
        ratios.push_back(streamed.back() / bare.back());
    }
    state.counters["streamedMs"] = median(streamed);
    state.counters["bareMs"] = median(bare);
    state.counters["ratio"] = median(ratios);
}
BENCHMARK(BM_StreamedAgainstBare)->Arg(40000)->Iterations(41)->Unit(benchmark::kMillisecond)->UseRealTime();

// The streamed reading without the network: the body cut as the backend
// sends it, through the line splitter and the line parser into the reply text.
void BM_ReadingLinesAlone(benchmark::State &state)
{
    const std::string body = eventBody(int(state.range(0)));
    qint64 chunks = 0;
    for (auto _ : state) {
        // One splitter has to see all pieces of a body, because the cuts fall inside lines: 16,384
        // bytes are 162 lines of 101 bytes and 22 bytes of the next.
        ReplyLineSplitter lines;
        QString reply;
        for (std::size_t at = 0; at < body.size(); at += 16384) {
            lines.feed(QByteArrayView(body.data() + at, qsizetype(std::min<std::size_t>(16384, body.size() - at))),
                       [&](QByteArrayView line) {
                           if (const auto text = parseStreamLine(line)) {
                               reply += *text;
                               ++chunks;
                           }
                           return true;
                       });
        }
        benchmark::DoNotOptimize(reply);
    }
    state.counters["chunks"] = double(chunks) / double(state.iterations());
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(body.size()));
}
BENCHMARK(BM_ReadingLinesAlone)->Arg(40000)->Unit(benchmark::kMillisecond);

// 100,000 files and 2,000 folders in one folder.
const QString &largeFolder()
{
    // Static, since the library may call a benchmark function several times while it settles the
    // iteration count, and making 102,000 entries again would take long. The folder is deleted at
    // exit.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 2000; ++i)
            QDir(dir.path()).mkdir(u"folder-%1"_qs.arg(i));
        for (int i = 0; i < 100000; ++i) {
            QFile file(dir.filePath(u"file-%1.txt"_qs.arg(i)));
            // Opening for writing is enough to create an empty file, and the destructor closes it
            // before the next one.
            file.open(QIODevice::WriteOnly);
        }
        made = true;
    }
    static const QString path = dir.path();
    return path;
}

void BM_ContextOfLargeFolder(benchmark::State &state)
{
    const QString folder = largeFolder();
    const SystemContextFacts facts = SystemContextFacts::current(QDateTime::currentDateTime(), {}, {});
    double stall = 0;
    for (auto _ : state) {
        stall = std::max(stall, longestStallMs([&](std::function<void()> done) {
            QObject *receiver = QCoreApplication::instance();
            // The worker gets its own copies of folder and facts. The second function calls done,
            // which sets a plain bool that waitFor() reads, so it has to run on the main thread.
            runInBackground<QString>(
                receiver, [folder, facts] { return buildSystemContext(folder, facts); },
                [done](QString text) {
                    benchmark::DoNotOptimize(text);
                    done();
                });
        }));
    }
    state.counters["maxStallMs"] = stall;
}
BENCHMARK(BM_ContextOfLargeFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FiveMegabyteAttachment(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"big.bin"_qs));
    file.open(QIODevice::WriteOnly);
    // The size follows the constant, so a change to the limit changes the load here as well.
    file.write(QByteArray(maxAttachmentFileBytes, 'b'));
    file.close();
    double stall = 0;
    for (auto _ : state) {
        stall = std::max(stall, longestStallMs([&](std::function<void()> done) {
            collectFileAttachments(QCoreApplication::instance(), u"@big.bin"_qs, dir.path(),
                                   [done](PromptAttachments result) {
                                       // Without the one attachment the file was not read, and the
                                       // stall figure would describe work that never happened.
                                       if (result.attachments.size() != 1)
                                           std::abort();
                                       done();
                                   });
        }));
    }
    state.counters["maxStallMs"] = stall;
}
BENCHMARK(BM_FiveMegabyteAttachment)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Nothing here draws, so the core application is enough for the event loop, timers and
    // network.
    return runBenchmarks<QCoreApplication>(argc, argv);
}
