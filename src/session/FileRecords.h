#pragma once

// Payload records of the file cards: folder listing, grep and find results, the
// text viewer and the PDF viewer. The built-in file commands of a tab build and
// encode them into history entries; the transcript decodes them for the cards.
// Every field is required; dates are seconds since 2001 (the codec's default).

#include "platform/Date.h"
#include "session/RecordCodec.h"

#include <QList>
#include <QString>

#include <tuple>

namespace Pemrox {

// One entry of a folder listing.
struct FileDisplayItem
{
    RecordId id;
    QString name;
    QString path;
    bool isDirectory = false;
    bool isHidden = false;
    qint64 size = 0;
    Date modifiedDate;
    QString icon; // symbol name from fileIconName
    // Only for a name that is not valid UTF-8 (name and path then show U+FFFD):
    // the path's bytes, percent-encoded as in a file URL.
    std::optional<QString> nativePath;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &FileDisplayItem::id),
                          field("name", &FileDisplayItem::name),
                          field("path", &FileDisplayItem::path),
                          field("isDirectory", &FileDisplayItem::isDirectory),
                          field("isHidden", &FileDisplayItem::isHidden),
                          field("size", &FileDisplayItem::size),
                          field("modifiedDate", &FileDisplayItem::modifiedDate),
                          field("icon", &FileDisplayItem::icon),
                          field("nativePath", &FileDisplayItem::nativePath)};
    }
    bool operator==(const FileDisplayItem &) const = default;
};

// The folder listing card.
struct FileListData
{
    QList<FileDisplayItem> files; // in the file system's order
    QString currentPath;
    bool showHidden = false;

    static constexpr auto fields()
    {
        return std::tuple{field("files", &FileListData::files), field("currentPath", &FileListData::currentPath),
                          field("showHidden", &FileListData::showHidden)};
    }
    bool operator==(const FileListData &) const = default;
};

// One matching line of a grep run.
struct GrepMatch
{
    // Where the pattern occurs in lineContent. The grep built-in leaves these
    // empty; the card finds the pattern in the line itself.
    struct MatchRange
    {
        qint64 start = 0;
        qint64 length = 0;

        static constexpr auto fields()
        {
            return std::tuple{field("start", &MatchRange::start), field("length", &MatchRange::length)};
        }
        bool operator==(const MatchRange &) const = default;
    };

    RecordId id;
    QString filePath;
    QString fileName;
    qint64 lineNumber = 0; // 0 when grep printed none
    QString lineContent;
    QList<MatchRange> matchRanges;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &GrepMatch::id),
                          field("filePath", &GrepMatch::filePath),
                          field("fileName", &GrepMatch::fileName),
                          field("lineNumber", &GrepMatch::lineNumber),
                          field("lineContent", &GrepMatch::lineContent),
                          field("matchRanges", &GrepMatch::matchRanges)};
    }
    bool operator==(const GrepMatch &) const = default;
};

// The grep results card.
struct GrepResultData
{
    QString command;
    QString pattern;
    QList<GrepMatch> results;
    qint64 totalMatches = 0;
    qint64 searchedFiles = 0;
    qint32 exitCode = 0; // grep's convention: 0 found, 1 none

    static constexpr auto fields()
    {
        return std::tuple{field("command", &GrepResultData::command),
                          field("pattern", &GrepResultData::pattern),
                          field("results", &GrepResultData::results),
                          field("totalMatches", &GrepResultData::totalMatches),
                          field("searchedFiles", &GrepResultData::searchedFiles),
                          field("exitCode", &GrepResultData::exitCode)};
    }
    bool operator==(const GrepResultData &) const = default;
};

// The text viewer and editor card; holds the whole file text.
struct FileViewerData
{
    QString id;
    QString filePath;
    QString fileName;
    QString content;
    qint64 fileSize = 0;
    Date modifiedDate;
    bool isReadOnly = false;
    qint64 lineCount = 0;
    QString fileExtension; // lower case, no dot

    static constexpr auto fields()
    {
        return std::tuple{field("id", &FileViewerData::id),
                          field("filePath", &FileViewerData::filePath),
                          field("fileName", &FileViewerData::fileName),
                          field("content", &FileViewerData::content),
                          field("fileSize", &FileViewerData::fileSize),
                          field("modifiedDate", &FileViewerData::modifiedDate),
                          field("isReadOnly", &FileViewerData::isReadOnly),
                          field("lineCount", &FileViewerData::lineCount),
                          field("fileExtension", &FileViewerData::fileExtension)};
    }
    bool operator==(const FileViewerData &) const = default;
};

// The PDF viewer card.
struct PDFViewerData
{
    QString id;
    QString filePath;
    QString fileName;
    qint64 fileSize = 0;
    qint64 pageCount = 0; // 0 when the document cannot be opened
    Date modifiedDate;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &PDFViewerData::id),
                          field("filePath", &PDFViewerData::filePath),
                          field("fileName", &PDFViewerData::fileName),
                          field("fileSize", &PDFViewerData::fileSize),
                          field("pageCount", &PDFViewerData::pageCount),
                          field("modifiedDate", &PDFViewerData::modifiedDate)};
    }
    bool operator==(const PDFViewerData &) const = default;
};

// One path found by a find run.
struct FindResultItem
{
    RecordId id;
    QString path;
    QString name;
    bool isDirectory = false;
    qint64 size = 0;
    Date modifiedDate;

    static constexpr auto fields()
    {
        return std::tuple{field("id", &FindResultItem::id),
                          field("path", &FindResultItem::path),
                          field("name", &FindResultItem::name),
                          field("isDirectory", &FindResultItem::isDirectory),
                          field("size", &FindResultItem::size),
                          field("modifiedDate", &FindResultItem::modifiedDate)};
    }
    bool operator==(const FindResultItem &) const = default;
};

// The find results card.
struct FindResultData
{
    QString command;
    QString searchPath;
    QList<FindResultItem> results;
    qint64 totalCount = 0;

    static constexpr auto fields()
    {
        return std::tuple{field("command", &FindResultData::command),
                          field("searchPath", &FindResultData::searchPath),
                          field("results", &FindResultData::results),
                          field("totalCount", &FindResultData::totalCount)};
    }
    bool operator==(const FindResultData &) const = default;
};

} // namespace Pemrox
