/*
 * Follows a slash command from the typed line to its handler, and checks what tab records and the
 * AI entry point do with their input. SlashCommandLine::parse splits the line,
 * SlashCommandTable::dispatch looks the word up and calls the handler, and the handler completes
 * the CommandRun it was given. A Registration keeps a word answered for as long as the handle is
 * held. FakeTabContext plays the tab, so each run comes from beginCommand before its exit code is
 * read.
 */
#include "FakeTabContext.h"
#include "TestSupport.h"
#include "session/AIRecords.h"
#include "tab/CommandEntryPoints.h"
#include "tab/SlashCommandTable.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Pemrox;
using Pemrox::Test::FakeTabContext;

TEST(SlashCommandLine, SplitsAtTheFirstBlankOnly)
{
    struct Case
    {
        QString line, word;
        std::optional<QString> argument;
    };
    // Leading blanks are skipped, one blank ends the word, and the rest is kept as typed: two
    // blanks before nord and one after it give " nord ". With nothing behind the blank the
    // argument is nullopt, not an empty string.
    const Case cases[] = {
        {u"/help"_qs, u"/help"_qs, std::nullopt},
        {u"/help "_qs, u"/help"_qs, std::nullopt},
        {u"  /theme nord"_qs, u"/theme"_qs, u"nord"_qs},
        {u"/theme  nord "_qs, u"/theme"_qs, u" nord "_qs},
        {u"/ai\tx y"_qs, u"/ai"_qs, u"x y"_qs}, // a tab is a blank too
        {u"   "_qs, QString(), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = SlashCommandLine::parse(c.line);
        EXPECT_EQ(parsed.word, c.word) << c.line.toStdString();
        EXPECT_EQ(parsed.argument, c.argument) << c.line.toStdString();
        EXPECT_EQ(parsed.line, c.line);
    }
}

TEST(SlashCommandTable, RegisteredWordsAnswerUntilTheirHandleGoes)
{
    SlashCommandTable table;
    FakeTabContext tab;
    QStringList heard;
    // The name is captured by value because the inner lambda lives on after this call. A missing
    // argument is logged as "-", which tells it apart from text.
    auto handler = [&](QString name) {
        return [&heard, name](TabContext &t, const CommandRun &run, const SlashCommandLine &command) {
            heard << name + u':' + command.argument.value_or(u"-"_qs);
            t.completeCommand(run, 0);
        };
    };

    auto older = table.registerCommand(u"/demo"_qs, handler(u"older"_qs));
    {
        // The same word is registered twice, and the later handler answers while its handle lives.
        // At the end of this block the older one takes over again, hence newer:x and then older:-.
        const auto newer = table.registerCommand(u"/demo"_qs, handler(u"newer"_qs));
        const auto run = tab.beginCommand(u"/demo x"_qs);
        table.dispatch(tab, run, u"/demo x"_qs);
        EXPECT_EQ(tab.exitCodeOf(run), 0);
    }
    table.dispatch(tab, tab.beginCommand(u"/demo"_qs), u"/demo"_qs);
    EXPECT_EQ(heard, (QStringList{u"newer:x"_qs, u"older:-"_qs}));
    EXPECT_EQ(table.words(), QStringList{u"/demo"_qs});

    older.reset();
    EXPECT_FALSE(table.contains(u"/demo"_qs));
    // The message names the part before the first blank, so "/Demo y" is reported as "/Demo".
    for (const auto &line : {u"/demo"_qs, u"/Demo y"_qs, u"/"_qs}) {
        const auto run = tab.beginCommand(line);
        table.dispatch(tab, run, line);
        EXPECT_EQ(tab.exitCodeOf(run), 1);
        EXPECT_EQ(tab.session().history().back().content,
                  u"Unknown command: "_qs + line.section(u' ', 0, 0) + u"\nType /help for available commands.\n"_qs);
    }
    // Still the two calls from before: the unknown lines reached no handler.
    EXPECT_EQ(heard.size(), 2);
}

TEST(SlashCommandTable, HandleOutlivingTheTableIsHarmless)
{
    Registration handle;
    {
        SlashCommandTable table;
        handle = table.registerCommand(u"/x"_qs, [](TabContext &, const CommandRun &, const SlashCommandLine &) {});
        EXPECT_TRUE(handle.isActive());
        // A handler may drop its own registration while it runs.
        Registration self;
        // The handler ends its own registration in the middle of its call, and the statement after
        // the reset still has to complete the run.
        self = table.registerCommand(u"/self"_qs, [&self](TabContext &t, const CommandRun &run, const SlashCommandLine &) {
            self.reset();
            t.completeCommand(run, 0);
        });
        FakeTabContext tab;
        const auto run = tab.beginCommand(u"/self"_qs);
        table.dispatch(tab, run, u"/self"_qs);
        EXPECT_EQ(tab.exitCodeOf(run), 0);
        EXPECT_FALSE(table.contains(u"/self"_qs));
    }
    // The table is destroyed by now, so the reset has nothing left to unregister and just makes
    // the handle inactive.
    handle.reset();
    EXPECT_FALSE(handle.isActive());
}

TEST(TabContext, TypedWritersEncodeThroughTheFieldList)
{
    FakeTabContext tab;
    const AIProgressData first{u"P1"_qs, u"working"_qs, 0.5, AIProgressData::ProgressStatus::running};
    const auto index = tab.appendRecordWithId(EntryType::aiProgressUI, first, u"P1"_qs);
    ASSERT_GE(index, 0);
    auto second = first;
    second.status = AIProgressData::ProgressStatus::completed;
    // The record is found by its id "P1" and replaced in place, so the update returns the index
    // that the append gave.
    EXPECT_EQ(tab.updateRecord(u"P1"_qs, second), index);
    EXPECT_EQ(decodeRecord<AIProgressData>(tab.session().history().at(index).content), second);

    // A record that cannot be encoded writes nothing.
    auto broken = first;
    // Infinity is the value the encoder refuses; both writers then return -1 and the history stays
    // equal to the copy taken before.
    broken.progress = std::numeric_limits<double>::infinity();
    const auto before = tab.session().history();
    EXPECT_EQ(tab.appendRecord(EntryType::aiProgressUI, broken), -1);
    EXPECT_EQ(tab.updateRecord(u"P1"_qs, broken), -1);
    EXPECT_EQ(tab.session().history(), before);
}

TEST(CommandEntryPoints, AnalysisWordsHandTheirRunToTheAITurn)
{
    FakeTabContext tab;
    CommandEntryPoints defaults;
    const auto run = tab.beginCommand(u"edu explain closures"_qs);
    defaults.launchAgentAnalysis(tab, run, u"edu explain closures"_qs, u"EducationAgent"_qs, u"edu"_qs);
    // The prompt is the line without its leading word. Here nothing follows the word, so the
    // prompt becomes "Launch ats analysis", built from the last argument.
    defaults.launchAgentAnalysis(tab, run, u"  ATS "_qs, u"AtsAgent"_qs, u"ats"_qs);
    EXPECT_EQ(tab.aiPrompts, (QStringList{u"explain closures|EducationAgent"_qs, u"Launch ats analysis|AtsAgent"_qs}));
    // The turn completes the run, not the entry point.
    EXPECT_TRUE(tab.isRunActive(run));
}
