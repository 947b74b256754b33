// Terminal throughput: the screen model (TerminalBuffer, bytes in, one
// publish per MiB of input with both the screen update and the published
// text built) side by side with libvterm on the same stream files, written
// by bench/vtstreams.py: scrolling, coloured scrolling, alternate-screen
// random writes and random Unicode. Each stream is fed in 64 KiB reads;
// every repeat runs the model, the model fed decoded text, the model handing
// the rows that scroll off to a view (as in an interactive run with the
// window shown), the same with every handed row read (what a view that read
// each row would pay; the window reads the rows it keeps) and libvterm one
// after the other, and the summary gives the median MB/s of each and the
// ratios.
//
// usage: bench_terminal [STREAM_DIR [REPEATS [model|rows|read [STREAM]]]];
// without STREAM_DIR the streams are written (20 MB each) into vtstreams/ of
// the working directory; "model" runs the model alone, "rows" the model
// handing rows to a view and "read" the same with the rows read, for a
// profiler, on every stream or the one named. With BENCH_CLOCK=cpu in the
// environment each run is timed by the CPU time of the thread rather than
// the wall clock: on a loaded machine the time the run waits for a core is
// left out.
#include "shell/TerminalBuffer.h"
#include "shell/Utf8StreamDecoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Pemrox;

namespace {

constexpr qsizetype readBytes = 64 << 10;
constexpr qsizetype publishBytes = 1 << 20;
const char *const streamNames[] = {"scrolling", "scrolling-color", "alt-random", "unicode-random"};

const bool cpuClock = qgetenv("BENCH_CLOCK") == "cpu";

double seconds()
{
    if (cpuClock) {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template<typename Work>
double megabytesPerSecond(qsizetype bytes, Work &&work)
{
    const double start = seconds();
    work();
    return double(bytes) / (seconds() - start) / 1e6;
}

// What a run hands to a view: no scrolled rows, the rows, or the rows each read.
enum class Rows { none, handed, read };

// The model as the session runs it, with the views' consumers attached.
template<typename Feed>
[[gnu::noinline]] void runModel(qsizetype size, Feed &&feed, Rows scrolledRows = Rows::none)
{
    TerminalBuffer buffer;
    buffer.setPublishesScrolledRows(scrolledRows != Rows::none);
    qsizetype changedRows = 0;
    qsizetype publishedChars = 0;
    buffer.onScreenUpdate = [&](const TerminalScreenUpdate &update) {
        changedRows += qsizetype(update.changedRows.size()) + update.newScrollbackLines;
        if (scrolledRows == Rows::read && update.scrolledRows) {
            for (std::size_t k = 0; k < update.scrolledRows->size(); ++k)
                changedRows += qsizetype(update.scrolledRows->row(k).runCount);
        }
    };
    buffer.onContentChange = [&](const QString &text) { publishedChars += text.size(); };
    qsizetype sincePublish = 0;
    for (qsizetype at = 0; at < size; at += readBytes) {
        const qsizetype length = std::min(readBytes, size - at);
        feed(buffer, at, length);
        sincePublish += length;
        if (sincePublish >= publishBytes) {
            buffer.publishNow();
            sincePublish = 0;
        }
    }
    buffer.publishNow();
    if (changedRows < 0 || publishedChars < 0)
        std::abort();
}

double modelBytes(const QByteArray &bytes, Rows scrolledRows = Rows::none)
{
    return megabytesPerSecond(bytes.size(), [&] {
        runModel(
            bytes.size(),
            [&](TerminalBuffer &buffer, qsizetype at, qsizetype length) {
                buffer.processBytes(QByteArrayView(bytes).sliced(at, length));
            },
            scrolledRows);
    });
}

double modelDecodedText(const QByteArray &bytes)
{
    return megabytesPerSecond(bytes.size(), [&] {
        Utf8StreamDecoder decoder;
        runModel(bytes.size(), [&](TerminalBuffer &buffer, qsizetype at, qsizetype length) {
            buffer.processOutput(decoder.decode(QByteArrayView(bytes).sliced(at, length)));
        });
    });
}

int pushLine(int, const VTermScreenCell *, void *)
{
    return 1;
}

// As the reference feeder does: a 40 x 120 screen with a scrollback callback.
double libvterm(const QByteArray &bytes)
{
    VTerm *vt = vterm_new(TerminalBuffer::defaultRows, TerminalBuffer::defaultColumns);
    vterm_set_utf8(vt, 1);
    VTermScreen *screen = vterm_obtain_screen(vt);
    static VTermScreenCallbacks callbacks{};
    callbacks.sb_pushline = pushLine;
    vterm_screen_set_callbacks(screen, &callbacks, nullptr);
    vterm_screen_reset(screen, 1);
    const double rate = megabytesPerSecond(bytes.size(), [&] {
        for (qsizetype at = 0; at < bytes.size(); at += readBytes)
            vterm_input_write(vt, bytes.constData() + at, std::size_t(std::min(readBytes, bytes.size() - at)));
    });
    vterm_free(vt);
    return rate;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"vtstreams"_qs;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    // For a profiler: one of the model's runs alone, on one stream if named.
    const bool modelOnly = argc > 3 && QByteArrayView(argv[3]) == "model";
    const bool rowsOnly = argc > 3 && QByteArrayView(argv[3]) == "rows";
    const bool readOnly = argc > 3 && QByteArrayView(argv[3]) == "read";
    const QByteArrayView only = argc > 4 ? QByteArrayView(argv[4]) : QByteArrayView();
    if (!QFile::exists(directory + u"/scrolling.vte"_qs)) {
        const QString generator = QStringLiteral(PEMROX_BENCH_DIR) + u"/vtstreams.py"_qs;
        std::printf("writing the streams into %s\n", qPrintable(directory));
        if (QProcess::execute(u"python3"_qs, {generator, directory}) != 0) {
            std::fprintf(stderr, "could not run %s\n", qPrintable(generator));
            return 1;
        }
    }
    std::printf("%-16s %10s %10s %10s %10s %10s %7s %7s   (median of %d, MB/s)\n", "stream", "model", "text in",
                "rows out", "rows read", "libvterm", "ratio", "text", repeats);
    if (cpuClock)
        std::printf("(timed by the thread's CPU time)\n");
    for (const char *name : streamNames) {
        if (!only.isEmpty() && only != name)
            continue;
        QFile file(directory + u'/' + QString::fromLatin1(name) + u".vte"_qs);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "missing %s\n", qPrintable(file.fileName()));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        std::vector<double> model, text, rows, read, reference;
        for (int r = 0; r < repeats; ++r) {
            const bool all = !modelOnly && !rowsOnly && !readOnly;
            model.push_back(rowsOnly || readOnly ? 1.0 : modelBytes(bytes));
            text.push_back(all ? modelDecodedText(bytes) : 1.0);
            rows.push_back(modelOnly || readOnly ? 1.0 : modelBytes(bytes, Rows::handed));
            read.push_back(all || readOnly ? modelBytes(bytes, Rows::read) : 1.0);
            reference.push_back(all ? libvterm(bytes) : 1.0);
        }
        const double m = median(model), t = median(text), w = median(rows), e = median(read), v = median(reference);
        std::printf("%-16s %10.1f %10.1f %10.1f %10.1f %10.1f %7.2f %7.2f\n", name, m, t, w, e, v, m / v, t / v);
        std::fflush(stdout);
    }
    return 0;
}
