/*
 * Table tests for two text steps on a typed line: splitCommandChain cuts it at &&, and
 * expandGitShorthand turns a short git word into the full command. The rows of SplitCase and
 * ExpandCase each feed one parameterized test that compares strings. A further test ties the
 * descriptions of the shorthands to the expander, so that the two stay in step.
 */
#include "terminal/CommandChain.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

struct SplitCase
{
    // Becomes part of the test's name, so it must be unique within the table and made of letters
    // and digits.
    const char *name;
    QString line;
    QStringList parts;
    // GoogleTest finds this friend by the argument's type and prints the name on failure; without
    // it the report would show the raw bytes of the struct.
    friend void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }
};

class SplitCommandChain : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(SplitCommandChain, Splits)
{
    EXPECT_EQ(splitCommandChain(GetParam().line), GetParam().parts);
}

// Parts are trimmed and empty ones dropped, so "a && && b" gives a and b. Quotes and backticks
// shield an && inside them, and an unclosed quote shields the rest of the line. A backslash
// doesn't escape a quote here: in "echo \' && ls" the quote opens, and the line stays whole. Of
// three ampersands the first two split, leaving "& b".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandChain,
    ::testing::Values(SplitCase{"spaced", u"ls && pwd"_qs, {u"ls"_qs, u"pwd"_qs}},
                      SplitCase{"tight", u"ls&&pwd"_qs, {u"ls"_qs, u"pwd"_qs}},
                      SplitCase{"wide", u"ls &&   pwd"_qs, {u"ls"_qs, u"pwd"_qs}},
                      SplitCase{"singleQuotes", u"echo 'a && b' && ls"_qs, {u"echo 'a && b'"_qs, u"ls"_qs}},
                      SplitCase{"doubleQuotes", u"echo \"a && b\" && ls"_qs, {u"echo \"a && b\""_qs, u"ls"_qs}},
                      SplitCase{"backticks", u"echo `a && b` && ls"_qs, {u"echo `a && b`"_qs, u"ls"_qs}},
                      SplitCase{"quoteInsideOther", u"echo \"it's\" && ls"_qs, {u"echo \"it's\""_qs, u"ls"_qs}},
                      SplitCase{"singleAmpersand", u"sleep 1 & echo x"_qs, {u"sleep 1 & echo x"_qs}},
                      SplitCase{"tripleAmpersand", u"a &&& b"_qs, {u"a"_qs, u"& b"_qs}},
                      SplitCase{"emptyMiddle", u"a && && b"_qs, {u"a"_qs, u"b"_qs}},
                      SplitCase{"leading", u"&& a"_qs, {u"a"_qs}},
                      SplitCase{"trailing", u"a &&"_qs, {u"a"_qs}},
                      SplitCase{"unclosedQuote", u"echo 'a && b"_qs, {u"echo 'a && b"_qs}},
                      SplitCase{"backslashDoesNotEscape", u"echo \\' && ls"_qs, {u"echo \\' && ls"_qs}},
                      SplitCase{"empty", u""_qs, {}},
                      SplitCase{"blank", u"  \t "_qs, {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct ExpandCase
{
    const char *name;
    QString line;
    // nullopt says that the line is no shorthand, which differs from an expansion to some text.
    std::optional<QString> expanded;
    friend void PrintTo(const ExpandCase &c, std::ostream *os) { *os << c.name; }
};

class ExpandGitShorthand : public ::testing::TestWithParam<ExpandCase>
{
};

TEST_P(ExpandGitShorthand, Expands)
{
    EXPECT_EQ(expandGitShorthand(GetParam().line), GetParam().expanded);
}

// The first word must match exactly, so GP, gpx and /gst give nullopt. Text after gc becomes a
// message in double quotes, where quotes, $ and backticks get a backslash: $(rm x) stays text and
// is not run by the shell. amend counts as a whole word in either case, so "gc AMEND" amends while
// "gc amendment" commits with that message. gst drops its arguments, and ga without a path adds
// the current folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandGitShorthand,
    ::testing::Values(
        ExpandCase{"pushWithArgs", u"gp origin main"_qs, u"git push origin main"_qs},
        ExpandCase{"pushAlone", u"gp"_qs, u"git push"_qs},
        ExpandCase{"upperCase", u"GP"_qs, std::nullopt},
        ExpandCase{"longerWord", u"gpx"_qs, std::nullopt},
        ExpandCase{"statusDropsArgs", u"gst -s"_qs, u"git status"_qs},
        ExpandCase{"pull", u"gl"_qs, u"git pull"_qs},
        ExpandCase{"addDefault", u"ga"_qs, u"git add ."_qs},
        ExpandCase{"addPath", u"ga src/main.c"_qs, u"git add src/main.c"_qs},
        ExpandCase{"commitAlone", u"gc"_qs, u"git commit"_qs},
        ExpandCase{"commitMessage", u"gc fix typo"_qs, u"git commit -m \"fix typo\""_qs},
        ExpandCase{"commitQuote", u"gc say \"hi\""_qs, u"git commit -m \"say \\\"hi\\\"\""_qs},
        ExpandCase{"commitShellCharsStayText", u"gc fix $(rm x) `id`"_qs, u"git commit -m \"fix \\$(rm x) \\`id\\`\""_qs},
        ExpandCase{"amendShort", u"gc am"_qs, u"git commit --amend"_qs},
        ExpandCase{"amendUpper", u"gc AMEND"_qs, u"git commit --amend"_qs},
        ExpandCase{"amendFlag", u"gc --amend"_qs, u"git commit --amend"_qs},
        ExpandCase{"amendMessage", u"gc amend new text"_qs, u"git commit --amend -m \"new text\""_qs},
        ExpandCase{"amendment", u"gc amendment"_qs, u"git commit -m \"amendment\""_qs},
        ExpandCase{"optionsAndMessage", u"gc -a -- done"_qs, u"git commit -a -m \"done\""_qs},
        ExpandCase{"checkoutBranch", u"gcb feature/x"_qs, u"git checkout -b feature/x"_qs},
        ExpandCase{"pushOrigin", u"gpo  main"_qs, u"git push origin main"_qs},
        ExpandCase{"rebaseAlone", u"gr"_qs, u"git rebase --interactive"_qs},
        ExpandCase{"rebaseBase", u"gr main"_qs, u"git rebase main"_qs},
        ExpandCase{"rebaseInteractive", u"gr -i HEAD~3"_qs, u"git rebase -i HEAD~3"_qs},
        ExpandCase{"rebaseWord", u"gr squash HEAD~3"_qs, u"git rebase --interactive squash HEAD~3"_qs},
        ExpandCase{"slash", u"/gst"_qs, std::nullopt},
        ExpandCase{"notShorthand", u"ls -la"_qs, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(GitShorthands, DescriptionsCoverEveryShorthand)
{
    const auto &table = gitShorthandDescriptions();
    // The count notices a row that was dropped or added, the loop a row whose shorthand is not
    // expanded when typed alone. A new shorthand therefore needs this number raised too.
    ASSERT_EQ(table.size(), 11);
    for (const auto &row : table)
        EXPECT_TRUE(expandGitShorthand(row.shorthand).has_value()) << row.shorthand.toStdString();
}
