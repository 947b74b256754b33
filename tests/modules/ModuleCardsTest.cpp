// The cards, the PDF page count and the capture probes of the modules, from a
// program that links none of their libraries: a PDF typed as a file shows its
// page count and its viewer card, an audio entry its player card, each card
// built by its module.
#include "TestSupport.h"
#include "TranscriptCards.h"

#include "appearance/ThemeManager.h"
#include "features/Features.h"
#include "platform/CapturePermissions.h"
#include "platform/Modules.h"
#include "platform/UserDefaults.h"
#include "session/PayloadRecords.h"
#include "views/features/FeatureCards.h"
#include "views/transcript/CardRegistry.h"
#include "views/transcript/TranscriptModel.h"

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

TEST(ModuleCards, PdfAndAudioCardsAreBuiltByTheirModules)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(u"three.pdf"_qs);
    {
        // The painter is destroyed before the writer at the end of this block, which finishes the
        // PDF. The file must be complete before the tab reads it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        for (int page = 0; page < 3; ++page) {
            // The writer starts with a page already open, so three pages take only two calls.
            if (page > 0)
                writer.newPage();
            painter.drawText(100, 200, u"Page"_qs);
        }
    }
    const auto features = installFeatures();
    UserDefaults settings(dir.filePath(u"defaults.json"_qs));
    TerminalViewModel tab{ShellSession(dir.path()), &settings};
    // The tab gets its features before the first line is typed into it.
    features->installTab(tab);
    CardRegistry cards;
    const CardRegistrations featureCards = registerFeatureCards(cards);

    tab.updateInput(u"cat three.pdf"_qs);
    tab.executeCurrentInput();
    // The entry may arrive after executeCurrentInput has returned, so the test waits up to ten
    // seconds for it.
    ASSERT_TRUE(waitUntil([&] { return lastEntryOf(tab, EntryType::pdfViewerUI) != nullptr; }, 10000));
    const auto record = decodeRecord<PDFViewerData>(lastEntryOf(tab, EntryType::pdfViewerUI)->content);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pageCount, 3);

    // The file is never created: the card has to be built from the record alone. The entry is
    // appended directly, without a command.
    AIAudioPlayerData audio{u"a"_qs, dir.filePath(u"missing.wav"_qs), u"Briefing"_qs, std::nullopt, std::nullopt};
    tab.appendTypedEntry(EntryType::aiAudioPlayerUI, *encodeRecord(audio));

    TranscriptModel model(tab, ThemeManager::shared(), cards);
    ShownCards shown;
    // The classes live in modules this program doesn't link, so they are compared by their
    // run-time names.
    for (const auto &[type, className] : {std::pair{EntryType::pdfViewerUI, "Pemrox::PDFViewerView"},
                                          std::pair{EntryType::aiAudioPlayerUI, "Pemrox::AIAudioPlayerView"}}) {
        CardView *card = shown.show<CardView>(lastEntryOf(tab, type), model, 600);
        ASSERT_NE(card, nullptr) << className;
        EXPECT_STREQ(card->metaObject()->className(), className);
    }
}

TEST(ModuleCards, CaptureProbesAnswerThroughTheirModule)
{
    // The symbols are looked up by name at run time. If one can't be found, error is printed with
    // the failure.
    for (const char *probe : {"pemrox_capture_x_server_available", "pemrox_capture_key_events_available",
                              "pemrox_capture_microphone_present"}) {
        QString error;
        EXPECT_NE(moduleSymbol(u"capture"_qs, probe, &error), nullptr) << probe << ": " << error.toStdString();
    }
    const CaptureProbes probes = CaptureProbes::system();
    // This expects the test to run on the offscreen platform, where screen recording counts as
    // authorized.
    EXPECT_EQ(probes.session(), DisplaySession::offscreen);
    EXPECT_EQ(screenRecordingStatus(probes), PermissionStatus::authorized);
    // The answers depend on the machine, so the calls only have to return.
    probes.microphonePresent();
    probes.keyEventsAvailable();
}
