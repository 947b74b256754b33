// A tab of the app with every feature, on a private settings store, and a
// typed line run in one until the tab is idle again.
#pragma once

#include "BenchSupport.h"

#include "features/Features.h"
#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "shell/ShellEnvironmentCache.h"
#include "terminal/TerminalViewModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>

namespace Pemrox::Bench {

// The login-shell environment, loaded once per process, is not measured.
inline void waitForShellEnvironment(QDeadlineTimer deadline = QDeadlineTimer::Forever)
{
    ShellEnvironmentCache &cache = ShellEnvironmentCache::shared();
    while (!cache.isLoaded() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

inline void waitIdle(TerminalViewModel &tab)
{
    if (!tab.isBusy())
        return;
    QEventLoop loop;
    QObject::connect(&tab, &TerminalViewModel::becameIdle, &loop, &QEventLoop::quit);
    loop.exec();
}

struct AppTab
{
    QTemporaryDir settingsDir;
    UserDefaults settings{settingsDir.filePath(QStringLiteral("settings.json"))};
    TerminalViewModel vm;

    explicit AppTab(const QString &folder)
        : vm(ShellSession(folder), &settings)
    {
        static const auto features = installFeatures();
        features->installTab(vm);
    }
    void type(const QString &line)
    {
        vm.updateInput(line);
        vm.executeCurrentInput();
    }
};

// What a line left: its time, the longest stall meanwhile and the entry after the command's.
struct LineRun
{
    qint64 nanoseconds = 0;
    qint64 longestStall = 0;
    EntryType type = EntryType::output;
    QString content;

    qsizetype contentBytes() const { return content.toUtf8().size(); }
};

// The line typed into a new tab in the folder, until the tab is idle again;
// watch, when given, sees the tab and the meter just before the line is typed.
inline LineRun runLine(const QString &folder, const QString &line,
                       const std::function<void(AppTab &, StallMeter &)> &watch = {})
{
    AppTab tab(folder);
    StallMeter meter;
    if (watch)
        watch(tab, meter);
    tab.type(line);
    waitIdle(tab.vm);
    LineRun run;
    run.nanoseconds = meter.elapsedNs();
    meter.tick();
    run.longestStall = meter.longestNs();
    const auto &entries = tab.vm.session().history();
    if (entries.size() > 1) {
        run.type = entries.at(1).type;
        run.content = entries.at(1).content;
    }
    return run;
}

} // namespace Pemrox::Bench
