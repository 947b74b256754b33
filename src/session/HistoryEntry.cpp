/*
 * Creates transcript entries and translates between an entry's kind and its name. Both directions
 * go through one table in which a name's position is the kind's number, so the table and the enum
 * have to change together.
 */
#include "session/HistoryEntry.h"

#include "platform/Uuid.h"

namespace Pemrox {

namespace {

// In the order of the enum: position 29 holds "gitPullUI" because gitPullUI is 29. A name too many
// does not compile, but one too few leaves an empty name at the end.
constexpr std::array<std::string_view, HistoryEntry::entryTypeCount> names = {
    "command",
    "output",
    "error",
    "processListUI",
    "systemInfoUI",
    "fileListUI",
    "grepResultsUI",
    "fileViewerUI",
    "findResultsUI",
    "aiTableUI",
    "aiProgressUI",
    "aiNotificationUI",
    "aiCodeBlockUI",
    "aiFileTreeUI",
    "aiDiffUI",
    "gitCommitUI",
    "aiExecutionOutputUI",
    "aiJSONViewUI",
    "aiErrorUI",
    "aiImagePreviewUI",
    "aiMarkdownUI",
    "aiCollapseUI",
    "cryptoResultUI",
    "cryptoProgressUI",
    "ptyOutput",
    "videoSavedUI",
    "gitStatusUI",
    "gitDiffViewerUI",
    "gitCommitMessageUI",
    "gitPullUI",
    "gitPushUI",
    "gitTransferUI",
    "gitLogUI",
    "gitBranchUI",
    "updateAvailableUI",
    "pdfViewerUI",
    "gitGenericUI",
    "gitRebaseUI",
    "gitRebaseBaseUI",
    "gitStashUI",
    "gitGraphUI",
    "gitConflictUI",
    "gitBlameBrowserUI",
    "gitCloneUI",
    "dependencyDriftUI",
    "workspaceContextUI",
    "permissionsUI",
    "installProgressUI",
    "brewProgressUI",
    "brewResultUI",
    "aiAudioPlayerUI",
    "brewListUI",
    "brewMarketUI",
    "nodeVersionUI"
};

} // namespace

HistoryEntry HistoryEntry::make(EntryType type, EntryText content, const QString &id)
{
    HistoryEntry entry;
    // An empty id that is not null counts as given and is kept.
    entry.id = id.isNull() ? newUuidText() : id;
    entry.type = type;
    entry.content = std::move(content);
    entry.timestamp = Date::now();
    return entry;
}

std::string_view entryTypeName(EntryType type)
{
    const auto index = size_t(type);
    // A number past the table, as a cast can produce, gives an empty name instead of reading
    // outside it.
    return index < names.size() ? names[index] : std::string_view{};
}

QString entryTypeQName(EntryType type)
{
    const auto name = entryTypeName(type);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<EntryType> entryTypeFromName(std::string_view name)
{
    for (size_t i = 0; i < names.size(); ++i) {
        // The match is exact and case-sensitive; an unknown name gives no kind.
        if (names[i] == name)
            return EntryType(i);
    }
    return std::nullopt;
}

} // namespace Pemrox
