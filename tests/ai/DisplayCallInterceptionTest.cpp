/*
 * Checks how displayTable calls made only of literals are taken out of a script and turned into
 * tables without running it. interceptDisplayCalls() puts a placeholder comment in place of each
 * matching call and returns the calls last first; interceptedTable() then makes a table and its
 * summary line from one call. hasExecutableCode() tells whether the remaining text still needs a
 * run, which is why the placeholder has to be a comment. Calls that do not match stay in the code
 * unchanged.
 */
#include "ai/DisplayCallInterception.h"
#include "ai/Regex.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

const QString placeholder = u"// [UI: Table displayed]"_qs;

} // namespace

TEST(InterceptDisplayCalls, LiteralOnlyScriptIsNotRun)
{
    const QString code = u"// Sizes\n"
                         u"displayTable(headers: [\"Name\", \"Size\"], rows: [[\"a\", \"1\"], [\"b\", \"2\"]])\n"
                         u"displayTable(headers: [\"K\"], rows: [[\"x\"]], title: \"Keys\")\n"_qs;
    const Interception result = interceptDisplayCalls(code);
    // Only the calls are replaced; the comment and the line breaks around them stay where they
    // were.
    EXPECT_EQ(result.code, u"// Sizes\n"_qs + placeholder + u'\n' + placeholder + u'\n');
    ASSERT_EQ(result.calls.size(), 2);
    // Last call first.
    EXPECT_EQ(result.calls[0], (InterceptedCall{{u"K"_qs}, {{u"x"_qs}}}));
    EXPECT_EQ(result.calls[1], (InterceptedCall{{u"Name"_qs, u"Size"_qs}, {{u"a"_qs, u"1"_qs}, {u"b"_qs, u"2"_qs}}}));
    // Nothing but comments is left, so the script need not be started at all.
    EXPECT_FALSE(hasExecutableCode(result.code));

    // The summary counts rows, not columns, and uses the plural even for one: "[Table: 1 rows]".
    const InterceptedTable first = interceptedTable(result.calls[0]);
    EXPECT_TRUE(isUuidText(first.table.id));
    EXPECT_EQ(first.table.headers, QStringList{u"K"_qs});
    EXPECT_FALSE(first.table.title.has_value()) << "the title is matched, not kept";
    EXPECT_TRUE(first.table.sortable);
    EXPECT_EQ(first.summary, u"[Table: 1 rows]\n"_qs);
    EXPECT_EQ(interceptedTable(result.calls[1]).summary, u"[Table: 2 rows]\n"_qs);
}

TEST(InterceptDisplayCalls, Cases)
{
    struct Case
    {
        const char *name;
        QString code;
        QString remaining;
        QList<InterceptedCall> calls;
    };
    // Headers [] still remove the call but record nothing, whereas rows [] record a table with one
    // empty row. A variable in any argument, or a "]" inside a string, prevents the match. Two
    // identical calls are both replaced and recorded twice. Backslashes are compared as written,
    // with no unescaping.
    const Case cases[] = {
        {"variables do not match", u"displayTable(headers: h, rows: r)"_qs, u"displayTable(headers: h, rows: r)"_qs, {}},
        {"empty headers removed, not recorded", u"displayTable(headers: [], rows: [[\"a\"]])\nprint(1)"_qs,
         placeholder + u"\nprint(1)"_qs, {}},
        {"empty rows give one empty row", u"displayTable(headers: [\"A\"], rows: [])"_qs, placeholder,
         {InterceptedCall{{u"A"_qs}, {QStringList{}}}}},
        {"a ] inside a string keeps the call", u"displayTable(headers: [\"a]\"], rows: [[\"x\"]])"_qs,
         u"displayTable(headers: [\"a]\"], rows: [[\"x\"]])"_qs, {}},
        {"blanks and line breaks inside the call",
         u"displayTable (\n  headers: [\"A\"],\n  rows: [\n    [\"1\"],\n    [\"2\"]\n  ]\n)"_qs, placeholder,
         {InterceptedCall{{u"A"_qs}, {{u"1"_qs}, {u"2"_qs}}}}},
        {"title with a variable does not match", u"displayTable(headers: [\"A\"], rows: [[\"1\"]], title: t)"_qs,
         u"displayTable(headers: [\"A\"], rows: [[\"1\"]], title: t)"_qs, {}},
        {"escapes kept as written", u"displayTable(headers: [\"a\\\\nb\"], rows: [[\"\\\\t\"]])"_qs, placeholder,
         {InterceptedCall{{u"a\\\\nb"_qs}, {{u"\\\\t"_qs}}}}},
        {"every occurrence of a repeated call", u"displayTable(headers: [\"A\"], rows: [[\"1\"]])\nx()\ndisplayTable(headers: [\"A\"], rows: [[\"1\"]])"_qs,
         placeholder + u"\nx()\n"_qs + placeholder,
         {InterceptedCall{{u"A"_qs}, {{u"1"_qs}}}, InterceptedCall{{u"A"_qs}, {{u"1"_qs}}}}},
        {"no calls", u"print(\"hi\")"_qs, u"print(\"hi\")"_qs, {}},
    };
    for (const Case &c : cases) {
        const Interception result = interceptDisplayCalls(c.code);
        EXPECT_EQ(result.code, c.remaining) << c.name;
        EXPECT_EQ(result.calls, c.calls) << c.name;
    }
}

TEST(InterceptDisplayCalls, UnclosedCallEndsByTheLimit)
{
    // The call never closes, so the pattern can only fail, after trying the many ways to split the
    // blanks between the 200 rows.
    QString code = u"displayTable(headers: [], rows: [["_qs;
    // Blank runs around the optional commas: exponentially many ways to fail.
    for (int i = 0; i < 200; ++i)
        code += u"[\"x\"]      "_qs;
    QStringList diagnostics;
    setRegexDiagnosticSink([&](const QString &line) { diagnostics.append(line); });
    const Interception result = interceptDisplayCalls(code);
    // The sink holds a reference to the local list, so it is cleared before the list goes away,
    // and before the ASSERT below, which could leave the test early.
    setRegexDiagnosticSink({});
    // Reaching the limit counts as no match: the code comes back whole, no call is recorded and a
    // single diagnostic names the pattern.
    EXPECT_EQ(result.code, code);
    EXPECT_TRUE(result.calls.isEmpty());
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].contains(u"interception call"_qs));
}

TEST(ParseTableRows, Cases)
{
    struct Case
    {
        QString literal;
        QList<QStringList> rows;
    };
    // Only quoted cells are collected. [1, 2] therefore gives an empty row that keeps its place
    // before ["x"], while [""] gives a row with one empty cell.
    const Case cases[] = {
        {u"[[\"a\", \"b\"], [\"c\"]]"_qs, {{u"a"_qs, u"b"_qs}, {u"c"_qs}}},
        {u"[]"_qs, {QStringList{}}},
        {u"[[1, 2], [\"x\"]]"_qs, {QStringList{}, {u"x"_qs}}},
        {u"[[\"\"]]"_qs, {{QString()}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseTableRows(c.literal), c.rows) << c.literal.toStdString();
}

TEST(HasExecutableCode, Cases)
{
    struct Case
    {
        QString code;
        bool executable;
    };
    // Imports, comments and blank text do not count as code, but "importFoundation" does, because
    // no blank follows the keyword. A lone carriage return ends a line comment, so print(1) after
    // it is code. A no-break space before a comment is skipped like other blanks.
    const Case cases[] = {
        {QString(), false},
        {u"import Foundation\n\n// note\n/* block\n * more\n */\n  \t\n"_qs, false},
        {u"import Foundation\nprint(1)"_qs, true},
        {u"   let x = 1   "_qs, true},
        {u"importFoundation"_qs, true},
        {u"// [UI: Table displayed]\r\n"_qs, false},
        {u"\u00a0// comment after a no-break space"_qs, false},
        {u"// note\rprint(1)"_qs, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasExecutableCode(c.code), c.executable) << c.code.toStdString();
}
