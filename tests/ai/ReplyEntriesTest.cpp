/*
 * Checks that streaming markdown into a history entry stores, after each write, the same JSON as
 * encoding the full record in one go. Chunks go in through appendMarkdownEntry(), flush() forces
 * the write, and the test rebuilds the expected record from the text so far and the entry's own
 * id. The cases aim at places where continuing from earlier output could differ: trimmed ends,
 * escapes and split surrogate pairs.
 */
#include "ai/ReplyEntries.h"

#include "FakeTabContext.h"
#include "session/Markdown.h"
#include "session/RecordCodec.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::FakeTabContext;

namespace {

// The record id of a stored open entry.
QString recordId(const QString &json)
{
    // An id that can't be decoded becomes an empty string, which the test rejects with an
    // assertion.
    const auto record = decodeRecord<AIMarkdownData>(json);
    return record ? record->id : QString();
}

} // namespace

// The open entry's JSON is rewritten from where the last write's text ended;
// after every write it must be exactly what encoding the whole record gives.
TEST(ReplyEntries, EachWriteStoresWhatEncodingTheWholeRecordGives)
{
    // The two UTF-16 halves of one emoji, kept apart so that a chunk can end between them.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const struct
    {
        const char *name;
        QStringList chunks;
    } cases[] = {
        {"plain growth", {u"Hello"_qs, u" world"_qs, u", more.\n\nNext paragraph"_qs}},
        {"white space at the ends trimmed", {u"  \n lead"_qs, u"   "_qs, u"\n\n"_qs, u"tail after blanks  \n"_qs, u"x"_qs}},
        {"escapes", {u"quote \" and \\ back"_qs, u"\ttab\r\n\u0001ctl\u001f"_qs, u"\u007f del / slash"_qs}},
        {"beyond Latin-1", {u"caf\u00e9 "_qs, u"snow \u2603 "_qs, u"\U0001F600 face"_qs}},
        {"a surrogate pair split between writes", {u"face "_qs + high, QString(low) + u" after"_qs}},
        {"a lone surrogate at the end, then text", {u"x"_qs + high, u" y"_qs}},
        {"a lone low surrogate", {u"a"_qs + low, u"b"_qs}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTabContext tab;
        ReplyEntries entries(tab);
        QString text;
        QString id;
        for (const QString &chunk : c.chunks) {
            entries.appendMarkdownEntry(chunk);
            // Without a flush for each chunk, only the final state would be sure to be compared.
            entries.flush();
            // Blank chunks are expected to add nothing, so "lead" followed by blank chunks and
            // "tail" gives "leadtail".
            if (chunk.trimmed().isEmpty())
                continue;
            text += chunk;
            ASSERT_EQ(tab.session().size(), 1);
            const HistoryEntry &entry = tab.session().history().first();
            EXPECT_EQ(entry.type, EntryType::aiMarkdownUI);
            // The id is taken from the first write only, so a later write that changed it would
            // fail the comparison.
            if (id.isEmpty())
                id = recordId(entry.content);
            ASSERT_FALSE(id.isEmpty());
            // White space at the end is trimmed from the stored text but must return once more
            // text follows: "blanks  \n" is stored as "blanks", and adding "x" gives "blanks
            // \nx".
            const AIMarkdownData whole{id, MarkdownDocument(EntryText(text.trimmed()))};
            EXPECT_EQ(entry.content.toString(), encodeRecord(whole).value_or(QString()))
                << chunk.toStdString();
            EXPECT_TRUE(decodeRecord<AIMarkdownData>(entry.content));
        }
        // A new entry after the end starts from nothing.
        entries.endStreamingMarkdownEntry();
        // No flush here: the first chunk of a new entry has to be stored at once.
        entries.appendMarkdownEntry(u"second"_qs);
        ASSERT_EQ(tab.session().size(), 2);
        const auto second = decodeRecord<AIMarkdownData>(tab.session().history().last().content);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->content.text().toString(), u"second"_qs);
    }
}
