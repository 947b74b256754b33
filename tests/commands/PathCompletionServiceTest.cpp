/*
 * Checks path completion from the typed line to the finished line, against a temporary folder tree
 * and a test home. The line is first reduced to its path fragment, the fragment is resolved to a
 * folder and a name prefix, matching entries become suggestions, and a chosen one is put back into
 * the line. The fixture runs these steps in that order, while other tests call single steps
 * directly for quoting, splitting and display forms.
 */
#include "commands/PathCompletionService.h"

#include "CompletionFixture.h"
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace Pemrox;
using namespace Pemrox::Test;

namespace {

// Joins the service and a folder tree, and takes the tree's root as the current folder.
struct Completion
{
    PathCompletionService service;
    FolderTree tree;

    QList<PathSuggestion> candidates(const QString &input, bool showHidden = false) const
    {
        const auto fragment = service.pathFragment(input);
        // No fragment means the line has no path to complete. An empty fragment is different: "cd
        // " goes on and lists the whole folder.
        if (!fragment)
            return {};
        // For "src/mai" this gives the tree's src folder and the prefix "mai".
        const auto resolved = PathCompletionService::resolvePathFragment(*fragment, tree.root);
        // The fragment is passed along as typed, because the display path keeps its form, such as
        // ~ or ../.
        return service.completions(resolved.folderPath, resolved.namePrefix, *fragment, tree.root, showHidden);
    }
    QStringList displayPaths(const QString &input, bool showHidden = false) const
    {
        QStringList paths;
        for (const auto &c : candidates(input, showHidden))
            paths << c.displayPath;
        return paths;
    }
    // Tab with exactly one candidate.
    QString applied(const QString &input) const
    {
        const auto found = candidates(input);
        // The count goes into the text, so a failing row shows whether there were none or too
        // many.
        if (found.size() != 1)
            return u"<%1 candidates>"_qs.arg(found.size());
        return service.applyCompletion(input, found.front());
    }
};

} // namespace

TEST(PathCompletion, UniqueFragmentIsCompletedAndQuoted)
{
    // Gives the ~/Docu row something to find; the tree's own Documents folder is not in the home.
    QDir(testHome()).mkpath(u"Documents"_qs);
    Completion c;
    // The name of the tree's root itself, as seen from "../". The row leaves out its last
    // character and expects completion to add it.
    const QString parent = QFileInfo(c.tree.root).fileName();
    const struct
    {
        QString input;
        QString expected;
    } cases[] = {
        {u"cd \"My Fi"_qs, u"cd \"My Files\"/"_qs},
        {u"cd My"_qs, u"cd \"My Files\"/"_qs},
        {u"cd Docu"_qs, u"cd Documents/"_qs},
        {u"cat ./Re"_qs, u"cat ./README.md"_qs},
        {u"cd ~/Docu"_qs, u"cd ~/Documents/"_qs},
        {u"cd ../"_qs + parent.left(parent.size() - 1), u"cd ../"_qs + parent + u'/'},
        {u"cd /us"_qs, u"cd /usr/"_qs},
        {u"cd sr"_qs, u"cd src/"_qs},
        {u"cd link"_qs, u"cd linked/"_qs}, // a link to a folder counts as a folder
        {u"/ai explain @src/mai"_qs, u"/ai explain @src/main.txt"_qs},
        {u"cat src/Mak"_qs, u"cat src/Makefile"_qs},
        // Earlier arguments and leading blanks stay in front of the completed path.
        {u"cp apple Ban"_qs, u"cp apple Banana"_qs},
        {u"  cat READ"_qs, u"  cat README.md"_qs},
    };
    // For cd "My Fi the open quote is closed before the slash, giving "My Files"/, so typing can
    // go on behind it. Folders get a slash and files don't.
    for (const auto &row : cases)
        EXPECT_EQ(c.applied(row.input), row.expected) << qPrintable(row.input);
}

TEST(PathCompletion, FragmentAndPrefix)
{
    const PathCompletionService service;
    const struct
    {
        QString input;
        std::optional<QString> fragment;
        QString prefix;
    } cases[] = {
        {u"cd"_qs, std::nullopt, u"cd"_qs},
        {u"cd "_qs, QString(), u"cd "_qs},
        {u"cd  "_qs, QString(), u"cd  "_qs},
        {u"cd \"My Fi"_qs, u"My Fi"_qs, u"cd "_qs},
        {u"cd Doc "_qs, u"Doc"_qs, u"cd "_qs},
        {u"git status"_qs, std::nullopt, u"git status"_qs},
        {u"echo hi"_qs, std::nullopt, u"echo hi"_qs},
        {u"/ai explain @src/ma"_qs, u"src/ma"_qs, u"/ai explain @"_qs},
        {u"look at @ "_qs, QString(), u"look at @"_qs},
        {u"CD Doc"_qs, std::nullopt, u"CD Doc"_qs}, // command words are case-sensitive
        {u""_qs, std::nullopt, u""_qs},
    };
    // Fragment and prefix are two halves of one line: in "cd  " both blanks belong to the prefix
    // and the fragment is empty, while "cd" alone has no fragment. The @ also stays in the prefix,
    // so it survives completion.
    for (const auto &row : cases) {
        EXPECT_EQ(service.pathFragment(row.input), row.fragment) << qPrintable(row.input);
        EXPECT_EQ(service.inputPrefix(row.input), row.prefix) << qPrintable(row.input);
    }
    // Quotes join text with what touches them, so c"d e" is one argument, and the blank at the end
    // adds no empty one.
    EXPECT_EQ(PathCompletionService::splitArguments(u"  cp \"a b\"  c\"d e\" "_qs),
              (QStringList{u"cp"_qs, u"a b"_qs, u"cd e"_qs}));
    // Without a fragment there is no place to insert the suggestion, so the line comes back
    // unchanged.
    EXPECT_EQ(service.applyCompletion(u"cd"_qs, PathSuggestion{{}, u"src"_qs, u"/x/src"_qs, u"src"_qs, true, false}),
              u"cd"_qs);
}

TEST(PathCompletion, ListsSortedFoldersFirstAndHidesDotEntries)
{
    const Completion c;
    // Folders and files are sorted separately and without regard to case: docs comes before
    // Documents because s precedes u.
    const QStringList visible{u"docs"_qs,  u"Documents"_qs, u"linked"_qs, u"My Files"_qs, u"src"_qs,
                              u"apple"_qs, u"Banana"_qs,    u"notes.txt"_qs, u"README.md"_qs};
    EXPECT_EQ(c.displayPaths(u"cd "_qs), visible); // the broken link is left out
    EXPECT_EQ(c.displayPaths(u"cd doc"_qs), (QStringList{u"docs"_qs, u"Documents"_qs}));

    QStringList withHidden = c.displayPaths(u"cd "_qs, true);
    // The two additions are .git and .hidden. The first one leads the list because it is a folder
    // and its dot sorts before letters.
    EXPECT_EQ(withHidden.size(), visible.size() + 2);
    EXPECT_EQ(withHidden.front(), u".git"_qs);
    EXPECT_TRUE(withHidden.contains(u".hidden"_qs));

    // Typing a dot reveals dot entries even with the setting off.
    const auto dotted = c.candidates(u"cd .g"_qs);
    ASSERT_EQ(dotted.size(), 1);
    EXPECT_EQ(dotted.front().name, u".git"_qs);
    EXPECT_TRUE(dotted.front().isHidden);
    EXPECT_TRUE(dotted.front().isDirectory);

    EXPECT_TRUE(c.candidates(u"cd missing/x"_qs).isEmpty());
    EXPECT_TRUE(c.candidates(u"cd apple/x"_qs).isEmpty()); // a file in place of a folder
}

TEST(PathCompletion, DisplayPathsFollowTheTypedForm)
{
    const Completion c;
    const QString home = QDir::homePath();
    const auto homeOffers = c.candidates(u"cd ~"_qs);
    // "~" may offer more than the home folder, so the entry is searched by full path instead of
    // taken from the front.
    const auto self = std::find_if(homeOffers.begin(), homeOffers.end(),
                                   [&](const PathSuggestion &s) { return s.fullPath == home; });
    // Stops the test here, since the following lines dereference the iterator.
    ASSERT_NE(self, homeOffers.end());
    EXPECT_EQ(self->displayPath, u"~"_qs);
    EXPECT_EQ(c.service.applyCompletion(u"cd ~"_qs, *self), u"cd ~/"_qs);

    const auto root = c.candidates(u"cd /us"_qs);
    ASSERT_FALSE(root.isEmpty());
    EXPECT_EQ(root.front().fullPath, u"/usr"_qs);
    EXPECT_EQ(root.front().displayPath, u"/usr"_qs);

    for (const QString &path : c.displayPaths(u"cd ../"_qs))
        EXPECT_TRUE(path.startsWith(u"../"_qs)) << qPrintable(path);

    // A sibling of the home folder whose name starts with the home folder's is no "~" path.
    EXPECT_EQ(PathCompletionService::displayPath(home + u"2/x"_qs, u"~"_qs, c.tree.root), home + u"2/x"_qs);
    // With a slash after the home folder the path really lies inside it, so it is shortened.
    EXPECT_EQ(PathCompletionService::displayPath(home + u"/x"_qs, u"~/"_qs, c.tree.root), u"~/x"_qs);
}

TEST(PathCompletion, EscapingAndUnescaping)
{
    // Each path part is quoted by itself, which leaves ~ and the slashes outside the quotes; a
    // shell doesn't expand a quoted ~. A part already in quotes is not quoted twice, and the empty
    // part in // is kept.
    const struct
    {
        QString path;
        QString escaped;
    } escapes[] = {
        {u"~/My Files/"_qs, u"~/\"My Files\"/"_qs},
        {u"./a b/c"_qs, u"./\"a b\"/c"_qs},
        {u"~/"_qs, u"~/"_qs},
        {u"/x y//z/"_qs, u"/\"x y\"//z/"_qs},
        {u"\"a b\"/c d"_qs, u"\"a b\"/\"c d\""_qs},
        {u"a$b;c"_qs, u"a$b;c"_qs},
    };
    for (const auto &row : escapes)
        EXPECT_EQ(PathCompletionService::escapedPath(row.path), row.escaped) << qPrintable(row.path);

    EXPECT_EQ(PathCompletionService::unescapeShellPath(u"My\\ Files"_qs), u"My Files"_qs);
    EXPECT_EQ(PathCompletionService::unescapeShellPath(u"a\\\\b"_qs), u"a\\b"_qs);
    EXPECT_EQ(PathCompletionService::unescapeShellPath(u"end\\"_qs), u"end\\"_qs);

    // A backslash-escaped blank in the fragment resolves to the real name.
    const Completion c;
    EXPECT_EQ(c.displayPaths(u"cd \"My\\ Fi"_qs), QStringList{u"My Files"_qs});
}
