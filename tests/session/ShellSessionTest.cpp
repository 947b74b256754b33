/*
 * Tests a terminal session's history: appending entries, finishing commands with an exit code,
 * changing or removing entries by id, and the compact storage of output text. Appending a command
 * marks the session running and finishing it makes it idle again. Methods that look for an entry
 * return its index, or -1 when nothing fits, so the tests check both that result and the history
 * left behind. Ids stay valid across removals while indexes shift, which is why several tests hold
 * on to ids.
 */
#include "session/ShellSession.h"

#include "platform/Uuid.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(ShellSession, NewSessionDefaults)
{
    const ShellSession session;
    EXPECT_EQ(session.name, u"Terminal"_qs);
    EXPECT_EQ(session.icon, u"terminal"_qs);
    EXPECT_EQ(session.currentPath, QDir::homePath());
    EXPECT_EQ(session.status, SessionStatus::idle);
    EXPECT_TRUE(session.history().isEmpty());
    EXPECT_EQ(ShellSession(u"/tmp"_qs).currentPath, u"/tmp"_qs);
}

TEST(ShellSession, CommandEntryRecordsFolderAndMarksRunning)
{
    ShellSession session(u"/a"_qs);
    session.appendCommandEntry(u"ls"_qs);
    // The folder changes after the command was appended, so entry 0 must still say /a. The output
    // entry gets no path at all.
    session.currentPath = u"/b"_qs;
    session.appendOutputEntry(u"x\n"_qs);
    EXPECT_EQ(session.status, SessionStatus::running);
    EXPECT_EQ(session.history()[0].path, u"/a"_qs);
    EXPECT_FALSE(session.history()[1].path.has_value());
    EXPECT_TRUE(isUuidText(session.history()[0].id));
    EXPECT_EQ(session.history()[0].id, session.history()[0].id.toUpper());
}

TEST(ShellSession, FinishCommandGivesLastCommandTheCode)
{
    ShellSession session;
    // With no command in the history there is nothing to finish: the result is -1 and the status
    // stays idle.
    EXPECT_EQ(session.finishCommand(3), -1);
    EXPECT_EQ(session.status, SessionStatus::idle);

    session.appendCommandEntry(u"first"_qs);
    session.appendCommandEntry(u"second"_qs);
    session.appendOutputEntry(u"out"_qs);
    // Copied before finishing, to show that the output entry after the command is left untouched.
    const auto before = session.history()[2];
    // The search goes back past the output at index 2 to the command at index 1. The earlier
    // command at index 0 keeps no exit code, although it was never finished.
    EXPECT_EQ(session.finishCommand(7), 1);
    EXPECT_EQ(session.status, SessionStatus::idle);
    EXPECT_FALSE(session.history()[0].exitCode.has_value());
    EXPECT_EQ(session.history()[1].exitCode, 7);
    EXPECT_TRUE(session.history()[1].completedAt.has_value());
    EXPECT_EQ(session.history()[2], before);

    session.finishCommand(0); // finished again while still the last command
    EXPECT_EQ(session.history()[1].exitCode, 0);
    session.setLastCommandAgentName(u"AtsAgent"_qs);
    EXPECT_EQ(session.history()[1].agentName, u"AtsAgent"_qs);
}

TEST(ShellSession, UpdatesByIdChangeOnlyTheFirstMatch)
{
    ShellSession session;
    // Two entries share one id on purpose; an update has to stop at index 0 and leave the second
    // as it was.
    session.appendTypedEntryWithId(EntryType::brewProgressUI, u"a"_qs, u"ID"_qs);
    session.appendTypedEntryWithId(EntryType::brewProgressUI, u"b"_qs, u"ID"_qs);
    EXPECT_EQ(session.updateEntryContent(u"ID"_qs, u"c"_qs), 0);
    EXPECT_EQ(session.history()[0].content, u"c"_qs);
    EXPECT_EQ(session.history()[1].content, u"b"_qs);

    const auto before = session.history()[0];
    // Replacing swaps the type and content in place but keeps the id and timestamp, so whoever
    // holds the id still finds the entry.
    EXPECT_EQ(session.replaceEntry(u"ID"_qs, EntryType::brewResultUI, u"{}"_qs), 0);
    const auto &after = session.history()[0];
    EXPECT_EQ(after.type, EntryType::brewResultUI);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.timestamp, before.timestamp);

    // An unknown id must change nothing, so the whole history is compared with a copy taken before
    // the two failed calls.
    const auto snapshot = session.history();
    EXPECT_EQ(session.updateEntryContent(u"nope"_qs, u"x"_qs), -1);
    EXPECT_EQ(session.replaceEntry(u"nope"_qs, EntryType::output, u"x"_qs), -1);
    EXPECT_EQ(session.history(), snapshot);
}

TEST(ShellSession, IndexFollowsRemovalAndReplacement)
{
    ShellSession session;
    session.appendTypedEntryWithId(EntryType::cryptoProgressUI, u"p"_qs, u"P"_qs);
    session.appendCommandEntry(u"cmd"_qs);
    session.appendTypedEntryWithId(EntryType::output, u"o"_qs, u"O"_qs);
    EXPECT_TRUE(session.removeEntry(u"P"_qs));
    EXPECT_FALSE(session.removeEntry(u"P"_qs));
    // Removing P at index 0 moves the command from 1 to 0 and O from 2 to 1. Any remembered
    // positions have to move with them.
    EXPECT_EQ(session.indexOf(u"O"_qs), 1);
    EXPECT_EQ(session.lastCommandIndex(), 0);
    // The only command becomes an output entry, so it no longer counts as the last command and
    // finishing returns -1.
    session.replaceEntry(session.history()[0].id, EntryType::output, u"no longer a command"_qs);
    EXPECT_EQ(session.finishCommand(1), -1);
    session.clearHistory();
    EXPECT_EQ(session.indexOf(u"O"_qs), -1);
}

TEST(HistoryEntry, EqualityIncludesEveryField)
{
    auto a = HistoryEntry::make(EntryType::command, u"ls"_qs);
    auto b = a;
    EXPECT_EQ(a, b);
    // Sets a single optional field that was empty in both, which is enough to make the entries
    // differ.
    b.completedAt = Date::now();
    EXPECT_NE(a, b);
}

TEST(HistoryEntry, TypeNamesInFixedOrder)
{
    // These numbers are pinned: a type added before one of them would shift its value and fail
    // here.
    EXPECT_EQ(int(EntryType::command), 0);
    EXPECT_EQ(int(EntryType::ptyOutput), 24);
    EXPECT_EQ(int(EntryType::nodeVersionUI), 53);
    // Each type's name must lead back to the same type, so two types cannot share a name. The
    // lookup respects case, as the last check shows.
    for (int i = 0; i < HistoryEntry::entryTypeCount; ++i)
        EXPECT_EQ(entryTypeFromName(entryTypeName(EntryType(i))), EntryType(i));
    EXPECT_EQ(entryTypeName(EntryType::fileListUI), "fileListUI");
    EXPECT_FALSE(entryTypeFromName("FileListUI"));
}

TEST(ShellSession, FinishCommandById)
{
    ShellSession session;
    session.appendCommandEntry(u"first"_qs);
    const auto firstId = session.history()[0].id;
    session.appendCommandEntry(u"second"_qs);
    // Finishes the first command by id although a later one exists; the exit code goes to index 0
    // and not to the last command.
    EXPECT_EQ(session.finishCommand(firstId, 2), 0);
    EXPECT_EQ(session.history()[0].exitCode, 2);
    EXPECT_FALSE(session.history()[1].exitCode.has_value());
    session.appendOutputEntry(u"o"_qs);
    // An id that exists but belongs to an output entry is refused like a missing one.
    EXPECT_EQ(session.finishCommand(session.history()[2].id, 1), -1);
    EXPECT_EQ(session.finishCommand(u"missing"_qs, 1), -1);
    EXPECT_EQ(session.status, SessionStatus::idle);
}

TEST(ShellSession, OutputIsKeptCompactWhileItIsLatin1)
{
    ShellSession session;
    const QString plain = u"seq\n1\n2\n"_qs;
    // Both characters beyond ASCII here, U+00E9 and U+00B1, fit in Latin-1; the snowman below,
    // U+2603, does not.
    const QString high = u"caf\u00e9 \u00b1\n"_qs;
    const QString snow = u"snow \u2603\n"_qs;
    session.appendCommandEntry(u"printf"_qs);
    const auto out = session.history().at(session.appendOutputEntry(plain)).id;
    const auto other = session.history().at(session.appendOutputEntry(snow)).id;
    const auto record = session.history().at(session.appendTypedEntry(EntryType::fileListUI, u"{\"a\":1}"_qs)).id;
    // The form depends on the entry's type as well as its text: the command and the file list hold
    // plain ASCII and still are not compact.
    EXPECT_FALSE(session.entry(session.history()[0].id)->content.isLatin1());
    EXPECT_TRUE(session.entry(out)->content.isLatin1());
    EXPECT_FALSE(session.entry(other)->content.isLatin1());
    EXPECT_FALSE(session.entry(record)->content.isLatin1());

    session.appendToEntryContent(out, high, 1024);
    EXPECT_TRUE(session.entry(out)->content.isLatin1());
    EXPECT_EQ(session.entry(out)->content, plain + high);
    // A copy shared with a view keeps what it had when the session's entry grows on.
    const HistoryEntry shown = *session.entry(out);
    // One character outside Latin-1 turns the whole content wide, and the text already there has
    // to come through unchanged.
    session.appendToEntryContent(out, snow, 1024);
    EXPECT_FALSE(session.entry(out)->content.isLatin1());
    EXPECT_EQ(session.entry(out)->content, plain + high + snow);
    EXPECT_EQ(shown.content, plain + high);
    // Squeezing may change how the text is stored, never what it says.
    session.squeezeEntryContent(out);
    EXPECT_EQ(session.entry(out)->content, plain + high + snow);

    // Text put in place of an output entry's is made compact again.
    session.updateEntryContent(out, plain);
    EXPECT_TRUE(session.entry(out)->content.isLatin1());
    session.replaceEntry(other, EntryType::output, high);
    EXPECT_TRUE(session.entry(other)->content.isLatin1());
    EXPECT_EQ(session.entry(other)->content, high);
    auto history = session.history();
    // The contents are swapped in kind: entry 1 was compact and gets the snowman, entry 2 gets
    // plain text. After setHistory both must have the form that fits their new text.
    history[1].content = snow;
    history[2].content = plain;
    session.setHistory(history);
    EXPECT_FALSE(session.history()[1].content.isLatin1());
    EXPECT_TRUE(session.history()[2].content.isLatin1());
    EXPECT_EQ(session.history(), history);
}
