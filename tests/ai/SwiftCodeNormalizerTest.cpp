/*
 * Checks the passes that repair damaged Swift text, pass by pass and then as one chain. Most tests
 * hand a table of named input and output rows to a shared runner, which applies one pass to each
 * row and compares the text exactly. The helpers that return a bool, offsets or an optional index
 * have their own case lists or direct checks. The pass tests call their function on its own, so
 * their expected text shows that pass alone; the last test runs normalizeSwiftCode and shows what
 * the passes give together. No state is shared between rows or tests, so their order does not
 * matter.
 */
#include "ai/SwiftCodeNormalizer.h"

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::NormalizerSteps;

namespace {

// One example for a pass. The name reaches only the failure message, so it may repeat a rule label
// with a few words on the special case.
struct Row
{
    const char *name;
    QString input;
    QString output;
};

// Takes the pass as a plain function pointer, so it fits functions that map one string to another
// without further arguments. The rows do not feed each other: each starts from its own input.
void expectRows(QString (*step)(const QString &), std::initializer_list<Row> rows)
{
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row. Both
    // sides become std::string because GoogleTest prints that type as readable text.
    for (const Row &row : rows)
        EXPECT_EQ(step(row.input).toStdString(), row.output.toStdString()) << row.name;
}

} // namespace

// The rules complete a cut word only where it ends. "p + nam" gains its last letter, while "p +
// names" and "p + filename" must come through unchanged, since a blind replacement would double
// letters. An underscore counts as part of the word, so "p/ fil_" stays and "p/ fil" becomes "p/
// file".
TEST(Normalizer, TableW)
{
    // Spacing is part of the expected text. In W2 "p+nam)" becomes "p+ name)", with a blank added
    // after the plus but none before it, and W4 adds one after the slash in the same way.
    expectRows(fixTruncatedWords, {
        {"W1", u"p + nam"_qs, u"p + name"_qs},
        {"W1 inside a longer word", u"p + name + names"_qs, u"p + name + names"_qs},
        {"W2", u"p+nam)"_qs, u"p+ name)"_qs},
        {"W3", u"p/ nam."_qs, u"p/ name."_qs},
        {"W4", u"p/nam"_qs, u"p/ name"_qs},
        {"W4 inside a longer word", u"\"/names\""_qs, u"\"/names\""_qs},
        {"W5", u"f(nam)"_qs, u"f(name)"_qs},
        {"W6", u"f(nam, x)"_qs, u"f(name, x)"_qs},
        {"W7", u"f(x, nam)"_qs, u"f(x, name)"_qs},
        {"W8", u"\"\\(nam)\""_qs, u"\"\\(name)\""_qs},
        {"W9", u"x nam;;"_qs, u"x name;;"_qs},
        {"W10", u"x nam\ny"_qs, u"x name\ny"_qs},
        {"W11", u"x nam y"_qs, u"x name y"_qs},
        {"W12", u"p + fil"_qs, u"p + file"_qs},
        {"W12 inside a longer word", u"p + filename"_qs, u"p + filename"_qs},
        {"W13", u"p/ fil_"_qs, u"p/ fil_"_qs},
        {"W13 at the end", u"p/ fil"_qs, u"p/ file"_qs},
        {"W14", u"f(fil)"_qs, u"f(file)"_qs},
        {"W15", u"x fil;;"_qs, u"x file;;"_qs},
        {"W16", u"x fil\n"_qs, u"x file\n"_qs},
        {"W17 in a literal", u"\"paht\""_qs, u"\"path\""_qs},
    });
}

// A semicolon turns into a line break and the blank after it goes, so "a = 1; let" leaves no
// indentation on the second line. Breaks do not pile up: both "a;;b" and "a;" before an existing
// line end give a single one.
TEST(Normalizer, Semicolons)
{
    expectRows(splitSemicolons, {
        {"statements", u"let a = 1; let b = 2"_qs, u"let a = 1\nlet b = 2"_qs},
        {"double", u"a;;b"_qs, u"a\nb"_qs},
        {"after braces", u"{;x};y"_qs, u"{\nx}\ny"_qs},
        {"at line end", u"a;\nb"_qs, u"a\nb"_qs},
        {"inside a literal", u"print(\"a; b\")"_qs, u"print(\"a\nb\")"_qs},
    });
}

// Each S row shows one place where two statements share a line and the text that separates them.
// The function applies its whole table to every row, so an expected output is the result of all
// the rules together, and changing or reordering one rule can alter rows that carry another label.
TEST(Normalizer, TableS)
{
    // Three kinds of result occur. Most rows put the second statement at the start of a new line.
    // Rows with an opening brace or a closure's "in" also indent it by four blanks, as S29 and S45
    // do. S15, S19 and S20 keep "catch" and "else" on the line of the closing brace and only add
    // blanks. S9, S10 and S31 also turn "try?" into "try".
    expectRows(splitStatements, {
        {"S1", u"a  let b = 1"_qs, u"a\nlet b = 1"_qs},
        {"S2", u"a  var b = 1"_qs, u"a\nvar b = 1"_qs},
        {"S3", u"}let x = 1"_qs, u"}\nlet x = 1"_qs},
        {"S4", u"} var x = 1"_qs, u"}\nvar x = 1"_qs},
        {"S5", u"] let x = 1"_qs, u"]\nlet x = 1"_qs},
        {"S6", u"]var x = 1"_qs, u"]\nvar x = 1"_qs},
        {"S7", u")  let x = 1"_qs, u")\nlet x = 1"_qs},
        {"S8", u")  var x = 1"_qs, u")\nvar x = 1"_qs},
        {"S9", u"f()  try? g()"_qs, u"f()\ntry g()"_qs},
        {"S10", u"x  try? f()"_qs, u"x\ntry f()"_qs},
        {"S11", u"n += 1 }"_qs, u"n += 1\n}"_qs},
        {"S12", u")    guard ok else"_qs, u")\nguard ok else"_qs},
        {"S13", u"x do {"_qs, u"x\ndo {"_qs},
        {"S14", u"} catch let e"_qs, u"}\ncatch let e"_qs},
        {"S15", u"}catch{"_qs, u"} catch {"_qs},
        {"S16", u"x if y"_qs, u"x\nif y"_qs},
        {"S16 inside a word", u"motif x"_qs, u"mot\nif x"_qs},
        {"S17", u"\" if y"_qs, u"\"\nif y"_qs},
        {"S18", u") if y"_qs, u")\nif y"_qs},
        {"S19", u"}else{"_qs, u"} else {"_qs},
        {"S20", u"}else if y"_qs, u"} else if y"_qs},
        {"S21", u"x for y"_qs, u"x\nfor y"_qs},
        {"S22", u"\" for i in a"_qs, u"\"\nfor i in a"_qs},
        {"S23", u") for i in a"_qs, u")\nfor i in a"_qs},
        {"S24", u"] for i in a"_qs, u"]\nfor i in a"_qs},
        {"S25", u"} for i in a"_qs, u"}\nfor i in a"_qs},
        {"S26", u"x while y"_qs, u"x\nwhile y"_qs},
        {"S27", u"x switch y"_qs, u"x\nswitch y"_qs},
        {"S28", u"x guard y"_qs, u"x\nguard y"_qs},
        {"S29", u"{ try f()"_qs, u"{\n    try f()"_qs},
        {"S30", u"x try f()"_qs, u"x\ntry f()"_qs},
        {"S30 inside a word", u"for entry in list {"_qs, u"for en\ntry in list {"_qs},
        {"S31", u"\" try? f()"_qs, u"\"\ntry f()"_qs},
        {"S32", u") try f()"_qs, u")\ntry f()"_qs},
        {"S33", u"] try f()"_qs, u"]\ntry f()"_qs},
        {"S34", u"{ return x"_qs, u"{\n    return x"_qs},
        {"S35", u"x return y"_qs, u"x\nreturn y"_qs},
        {"S36", u"] displayTable(t)"_qs, u"]\ndisplayTable(t)"_qs},
        {"S37", u"]notification(t)"_qs, u"]\nnotification(t)"_qs},
        {"S38", u") displayTable(t)"_qs, u")\ndisplayTable(t)"_qs},
        {"S39", u")notification(t)"_qs, u")\nnotification(t)"_qs},
        {"S40", u"} displayTable(t)"_qs, u"}\ndisplayTable(t)"_qs},
        {"S41", u"}notification(t)"_qs, u"}\nnotification(t)"_qs},
        {"S42", u"let a = 1 print(a)"_qs, u"let a = 1\nprint(a)"_qs},
        {"S43", u"} print(a)"_qs, u"}\nprint(a)"_qs},
        {"S44", u"] print(a)"_qs, u"]\nprint(a)"_qs},
        {"S45", u"{ x in return x }"_qs, u"{ x in\n    return x }"_qs},
        {"S46", u"{ x in [x]}"_qs, u"{ x in\n    [x]}"_qs},
        {"S47", u"{ x in let y"_qs, u"{ x in\n    let y"_qs},
        {"S48", u"{ x in var y"_qs, u"{ x in\n    var y"_qs},
        {"S49", u"{ x in if y"_qs, u"{ x in\n    if y"_qs},
        {"S50", u"{ x in guard y"_qs, u"{ x in\n    guard y"_qs},
        {"S51", u"{ x in try y"_qs, u"{ x in\n    try y"_qs},
        {"S52", u"// [note] }"_qs, u"// [UI]\n}"_qs},
        {"S53", u"// [note] catch"_qs, u"// [UI]\n} catch"_qs},
    });
}

// These rules rewrite calls so that they match the labels and the argument order of the helper
// functions. Swift treats labels and their order as part of a call, so a wrong one stops the
// script from compiling.
TEST(Normalizer, TableL)
{
    // The L1 rows rename, reorder or drop labels: browserWait(seconds: 2.5) becomes
    // browserWait(2.5). The L2 rows insert a missing first label when the argument starts with a
    // bracket or brace, and L2.1 also loses the blank before it. The last row guards against a
    // second label: createZip(files: [a], ...) must stay as it is.
    expectRows(fixHelperArgumentLabels, {
        {"L1.1", u"browserWaitFor(timeout: 5, selector: \"#a\")"_qs, u"browserWaitFor(selector: \"#a\", timeout: 5)"_qs},
        {"L1.2", u"translateText(t, to: \"de\")"_qs, u"translateText(t, targetLanguage: \"de\")"_qs},
        {"L1.3", u"translateText(t, to: lang)"_qs, u"translateText(t, targetLanguage: lang)"_qs},
        {"L1.4", u"browserWait(_ seconds: 2)"_qs, u"browserWait(2)"_qs},
        {"L1.5", u"browserWait(seconds: 2.5)"_qs, u"browserWait(2.5)"_qs},
        {"L2.1", u"browserFillForms( [a]"_qs, u"browserFillForms(fields: [a]"_qs},
        {"L2.2", u"browserFillForms({a}"_qs, u"browserFillForms(fields: {a}"_qs},
        {"L2.3", u"createZip([a, b], output: o)"_qs, u"createZip(files: [a, b], output: o)"_qs},
        {"L2.4", u"mergePDFs([a], output: o)"_qs, u"mergePDFs(files: [a], output: o)"_qs},
        {"L2.5", u"imagesToPDF([a], output: o)"_qs, u"imagesToPDF(images: [a], output: o)"_qs},
        {"L2.6", u"combineImages([a], output: o)"_qs, u"combineImages(images: [a], output: o)"_qs},
        {"labelled already", u"createZip(files: [a], output: o)"_qs, u"createZip(files: [a], output: o)"_qs},
    });
}

TEST(Normalizer, FileSizes)
{
    expectRows(fixFileSizeCalls, {
        {"optional member", u"let s = getFileInfo(p)?.size"_qs, u"let s = getFileSize(p)"_qs},
        {"dictionary cast", u"getFileInfo(p)?[\"size\"] as? Int64 ?? 0"_qs, u"getFileSize(p)"_qs},
    });
}

// These rules overlap with the S table but are a separate pass with its own results. They break
// after a closing brace or parenthesis that runs straight into a statement, and at a run of four
// blanks before one.
TEST(Normalizer, TableB)
{
    // Four blanks are replaced by the line break itself, so "a    let b" gives two lines without
    // indentation. In the row that drops indentation the blanks already follow a break, and the
    // result still has one break, not an empty line. B20 also loses the question mark of "try?".
    expectRows(applyBraceRules, {
        {"B1 call", u"f(x) }"_qs, u"f(x)\n}"_qs},
        {"B1 count", u"n += 1}"_qs, u"n += 1\n}"_qs},
        {"B2", u"}notification(a)"_qs, u"}\nnotification(a)"_qs},
        {"B3", u"}displayTable(a)"_qs, u"}\ndisplayTable(a)"_qs},
        {"B4", u"}print(a)"_qs, u"}\nprint(a)"_qs},
        {"B5", u"}revealInFinder(a)"_qs, u"}\nrevealInFinder(a)"_qs},
        {"B6", u"}openFile(a)"_qs, u"}\nopenFile(a)"_qs},
        {"B7", u"}openURL(a)"_qs, u"}\nopenURL(a)"_qs},
        {"B8", u"}shell(a)"_qs, u"}\nshell(a)"_qs},
        {"B9", u"}try x"_qs, u"}\ntry x"_qs},
        {"B10", u"}let x"_qs, u"}\nlet x"_qs},
        {"B11", u"}var x"_qs, u"}\nvar x"_qs},
        {"B12", u"}if x"_qs, u"}\nif x"_qs},
        {"B13", u"}guard x"_qs, u"}\nguard x"_qs},
        {"B14", u"}return x"_qs, u"}\nreturn x"_qs},
        {"B15", u"a)notification(b"_qs, u"a)\nnotification(b"_qs},
        {"B16", u"a)displayTable(b"_qs, u"a)\ndisplayTable(b"_qs},
        {"B17", u"a)revealInFinder(b"_qs, u"a)\nrevealInFinder(b"_qs},
        {"B18", u"a    let b"_qs, u"a\nlet b"_qs},
        {"B18 drops indentation", u"func f() {\n    let a = 1\n}"_qs, u"func f() {\nlet a = 1\n}"_qs},
        {"B19", u"a    var b"_qs, u"a\nvar b"_qs},
        {"B20", u"a    try? b"_qs, u"a\ntry b"_qs},
        {"B21", u"a    count += 1"_qs, u"a\ncount += 1"_qs},
        {"B22", u"a    print(b"_qs, u"a\nprint(b"_qs},
        {"B23", u"a    notification(b"_qs, u"a\nnotification(b"_qs},
        {"B24", u"a    if b"_qs, u"a\nif b"_qs},
        {"B25", u"a    guard b"_qs, u"a\nguard b"_qs},
        {"B26", u"a    return b"_qs, u"a\nreturn b"_qs},
    });
}

// Whole lines are dropped, not just the comment text, while a comment behind code stays, as "let x
// = 1 // Step 1" shows. Empty lines stay as well.
TEST(Normalizer, StepA_NarrationComments)
{
    expectRows(removeNarrationComments, {
        {"numbered steps and kept comments",
         u"// Step 3: read files\n// step 3\n// Read input\n/* note */\nlet x = 1 // Step 1\n  // TODO: later\n\nend"_qs,
         u"// Read input\nlet x = 1 // Step 1\n\nend"_qs},
        {"patterns need their words", u"// Created earlier\n// Create a file\n// Check if ok\n// Checked"_qs,
         u"// Created earlier\n// Checked"_qs},
        {"block comment line only when closed", u"/* open\n  /* a */  "_qs, u"/* open"_qs},
    });
}

// Tells whether a line stops with a string still open. An escaped quote does not close the
// literal, so print("a\") counts as open, and so does a line ending in a lone backslash after the
// quote. The lines with triple quotes must give false, even where a single quote opens before
// them.
TEST(Normalizer, StepB_EndsInsideStringLiteral)
{
    struct Case
    {
        QString line;
        bool inside;
    };
    const Case cases[] = {
        {QString(), false},
        {u"print(\"a"_qs, true},
        {u"print(\"a\")"_qs, false},
        {u"print(\"a\\\")"_qs, true},
        {u"let s = \"\"\""_qs, false},
        {u"\"a \"\"\""_qs, false},
        {u"\"\\"_qs, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(endsInsideStringLiteral(c.line), c.inside) << c.line.toStdString();
}

// A literal that was cut by line breaks is pulled back onto one line, each following piece joined
// with a single blank. Empty lines between the pieces vanish, and the indentation of a piece is
// trimmed.
TEST(Normalizer, StepC_JoinBrokenStringLines)
{
    QString open = u"print(\"a"_qs;
    QString tenJoined = open;
    // Eleven lines follow the open literal, one more than the ten the pass takes in. The expected
    // text therefore holds ten joined pieces and leaves the eleventh on its own line, which proves
    // the limit from both sides.
    for (int i = 0; i < 11; ++i)
        open += u"\nx"_qs;
    for (int i = 0; i < 10; ++i)
        tenJoined += u" x"_qs;
    // With no following line to take, an open literal stays as it is. The last row shows that a
    // closed string does not pull up the next line, and that this line keeps its indentation.
    expectRows(joinBrokenStringLines, {
        {"joined with blanks dropped", u"print(\"a\n\n   b\")\nnext"_qs, u"print(\"a b\")\nnext"_qs},
        {"open on the last line", u"x\nprint(\"a"_qs, u"x\nprint(\"a"_qs},
        {"still open after ten lines", open, tenJoined + u"\nx"_qs},
        {"closed strings untouched", u"print(\"a\")\n  b"_qs, u"print(\"a\")\n  b"_qs},
    });
}

// Swift needs a line break after an opening triple quote, so a literal that opens and closes on
// one line must become an ordinary one. Its inner quotes then need a backslash; those that have
// one already must not get a second. Real multi-line literals pass unchanged.
TEST(Normalizer, StepD_SingleLineTripleQuotes)
{
    expectRows(convertSingleLineTripleQuotes, {
        {"inner quotes escaped", u"let s = \"\"\"say \"hi\" now\"\"\""_qs, u"let s = \"say \\\"hi\\\" now\""_qs},
        {"escaped quotes escaped once", u"\"\"\"a \\\"b\\\" c\"\"\""_qs, u"\"a \\\"b\\\" c\""_qs},
        {"two on a line", u"f(\"\"\"a\"\"\", \"\"\"b\"\"\")"_qs, u"f(\"a\", \"b\")"_qs},
        {"multi-line untouched", u"\"\"\"\na\n\"\"\""_qs, u"\"\"\"\na\n\"\"\""_qs},
    });
}

// Swift rejects a multi-line literal whose lines are indented less than its closing delimiter.
// Short lines are therefore padded, and lines that are deep enough keep their own indentation.
TEST(Normalizer, StepE_MultilineStringIndentation)
{
    // The depth in these rows equals the blanks directly before the opening delimiter: one in "let
    // s = """", so "line" moves in by one, and four in the second row, so "two" goes from two to
    // four while "three" keeps its six. Empty lines are not padded. A backslash before a backtick
    // is no valid Swift escape, hence its removal.
    expectRows(fixMultilineStringIndentation, {
        {"one blank before the delimiter", u"let s = \"\"\"\nline\n\tTab\n\n\"\"\""_qs,
         u"let s = \"\"\"\n line\n\tTab\n\n\"\"\""_qs},
        {"delimiter on its own line", u"    \"\"\" first\n  two\n      three\n    \"\"\""_qs,
         u"    \"\"\" first\n    two\n      three\n    \"\"\""_qs},
        {"escaped backticks", u"\"\"\"\n\\`x\\`\n\"\"\""_qs, u"\"\"\"\n`x`\n\"\"\""_qs},
    });
}

// A comment that wrapped leaves its second half as bare text, which would not compile. The next
// line is merged only if it looks like prose: a parenthesis, a capital first letter or a helper
// name such as browserClick keeps it separate. One comment takes in one line, so "c" stays after
// "// a b".
TEST(Normalizer, StepF_MergeWrappedCommentLines)
{
    expectRows(mergeWrappedCommentLines, {
        {"lower-case prose", u"  // find the files\nand then copy them\nlet x = 1"_qs,
         u"  // find the files and then copy them\nlet x = 1"_qs},
        {"holds a parenthesis", u"// sort\nfiles.sort()"_qs, u"// sort\nfiles.sort()"_qs},
        {"upper-case start", u"// sort\nThen copy"_qs, u"// sort\nThen copy"_qs},
        {"code start", u"// go\nbrowserClick\nlet x"_qs, u"// go\nbrowserClick\nlet x"_qs},
        {"merged line is not merged again", u"// a\nb\nc"_qs, u"// a b\nc"_qs},
    });
}

// A sentence that begins with "for" would be read as a loop. The comment marker goes in after the
// indentation, while a real loop and an existing comment stay untouched.
TEST(Normalizer, StepG_ProseForLines)
{
    expectRows(commentOutProseForLines, {
        {"prose", u"  for each file, show its size"_qs, u"  // for each file, show its size"_qs},
        {"loop", u"for f in files {"_qs, u"for f in files {"_qs},
        {"comment", u"// for each"_qs, u"// for each"_qs},
    });
}

// A block written on one line is opened up when at least two statements follow the brace. They are
// indented four blanks deeper than the line itself: with four blanks before "if", the statements
// get eight and the closing brace four. A single statement or an empty rest leaves the line alone.
TEST(Normalizer, StepH_SplitOneLineBlocks)
{
    expectRows(splitBlockLines, {
        {"statements after the brace", u"    if ok { let a = 1 print(a) }"_qs,
         u"    if ok {\n        let a = 1\n        print(a)\n    }"_qs},
        {"call with a trailing block", u"items.forEach { go(x) print(y) let z = 1 }"_qs,
         u"items.forEach {\n    go(x)\n    print(y)\n    let z = 1\n}"_qs},
        {"one statement", u"if ok { print(a) }"_qs, u"if ok { print(a) }"_qs},
        {"quoted closing brace", u"if a { print(\"}\") let b = 1 }"_qs, u"if a {\n    print(\"}\")\n    let b = 1\n}"_qs},
        {"brace inside a literal", u"print(\"{ let a = 1 print(a)\")"_qs, u"print(\"{\n    let a = 1\n    print(a)\")\n"_qs},
        {"empty after the brace", u"if ok {"_qs, u"if ok {"_qs},
        {"closing right after", u"x = {} let a = 1 print(a)"_qs, u"x = {} let a = 1 print(a)"_qs},
    });
}

// The result lists offsets into the text in rising order. In "let a = 1 print(a)" the statements
// start at 0 and 10. Keywords inside quotes are skipped, and an escaped quote does not end the
// literal, so the last case reports only "return" at 11.
TEST(Normalizer, StepI_FindStatementStarts)
{
    struct Case
    {
        QString text;
        QList<qsizetype> starts;
    };
    const Case cases[] = {
        {u"let a = 1 print(a)"_qs, {0, 10}},
        {u"xlet a"_qs, {}},
        {u"\"let \" if x"_qs, {7}},
        {u"xfor a in b"_qs, {1}},
        {u"for each x"_qs, {}},
        {u"try? x try! y throw z"_qs, {0, 7, 14}},
        {u"\"a\\\" let \" return x"_qs, {11}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(findStatementStarts(c.text), c.starts) << c.text.toStdString();
}

// Searches for the last closing brace outside a string literal. In the first check the brace at 5
// is quoted, so 2 is the answer; in the third the escaped quote keeps the literal open past the
// brace at 3, which leaves 6. No match gives nullopt, which cannot be mistaken for an offset of 0.
TEST(Normalizer, StepJ_LastUnquotedClosingBrace)
{
    EXPECT_EQ(lastUnquotedClosingBrace(u"a } \"}\" b"), 2);
    EXPECT_EQ(lastUnquotedClosingBrace(u"\"}\""), std::nullopt);
    EXPECT_EQ(lastUnquotedClosingBrace(u"\"\\\"}\" }"), 6);
    EXPECT_EQ(lastUnquotedClosingBrace(u""), std::nullopt);
}

// Here the passes act on each other's output. The C-style loop is first cut at its semicolons, and
// what is left of its first line no longer looks like a Swift loop, so it becomes a comment. Code
// that needs no repair, such as "dir + name", must come out unchanged.
TEST(Normalizer, WholeChain)
{
    expectRows(normalizeSwiftCode, {
        {"empty stays empty", QString(), QString()},
        {"two statements", u"let a = 1; let b = 2"_qs, u"let a = 1\nlet b = 2"_qs},
        {"C-style loop cut at both semicolons", u"for (i = 0; i < 3; i++)"_qs, u"// for (i = 0\ni < 3\ni++)"_qs},
        {"a blank and name keeps", u"let p = dir + name"_qs, u"let p = dir + name"_qs},
        {"broken literal joined", u"print(\"a\n\nb\")"_qs, u"print(\"a b\")"_qs},
        {"backslash before backtick", u"print(\"\\`x\\`\")"_qs, u"print(\"`x`\")"_qs},
    });
}
