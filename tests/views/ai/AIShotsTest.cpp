// The seven AI cards in their states, in two themes; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there to be looked at.

#include "views/ai/AIBannerViews.h"
#include "views/ai/AICodeBlockView.h"
#include "views/ai/AIExecutionOutputView.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/AIViewParts.h"
#include "views/ai/AIAudioPlayerView.h"
#include "views/ai/AIDiffView.h"
#include "views/ai/AIFileTreeView.h"
#include "views/ai/AIImagePreviewView.h"
#include "views/ai/AIJSONView.h"
#include "views/ai/AITableView.h"
#include "views/kit/SectionReveal.h"

#include "CardFixture.h"
#include "CardSheet.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using S = AIProgressData::ProgressStatus;
using T = AINotificationData::NotificationType;

// Renders the AI cards with sample records onto sheets and takes a picture of each sheet, with
// only coarse checks: the picture exists and has a minimum height. The first test takes the reply,
// code, output and status cards collapsed and opened, the second the cards that show results such
// as tables, diffs and images. Each round switches the theme first, builds new cards on a new
// sheet, brings them into the wanted state and only then calls shoot(). Animations and image
// loading have to be finished before that call, or the picture catches a state in between.
const QString replyText = u"# Plan\n\nI will **list** the files, read `main.swift` and open [docs](https://d.org). "
                          "A file_name_here shows the italic rule.\n\n## Steps\n\n1. List\n2. Read\n\n"
                          "- quick\n- safe\n\n> Nothing is deleted.\n\n---\n\n```swift\nlet files = try list(\".\")\n"
                          "print(files.count)\n```\n\n#### Done"_qs;

using Sheet = Test::CardSheet;

// The text goes through JSON instead of being set as a field, so QJsonDocument escapes its quotes
// and line breaks and the record is decoded from text like a stored one. The result is
// dereferenced at once, so the JSON must hold what AIMarkdownData needs to decode.
AIMarkdownData markdown(const QString &text)
{
    const QJsonObject json{{u"id"_qs, u"M"_qs}, {u"content"_qs, text}};
    return *decodeRecord<AIMarkdownData>(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
}

} // namespace

TEST(AIShotsTest, EveryCardInItsStatesInTwoThemes)
{
    CardFixture f;
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        // Part of the picture's name, so that one theme does not overwrite the other's picture.
        const QString suffix = u"-"_qs + overrideKey(theme);
        for (const bool open : {false, true}) {
            Sheet sheet(f.theme);
            // Pointers are kept just for the cards that the opened round changes further down; the
            // others stay as they are built.
            auto *md = sheet.add(new AIMarkdownView(markdown(replyText), f.theme));
            // The string in the last print holds "//", which must not be coloured as a comment,
            // and the sum mixes a decimal with a hexadecimal number.
            auto *code = sheet.add(new AICodeBlockView(
                {u"C"_qs, u"import Foundation\n// Count the files\nlet n = 42 + 0x1F\nif n > 3.5 {\n    print(\"many // files\")\n}"_qs,
                 u"swift"_qs, u"count.swift"_qs, true},
                f.theme));
            // The escape sequences ask for green, bold red, underline and dim, each ended by a
            // reset, so a style that leaks into the following text can be seen. The last line is
            // long enough to wrap.
            sheet.add(new AIExecutionOutputView(
                {u"E"_qs,
                 u"\x1b[32m✓\x1b[0m build ok\n\x1b[1;31merror:\x1b[0m missing file \x1b[4mreport.txt\x1b[0m\n"
                 "\x1b[2mdim note\x1b[0m and a long line that wraps at the width of the card because it goes on and on and on\n"_qs,
                 u"swift run report"_qs},
                f.theme));
            auto *error = sheet.add(new AIErrorView({u"X"_qs, u"Code Execution Error"_qs, u"Exit code 1"_qs,
                                                     u"main.swift:3:9: error: cannot find 'lst' in scope\n    let files = lst(\".\")\n            ^~~"_qs,
                                                     Date(0)},
                                                    f.theme));
            auto *collapse = sheet.add(new AICollapseView(
                {u"S"_qs, u"Details of the run"_qs, u"Read 3 files\nWrote report.txt (2 KB)"_qs}, f.theme));
            // The same text for the four types, so that only the look of the type differs between
            // the cards.
            for (const T type : {T::info, T::success, T::warning, T::error})
                sheet.add(new AINotificationView({u"N"_qs, u"Notice"_qs, u"Something to know about."_qs, type}, f.theme));
            sheet.add(new AIProgressView({u"P"_qs, u"Copying files"_qs, 0.456, S::running}, f.theme));
            // No value at all, which is not the same as 0.0: the card is running without a known
            // fraction.
            sheet.add(new AIProgressView({u"P"_qs, u"Waiting for the network"_qs, std::nullopt, S::running}, f.theme));
            sheet.add(new AIProgressView({u"P"_qs, u"Copied files"_qs, 1.0, S::completed}, f.theme));
            sheet.add(new AIProgressView({u"P"_qs, u"Copy failed"_qs, 0.3, S::failed}, f.theme));
            if (open) {
                error->toggle();
                collapse->toggle();
                // toggle() starts a reveal animation. Finishing it here makes the picture show the
                // panels fully open and not part of the way.
                error->details()->finishAnimation();
                collapse->panel()->finishAnimation();
                // Both buttons go into their confirming state. The fixture's manual timer ends
                // that state, and nothing advances it here, so it is still there in the picture.
                md->copyButton()->click();
                code->copyButton()->click();
            }
            // Two states in two themes give four names, such as ai-cards-open- followed by the
            // theme's key.
            const QImage image = sheet.shoot(u"ai-cards-"_qs + (open ? u"open"_qs : u"collapsed"_qs) + suffix);
            ASSERT_FALSE(image.isNull());
            // A floor and not the expected height: it notices cards that were laid out with next
            // to no height.
            EXPECT_GT(image.height(), 600);
        }
    }
}

// The sample records and the picture file are made once and used for both themes; the cards are
// built anew in each round.
TEST(AIShotsTest, ResultCardsInTwoThemes)
{
    using LineType = AIDiffData::DiffLine::LineType;
    using Node = AIFileTreeData::TreeNode;
    CardFixture f;
    const QString picture = testHome() + u"/shot-sample.png"_qs;
    {
        QImage image(240, 120, QImage::Format_ARGB32);
        // A block of 160 by 80 pixels is painted into the transparent frame, so the card's
        // handling of transparency shows as well. Across it red rises from 80 + 20 = 100 to 179,
        // and down it blue falls from 180 to 101, all within the range of a colour channel.
        image.fill(Qt::transparent);
        for (int y = 20; y < 100; ++y)
            for (int x = 40; x < 200; ++x)
                image.setPixelColor(x, y, QColor(80 + x / 2, 120, 200 - y));
        ASSERT_TRUE(image.save(picture));
    }
    AIDiffData diff;
    diff.title = u"main.c"_qs;
    diff.oldFile = u"a/main.c"_qs;
    diff.newFile = u"b/main.c"_qs;
    diff.hunks = {{u"H"_qs, u"@@ -1,4 +1,4 @@ int main(void)"_qs,
                   {{u"1"_qs, u"#include <stdio.h>"_qs, LineType::context, 1, 1},
                    {u"2"_qs, u"int count = 1;"_qs, LineType::removed, 2, std::nullopt},
                    {u"3"_qs, u"int count = 2;"_qs, LineType::added, std::nullopt, 2},
                    {u"4"_qs, u"return count;"_qs, LineType::context, 3, 3}}}};
    // Folders have the flag set, children and no size; files have an empty child list and a size.
    // A folder inside the root gives the tree a second level to open.
    AIFileTreeData files{u"F"_qs,
                         Node{u"r"_qs, u"project"_qs, true,
                              {Node{u"s"_qs, u"src"_qs, true,
                                    {Node{u"m"_qs, u"App.swift"_qs, false, {}, 2048},
                                     Node{u"j"_qs, u"index.ts"_qs, false, {}, 1500000}}, std::nullopt},
                               Node{u"d"_qs, u"README.md"_qs, false, {}, 512},
                               Node{u"p"_qs, u"package.json"_qs, false, {}, 900}},
                              std::nullopt},
                         u"Project files"_qs};
    for (const TerminalTheme theme : {TerminalTheme::berlin, TerminalTheme::nord}) {
        f.switchTheme(theme);
        Sheet sheet(f.theme);
        auto *table = sheet.add(new AITableView({u"T"_qs, {u"name"_qs, u"size"_qs, u"kind"_qs},
                                                 {{u"report.txt"_qs, u"1,200"_qs, u"text"_qs},
                                                  {u"logo.png"_qs, u"950"_qs, u"image"_qs},
                                                  {u"main.c"_qs, u"10"_qs, u"source"_qs}},
                                                 u"Files"_qs, true},
                                                f.theme));
        // Sorts by size, ascending. The cells compare as numbers, so the rows read 10, 950 and
        // 1,200; as texts "1,200" would come first.
        table->handleHeaderTap(1);
        auto *diffCard = sheet.add(new AIDiffView(diff, f.theme));
        // The same diff a second time, so one sheet shows the starting mode and the side-by-side
        // mode together.
        auto *split = sheet.add(new AIDiffView(diff, f.theme));
        split->setViewMode(AIDiffView::ViewMode::sideBySide);
        auto *json = sheet.add(new AIJSONView(
            {u"J"_qs, uR"({"name":"report","count":3,"ok":true,"ratio":0.25,"tags":["a","b"],"owner":null,"meta":{"k":1}})"_qs,
             std::nullopt},
            f.theme));
        auto *tree = sheet.add(new AIFileTreeView(files, f.theme));
        AIImagePreviewData image{u"I"_qs, picture, std::nullopt, u"A generated picture"_qs, std::nullopt, 160};
        auto *preview = sheet.add(new AIImagePreviewView(image, f.theme));
        // The JSON card opens its root when it is first shown, so the sheet goes on screen before
        // "tags" is toggled; under a closed root its items would not be seen.
        sheet.root.show();
        QCoreApplication::processEvents();
        json->toggleExpanded(u"tags"_qs);
        // The first child is "src", so its two files appear in the tree.
        tree->toggleExpanded(files.root.children[0]);
        sheet.add(new AIAudioPlayerView({u"A"_qs, testHome() + u"/briefing.wav"_qs, u"Morning briefing"_qs,
                                         std::nullopt, std::nullopt},
                                        f.theme));
        // The preview loads its file while events are processed. Without this wait the sheet could
        // be taken before the picture is in the card.
        ASSERT_TRUE(waitUntil([&] { return !preview->isLoading(); }));
        (void)diffCard;
        const QImage shot = sheet.shoot(u"ai-result-cards-"_qs + overrideKey(theme));
        ASSERT_FALSE(shot.isNull());
        EXPECT_GT(shot.height(), 800);
    }
}
