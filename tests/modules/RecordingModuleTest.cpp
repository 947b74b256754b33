// Recording opened on first use: a program that links none of it records
// through the module, and the saved-movie card and the settings page it
// registered at the start are built by the module.
#include "TestSupport.h"
#include "TranscriptCards.h"

#include "appearance/ThemeManager.h"
#include "features/Features.h"
#include "features/RecordingModule.h"
#include "platform/UserDefaults.h"
#include "views/features/FeatureCards.h"
#include "views/features/ModuleViews.h"
#include "views/kit/SettingsPageRegistry.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/TranscriptModel.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

void submit(TerminalViewModel &tab, const QString &line)
{
    tab.updateInput(line);
    tab.executeCurrentInput();
}

} // namespace

TEST(RecordingModule, RecordsAndShowsTheSavedMovieFromTheModule)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No window: the test pattern stands in for the screen.
    recordingHost().moviesFolder = dir.filePath(u"movies"_qs);
    ASSERT_TRUE(QDir().mkpath(recordingHost().moviesFolder));
    const auto features = installFeatures();
    UserDefaults settings(dir.filePath(u"defaults.json"_qs));
    TerminalViewModel tab{ShellSession(dir.path()), &settings};
    features->installTab(tab);
    // The page stands in for the module's until it is asked for.
    SettingsPageRegistry pages;
    const SettingsPageRegistration standIn = pages.registerPage(
        {u"screenRecord"_qs, u"Screen Record"_qs, u"video.fill"_qs, [](QWidget *parent) { return new QLabel(parent); }});
    const auto modulePages = registerModuleSettingsPages(pages);
    CardRegistry cards;
    const CardRegistrations featureCards = registerFeatureCards(cards);
    EXPECT_EQ(openedRecordingModule(), nullptr);

    submit(tab, u"/record"_qs);
    ASSERT_TRUE(waitUntil([] {
        const RecordingModule *module = openedRecordingModule();
        return module && module->isRecording();
    }, 10000));
    QTest::qWait(500);
    submit(tab, u"/record"_qs);
    ASSERT_TRUE(waitUntil([&] { return lastEntryOf(tab, EntryType::videoSavedUI) != nullptr; }, 20000));
    EXPECT_FALSE(openedRecordingModule()->isRecording());
    EXPECT_EQ(QDir(recordingHost().moviesFolder).entryList(QDir::Files).size(), 1);

    TranscriptModel model(tab, ThemeManager::shared(), cards);
    ShownCards shown;
    CardView *card = shown.show<CardView>(lastEntryOf(tab, EntryType::videoSavedUI), model, 600);
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(card->metaObject()->className(), "Pemrox::VideoSavedCard");

    const auto page = pages.page(u"screenRecord"_qs);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title, u"Screen Record"_qs);
    std::unique_ptr<QWidget> shownPage(page->create(nullptr));
    ASSERT_NE(shownPage, nullptr);
    EXPECT_STREQ(shownPage->metaObject()->className(), "Pemrox::RecordingSettingsPage");
}
