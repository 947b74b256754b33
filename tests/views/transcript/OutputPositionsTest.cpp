/*
 * Checks the flags kept for output entries: newest output of the whole history, output with no
 * command before it, and output directly followed by output. Each history is fed to one tracker
 * entry by entry and to a second in a single reset, and the two must agree on every entry. The
 * session owns the entries and is passed to each call, so it has to be changed first and the
 * tracker told afterwards. The last two tests cover which rows an append reports and what happens
 * when an entry changes its kind.
 */
#include "views/transcript/OutputPositions.h"

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// A history written as letters: c command, o output, e error, p terminal
// output, r a rich card; and the flags expected for each output entry, in
// order, as three letters: L last, F first, S followed by output, - not.
struct PositionCase
{
    const char *name;
    const char *history;
    // One string for each output entry, so a wrong number of outputs fails the comparison as well
    // as a wrong flag.
    std::vector<const char *> outputs;
    friend void PrintTo(const PositionCase &c, std::ostream *os) { *os << c.name; }
};

EntryType typeOf(char letter)
{
    switch (letter) {
    case 'c':
        return EntryType::command;
    case 'o':
        return EntryType::output;
    case 'e':
        return EntryType::error;
    case 'p':
        return EntryType::ptyOutput;
    // Any letter without a case of its own becomes a card, so a mistyped history still runs, with
    // a card in that place.
    default:
        return EntryType::gitStatusUI;
    }
}

std::string flags(const OutputPosition &p)
{
    return std::string{p.isLastOutput ? 'L' : '-', p.isFirstOutput ? 'F' : '-', p.showLine ? 'S' : '-'};
}

class OutputPositionsTest : public ::testing::TestWithParam<PositionCase>
{
};

} // namespace

TEST_P(OutputPositionsTest, FlagsOfEachOutputEntry)
{
    const PositionCase &c = GetParam();
    ShellSession session;
    OutputPositions incremental;
    // The tracker starts from the empty session; from here on it learns of entries only through
    // appended.
    incremental.reset(session);
    for (const char *letter = c.history; *letter; ++letter) {
        const auto index = session.appendTypedEntry(typeOf(*letter), u"x"_qs);
        // The index is valid only because the entry is already in the session at this point.
        incremental.appended(session, index);
    }
    OutputPositions onePass;
    onePass.reset(session);

    std::vector<std::string> got;
    for (const HistoryEntry &entry : session.history()) {
        // Compared for entries of every type, not just output, so the two ways cannot differ on
        // the others unnoticed.
        EXPECT_EQ(incremental.position(session, entry), onePass.position(session, entry));
        if (entry.type == EntryType::output)
            got.push_back(flags(onePass.position(session, entry)));
        else
            EXPECT_FALSE(onePass.position(session, entry).isLastOutput);
    }
    EXPECT_EQ(got, std::vector<std::string>(c.outputs.begin(), c.outputs.end()));
}

// In "oeo" no command exists, so both outputs carry F; the error between them keeps S off the
// first, and the second is the newest, giving "-F-" and "LF-". In "cooeprc" nothing after the
// second output is output, so it keeps L despite the four later entries.
INSTANTIATE_TEST_SUITE_P(
    Histories, OutputPositionsTest,
    ::testing::Values(PositionCase{"NoOutputAtAll", "cec", {}},
                      PositionCase{"BlockBetweenCommands", "cooc", {"--S", "L--"}},
                      PositionCase{"OutputBeforeFirstCommand", "oco", {"-F-", "L--"}},
                      PositionCase{"NoCommand", "oeo", {"-F-", "LF-"}},
                      PositionCase{"NoCommandAdjacent", "oo", {"-FS", "LF-"}},
                      PositionCase{"NewestEntryIsOutput", "co", {"L--"}},
                      PositionCase{"FollowedByError", "coeco", {"---", "L--"}},
                      PositionCase{"FollowedByTerminal", "cop", {"L--"}},
                      PositionCase{"FollowedByCard", "corr", {"L--"}},
                      PositionCase{"LaterEntriesDoNotStopLast", "cooeprc", {"--S", "L--"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OutputPositionsRules, AppendReportsTheRowsWhoseFlagsMayChange)
{
    ShellSession session;
    OutputPositions positions;
    positions.reset(session);
    QList<qsizetype> changed;
    // The append is an argument, so it is finished before appended runs and the new entry can be
    // found.
    positions.appended(session, session.appendCommandEntry(u"ls"_qs), &changed); // 0
    positions.appended(session, session.appendOutputEntry(u"a"_qs), &changed);   // 1
    positions.appended(session, session.appendTypedEntry(EntryType::error, u"e"_qs), &changed); // 2
    // Drops the indexes reported during the setup, leaving only those of the next append to
    // compare.
    changed.clear();
    positions.appended(session, session.appendOutputEntry(u"b"_qs), &changed); // 3
    // The entry before (its line) and the previous newest output (no longer last).
    EXPECT_EQ(changed, (QList<qsizetype>{2, 1}));
}

TEST(OutputPositionsRules, UnknownEntryAndKindChanges)
{
    ShellSession session;
    session.appendOutputEntry(u"a"_qs);
    const auto command = session.appendCommandEntry(u"ls"_qs);
    OutputPositions positions;
    positions.reset(session);
    // This entry was made but never added to the session, so the lookup has to fall back to the
    // default position.
    EXPECT_EQ(positions.position(session, HistoryEntry::make(EntryType::output, u"x"_qs)), OutputPosition{});
    EXPECT_TRUE(positions.position(session, session.history().at(0)).isFirstOutput);

    // The command becomes output: the first output is no longer before a command.
    session.replaceEntry(session.history().at(command).id, EntryType::output, u"b"_qs);
    // The tracker does not notice the replacement by itself; this call recomputes and returns true
    // because the kind changed. The history goes from output, command to output, output, so L
    // moves from the first entry to the second and the first gains S.
    EXPECT_TRUE(positions.entryChanged(session, command));
    EXPECT_EQ(flags(positions.position(session, session.history().at(0))), "-FS");
    EXPECT_EQ(flags(positions.position(session, session.history().at(1))), "LF-");
    EXPECT_FALSE(positions.entryChanged(session, command)) << "same kind: nothing to recompute";
}
