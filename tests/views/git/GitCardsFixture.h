#pragma once

// The git cards offscreen: the card fixture (theme switch, clipboard, manual
// copy timer), a tab transcript with the git cards registered, so cards can
// be built the way the transcript builds them, and record builders.

#include "CardFixture.h"
#include "Tabctl.h"
#include "TestSupport.h"

#include "session/PayloadRecords.h"
#include "terminal/TerminalViewModel.h"
#include "views/git/GitCards.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Pemrox::Test {

struct GitCardTab : CardFixture
{
    CardRegistry registry;
    CardRegistrations cards = registerGitCards(registry);
    TerminalViewModel vm{ShellSession(dir.path()), &store};
    TranscriptModel model{vm, theme, registry};
    std::vector<std::unique_ptr<HistoryEntryRow>> rows;

    // The row the transcript builds for an entry of that type and content.
    HistoryEntryRow &row(EntryType type, const QString &content)
    {
        const qsizetype index = vm.appendTypedEntry(type, content);
        rows.push_back(std::make_unique<HistoryEntryRow>(vm.session().history().at(index), model));
        HistoryEntryRow &made = *rows.back();
        // A long record comes in slices: the card holds all of it once the decode is done.
        waitUntil([&] { return made.shown() != HistoryEntryRow::Shown::pending && model.pendingDecodeCount() == 0; });
        return made;
    }
    // The card built for the record, laid out at a width and shown.
    template<class Card, class R>
    Card *card(EntryType type, const R &record, int width = 720)
    {
        HistoryEntryRow &made = row(type, encodeRecord(record).value());
        auto *built = dynamic_cast<Card *>(made.card());
        if (built)
            show(*built, width);
        return built;
    }
    static void show(QWidget &card, int width = 720)
    {
        card.setParent(nullptr);
        QCoreApplication::processEvents(); // pending layout requests first
        card.resize(width, 10);
        card.resize(width, card.sizeHint().height());
        card.show();
        QCoreApplication::processEvents();
    }
};

struct Entry
{
    EntryType type;
    QString content;
};

// The rich entries tabctl's transcript holds after the lines ran in folder.
inline std::vector<Entry> tabctlEntries(const QString &folder, const QStringList &lines)
{
    std::vector<Entry> entries;
    for (const auto &e : runTabctl(folder, lines).entries) {
        const auto type = entryTypeFromName(e.type);
        if (type && *type != EntryType::command && *type != EntryType::output && *type != EntryType::error)
            entries.push_back({*type, e.content});
    }
    return entries;
}

inline GitFileChange change(const QString &path, GitFileStatus status, std::optional<QString> oldPath = {})
{
    return {u"id-"_qs + path, path, status, std::move(oldPath)};
}

inline GitDiffLine diffLine(DiffLineType type, const QString &content, std::optional<qint64> oldNumber,
                            std::optional<qint64> newNumber)
{
    static int serial = 0;
    return {u"line-%1"_qs.arg(++serial), type, content, oldNumber, newNumber};
}

inline GitDiffFile diffFile(const QString &path, GitFileStatus status = GitFileStatus::modified, bool withHunk = true)
{
    GitDiffFile file;
    file.id = u"file-"_qs + path;
    file.path = path;
    file.status = status;
    if (withHunk) {
        GitDiffHunk hunk{u"hunk-"_qs + path, u"@@ -1,2 +1,2 @@"_qs, 1, 2, 1, 2, {}};
        hunk.lines = {diffLine(DiffLineType::context, u"same"_qs, 1, 1),
                      diffLine(DiffLineType::deletion, u"old"_qs, 2, std::nullopt),
                      diffLine(DiffLineType::addition, u"new"_qs, std::nullopt, 2)};
        file.hunks = {hunk};
        file.additions = 1;
        file.deletions = 1;
    }
    return file;
}

inline GitDiffViewerData diffOf(const QStringList &paths)
{
    GitDiffViewerData data;
    for (const QString &path : paths)
        data.files << diffFile(path);
    data.totalAdditions = data.files.size();
    data.totalDeletions = data.files.size();
    return data;
}

} // namespace Pemrox::Test
