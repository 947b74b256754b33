#pragma once

// Payload records of code changes: the change of one file (`AIDiffData`, built
// from one "diff --git" section by the git layer's diff parser) and one commit
// (`GitCommitData`, holding the diffs of its files). The AI turn and the git
// layer write them into history entries; the diff and commit cards decode them.
// Plain values: no checks, no defaults; ids are written by the builder.

#include "session/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace Pemrox {

// The change of one file. Not the git diff viewer's file record, which the git
// layer derives from this one in memory.
struct AIDiffData
{
    // One line of a hunk: added lines carry no old number, removed lines no new one.
    struct DiffLine
    {
        enum class LineType { context, added, removed };

        QString id;
        QString content; // without the leading marker character
        LineType type = LineType::context;
        std::optional<qint64> oldLineNumber;
        std::optional<qint64> newLineNumber;

        static constexpr auto fields()
        {
            return std::tuple{field("id", &DiffLine::id),
                              field("content", &DiffLine::content),
                              field("type", &DiffLine::type),
                              field("oldLineNumber", &DiffLine::oldLineNumber),
                              field("newLineNumber", &DiffLine::newLineNumber)};
        }
        bool operator==(const DiffLine &) const = default;
    };

    // One hunk: its whole "@@" header line and its lines in order.
    struct DiffHunk
    {
        QString id;
        QString header;
        QList<DiffLine> lines;

        static constexpr auto fields()
        {
            return std::tuple{field("id", &DiffHunk::id),
                              field("header", &DiffHunk::header),
                              field("lines", &DiffHunk::lines)};
        }
        bool operator==(const DiffHunk &) const = default;
    };

    QString id;
    std::optional<QString> oldFile; // "/dev/null" for a new file
    std::optional<QString> newFile; // "/dev/null" for a deleted file
    std::optional<QString> title;
    QList<DiffHunk> hunks;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &AIDiffData::id),
                          field("oldFile", &AIDiffData::oldFile),
                          field("newFile", &AIDiffData::newFile),
                          field("title", &AIDiffData::title),
                          field("hunks", &AIDiffData::hunks)};
    }
    bool operator==(const AIDiffData &) const = default;
};

template<>
struct EnumTexts<AIDiffData::DiffLine::LineType>
{
    using E = AIDiffData::DiffLine::LineType;
    static constexpr std::pair<E, std::string_view> cases[] = {
        {E::context, "context"}, {E::added, "added"}, {E::removed, "removed"}};
};

// One commit, shown or just made. `date` is text as read, never parsed.
struct GitCommitData
{
    struct GitStats
    {
        qint64 filesChanged = 0;
        qint64 insertions = 0;
        qint64 deletions = 0;

        static constexpr auto fields()
        {
            return std::tuple{field("filesChanged", &GitStats::filesChanged),
                              field("insertions", &GitStats::insertions),
                              field("deletions", &GitStats::deletions)};
        }
        bool operator==(const GitStats &) const = default;
    };

    QString id;
    QString hash;
    QString shortHash;
    QString author;
    QString authorEmail; // empty when the author line has none
    QString date;
    QString message;
    QList<AIDiffData> diffs;
    std::optional<GitStats> stats;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &GitCommitData::id),
                          field("hash", &GitCommitData::hash),
                          field("shortHash", &GitCommitData::shortHash),
                          field("author", &GitCommitData::author),
                          field("authorEmail", &GitCommitData::authorEmail),
                          field("date", &GitCommitData::date),
                          field("message", &GitCommitData::message),
                          field("diffs", &GitCommitData::diffs),
                          field("stats", &GitCommitData::stats)};
    }
    bool operator==(const GitCommitData &) const = default;
};

} // namespace Pemrox
