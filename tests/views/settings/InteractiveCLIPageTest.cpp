/*
 * Tests the page that edits the list of interactive command prefixes. Text goes in as key events
 * and changes are made through the page's field and buttons, with a few direct calls for positions
 * that no button offers. The outcome is compared in up to three places: the list and count on the
 * page, the live commands manager, and the list that a new manager reads from a reopened store.
 */
#include "views/settings/InteractiveCLISettingsPage.h"

#include "views/settings/SettingsWidgets.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Gives the tests a fresh store and a page on it. The fixture is declared before the page because
// the page is initialised from its services and, as members are destroyed in reverse order, also
// goes away first.
class InteractiveCLIPageTest : public ::testing::Test
{
protected:
    // Replaces the field's text by single key events, so whatever reacts to editing, such as the
    // state of the plus button, runs as it does for a user.
    void type(const QString &text)
    {
        page.commandField()->setFocus();
        page.commandField()->clear();
        QTest::keyClicks(page.commandField(), text);
    }
    void pressReturn() { QTest::keyClick(page.commandField(), Qt::Key_Return); }
    // The list a restarted app reads.
    QStringList storedAfterRestart() const
    {
        const auto store = fixture.reopenedStore();
        return InteractiveCommandsManager(*store).commands();
    }

    SettingsFixture fixture;
    InteractiveCLISettingsPage page{fixture.services()};
};

} // namespace

TEST_F(InteractiveCLIPageTest, AddingTrimsSkipsExactDuplicatesAndClearsTheField)
{
    page.show();
    const int defaults = int(InteractiveCommandsManager::defaultCommands().size());
    EXPECT_EQ(page.countText(), u"Commands (%1)"_qs.arg(defaults));

    // The default list already holds npm init. The surrounding blanks must be trimmed before the
    // comparison, or this would be added as a new entry; the field is cleared although nothing was
    // added.
    type(u"  npm init\t"_qs);
    pressReturn();
    EXPECT_EQ(fixture.commands.commands().size(), defaults) << "already listed";
    EXPECT_TRUE(page.commandField()->text().isEmpty());
    EXPECT_EQ(page.focusWidget(), page.commandField()) << "ready for the next prefix";

    type(u"Htop"_qs);
    page.addButton()->click();
    EXPECT_EQ(page.shownCommands().last(), u"Htop"_qs) << "another capitalisation is its own entry";
    EXPECT_EQ(page.countText(), u"Commands (%1)"_qs.arg(defaults + 1));
    EXPECT_EQ(storedAfterRestart().last(), u"Htop"_qs);

    // Blanks only: the plus stays off and Return keeps the text.
    type(u"   "_qs);
    EXPECT_FALSE(page.addButton()->isEnabled());
    EXPECT_DOUBLE_EQ(page.addButton()->drawnOpacity(), 0.5);
    pressReturn();
    EXPECT_EQ(page.commandField()->text(), u"   "_qs);
    EXPECT_EQ(fixture.commands.commands().size(), defaults + 1);
}

TEST_F(InteractiveCLIPageTest, RemoveGoesByPositionAndResetRestoresTheDefaults)
{
    fixture.commands.setCommands({u"vim"_qs, u"Vim"_qs, u"ssh"_qs});
    page.show();
    ASSERT_EQ(page.shownCommands(), (QStringList{u"vim"_qs, u"Vim"_qs, u"ssh"_qs}));

    // The entries at 0 and 1 differ only in case. Removing index 1 has to leave the lower-case
    // one, which a removal by caseless text could get wrong.
    static_cast<QAbstractButton *>(page.deleteButton(1))->click();
    EXPECT_EQ(page.shownCommands(), (QStringList{u"vim"_qs, u"ssh"_qs}));
    EXPECT_EQ(page.countText(), u"Commands (2)"_qs);
    EXPECT_EQ(storedAfterRestart(), (QStringList{u"vim"_qs, u"ssh"_qs}));
    // The list has two entries here, so 7 lies past the end and -1 before the start.
    page.removeCommand(7);
    page.removeCommand(-1);
    EXPECT_EQ(storedAfterRestart(), (QStringList{u"vim"_qs, u"ssh"_qs})) << "out of range changes nothing";

    // Down to nothing: the count says 0 and the list is empty.
    page.removeCommand(0);
    // Index 0 again, because the remaining entry has moved up after the first removal.
    page.removeCommand(0);
    EXPECT_EQ(page.countText(), u"Commands (0)"_qs);
    EXPECT_TRUE(page.shownCommands().isEmpty());

    page.resetButton()->click();
    EXPECT_EQ(page.shownCommands(), InteractiveCommandsManager::defaultCommands());
    // The number is written out, so this line has to change together with the default list.
    EXPECT_EQ(page.countText(), u"Commands (52)"_qs);
    EXPECT_EQ(storedAfterRestart(), InteractiveCommandsManager::defaultCommands());
}

TEST_F(InteractiveCLIPageTest, LongListsScrollInsideTheirCap)
{
    page.resize(560, 900);
    page.show();
    // Lets pending layout work finish, since the heights below are meaningful only after it.
    QApplication::processEvents();
    EXPECT_LE(page.listView()->height(), InteractiveCLISettingsPage::listMaximumHeight);
    // Content taller than the viewport proves that there is something to scroll. This relies on
    // the fresh store showing the long default list.
    EXPECT_GT(page.listView()->widget()->height(), page.listView()->viewport()->height());
}
