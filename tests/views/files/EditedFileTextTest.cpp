/*
 * Checks the round trip between the text of a file and the text an editor holds for it.
 * editorTextOf drops a leading byte-order mark and turns the different line ends into line feeds;
 * fileTextAfterEdit then takes the original file text and the edited editor text and works out
 * what to save. The original is needed because the editor text no longer tells which line end
 * stood where. The cases run from single edits to a rewrite of 3000 lines.
 */
#include "views/files/EditedFileText.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// The edit: the editor's text with each (from, to) replaced once.
QString edited(const QString &fileText, const std::vector<std::pair<QString, QString>> &changes)
{
    QString text = editorTextOf(fileText);
    for (const auto &[from, to] : changes) {
        // The search runs on text that already has line feeds, so a change to a CRLF file is
        // written with \n. An empty from is found at 0, which is how the empty file gets its x.
        const qsizetype at = text.indexOf(from);
        EXPECT_GE(at, 0) << from.toStdString();
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

TEST(EditedFileText, TheEditorSeesOneLineFeedPerLineEndAndNoMark)
{
    EXPECT_EQ(editorTextOf(u"\uFEFFa\r\nb\rc\nd\u2029e\uFDD0f\uFDD1g"_qs), u"a\nb\nc\nd\ne\nf\ng"_qs);
    // A CRLF pair counts as one end, so two of them give two line feeds, not four.
    EXPECT_EQ(editorTextOf(u"a\r\n\r\n"_qs), u"a\n\n"_qs);
    EXPECT_EQ(editorTextOf(u"keep\u2028\u00A0\t\u0000"_qs), u"keep\u2028\u00A0\t\u0000"_qs);
}

TEST(EditedFileText, OnlyWhatTheUserChangedChanges)
{
    const QString crlf = u"one\r\ntwo\r\nthree\r\n"_qs;
    const QString mixed = u"unix\nwindows\r\nold mac\rend"_qs;
    const struct
    {
        const char *what;
        QString file;
        std::vector<std::pair<QString, QString>> changes;
        QString saved;
    } cases[] = {
        {"one character of a CRLF file", crlf, {{u"two"_qs, u"tw0"_qs}}, u"one\r\ntw0\r\nthree\r\n"_qs},
        {"a new line in a CRLF file ends with CRLF", crlf, {{u"two"_qs, u"two\nnew"_qs}},
         u"one\r\ntwo\r\nnew\r\nthree\r\n"_qs},
        {"a deleted line", crlf, {{u"two\n"_qs, u""_qs}}, u"one\r\nthree\r\n"_qs},
        {"the byte-order mark stays", u"\uFEFFa\nb\n"_qs, {{u"b"_qs, u"B"_qs}}, u"\uFEFFa\nB\n"_qs},
        {"a paragraph separator stays", u"a\u2029b\nc"_qs, {{u"c"_qs, u"C"_qs}}, u"a\u2029b\nC"_qs},
        {"mixed line ends stay each its own", mixed, {{u"end"_qs, u"END"_qs}}, u"unix\nwindows\r\nold mac\rEND"_qs},
        {"a changed line keeps its own end", mixed, {{u"windows"_qs, u"Windows"_qs}},
         u"unix\nWindows\r\nold mac\rend"_qs},
        {"no final newline stays none", u"a\r\nb"_qs, {{u"b"_qs, u"bee"_qs}}, u"a\r\nbee"_qs},
        {"a final newline added takes the file's style", u"a\r\nb"_qs, {{u"b"_qs, u"b\n"_qs}}, u"a\r\nb\r\n"_qs},
        {"the final newline removed", u"a\r\nb\r\n"_qs, {{u"b\n"_qs, u"b"_qs}}, u"a\r\nb"_qs},
        {"edits far apart keep the lines between", u"1\r\n2\n3\r4\r\n5"_qs, {{u"1"_qs, u"one"_qs}, {u"5"_qs, u"five"_qs}},
         u"one\r\n2\n3\r4\r\nfive"_qs},
        {"a file without line ends gets line feeds", u"a"_qs, {{u"a"_qs, u"a\nb"_qs}}, u"a\nb"_qs},
        {"an empty file", u""_qs, {{u""_qs, u"x"_qs}}, u"x"_qs},
    };
    for (const auto &c : cases) {
        // In the new-line case the editor holds one\ntwo\nnew\nthree\n, and the inserted line is
        // saved with \r\n like its neighbours.
        EXPECT_EQ(fileTextAfterEdit(c.file, edited(c.file, c.changes)), c.saved) << c.what;
        // Without an edit the file comes back exactly.
        EXPECT_EQ(fileTextAfterEdit(c.file, editorTextOf(c.file)), c.file) << c.what;
    }
}

TEST(EditedFileText, ALargeRewriteStillKeepsTheUntouchedEnds)
{
    // More changed lines than the line matcher tries: every changed line still
    // takes the end of the line it replaced, in order.
    QString file;
    QString rewritten;
    for (int i = 0; i < 3000; ++i) {
        file += u"line %1\r\n"_qs.arg(i);
        rewritten += u"LINE %1\n"_qs.arg(i);
    }
    file += u"tail"_qs;
    rewritten += u"tail"_qs;
    // The rewritten text holds no carriage return, so this replace cannot double one.
    QString expected = rewritten;
    expected.replace(u"\n"_qs, u"\r\n"_qs);
    EXPECT_EQ(fileTextAfterEdit(file, rewritten), expected);
}
