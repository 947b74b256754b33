// The drift check, Quick Update All and the Node.js lister, each in a tab
// with every feature of the app, against a fake npm on PATH (a bash script
// in a private folder) and a loopback release index:
//   driftCheck: "/drift" on a report of 1,000 outdated packages, until the
//     result; parseMs is the report read into the result record, paintMs the
//     drift card built from the entry and painted once, firstPaintMs both;
//     longestStallMs the longest gap of a 1 ms main-thread ticker.
//   quickUpdateAll: four projects of 50 packages each (200 updates, each a
//     sleep of 50 ms in the fake npm), all started at once; the longest
//     stall, and from the fake npm's start/end log the most updates at once
//     (limit 3) and in one project (limit 1).
//   idleLoop: the longest stall of the ticker alone over 3 s (the machine's floor).
//   nodeIndex: "node ls" on an index of 800 releases (about 0.4 MB), until
//     its card's entry, with the longest stall; decodeMs is the index
//     decoded and sorted alone.
#include "appearance/ThemeManager.h"
#include "packages/DependencyDrift.h"
#include "packages/DependencyManager.h"
#include "packages/NodeVersions.h"
#include "platform/NetworkPolicy.h"
#include "views/packages/DependencyDriftView.h"

#include "BenchTab.h"
#include "LoopbackServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

QString benchRoot;

// outdated: the folder's report.json (exit 1, as npm with drift), else {};
// update: a start and an end line in the log around a 50 ms sleep.
void buildFakeNpm(const QString &root)
{
    installFakeTool(root, u"npm"_qs, (u"#!/bin/bash\nlog='"_qs + root + uR"sh(/update.log'
case "$1" in
outdated)
  if [ -f "$PWD/report.json" ]; then cat "$PWD/report.json"; exit 1; fi
  echo '{}' ;;
update)
  echo "start $PWD $2" >> "$log"
  sleep 0.05
  echo "end $PWD $2" >> "$log" ;;
esac
)sh"_qs).toUtf8());
}

QString projectFolder(const QString &name, qsizetype outdated)
{
    const QString folder = benchRoot + u"/"_qs + name;
    QDir().mkpath(folder);
    writeFile(folder + u"/package.json"_qs, "{}");
    if (outdated > 0) {
        QByteArray report = "{";
        for (qsizetype i = 0; i < outdated; ++i) {
            // Mixed case, so the sort has work to do.
            const QByteArray package = (i % 3 ? "pkg-" : "Pkg-") + QByteArray::number((i * 7919) % outdated);
            report += (i ? ",\n" : "\n") + ("  \"" + package + "\": {\"current\": \"1.0.0\", \"wanted\": \"1.2.0\", "
                                                               "\"latest\": \"2.0.0\", \"dependent\": \"p\", "
                                                               "\"location\": \"node_modules/" + package + "\", "
                                                               "\"type\": \"" + (i % 4 ? "dependencies" : "devDependencies")
                                                + "\"}");
        }
        writeFile(folder + u"/report.json"_qs, report + "\n}\n");
    }
    return folder;
}

// The event loop with nothing to do: the longest gap the machine itself
// gives the ticker (a loaded machine's floor under the figures below).
void idleLoop(benchmark::State &state)
{
    for (auto _ : state) {
        StallMeter meter;
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime(3);
        state.counters["longestStallMs"] = meter.longestMs();
    }
}

void driftCheck(benchmark::State &state)
{
    const QString folder = projectFolder(u"drift"_qs, 1000);
    UserDefaults themeStore(benchRoot + u"/theme.json"_qs);
    ThemeManager theme(themeStore);
    double stallMs = 0, parseMs = 0, paintMs = 0, decodeMs = 0, buildMs = 0;
    {
        AppTab warmUp(folder); // the login-shell environment loads meanwhile
        warmUp.type(u"/drift"_qs);
        waitIdle(warmUp.vm);
    }
    for (auto _ : state) {
        AppTab t(folder);
        StallMeter meter;
        QElapsedTimer clock;
        qint64 parsingAt = -1, resultAt = -1;
        QObject::connect(&t.vm, &TerminalViewModel::entryChanged, [&](qsizetype index) {
            const HistoryEntry &entry = t.vm.session().history().at(index);
            if (entry.type != EntryType::dependencyDriftUI)
                return;
            if (entry.content.contains(u"Parsing results"_qs))
                parsingAt = clock.nsecsElapsed();
            else if (entry.content.contains(u"drift(s) detected"_qs))
                resultAt = clock.nsecsElapsed();
        });
        clock.start();
        t.type(u"/drift"_qs);
        waitIdle(t.vm);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stallMs = std::max(stallMs, meter.longestMs());
        if (parsingAt < 0 || resultAt < 0) {
            state.SkipWithError("no result");
            return;
        }
        parseMs = std::max(parseMs, double(resultAt - parsingAt) / 1e6);

        // The transcript's part: the entry decoded, the card built and painted once.
        QElapsedTimer paint;
        paint.start();
        const auto record = decodeRecord<DependencyDriftData>(t.vm.session().history().last().content);
        if (!record || record->items.size() != 1000) {
            state.SkipWithError("not 1,000 items");
            return;
        }
        const qint64 decoded = paint.nsecsElapsed();
        DependencyDriftView card(*record, theme);
        const qint64 built = paint.nsecsElapsed();
        card.resize(720, 600);
        card.resize(720, card.heightForWidth(720) > 0 ? card.heightForWidth(720) : card.sizeHint().height());
        // What a transcript window shows of it: its first 800 points.
        QImage image(720, 800, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        card.render(&image, QPoint(), QRegion(0, 0, 720, 800));
        paintMs = std::max(paintMs, double(paint.nsecsElapsed()) / 1e6);
        decodeMs = std::max(decodeMs, double(decoded) / 1e6);
        buildMs = std::max(buildMs, double(built - decoded) / 1e6);
    }
    state.counters["parseMs"] = parseMs;
    state.counters["paintMs"] = paintMs;
    state.counters["cardDecodeMs"] = decodeMs;
    state.counters["cardBuildMs"] = buildMs;
    state.counters["firstPaintMs"] = parseMs + paintMs;
    state.counters["longestStallMs"] = stallMs;
}

void quickUpdateAll(benchmark::State &state)
{
    const QString log = benchRoot + u"/update.log"_qs;
    waitForShellEnvironment();
    for (auto _ : state) {
        QFile::remove(log);
        std::vector<std::unique_ptr<AppTab>> tabs;
        for (int p = 0; p < 4; ++p) {
            const QString folder = projectFolder(u"update%1"_qs.arg(p), 0);
            auto t = std::make_unique<AppTab>(folder);
            DependencyDriftData record;
            record.projectPath = folder;
            record.packageManager = u"npm"_qs;
            record.command = u"npm outdated --json"_qs;
            record.progress = 1;
            for (int i = 0; i < 50; ++i)
                record.items.push_back({u"p%1-%2"_qs.arg(p).arg(i), u"1.0.0"_qs, u"1.0.0"_qs, u"2.0.0"_qs,
                                        u"dependencies"_qs});
            const QString id = u"drift-%1"_qs.arg(p);
            t->vm.appendTypedEntryWithId(EntryType::dependencyDriftUI, *encodeRecord(record), id);
            tabs.push_back(std::move(t));
        }
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        for (auto &t : tabs) {
            const auto &entry = t->vm.session().history().last();
            DependencyDrift::of(t->vm).quickUpdateAll(entry.id, *decodeRecord<DependencyDriftData>(entry.content));
        }
        // A text search, so that the check itself costs the main thread little.
        const auto done = [&] {
            for (auto &t : tabs)
                if (!t->vm.session().history().last().content.contains(u"Parallel update complete"_qs))
                    return false;
            return true;
        };
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done())
                loop.quit();
        });
        poll.start(20);
        loop.exec();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["longestStallMs"] = meter.longestMs();

        QFile file(log);
        file.open(QIODevice::ReadOnly);
        int running = 0, most = 0, mostInOne = 0, starts = 0;
        QMap<QString, int> perFolder;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() < 3)
                continue;
            const int step = words[0] == "start" ? 1 : -1;
            starts += step > 0;
            running += step;
            perFolder[QString::fromUtf8(words[1])] += step;
            most = std::max(most, running);
            mostInOne = std::max(mostInOne, perFolder[QString::fromUtf8(words[1])]);
        }
        state.counters["updates"] = starts;
        state.counters["mostAtOnce"] = most;
        state.counters["mostInOneProject"] = mostInOne;
        if (starts != 200 || most > DependencyManager::maxConcurrentUpdates || mostInOne > 1)
            state.SkipWithError("limits broken or updates missing");
    }
}

QByteArray nodeIndex(int releases)
{
    static const char *const builds =
        R"("aix-ppc64","headers","linux-arm64","linux-armv7l","linux-ppc64le","linux-s390x","linux-x64","osx-arm64-tar","osx-x64-pkg","osx-x64-tar","src","win-arm64-7z","win-arm64-zip","win-x64-7z","win-x64-exe","win-x64-msi","win-x64-zip","win-x86-7z","win-x86-exe","win-x86-msi","win-x86-zip")";
    QByteArray index = "[\n";
    for (int i = 0; i < releases; ++i) {
        const int major = 23 - i / 40, minor = 39 - i % 40;
        const QByteArray version = "v" + QByteArray::number(major) + "." + QByteArray::number(minor) + ".0";
        const QByteArray lts = major % 2 == 0 ? "\"Line" + QByteArray::number(major) + "\"" : "false";
        index += (i ? ",\n" : "") + ("{\"version\":\"" + version + "\",\"date\":\"2024-01-01\",\"files\":[" + builds
                                     + "],\"npm\":\"10.2.4\",\"v8\":\"11.3.244.8\",\"uv\":\"1.46.0\",\"zlib\":\"1.3"
                                       ".0.1-motley\",\"openssl\":\"3.0.12+quic\",\"modules\":\"115\",\"lts\":"
                                     + lts + ",\"security\":false}");
    }
    return index + "\n]\n";
}

void nodeIndexRoute(benchmark::State &state)
{
    const QByteArray index = nodeIndex(800);
    Test::LoopbackServer server;
    server.server().Get("/index.json", [bytes = index.toStdString()](const httplib::Request &, httplib::Response &res) {
        res.set_content(bytes, "application/json");
    });
    server.server().Get("/schedule.json", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{\"v22\":{\"start\":\"2024-04-24\",\"end\":\"2027-04-30\",\"codename\":\"Jod\"}}",
                        "application/json");
    });
    server.start();
    double stallMs = 0;
    for (auto _ : state) {
        AppTab t(benchRoot);
        t.settings.setValue(nodeIndexURLKey, server.url(u"/index.json"_qs));
        t.settings.setValue(nodeScheduleURLKey, server.url(u"/schedule.json"_qs));
        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        t.type(u"node ls"_qs);
        waitIdle(t.vm);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        stallMs = std::max(stallMs, meter.longestMs());
        const auto &last = t.vm.session().history().last();
        const auto data = decodeRecord<NodeVersionData>(last.content);
        if (last.type != EntryType::nodeVersionUI || !data || data->versions.size() < 25)
            state.SkipWithError("no version list");
    }
    QElapsedTimer decode;
    decode.start();
    const auto data = makeNodeVersionData(index, {}, u"v22.1.0"_qs, u"linux-x64"_qs);
    benchmark::DoNotOptimize(data);
    state.counters["decodeMs"] = double(decode.nsecsElapsed()) / 1e6;
    state.counters["indexKB"] = double(index.size()) / 1e3;
    state.counters["longestStallMs"] = stallMs;
}

} // namespace

BENCHMARK(idleLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(driftCheck)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(quickUpdateAll)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(nodeIndexRoute)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    benchRoot = scratch.path();
    buildFakeNpm(benchRoot);
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault,
                                       [] { NetworkPolicy::setLoopbackAllowedForTesting(true); });
}
