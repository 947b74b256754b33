/*
 * Compares a text type that stores its characters in one byte or two bytes each with QString as
 * the model. Reads, comparisons and conversions have to give the same answer in either form, so
 * their expected values are taken from QString itself. The later tests change a text by appending
 * or by replacing its tail, then look at the result, at the form or room it ends with, and at a
 * second text that was copied from it beforehand and has to keep its content.
 */
#include "session/EntryText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Pemrox;

namespace {

struct FormCase
{
    const char *name;
    QString text;
    // Whether compact() is expected to pick the one-byte form. The plain constructor gives the
    // wide form even for text that would fit in bytes.
    bool latin1;
};

// The cases sit on both sides of the border: U+00FF is the last character one byte can hold and
// U+0100 the first that needs two. U+1F600 is held by QString as the units D83D and DE00, both too
// large for a byte.
const FormCase formCases[] = {
    {"empty", QString(), true},
    {"ascii", u"hello\n\tworld \x1b[1mbold\x1b[0m\n"_qs, true},
    {"latin1 high", u"caf\u00e9 \u00b1 \u00ff\u00a0\u0080"_qs, true},
    {"beyond latin1", u"snow \u2603 and \u0100"_qs, false},
    {"surrogate pair", u"emoji \U0001F600\n"_qs, false},
};

} // namespace

TEST(EntryText, CompactFormReadsAsTheSameText)
{
    for (const auto &c : formCases) {
        SCOPED_TRACE(c.name);
        const EntryText compact = EntryText::compact(c.text);
        const EntryText wide(c.text);
        EXPECT_EQ(compact.isLatin1(), c.latin1);
        EXPECT_FALSE(wide.isLatin1());
        for (const EntryText *form : {&compact, &wide}) {
            EXPECT_EQ(form->toString(), c.text);
            EXPECT_EQ(QString(*form), c.text);
            // The size counts UTF-16 units, so the emoji case has 6 + 2 + 1 = 9, not 8.
            EXPECT_EQ(form->size(), c.text.size());
            EXPECT_EQ(form->isEmpty(), c.text.isEmpty());
            EXPECT_EQ(form->toUtf8(), c.text.toUtf8());
            EXPECT_EQ(form->toStdString(), c.text.toStdString());
            EXPECT_TRUE(*form == c.text);
            EXPECT_TRUE(c.text == *form);
            EXPECT_FALSE(*form != c.text);
            EXPECT_FALSE(*form == c.text + u'x');
        }
        // The form is no part of equality.
        EXPECT_EQ(compact, wide);
        // visit() hands over a view of the stored characters, so the element size shows the form
        // really in use and not just what isLatin1() reports.
        EXPECT_EQ(compact.visit([](auto view) { return sizeof(*view.data()); }), c.latin1 ? 1u : 2u);
    }
    EXPECT_EQ(EntryText::fromLatin1("caf\xe9"), u"caf\u00e9"_qs);
    EXPECT_EQ(EntryText(QLatin1StringView("abc")), "abc");
    EXPECT_NE(EntryText::compact(u"abc"_qs), EntryText(u"abd"_qs));
}

TEST(EntryText, ReadsAgreeWithQStringInBothForms)
{
    const QString text = u"line one\ncaf\u00e9 two\n\n\u00e9nd\n"_qs;
    for (const EntryText &form : {EntryText::compact(text), EntryText(text)}) {
        SCOPED_TRACE(form.isLatin1() ? "compact" : "wide");
        // The snowman U+2603 cannot occur in a one-byte text, so the compact form has to answer no
        // and must not match the low byte 03. The empty needle follows whatever QString answers.
        for (const QString &needle : {u"line"_qs, u"caf\u00e9"_qs, u"two"_qs, u"\u00e9nd\n"_qs, u"\u2603"_qs, QString()}) {
            EXPECT_EQ(form.startsWith(needle), text.startsWith(needle)) << needle.toStdString();
            EXPECT_EQ(form.endsWith(needle), text.endsWith(needle)) << needle.toStdString();
            EXPECT_EQ(form.contains(needle), text.contains(needle)) << needle.toStdString();
        }
        EXPECT_TRUE(form.contains(QLatin1StringView("TWO"), Qt::CaseInsensitive));
        EXPECT_EQ(form.count(u'\n'), text.count(u'\n'));
        EXPECT_EQ(form.lastIndexOf(u'\n'), text.lastIndexOf(u'\n'));
        EXPECT_EQ(form.mid(9, 7), text.mid(9, 7));
        EXPECT_EQ(form.left(4), text.left(4));
        EXPECT_EQ(form.at(12), text.at(12));
        EXPECT_TRUE(form.startsWith(u'l'));
        EXPECT_TRUE(form.endsWith(u'\n'));
    }
}

TEST(EntryText, AppendsStayCompactUntilTextIsNotLatin1)
{
    struct Step
    {
        QString text;
        // The form expected after this step. Once wide, a text stays wide, even when the next
        // piece is a plain "a".
        bool latin1After;
    };
    const struct
    {
        const char *name;
        EntryText start;
        std::vector<Step> steps;
    } cases[] = {
        {"compact, then a snowman", EntryText::compact(u"abc"_qs),
         {{u"d\u00e9f\n"_qs, true}, {u"\u2603"_qs, false}, {u"more \u00e9"_qs, false}}},
        {"empty takes the first form", EntryText(), {{u"\u00e9"_qs, true}}},
        {"empty, wide first", EntryText(), {{u"\u2603"_qs, false}, {u"a"_qs, false}}},
        {"a surrogate pair across appends", EntryText::compact(u"x"_qs),
         {{QString(QChar(0xD83D)), false}, {QString(QChar(0xDE00)), false}}},
        {"nothing appended", EntryText::compact(u"a"_qs), {{QString(), true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 0 is below what the text needs and still must not stop or cut an append. The
        // limit may change the capacity, but neither the text nor its form.
        for (const qsizetype roomLimit : {qsizetype(0), qsizetype(64)}) {
            EntryText text = c.start;
            const EntryText before = c.start;
            QString expected = c.start;
            for (const auto &step : c.steps) {
                text.append(step.text, roomLimit);
                expected += step.text;
                EXPECT_EQ(text.isLatin1(), step.latin1After) << step.text.toStdString();
                EXPECT_EQ(text.toString(), expected);
            }
            // A copy taken before is left as it was.
            EXPECT_EQ(before, c.start);
            EXPECT_EQ(before.toString(), QString(c.start));
        }
    }
}

TEST(EntryText, RoomLimitBoundsWhatAMoveReserves)
{
    for (const QString &piece : {u"0123456789"_qs, u"\u2603123456789"_qs}) {
        EntryText text = EntryText::compact(piece);
        const EntryText shared = text;
        // 10 + 10 = 20 characters are needed and 40 are reserved, well under the limit of 1000.
        // The 22 characters after the next append fit in that room.
        text.append(piece, 1000);
        // Moved off the shared text to room for twice what it needs.
        EXPECT_FALSE(text.isSharedWith(shared));
        EXPECT_EQ(shared, piece);
        EXPECT_GE(text.capacity(), 40);
        // Within the room: no move.
        const auto grown = text.capacity();
        text.append(u"ab"_qs, 1000);
        EXPECT_EQ(text.capacity(), grown);
        // Never past the limit when it is the larger need.
        EntryText limited = EntryText::compact(piece);
        // This needs 10 + 20 = 30 characters. Doubling would ask for 60, so the limit of 35
        // decides; the check below leaves 16 more for an allocation that comes out larger than
        // requested.
        limited.append(piece + piece, 35);
        EXPECT_EQ(limited.size(), 30);
        EXPECT_LE(limited.capacity(), 35 + 16);
        limited.squeeze();
        EXPECT_EQ(limited.toString(), piece + piece + piece);
    }
}

TEST(EntryText, ReplaceTailKeepsAPrefixInPlaceOrLeavesACopyAlone)
{
    const struct
    {
        const char *name;
        EntryText start;
        // How many leading characters stay. A number beyond the end keeps the whole text: "ab"
        // with keep 9 and tail "c" becomes "abc".
        qsizetype keep;
        QString tail;
        bool latin1After;
    } cases[] = {
        {"compact, Latin-1 tail", EntryText::compact(u"abc\"}"_qs), 3, u"def\"}"_qs, true},
        {"compact, wide tail", EntryText::compact(u"abc\"}"_qs), 3, u"\u2603\"}"_qs, false},
        {"wide, kept whole", EntryText(u"\u2603ab"_qs), 3, u"cd"_qs, false},
        {"keep nothing", EntryText::compact(u"abc"_qs), 0, u"\u00e9"_qs, true},
        {"keep past the end", EntryText::compact(u"ab"_qs), 9, u"c"_qs, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = QString(c.start).left(c.keep) + c.tail;
        for (const bool shared : {false, true}) {
            // A plain QString copy would share its buffer with another holder, and the text would
            // not be detached. For the same reason the wide form takes this string by move, so
            // that no second holder remains here.
            QString own(QString(c.start).constData(), c.start.size()); // a copy of its own
            EntryText text = c.start.isLatin1() ? EntryText::compact(own) : EntryText(std::move(own));
            ASSERT_TRUE(text.isDetached());
            std::optional<EntryText> copy;
            if (shared)
                copy = text;
            text.replaceTail(c.keep, c.tail);
            EXPECT_EQ(text.toString(), expected);
            EXPECT_EQ(text.isLatin1(), c.latin1After);
            if (copy)
                EXPECT_EQ(copy->toString(), QString(c.start));
        }
    }
}
