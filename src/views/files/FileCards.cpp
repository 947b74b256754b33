/*
 * Ties five entry types to the views that draw them and adds each registration to one result. Four
 * types go through the registry's typed helpers. The file listing fills a Card by hand, because
 * its record is a FileListing, the decoded data together with its sorted sections, and not the
 * bare payload. Its create therefore has nothing left to sort and hands the record to the view.
 */
#include "views/files/FileCards.h"

#include "commands/FocusManager.h"
#include "views/files/FileListView.h"
#include "views/files/FileThumbnails.h"
#include "views/files/FileViewerView.h"
#include "views/files/FindResultsView.h"
#include "views/files/GrepResultsView.h"
#include "views/files/WorkspaceContextView.h"

namespace Pemrox {

CardRegistrations registerFileCards(CardRegistry &registry)
{
    return registerFileCards(registry, FocusManager::shared(), ThumbnailLoader::shared());
}

CardRegistrations registerFileCards(CardRegistry &registry, FocusManager &focus, ThumbnailLoader &thumbnails)
{
    CardRegistrations cards;
    // A listing is sorted where it is decoded: on the worker for a long one, slice by slice.
    CardRegistry::Card listing;
    listing.decode = [](const QString &content) -> std::optional<CardRecord> {
        auto data = decodeEntryPayload<FileListData>(content);
        if (!data)
            return std::nullopt;
        return CardRecord::make(FileListing::sorted(std::move(*data)));
    };
    // One sorter lives across the slices, and sorted marks where the new files begin in the
    // growing list. If a first slice brings 100 files and the second makes it 250, the second call
    // merges items 100 to 249 only.
    listing.decodeSlices = [](const EntryText &content, const CardSliceSink &deliver) {
        FileListSorter sorter;
        qsizetype sorted = 0;
        decodeEntryPayloadInSlices<FileListData>(content, deliver, [&](FileListData data) {
            sorter.add(data.files, sorted);
            // Read before data is moved into the record.
            sorted = data.files.size();
            return CardRecord::make(FileListing{std::move(data), sorter.sections()});
        });
    };
    listing.create = [&focus, &thumbnails](const CardRecord &record, CardActions &actions) -> CardView * {
        const FileListing *typed = record.as<FileListing>();
        // A record that holds no FileListing gives no view.
        return typed ? new FileListView(*typed, actions, focus, thumbnails) : nullptr;
    };
    cards += registry.registerCard(EntryType::fileListUI, std::move(listing));
    cards += registry.registerRecordCard<EntryType::fileViewerUI>(
        [&focus](const FileViewerData &data, CardActions &actions) { return new FileViewerView(data, actions, focus); });
    cards += registry.registerSlicedRecordCard<EntryType::findResultsUI>(
        [](const FindResultData &data, CardActions &actions) { return new FindResultsView(data, actions); });
    cards += registry.registerSlicedRecordCard<EntryType::grepResultsUI>(
        [](const GrepResultData &data, CardActions &actions) { return new GrepResultsView(data, actions); });
    cards += registry.registerRecordCard<EntryType::workspaceContextUI>(
        [](const WorkspaceContextData &data, CardActions &actions) { return new WorkspaceContextView(data, actions); },
        {.decodeFailureText = u"Failed to render workspace context."_qs});
    return cards;
}

} // namespace Pemrox
