// The card kit under big records.
// - A lazy list of 100,000 rows: its first paint, one scroll frame, and the
//   memory the view itself keeps per row (the rows' data is the card's).
// - A 20,000-line diff record (about 10 MB of JSON) appended to a tab: the
//   longest main-thread slice from the append until its card is on screen,
//   decoded on the main thread and off it.
#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"
#include "session/PayloadRecords.h"
#include "terminal/TerminalViewModel.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"
#include "views/transcript/CardActions.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include "BenchWidgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

using namespace Pemrox;
using namespace Pemrox::Bench;

namespace {

// The second field of statm is the resident size in pages, counted here as 4096 bytes each: 250
// pages give 1,024,000 bytes. Returns 0 when the file cannot be opened.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    return status.readAll().split(' ').value(1).toLongLong() * 4096;
}

// Row 100 becomes module3/file100, as 100 % 97 is 3. The file number keeps every name distinct.
std::vector<QString> fileNames()
{
    std::vector<QString> names;
    for (int i = 0; i < 100'000; ++i)
        names.push_back(QStringLiteral("src/module%1/file%2.cpp").arg(i % 97).arg(i));
    return names;
}

// The names in the list, 20 rows of 22 points on show at a width of 600.
void showNames(LazyListView &list, const std::vector<QString> &names)
{
    list.setRowHeight(22);
    list.setMaximumVisibleRows(20);
    // The names are captured by reference, not copied, so the vector must outlive the list. Both
    // callers declare it first.
    list.setPaintRow([&names](QPainter &p, qsizetype row, const QRect &rect, LazyListView::RowState) {
        p.drawText(rect, Qt::AlignVCenter, names[std::size_t(row)]);
    });
    list.setRowCount(qsizetype(names.size()));
    // The size hint is read only after the row height, the row limit and the row count are set.
    list.resize(600, list.sizeHint().height());
    list.show();
}

void lazyListFirstPaint(benchmark::State &state)
{
    Themes themes;
    const std::vector<QString> names = fileNames();
    for (auto _ : state) {
        // A new list per iteration makes every grab a first paint. The names are built once,
        // outside the timing.
        LazyListView list(themes.theme);
        showNames(list, names);
        benchmark::DoNotOptimize(list.grab());
    }
    state.counters["rows"] = double(names.size());
}
BENCHMARK(lazyListFirstPaint)->Unit(benchmark::kMillisecond);

void lazyListScrollFrame(benchmark::State &state)
{
    Themes themes;
    const std::vector<QString> names = fileNames();
    // Read after the names exist, so their memory is not charged to the view. The grab before the
    // second reading brings in what the first paint allocates.
    const qint64 before = residentBytes();
    LazyListView list(themes.theme);
    showNames(list, names);
    list.grab();
    const qint64 viewBytes = residentBytes() - before;
    int value = 0;
    for (auto _ : state) {
        // Each step is 73: three rows of 22 and 7 more. The values 73, 146 and 219 lie 7, 14 and
        // 21 into a row, so frames start at varying offsets instead of on row edges. The modulo
        // wraps back towards the top; it needs a maximum above zero, which 100,000 rows with 20 on
        // show provide.
        value = (value + 3 * 22 + 7) % list.verticalScrollBar()->maximum();
        list.verticalScrollBar()->setValue(value);
        benchmark::DoNotOptimize(list.grab());
    }
    // Both ends are included, hence the + 1 below: rows 3 to 23 are 21 rows.
    const auto [first, last] = list.lastPaintedRows();
    state.counters["rowsPainted"] = double(last - first + 1);
    // The resident size can also shrink between the readings, so a negative difference is reported
    // as 0.
    state.counters["viewBytesPerRow"] = double(std::max<qint64>(0, viewBytes)) / double(names.size());
}
BENCHMARK(lazyListScrollFrame)->Unit(benchmark::kMillisecond);

// A diff of one file with 20,000 changed lines, about 10 MB of JSON.
QString bigDiffRecord()
{
    GitDiffViewerData data;
    GitDiffFile file;
    file.id = QStringLiteral("f");
    file.path = QStringLiteral("src/generated/Tables.cpp");
    GitDiffHunk hunk;
    hunk.id = QStringLiteral("h");
    hunk.header = QStringLiteral("@@ -1,10000 +1,10000 @@");
    // This filler gives the record its size: 440 characters in 20,000 lines are 8.8 MB before ids
    // and JSON keys.
    const QString filler = QString(440, u'x');
    for (int i = 0; i < 20'000; ++i) {
        GitDiffLine line;
        line.id = QStringLiteral("line-%1").arg(i);
        line.type = i % 2 ? DiffLineType::addition : DiffLineType::deletion;
        line.content = QStringLiteral("    { %1, \"%2\" },").arg(i).arg(filler);
        (i % 2 ? line.newLineNumber : line.oldLineNumber) = i / 2 + 1;
        hunk.lines.append(line);
    }
    file.hunks.append(hunk);
    data.files.append(file);
    return *encodeRecord(data);
}

// A small card that flattens the lines of all files and hunks into one text view, without file or
// hunk headers.
class DiffCard final : public RecordCard<GitDiffViewerData>
{
public:
    DiffCard(const GitDiffViewerData &data, ThemeManager &theme)
        : m_lines(new StyledTextView(theme, this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_lines);
        m_lines->setGutterCount(2);
        m_lines->setMaximumVisibleLines(40);
        // Comes last because setRecord uses m_lines. A virtual call in a constructor reaches this
        // class's own version, which is the one wanted here.
        setRecord(data);
    }
    void setRecord(const GitDiffViewerData &data) override
    {
        // The list is built anew and replaces the previous one. A missing line number becomes 0 in
        // the gutter: the first deletion has the pair 1 and 0.
        std::vector<CodeLine> lines;
        for (const GitDiffFile &file : data.files)
            for (const GitDiffHunk &hunk : file.hunks)
                for (const GitDiffLine &line : hunk.lines)
                    lines.push_back({line.content, CardColor::role(ThemeColorRole::text), CardColor::clear(),
                                     {int(line.oldLineNumber.value_or(0)), int(line.newLineNumber.value_or(0))}});
        m_lines->setLines(std::move(lines));
    }

private:
    // Owned by the card as its Qt parent.
    StyledTextView *m_lines;
};

// Appends the record and runs the event loop until its card is shown; the
// longest single main-thread slice is the stall.
void bigRecordStall(benchmark::State &state)
{
    const bool offThread = state.range(0) != 0;
    Themes themes;
    CardRegistry registry;
    const auto registration = registry.registerRecordCard<EntryType::gitDiffViewerUI>(
        [&](const GitDiffViewerData &data, CardActions &) { return new DiffCard(data, themes.theme); });
    const QString content = bigDiffRecord();
    double worstMs = 0;
    double decodeMs = 0;
    for (auto _ : state) {
        TerminalViewModel tab{ShellSession(themes.dir.path()), &themes.store};
        TranscriptModel model{tab, themes.theme, registry};
        // Has to be set before the row is made. The largest possible size as threshold keeps this
        // record on the main thread; the default is used for the other run.
        model.setOffThreadDecodeSize(offThread ? TranscriptModel::defaultOffThreadDecodeSize
                                               : std::numeric_limits<qsizetype>::max());
        QElapsedTimer slice;
        // The first slice covers the append, the making of the row and its show, so work done
        // directly in those calls counts as a stall too.
        slice.start();
        const qsizetype index = tab.appendTypedEntry(EntryType::gitDiffViewerUI, content);
        HistoryEntryRow row(tab.session().history().at(index), model);
        row.show();
        double longest = double(slice.nsecsElapsed()) / 1e6;
        while (row.shown() != HistoryEntryRow::Shown::card) {
            slice.restart();
            // The 5 ms limit is checked between events and cannot interrupt a handler: one that
            // runs for 120 ms makes a slice of 120 ms, which is what the benchmark looks for.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, double(slice.nsecsElapsed()) / 1e6);
        }
        worstMs = std::max(worstMs, longest);
        QElapsedTimer decode;
        decode.start();
        // A separate decode, timed for comparison with the stall. It is not part of
        // longestMainThreadMs but does count in the iteration time, and the counter keeps the last
        // value.
        benchmark::DoNotOptimize(decodeRecord<GitDiffViewerData>(content));
        decodeMs = double(decode.nsecsElapsed()) / 1e6;
    }
    state.counters["recordMB"] = double(content.toUtf8().size()) / 1e6;
    state.counters["longestMainThreadMs"] = worstMs;
    state.counters["decodeMs"] = decodeMs;
}
// Argument 0 decodes on the main thread, 1 uses the default threshold for decoding off it.
BENCHMARK(bigRecordStall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks<QApplication>(argc, argv, Platform::offscreen);
}
