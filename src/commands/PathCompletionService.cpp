/*
 * Turns the path at the end of an input line into matching folder entries and writes a chosen one
 * back into the line. pathFragment() cuts out the typed text, resolvePathFragment() makes it a
 * folder and a name prefix, and completions() lists the matches. applyCompletion() then joins
 * inputPrefix() and the quoted path. pathFragment() and inputPrefix() must agree on where the
 * fragment starts, or the completed line would repeat or lose text.
 */
#include "commands/PathCompletionService.h"

#include "commands/FolderListing.h"

#include "platform/Blanks.h"
#include "platform/PathText.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace Pemrox {

namespace {

// A word of a command line and where it starts (its first character or the
// quote that opens it).
struct Word
{
    QString text;
    qsizetype start = 0;
};

// Splits at spaces outside double quotes. An unclosed quote runs to the end, so a name still being
// typed stays one word: cp "my d gives "cp" at 0 and "my d" at 3, the position of the quote. Words
// without characters, such as a bare pair of quotes, are dropped.
QList<Word> splitWords(const QString &text)
{
    QList<Word> words;
    QString current;
    qsizetype start = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u' ' && !quoted) {
            if (!current.isEmpty())
                words.push_back({current, start});
            current.clear();
            start = -1;
            continue;
        }
        if (start < 0)
            start = i;
        if (c == u'"')
            quoted = !quoted;
        else
            current += c;
    }
    if (!current.isEmpty())
        words.push_back({current, start});
    return words;
}

QString trimmedWhite(const QString &text)
{
    return trimBlanks(text);
}

} // namespace

PathCompletionService::PathCompletionService(QSet<QString> pathCommands)
    : m_pathCommands(std::move(pathCommands))
{
}

QSet<QString> PathCompletionService::defaultPathCommands()
{
    return {u"cd"_qs,    u"ls"_qs,    u"cat"_qs,   u"mkdir"_qs, u"touch"_qs, u"rm"_qs,    u"mv"_qs,    u"cp"_qs,
            u"open"_qs,  u"code"_qs,  u"nano"_qs,  u"vim"_qs,   u"vi"_qs,    u"less"_qs,  u"more"_qs,  u"head"_qs,
            u"tail"_qs,  u"wc"_qs,    u"file"_qs,  u"chmod"_qs, u"chown"_qs, u"ln"_qs,    u"stat"_qs,  u"diff"_qs,
            u"tar"_qs,   u"zip"_qs,   u"unzip"_qs, u"grep"_qs,  u"find"_qs,  u"xargs"_qs, u"sort"_qs,  u"uniq"_qs,
            u"tee"_qs,   u"source"_qs, u"."_qs,    u"sh"_qs};
}

QStringList PathCompletionService::splitArguments(const QString &text)
{
    QStringList result;
    for (const auto &word : splitWords(text))
        result << word.text;
    return result;
}

std::optional<QString> PathCompletionService::pathFragment(const QString &input) const
{
    const QStringList words = splitArguments(trimmedWhite(input));
    if (words.isEmpty())
        return std::nullopt;
    if (m_pathCommands.contains(words.front())) {
        if (words.size() == 1) {
            // Trimming removed the blank that tells "cd " from "cd": the first asks for the whole
            // folder, the second is still a command name being typed.
            if (input.endsWith(u' '))
                return QString();
            return std::nullopt;
        }
        return words.back();
    }
    const auto at = input.lastIndexOf(u'@');
    // The rest of the line is one fragment, blanks included, so a mentioned path needs no quotes.
    if (at >= 0)
        return trimmedWhite(input.mid(at + 1));
    return std::nullopt;
}

QString PathCompletionService::inputPrefix(const QString &input) const
{
    const QString trimmed = trimmedWhite(input);
    if (!trimmed.contains(u' '))
        return input;
    const QString first = trimmed.left(trimmed.indexOf(u' '));
    if (m_pathCommands.contains(first)) {
        // Keep every argument before the one under completion (cp a b keeps a),
        // and any blanks in front of the command.
        const QList<Word> words = splitWords(input);
        // For "cp a b" the last word starts at 5, so "cp a " stays. The start is that of an
        // opening quote, which is thus replaced along with the word.
        if (words.size() >= 2)
            return input.left(words.back().start);
        return input.left(input.indexOf(u' ') + 1);
    }
    const auto at = input.lastIndexOf(u'@');
    if (at >= 0)
        return input.left(at + 1);
    return input;
}

ResolvedFragment PathCompletionService::resolvePathFragment(const QString &fragment, const QString &currentFolder)
{
    // This folder may lack the trailing slash that the other results carry; completions() takes
    // both forms.
    if (fragment.isEmpty())
        return {currentFolder, QString()};
    QString text = fragment;
    text.remove(u'"');
    text = unescapeShellPath(text);

    QString path;
    if (text.startsWith(u'~'))
        path = QDir::homePath() + text.mid(1);
    else if (text.startsWith(u"./"))
        path = currentFolder + u'/' + text.mid(2);
    else if (text.startsWith(u"../"))
        path = deletingLastPathComponent(currentFolder) + u'/' + text.mid(3);
    else if (text.startsWith(u'/'))
        path = text;
    else
        path = currentFolder + u'/' + text;

    const auto slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {QString(), path};
    // With /home/u/p as the current folder, "src/ma" gives the folder "/home/u/p/src/" and the
    // prefix "ma". A fragment ending in a slash gives an empty prefix, which matches every name.
    return {path.left(slash + 1), path.mid(slash + 1)};
}

QList<PathSuggestion> PathCompletionService::completions(const QString &folderPath, const QString &namePrefix,
                                                         const QString &fragment, const QString &currentFolder,
                                                         bool showHidden) const
{
    QString folder = folderPath;
    // The root becomes an empty string here, so that joining gives "/etc" and not "//etc"; listed
    // keeps "/" for the disk access.
    if (folder.endsWith(u'/'))
        folder.chop(1);
    const QString listed = folder.isEmpty() ? u"/"_qs : folder;
    const QFileInfo folderInfo(listed);
    if (!folderInfo.exists() || !folderInfo.isDir())
        return {};

    const FolderEntries entries = FolderListingCache::shared().entries(listed);
    const QString lowerPrefix = namePrefix.toLower();
    // Typing the dot asks for hidden entries even when showHidden is off.
    const bool revealDots = namePrefix.startsWith(u'.');

    QList<PathSuggestion> result;
    for (const FolderEntry &entry : *entries) {
        const QString &name = entry.name;
        const bool hidden = name.startsWith(u'.');
        if (hidden && !showHidden && !revealDots)
            continue;
        if (!lowerPrefix.isEmpty() && !name.startsWith(lowerPrefix, Qt::CaseInsensitive))
            continue;
        const QString fullPath = folder + u'/' + name;
        result.push_back(PathSuggestion{newUuidText(), name, fullPath, displayPath(fullPath, fragment, currentFolder),
                                        entry.isDirectory, hidden});
    }
    sortPathSuggestions(result);
    return result;
}

QString PathCompletionService::displayPath(const QString &fullPath, const QString &fragment,
                                           const QString &currentFolder)
{
    const QString home = QDir::homePath();
    // Only the home folder itself or a path below it: a sibling such as
    // /home/u2 of /home/u must not become "~2".
    if (fragment.startsWith(u'~') && (fullPath == home || fullPath.startsWith(home + u'/')))
        return u'~' + fullPath.mid(home.size());
    const QString here = currentFolder + u'/';
    if (fragment.startsWith(u"./") && fullPath.startsWith(here))
        return u"./"_qs + fullPath.mid(here.size());
    const QString parent = deletingLastPathComponent(currentFolder) + u'/';
    if (fragment.startsWith(u"../") && fullPath.startsWith(parent))
        return u"../"_qs + fullPath.mid(parent.size());
    // This must come before the test against the current folder, or an absolute path typed below
    // that folder would turn into a relative one.
    if (fragment.startsWith(u'/'))
        return fullPath;
    if (fullPath.startsWith(here))
        return fullPath.mid(here.size());
    return fullPath;
}

void PathCompletionService::sortPathSuggestions(QList<PathSuggestion> &suggestions)
{
    sortFoldersFirst(suggestions, [](const PathSuggestion &s) { return s.name; },
                     [](const PathSuggestion &s) { return s.isDirectory; });
}

QString PathCompletionService::applyCompletion(const QString &input, const PathSuggestion &suggestion) const
{
    // A line without a fragment has no place for a path and stays as it is.
    if (!pathFragment(input))
        return input;
    QString path = suggestion.displayPath;
    // The slash lets the next completion list the chosen folder's content. For cp a "my d and the
    // folder "my docs" the line becomes cp a "my docs"/, which splitWords() reads back as my
    // docs/.
    if (suggestion.isDirectory && !path.endsWith(u'/'))
        path += u'/';
    return inputPrefix(input) + escapedPath(path);
}

QString PathCompletionService::escapedPath(const QString &path)
{
    const auto quoteParts = [](const QString &text) {
        QStringList parts = text.split(u'/');
        for (QString &part : parts) {
            // Quoting by part keeps slashes and a leading "~" outside the quotes, where a shell
            // still expands the tilde: ~/my docs/a becomes ~/"my docs"/a. A part that already
            // starts with a quote is not quoted twice.
            if (part.contains(u' ') && !part.startsWith(u'"'))
                part = u'"' + part + u'"';
        }
        return parts.join(u'/');
    };
    if (path.startsWith(u"~/")) {
        if (path.size() == 2)
            return path;
        return u"~/"_qs + quoteParts(path.mid(2));
    }
    return quoteParts(path);
}

QString PathCompletionService::unescapeShellPath(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The index moves past the kept character, so two backslashes give one. A backslash at the
        // very end has nothing to escape and is kept.
        if (text.at(i) == u'\\' && i + 1 < text.size()) {
            result += text.at(++i);
            continue;
        }
        result += text.at(i);
    }
    return result;
}

} // namespace Pemrox
