/*
 * Checks how a command row turns an entry's text, optional agent name and folder into what it
 * shows. A table of cases builds one row each and compares its label, text and badge; the static
 * isAICommand must give the same answer as the row built from the same input. Separate tests cover
 * the short folder name, the lines printed when AI rows are built, and the error row's two labels.
 * Rows borrow their theme from a TranscriptTab declared before them, so the tab is destroyed after
 * them.
 */
#include "views/transcript/TerminalCommandRow.h"

#include "TestSupport.h"
#include "TranscriptFixture.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>


using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

struct DirectoryCase
{
    const char *name;
    QString path;
    QString shown;
};

struct CommandCase
{
    const char *name;
    QString content;
    // Unset and empty differ here: with "/ai x" an unset name expects the robot badge, an empty
    // one the dog.
    std::optional<QString> agentName;
    bool aiLabel;
    QString commandText;
    std::optional<std::pair<QString, QString>> badge;
    // GoogleTest finds this friend by argument lookup and prints the case name instead of the raw
    // bytes of the struct.
    friend void PrintTo(const CommandCase &c, std::ostream *os) { *os << c.name; }
};

QString repeated(int count)
{
    return QString(count, u'x');
}

} // namespace

TEST(CommandRowTest, PromptDirectory)
{
    // The expected values are built from the real home folder, so the cases hold for whichever
    // user runs them.
    const QString home = QDir::homePath();
    const DirectoryCase cases[] = {
        {"home", home, u"~"_qs},
        {"home with a trailing slash is a folder name", home + u'/', QDir(home).dirName()},
        {"folder", u"/Users/me/Projects/app"_qs, u"app"_qs},
        {"folder with trailing slash", u"/srv/app/"_qs, u"app"_qs},
        {"root", u"/"_qs, u"/"_qs},
    };
    for (const DirectoryCase &c : cases)
        EXPECT_EQ(TerminalCommandRow::promptDirectory(c.path, home), c.shown) << c.name;
}

class CommandRowCases : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(CommandRowCases, ShowsWhatTheCommandIs)
{
    const CommandCase &c = GetParam();
    TranscriptTab tab;
    TerminalCommandRow row(u"/tmp"_qs, c.content, c.agentName, tab.theme);
    EXPECT_EQ(row.showsAILabel(), c.aiLabel);
    EXPECT_EQ(row.commandText(), c.commandText);
    EXPECT_EQ(row.shownBadge(), c.badge);
    EXPECT_EQ(TerminalCommandRow::isAICommand(c.content, c.agentName), c.aiLabel);
}

const auto robot = std::optional(std::pair(u"🤖"_qs, u"AI"_qs));
const auto dog = std::optional(std::pair(u"🐶"_qs, u"AI"_qs));

// The length limit is 120 and applies after the prefix and outer blanks are gone: 120 characters
// stay whole, while 121 become 117 plus three dots, again 120. The thumb with a skin tone is two
// code points but counts as one, so 121 of them are cut the same way. A plain command of 400 stays
// uncut, yet an agent name alone, without "/ai", is enough to trim and cut the text.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRowCases,
    ::testing::Values(
        CommandCase{"AIPrefix", u"/ai explain this"_qs, {}, true, u"explain this"_qs, robot},
        CommandCase{"CapitalPrefixes", u"/AI  list files\t"_qs, {}, true, u"list files"_qs, robot},
        CommandCase{"TitlePrefix", u"/Ai hi"_qs, {}, true, u"hi"_qs, robot},
        CommandCase{"MixedCaseIsPlain", u"/aI hi"_qs, {}, false, u"/aI hi"_qs, {}},
        CommandCase{"NoBlankIsPlain", u"/ai"_qs, {}, false, u"/ai"_qs, {}},
        CommandCase{"OnlyBlanksAfterPrefix", u"/AI    "_qs, {}, true, u""_qs, robot},
        CommandCase{"Exactly120", u"/ai "_qs + repeated(120), {}, true, repeated(120), robot},
        CommandCase{"From121Cut", u"/ai "_qs + repeated(121), {}, true, repeated(117) + u"..."_qs, robot},
        CommandCase{"EmojiCountsOnce", u"/ai "_qs + u"👍🏽"_qs.repeated(121), {}, true,
                    u"👍🏽"_qs.repeated(117) + u"..."_qs, robot},
        CommandCase{"LongPlainUncut", repeated(400), {}, false, repeated(400), {}},
        CommandCase{"GitAgent", u"/ai commit"_qs, u"GitAgent"_qs, true, u"commit"_qs, std::pair(u"📦"_qs, u"Git"_qs)},
        CommandCase{"GitLower", u"/ai commit"_qs, u"git"_qs, true, u"commit"_qs, std::pair(u"📦"_qs, u"Git"_qs)},
        CommandCase{"Browser", u"/ai open"_qs, u"BrowserAgent"_qs, true, u"open"_qs, std::pair(u"🌐"_qs, u"Browser"_qs)},
        CommandCase{"Image", u"/ai draw"_qs, u"image"_qs, true, u"draw"_qs, std::pair(u"🖼\uFE0F"_qs, u"Image"_qs)},
        CommandCase{"Ats", u"/ai cv"_qs, u"ATSAgent"_qs, true, u"cv"_qs, std::pair(u"💼"_qs, u"ATS"_qs)},
        CommandCase{"UnknownAgent", u"/ai x"_qs, u"PlannerAgent"_qs, true, u"x"_qs, dog},
        CommandCase{"EmptyAgent", u"/ai x"_qs, u""_qs, true, u"x"_qs, dog},
        CommandCase{"AgentWithoutPrefix", u"  git status  "_qs, u"system"_qs, true, u"git status"_qs,
                    std::pair(u"⚙\uFE0F"_qs, u"System"_qs)},
        CommandCase{"AgentWithoutPrefixCut", repeated(200), u"code"_qs, true, repeated(117) + u"..."_qs,
                    std::pair(u"💻"_qs, u"Code"_qs)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CommandRowTest, AICommandRowsPrintTheirDiagnostics)
{
    TranscriptTab tab;
    // Capturing has to start before the rows are built, because the constructors do the printing.
    // The plain row adds nothing to the expected text.
    const DiagnosticCapture capture;
    TerminalCommandRow plain(u"/tmp"_qs, u"ls"_qs, std::nullopt, tab.theme);
    TerminalCommandRow ai(u"/tmp"_qs, u"/ai hi"_qs, u"Git\"Agent"_qs, tab.theme);
    const std::string out = capture.text();
    // QDebug puts a QString in quotes and escapes a quote inside it, hence the backslash before
    // the one in the agent name.
    EXPECT_EQ(out, "\"isAICommand: true\"\n\"agentName: Git\\\"Agent\"\n");
}

TEST(CommandRowTest, ErrorRowShowsEveryLineInTheErrorColour)
{
    TranscriptTab tab;
    ErrorRow row(u"first\nsecond"_qs, tab.theme);
    EXPECT_EQ(row.content(), u"first\nsecond"_qs);
    const auto labels = row.findChildren<QLabel *>();
    // The two lines of text share one label; the other label holds the icon. The assertion stops
    // the test before the indexing below could run past the list.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_FALSE(labels.at(0)->pixmap().isNull()) << "one triangle";
    EXPECT_EQ(labels.at(1)->palette().color(QPalette::WindowText), tab.theme.errorColor());
}
