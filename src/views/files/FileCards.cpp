#include "views/files/FileCards.h"

#include "commands/FocusManager.h"
#include "views/files/FileListView.h"
#include "views/files/FileThumbnails.h"
#include "views/files/FileViewerView.h"
#include "views/files/FindResultsView.h"

namespace Pemrox {

CardRegistrations registerFileCards(CardRegistry &registry)
{
    return registerFileCards(registry, FocusManager::shared(), ThumbnailLoader::shared());
}

CardRegistrations registerFileCards(CardRegistry &registry, FocusManager &focus, ThumbnailLoader &thumbnails)
{
    CardRegistrations cards;
    cards += registry.registerRecordCard<EntryType::fileListUI>(
        [&focus, &thumbnails](const FileListData &data, CardActions &actions) {
            return new FileListView(data, actions, focus, thumbnails);
        });
    cards += registry.registerRecordCard<EntryType::fileViewerUI>(
        [&focus](const FileViewerData &data, CardActions &actions) { return new FileViewerView(data, actions, focus); });
    cards += registry.registerRecordCard<EntryType::findResultsUI>(
        [](const FindResultData &data, CardActions &actions) { return new FindResultsView(data, actions); });
    return cards;
}

} // namespace Pemrox
