/*
 * Feeds script output to ScriptOutputRenderer in chosen chunks and compares the tab entries that
 * come out. The renderer sorts the text into marker entries, diffs and plain output, and
 * ExecutionOutputWriter gathers the plain output in an open entry of the fake tab; render drives
 * the two and describe shortens each entry to a string. The later tests use the writer alone and
 * check when it writes, when it starts a new entry and that its JSON equals the record codec's.
 * Since text is held back at both stages, the closing calls matter as much as the chunks.
 */
#include "ai/ScriptOutputRenderer.h"
#include "session/AIDiffRecords.h"

#include "FakeTabContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::FakeTabContext;

namespace {

// An entry as the cases state it: its type and the part that matters.
QString describe(const HistoryEntry &entry)
{
    // The prefix tells apart entries that may hold the same text: "out:" is an execution-output
    // record, "plain:" an ordinary output entry. A wrong route therefore fails a case even when no
    // text is lost.
    switch (entry.type) {
    case EntryType::aiExecutionOutputUI:
        return u"out:"_qs + decodeRecord<AIExecutionOutputData>(entry.content)->output;
    case EntryType::output:
        return u"plain:"_qs + entry.content;
    case EntryType::aiTableUI: {
        const auto table = decodeRecord<AITableData>(entry.content);
        return u"table:"_qs + table->headers.join(u',') + (table->title ? u" titled"_qs : QString())
            + (table->sortable ? u" sortable"_qs : QString());
    }
    case EntryType::aiNotificationUI:
        return u"notification:"_qs + decodeRecord<AINotificationData>(entry.content)->title;
    case EntryType::aiProgressUI: {
        const auto progress = decodeRecord<AIProgressData>(entry.content);
        // Fraction and running state are appended only when present: message m at 0.5 gives
        // "progress:m 0.5 running", without a fraction "progress:m running".
        return u"progress:"_qs + progress->message
            + (progress->progress ? u" "_qs + QString::number(*progress->progress) : QString())
            + (progress->status == AIProgressData::ProgressStatus::running ? u" running"_qs : QString());
    }
    case EntryType::aiCollapseUI:
        return u"collapse:"_qs + decodeRecord<AICollapseData>(entry.content)->summary;
    case EntryType::aiAudioPlayerUI: {
        const auto audio = decodeRecord<AIAudioPlayerData>(entry.content);
        // A missing title shows as "-". The audio case sends the number 3 as title and expects
        // "-", so a title of the wrong type is left out while the entry stays.
        return u"audio:"_qs + audio->audioPath + u" "_qs + audio->title.value_or(u"-"_qs);
    }
    case EntryType::aiDiffUI: {
        const auto diff = decodeRecord<AIDiffData>(entry.content);
        QString text = u"diff:"_qs + diff->newFile.value_or(QString());
        // Lines of all hunks follow in order, each after a bar. Their content carries no diff
        // sign, so " keep", "-old" and "+new" read "|keep|old|new".
        for (const auto &hunk : diff->hunks) {
            for (const auto &line : hunk.lines)
                text += u"|"_qs + line.content;
        }
        return text;
    }
    // An unexpected type still takes a place in the list and fails the comparison.
    default:
        return u"other"_qs;
    }
}

QStringList render(const QStringList &chunks, bool flushDiff = true)
{
    // Each object is given the one before it, so they are declared in this order and destroyed in
    // reverse.
    FakeTabContext tab;
    ExecutionOutputWriter writer(tab);
    ScriptOutputRenderer renderer(writer);
    for (const QString &chunk : chunks)
        renderer.renderAIResponseBlocks(chunk);
    // The order of the closing calls counts: the open line is ended first, then diff text still
    // gathered is let go, and the writer is flushed last because both steps before it can still
    // hand it text.
    renderer.finishOutput();
    // Passing false leaves gathered text where it is, so a test can see that it has not been shown
    // yet.
    if (flushDiff)
        renderer.flushPendingDiff();
    writer.flush();
    QStringList entries;
    for (const HistoryEntry &entry : tab.session().history())
        entries.append(describe(entry));
    return entries;
}

// Ends in a line feed, which the cases cut off with chopped(1). The hunk's counts fit its lines:
// two old ones, keep and old, and two new ones, keep and new.
const QString fileA = u"diff --git a/a.txt b/a.txt\nindex 1111111..2222222 100644\n--- a/a.txt\n+++ b/a.txt\n"
                      u"@@ -1,2 +1,2 @@\n keep\n-old\n+new\n"_qs;
// The hunk header has no counts, which in a unified diff means one line on each side.
const QString fileB = u"diff --git a/b.txt b/b.txt\nindex 3333333..4444444 100644\n--- a/b.txt\n+++ b/b.txt\n"
                      u"@@ -1 +1 @@\n-x\n+y\n"_qs;

TEST(ScriptOutputRendererTest, Cases)
{
    struct Case
    {
        const char *name;
        // Each string stands for one read, and the place of the cuts is often the point of the
        // case. With "hel", "lo\n", "__UI_" and "x\n" the third might begin a marker until the x
        // rules it out, and all of it must end up in one entry as "hello\n__UI_x\n".
        QStringList chunks;
        // What describe gives for the history, in order. An empty list means the input leaves no
        // entry at all, as for a marker line with bad JSON.
        QStringList entries;
    } cases[] = {
        {"markers and plain in one chunk",
         {u"__UI_TABLE__:{\"headers\":[\"A\"],\"rows\":[[\"1\"]]}\nplain\n__UI_PROGRESS__:{\"message\":\"m\",\"progress\":0.5}\n"_qs},
         {u"table:A sortable"_qs, u"out:plain\n"_qs, u"progress:m 0.5 running"_qs}},
        {"two plain chunks", {u"a\n"_qs, u"b\n"_qs}, {u"out:a\nb\n"_qs}},
        {"plain after a table starts a new entry",
         {u"a\n__UI_TABLE__:{\"headers\":[\"A\"],\"rows\":[]}\nb\n"_qs},
         {u"out:a\n"_qs, u"table:A sortable"_qs, u"out:b\n"_qs}},
        {"a table's title is not read",
         {u"__UI_TABLE__:{\"headers\":[\"A\"],\"rows\":[[\"1\"]],\"title\":\"T\"}\n"_qs}, {u"table:A sortable"_qs}},
        {"a notification with a number is dropped", {u"__UI_NOTIFICATION__:{\"title\":\"t\",\"body\":\"b\",\"n\":1}\n"_qs}, {}},
        {"a notification", {u"__UI_NOTIFICATION__:{\"title\":\"t\",\"body\":\"b\"}\n"_qs}, {u"notification:t"_qs}},
        {"progress without a fraction", {u"__UI_PROGRESS__:{\"message\":\"m\"}\n"_qs}, {u"progress:m running"_qs}},
        {"progress with a text fraction", {u"__UI_PROGRESS__:{\"message\":\"m\",\"progress\":\"1\"}\n"_qs},
         {u"progress:m running"_qs}},
        {"collapse and audio",
         {u"__UI_COLLAPSE__:{\"summary\":\"s\",\"content\":\"c\"}\n__UI_AUDIO__:{\"audioPath\":\"\\/a.mp3\",\"title\":3}\n"_qs},
         {u"collapse:s"_qs, u"audio:/a.mp3 -"_qs}},
        {"bad JSON and missing members are dropped",
         {u"__UI_TABLE__:{\"headers\":[\"A\"]}\n__UI_COLLAPSE__:{\"summary\":\"s\"}\n__UI_AUDIO__:[1]\n__UI_PROGRESS__:{\n"_qs},
         {}},
        {"other markers are plain output", {u"__UI_JSON__:{\"json\":\"{}\"}\n"_qs}, {u"out:__UI_JSON__:{\"json\":\"{}\"}\n"_qs}},
        {"empty lines add nothing", {u"\n\na\n\n"_qs}, {u"out:a\n"_qs}},
        {"a diff in two chunks, the first without its final line feed",
         {fileA.chopped(1), u"\n"_qs}, {u"diff:a.txt|keep|old|new"_qs}},
        {"two files in one chunk", {fileA + fileB}, {u"diff:a.txt|keep|old|new"_qs, u"diff:b.txt|x|y"_qs}},
        {"text before a diff is output", {u"Changes:\n"_qs + fileA}, {u"out:Changes:\n"_qs, u"diff:a.txt|keep|old|new"_qs}},
        {"index and .. that are not a diff gather to the end",
         {u"the index of 1..3\n"_qs, u"more\n"_qs}, {u"plain:the index of 1..3\nmore\n"_qs}},
        // Mended: what was gathered is shown, not dropped, when the next file starts.
        {"a new diff shows what was gathered",
         {fileA.left(fileA.indexOf(u"@@")), fileB},
         {u"plain:"_qs + fileA.left(fileA.indexOf(u"@@")), u"diff:b.txt|x|y"_qs}},
        {"a file's last line cut before the next diff",
         {fileA.chopped(1), u"\n"_qs + fileB.chopped(1), u"\n"_qs},
         {u"diff:a.txt|keep|old|new"_qs, u"diff:b.txt|x|y"_qs}},
        // Mended: CR LF text ends in a line feed.
        {"a diff with CR LF lines",
         {QString(fileA).replace(u"\n"_qs, u"\r\n"_qs)}, {u"diff:a.txt|keep|old|new"_qs}},
        // Mended: a marker line or a diff start cut by a read is still recognised.
        {"a marker line cut in its prefix",
         {u"x\n__UI_TAB"_qs, u"LE__:{\"headers\":[\"A\"],\"rows\":[]}\n"_qs}, {u"out:x\n"_qs, u"table:A sortable"_qs}},
        {"a marker line cut in its JSON",
         {u"__UI_NOTIFICATION__:{\"title\":"_qs, u"\"t\",\"body\":\"b\"}\n"_qs}, {u"notification:t"_qs}},
        {"a diff start cut", {u"Changes:\ndif"_qs, fileA.mid(3)}, {u"out:Changes:\n"_qs, u"diff:a.txt|keep|old|new"_qs}},
        {"a plain line cut by a read stays one line", {u"hel"_qs, u"lo\n"_qs, u"__UI_"_qs, u"x\n"_qs},
         {u"out:hello\n__UI_x\n"_qs}},
        {"a marker text inside a line is no marker", {u"see "_qs, u"__UI_TABLE__:{\"headers\":[],\"rows\":[]}\n"_qs},
         {u"out:see __UI_TABLE__:{\"headers\":[],\"rows\":[]}\n"_qs}},
        {"a marker line without its line feed at the end", {u"__UI_PROGRESS__:{\"message\":\"m\"}"_qs},
         {u"progress:m running"_qs}},
        {"an open line is closed at the end", {u"a\nb"_qs}, {u"out:a\nb\n"_qs}},
        // A flushed tail: the character cut at the end of output arrives.
        {"a denial text", {u"⚠️ Permission denied: no.\n"_qs}, {u"out:⚠️ Permission denied: no.\n"_qs}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render(c.chunks), c.entries) << c.name;
}

TEST(ScriptOutputRendererTest, UnparsedDiffTextWaitsForTheFlush)
{
    // Complete-looking text that does not parse keeps gathering.
    const QString text = u"diff --git a/x b/x\n--- a\n+++ b\n@@\n"_qs;
    // Held text is absent from the history, not shown early as plain output; the second call shows
    // that the flush brings it out in full.
    EXPECT_EQ(render({text}, false), QStringList{});
    EXPECT_EQ(render({text}, true), QStringList{u"plain:"_qs + text});
}

TEST(ExecutionOutputWriterTest, OpenEntryIsWrittenPerFrameAndInSegments)
{
    FakeTabContext tab;
    ExecutionOutputWriter writer(tab);
    writer.appendExecutionOutputEntry(u"first\n"_qs);
    // Kept in memory until the frame ends.
    EXPECT_EQ(tab.session().size(), 0);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return tab.session().size() == 1; }));
    // Kept to prove below that later text rewrites this entry in place and does not replace it
    // with a new one.
    const QString id = tab.session().history().at(0).id;
    writer.appendExecutionOutputEntry(u"second\n"_qs);
    // Right after the append the stored entry still has its old text; the new line waits for the
    // frame, as the first one did.
    EXPECT_EQ(decodeRecord<AIExecutionOutputData>(tab.session().history().at(0).content)->output, u"first\n"_qs);
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] {
        return decodeRecord<AIExecutionOutputData>(tab.session().history().at(0).content)->output
            == u"first\nsecond\n"_qs;
    }));
    EXPECT_EQ(tab.session().history().at(0).id, id);

    // Another writer's entry ends it: what waited is written in place, and
    // the next text starts a new entry.
    writer.appendExecutionOutputEntry(u"third\n"_qs);
    tab.appendOutputEntry(u"other"_qs);
    writer.appendExecutionOutputEntry(u"fourth\n"_qs);
    writer.flush();
    // The three are the writer's first entry, the other writer's and the one begun after it.
    ASSERT_EQ(tab.session().size(), 3);
    EXPECT_EQ(decodeRecord<AIExecutionOutputData>(tab.session().history().at(0).content)->output,
              u"first\nsecond\nthird\n"_qs);
    EXPECT_EQ(decodeRecord<AIExecutionOutputData>(tab.session().history().at(2).content)->output, u"fourth\n"_qs);
    // The last is removed first, so index 1 still means the other writer's entry. Afterwards the
    // writer's first entry is the end of the history again.
    tab.removeEntry(tab.session().history().at(2).id);
    tab.removeEntry(tab.session().history().at(1).id);

    // Past a segment the next text starts a new entry; nothing is lost.
    const QString line = QString(1023, u'x') + u'\n';
    // No flush in between: the split into segments has to happen while text is still waiting.
    for (int i = 0; i < 100; ++i)
        writer.appendExecutionOutputEntry(line);
    writer.flush();
    QString all;
    for (const HistoryEntry &entry : tab.session().history()) {
        ASSERT_EQ(entry.type, EntryType::aiExecutionOutputUI);
        const QString output = decodeRecord<AIExecutionOutputData>(entry.content)->output;
        // An entry may pass the segment size by up to one appended line, so the limit is not a
        // hard cut.
        EXPECT_LE(output.size(), ExecutionOutputWriter::segmentSize + line.size());
        all += output;
    }
    EXPECT_EQ(tab.session().size(), 2);
    // Joining the entries gives back the exact text, so nothing is lost or doubled where one
    // segment ends.
    EXPECT_EQ(all, u"first\nsecond\nthird\n"_qs + line.repeated(100));

    // An execution-output entry written by someone else is continued.
    FakeTabContext other;
    other.appendRecord(EntryType::aiExecutionOutputUI, AIExecutionOutputData{u"r"_qs, u"old\n"_qs, u"cmd"_qs});
    ExecutionOutputWriter continuing(other);
    continuing.appendExecutionOutputEntry(u"new\n"_qs);
    continuing.flush();
    // Still one entry: the new text was added to the record already there, and its command stays.
    ASSERT_EQ(other.session().size(), 1);
    const auto record = decodeRecord<AIExecutionOutputData>(other.session().history().at(0).content);
    EXPECT_EQ(record->output, u"old\nnew\n"_qs);
    EXPECT_EQ(record->command, u"cmd"_qs);
}

// The open record's JSON is built piece by piece: it must read back as the
// text written and be what the record codec writes for it.
TEST(ExecutionOutputWriterTest, WritesWhatTheRecordCodecWrites)
{
    // Surrogates that form no pair: a high one before a letter, a low one before a high one, and a
    // high one at the end. The piece that follows starts with x, so the last stays alone too.
    const QChar lone[] = {QChar(0xD83D), u'a', QChar(0xDE00), QChar(0xD83D)};
    // Covers what JSON must escape, control characters with NUL among them, and characters of one
    // and two UTF-16 units. The emoji is two units: chopped(1) leaves its first half in one piece
    // and sliced(1) puts the second half at the start of the next, so it is whole only once the
    // pieces are joined.
    const QStringList pieces = {
        u"plain \"quoted\" back\\slash\n"_qs,
        u"nul "_qs + QChar(0) + u" bell \a tab\t cr\r ff\f bs\b esc \x1b unit \x1f del \x7f\n"_qs,
        u"caf\u00e9 \u20ac \u2028 \U0001F600 end"_qs,
        QString(lone, 4),
        QString(u'x'),
        // A pair cut between two pieces.
        u"pair \U0001F600"_qs.chopped(1),
        u"\U0001F600"_qs.sliced(1) + u" whole"_qs,
    };
    FakeTabContext tab;
    ExecutionOutputWriter writer(tab);
    QString all;
    for (const QString &piece : pieces) {
        writer.appendExecutionOutputEntry(piece);
        all += piece;
    }
    writer.flush();
    // All pieces have to land in one entry, or the comparison with the joined text would not hold.
    ASSERT_EQ(tab.session().size(), 1);
    const QString content = tab.session().history().at(0).content;
    const auto record = decodeRecord<AIExecutionOutputData>(content);
    ASSERT_TRUE(record);
    // Compares the JSON text itself, not just what it decodes to. The id is the writer's own
    // choice, so it is taken from the stored record.
    EXPECT_EQ(content, *encodeRecord(AIExecutionOutputData{record->id, all, std::nullopt}));

    // A continued entry keeps its command.
    FakeTabContext other;
    // The command has quotes and a line feed, so it needs escaping as well when the writer builds
    // the JSON of a record it did not start.
    other.appendRecord(EntryType::aiExecutionOutputUI, AIExecutionOutputData{u"r"_qs, pieces[0], u"say \"hi\"\n"_qs});
    ExecutionOutputWriter continuing(other);
    continuing.appendExecutionOutputEntry(pieces[1]);
    continuing.flush();
    const QString continued = other.session().history().at(0).content;
    const auto again = decodeRecord<AIExecutionOutputData>(continued);
    ASSERT_TRUE(again);
    // Old and new output are joined without a separator, and the command comes back unchanged.
    EXPECT_EQ(continued, *encodeRecord(AIExecutionOutputData{again->id, pieces[0] + pieces[1], u"say \"hi\"\n"_qs}));
}

} // namespace
