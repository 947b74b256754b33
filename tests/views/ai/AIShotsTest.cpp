// The seven AI cards in their states, in two themes; with
// PEMROX_CARD_SHOTS=DIR the pictures are saved there to be looked at.

#include "views/ai/AIBannerViews.h"
#include "views/ai/AICodeBlockView.h"
#include "views/ai/AIExecutionOutputView.h"
#include "views/ai/AIMarkdownView.h"
#include "views/ai/AIViewParts.h"

#include "CardFixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

using S = AIProgressData::ProgressStatus;
using T = AINotificationData::NotificationType;

const QString replyText = u"# Plan\n\nI will **list** the files, read `main.swift` and open [docs](https://d.org). "
                          "A file_name_here shows the italic rule.\n\n## Steps\n\n1. List\n2. Read\n\n"
                          "- quick\n- safe\n\n> Nothing is deleted.\n\n---\n\n```swift\nlet files = try list(\".\")\n"
                          "print(files.count)\n```\n\n#### Done"_qs;

// The column of every card in one state, on the theme's background.
struct Sheet
{
    explicit Sheet(ThemeManager &theme)
    {
        root.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, theme.backgroundColor());
        root.setPalette(palette);
        column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        root.setFixedWidth(560);
    }
    template<class Card>
    Card *add(Card *card)
    {
        column->addWidget(card);
        return card;
    }
    QImage shoot(ThemeManager &theme, const QString &name)
    {
        QPalette palette;
        palette.setColor(QPalette::Window, theme.backgroundColor());
        root.setPalette(palette);
        // Not adjustSize(): it keeps a window within the screen.
        const auto fit = [this] { root.resize(root.width(), column->totalHeightForWidth(root.width())); };
        fit();
        root.show();
        QCoreApplication::processEvents();
        fit();
        QCoreApplication::processEvents();
        return saveCardShot(root, name);
    }
    QWidget root;
    QVBoxLayout *column;
};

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
        const QString suffix = u"-"_qs + overrideKey(theme);
        for (const bool open : {false, true}) {
            Sheet sheet(f.theme);
            auto *md = sheet.add(new AIMarkdownView(markdown(replyText), f.theme));
            auto *code = sheet.add(new AICodeBlockView(
                {u"C"_qs, u"import Foundation\n// Count the files\nlet n = 42 + 0x1F\nif n > 3.5 {\n    print(\"many // files\")\n}"_qs,
                 u"swift"_qs, u"count.swift"_qs, true},
                f.theme));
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
            for (const T type : {T::info, T::success, T::warning, T::error})
                sheet.add(new AINotificationView({u"N"_qs, u"Notice"_qs, u"Something to know about."_qs, type}, f.theme));
            sheet.add(new AIProgressView({u"P"_qs, u"Copying files"_qs, 0.456, S::running}, f.theme));
            sheet.add(new AIProgressView({u"P"_qs, u"Waiting for the network"_qs, std::nullopt, S::running}, f.theme));
            sheet.add(new AIProgressView({u"P"_qs, u"Copied files"_qs, 1.0, S::completed}, f.theme));
            sheet.add(new AIProgressView({u"P"_qs, u"Copy failed"_qs, 0.3, S::failed}, f.theme));
            if (open) {
                error->toggle();
                collapse->toggle();
                error->details()->finishAnimation();
                collapse->panel()->finishAnimation();
                md->copyButton()->click();
                code->copyButton()->click();
            }
            const QImage image = sheet.shoot(f.theme, u"ai-cards-"_qs + (open ? u"open"_qs : u"collapsed"_qs) + suffix);
            ASSERT_FALSE(image.isNull());
            EXPECT_GT(image.height(), 600);
        }
    }
}
