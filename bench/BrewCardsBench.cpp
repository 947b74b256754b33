// The Homebrew market and installed-list cards under big records.
// - Brew calls per typed word: "ripgrep" typed at five letters a second on a
//   fake brew that logs its calls (reported as the counter brew_searches).
// - The installed list with 1,000 formulae and 200 casks: one keystroke of
//   filtering (filter + repaint) in the list and the grid layout, and one
//   scroll frame.
// - The market grid with 500 search results: first paint and one scroll frame.
#include "appearance/ThemeManager.h"
#include "packages/BrewService.h"
#include "platform/UserDefaults.h"
#include "shell/ShellEnvironmentCache.h"
#include "terminal/TerminalViewModel.h"
#include "views/kit/LazyGrid.h"
#include "views/packages/BrewListUI.h"
#include "views/packages/BrewMarketView.h"
#include "views/packages/BrewPackageGrid.h"
#include "views/transcript/CardActions.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// The `Themes` base is built before the members and destroyed after them, so `dir`, `store` and
// `theme` exist for as long as `vm` and `actions` refer to them. `vm` has to stay above `actions`,
// which is constructed from it.
struct Tab : Themes
{
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    CardActions actions{vm, theme};
};

BrewListData bigList()
{
    BrewListData data;
    for (int i = 0; i < 1000; ++i)
        data.packages.append({QStringLiteral("formula-%1").arg(i), QStringLiteral("1.%1.0").arg(i % 40),
                              QStringLiteral("Description number %1 of a command-line tool").arg(i),
                              QStringLiteral("https://example.org/%1").arg(i), i % 17 == 0});
    for (int i = 0; i < 200; ++i)
        data.casks.append({QStringLiteral("cask-%1").arg(i), QStringLiteral("2.%1").arg(i),
                           QStringLiteral("Application %1").arg(i), QStringLiteral("App %1").arg(i)});
    // Set by hand, so it has to follow the two loop bounds above: 1,000 + 200.
    data.totalCount = 1200;
    return data;
}

// The card in a scroll area the size of a transcript, as tall as a
// transcript row makes it.
struct Scrolled
{
    QScrollArea area;
    QWidget *card;
    explicit Scrolled(QWidget *card)
        : card(card)
    {
        // The scroll area takes ownership of the card here, so callers create it with `new` and do
        // not delete it while it is still set.
        area.setWidget(card);
        area.resize(900, 700);
        area.show();
        fit();
        fit(); // the layouts settle once shown
    }
    // The area is not set to resize its widget, so the card keeps the size given here until the
    // next call. Anything that changes the card's content must be followed by another `fit()`, or
    // the scroll range stays that of the old height.
    void fit()
    {
        const int width = area.viewport()->width();
        const int height = card->hasHeightForWidth()
            ? card->heightForWidth(width)
            : std::max(card->sizeHint().height(), card->minimumSizeHint().height());
        card->resize(width, std::max(height, card->minimumSizeHint().height()));
        QCoreApplication::processEvents();
    }
    // Moves down by `step` pixels and wraps near the end: with a maximum of 1000, 960 + 120
    // becomes 1080 % 1000 = 80. The `std::max` keeps the modulo from dividing by zero when the
    // card fits without scrolling. `repaint()` paints before it returns, so the frame's cost falls
    // inside the timed loop.
    void frame(int step)
    {
        QScrollBar *bar = area.verticalScrollBar();
        bar->setValue((bar->value() + step) % std::max(1, bar->maximum()));
        area.viewport()->repaint();
    }
};

void listFilterKeystroke(benchmark::State &state)
{
    Tab tab;
    auto *card = new BrewListUI(bigList(), tab.actions);
    card->setViewMode(state.range(0) ? BrewListUI::ViewMode::grid : BrewListUI::ViewMode::list);
    Scrolled scrolled(card);
    const QStringList texts{QStringLiteral("f"), QStringLiteral("fo"), QStringLiteral("for"), QStringLiteral("form"),
                            QStringLiteral("formula-1"), QStringLiteral("formula-12"), {}};
    // Runs on across iterations and wraps at seven, so each iteration sets a text that differs
    // from the one before, also from the last entry back to "f".
    qsizetype i = 0;
    for (auto _ : state) {
        card->setSearchText(texts[i++ % texts.size()]);
        scrolled.fit();
        scrolled.area.viewport()->repaint();
    }
    state.SetLabel(state.range(0) ? "grid" : "list");
}
BENCHMARK(listFilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void listScrollFrame(benchmark::State &state)
{
    Tab tab;
    auto *card = new BrewListUI(bigList(), tab.actions);
    card->setViewMode(state.range(0) ? BrewListUI::ViewMode::grid : BrewListUI::ViewMode::list);
    Scrolled scrolled(card);
    for (auto _ : state)
        scrolled.frame(120);
    state.SetLabel(state.range(0) ? "grid" : "list");
    // Read after the loop, once the layout has settled, so that frame times can be compared with
    // the height they were scrolled over.
    state.counters["scroll_range"] = scrolled.area.verticalScrollBar()->maximum();
}
BENCHMARK(listScrollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

QList<BrewPackageCard> results(int count)
{
    QList<BrewPackageCard> cards;
    for (int i = 0; i < count; ++i) {
        BrewPackageCard card;
        card.name = QStringLiteral("result-%1").arg(i);
        // Every fifth card is a cask, which makes 100 casks among 500 results.
        card.type = i % 5 == 0 ? BrewPackageType::cask : BrewPackageType::formula;
        card.onInstall = [] {};
        cards << card;
    }
    return cards;
}

// Each timed iteration covers making the 500 cards, building the grid, showing it and painting it
// once.
void marketGridFirstPaint(benchmark::State &state)
{
    Tab tab;
    for (auto _ : state) {
        auto *grid = new BrewPackageGrid(tab.theme);
        grid->setCards(results(500));
        Scrolled scrolled(grid);
        scrolled.area.viewport()->repaint();
        state.PauseTiming();
        // Takes the grid back from the scroll area, which would otherwise delete it as well.
        // Deleting it while the clock is paused keeps the teardown of 500 cards out of the figure.
        scrolled.area.takeWidget();
        delete grid;
        state.ResumeTiming();
    }
}
BENCHMARK(marketGridFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void marketGridScrollFrame(benchmark::State &state)
{
    Tab tab;
    auto *grid = new BrewPackageGrid(tab.theme);
    grid->setCards(results(500));
    Scrolled scrolled(grid);
    for (auto _ : state)
        scrolled.frame(142);
}
BENCHMARK(marketGridScrollFrame)->Unit(benchmark::kMillisecond);

// A fake brew first on PATH that logs its arguments and answers nothing.
void brewCallsPerTypedWord(benchmark::State &state)
{
    QTemporaryDir bin;
    const QString log = bin.path() + QStringLiteral("/argv.log");
    QFile script(bin.path() + QStringLiteral("/brew"));
    script.open(QIODevice::WriteOnly);
    // Each call adds one line with its arguments to the log. A search is answered with the single
    // line "ripgrep", other subcommands with no output. The final `exit 0` is needed because the
    // failed test before it would otherwise become the exit status.
    script.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n[ \"$1\" = search ] && printf 'ripgrep\\n'\nexit 0\n")
                     .arg(log)
                     .toUtf8());
    // Closing writes the buffered text out, and Linux refuses to execute a file that is still open
    // for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // Set before the cache and the service are created, and put back after the loop for the
    // benchmarks that run later in this process.
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    ShellEnvironmentCache cache(ShellEnvironmentCache::Start::Idle);
    Tab tab;
    BrewService service(&cache);
    int searches = 0;
    for (auto _ : state) {
        // The log and the service's caches are both cleared, so the count belongs to this
        // iteration alone and no earlier answer can stand in for a call.
        QFile::remove(log);
        service.resetCaches();
        BrewMarketView market(tab.actions, &service);
        market.show();
        for (const QChar c : QStringLiteral("ripgrep")) {
            market.searchField()->setText(market.searchField()->text() + c);
            QElapsedTimer pause;
            pause.start();
            // Events keep running during the 200 ms between letters, so timers and processes
            // started by a letter can act before the next one. Seven letters take at least 1.4 s.
            while (pause.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QElapsedTimer wait;
        wait.start();
        // Waits for a search still under way after the last letter, for at most 10 s, before the
        // log is read.
        while (market.isSearching() && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QFile calls(log);
        calls.open(QIODevice::ReadOnly);
        searches = int(QString::fromUtf8(calls.readAll()).count(QStringLiteral("search ")));
    }
    qputenv("PATH", oldPath);
    state.counters["brew_searches"] = searches;
}
// The time includes the typing pauses, so the counter is the result to read; a single iteration is
// enough for it.
BENCHMARK(brewCallsPerTypedWord)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreen);
}
