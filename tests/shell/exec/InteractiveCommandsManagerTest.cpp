/*
 * Checks which typed lines count as interactive and how the list behind that answer is edited and
 * kept. Each test opens a UserDefaults on a settings file in a temporary folder and builds a
 * manager on it. A list saved by one manager must be what another one finds later under the same
 * path. Where nothing usable is stored, the built-in defaults apply.
 */
#include "ExecTestSupport.h"

#include "platform/UserDefaults.h"
#include "shell/InteractiveCommandsManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

struct InteractiveCommandsManagerTest : ::testing::Test
{
    // A new folder for each test, so no settings file exists until something is saved.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(u"settings.json"_qs); }
};

} // namespace

TEST_F(InteractiveCommandsManagerTest, DefaultsUntilSavedNothingWrittenAtCreation)
{
    UserDefaults store(path());
    InteractiveCommandsManager manager(store);
    const QStringList &defaults = InteractiveCommandsManager::defaultCommands();
    EXPECT_EQ(defaults.size(), 52);
    EXPECT_EQ(defaults.first(), u"npm create"_qs);
    EXPECT_EQ(defaults.at(10), u"node"_qs);
    EXPECT_EQ(defaults.at(24), u"python -m venv"_qs);
    EXPECT_EQ(defaults.last(), u"php"_qs);
    // removeDuplicates() returns how many entries it removed and changes its list, so it works on
    // a copy; 0 means no entry is repeated.
    EXPECT_EQ(QStringList(defaults).removeDuplicates(), 0);
    EXPECT_EQ(InteractiveCommandsManager::argumentTakingCommands().size(), 20);
    EXPECT_EQ(manager.commands(), defaults);
    EXPECT_FALSE(store.contains(InteractiveCommandsManager::storageKey));
}

TEST_F(InteractiveCommandsManagerTest, DefaultListAnswers)
{
    UserDefaults store(path());
    InteractiveCommandsManager manager(store);
    // Some entries also match with arguments, as vim does, while node and python count only when
    // alone. Entries of several words match as a beginning: "python -m venv .venv" is true
    // although "python script.py" is not. Words must match whole, so "vimdiff a b" is false, and
    // case and outer blanks do not matter.
    const QList<std::pair<const char *, bool>> cases = {
        {"vim notes.txt", true},
        {"SSH user@example.com", true},
        {"  top  ", true},
        {"npm create vite@latest my-app", true},
        {"node", true},
        {"python", true},
        {"node server.js", false},
        {"python script.py", false},
        {"python -m venv .venv", true},
        {"python3 -m venv .venv", false},
        {"npm install", false},
        {"npm", false},
        {"ls -la", false},
        {"vimdiff a b", false},
        {"", false},
    };
    for (const auto &[line, interactive] : cases)
        EXPECT_EQ(manager.isInteractiveCommand(QString::fromUtf8(line)), interactive) << line;
}

TEST_F(InteractiveCommandsManagerTest, AddTrimsKeepsCaseAndSkipsDuplicates)
{
    UserDefaults store(path());
    InteractiveCommandsManager manager(store);
    QSignalSpy changed(&manager, &InteractiveCommandsManager::commandsChanged);

    manager.addCommand(u" \tMyRepl  "_qs);
    EXPECT_EQ(manager.commands().last(), u"MyRepl"_qs);
    EXPECT_TRUE(manager.isInteractiveCommand(u"myrepl"_qs));
    // An added name counts only when typed alone, as node does.
    EXPECT_FALSE(manager.isInteractiveCommand(u"myrepl --flag"_qs));

    const qsizetype size = manager.commands().size();
    manager.addCommand(u"MyRepl"_qs);
    manager.addCommand(u"   "_qs);
    EXPECT_EQ(manager.commands().size(), size);
    manager.addCommand(u"myrepl"_qs); // another case is another entry
    EXPECT_EQ(manager.commands().size(), size + 1);
    // One signal for "MyRepl" and one for "myrepl"; the duplicate and the blank entry changed
    // nothing and sent none.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(InteractiveCommandsManagerTest, ListPersistsThroughTheStore)
{
    {
        // The inner block destroys the manager and its store, so what is read afterwards can only
        // come from the file.
        UserDefaults store(path());
        InteractiveCommandsManager manager(store);
        manager.setCommands({u"vim"_qs, u"lazygit"_qs});
    }
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.stringList(InteractiveCommandsManager::storageKey), (QStringList{u"vim"_qs, u"lazygit"_qs}));
    InteractiveCommandsManager manager(reopened);
    EXPECT_EQ(manager.commands(), (QStringList{u"vim"_qs, u"lazygit"_qs}));

    // An emptied list stays empty: nothing is interactive until entries come back.
    manager.setCommands({});
    // The earlier store is still open, so the emptied list has to be visible without waiting for
    // its destructor. A saved empty list is also not the same as no saved list, which would give
    // the defaults.
    UserDefaults again(path());
    InteractiveCommandsManager emptied(again);
    EXPECT_TRUE(emptied.commands().isEmpty());
    EXPECT_FALSE(emptied.isInteractiveCommand(u"vim"_qs));
}

TEST_F(InteractiveCommandsManagerTest, UnreadableStoredValueFallsBackToDefaults)
{
    // A plain string, a list with a number among its strings, and a number: none is a list of
    // strings. A partly usable list is not salvaged, so "vim" from the second one does not become
    // the whole list.
    for (const QVariant &bad : {QVariant(u"vim"_qs), QVariant(QVariantList{u"vim"_qs, 3}), QVariant(7)}) {
        UserDefaults store(path());
        store.setValue(InteractiveCommandsManager::storageKey, bad);
        InteractiveCommandsManager manager(store);
        EXPECT_EQ(manager.commands(), InteractiveCommandsManager::defaultCommands());
        EXPECT_EQ(store.value(InteractiveCommandsManager::storageKey), bad); // left until the next save
    }
}
