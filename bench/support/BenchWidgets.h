// Set-up the card and view benchmarks share: a theme on a private store and
// timed scroll frames.
#pragma once

#include "BenchSupport.h"

#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWidget>

namespace Pemrox::Bench {

struct Themes
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
};

// One scroll step painted at once; its time in milliseconds.
inline double frameMs(QScrollBar *bar, QWidget *viewport, int step)
{
    QElapsedTimer timer;
    timer.start();
    bar->setValue(bar->value() + step);
    viewport->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// The worst of that many steps down.
inline double worstScrollFrameMs(QScrollBar *bar, QWidget *viewport, int frames, int step)
{
    double worst = 0;
    for (int i = 0; i < frames; ++i)
        worst = std::max(worst, frameMs(bar, viewport, step));
    return worst;
}

} // namespace Pemrox::Bench
