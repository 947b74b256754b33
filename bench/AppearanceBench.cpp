// Idle cost of the decorative views: five of them in a window, shown and
// hidden. Hidden views must cost next to nothing (their timers stop); compare
// the CPU column of the two runs. Each iteration lets the event loop run for
// a quarter second.
#include "appearance/ColorfulLoadingCircle.h"
#include "appearance/FrameTicker.h"
#include "appearance/HorizontalWaveGradientView.h"
#include "appearance/ShimmerWaveView.h"
#include "appearance/StatusBadge.h"
#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

void idleViews(benchmark::State &state)
{
    const bool shown = state.range(0) != 0;
    QTemporaryDir dir;
    UserDefaults store(dir.path() + u"/settings.json"_qs);
    ThemeManager theme(store);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *header = new QWidget;
    header->setFixedSize(600, 44);
    new HorizontalWaveGradientView(theme, std::nullopt, 0.25, header);
    new ShimmerWaveView(theme, std::nullopt, 100, header);
    for (QObject *child : header->children())
        static_cast<QWidget *>(child)->resize(600, 44);
    layout->addWidget(header);
    auto *second = new ShimmerWaveView(theme, std::nullopt, 100);
    second->setFixedSize(600, 44);
    layout->addWidget(second);
    layout->addWidget(new ColorfulLoadingCircle);
    layout->addWidget(new StatusBadge(StatusType::running, 10, theme));
    window.show();
    if (!shown) {
        for (QWidget *child : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->hide();
    }
    QCoreApplication::processEvents();

    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// One frame of the sticky header's waves, rendered into the view's kept
// frame and painted into an image of the header's size as the backing store
// would.
void paintWavesFrame(benchmark::State &state)
{
    QImage image(int(state.range(0)), 44, QImage::Format_ARGB32_Premultiplied);
    QImage frame;
    double time = wallClockSeconds();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        HorizontalWaveGradientView::renderWaves(frame, time, QSizeF(image.size()), QColor(0x4a, 0x9e, 0xff), 0.25);
        QPainter painter(&image);
        painter.drawImage(QPointF(0, 0), frame);
        time += 0.016;
    }
}

} // namespace

BENCHMARK(paintWavesFrame)->ArgName("width")->Arg(600)->Arg(1440)->Unit(benchmark::kMicrosecond);
BENCHMARK(idleViews)->ArgName("shown")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreenByDefault);
}
