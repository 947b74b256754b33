// The built-in commands end to end through the headless driver, on a real
// folder tree: the entry types and texts a tab records for each line.
#include "session/FileRecords.h"
#include "session/ProcessRecords.h"

#include "DecodedRecord.h"
#include "FileTreeFixture.h"
#include "Tabctl.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Pemrox;
using Pemrox::Test::FileTree;

namespace {

using Entry = Pemrox::Test::TabctlEntry;
using Pemrox::Test::byCommand;

// Runs tabctl in folder on the lines; the recorded entries. Runs the event
// loop while it waits, so a server of the test process keeps answering.
QList<Entry> tabctl(const QString &folder, const QStringList &lines)
{
    auto run = Pemrox::Test::tabctlIn(folder, lines);
    run.serveEvents = true;
    return Pemrox::Test::runTabctl(run).entries;
}

template<class Record>
Record decoded(const Entry &entry)
{
    return Pemrox::Test::decodedRecord<Record>(entry.content);
}

QStringList fileNames(const FileListData &data)
{
    QStringList names;
    for (const auto &f : data.files)
        names << f.name;
    // Sorted, so the checks don't depend on the order in which the folder was read. Capitals sort
    // before small letters.
    names.sort();
    return names;
}

// A TCP socket listening on 127.0.0.1 at a port of the kernel's choice.
struct Listener
{
    // Close-on-exec matters here: a child program that inherited the socket would be a second
    // holder of the port and spoil the count of one process.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port = 0;

    explicit Listener(bool listening = true)
    {
        // The port stays 0 in the zeroed address, which asks the kernel for a free one;
        // getsockname then writes the chosen port back into the same struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // A step that fails skips the ones after it. ADD_FAILURE marks the test as failed without
        // returning, which suits a constructor, where the ASSERT macros can't be used.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0
            || (listening && ::listen(fd, 1) != 0))
            ADD_FAILURE() << "no loopback socket";
        port = ntohs(address.sin_port);
    }
    // The port stays taken until here, so a Listener must live as long as the test relies on its
    // number.
    ~Listener() { ::close(fd); }
};

} // namespace

TEST(BuiltinCommands, FoldersThroughTheTab)
{
    FileTree tree;
    // The lines run one after the other in the same tab, so each cd decides where the next line
    // starts. A group holds the entries of one line: element 0 is the command with its exit code
    // and working path, and what it printed follows. The && line counts as one group, which makes
    // nine.
    const auto groups = byCommand(tabctl(tree.path(), {u"ls"_qs, u"ls -la"_qs, u"cd sub"_qs, u"ls"_qs, u"cd .."_qs,
                                                        u"cd nope"_qs, u"cd with\\ space"_qs, u"pwd"_qs,
                                                        u"cd .. && cd sub && ls"_qs}));
    ASSERT_EQ(groups.size(), 9);

    ASSERT_EQ(groups[0].size(), 2);
    EXPECT_EQ(groups[0][0].exitCode, 0);
    EXPECT_EQ(groups[0][1].type, "fileListUI");
    EXPECT_EQ(fileNames(decoded<FileListData>(groups[0][1])),
              (QStringList{u"broken"_qs, u"notes.txt"_qs, u"report.PDF"_qs, u"sub"_qs, u"with space"_qs}))
        << "the dangling link is listed too";
    EXPECT_TRUE(fileNames(decoded<FileListData>(groups[1][1])).contains(u".hidden"_qs));

    EXPECT_EQ(groups[2].size(), 1); // cd appends nothing
    // The working path recorded with a command is the folder it was started in, here the one the
    // cd before it went to.
    EXPECT_EQ(groups[3][0].workingPath, tree.file(u"sub"_qs));
    EXPECT_EQ(decoded<FileListData>(groups[3][1]).currentPath, tree.file(u"sub"_qs));
    // "cd .." has brought the tab back to the root of the tree. The error names the full path
    // although a relative one was typed.
    EXPECT_EQ(groups[5][0].workingPath, tree.path());
    EXPECT_EQ(groups[5][0].exitCode, 1);
    EXPECT_EQ(groups[5][1].content, u"cd: no such file or directory: "_qs + tree.file(u"nope"_qs) + u'\n');
    // The failed cd left the folder unchanged, or "with space" would not have been found from
    // there.
    EXPECT_EQ(groups[7][1].content, tree.file(u"with space"_qs) + u'\n');
    // a chain goes on after a built-in that completes while being dispatched
    ASSERT_EQ(groups[8].size(), 2);
    EXPECT_EQ(groups[8][0].exitCode, 0);
    // The chain starts in "with space", so its last ls lists sub only if both cd steps took effect
    // before it. They add no entries, which leaves the command and one card.
    EXPECT_EQ(decoded<FileListData>(groups[8][1]).currentPath, tree.file(u"sub"_qs));
}

TEST(BuiltinCommands, ViewerThroughTheTab)
{
    FileTree tree;
    // \xe9 is é in Latin-1; followed by a line break it is no complete UTF-8 sequence.
    tree.write(u"latin1.txt"_qs, "caf\xe9\n");
    // The length is given because the data holds zero bytes; without it QByteArray would stop at
    // the first one and keep 8 of the 17 bytes.
    tree.write(u"image.bin"_qs, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff", 17));
    const auto groups = byCommand(tabctl(tree.path(), {u"cat notes.txt"_qs, u"cat report.PDF"_qs, u"cat missing.txt"_qs,
                                                        u"cat sub"_qs, u"sed -n 1p \"with space/inner.txt\""_qs,
                                                        u"cat latin1.txt"_qs, u"cat image.bin"_qs}));
    ASSERT_EQ(groups.size(), 7);
    const auto text = decoded<FileViewerData>(groups[0][1]);
    EXPECT_EQ(groups[0][1].type, "fileViewerUI");
    EXPECT_EQ(text.content, u"hello word\nsecond\n"_qs);
    // The text ends with a line break, and the empty piece after it counts: two breaks give three
    // lines.
    EXPECT_EQ(text.lineCount, 3);

    EXPECT_EQ(groups[1][1].type, "pdfViewerUI");
    EXPECT_EQ(decoded<PDFViewerData>(groups[1][1]).pageCount, 2);

    EXPECT_EQ(groups[2][0].exitCode, 1);
    EXPECT_EQ(groups[2][1].content, u"cat: "_qs + tree.file(u"missing.txt"_qs) + u": No such file or directory\n"_qs);
    EXPECT_EQ(groups[3][1].content, u"cat: "_qs + tree.file(u"sub"_qs) + u": Is a directory\n"_qs);
    // The quoted path with a blank arrives as one file name, and a sed line that only prints gets
    // a viewer card just as cat does.
    EXPECT_EQ(decoded<FileViewerData>(groups[4][1]).fileName, u"inner.txt"_qs);

    // Text in another encoding is shown read-only with the reason; a binary file is refused.
    ASSERT_EQ(groups[5].size(), 3);
    EXPECT_EQ(groups[5][0].exitCode, 0);
    const auto latin1 = decoded<FileViewerData>(groups[5][1]);
    EXPECT_EQ(latin1.content, u"caf\uFFFD\n"_qs);
    EXPECT_TRUE(latin1.isReadOnly);
    EXPECT_TRUE(groups[5][2].content.startsWith(u"cat: "_qs + tree.file(u"latin1.txt"_qs) + u": not valid UTF-8 text; shown read-only"_qs))
        << groups[5][2].content.toStdString();
    // Two entries against three for the Latin-1 file: a refusal leaves the command and its error,
    // with no card.
    ASSERT_EQ(groups[6].size(), 2);
    EXPECT_EQ(groups[6][0].exitCode, 1);
    EXPECT_EQ(groups[6][1].content, u"cat: "_qs + tree.file(u"image.bin"_qs)
                                        + u": The file couldn’t be opened because it isn’t valid UTF-8 text.\n"_qs);
}

TEST(BuiltinCommands, SearchesThroughTheTab)
{
    FileTree tree;
    const auto groups = byCommand(
        tabctl(tree.path(), {u"grep -rn word ."_qs, u"find . -name '*.txt'"_qs, u"grep word nope.txt"_qs}));
    ASSERT_EQ(groups.size(), 3);

    EXPECT_EQ(groups[0][0].exitCode, 0);
    const auto grep = decoded<GrepResultData>(groups[0][1]);
    EXPECT_EQ(grep.pattern, u"word"_qs);
    EXPECT_EQ(grep.totalMatches, 2);
    // Taken from grep's output, so this is the number of files with a match, not of files that
    // were looked at.
    EXPECT_EQ(grep.searchedFiles, 2);
    for (const auto &m : grep.results) {
        EXPECT_EQ(m.lineNumber, 1);
        EXPECT_TRUE(m.lineContent.contains(u"word"_qs));
    }

    const auto find = decoded<FindResultData>(groups[1][1]);
    // The path is kept as typed, not made absolute.
    EXPECT_EQ(find.searchPath, u"."_qs);
    QStringList found;
    for (const auto &item : find.results)
        found << item.name;
    // find promises no order, so the names are sorted before the comparison.
    found.sort();
    EXPECT_EQ(found, (QStringList{u"inner.txt"_qs, u"notes.txt"_qs}));

    // standard error is shown as output, the card stays empty, the status is grep's
    ASSERT_EQ(groups[2].size(), 3);
    // grep uses 2 for an error such as a missing file, and 1 for a search without a match.
    EXPECT_EQ(groups[2][0].exitCode, 2);
    EXPECT_EQ(groups[2][1].type, "output");
    EXPECT_TRUE(groups[2][1].content.contains(u"nope.txt: No such file or directory"_qs));
    EXPECT_TRUE(decoded<GrepResultData>(groups[2][2]).results.isEmpty());
}

TEST(BuiltinCommands, PortsThroughTheTab)
{
    // Both sockets belong to the test process and stay open to the end of the test, so the port
    // found must be reported with this process's own pid.
    const Listener server;
    const QString port = QString::number(server.port);
    const Listener bound(false); // bound, not listening: nothing is listed
    const QString freePort = QString::number(bound.port);

    FileTree tree;
    const auto groups = byCommand(tabctl(tree.path(), {u"lsof :"_qs + port, u"lsof :"_qs + freePort}));
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0][0].exitCode, 0);
    ASSERT_EQ(groups[0][1].type, "processListUI");
    const auto items = decodeRecord<QList<ProcessDisplayItem>>(groups[0][1].content);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->front().pid, QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(items->front().ports, QStringList{port});
    EXPECT_EQ(items->front().node, u"TCP"_qs);

    // An empty result is no error: the line still ends with 0 and a message.
    EXPECT_EQ(groups[1][0].exitCode, 0);
    // The hint about other users' sockets is for users without root rights only.
    const QString hint = ::geteuid() == 0 ? QString() : u"Without root rights only your own processes are visible.\n"_qs;
    EXPECT_EQ(groups[1][1].content, u"No processes found on port "_qs + freePort + u".\n"_qs + hint);
}

TEST(BuiltinCommands, LinesTheShellMustRunGoToTheRealProgram)
{
    FileTree tree;
    tree.write(u"b.txt"_qs, "bee\n");
    // Editing in place, a redirect, a pipe and a semicolon go beyond what a viewer or list card
    // can show. The order counts: the first line changes notes.txt, and the second must join the
    // changed text.
    const auto groups = byCommand(tabctl(tree.path(), {u"sed -i s/hello/bye/ notes.txt"_qs, u"cat notes.txt b.txt > joined.txt"_qs,
                                                        u"ls -l | head -n 1"_qs, u"git status; echo after"_qs,
                                                        u"echo git log --graph"_qs}));
    ASSERT_EQ(groups.size(), 5);
    EXPECT_EQ(tree.read(u"notes.txt"_qs), "bye word\nsecond\n");
    EXPECT_EQ(tree.read(u"joined.txt"_qs), "bye word\nsecond\nbee\n");
    // Plain output and not a file list card, although the line begins with ls.
    EXPECT_EQ(groups[2][1].type, "output");
    EXPECT_TRUE(groups[2][1].content.startsWith(u"total"_qs));
    // The output may come in several entries, so it is put together first. What git status says
    // about this folder is left open; the check is that the command after the semicolon ran.
    QString statusOutput;
    for (const auto &e : groups[3])
        statusOutput += e.type == "output" ? e.content : QString();
    EXPECT_TRUE(statusOutput.contains(u"after\n"_qs));
    // git stands here as an argument of echo and must come out as text.
    EXPECT_EQ(groups[4][1].content, u"git log --graph\n"_qs);
}
