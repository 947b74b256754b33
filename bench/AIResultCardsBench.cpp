// The AI result cards with large records.
// - A table of 10,000 rows: the sort of one header press, first paint, a scroll frame.
// - A JSON document of about 1 MB: parse, "Expand All", a scroll frame.
// - A file tree of 20,000 nodes after "Expand All": first paint, a scroll frame.
// - A diff of 20,000 lines, unified and split: first paint, a scroll frame.
#include "platform/UserDefaults.h"
#include "views/ai/AIDiffView.h"
#include "views/ai/AIFileTreeView.h"
#include "views/ai/AIJSONView.h"
#include "views/ai/AITableView.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

constexpr int cardWidth = 720;

// Gives the card the shared width and the height its size hint asks for. The paint and scroll
// benchmarks call this first, because a scroll bar's range depends on the size its view was given.
void show(QWidget &card)
{
    card.resize(cardWidth, card.sizeHint().height());
    card.show();
}

// One scroll step of a lazily painted view and the paint of what it then shows.
template <typename View>
void scrollFrame(benchmark::State &state, View *view)
{
    // The wrap to 0 keeps the frames different. With a maximum of 1000 the bar goes 0, 60 and so
    // on to 960; the next step would be 1020, so it starts again at 0. Without the wrap, Qt would
    // clamp the value at the maximum and the same rows would be painted over and over.
    QScrollBar *bar = view->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + 60 > bar->maximum() ? 0 : bar->value() + 60);
        // grab() renders at once into a pixmap, so the paint falls inside the timed step instead
        // of waiting for the event loop.
        benchmark::DoNotOptimize(view->viewport()->grab());
    }
}

AITableData bigTable()
{
    AITableData data{u"T"_qs, {u"name"_qs, u"size"_qs, u"kind"_qs}, {}, u"Files"_qs, true};
    // The multipliers shuffle the rows without random numbers, so runs compare. 7919 shares no
    // factor with 10,000, so each file number comes up once: rows 0, 1 and 2 get 0, 7919 and 5838.
    // The largest product, 9999 * 104729, still fits a 32-bit int.
    for (int i = 0; i < 10'000; ++i)
        data.rows.append({u"file-%1.txt"_qs.arg((i * 7919) % 10'000), QString::number((i * 104729) % 100'000),
                          i % 3 ? u"text"_qs : u"N/A"_qs});
    return data;
}

void tableSortPerPress(benchmark::State &state)
{
    Themes themes;
    AITableView card(bigTable(), themes.theme);
    // Column 0 holds the names and column 1 the sizes, which are stored as strings. The same card
    // is pressed throughout, so a press starts from the state the one before left.
    const int column = int(state.range(0));
    for (auto _ : state)
        card.handleHeaderTap(column);
}
BENCHMARK(tableSortPerPress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void tableFirstPaint(benchmark::State &state)
{
    Themes themes;
    const AITableData data = bigTable();
    // Building and destroying the card count towards the time; making the rows does not.
    for (auto _ : state) {
        AITableView card(data, themes.theme);
        show(card);
        benchmark::DoNotOptimize(card.grab());
    }
}
BENCHMARK(tableFirstPaint)->Unit(benchmark::kMillisecond);

void tableScrollFrame(benchmark::State &state)
{
    Themes themes;
    AITableView card(bigTable(), themes.theme);
    show(card);
    scrollFrame(state, card.rowsView());
}
BENCHMARK(tableScrollFrame)->Unit(benchmark::kMillisecond);

QString bigJson()
{
    QString json = u"{\"items\":["_qs;
    // Stops with the first item that brings the text to 1,000,000 characters. The comma goes
    // before an item, not after it, so the array has no trailing comma.
    for (int i = 0; json.size() < 1'000'000; ++i) {
        if (i > 0)
            json += u',';
        // One arg() call fills each %1: item 12 gets id 12, name "item 12" and ratio 0.12.
        json += u"{\"id\":%1,\"name\":\"item %1\",\"ok\":true,\"ratio\":0.%1,\"tags\":[\"a\",\"b\"],\"meta\":{\"k\":null}}"_qs.arg(i);
    }
    return json + u"]}"_qs;
}

void jsonParse(benchmark::State &state)
{
    const QString json = bigJson();
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONDocument(json));
}
BENCHMARK(jsonParse)->Unit(benchmark::kMillisecond);

void jsonExpandAll(benchmark::State &state)
{
    Themes themes;
    AIJSONView card({u"J"_qs, bigJson(), std::nullopt}, themes.theme);
    show(card);
    card.toggleExpandAll(); // collapse
    for (auto _ : state) {
        card.toggleExpandAll();
        benchmark::DoNotOptimize(card.grab());
        state.PauseTiming();
        // Collapses the tree again off the clock. Otherwise every second iteration would time a
        // collapse instead of an expansion.
        card.toggleExpandAll();
        state.ResumeTiming();
    }
}
BENCHMARK(jsonExpandAll)->Unit(benchmark::kMillisecond);

void jsonScrollFrame(benchmark::State &state)
{
    Themes themes;
    AIJSONView card({u"J"_qs, bigJson(), std::nullopt}, themes.theme);
    show(card);
    // The first toggle collapses and the second expands, so the scrolling runs over the fully open
    // tree.
    card.toggleExpandAll();
    card.toggleExpandAll();
    scrollFrame(state, card.treeView());
}
BENCHMARK(jsonScrollFrame)->Unit(benchmark::kMillisecond);

AIFileTreeData bigTree()
{
    using Node = AIFileTreeData::TreeNode;
    Node root{u"r"_qs, u"root"_qs, true, {}, std::nullopt};
    // 200 folders of 99 files make 20,000 nodes below the root. File names repeat from folder to
    // folder, so the id carries both numbers, as in f3-7.
    for (int d = 0; d < 200; ++d) {
        Node folder{u"d%1"_qs.arg(d), u"folder%1"_qs.arg(d), true, {}, std::nullopt};
        for (int f = 0; f < 99; ++f)
            folder.children.push_back({u"f%1-%2"_qs.arg(d).arg(f), u"file%1.swift"_qs.arg(f), false, {}, f * 1000});
        root.children.push_back(std::move(folder));
    }
    return {u"F"_qs, std::move(root), std::nullopt};
}

void fileTreeFirstPaint(benchmark::State &state)
{
    Themes themes;
    const AIFileTreeData data = bigTree();
    for (auto _ : state) {
        AIFileTreeView card(data, themes.theme);
        show(card);
        // Both toggles are timed here, along with building the card and its first paint.
        card.toggleExpandAll();
        card.toggleExpandAll();
        benchmark::DoNotOptimize(card.grab());
    }
}
BENCHMARK(fileTreeFirstPaint)->Unit(benchmark::kMillisecond);

void fileTreeScrollFrame(benchmark::State &state)
{
    Themes themes;
    AIFileTreeView card(bigTree(), themes.theme);
    show(card);
    card.toggleExpandAll();
    card.toggleExpandAll();
    scrollFrame(state, card.treeView());
}
BENCHMARK(fileTreeScrollFrame)->Unit(benchmark::kMillisecond);

AIDiffData bigDiff()
{
    using LineType = AIDiffData::DiffLine::LineType;
    AIDiffData data;
    for (int h = 0; h < 200; ++h) {
        AIDiffData::DiffHunk hunk{u"H%1"_qs.arg(h), u"@@ -%1,100 +%1,100 @@"_qs.arg(h * 100), {}};
        for (int i = 0; i < 100; ++i) {
            // Of each five lines the second is removed, the third added and the rest context, so a
            // hunk of 100 has 20 removed, 20 added and 60 context lines.
            const LineType type = i % 5 == 1 ? LineType::removed : i % 5 == 2 ? LineType::added : LineType::context;
            hunk.lines.append({u"L"_qs, u"    let value%1 = compute(%1) // a line of code"_qs.arg(i), type, h * 100 + i,
                               h * 100 + i});
        }
        data.hunks.append(hunk);
    }
    return data;
}

void diffFirstPaint(benchmark::State &state)
{
    Themes themes;
    const AIDiffData data = bigDiff();
    const auto mode = state.range(0) ? AIDiffView::ViewMode::sideBySide : AIDiffView::ViewMode::unified;
    for (auto _ : state) {
        AIDiffView card(data, themes.theme);
        // Set before show(), so that the size hint is read in the mode being measured.
        card.setViewMode(mode);
        show(card);
        benchmark::DoNotOptimize(card.grab());
    }
}
BENCHMARK(diffFirstPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void diffScrollFrame(benchmark::State &state)
{
    Themes themes;
    AIDiffView card(bigDiff(), themes.theme);
    const bool split = state.range(0);
    card.setViewMode(split ? AIDiffView::ViewMode::sideBySide : AIDiffView::ViewMode::unified);
    show(card);
    // grab() renders just the view it is called on, so the split run times the painting of the
    // original side alone.
    scrollFrame(state, split ? card.originalView() : card.unifiedView());
}
BENCHMARK(diffScrollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreen);
}
