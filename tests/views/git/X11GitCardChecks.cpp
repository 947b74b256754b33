// Runs under Xvfb with openbox (tests/support/with-xvfb.sh): the blame
// browser's hover and search field, the rebase base field, and the conflict
// and rebase cards while their record grows, with real X pointer and key
// events.
#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"
#include "views/git/GitBlameBrowserCard.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitConflictCard.h"
#include "views/git/GitRebaseBaseCard.h"
#include "views/git/GitRebaseEditorCard.h"
#include "views/kit/LazyListView.h"
#include "views/kit/LazyWidgetList.h"

#include "RecordParts.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Blocks until the tool exits and is true only for exit code 0. QProcess::execute gives a negative
// number when the program can't start or crashes, so a missing xdotool fails the calling
// assertion. The events reach the widgets later through the X server, which is why callers poll
// with waitUntil afterwards.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_qs, arguments) == 0;
}

// Works only once the widget is on screen, as mapToGlobal needs its real place. Qt's coordinates
// are passed on as X pixels, which agree only at a scale factor of 1.
bool moveTo(QWidget *widget, QPoint local)
{
    const QPoint global = widget->mapToGlobal(local);
    return xdotool({u"mousemove"_qs, QString::number(global.x()), QString::number(global.y())});
}

bool clickAt(QWidget *widget, QPoint local)
{
    // A failed move stops here, so the button is not pressed wherever the pointer happened to be.
    return moveTo(widget, local) && xdotool({u"click"_qs, u"1"_qs});
}

// The member order matters: the store needs the folder's path and the theme needs the store.
// Destruction runs backwards, so the window and the card inside it go while the theme they use is
// still alive.
struct Window
{
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(u"settings.json"_qs)};
    ThemeManager theme{defaults};
    QWidget window;
    QVBoxLayout *column = new QVBoxLayout(&window);

    // The layout makes the card a child of the window, so the tests never delete the cards they
    // create. An ASSERT here only leaves this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void show(QWidget *card)
    {
        column->addWidget(card);
        column->addStretch();
        window.resize(900, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // xdotool sends keys to whichever window has the X input focus, so typing would go astray
        // before the window is active.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

TEST(X11GitCards, BlameBrowserHoverAndSearchKeys)
{
    Window w;
    QStringList asked;
    // The callback answers at once with no blame and keeps the name, so the list counts how often
    // the card asks for a file.
    auto *card = new GitBlameBrowserCard(GitBlameBrowserData{{u"src/app.c"_qs, u"README.md"_qs, u"docs/readme.txt"_qs}, {}},
                                         w.theme, [&](QObject *, const QString &file, GitBlameBrowserCard::Done done) {
                                             asked << file;
                                             done(std::nullopt);
                                         });
    ASSERT_NO_FATAL_FAILURE(w.show(card));
    QWidget *viewport = card->fileList()->viewport();
    const int rowHeight = card->fileList()->rowHeight();

    // Hover follows the pointer in and out.
    ASSERT_TRUE(moveTo(viewport, QPoint(40, rowHeight + rowHeight / 2)));
    ASSERT_TRUE(waitUntil([&] { return card->hoverFile() == u"README.md"_qs; }));
    ASSERT_TRUE(moveTo(&w.window, QPoint(w.window.width() - 5, w.window.height() - 5)));
    ASSERT_TRUE(waitUntil([&] { return !card->hoverFile().has_value(); }));

    // A click selects; the selected row under the pointer stays selected.
    ASSERT_TRUE(clickAt(viewport, QPoint(40, rowHeight / 2)));
    ASSERT_TRUE(waitUntil([&] { return card->selectedFile() == u"src/app.c"_qs; }));
    EXPECT_EQ(asked, QStringList{u"src/app.c"_qs});

    // Typing, then the Linux editing keys inside the field.
    QLineEdit *field = card->searchField();
    ASSERT_TRUE(clickAt(field, field->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, u"README"_qs}));
    ASSERT_TRUE(waitUntil([&] { return field->text() == u"README"_qs; }));
    // The filter ignores case and looks at the whole path, so "README" also finds docs/readme.txt.
    EXPECT_EQ(card->filteredFiles(), (QStringList{u"README.md"_qs, u"docs/readme.txt"_qs}));
    EXPECT_EQ(card->selectedFile(), u"src/app.c"_qs); // filtered out, still selected
    // End drops the selection and puts the caret after the copied word, so the paste appends.
    // Without it the paste would replace the selected text and the field would still read
    // "README".
    ASSERT_TRUE(xdotool({u"key"_qs, u"ctrl+a"_qs, u"ctrl+c"_qs, u"End"_qs, u"ctrl+v"_qs}));
    ASSERT_TRUE(waitUntil([&] { return field->text() == u"READMEREADME"_qs; }));
    ASSERT_TRUE(xdotool({u"key"_qs, u"ctrl+a"_qs}));
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, u"src"_qs}));
    ASSERT_TRUE(waitUntil([&] { return field->text() == u"src"_qs; }));
    EXPECT_EQ(card->filteredFiles(), QStringList{u"src/app.c"_qs});
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    // Nothing signals that a key had no effect, so a fixed wait lets Return arrive first. The
    // request count of 1 then also shows that neither typing nor filtering asked for a file again.
    QTest::qWait(50);
    EXPECT_EQ(field->text(), u"src"_qs);
    EXPECT_EQ(asked.size(), 1);
}

TEST(X11GitCards, BaseFieldTakesKeysAndReturnDoesNothing)
{
    Window w;
    QStringList confirmed;
    auto *card = new GitRebaseBaseCard(GitRebaseBasePromptData{u"HEAD~3"_qs, {}}, w.theme,
                                       [&](const QString &base) { confirmed << base; });
    ASSERT_NO_FATAL_FAILURE(w.show(card));
    QLineEdit *field = card->field();
    ASSERT_TRUE(clickAt(field, field->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    ASSERT_TRUE(xdotool({u"key"_qs, u"ctrl+a"_qs}));
    // The arguments go to xdotool without a shell, so the spaces survive and "~" is not expanded.
    // The field keeps the spaces, while the load button hands over the trimmed "main~2".
    ASSERT_TRUE(xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, u"  main~2 "_qs}));
    ASSERT_TRUE(waitUntil([&] { return field->text() == u"  main~2 "_qs; }));
    ASSERT_TRUE(xdotool({u"key"_qs, u"Return"_qs}));
    QTest::qWait(50);
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_TRUE(field->hasFocus());
    GitTextButton *load = card->loadButton();
    ASSERT_TRUE(clickAt(load, load->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return confirmed.size() == 1; }));
    EXPECT_EQ(confirmed[0], u"main~2"_qs);
}

// More of the record comes between a press and its release, and while a
// row's menu is open: the click and the menu still do what they did.
TEST(X11GitCards, ConflictAndRebaseRowsTakeClicksWhileTheRecordGrows)
{
    GitConflictData conflict{u"/work/big.cpp"_qs, {}};
    // Both %1 marks take the same number: chunk 7 reads "int v7 = 7;" and has type 7 % 3 = 1.
    for (int i = 0; i < 3000; ++i)
        conflict.chunks.append({QString::number(i), ConflictChunkType(i % 3), u"int v%1 = %1;"_qs.arg(i), false});
    {
        // The inner block destroys this window before the rebase window opens, so the two never
        // compete for the pointer or the focus.
        Window w;
        auto *card = new GitConflictCard(firstPart(conflict, &GitConflictData::chunks, 256), w.theme, {});
        ASSERT_NO_FATAL_FAILURE(w.show(card));
        ASSERT_TRUE(card->chunkView(1));
        ConflictChunkView *side = card->chunkView(1);
        ASSERT_TRUE(moveTo(side, side->selectRect().center()));
        // The button stays down while the record grows, and the pointer does not move. The release
        // counts as a click only if the pressed row still takes it after the growth.
        ASSERT_TRUE(xdotool({u"mousedown"_qs, u"1"_qs}));
        QTest::qWait(50);
        card->setGrownRecord(firstPart(conflict, &GitConflictData::chunks, 1000));
        ASSERT_TRUE(xdotool({u"mouseup"_qs, u"1"_qs}));
        ASSERT_TRUE(waitUntil([&] { return card->data().chunks[1].isSelected; }));
        // The wheel scrolls it as the rest comes.
        QWidget *viewport = card->listArea()->viewport();
        ASSERT_TRUE(moveTo(viewport, viewport->rect().center()));
        // Button 5 is a wheel step down in X, so this scrolls three steps.
        ASSERT_TRUE(xdotool({u"click"_qs, u"--repeat"_qs, u"3"_qs, u"5"_qs}));
        // The local record still holds its chunks as built above, so the selection checked below
        // must be carried over by the card. Growth only appends, which keeps index 1 on the same
        // chunk.
        card->setGrownRecord(conflict);
        ASSERT_TRUE(waitUntil([&] { return card->listArea()->verticalScrollBar()->value() > 0; }));
        EXPECT_EQ(card->listArea()->rowCount(), 3000);
        EXPECT_TRUE(card->data().chunks[1].isSelected);
    }

    GitRebaseEditorData plan{u"main"_qs, {}};
    // The first field is the number padded with zeros to 40 digits, so each entry has its own
    // identifier of a commit hash's length. Every entry starts as a pick, which makes the later
    // drop stand out.
    for (int i = 0; i < 2000; ++i)
        plan.entries.append({u"%1"_qs.arg(i, 40, 10, QChar(u'0')), u"c%1"_qs.arg(i), u"Change %1"_qs.arg(i), u"Ada"_qs,
                             RebaseAction::pick});
    Window w;
    std::vector<GitRebaseEditorData> started;
    auto *card = new GitRebaseEditorCard(firstPart(plan, &GitRebaseEditorData::entries, 256), w.theme,
                                         [&](const GitRebaseEditorData &data) { started.push_back(data); });
    ASSERT_NO_FATAL_FAILURE(w.show(card));
    QMenu *menu = card->actionMenu();
    ASSERT_TRUE(clickAt(card->listArea()->viewport(), card->listArea()->chipRect(0).center()));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    card->setGrownRecord(firstPart(plan, &GitRebaseEditorData::entries, 1000));
    // Work queued by the growth runs here, so a menu that the growth would close is already gone
    // when the next line looks.
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu->isVisible());
    QAction *drop = menu->actions().back();
    ASSERT_EQ(drop->text(), u"drop"_qs);
    // The menu is a window of its own and actionGeometry is in its coordinates, so the click is
    // mapped from the menu, not from the card.
    ASSERT_TRUE(clickAt(menu, menu->actionGeometry(drop).center()));
    ASSERT_TRUE(waitUntil([&] { return card->data().entries[0].action == RebaseAction::drop; }));
    GitTextButton *start = card->startButton();
    // Only 1000 of the 2000 entries are there, so the start is held back: the card shows itself as
    // processing but does not call back yet.
    ASSERT_TRUE(clickAt(start, start->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return card->isProcessing(); }));
    EXPECT_TRUE(started.empty()); // the rest of the plan first
    // The full plan releases the waiting start during this very call, hence no wait below. Its
    // entry 0 is still a pick, so the drop that comes out is the user's choice laid over the new
    // record.
    card->setGrownRecord(plan);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started.front().entries.size(), 2000);
    EXPECT_EQ(started.front().entries[0].action, RebaseAction::drop);
    EXPECT_FALSE(started.front().partial);
}
