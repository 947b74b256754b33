/*
 * Runs downloads against a local HTTP server and compares each outcome with a table of expected
 * failures and job errors, then checks which addresses the network policy lets through. The
 * download helper starts a job, runs the event loop until it finishes and hands back copies of
 * what the test needs. The last look at the temporary folder depends on deferred deletes having
 * been delivered first.
 */
#include "platform/CheckedDownload.h"
#include "platform/NetworkPolicy.h"

#include "LoopbackServer.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Pemrox;
using Pemrox::Test::waitUntil;

namespace {

// The length matters below: it is over the 1000-byte cap, and the further check refuses a file of
// exactly 3000 bytes.
const std::string body(3000, 'x');

// Filled inside the finished handler, because the job and its file may be gone by the time the
// caller looks.
struct Outcome
{
    JobResult result;
    std::optional<DownloadFailure> failure;
    QString path;     // the file while the job lives
    QByteArray bytes; // its content then
    QString folder;
};

// When nothing finishes within 30 seconds the expectation fails and a default Outcome comes back,
// so the caller's table can go on.
Outcome download(DownloadRequest request, bool cancelSoon = false)
{
    request.allowLoopbackHttp = true;
    auto *job = new CheckedDownload(request);
    std::optional<Outcome> outcome;
    // The job is also the context object, so the connection ends with it.
    QObject::connect(job, &Job::finished, job, [&outcome, job](const JobResult &result) {
        Outcome o{result, job->failure(), job->filePath(), {}, {}};
        QFile file(o.path);
        // After a failed download the path is empty, the open fails and bytes stays empty.
        if (file.open(QIODevice::ReadOnly))
            o.bytes = file.readAll();
        o.folder = QFileInfo(o.path).absolutePath();
        outcome = o;
    });
    job->start();
    if (cancelSoon) {
        QPointer<CheckedDownload> guard(job);
        // The condition is never true, so this only runs the event loop for 200 ms and lets the
        // request get under way.
        waitUntil([] { return false; }, 200);
        // The job may have finished and been deleted during the wait; the QPointer is then null
        // and the cancel is skipped.
        if (guard)
            guard->cancel();
    }
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30000));
    return outcome.value_or(Outcome{});
}

} // namespace

TEST(CheckedDownload, ChecksEveryStepAndLeavesNoFileOnFailure)
{
    Pemrox::Test::LoopbackServer http;
    http.server().Get("/file", [](const httplib::Request &, httplib::Response &res) { res.set_content(body, "application/octet-stream"); });
    http.server().Get("/missing", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    // Chunked replies declare no length, so the client can't know beforehand that 2 x 3000 = 6000
    // bytes will come.
    http.server().Get("/streamed", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink &sink) {
            sink.write(body.data(), body.size());
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    });
    http.server().Get("/slow", [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        res.set_content(body, "application/octet-stream");
    });
    http.start();
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex();

    struct Case
    {
        const char *name;
        DownloadRequest request;
        std::optional<DownloadFailure> failure;
        JobError error;
    };
    auto request = [&](const char *path) {
        DownloadRequest r;
        r.url = QUrl(http.url(QString::fromLatin1(path)));
        return r;
    };
    DownloadRequest pinned = request("/file");
    pinned.sha256 = digest;
    DownloadRequest wrongPin = request("/file");
    wrongPin.sha256 = QByteArray(64, '0');
    DownloadRequest capped = request("/file");
    capped.maxBytes = 1000;
    DownloadRequest streamedCap = request("/streamed");
    // The cap is 3010: the first 3000 bytes fit and the second write passes it, so the limit has
    // to hold while data arrives, not just against a declared length.
    streamedCap.maxBytes = qint64(body.size()) + 10;
    DownloadRequest refusedCheck = request("/file");
    // A text returned from verify refuses the file and becomes a verification failure. Matching on
    // 3000 also shows that the whole body was on disk when the check ran.
    refusedCheck.verify = [](const QString &path) { return QFileInfo(path).size() == 3000 ? u"bad signature"_qs : QString(); };
    DownloadRequest stalled = request("/slow");
    // The server sleeps for 3 seconds, ten times this limit, and running out of time counts as a
    // network failure.
    stalled.timeoutMs = 300;
    DownloadRequest notHttps;
    // The helper allows plain HTTP for loopback only, so this host is still refused. The .invalid
    // domain is reserved and never resolves.
    notHttps.url = QUrl(u"http://example.invalid/file"_qs);

    const Case cases[] = {
        {"pinned", pinned, std::nullopt, JobError::none},
        {"wrong pin", wrongPin, DownloadFailure::checksumMismatch, JobError::invalidData},
        {"404", request("/missing"), DownloadFailure::httpStatus, JobError::server},
        {"declared too large", capped, DownloadFailure::tooLarge, JobError::server},
        {"streamed past the cap", streamedCap, DownloadFailure::tooLarge, JobError::server},
        {"further check fails", refusedCheck, DownloadFailure::verification, JobError::invalidData},
        {"stalled", stalled, DownloadFailure::network, JobError::network},
        {"plain http elsewhere", notHttps, DownloadFailure::insecureURL, JobError::invalidData},
    };
    for (const auto &c : cases) {
        const Outcome got = download(c.request);
        EXPECT_EQ(got.failure, c.failure) << c.name << ": " << got.result.message.toStdString();
        EXPECT_EQ(got.result.error, c.error) << c.name;
        // A row without a failure is one that must succeed.
        if (c.failure) {
            EXPECT_TRUE(got.path.isEmpty()) << c.name;
            EXPECT_FALSE(got.result.message.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(got.bytes, QByteArray::fromStdString(body)) << c.name;
            EXPECT_EQ(QFileInfo(got.folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << c.name;
        }
    }
    // The private folders went with their jobs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletes wait for an event loop unless they are sent by hand, so without the call
    // above a finished job could still hold its folder.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({u"pemrox-download-*"_qs}, QDir::Dirs).isEmpty());

    const Outcome cancelled = download(request("/slow"), true);
    EXPECT_EQ(cancelled.result, JobResult::cancelled());
}

// Plain HTTP to loopback can be let in for one call, by the second argument, or for later calls
// through the testing switch. The switch outlives the call, so it is turned off again before the
// test ends.
TEST(NetworkPolicy, LoopbackSwitch)
{
    const QUrl loopback(u"http://127.0.0.1:1/x"_qs);
    EXPECT_TRUE(NetworkPolicy::isAllowedUrl(QUrl(u"https://example.org/x"_qs)));
    // The https scheme is not enough by itself; a URL without a host is refused.
    EXPECT_FALSE(NetworkPolicy::isAllowedUrl(QUrl(u"https:///x"_qs)));
    EXPECT_FALSE(NetworkPolicy::isAllowedUrl(loopback));
    EXPECT_TRUE(NetworkPolicy::isAllowedUrl(loopback, true));
    NetworkPolicy::setLoopbackAllowedForTesting(true);
    EXPECT_TRUE(NetworkPolicy::isAllowedUrl(loopback));
    EXPECT_TRUE(NetworkPolicy::isAllowedUrl(QUrl(u"http://localhost/x"_qs)));
    // The switch opens loopback over HTTP and nothing more: another private address, or another
    // scheme on loopback, stays refused.
    EXPECT_FALSE(NetworkPolicy::isAllowedUrl(QUrl(u"http://10.0.0.1/x"_qs)));
    EXPECT_FALSE(NetworkPolicy::isAllowedUrl(QUrl(u"ftp://127.0.0.1/x"_qs)));
    NetworkPolicy::setLoopbackAllowedForTesting(false);
    EXPECT_FALSE(NetworkPolicy::isAllowedUrl(loopback));
}
