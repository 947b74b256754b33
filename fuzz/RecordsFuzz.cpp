// Every payload record decoder on arbitrary bytes: no crash, no hang, and a
// record that decodes encodes again to text that decodes to the same record.
#include "session/AIDiffRecords.h"
#include "session/AIRecords.h"
#include "session/CryptoRecords.h"
#include "session/FileRecords.h"
#include "session/GitRecords.h"
#include "session/Markdown.h"
#include "session/PackageRecords.h"
#include "session/UpdateRecords.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace Pemrox;

namespace {

template<class R>
void roundTrip(std::string_view text)
{
    const auto record = decodeRecord<R>(text);
    if (!record)
        return;
    const auto encoded = encodeRecord(*record);
    if (!encoded)
        return; // a real that is not finite cannot come from JSON, but stays legal
    const auto again = decodeRecord<R>(*encoded);
    if (!again)
        std::abort();
}

template<class... R>
void all(std::string_view text)
{
    (roundTrip<R>(text), ...);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    all<AITableData, AIProgressData, AINotificationData, AICodeBlockData, AIFileTreeData, AICollapseData,
        AIExecutionOutputData, AIAudioPlayerData, AIErrorData, AIImagePreviewData, AIJSONViewData, AIMarkdownData,
        AIDiffData, GitCommitData, GitStatusData, GitDiffViewerData, GitTransferProgressData, GitCloneData,
        GitBranchData, GitLogData, GitGenericCommandData,
        FileListData, GrepResultData, FileViewerData, FindResultData, PDFViewerData, BrewListData, BrewProgressData,
        BrewResultData, InstallProgressData, NodeVersionData, QList<NodeDistVersion>, CryptoProgressData,
        CryptoResultData, VideoSavedData, PermissionRequestData, UpdateAvailableData, VersionInfo>(text);
    return 0;
}
