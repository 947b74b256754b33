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
    cards += registry.registerRecordCard<EntryType::fileListUI>(
        [&focus, &thumbnails](const FileListData &data, CardActions &actions) {
            return new FileListView(data, actions, focus, thumbnails);
        });
    cards += registry.registerRecordCard<EntryType::fileViewerUI>(
        [&focus](const FileViewerData &data, CardActions &actions) { return new FileViewerView(data, actions, focus); });
    cards += registry.registerRecordCard<EntryType::findResultsUI>(
        [](const FindResultData &data, CardActions &actions) { return new FindResultsView(data, actions); });
    cards += registry.registerRecordCard<EntryType::grepResultsUI>(
        [](const GrepResultData &data, CardActions &actions) { return new GrepResultsView(data, actions); });
    cards += registry.registerRecordCard<EntryType::workspaceContextUI>(
        [](const WorkspaceContextData &data, CardActions &actions) { return new WorkspaceContextView(data, actions); },
        {.decodeFailureText = u"Failed to render workspace context."_qs});
    return cards;
}

} // namespace Pemrox
