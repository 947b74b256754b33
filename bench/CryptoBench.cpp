// Sealing and opening at scale; prints its own table.
//
//   bench_crypto [--mib N] [--files N]
//
// 1. `openssl speed -evp aes-256-gcm` (16 KiB blocks) on this machine, as the
//    ceiling.
// 2. A file of N MiB (1024 by default) sealed and opened with the page cache
//    warm: throughput against the ceiling and the peak RSS of each step, on
//    the temporary folder's file system (TMPDIR) and on tmpfs (/dev/shm),
//    each beside a plain copy + sync there (the file system's own ceiling).
// 3. A folder of N small files (20000 by default) sealed and opened through
//    CryptoJob on an event loop, as /crypto runs it: time, peak RSS, the
//    progress updates that reached the main thread and the longest stall of
//    the main thread (a 1 ms timer's largest gap).
#include "BenchSupport.h"

#include "crypto/CryptoJob.h"
#include "crypto/CryptoService.h"
#include "session/CryptoRecords.h"
#include "session/RecordCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// MB/s of `openssl speed` for AES-256-GCM on 16 KiB blocks.
double opensslSpeed()
{
    QProcess process;
    process.start(u"openssl"_qs, {u"speed"_qs, u"-evp"_qs, u"aes-256-gcm"_qs, u"-bytes"_qs, u"16384"_qs,
                                  u"-seconds"_qs, u"3"_qs});
    if (!process.waitForFinished(60000))
        return -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const auto match = QRegularExpression(u"AES-256-GCM\\s+([0-9.]+)k"_qs, QRegularExpression::CaseInsensitiveOption)
                           .match(out);
    return match.hasMatch() ? match.captured(1).toDouble() * 1000.0 / 1e6 : -1;
}

void makeFile(const QString &path, qint64 mib)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(chunk.data());
    for (qint64 i = 0; i < mib; ++i) {
        QRandomGenerator::global()->fillRange(words, chunk.size() / 4);
        file.write(chunk);
    }
}

void warm(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) {
    }
}

// Seconds to copy a file in 1 MiB pieces and sync the copy: the file system's own ceiling.
double plainCopySeconds(const QString &from, const QString &to)
{
    QElapsedTimer clock;
    clock.start();
    QFile in(from);
    QFile out(to);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        out.write(buffer.constData(), n);
    out.flush();
    ::fsync(out.handle());
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    out.close();
    QFile::remove(to);
    return seconds;
}

struct JobRun
{
    double seconds = 0;
    double longestStallMs = 0;
    int updates = 0;
    bool ok = false;
};

// Runs one job on the event loop as the command does: every progress update
// is encoded as the card's record.
JobRun runJob(const QString &path, bool encrypt)
{
    JobRun run;
    auto *job = new CryptoJob(path, u"bench password"_qs, encrypt);
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.longestStallMs = std::max(run.longestStallMs, double(now - last) / 1e6);
        last = now;
    });
    QObject::connect(job, &CryptoJob::cryptoProgressed, [&](const CryptoProgress &report) {
        CryptoProgressData data;
        data.totalFiles = report.totalFiles;
        data.processedFiles = report.processedFiles;
        data.currentFile = report.currentFile;
        data.progress = report.progress;
        (void)encodeRecord(data);
        ++run.updates;
    });
    QObject::connect(job, &Job::finished, [&](const JobResult &result) {
        run.ok = result.ok();
        loop.quit();
    });
    clock.start();
    ticker.start();
    job->start();
    loop.exec();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    return run;
}

// Seals and opens a file of mib MiB in dir; prints a plain copy's figure beside them.
void sealAndOpenLargeFile(const CryptoService &service, const QTemporaryDir &dir, qint64 mib, double ceiling)
{
    const QString big = dir.filePath(u"big.bin"_qs);
    makeFile(big, mib);
    warm(big);
    const double bytes = double(mib) * 1024 * 1024;
    const double copySeconds = plainCopySeconds(big, dir.filePath(u"copy.bin"_qs));
    std::printf("%lld MiB file   copy %6.2f s  %5.0f MB/s (%3.0f %%)  (read, write and sync, no cipher)\n",
                (long long)mib, copySeconds, bytes / copySeconds / 1e6, 100 * bytes / copySeconds / 1e6 / ceiling);
    resetPeakResident();
    QElapsedTimer clock;
    clock.start();
    service.encrypt(big, u"bench password"_qs);
    const double sealSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double sealRss = double(peakResidentKb()) / 1024.0;
    QDir().mkpath(dir.filePath(u"out"_qs));
    QFile::remove(big);
    QFile::rename(big + u".pemrox"_qs, dir.filePath(u"out/big.bin.pemrox"_qs));
    warm(dir.filePath(u"out/big.bin.pemrox"_qs));
    resetPeakResident();
    clock.restart();
    service.decrypt(dir.filePath(u"out/big.bin.pemrox"_qs), u"bench password"_qs);
    const double openSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double openRss = double(peakResidentKb()) / 1024.0;
    std::printf("%lld MiB file   seal %6.2f s  %5.0f MB/s (%3.0f %%)  peak RSS %5.1f MiB\n", (long long)mib,
                sealSeconds, bytes / sealSeconds / 1e6, 100 * bytes / sealSeconds / 1e6 / ceiling, sealRss);
    std::printf("%lld MiB file   open %6.2f s  %5.0f MB/s (%3.0f %%)  peak RSS %5.1f MiB\n", (long long)mib,
                openSeconds, bytes / openSeconds / 1e6, 100 * bytes / openSeconds / 1e6 / ceiling, openRss);
    QDir(dir.filePath(u"out"_qs)).removeRecursively();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 mib = 1024;
    int files = 20000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == u"--mib"_qs)
            mib = args.at(i + 1).toLongLong();
        else if (args.at(i) == u"--files"_qs)
            files = args.at(i + 1).toInt();
    }
    QTemporaryDir dir;
    CryptoService service;
    service.log = [](const QString &) {};

    const double ceiling = opensslSpeed();
    std::printf("openssl speed -evp aes-256-gcm (16 KiB): %.0f MB/s\n", ceiling);

    // The large file on the temporary folder's file system, then on tmpfs.
    QStringList places{dir.path()};
    if (QFileInfo(u"/dev/shm"_qs).isWritable())
        places << u"/dev/shm"_qs;
    for (const QString &place : places) {
        QTemporaryDir here(place + u"/bench_crypto-XXXXXX"_qs);
        std::printf("in %s:\n", qPrintable(place));
        sealAndOpenLargeFile(service, here, mib, ceiling);
    }

    // Small files in folders of 100.
    const QString folder = dir.filePath(u"Small"_qs);
    for (int i = 0; i < files; ++i) {
        const QString sub = folder + u"/d%1"_qs.arg(i / 100);
        if (i % 100 == 0)
            QDir().mkpath(sub);
        QFile file(sub + u"/f%1.txt"_qs.arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(512 + (i * 37) % 3584, char('a' + i % 26)));
    }
    resetPeakResident();
    const JobRun seal = runJob(folder, true);
    const double folderSealRss = double(peakResidentKb()) / 1024.0;
    QDir(folder).removeRecursively();
    resetPeakResident();
    const JobRun open = runJob(folder + u".pemrox"_qs, false);
    const double folderOpenRss = double(peakResidentKb()) / 1024.0;
    std::printf("%d files  seal %6.2f s  peak RSS %5.1f MiB  %4d updates  longest main-thread stall %5.1f ms%s\n",
                files, seal.seconds, folderSealRss, seal.updates, seal.longestStallMs, seal.ok ? "" : "  FAILED");
    std::printf("%d files  open %6.2f s  peak RSS %5.1f MiB  %4d updates  longest main-thread stall %5.1f ms%s\n",
                files, open.seconds, folderOpenRss, open.updates, open.longestStallMs, open.ok ? "" : "  FAILED");
    return 0;
}
