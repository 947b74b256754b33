/*
 * Checks the text parsers that find file names in a typed command line, and the choice of an icon
 * from a name. firstFileArgument and sedFileArgument pick one operand, tokenizeCommandArguments
 * and shellWords return the words with quotes and backslashes resolved, and small helpers treat an
 * escaped path and a leading ~. Nothing here needs a file on disk: the rows pair input text with
 * the expected text.
 */
#include "terminal/FileArguments.h"
#include "terminal/FileIcons.h"

#include <gtest/gtest.h>

using namespace Pemrox;

TEST(FileArguments, FirstFileArgument)
{
    struct Case
    {
        QString line;
        QString word;
        QString expected;
    };
    // Words that start with a dash are skipped, even quoted ones, until "--" ends the options.
    // Values of options are not told apart from files, so "git blame -L 1,2 f.c" gives "1,2". A
    // line that doesn't begin with the given word gives an empty result.
    const Case cases[] = {
        {u"cat notes.txt"_qs, u"cat"_qs, u"notes.txt"_qs},
        {u"cat -n notes.txt"_qs, u"cat"_qs, u"notes.txt"_qs},
        {u"cat -n"_qs, u"cat"_qs, u""_qs},
        {u"cat"_qs, u"cat"_qs, u""_qs},
        {u"cat a.txt b.txt"_qs, u"cat"_qs, u"a.txt"_qs},
        {u"cat \"my notes.txt\" x"_qs, u"cat"_qs, u"my notes.txt"_qs},
        {u"cat 'my notes.txt' x"_qs, u"cat"_qs, u"my notes.txt"_qs},
        {u"cat -s \"-odd name\" x"_qs, u"cat"_qs, u"x"_qs}, // cat would take it as options too
        {u"cat -- -odd x"_qs, u"cat"_qs, u"-odd"_qs},
        {u"cat my\\ notes.txt x"_qs, u"cat"_qs, u"my notes.txt"_qs},
        {u"resolve src/a.c"_qs, u"resolve"_qs, u"src/a.c"_qs},
        {u"git blame -L 1,2 f.c"_qs, u"git blame"_qs, u"1,2"_qs},
        {u"ls x"_qs, u"cat"_qs, u""_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(firstFileArgument(c.line, c.word), c.expected) << c.line.toStdString();
}

TEST(FileArguments, TokenizeAndSed)
{
    EXPECT_EQ(tokenizeCommandArguments(u"sed -n \"1 p\" my\\ file 'q'"_qs, u"sed"_qs),
              (QStringList{u"-n"_qs, u"1 p"_qs, u"my file"_qs, u"q"_qs}));
    EXPECT_EQ(tokenizeCommandArguments(u"sed  "_qs, u"sed"_qs), QStringList());
    // A backslash at the very end has nothing to escape and is kept.
    EXPECT_EQ(tokenizeCommandArguments(u"sed a\\"_qs, u"sed"_qs), QStringList{u"a\\"_qs});

    struct Case
    {
        QString line;
        QString file;
        bool inPlace;
    };
    // The first operand is the script unless -e or -f supplies one, so "sed s/a/b/" has no file.
    // In-place editing is seen in -i, in -i with a suffix and in a cluster such as -ni, but not in
    // the letter i of a script: "s/i/j/" edits nothing.
    const Case cases[] = {
        {u"sed -n 1,5p notes.txt"_qs, u"notes.txt"_qs, false},
        {u"sed -i s/a/b/ notes.txt"_qs, u"notes.txt"_qs, true},
        {u"sed -i.bak s/a/b/ notes.txt"_qs, u"notes.txt"_qs, true},
        {u"sed -ni p notes.txt"_qs, u"notes.txt"_qs, true},
        {u"sed -e s/a/b/ -e s/c/d/ notes.txt"_qs, u"notes.txt"_qs, false},
        {u"sed -e s/i/j/ a.txt"_qs, u"a.txt"_qs, false},
        {u"sed -f script.sed in.txt"_qs, u"in.txt"_qs, false},
        {u"sed s/a/b/"_qs, u""_qs, false},
        {u"sed"_qs, u""_qs, false},
        {u"sed s/a/b/ my\\ file.txt"_qs, u"my file.txt"_qs, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sedFileArgument(c.line), c.file) << c.line.toStdString();
        EXPECT_EQ(sedEditsInPlace(c.line), c.inPlace) << c.line.toStdString();
    }
}

TEST(FileArguments, ShellWordsAndPaths)
{
    // Inside double quotes a backslash is removed before a quote but kept before an ordinary
    // letter, so "g\h" keeps it. Outside quotes it joins e and f into one word.
    EXPECT_EQ(shellWords(u"grep -e 'a b' \"c \\\"d\\\"\" e\\ f \"g\\h\""_qs),
              (QStringList{u"grep"_qs, u"-e"_qs, u"a b"_qs, u"c \"d\""_qs, u"e f"_qs, u"g\\h"_qs}));
    // Empty quotes still make a word; dropping it would shift the arguments behind it.
    EXPECT_EQ(shellWords(u"x '' y"_qs), (QStringList{u"x"_qs, u""_qs, u"y"_qs}));

    EXPECT_EQ(unescapeShellPathText(u"a\\ b\\\\c\\"_qs), u"a b\\c\\"_qs);
    EXPECT_EQ(expandLeadingTilde(u"~"_qs, u"/h"_qs), u"/h"_qs);
    EXPECT_EQ(expandLeadingTilde(u"~/a~b"_qs, u"/h"_qs), u"/h/a~b"_qs);
    // ~ is replaced when it stands alone or before a slash; the name of another user is left as
    // typed.
    EXPECT_EQ(expandLeadingTilde(u"~user/x"_qs, u"/h"_qs), u"~user/x"_qs);
}

TEST(FileIcons, FoldersAndFiles)
{
    struct Case
    {
        QString name;
        bool folder;
        QString icon;
    };
    // For files the text after the last dot decides, in either case: a.tar.gz goes by gz and
    // report.PDF by pdf. That is why Dockerfile, without a dot, gets the plain icon and
    // x.dockerfile does not. An ending dot leaves no extension.
    const Case cases[] = {
        {u".git"_qs, true, u"arrow.triangle.branch"_qs},
        {u"node_modules"_qs, true, u"shippingbox"_qs},
        {u"Build"_qs, true, u"hammer"_qs},
        {u"src"_qs, true, u"folder.badge.gearshape"_qs},
        {u"Sources"_qs, true, u"folder.fill"_qs},
        {u"__tests__"_qs, true, u"checkmark.circle"_qs},
        {u"main.swift"_qs, false, u"swift"_qs},
        {u"App.TSX"_qs, false, u"text.page"_qs},
        {u"Info.plist"_qs, false, u"chevron.left.forwardslash.chevron.right"_qs},
        {u"report.PDF"_qs, false, u"doc.fill"_qs},
        {u"a.tar.gz"_qs, false, u"archivebox"_qs},
        {u"yarn.lock"_qs, false, u"lock.fill"_qs},
        {u"prod.env"_qs, false, u"gearshape"_qs},
        {u"x.dockerfile"_qs, false, u"shippingbox"_qs},
        {u"Dockerfile"_qs, false, u"doc"_qs},
        {u".zshrc"_qs, false, u"gearshape"_qs},
        {u"notes"_qs, false, u"doc"_qs},
        {u"weird."_qs, false, u"doc"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fileIconName(c.name, c.folder), c.icon) << c.name.toStdString();
}
