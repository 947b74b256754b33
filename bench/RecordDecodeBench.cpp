// The decoded size of the git file lists: a status record and a generic git
// record of 1,000 / 10,000 / 100,000 files (fresh upper-case UUID ids, as the
// app writes them), decoded in slices as their cards are, against the same
// record whose ids are kept as QStrings; a status of untracked paths only;
// diff lines, with either id. Counters: bytesPerItem and MBperMB (what the
// allocator handed out for the decoded record, per item and per MB of its
// JSON), and the time of the decode.
#include "session/GitRecords.h"
#include "session/RecordSlices.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace Pemrox;

namespace {

// GitFileChange as it was: its id a QString.
struct TextIdChange
{
    // The id is held as text, the one member whose type differs from GitFileChange. The other
    // members and their order follow the record type, so the difference in decoded size comes from
    // the ids alone.
    QString id;
    QString path;
    GitFileStatus status = GitFileStatus::modified;
    std::optional<QString> oldPath;

    // Pairs each JSON key with its member for the record codec. The benchmark JSON is encoded from
    // GitFileChange and decoded into this struct, so the keys have to stay the ones that record
    // writes. A renamed key here would leave this side decoding less than the other and spoil the
    // comparison.
    static constexpr auto fields()
    {
        return std::tuple{field("id", &TextIdChange::id), field("path", &TextIdChange::path),
                          field("status", &TextIdChange::status), field("oldPath", &TextIdChange::oldPath)};
    }
    bool operator==(const TextIdChange &) const = default;
};

// Counterpart of GitStatusData whose staged and unstaged lists hold TextIdChange. It is read from
// the JSON that statusJson() encodes from GitStatusData, so both sides of the comparison decode
// the same record shape.
struct TextIdStatus
{
    QString branch;
    qint64 ahead = 0;
    qint64 behind = 0;
    QList<TextIdChange> staged;
    QList<TextIdChange> unstaged;
    QStringList untracked;
    bool hasConflicts = false;
    QStringList conflicted;

    static constexpr auto fields()
    {
        return std::tuple{field("branch", &TextIdStatus::branch),         field("ahead", &TextIdStatus::ahead),
                          field("behind", &TextIdStatus::behind),         field("staged", &TextIdStatus::staged),
                          field("unstaged", &TextIdStatus::unstaged),     field("untracked", &TextIdStatus::untracked),
                          field("hasConflicts", &TextIdStatus::hasConflicts), field("conflicted", &TextIdStatus::conflicted)};
    }
    bool operator==(const TextIdStatus &) const = default;
};

// Counterpart of GitGenericCommandData with text ids in its files, read from the JSON of
// genericJson(). The optional members stay optional here too, so that each record pays the same
// for them as the type it stands against.
struct TextIdGeneric
{
    QString commandType;
    bool success = true;
    QString title;
    std::optional<QString> message;
    std::optional<QList<TextIdChange>> files;
    std::optional<QString> secondaryInfo;

    static constexpr auto fields()
    {
        return std::tuple{field("commandType", &TextIdGeneric::commandType), field("success", &TextIdGeneric::success),
                          field("title", &TextIdGeneric::title),             field("message", &TextIdGeneric::message),
                          field("files", &TextIdGeneric::files),             field("secondaryInfo", &TextIdGeneric::secondaryInfo)};
    }
    bool operator==(const TextIdGeneric &) const = default;
};

// Counterpart of GitDiffLine with a text id. It is decoded as a bare QList<TextIdLine>, because
// linesJson() encodes a list and not an object around it.
struct TextIdLine
{
    QString id;
    DiffLineType type = DiffLineType::context;
    QString content;
    std::optional<qint64> oldLineNumber;
    std::optional<qint64> newLineNumber;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &TextIdLine::id), field("type", &TextIdLine::type),
                          field("content", &TextIdLine::content), field("oldLineNumber", &TextIdLine::oldLineNumber),
                          field("newLineNumber", &TextIdLine::newLineNumber)};
    }
    bool operator==(const TextIdLine &) const = default;
};

// Makes a distinct path for each index, spread over 97 module and 13 part folders. For i = 100 it
// gives src/module_3/part_9/file_100.cpp, since 100 % 97 is 3 and 100 % 13 is 9. The file number
// is i itself, so two indexes never share a path even where their folders repeat.
QString path(qsizetype i)
{
    return QStringLiteral("src/module_%1/part_%2/file_%3.cpp").arg(i % 97).arg(i % 13).arg(i);
}

// Puts all n files into the staged list, each with a new id and no old path, and leaves unstaged
// and untracked empty. The text is made with the app's own encoder, so its layout is what the
// decoder meets in use.
QByteArray statusJson(int n)
{
    GitStatusData data;
    data.branch = QStringLiteral("main");
    for (int i = 0; i < n; ++i)
        data.staged.append({newUuidText(), path(i), GitFileStatus::added, std::nullopt});
    return encodeRecord(data)->toUtf8();
}

// The untracked list: paths alone, no ids.
QByteArray untrackedJson(int n)
{
    GitStatusData data;
    data.branch = QStringLiteral("main");
    for (int i = 0; i < n; ++i)
        data.untracked.append(path(i));
    return encodeRecord(data)->toUtf8();
}

// Nine files of ten are additions and the tenth is a rename, so a part of the items also carries
// an old path.
QByteArray genericJson(int n)
{
    GitGenericCommandData data;
    data.commandType = QStringLiteral("add");
    data.title = QStringLiteral("Staged Changes");
    // The list is optional, so it has to be given a value before files-> may be used in the loop.
    // With n = 0 the record would hold an empty list and not a missing one.
    data.files = QList<GitFileChange>();
    for (int i = 0; i < n; ++i) {
        // True for i = 9, 19, 29 and so on. The old path uses i + n, which lies outside 0 to n -
        // 1, so it never equals the new path of another file: with n = 1,000, file 9 was renamed
        // from file_1009.cpp.
        if (i % 10 == 9)
            data.files->append({newUuidText(), path(i), GitFileStatus::renamed, path(i + n)});
        else
            data.files->append({newUuidText(), path(i), GitFileStatus::added, std::nullopt});
    }
    return encodeRecord(data)->toUtf8();
}

// The lines of one hunk, as the diff card's records hold them.
QByteArray linesJson(int n)
{
    // Every third line, from i = 0, is context and has both line numbers; the others are additions
    // with a new number only. So i = 3 gives old 3 and new 4, while i = 4 gives no old number and
    // new 5.
    QList<GitDiffLine> lines;
    for (int i = 0; i < n; ++i)
        lines.append({newUuidText(), i % 3 ? DiffLineType::addition : DiffLineType::context,
                      QStringLiteral("    int value_%1 = compute(value, %1);").arg(i), i % 3 ? std::nullopt : std::optional<qint64>(i),
                      i + 1});
    return encodeRecord(lines)->toUtf8();
}

// Reads the bytes in use, not the size of the heap: chunks that were freed but are still kept by
// malloc do not count. The caller takes the difference of two readings.
size_t allocated()
{
    return mallinfo2().uordblks;
}

// Makes the JSON once, before the timed loop, then decodes it into a new R on each turn. R need
// not be the type that make encoded; it only has to read the same keys, which is how the text-id
// types and the record types share one maker.
template<class R>
void decodeSliced(benchmark::State &state, QByteArray (*make)(int))
{
    const int n = int(state.range(0));
    const QByteArray json = make(n);
    double bytes = 0;
    for (auto _ : state) {
        // Gives free heap memory back to the system, so that a turn does not simply reuse the
        // pages the turn before it has released.
        malloc_trim(0);
        const size_t before = allocated();
        std::optional<R> record;
        // The callback is handed a record at each step, and only the one that comes with last set
        // is kept. Earlier steps die with their parameter, so they are not held when the memory is
        // read.
        decodeRecordInSlices<R>(json, SliceSizes{}, [&](std::optional<R> step, bool last) {
            if (last)
                record = std::move(step);
            return true;
        });
        // Read while record is still alive, as its memory is what is measured. The JSON was
        // allocated before the first reading and so is not part of the difference.
        bytes = double(allocated() - before);
        if (!record)
            state.SkipWithError("the record did not decode");
        benchmark::DoNotOptimize(record);
    }
    // The counters come from the last turn, because bytes is overwritten each time. If 1,000 items
    // took 200,000 bytes from 160,000 bytes of JSON, bytesPerItem would be 200 and MBperMB 1.25. n
    // has to be above zero.
    state.counters["bytesPerItem"] = bytes / n;
    state.counters["MBperMB"] = bytes / double(json.size());
}

// A record type and its text-id counterpart get the same maker here and in the pairs below. The
// ids differ from run to run, but a UUID's text has a fixed length, so the JSON size stays
// comparable.
void statusRecordId(benchmark::State &state) { decodeSliced<GitStatusData>(state, statusJson); }
void statusTextId(benchmark::State &state) { decodeSliced<TextIdStatus>(state, statusJson); }
void statusUntracked(benchmark::State &state) { decodeSliced<GitStatusData>(state, untrackedJson); }
void diffLinesRecordId(benchmark::State &state) { decodeSliced<QList<GitDiffLine>>(state, linesJson); }
void diffLinesTextId(benchmark::State &state) { decodeSliced<QList<TextIdLine>>(state, linesJson); }
void genericRecordId(benchmark::State &state) { decodeSliced<GitGenericCommandData>(state, genericJson); }
void genericTextId(benchmark::State &state) { decodeSliced<TextIdGeneric>(state, genericJson); }

} // namespace

// The three sizes show whether time and bytes per item stay level as the lists grow. Keep the same
// sizes for both halves of a pair, or their rows can no longer be set side by side.
BENCHMARK(statusRecordId)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(statusTextId)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(statusUntracked)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(diffLinesRecordId)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(diffLinesTextId)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(genericRecordId)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(genericTextId)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
