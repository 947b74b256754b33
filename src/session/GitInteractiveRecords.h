#pragma once

// Payload records of the git cards the user acts on: the rebase base prompt
// and plan, the blame browser (a file's blame is in GitHistoryRecords.h), the
// conflict resolver, and the commit message suggestions. The git layer writes
// them; the cards read them and hand them back to the git layer with the
// user's choices. All go through RecordCodec.h.

#include "session/GitHistoryRecords.h"
#include "session/HistoryEntry.h"
#include "session/RecordCodec.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>
#include <utility>

namespace Pemrox {

// What becomes of one commit of a rebase; the texts are git's todo words.
enum class RebaseAction { pick, reword, edit, squash, fixup, drop };

template<>
struct EnumTexts<RebaseAction>
{
    static constexpr std::pair<RebaseAction, std::string_view> cases[] = {
        {RebaseAction::pick, "pick"},
        {RebaseAction::reword, "reword"},
        {RebaseAction::edit, "edit"},
        {RebaseAction::squash, "squash"},
        {RebaseAction::fixup, "fixup"},
        {RebaseAction::drop, "drop"},
    };
};

// The prompt for a base when "git rebase -i" named none.
struct GitRebaseBasePromptData
{
    QString suggestedBase;
    std::optional<QString> helperText;

    static constexpr auto fields()
    {
        return std::tuple{field("suggestedBase", &GitRebaseBasePromptData::suggestedBase),
                          field("helperText", &GitRebaseBasePromptData::helperText)};
    }
    bool operator==(const GitRebaseBasePromptData &) const = default;
};

struct RebaseEntry
{
    QString hash; // full
    QString shortHash;
    QString message; // the subject
    QString author;
    RebaseAction action = RebaseAction::pick;

    static constexpr auto fields()
    {
        return std::tuple{field("hash", &RebaseEntry::hash), field("shortHash", &RebaseEntry::shortHash),
                          field("message", &RebaseEntry::message), field("author", &RebaseEntry::author),
                          field("action", &RebaseEntry::action)};
    }
    bool operator==(const RebaseEntry &) const = default;
};

// The plan of an interactive rebase: the base as typed, the commits oldest first.
struct GitRebaseEditorData
{
    QString baseBranch;
    QList<RebaseEntry> entries;
    // More entries still to come (a long record read in slices); not stored.
    bool partial = false;

    static constexpr auto fields()
    {
        return std::tuple{field("baseBranch", &GitRebaseEditorData::baseBranch),
                          field("entries", &GitRebaseEditorData::entries)};
    }
    bool operator==(const GitRebaseEditorData &) const = default;
};

// The blame browser: the tracked files and the one to open first.
struct GitBlameBrowserData
{
    QStringList files;
    std::optional<QString> initialFile;

    static constexpr auto fields()
    {
        return std::tuple{field("files", &GitBlameBrowserData::files),
                          field("initialFile", &GitBlameBrowserData::initialFile)};
    }
    bool operator==(const GitBlameBrowserData &) const = default;
};

// Text outside a conflict, or one side of it.
enum class ConflictChunkType { normal, current, incoming };

template<>
struct EnumTexts<ConflictChunkType>
{
    static constexpr std::pair<ConflictChunkType, std::string_view> cases[] = {
        {ConflictChunkType::normal, "normal"},
        {ConflictChunkType::current, "current"},
        {ConflictChunkType::incoming, "incoming"},
    };
};

struct ConflictChunk
{
    QString id;
    ConflictChunkType type = ConflictChunkType::normal;
    QString content; // the chunk's lines joined with "\n", no marker lines
    bool isSelected = false;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &ConflictChunk::id), field("type", &ConflictChunk::type),
                          field("content", &ConflictChunk::content), field("isSelected", &ConflictChunk::isSelected)};
    }
    bool operator==(const ConflictChunk &) const = default;
};

// The conflict resolver: the file (full path) cut at its conflict markers.
struct GitConflictData
{
    QString filePath;
    QList<ConflictChunk> chunks;
    // More chunks still to come (a long record read in slices); not stored.
    bool partial = false;

    static constexpr auto fields()
    {
        return std::tuple{field("filePath", &GitConflictData::filePath), field("chunks", &GitConflictData::chunks)};
    }
    bool operator==(const GitConflictData &) const = default;
};

// One suggested commit message; its identity is `full`.
struct CommitMessageOption
{
    QString type;
    std::optional<QString> scope;
    QString description;
    QString full;

    static constexpr auto fields()
    {
        return std::tuple{field("type", &CommitMessageOption::type), field("scope", &CommitMessageOption::scope),
                          field("description", &CommitMessageOption::description),
                          field("full", &CommitMessageOption::full)};
    }
    bool operator==(const CommitMessageOption &) const = default;
};

// The object the AI service is asked to reply with.
struct CommitMessageSuggestions
{
    QList<CommitMessageOption> messages;

    static constexpr auto fields() { return std::tuple{field("messages", &CommitMessageSuggestions::messages)}; }
    bool operator==(const CommitMessageSuggestions &) const = default;
};

// The suggestions card: the options and the folder its Apply commits in.
struct GitCommitMessageData
{
    QList<CommitMessageOption> messages;
    QString workingDirectory;

    static constexpr auto fields()
    {
        return std::tuple{field("messages", &GitCommitMessageData::messages),
                          field("workingDirectory", &GitCommitMessageData::workingDirectory)};
    }
    bool operator==(const GitCommitMessageData &) const = default;
};

template<EntryType Type>
struct PayloadRecord;

template<>
struct PayloadRecord<EntryType::gitRebaseBaseUI>
{
    using type = GitRebaseBasePromptData;
};

template<>
struct PayloadRecord<EntryType::gitRebaseUI>
{
    using type = GitRebaseEditorData;
};

template<>
struct PayloadRecord<EntryType::gitBlameBrowserUI>
{
    using type = GitBlameBrowserData;
};

template<>
struct PayloadRecord<EntryType::gitConflictUI>
{
    using type = GitConflictData;
};

template<>
struct PayloadRecord<EntryType::gitCommitMessageUI>
{
    using type = GitCommitMessageData;
};

} // namespace Pemrox
