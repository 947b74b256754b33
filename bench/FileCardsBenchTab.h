#pragma once

// What the file and document card benchmarks share: a tab with the file cards
// registered, a window for its cards, and the main thread's longest stall.

#include "BenchSupport.h"

#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "platform/UserDefaults.h"
#include "terminal/TerminalViewModel.h"
#include "views/files/FileCards.h"
#include "views/files/FileThumbnails.h"
#include "views/files/PDFViewerView.h"
#include "views/input/TabContent.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace Pemrox::Bench {

// The longest stall while done() is false.
inline double longestStallMs(const std::function<bool()> &done)
{
    StallMeter meter;
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return meter.longestMs();
}

// A tab with the file cards, on a private settings store. window() is the
// tab's transcript and input bar on screen; hosted cards go into host().
struct FileCardsTab
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + QStringLiteral("/defaults.json")};
    ThemeManager theme{store};
    FocusManager focus;
    ThumbnailLoader thumbnails;
    CardRegistry registry;
    CardRegistrations cards = [this] {
        CardRegistrations all = registerFileCards(registry, focus, thumbnails);
        all += registerPdfCards(registry);
        return all;
    }();
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    TranscriptModel model{vm, theme, registry};
    std::unique_ptr<QWidget> shownHost;
    std::unique_ptr<TabContentView> shownTab;

    // An empty top-level window already on screen, as a card joins the transcript.
    QWidget &host(QSize size = {720, 700})
    {
        if (!shownHost) {
            shownHost = std::make_unique<QWidget>();
            shownHost->resize(size);
            shownHost->show();
            QCoreApplication::processEvents();
        }
        return *shownHost;
    }

    // The tab's own content (transcript, cards, input bar) on screen.
    TabContentView &window(QSize size = {1440, 900})
    {
        if (!shownTab) {
            shownTab = std::make_unique<TabContentView>(vm, registry, theme, focus);
            shownTab->resize(size);
            shownTab->show();
            QCoreApplication::processEvents();
        }
        return *shownTab;
    }

    // The card the row builds for an appended entry, laid out and shown on its own.
    template<class Card>
    std::pair<std::unique_ptr<HistoryEntryRow>, std::unique_ptr<Card>> show(EntryType type, const QString &content)
    {
        const qsizetype index = vm.appendTypedEntry(type, content);
        auto row = std::make_unique<HistoryEntryRow>(vm.session().history().at(index), model);
        // A large record is decoded off the main thread first.
        while (!row->card())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        std::unique_ptr<Card> card(dynamic_cast<Card *>(row->card()));
        card->setParent(nullptr);
        card->resize(720, 10);
        card->resize(720, card->sizeHint().height());
        card->show();
        return {std::move(row), std::move(card)};
    }
};

} // namespace Pemrox::Bench
