#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

// One folder entry offered for a path under completion.
struct PathSuggestion
{
    QString id;
    QString name;
    QString fullPath;    // folder (no trailing "/"), "/", name
    QString displayPath; // as written back into the input line, in the form the user typed
    bool isDirectory = false; // following symbolic links
    bool isHidden = false;

    bool operator==(const PathSuggestion &) const = default;
};

struct ResolvedFragment
{
    QString folderPath; // ends with "/"
    QString namePrefix;
};

// Completes file and folder paths in a tab's input line: the argument of a
// path-taking command (cd, cat, ...) and the text after an "@" mention in any
// other line. Finds the fragment, lists the matching entries of its folder and
// writes a chosen entry back, quoted where it holds blanks. Owned by the tab's
// completion; keeps no state but its command words and reads folders through
// FolderListingCache, so it may run on any thread.
class PathCompletionService final
{
public:
    explicit PathCompletionService(QSet<QString> pathCommands = defaultPathCommands());

    // The 36 command words a tab completes paths for.
    static QSet<QString> defaultPathCommands();
    const QSet<QString> &pathCommands() const { return m_pathCommands; }

    // The input with the fragment replaced by the chosen entry.
    QString applyCompletion(const QString &input, const PathSuggestion &suggestion) const;
    // What stays in front of the completed path: the line up to its last
    // argument (a path command), up to its last "@", or all of it.
    QString inputPrefix(const QString &input) const;
    // The fragment under completion, or nothing when the line has none.
    std::optional<QString> pathFragment(const QString &input) const;
    QList<PathSuggestion> completions(const QString &folderPath, const QString &namePrefix, const QString &fragment,
                                      const QString &currentFolder, bool showHidden) const;

    // Words at blanks; double quotes group and are dropped.
    static QStringList splitArguments(const QString &text);
    static ResolvedFragment resolvePathFragment(const QString &fragment, const QString &currentFolder);
    static QString displayPath(const QString &fullPath, const QString &fragment, const QString &currentFolder);
    static void sortPathSuggestions(QList<PathSuggestion> &suggestions);
    // Each "/"-separated part holding a blank is wrapped in double quotes.
    static QString escapedPath(const QString &path);
    // Drops each backslash and keeps the character after it.
    static QString unescapeShellPath(const QString &text);

private:
    QSet<QString> m_pathCommands;
};

} // namespace Pemrox
