/*
 * Checks the list of entered command lines: how it is trimmed, deduplicated, limited, saved,
 * reloaded, cleared and stripped of passwords. Lines go in through a history object, which writes
 * to a settings store on a temporary file, and the tests compare the list in memory with the
 * stored one and, for passwords, with the raw file text. The static calls work on the store alone,
 * so a live history object doesn't notice when its stored copy is cleared.
 */
#include "commands/CommandHistory.h"

#include "platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include "CompletionFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Pemrox;

namespace {

// A settings store in its own temporary folder. The members build on each other in declaration
// order: folder, file path, then the store.
struct Store
{
    QTemporaryDir dir;
    QString file = dir.filePath(u"settings.json"_qs);
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(file);

    // A new store on the same file, as after a restart.
    void restart() { defaults = std::make_unique<UserDefaults>(file); }
    // The marker keeps "nothing readable stored" apart from a stored empty list when a comparison
    // fails.
    QStringList stored() const { return CommandHistory::stored(*defaults).value_or(QStringList{u"<none>"_qs}); }
    QByteArray fileText() const
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
};

} // namespace

TEST(CommandHistory, MovesRepeatsToTheEndAndKeepsTheLastHundred)
{
    Store store;
    CommandHistory history(*store.defaults);
    // After the third line the list is ls, git status, pwd. The repeated git status moves behind
    // pwd, and the two blank lines add nothing.
    for (const char *line : {"ls", "git status", "  pwd\t", "git status", "", "   "})
        history.add(QString::fromUtf8(line));
    const QStringList expected{u"ls"_qs, u"pwd"_qs, u"git status"_qs};
    EXPECT_EQ(history.entries(), expected);
    EXPECT_EQ(store.stored(), expected);
    history.add(u"Git status"_qs); // comparison is exact
    EXPECT_EQ(history.entries().size(), 4);

    // Four entries are there already, so 101 more make 105. The oldest five go: the four earlier
    // ones and echo 1.
    for (int i = 1; i <= 101; ++i)
        history.add(u"echo %1"_qs.arg(i));
    EXPECT_EQ(history.entries().size(), 100);
    EXPECT_EQ(history.entries().front(), u"echo 2"_qs);
    EXPECT_EQ(history.entries().back(), u"echo 101"_qs);
    EXPECT_EQ(store.stored(), history.entries());
}

TEST(CommandHistory, SurvivesARestartAndIgnoresUnreadableValues)
{
    Store store;
    {
        // The inner block ends this history before restart() replaces the store it was built on.
        CommandHistory history(*store.defaults);
        history.add(u"make"_qs);
        history.add(u"/theme nord"_qs);
    }
    store.restart();
    CommandHistory reloaded(*store.defaults);
    reloaded.load();
    EXPECT_EQ(reloaded.entries(), (QStringList{u"make"_qs, u"/theme nord"_qs}));

    // Plain text, a list with a number in it and a bool. One element of the wrong type makes the
    // whole list unreadable; the good "a" is not rescued.
    for (const QVariant &bad : {QVariant(u"not json"_qs), QVariant(QVariantList{u"a"_qs, 3}), QVariant(true)}) {
        store.defaults->setValue(CommandHistory::storeKey, bad);
        CommandHistory fresh(*store.defaults);
        fresh.load();
        EXPECT_TRUE(fresh.entries().isEmpty());
        // No value at all, rather than an empty list.
        EXPECT_FALSE(CommandHistory::stored(*store.defaults));
        fresh.add(u"ls"_qs); // overwrites the unreadable value
        EXPECT_EQ(store.stored(), QStringList{u"ls"_qs});
    }
}

TEST(CommandHistory, ClearingTellsHowManyLinesWentAway)
{
    Store store;
    EXPECT_EQ(CommandHistory::clearStored(*store.defaults), u"🗑 Command history is already empty.\n"_qs);
    CommandHistory history(*store.defaults);
    history.add(u"ls"_qs);
    EXPECT_EQ(CommandHistory::clearStored(*store.defaults), u"🗑 Cleared 1 command from history.\n"_qs);
    EXPECT_FALSE(store.defaults->contains(CommandHistory::storeKey));
    // Clearing emptied the store but not this object, which still holds ls. The next add writes
    // its whole list back, so three lines are stored: ls, pwd, make.
    history.add(u"pwd"_qs);
    history.add(u"make"_qs);
    EXPECT_EQ(CommandHistory::clearStored(*store.defaults), u"🗑 Cleared 3 commands from history.\n"_qs);

    // An unreadable value has no lines to count, so the answer is the same as for an empty
    // history.
    store.defaults->setValue(CommandHistory::storeKey, u"garbage"_qs);
    EXPECT_EQ(CommandHistory::clearStored(*store.defaults), u"🗑 Command history is already empty.\n"_qs);
    EXPECT_TRUE(store.defaults->contains(CommandHistory::storeKey)); // left as it was
}

TEST(CommandHistory, CryptoPasswordsAreMaskedEverywhere)
{
    // The second word after /crypto is masked with six dots whatever its length, and the blanks
    // around it stay as typed. With only a file name there is nothing to mask, and /cryptox or
    // a/crypto is a different word. In the last row ; and | inside a password don't end it, so no
    // tail such as "w" is left readable.
    const struct
    {
        QString line;
        QString masked;
    } cases[] = {
        {u"/crypto @secret.txt tuvrek580 true"_qs, u"/crypto @secret.txt •••••• true"_qs},
        {u"/crypto  @a.txt   hunter2  TRUE extra"_qs, u"/crypto  @a.txt   ••••••  TRUE extra"_qs},
        {u"  /crypto @a.txt pw"_qs, u"  /crypto @a.txt ••••••"_qs},
        {u"/crypto @a.txt"_qs, u"/crypto @a.txt"_qs},
        {u"/crypto"_qs, u"/crypto"_qs},
        {u"/cryptox @a pw true"_qs, u"/cryptox @a pw true"_qs},
        {u"git commit -m pw"_qs, u"git commit -m pw"_qs},
        {u"a/crypto @a pw"_qs, u"a/crypto @a pw"_qs},
        // Every chain part and every /crypto word, split at blanks and tabs.
        {u"ls && /crypto @a pw true"_qs, u"ls && /crypto @a •••••• true"_qs},
        {u"false || /crypto @a pw true"_qs, u"false || /crypto @a •••••• true"_qs},
        {u"ls; /crypto @a pw true"_qs, u"ls; /crypto @a •••••• true"_qs},
        {u"ls&&/crypto @a pw"_qs, u"ls&&/crypto @a ••••••"_qs},
        {u"echo /crypto @a pw"_qs, u"echo /crypto @a ••••••"_qs},
        {u"/crypto\t@a\tpw\ttrue"_qs, u"/crypto\t@a\t••••••\ttrue"_qs},
        {u"/crypto @a\t pw true"_qs, u"/crypto @a\t •••••• true"_qs},
        {u"/crypto @a p;w && /crypto @b q|r true"_qs, u"/crypto @a •••••• && /crypto @b •••••• true"_qs},
    };
    for (const auto &row : cases)
        EXPECT_EQ(maskSecrets(row.line), row.masked) << qPrintable(row.line);

    Store store;
    CommandHistory history(*store.defaults);
    history.add(u"/crypto @secret.txt tuvrek580 true"_qs);
    // Masking comes before the comparison with older entries, so two different passwords give one
    // entry.
    history.add(u"/crypto @secret.txt other-pass true"_qs); // the same line once masked
    EXPECT_EQ(history.entries(), QStringList{u"/crypto @secret.txt •••••• true"_qs});
    // Looks at the bytes on disk, because a masked list in memory would not show what was saved.
    EXPECT_FALSE(store.fileText().contains("tuvrek580"));
    EXPECT_FALSE(store.fileText().contains("other-pass"));
}
