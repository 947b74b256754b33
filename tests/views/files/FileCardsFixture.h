#pragma once

// A real tab for the file cards: a view model on a temporary folder with the
// tab's own router (so ls, cat and find are the built-ins), the file cards
// registered with a private focus manager and thumbnail loader, the opener
// recorded instead of launched, and cards built by the transcript row.

#include "CardFixture.h"
#include "TestSupport.h"
#include "TranscriptCards.h"

#include "commands/FocusManager.h"
#include "platform/DesktopServices.h"
#include "session/PayloadRecords.h"
#include "terminal/ShellCommandRouter.h"
#include "terminal/TerminalViewModel.h"
#include "views/files/FileCards.h"
#include "views/files/FileThumbnails.h"
#include "views/files/PDFViewerView.h"
#include "views/transcript/CardActions.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace Pemrox::Test {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct FileTab : CardFixture
{
    QTemporaryDir folder;
    FocusManager focus;
    ThumbnailLoader thumbnails;
    CardRegistry registry;
    CardRegistrations cards = [this] {
        CardRegistrations all = registerFileCards(registry, focus, thumbnails);
        all += registerPdfCards(registry);
        return all;
    }();
    std::unique_ptr<TerminalViewModel> vm;
    std::unique_ptr<TranscriptModel> model;
    QList<QUrl> opened;
    ShownCards shown; // gone before the tab

    explicit FileTab(const QString &start = {})
    {
        vm = std::make_unique<TerminalViewModel>(ShellSession(start.isEmpty() ? folder.path() : start), &store);
        vm->shellCommandDispatcher = ShellCommandRouter::defaultDispatcher();
        vm->urlOpener = DesktopServices::openUrl; // as the app sets it
        model = std::make_unique<TranscriptModel>(*vm, theme, registry);
        DesktopServices::setOpenUrlHandler([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    ~FileTab()
    {
        shown.cards.clear();
        DesktopServices::setOpenUrlHandler({});
    }

    QString path(const QString &relative) const { return folder.filePath(relative); }
    CardActions &actions() { return model->actions(); }

    // Runs a line as typed and waits until the tab is idle again.
    bool run(const QString &line)
    {
        actions().submitCommandLine(line);
        return waitUntil([this] { return !vm->isBusy(); }, 20000);
    }

    qsizetype entryCount() const { return vm->session().history().size(); }
    const HistoryEntry *lastOf(EntryType type) const
    {
        return lastEntryOf(*vm, type);
    }
    // The entries from index on, as "type: content" for the ones that matter here.
    QStringList entriesFrom(qsizetype index) const
    {
        QStringList texts;
        const auto &history = vm->session().history();
        for (qsizetype i = index; i < history.size(); ++i) {
            const HistoryEntry &entry = history[i];
            switch (entry.type) {
            case EntryType::command: texts << u"command: "_qs + entry.content; break;
            case EntryType::output: texts << u"output: "_qs + entry.content; break;
            case EntryType::error: texts << u"error: "_qs + entry.content; break;
            case EntryType::fileListUI:
                texts << u"fileListUI: "_qs + decodeRecord<FileListData>(entry.content).value_or(FileListData{}).currentPath;
                break;
            default: texts << u"other"_qs;
            }
        }
        return texts;
    }

    // The card the transcript row builds for the newest entry of a card type.
    template<class Card>
    Card *cardOf(EntryType type, int width = 720)
    {
        return shown.show<Card>(lastOf(type), *model, width);
    }
};

} // namespace Pemrox::Test
