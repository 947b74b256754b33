#pragma once

// Payload records of the stash list and the commit graph cards, and the blame
// of one file. The git command layer builds and encodes the first two into
// history entries and the transcript decodes them for the cards; the blame is
// kept in the blame browser's view state only. All go through RecordCodec.h.

#include "session/HistoryEntry.h"
#include "session/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace Pemrox {

// One stash as git lists it; `index` ("stash@{N}") names it to git.
struct GitStashItem
{
    QString index;   // the reflog selector, also the row's identity
    QString branch;  // what the listing prints for the stash commit's body
    QString message; // the reflog subject
    QString date;    // relative committer date, as git words it
    std::optional<QString> hash; // the stash commit; absent in lists written without it

    static constexpr auto fields()
    {
        return std::tuple{field("index", &GitStashItem::index), field("branch", &GitStashItem::branch),
                          field("message", &GitStashItem::message), field("date", &GitStashItem::date),
                          field("hash", &GitStashItem::hash)};
    }
    bool operator==(const GitStashItem &) const = default;
};

// The stash card: the stashes in git's order, newest first.
struct GitStashData
{
    QList<GitStashItem> stashes;

    static constexpr auto fields() { return std::tuple{field("stashes", &GitStashData::stashes)}; }
    bool operator==(const GitStashData &) const = default;
};

// One row of a graph log; a row without a commit has a generated id in
// `shortHash`, empty texts and no `refs`.
struct GitGraphCommit
{
    QString shortHash;
    QString message;
    QString author;
    QString date;                // relative author date
    std::optional<QString> refs; // present (maybe empty) on a commit row
    QString graphLine;           // the graph characters before the hash

    static constexpr auto fields()
    {
        return std::tuple{field("shortHash", &GitGraphCommit::shortHash), field("message", &GitGraphCommit::message),
                          field("author", &GitGraphCommit::author),       field("date", &GitGraphCommit::date),
                          field("refs", &GitGraphCommit::refs),           field("graphLine", &GitGraphCommit::graphLine)};
    }
    bool operator==(const GitGraphCommit &) const = default;
};

// The graph card: one row per kept output line, in output order.
struct GitGraphData
{
    QList<GitGraphCommit> commits;

    static constexpr auto fields() { return std::tuple{field("commits", &GitGraphData::commits)}; }
    bool operator==(const GitGraphData &) const = default;
};

// One line of a blame; `lineNumber` is its identity in the table.
struct GitBlameLine
{
    qint64 lineNumber = 0;
    QString content; // the source line after git's closing parenthesis, with its leading blank
    QString shortHash;
    QString author;
    QString date; // year-month-day

    static constexpr auto fields()
    {
        return std::tuple{field("lineNumber", &GitBlameLine::lineNumber), field("content", &GitBlameLine::content),
                          field("shortHash", &GitBlameLine::shortHash), field("author", &GitBlameLine::author),
                          field("date", &GitBlameLine::date)};
    }
    bool operator==(const GitBlameLine &) const = default;
};

// The blame of one file, its lines in file order.
struct GitBlameData
{
    QString filePath; // as given to the fetch, relative to the tab's folder
    QList<GitBlameLine> lines;

    static constexpr auto fields()
    {
        return std::tuple{field("filePath", &GitBlameData::filePath), field("lines", &GitBlameData::lines)};
    }
    bool operator==(const GitBlameData &) const = default;
};

template<EntryType Type>
struct PayloadRecord;

template<>
struct PayloadRecord<EntryType::gitStashUI>
{
    using type = GitStashData;
};

template<>
struct PayloadRecord<EntryType::gitGraphUI>
{
    using type = GitGraphData;
};

} // namespace Pemrox
