// Recording a shown tab while `seq 1 2000000` runs in it, as the app records
// its window: X11 grab, compositing, colour conversion and HEVC encoding, with
// the microphone on (a tone plays into the sound server from before the
// start). Run on an X server with Composite and a sound server, e.g.
//   tests/recording/with-capture-session.sh build/bin/bench_capture [WxH@FPS ...]
// Default cases: 1920x1080@30 1920x1080@60 3840x2160@30, 8 s each.
// Prints per case: frames dropped against the slots the clock allowed, the
// longest gap between frames of the movie, the sound track's start against
// the first frame, the time per frame of each stage (grab, composite, convert,
// encode), process CPU per frame, the CPU per frame of each stage's threads
// (by thread name: grab, composite bands, converter and its bands, encoder
// thread and x265's pool, the main thread), the load average, and the
// longest main-thread stall.
#include "BenchSupport.h"

#include "commands/CommandCompletionService.h"
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"
#include "platform/X11Capture.h"
#include "recording/CompositeStreamOutput.h"
#include "recording/MovieWriter.h"
#include "recording/RecordingSettings.h"
#include "recording/SystemCapture.h"
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/TabContent.h"
#include "views/transcript/CardRegistry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <map>

#include <algorithm>
#include <cstdio>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// CPU seconds of each live thread of this process, by thread id, with its name.
struct ThreadTimes
{
    // Keyed by the thread id as text, as /proc names it; the value is the thread's name and its
    // CPU seconds so far.
    std::map<QString, std::pair<QString, double>> byTid;
};

ThreadTimes threadTimes()
{
    ThreadTimes times;
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        // A thread may end between the directory listing and this open; it is then left out of the
        // snapshot.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name stands in parentheses and may itself hold spaces or parentheses, so it is cut
        // at the first opening and the last closing one before the rest is split at spaces.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' '); // from the state on
        if (fields.size() < 13)
            continue;
        // The list starts at the third field of the stat line, so indexes 11 and 12 are fields 14
        // and 15. With 100 ticks a second, 150 and 50 ticks give 2.0 s.
        const double cpu = (fields[11].toDouble() + fields[12].toDouble()) / tick; // utime, stime
        times.byTid[tid] = {QString::fromUtf8(line.mid(open + 1, close - open - 1)), cpu};
    }
    return times;
}

// CPU seconds per stage between two snapshots (threads that began in between
// count whole). x265 makes its pool on the thread that opens the encoder, the
// main thread, whose name its threads take.
std::map<QString, double> stageTimes(const ThreadTimes &before, const ThreadTimes &after)
{
    // On Linux the main thread's id equals the process id.
    const QString self = QString::number(getpid());
    const QString mainName = after.byTid.count(self) ? after.byTid.at(self).first : QString();
    std::map<QString, double> stages;
    // Only threads alive in `after` are counted; one that ended in between drops out with its
    // time. The later snapshot must therefore be taken while the stages still run.
    for (const auto &[tid, entry] : after.byTid) {
        const auto it = before.byTid.find(tid);
        const double cpu = entry.second - (it != before.byTid.end() ? it->second.second : 0);
        QString stage = entry.first;
        // Tested before the name, because the main thread would also match `mainName` and be
        // counted in the pool.
        if (tid == self)
            stage = QStringLiteral("main thread");
        else if (stage == mainName)
            stage = QStringLiteral("x265 pool");
        // Threads that share a name, such as the bands of one stage, are added together.
        stages[stage] += cpu;
    }
    return stages;
}

// Keeps the first three of the file's fields, the averages over 1, 5 and 15 minutes, or gives an
// empty string if it cannot be read.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).section(u' ', 0, 2) : QString();
}

// Blocks the calling thread for up to two minutes, so it is used only after the capture has
// stopped. If the program cannot be started the result is empty, which callers see as no packets
// or no start time.
QString ffprobe(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), QStringList{QStringLiteral("-v"), QStringLiteral("error")} + arguments);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Spends the time running events, since a plain sleep would freeze the tab's output and the
// heartbeat timer. It can run over by the length of one slow handler.
void wait(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Case
{
    QSize size;
    int fps = 30;
};

// Runs one case from a fresh tab to the printed figures and returns 0, or 1 if the writer, the
// capture or the saved movie failed. Warm-up, measured span and shutdown are kept apart: the CPU
// and stall figures cover only the span between the snapshots.
int runCase(const Case &c, int seconds, const QString &tone)
{
    QTemporaryDir dir;
    UserDefaults store(dir.filePath(QStringLiteral("settings.json")));
    // Has to be stored before the preferences are read from `store` further down, as the capture
    // is made from that copy.
    store.setValue(RecordingPreferences::micEnabledKey, true);
    ThemeManager theme(store);
    FocusManager focus;
    CommandCompletionService names{QStringList{}};
    CardRegistry cards;
    TerminalViewModel tab(ShellSession(dir.path()), &store);
    installCompletion(tab, focus, names);
    TabContentView window(tab, cards, theme, focus);
    window.setGeometry(0, 0, 1920, 1040);
    window.show();
    QElapsedTimer up;
    up.start();
    // Gives the window up to 5 s to be exposed and then goes on either way.
    while ((!window.windowHandle() || !window.windowHandle()->isExposed()) && up.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    wait(500);

    // The grab alone, for the split of the grab thread's time.
    QString error;
    // The mean of 20 grabs in a row, taken before recording begins so that no other stage
    // competes. It stays 0 if no grabber could be opened.
    double grabMs = 0;
    if (auto grabber = X11::ScreenGrabber::open(&error)) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i)
            grabber->grabWindow(quint32(window.window()->winId()), &error);
        grabMs = clock.nsecsElapsed() / 1e6 / 20;
    }

    QProcess player;
    // Started ahead of the capture, with 300 ms to get going, so that sound is already playing
    // when recording begins.
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=null"), tone});
    player.waitForStarted();
    wait(300);

    MovieWriterConfig config;
    config.filePath = dir.filePath(QStringLiteral("bench.mov"));
    config.width = c.size.width();
    config.height = c.size.height();
    config.frameRate = c.fps;
    // Only heights above 1080 get the higher rate: 3840x2160 uses 48 Mbit/s, while 1920x1080 stays
    // at 24.
    config.videoBitRate = c.size.height() > 1080 ? 48'000'000 : 24'000'000;
    config.audioEnabled = true;
    auto writer = MovieWriter::start(config, &error);
    if (!writer) {
        std::fprintf(stderr, "writer: %s\n", qPrintable(error));
        return 1;
    }
    SystemCaptureFactory::Environment env;
    env.window = [&window] { return &window; };
    env.frameRate = c.fps;
    SystemCaptureFactory factory(env);
    const RecordingPreferences prefs = RecordingPreferences::read(store);
    auto capture = factory.make(prefs);
    CompositorConfig compositor;
    compositor.outputSize = c.size;
    // `output` holds a plain pointer to the writer. Being declared later, it is destroyed first,
    // and that order must be kept.
    auto output = std::make_unique<CompositeStreamOutput>(writer.get(), compositor, capture->providers(), c.fps);

    QElapsedTimer gapClock;
    qint64 longestStallNs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    // The timer is due every millisecond, so the time between two ticks shows how long the main
    // thread was busy: a handler that takes 40 ms makes the next tick about 40 ms late. Normal
    // intervals count too, so the figure does not fall to zero.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestStallNs = std::max(longestStallNs, gapClock.nsecsElapsed());
        gapClock.restart();
    });

    QElapsedTimer pressed;
    pressed.start();
    if (auto failed = capture->start(*output, *writer)) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(failed->description()));
        return 1;
    }
    // What the tab's LIVE line waits for: the sound flowing.
    while (output->timeSynchronizer().sound() == TimeSynchronizer::Sound::waiting)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double liveAfter = pressed.nsecsElapsed() / 1e9;
    const QStringList warnings = capture->warnings();
    // The command starts only once the sound has left its waiting state, and the baselines are
    // read after that, so start-up work is not charged to the frames.
    tab.updateInput(QStringLiteral("seq 1 2000000"));
    tab.executeCurrentInput();
    const double cpuAtStart = processCpuMs() / 1e3;
    const ThreadTimes threadsAtStart = threadTimes();
    const QString loadAtStart = loadAverage();
    // Must be running before the first heartbeat, whose handler reads it.
    gapClock.start();
    heartbeat.start(1);
    wait(seconds * 1000);
    heartbeat.stop();
    const double cpu = processCpuMs() / 1e3 - cpuAtStart;
    // Taken before `capture->stop()`, because threads that end there would vanish from /proc and
    // their CPU time with them.
    const std::map<QString, double> stages = stageTimes(threadsAtStart, threadTimes());
    const TimeSynchronizer &clock = output->timeSynchronizer();
    // The extra one is the frame at time zero: 8 s at 30 frames a second allow 240 + 1 = 241
    // slots. The clock is read before the stop, so shutting down adds no slots.
    const qint64 slots = qint64((clock.elapsedSeconds() - clock.videoStartTime().value_or(0)) * c.fps) + 1;
    // Capture is stopped before the writer finishes, so the movie is closed after its sources have
    // been told to end.
    capture->stop();
    const MovieWriterResult movie = writer->finish();
    player.kill();
    player.waitForFinished();
    if (!movie.saved) {
        std::fprintf(stderr, "movie: %s\n", qPrintable(movie.error));
        return 1;
    }
    // Gaps between frames as the movie has them.
    const QStringList times = ffprobe({QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                       QStringLiteral("packet=pts_time"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                                       movie.filePath})
                                  .split(u'\n', Qt::SkipEmptyParts);
    std::vector<double> pts;
    for (const QString &t : times)
        pts.push_back(t.toDouble());
    // Packets are listed in the order they are stored, which differs from display order when the
    // encoder reorders frames. Unsorted, the differences below would be negative or too large.
    std::sort(pts.begin(), pts.end());
    double longestGap = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        longestGap = std::max(longestGap, pts[i] - pts[i - 1]);
    auto start = [&](const QString &stream) {
        return ffprobe({QStringLiteral("-select_streams"), stream, QStringLiteral("-show_entries"), QStringLiteral("stream=start_time"),
                        QStringLiteral("-of"), QStringLiteral("csv=p=0"), movie.filePath});
    };
    const QString soundStart = start(QStringLiteral("a:0"));
    const double videoStart = start(QStringLiteral("v:0")).toDouble();

    const qint64 frames = movie.videoFramesWritten;
    // Clamped because a few frames can still be written between the slot count and the stop. With
    // 241 slots and 238 frames, 3 are dropped, or 1.24 %.
    const qint64 dropped = std::max<qint64>(0, slots - frames);
    // At least 1, so a movie without frames does not divide by zero.
    const double perFrame = std::max<qint64>(1, frames);
    std::printf("\n%dx%d@%d (encoder %s)\n", c.size.width(), c.size.height(), c.fps, qPrintable(writer->encoderName()));
    std::printf("  frames dropped      %lld of %lld slots (%.2f %%); refused by the encoder queue %lld\n", (long long)dropped,
                (long long)slots, 100.0 * dropped / std::max<qint64>(1, slots), (long long)movie.droppedFrames);
    std::printf("  longest gap         %.1f ms (a frame is %.1f ms)\n", longestGap * 1000, 1000.0 / c.fps);
    // An empty start time means the movie has no sound stream; otherwise the difference is
    // printed, and it is negative if the sound begins first.
    std::printf("  sound start         %s\n",
                soundStart.isEmpty() ? "no sound track"
                                     : qPrintable(QStringLiteral("%1 ms after the first frame").arg((soundStart.toDouble() - videoStart) * 1000, 0, 'f', 1)));
    std::printf("  LIVE after          %.2f s (frames held for the sound: %lld)%s\n", liveAfter,
                (long long)output->framesBeforeSound(), warnings.isEmpty() ? "" : qPrintable(u"; "_qs + warnings.join(u"; "_qs)));
    // The four figures have different bases: the grab is the separate measurement from before the
    // recording, compositing is divided by the frames the output wrote, and converting and
    // encoding by the frames in the movie.
    std::printf("  per frame           grab %.1f ms, composite %.1f ms (grab thread); convert %.1f ms (converter); encode %.1f ms (encoder)\n",
                grabMs, output->totalFramesWritten() ? output->compositeSeconds() * 1000 / output->totalFramesWritten() : 0.0,
                movie.convertSeconds * 1000 / perFrame, movie.encodeSeconds * 1000 / perFrame);
    std::printf("  CPU per frame       %.1f ms (process, all threads)\n", cpu * 1000 / perFrame);
    QStringList split;
    // `seconds` here is the stage's CPU time and hides the parameter of that name. Stages below
    // 0.1 ms per frame are left out, so the list can add up to less than the process figure.
    for (const auto &[stage, seconds] : stages) {
        if (seconds * 1000 / perFrame >= 0.1)
            split << QStringLiteral("%1 %2").arg(stage).arg(seconds * 1000 / perFrame, 0, 'f', 1);
    }
    std::printf("  CPU per frame by    %s (ms)\n", qPrintable(split.join(u", "_qs)));
    std::printf("  load average        %s at the start\n", qPrintable(loadAtStart));
    std::printf("  longest main stall  %.1f ms\n", longestStallNs / 1e6);
    std::printf("  file                %lld bytes\n", (long long)QFileInfo(movie.filePath).size());
    std::fflush(stdout);
    // Interrupts `seq` and runs events for 200 ms, so the tab can react before it is destroyed on
    // return.
    tab.interruptCurrentCommand();
    wait(200);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::vector<Case> cases;
    const QRegularExpression form(QStringLiteral("^(\\d+)x(\\d+)@(\\d+)$"));
    // Arguments that do not match WxH@FPS are skipped without a message, and if none match the
    // default cases run.
    for (const QString &arg : QApplication::arguments().mid(1)) {
        const auto m = form.match(arg);
        if (m.hasMatch())
            cases.push_back({QSize(m.captured(1).toInt(), m.captured(2).toInt()), m.captured(3).toInt()});
    }
    if (cases.empty())
        cases = {{QSize(1920, 1080), 30}, {QSize(1920, 1080), 60}, {QSize(3840, 2160), 30}};
    const int seconds = qEnvironmentVariableIsSet("PEMROX_BENCH_SECONDS") ? qEnvironmentVariableIntValue("PEMROX_BENCH_SECONDS") : 8;
    // Lives until the end of `main`, since each case plays the same tone file from it.
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    QProcess sox;
    // The tone is 20 s longer than the recording, which leaves room for the player's head start
    // and the wait for sound: 28 s for the default 8.
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                                      QStringLiteral("2"), tone, QStringLiteral("synth"), QString::number(seconds + 20),
                                      QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"), QStringLiteral("0.3")});
    sox.waitForFinished();
    int status = 0;
    // Combining with `|=` lets later cases run after a failure while the exit status still reports
    // it.
    for (const Case &c : cases)
        status |= runCase(c, seconds, tone);
    return status;
}
