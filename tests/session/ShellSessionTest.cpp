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
    EXPECT_EQ(session.finishCommand(3), -1);
    EXPECT_EQ(session.status, SessionStatus::idle);

    session.appendCommandEntry(u"first"_qs);
    session.appendCommandEntry(u"second"_qs);
    session.appendOutputEntry(u"out"_qs);
    const auto before = session.history()[2];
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
    session.appendTypedEntryWithId(EntryType::brewProgressUI, u"a"_qs, u"ID"_qs);
    session.appendTypedEntryWithId(EntryType::brewProgressUI, u"b"_qs, u"ID"_qs);
    EXPECT_EQ(session.updateEntryContent(u"ID"_qs, u"c"_qs), 0);
    EXPECT_EQ(session.history()[0].content, u"c"_qs);
    EXPECT_EQ(session.history()[1].content, u"b"_qs);

    const auto before = session.history()[0];
    EXPECT_EQ(session.replaceEntry(u"ID"_qs, EntryType::brewResultUI, u"{}"_qs), 0);
    const auto &after = session.history()[0];
    EXPECT_EQ(after.type, EntryType::brewResultUI);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.timestamp, before.timestamp);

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
    EXPECT_EQ(session.indexOf(u"O"_qs), 1);
    EXPECT_EQ(session.lastCommandIndex(), 0);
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
    b.completedAt = Date::now();
    EXPECT_NE(a, b);
}

TEST(HistoryEntry, TypeNamesInFixedOrder)
{
    EXPECT_EQ(int(EntryType::command), 0);
    EXPECT_EQ(int(EntryType::ptyOutput), 24);
    EXPECT_EQ(int(EntryType::nodeVersionUI), 53);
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
    EXPECT_EQ(session.finishCommand(firstId, 2), 0);
    EXPECT_EQ(session.history()[0].exitCode, 2);
    EXPECT_FALSE(session.history()[1].exitCode.has_value());
    session.appendOutputEntry(u"o"_qs);
    EXPECT_EQ(session.finishCommand(session.history()[2].id, 1), -1);
    EXPECT_EQ(session.finishCommand(u"missing"_qs, 1), -1);
    EXPECT_EQ(session.status, SessionStatus::idle);
}
