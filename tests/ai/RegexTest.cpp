#include "ai/Regex.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// Collects the diagnostics of limited matches for one test.
struct RegexTest : ::testing::Test
{
    QStringList diagnostics;
    void SetUp() override
    {
        setRegexDiagnosticSink([this](const QString &line) { diagnostics.append(line); });
    }
    void TearDown() override { setRegexDiagnosticSink({}); }
};

} // namespace

TEST_F(RegexTest, FollowsIcuNotPcre)
{
    // \s is Unicode-aware without options.
    EXPECT_EQ(Regex(u"nbsp"_qs, uR"(a\sb)").replaceAll(u"a\u00a0b"_qs, u"x"), u"x"_qs);
    // . does not match CR (nor U+2028).
    EXPECT_FALSE(Regex(u"dot"_qs, u"a.b").contains(u"a\rb"_qs));
    EXPECT_FALSE(Regex(u"dot"_qs, u"a.b").contains(u"a\u2028b"_qs));
    // $ matches before a final CR.
    EXPECT_TRUE(Regex(u"end"_qs, u"a$").contains(u"a\r"_qs));
    // \w takes letters of any script.
    EXPECT_EQ(Regex(u"word"_qs, uR"((\w+)!)").replaceAll(u"grüße!"_qs, u"[$1]"), u"[grüße]"_qs);
}

TEST_F(RegexTest, ReplacementTemplates)
{
    const Regex oneGroup(u"t"_qs, uR"((\w)x)");
    EXPECT_EQ(oneGroup.replaceAll(u"ax bx"_qs, u"$1\nlet "), u"a\nlet  b\nlet "_qs);
    // $12 with one group is group 1 followed by "2"; a backslash takes the next character literally.
    EXPECT_EQ(oneGroup.replaceAll(u"ax"_qs, u"$12"), u"a2"_qs);
    EXPECT_EQ(oneGroup.replaceAll(u"ax"_qs, uR"(\$1)"), u"$1"_qs);
    // A group that did not take part gives nothing.
    EXPECT_EQ(Regex(u"t"_qs, u"(a)|(b)").replaceAll(u"b"_qs, u"[$1$2]"), u"[b]"_qs);
    // A template naming a missing group leaves the text as it was.
    EXPECT_EQ(oneGroup.replaceAll(u"ax"_qs, u"$2"), u"ax"_qs);
    EXPECT_EQ(oneGroup.replaceAll(u"ax"_qs, u"$x"), u"ax"_qs);
}

TEST_F(RegexTest, OffsetsAreUtf16Units)
{
    const QString subject = u"😀 ab"_qs;
    const auto matches = Regex(u"t"_qs, u"ab").matchAll(subject);
    ASSERT_TRUE(matches && matches->size() == 1);
    EXPECT_EQ(matches->at(0).start(), 3);
    EXPECT_EQ(matches->at(0).captured(subject), u"ab"_qs);
}

TEST_F(RegexTest, EmptyMatchesAdvance)
{
    EXPECT_EQ(Regex(u"t"_qs, u"x*").replaceAll(u"ab"_qs, u"-"), u"-a-b-"_qs);
    EXPECT_EQ(Regex(u"t"_qs, u"x*").replaceAll(u"😀"_qs, u"-"), u"-😀-"_qs);
}

TEST_F(RegexTest, CaseInsensitiveOption)
{
    EXPECT_FALSE(Regex(u"t"_qs, u"^// step").contains(u"// STEP 1"_qs));
    EXPECT_TRUE(Regex(u"t"_qs, u"^// step", Regex::Option::caseInsensitive).contains(u"// STEP 1"_qs));
}

TEST_F(RegexTest, MatchesAtAnchorsThere)
{
    const QString subject = u"x for a in b"_qs;
    const Regex forIn(u"t"_qs, uR"(^for\s+\w+\s+in\s+)");
    EXPECT_TRUE(forIn.matchesAt(subject, 2));
    EXPECT_FALSE(forIn.matchesAt(subject, 0));
    EXPECT_FALSE(forIn.contains(subject));
}

TEST_F(RegexTest, InvalidPatternDoesNothingAndSaysNothing)
{
    const Regex broken(u"broken"_qs, u"(unclosed");
    EXPECT_FALSE(broken.isValid());
    EXPECT_EQ(broken.replaceAll(u"(unclosed"_qs, u"x"), u"(unclosed"_qs);
    EXPECT_FALSE(broken.contains(u"(unclosed"_qs));
    EXPECT_FALSE(broken.matchAll(u"(unclosed"_qs).has_value());
    EXPECT_TRUE(diagnostics.isEmpty());
}

TEST_F(RegexTest, MatchHittingTheLimitLeavesTextAndNamesRule)
{
    // Exponential backtracking on a subject that never matches.
    const Regex nested(u"nested rule"_qs, u"(a|aa)+b");
    const QString subject = QString(60, u'a') + u'c';
    EXPECT_EQ(nested.replaceAll(subject, u"x"), subject);
    EXPECT_FALSE(nested.contains(subject));
    ASSERT_EQ(diagnostics.size(), 2);
    EXPECT_TRUE(diagnostics[0].contains(u"nested rule"_qs)) << diagnostics[0].toStdString();
    EXPECT_TRUE(diagnostics[0].startsWith(u"[Regex] "_qs));
}
