// The file built-ins on a real folder tree, called directly: ls, cd targets,
// the file viewer, and the grep and find parsers.
#include "session/FileRecords.h"
#include "terminal/TerminalViewModel.h"
#include "terminal/FileArguments.h"
#include "terminal/FileViewer.h"
#include "terminal/FolderCommands.h"
#include "terminal/SearchCommands.h"

#include "FileTreeFixture.h"
#include "TestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace Pemrox;
using Pemrox::Test::FileTree;

namespace {

// Decodes the first entry of the wanted type. A missing or unreadable card is recorded as a
// failure, and an empty Record is returned, so the caller can go on without checking for null.
template<class Record>
Record card(const BuiltinOutcome &outcome, EntryType type)
{
    for (const auto &entry : outcome.entries) {
        if (entry.type == type) {
            std::string error;
            const auto record = decodeRecord<Record>(entry.content, &error);
            EXPECT_TRUE(record) << error;
            return record.value_or(Record{});
        }
    }
    ADD_FAILURE() << "no card of type " << entryTypeName(type);
    return {};
}

QStringList names(const FileListData &data)
{
    QStringList result;
    for (const auto &file : data.files)
        result << file.name;
    // Sorted to make the comparison independent of the order of the listing.
    result.sort();
    return result;
}

} // namespace

TEST(ListDirectory, ListsAFolderOrOneFile)
{
    FileTree tree;
    // The tree serves as the home folder too, so paths with ~ lead into the fixture and not to the
    // real home.
    const QString home = tree.path();

    const auto plain = card<FileListData>(listDirectoryOutcome(u"ls"_qs, tree.path(), home), EntryType::fileListUI);
    EXPECT_EQ(names(plain),
              (QStringList{u"broken"_qs, u"notes.txt"_qs, u"report.PDF"_qs, u"sub"_qs, u"with space"_qs}));
    EXPECT_EQ(plain.currentPath, tree.path());
    EXPECT_FALSE(plain.showHidden);
    for (const auto &file : plain.files) {
        if (file.name == u"notes.txt") {
            // "hello word" and "second" with their line breaks: 11 plus 7 bytes.
            EXPECT_EQ(file.size, 18);
            EXPECT_EQ(file.icon, u"doc.text"_qs);
            EXPECT_EQ(file.path, tree.file(u"notes.txt"_qs));
            // The fixture's files carry a fixed time, which allows an exact comparison.
            EXPECT_EQ(file.modifiedDate, Date::fromDateTime(FileTree::fixedTime()));
        }
        if (file.name == u"sub") {
            EXPECT_TRUE(file.isDirectory);
        }
        if (file.name == u"broken") { // a link whose target is gone is shown as the link it is
            EXPECT_FALSE(file.isDirectory);
            EXPECT_EQ(file.icon, u"link"_qs);
            EXPECT_EQ(file.path, tree.file(u"broken"_qs));
        }
        // A native path is set just for names that can't be shown as they are; the names in this
        // tree are valid UTF-8.
        EXPECT_FALSE(file.nativePath) << qPrintable(file.name);
    }

    const auto hidden = card<FileListData>(listDirectoryOutcome(u"ls -la"_qs, tree.path(), home), EntryType::fileListUI);
    EXPECT_TRUE(names(hidden).contains(u".hidden"_qs));
    EXPECT_TRUE(names(hidden).contains(u"broken"_qs));
    EXPECT_TRUE(hidden.showHidden);
    // The capital A doesn't switch showHidden on, unlike the a in -la.
    EXPECT_FALSE(card<FileListData>(listDirectoryOutcome(u"ls -A"_qs, tree.path(), home), EntryType::fileListUI).showHidden);

    // quoted, escaped, ~ and the last target wins
    for (const auto &line : {u"ls \"with space\""_qs, u"ls with\\ space"_qs, u"ls sub ~/with\\ space"_qs}) {
        // These three lines name the same folder. The third has two targets, and the card is for
        // the second one; sub would have given an empty list.
        const auto data = card<FileListData>(listDirectoryOutcome(line, tree.path(), home), EntryType::fileListUI);
        EXPECT_EQ(names(data), QStringList{u"inner.txt"_qs}) << line.toStdString();
    }
    const auto empty = card<FileListData>(listDirectoryOutcome(u"ls sub"_qs, tree.path(), home), EntryType::fileListUI);
    // An empty folder gives a card without files, not an error.
    EXPECT_TRUE(empty.files.isEmpty());

    const auto one = card<FileListData>(listDirectoryOutcome(u"ls notes.txt"_qs, tree.path(), home), EntryType::fileListUI);
    EXPECT_EQ(names(one), QStringList{u"notes.txt"_qs});
    // For a single file the card still names the folder, with the file as its one row.
    EXPECT_EQ(one.currentPath, tree.path());

    const auto missing = listDirectoryOutcome(u"ls -l nope"_qs, tree.path(), home);
    EXPECT_EQ(missing.exitCode, 1);
    // One entry means that no empty card accompanies the error.
    ASSERT_EQ(missing.entries.size(), 1);
    EXPECT_EQ(missing.entries[0].content, u"ls: "_qs + tree.file(u"nope"_qs) + u": No such file or directory\n"_qs);
    // only a leading ~ is the home folder
    EXPECT_EQ(listDirectoryOutcome(u"ls ~/a~b"_qs, tree.path(), home).entries.value(0).content,
              u"ls: "_qs + home + u"/a~b: No such file or directory\n"_qs);
}

TEST(ChangeDirectory, Targets)
{
    // These folders are made up: the target is worked out from the text, and whether it exists
    // plays no part in the result.
    const QString cur = u"/w/project"_qs;
    const QString home = u"/home/me"_qs;
    struct Case
    {
        QString line;
        QString target;
    };
    // Dots, doubled slashes and a trailing slash are resolved, so "cd ./a/./b/" gives
    // /w/project/a/b. "-" and "~other" have no special meaning here and are taken as names below
    // the current folder.
    const Case cases[] = {
        {u"cd"_qs, home},
        {u"cd ~"_qs, home},
        {u"cd ~/src"_qs, u"/home/me/src"_qs},
        {u"cd .."_qs, u"/w"_qs},
        {u"cd ../x"_qs, u"/w/x"_qs},
        {u"cd ./a/./b/"_qs, u"/w/project/a/b"_qs},
        {u"cd \"my dir\""_qs, u"/w/project/my dir"_qs},
        {u"cd my\\ dir"_qs, u"/w/project/my dir"_qs},
        {u"cd -"_qs, u"/w/project/-"_qs},
        {u"cd ~other"_qs, u"/w/project/~other"_qs},
        {u"cd /tmp//x"_qs, u"/tmp/x"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(changeDirectoryTarget(c.line, cur, home), c.target) << c.line.toStdString();
}

TEST(FileViewer, TextPdfAndFailures)
{
    FileTree tree;
    const QString home = tree.path();
    const auto text = card<FileViewerData>(fileViewerOutcome(u"notes.txt"_qs, u"cat"_qs, tree.path(), home),
                                           EntryType::fileViewerUI);
    EXPECT_EQ(text.content, u"hello word\nsecond\n"_qs);
    // The empty piece after the last line break counts as a line, so two breaks give three.
    EXPECT_EQ(text.lineCount, 3);
    EXPECT_EQ(text.fileExtension, u"txt"_qs);
    EXPECT_EQ(text.fileSize, 18);
    EXPECT_FALSE(text.isReadOnly);
    EXPECT_EQ(text.filePath, tree.file(u"notes.txt"_qs));

    // The current folder is "/", so the file can be found just through the home folder that ~
    // stands for. The extension is matched in capitals too.
    const auto pdf = card<PDFViewerData>(fileViewerOutcome(u"~/report.PDF"_qs, u"cat"_qs, u"/"_qs, home),
                                         EntryType::pdfViewerUI);
    EXPECT_EQ(pdf.pageCount, 2);
    EXPECT_EQ(pdf.fileName, u"report.PDF"_qs);
    // The name alone leads to the PDF card; contents that are no PDF show up as a page count of 0.
    tree.write(u"fake.pdf"_qs, "just text\n");
    EXPECT_EQ(card<PDFViewerData>(fileViewerOutcome(u"fake.pdf"_qs, u"cat"_qs, tree.path(), home), EntryType::pdfViewerUI)
                  .pageCount,
              0);

    struct Failure
    {
        QString path;
        QString command;
        QString message;
    };
    // The length is passed because of the zero byte, at which QByteArray would otherwise stop
    // after two bytes.
    tree.write(u"binary.bin"_qs, QByteArray("\xff\xfe\x00\x01", 4));
    // The command word is just the prefix of the message, so an empty path given for sed is
    // reported under sed. The other messages name the full path, although the paths passed in are
    // relative.
    const Failure failures[] = {
        {u""_qs, u"sed"_qs, u"sed: missing file operand\n"_qs},
        {u"nope.txt"_qs, u"cat"_qs, u"cat: "_qs + tree.file(u"nope.txt"_qs) + u": No such file or directory\n"_qs},
        {u"sub"_qs, u"cat"_qs, u"cat: "_qs + tree.file(u"sub"_qs) + u": Is a directory\n"_qs},
        {u"binary.bin"_qs, u"cat"_qs,
         u"cat: "_qs + tree.file(u"binary.bin"_qs) + u": The file couldn’t be opened because it isn’t valid UTF-8 text.\n"_qs},
    };
    for (const auto &f : failures) {
        const auto outcome = fileViewerOutcome(f.path, f.command, tree.path(), home);
        EXPECT_EQ(outcome.exitCode, 1);
        // Compared as a whole list: a failure gives exactly one output entry and no card.
        EXPECT_EQ(outcome.entries, (QList<BuiltinOutcome::Entry>{{EntryType::output, f.message}}));
    }
    // quotes and escapes name one file with a blank, for cat and sed alike
    for (const auto &line : {u"cat \"with space/inner.txt\""_qs, u"cat 'with space/inner.txt'"_qs,
                             u"cat with\\ space/inner.txt"_qs}) {
        // The argument parser feeds the viewer here as a typed line would; exit code 0 shows that
        // the name came out without its quotes or backslash.
        EXPECT_EQ(fileViewerOutcome(firstFileArgument(line, u"cat"_qs), u"cat"_qs, tree.path(), home).exitCode, 0)
            << line.toStdString();
    }
    EXPECT_EQ(sedFileArgument(u"sed -n 1p 'with space/inner.txt'"_qs), u"with space/inner.txt"_qs);
}

TEST(FileViewer, OnlyRegularFilesAreRead)
{
    FileTree tree;
    const QString fifo = tree.file(u"pipe"_qs);
    // Opening a pipe for reading normally blocks until a writer appears, so a viewer that opened
    // it first and looked at its type later would hang the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(tree.file(u"sock"_qs));
    // The struct was zeroed, so copying at most one byte less than the array leaves the closing
    // zero in place.
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    // bind creates the socket file under that path. No listen is needed, since just the type of
    // the file matters.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    // A pipe without a writer and a socket are refused at once, never waited on.
    for (const auto &[name, kind] : {std::pair{u"pipe"_qs, u"a named pipe"_qs}, std::pair{u"sock"_qs, u"a socket"_qs}}) {
        const auto outcome = fileViewerOutcome(name, u"cat"_qs, tree.path(), tree.path());
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.entries.value(0).content,
                  u"cat: "_qs + tree.file(name) + u": is "_qs + kind
                      + u"; only regular files are shown (run `command cat` to read it)\n"_qs);
    }
    ::close(sock);
    // A device goes to the real program: it is no 10 MB editable file.
    const auto zero = fileViewerOutcome(u"/dev/zero"_qs, u"cat"_qs, tree.path(), tree.path());
    // This flag asks the caller to run the real command; the outcome then carries no entries of
    // its own, which would show up beside the program's output.
    EXPECT_TRUE(zero.runProgram);
    EXPECT_TRUE(zero.entries.isEmpty());
}

TEST(FileViewer, AHugeFileIsCutAndReadOnly)
{
    FileTree tree;
    // Over the limit, with a three-byte character across the cut.
    QByteArray bytes(fileViewerByteLimit - 1, 'a');
    // The sign takes three bytes and starts one byte before the limit, so the cut falls after its
    // first byte. The broken character must be left out, and not shown as U+FFFD, which leaves
    // limit - 1 characters.
    bytes += "€ tail\n";
    tree.write(u"huge.log"_qs, bytes);
    const auto outcome = fileViewerOutcome(u"huge.log"_qs, u"cat"_qs, tree.path(), tree.path());
    EXPECT_EQ(outcome.exitCode, 0);
    ASSERT_EQ(outcome.entries.size(), 2);
    const auto data = card<FileViewerData>(outcome, EntryType::fileViewerUI);
    EXPECT_EQ(data.content.size(), fileViewerByteLimit - 1);
    // The size is that of the whole file, not of the part shown: limit - 1 plus 9 bytes, so 8 over
    // the limit.
    EXPECT_EQ(data.fileSize, bytes.size());
    // Saving the shortened text would throw away the rest of the file, so editing is off.
    EXPECT_TRUE(data.isReadOnly);
    EXPECT_EQ(outcome.entries[1].content,
              u"cat: "_qs + tree.file(u"huge.log"_qs) + u": only the first 10 MB of %1 bytes are shown (read-only)\n"_qs.arg(bytes.size()));
}

TEST(FileViewer, TextThatIsNotUtf8IsShownReadOnly)
{
    FileTree tree;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString content;
    };
    // Each bad byte gets a U+FFFD of its own: the three bytes of the surrogate give three, the two
    // of the overlong form two. The literal is split before "b" because b is a hex digit and would
    // be read as part of the \x80 escape.
    const Case cases[] = {
        {"latin1.txt", QByteArray("caf\xe9\nna\xefve\n"), u"caf\uFFFD\nna\uFFFDve\n"_qs},
        {"surrogate.txt", QByteArray("a\xed\xa0\x80" "b"), u"a\uFFFD\uFFFD\uFFFDb"_qs}, // an encoded surrogate
        {"overlong.txt", QByteArray("\xc0\xafx"), u"\uFFFD\uFFFDx"_qs},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        tree.write(name, c.bytes);
        const auto outcome = fileViewerOutcome(name, u"cat"_qs, tree.path(), tree.path());
        EXPECT_EQ(outcome.exitCode, 0) << c.name;
        // The card comes first and the note that explains it second; the check of entries[1] below
        // relies on this order.
        ASSERT_EQ(outcome.entries.size(), 2) << c.name;
        const auto data = card<FileViewerData>(outcome, EntryType::fileViewerUI);
        EXPECT_EQ(data.content, c.content) << c.name;
        EXPECT_TRUE(data.isReadOnly) << c.name;
        EXPECT_EQ(data.fileSize, c.bytes.size());
        EXPECT_EQ(outcome.entries[1].content,
                  u"cat: "_qs + tree.file(name)
                      + u": not valid UTF-8 text; shown read-only, with \uFFFD for the bytes that are not, so that no "
                        "save can change them\n"_qs)
            << c.name;
    }
}

TEST(GrepOutput, PatternsFilesAndLineNumbers)
{
    const QString cur = u"/w"_qs;
    struct Case
    {
        QString command;
        QString output;
        QString pattern;
        QStringList rows; // file path | line number | content
        qint64 searchedFiles;
    };
    // The command helps to read the output: with one file and no -H there is no file field, so
    // "key: foo" stays whole. A line number is taken when the field is a number, otherwise it is
    // 0: "./p:x:y" gives the text x:y. The 2 after -A is its value, so the pattern in that row is
    // x. Lines without the expected file field are skipped, and color codes are removed before the
    // fields are split.
    const Case cases[] = {
        {u"grep -rn needle ."_qs, u"./a.txt:3:the needle\nsrc/b.c:12:a:b\n"_qs, u"needle"_qs,
         {u"/w/./a.txt|3|the needle"_qs, u"/w/src/b.c|12|a:b"_qs}, 2},
        // one file without -H: grep prints no file field
        {u"grep foo notes.txt"_qs, u"foo bar\nkey: foo\n"_qs, u"foo"_qs,
         {u"/w/notes.txt|0|foo bar"_qs, u"/w/notes.txt|0|key: foo"_qs}, 1},
        {u"grep -n foo /abs/notes.txt"_qs, u"7:foo: x\n"_qs, u"foo"_qs, {u"/abs/notes.txt|7|foo: x"_qs}, 1},
        {u"grep -e foo notes.txt"_qs, u"foo\n"_qs, u"foo"_qs, {u"/w/notes.txt|0|foo"_qs}, 1},
        {u"grep -H 'two words' notes.txt"_qs, u"notes.txt:two words\n"_qs, u"two words"_qs, {u"/w/notes.txt|0|two words"_qs}, 1},
        {u"grep -A 2 \"x\" a b"_qs, u"a:x:1\nb:y\n"_qs, u"x"_qs, {u"/w/a|0|x:1"_qs, u"/w/b|0|y"_qs}, 2},
        {u"grep -rn x:y ."_qs, u"./p:x:y\nno colon line\n"_qs, u"x:y"_qs, {u"/w/./p|0|x:y"_qs}, 1},
        {u"grep --color=always -Hn z f"_qs, u"\x1b[35mf\x1b[m:\x1b[32m4\x1b[m:\x1b[01;31mz\x1b[m\n"_qs, u"z"_qs,
         {u"/w/f|4|z"_qs}, 1},
        {u"grep -rn nothing ."_qs, u""_qs, u"nothing"_qs, {}, 0},
    };
    for (const auto &c : cases) {
        const auto data = parseGrepOutput(c.output, c.command, cur);
        EXPECT_EQ(data.command, c.command);
        EXPECT_EQ(data.pattern, c.pattern) << c.command.toStdString();
        // Each match is joined into one string, so a single comparison covers the number, the
        // order and the fields of the matches.
        QStringList rows;
        for (const auto &m : data.results)
            rows << m.filePath + u'|' + QString::number(m.lineNumber) + u'|' + m.lineContent;
        EXPECT_EQ(rows, c.rows) << c.command.toStdString();
        EXPECT_EQ(data.totalMatches, c.rows.size());
        // The number of different files in the output, so a search without a match gives 0.
        EXPECT_EQ(data.searchedFiles, c.searchedFiles) << c.command.toStdString();
        // The parser sees no real exit status and derives grep's usual one: 0 with matches, 1
        // without.
        EXPECT_EQ(data.exitCode, c.rows.isEmpty() ? 1 : 0);
    }
    EXPECT_EQ(parseGrepOutput(u"./a/b.txt:1:x\n"_qs, u"grep -rn x ."_qs, cur).results.value(0).fileName, u"b.txt"_qs);
}

TEST(FindOutput, SearchPathAndItems)
{
    FileTree tree;
    struct Case
    {
        QString command;
        QString searchPath;
    };
    // The path is the first operand as typed, after leading options such as -L. Where an
    // expression or nothing follows find, the current folder is used.
    const Case cases[] = {
        {u"find . -name x"_qs, u"."_qs},
        {u"find -name x"_qs, tree.path()},
        {u"find -L src -type f"_qs, u"src"_qs},
        {u"find \\( -name a \\)"_qs, tree.path()},
        {u"find"_qs, tree.path()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseFindOutput({}, c.command, tree.path()).searchPath, c.searchPath) << c.command.toStdString();

    // Five lines, the last without a line break. The blank one is dropped and the other four
    // become items, the message of find among them at index 2.
    const auto data = parseFindOutput(u"./notes.txt\n  \n./sub\nfind: ‘x’: Permission denied\n"_qs + tree.file(u"broken"_qs),
                                      u"find ."_qs, tree.path());
    ASSERT_EQ(data.totalCount, 4);
    // The folder and the printed path are joined without tidying up the "./" between them.
    EXPECT_EQ(data.results[0].path, tree.path() + u"/./notes.txt"_qs);
    EXPECT_EQ(data.results[0].name, u"notes.txt"_qs);
    // The output holds nothing but paths; size, date and kind are read from disk, which is why
    // this test needs a real tree.
    EXPECT_EQ(data.results[0].size, 18);
    EXPECT_EQ(data.results[0].modifiedDate, Date::fromDateTime(FileTree::fixedTime()));
    EXPECT_TRUE(data.results[1].isDirectory);
    EXPECT_EQ(data.results[3].name, u"broken"_qs);
    EXPECT_FALSE(data.results[3].isDirectory);
    // The target of this link is gone, so it has no size and is no folder, yet it stays in the
    // list.
    EXPECT_EQ(data.results[3].size, 0);
}

TEST(LsofRequest, ArgumentsOfATypedLine)
{
    const QStringList defaults{u"-i"_qs, u"-n"_qs, u"-P"_qs, u"-s"_qs, u"TCP:LISTEN"_qs};
    EXPECT_EQ(lsofRequest(u"lsof"_qs), (LsofRequest{defaults, std::nullopt, {}}));
    // "-i tcp" is answered with the same default list of listening TCP sockets as a bare lsof.
    EXPECT_EQ(lsofRequest(u"lsof -i tcp"_qs), (LsofRequest{defaults, std::nullopt, {}}));
    // A bare ":3000" gets the -i it needs, and the port is also returned by itself, apart from the
    // arguments.
    EXPECT_EQ(lsofRequest(u"lsof :3000"_qs),
              (LsofRequest{{u"-i"_qs, u":3000"_qs, u"-n"_qs, u"-P"_qs}, u"3000"_qs, {}}));
    EXPECT_EQ(lsofRequest(u"lsof -i :http"_qs).arguments, (QStringList{u"-i"_qs, u":http"_qs, u"-n"_qs, u"-P"_qs}));
    EXPECT_EQ(lsofRequest(u"lsof -c node"_qs).arguments, (QStringList{u"-c"_qs, u"node"_qs, u"-n"_qs, u"-P"_qs}));
    // -n and -P are added just where they were not typed: -n is there already, so -P alone is
    // appended.
    EXPECT_EQ(lsofRequest(u"lsof -n -c node"_qs).arguments, (QStringList{u"-n"_qs, u"-c"_qs, u"node"_qs, u"-P"_qs}));
    const auto bad = lsofRequest(u"lsof :-x"_qs);
    // An invalid port leaves the arguments empty and sets the error, so the text -x doesn't end up
    // as an option of lsof.
    EXPECT_TRUE(bad.arguments.isEmpty());
    EXPECT_EQ(bad.error, u"lsof: invalid port: -x\n"_qs);
}

TEST(FileViewer, FolderAndOpenActions)
{
    FileTree tree;
    TerminalViewModel tab{ShellSession(tree.path())};
    QList<QUrl> opened;
    // Takes the place of the real opener, so no desktop program is started; returning true reports
    // that the opening worked.
    tab.urlOpener = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    openFile(tab, tree.file(u"notes.txt"_qs));
    // The line number can't travel in the URL, so it shows up in the tab's message and nowhere
    // else.
    openFile(tab, tree.file(u"with space/inner.txt"_qs), 12);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(tree.file(u"notes.txt"_qs)),
                                   QUrl::fromLocalFile(tree.file(u"with space/inner.txt"_qs))}));

    // The folder doesn't exist: this call takes the path without a check, so a caller that needs
    // one must make it before.
    setCurrentDirectory(tab, u"/not/checked"_qs);
    EXPECT_EQ(tab.currentPath(), u"/not/checked"_qs);
    ASSERT_EQ(tab.session().size(), 3);
    EXPECT_EQ(tab.session().history()[0].content, u"Opening: "_qs + tree.file(u"notes.txt"_qs) + u'\n');
    EXPECT_EQ(tab.session().history()[1].content, u"Opening: "_qs + tree.file(u"with space/inner.txt"_qs) + u" (line 12)\n"_qs);
    EXPECT_EQ(tab.session().history()[2].content, u"→ /not/checked\n"_qs);
}

TEST(SearchCommands, InterruptEndsTheSearchChild)
{
    FileTree tree;
    TerminalViewModel tab{ShellSession(tree.path())};
    // A search through the whole root runs long enough to be interrupted; /proc is left out.
    tab.updateInput(u"grep -r zzz-never-found / --exclude-dir=proc"_qs);
    tab.executeCurrentInput();
    // The condition is constantly false, so waitUntil just turns the event loop for 300 ms and
    // isCommandRunning decides the assertion.
    ASSERT_TRUE(Pemrox::Test::waitUntil([] { return false; }, 300) || tab.isCommandRunning());
    tab.interruptCurrentCommand();
    // The exit code is set at once by the interrupt, without waiting for the child to end.
    EXPECT_EQ(tab.session().history().front().exitCode, 130);
    // the card follows once the child is gone
    ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return tab.session().history().back().type == EntryType::grepResultsUI; }));
    // Checked again because the late card comes with the child's own end, which must not replace
    // the 130.
    EXPECT_EQ(tab.session().history().front().exitCode, 130);
}

TEST(ListDirectory, ANameThatIsNotUtf8IsShownAndKeepsItsBytes)
{
    FileTree tree;
    const QByteArray folder = QFile::encodeName(tree.path());
    // The system call takes the name as raw bytes. A QString path would be encoded on its way to
    // the system and could not produce a lone \xE9.
    const int fd = ::open((folder + "/caf\xE9.txt").constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "12345", 5), 5);
    ::close(fd);
    // A folder as well as a file, since the kind and the icon must also be found through the real
    // bytes.
    ASSERT_EQ(::mkdir((folder + "/dir\xFF").constData(), 0700), 0);

    const auto data = card<FileListData>(listDirectoryOutcome(u"ls"_qs, tree.path(), tree.path()), EntryType::fileListUI);
    EXPECT_TRUE(names(data).contains(u"caf\uFFFD.txt"_qs)) << qPrintable(names(data).join(u", "_qs));
    EXPECT_TRUE(names(data).contains(u"dir\uFFFD"_qs));
    for (const auto &file : data.files) {
        if (file.name == u"caf\uFFFD.txt") {
            EXPECT_EQ(file.size, 5);
            EXPECT_FALSE(file.isDirectory);
            // Stops the test before the optional is dereferenced below. The shown name can't be
            // turned back into bytes, so this field is what still leads to the file.
            ASSERT_TRUE(file.nativePath);
            // The bytes of the real name, as a file URL carries them.
            EXPECT_EQ(QByteArray::fromPercentEncoding(file.nativePath->toLatin1()), folder + "/caf\xE9.txt");
            EXPECT_EQ(QUrl::fromEncoded("file://" + file.nativePath->toLatin1()).scheme(), u"file"_qs);
        }
        if (file.name == u"dir\uFFFD") {
            // No entry is really called by the shown name, so this can be true just if the folder
            // was looked up by its bytes.
            EXPECT_TRUE(file.isDirectory);
            EXPECT_EQ(file.icon, u"folder.fill"_qs);
        }
    }
}
