#pragma once

#include "platform/Date.h"
#include "session/EntryText.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Pemrox {

// One transcript entry of a tab. Plain kinds (command, output, error, ptyOutput)
// hold text; every other kind holds the JSON text of its payload record. The
// session keeps output that is all Latin-1 in the compact form of EntryText.
struct HistoryEntry
{
    // The kinds of entry, in their fixed order: the number is the whole representation.
    enum class EntryType : std::uint8_t {
    command = 0,
    output = 1,
    error = 2,
    processListUI = 3,
    systemInfoUI = 4,
    fileListUI = 5,
    grepResultsUI = 6,
    fileViewerUI = 7,
    findResultsUI = 8,
    aiTableUI = 9,
    aiProgressUI = 10,
    aiNotificationUI = 11,
    aiCodeBlockUI = 12,
    aiFileTreeUI = 13,
    aiDiffUI = 14,
    gitCommitUI = 15,
    aiExecutionOutputUI = 16,
    aiJSONViewUI = 17,
    aiErrorUI = 18,
    aiImagePreviewUI = 19,
    aiMarkdownUI = 20,
    aiCollapseUI = 21,
    cryptoResultUI = 22,
    cryptoProgressUI = 23,
    ptyOutput = 24,
    videoSavedUI = 25,
    gitStatusUI = 26,
    gitDiffViewerUI = 27,
    gitCommitMessageUI = 28,
    gitPullUI = 29,
    gitPushUI = 30,
    gitTransferUI = 31,
    gitLogUI = 32,
    gitBranchUI = 33,
    updateAvailableUI = 34,
    pdfViewerUI = 35,
    gitGenericUI = 36,
    gitRebaseUI = 37,
    gitRebaseBaseUI = 38,
    gitStashUI = 39,
    gitGraphUI = 40,
    gitConflictUI = 41,
    gitBlameBrowserUI = 42,
    gitCloneUI = 43,
    dependencyDriftUI = 44,
    workspaceContextUI = 45,
    permissionsUI = 46,
    installProgressUI = 47,
    brewProgressUI = 48,
    brewResultUI = 49,
    aiAudioPlayerUI = 50,
    brewListUI = 51,
    brewMarketUI = 52,
    nodeVersionUI = 53
    };
    static constexpr int entryTypeCount = 54;

    QString id;
    EntryType type = EntryType::output;
    EntryText content;
    Date timestamp;
    std::optional<QString> path;
    std::optional<std::int32_t> exitCode;
    std::optional<Date> completedAt;
    std::optional<QString> agentName;

    // A new entry: a fresh id unless one is given, timestamp now, optional fields empty.
    static HistoryEntry make(EntryType type, EntryText content, const QString &id = {});

    bool operator==(const HistoryEntry &) const = default;
};

using EntryType = HistoryEntry::EntryType;

// The case name of a kind ("command", "fileListUI"), and the kind of a case name.
std::string_view entryTypeName(EntryType type);
QString entryTypeQName(EntryType type);
std::optional<EntryType> entryTypeFromName(std::string_view name);

// True for the kinds whose content is plain text rather than a record.
constexpr bool isPlainTextEntry(EntryType type)
{
    return type == EntryType::command || type == EntryType::output || type == EntryType::error
        || type == EntryType::ptyOutput;
}

} // namespace Pemrox
