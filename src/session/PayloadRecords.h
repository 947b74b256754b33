/*
 * Maps an entry type, at compile time, to the C++ record that its content is encoded from and
 * decoded into. Writers and cards that name the record through this map by entry type stay on the
 * same one. The general template is declared without a body: a specialisation supplies the type,
 * the alias reads it out and the concept tests for it. Nothing here runs or holds state, but
 * changing a mapping changes what stored entries of that type must decode as.
 */
#pragma once

// The payload record of each rich entry type, for the writers that append
// entries and the cards that read them. A feature that brings a record of its
// own adds its PayloadRecord specialisation beside that record. Every record
// decodes with its own field list, which also fixes its date form
// (VideoSavedData: ISO 8601 text; AIErrorData: seconds since 1970, the same
// codec its writer uses).

#include "session/AIDiffRecords.h"
#include "session/AIRecords.h"
#include "session/CryptoRecords.h"
#include "session/FileRecords.h"
#include "session/GitHistoryRecords.h"
#include "session/GitInteractiveRecords.h"
#include "session/GitRecords.h"
#include "session/GitTransferRecords.h"
#include "session/HistoryEntry.h"
#include "session/Markdown.h"
#include "session/PackageRecords.h"
#include "session/ProcessRecords.h"
#include "session/UpdateRecords.h"
#include "session/WorkspaceRecords.h"

namespace Pemrox {

// Specialised per entry type: using type = the record in its content.
template<EntryType Type>
struct PayloadRecord;

// Does not compile for an entry type without a visible specialisation, so generic code that may
// meet one tests HasPayloadRecord first.
template<EntryType Type>
using PayloadRecordOf = typename PayloadRecord<Type>::type;

// False rather than an error for an unmapped type, since naming a member of the incomplete
// template just fails the requirement. A specialisation kept beside its record must be included
// before the first test or use of its type, as specialising afterwards is ill-formed.
template<EntryType Type>
concept HasPayloadRecord = requires { typename PayloadRecord<Type>::type; };

// The payload is a bare list, which has no fields() of its own, so generic code cannot count on
// that member for every mapped type.
template<>
struct PayloadRecord<EntryType::processListUI>
{
    using type = QList<ProcessDisplayItem>;
};

template<>
struct PayloadRecord<EntryType::systemInfoUI>
{
    using type = SystemDisplayInfo;
};

template<>
struct PayloadRecord<EntryType::fileListUI>
{
    using type = FileListData;
};

template<>
struct PayloadRecord<EntryType::grepResultsUI>
{
    using type = GrepResultData;
};

template<>
struct PayloadRecord<EntryType::fileViewerUI>
{
    using type = FileViewerData;
};

template<>
struct PayloadRecord<EntryType::findResultsUI>
{
    using type = FindResultData;
};

template<>
struct PayloadRecord<EntryType::aiTableUI>
{
    using type = AITableData;
};

template<>
struct PayloadRecord<EntryType::aiProgressUI>
{
    using type = AIProgressData;
};

template<>
struct PayloadRecord<EntryType::aiNotificationUI>
{
    using type = AINotificationData;
};

template<>
struct PayloadRecord<EntryType::aiCodeBlockUI>
{
    using type = AICodeBlockData;
};

template<>
struct PayloadRecord<EntryType::aiFileTreeUI>
{
    using type = AIFileTreeData;
};

template<>
struct PayloadRecord<EntryType::aiDiffUI>
{
    using type = AIDiffData;
};

template<>
struct PayloadRecord<EntryType::gitCommitUI>
{
    using type = GitCommitData;
};

template<>
struct PayloadRecord<EntryType::aiExecutionOutputUI>
{
    using type = AIExecutionOutputData;
};

template<>
struct PayloadRecord<EntryType::aiJSONViewUI>
{
    using type = AIJSONViewData;
};

template<>
struct PayloadRecord<EntryType::aiErrorUI>
{
    using type = AIErrorData;
};

template<>
struct PayloadRecord<EntryType::aiImagePreviewUI>
{
    using type = AIImagePreviewData;
};

// decodeMarkdownRecord gives this same record, but can decode only the added tail when a streamed
// entry's JSON has grown.
template<>
struct PayloadRecord<EntryType::aiMarkdownUI>
{
    using type = AIMarkdownData;
};

template<>
struct PayloadRecord<EntryType::aiCollapseUI>
{
    using type = AICollapseData;
};

template<>
struct PayloadRecord<EntryType::cryptoResultUI>
{
    using type = CryptoResultData;
};

template<>
struct PayloadRecord<EntryType::cryptoProgressUI>
{
    using type = CryptoProgressData;
};

template<>
struct PayloadRecord<EntryType::videoSavedUI>
{
    using type = VideoSavedData;
};

template<>
struct PayloadRecord<EntryType::gitStatusUI>
{
    using type = GitStatusData;
};

template<>
struct PayloadRecord<EntryType::gitDiffViewerUI>
{
    using type = GitDiffViewerData;
};

template<>
struct PayloadRecord<EntryType::gitTransferUI>
{
    using type = GitTransferProgressData;
};

template<>
struct PayloadRecord<EntryType::gitPullUI>
{
    using type = GitPullData;
};

template<>
struct PayloadRecord<EntryType::gitPushUI>
{
    using type = GitPushData;
};

template<>
struct PayloadRecord<EntryType::gitBranchUI>
{
    using type = GitBranchData;
};

template<>
struct PayloadRecord<EntryType::gitLogUI>
{
    using type = GitLogData;
};

template<>
struct PayloadRecord<EntryType::gitGenericUI>
{
    using type = GitGenericCommandData;
};

template<>
struct PayloadRecord<EntryType::updateAvailableUI>
{
    using type = UpdateAvailableData;
};

template<>
struct PayloadRecord<EntryType::pdfViewerUI>
{
    using type = PDFViewerData;
};

template<>
struct PayloadRecord<EntryType::gitCloneUI>
{
    using type = GitCloneData;
};

template<>
struct PayloadRecord<EntryType::permissionsUI>
{
    using type = PermissionRequestData;
};

// One record serves npm, yarn and pip, told apart by packageManager. Its progress may be absent,
// unlike the plain number in BrewProgressData, so a card must handle both forms.
template<>
struct PayloadRecord<EntryType::installProgressUI>
{
    using type = InstallProgressData;
};

template<>
struct PayloadRecord<EntryType::brewProgressUI>
{
    using type = BrewProgressData;
};

template<>
struct PayloadRecord<EntryType::brewResultUI>
{
    using type = BrewResultData;
};

template<>
struct PayloadRecord<EntryType::aiAudioPlayerUI>
{
    using type = AIAudioPlayerData;
};

// A card cannot take totalCount as the sum of the lists: with 40 packages and 3 casks it shows
// whatever the writer stored, not a computed 43.
template<>
struct PayloadRecord<EntryType::brewListUI>
{
    using type = BrewListData;
};

template<>
struct PayloadRecord<EntryType::nodeVersionUI>
{
    using type = NodeVersionData;
};

template<>
struct PayloadRecord<EntryType::workspaceContextUI>
{
    using type = WorkspaceContextData;
};

} // namespace Pemrox
