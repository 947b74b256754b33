/*
 * Pins the text checks that decide whether generated code may run. usesShellOrProcess() looks for
 * ways to start programs, checkCodePermissions() returns the first refusal message for the toggles
 * that are off, and checkGeneratedCode() combines both over the code as sent and as normalized.
 * The fixture writes toggles to a temporary settings file and reads them back as a CodePermissions
 * value, which is then passed to the checks. The tables compare whole messages, so both the
 * wording and the order of the checks are fixed here.
 */
#include "ai/CodePermissionChecks.h"
#include "appearance/AppSettings.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Pemrox;

namespace {

// Full message texts, compared exactly. Several calls share one message, for example
// createDirectory and mkdir both give A, so a changed wording affects many cases at once.
const QString A = u"Permission denied: 'Create Files or Folders' is disabled. Code attempts to create a directory."_qs;
const QString B = u"Permission denied: 'Create Files or Folders' is disabled. Code attempts to create a file."_qs;
const QString C = u"Permission denied: 'Create Files or Folders' is disabled. Code attempts to copy items."_qs;
const QString D =
    u"Permission denied: 'Create Files or Folders' is disabled. Code attempts to move items (requires create permission)."_qs;
const QString E = u"Permission denied: 'Delete Files or Folders' is disabled. Code attempts to remove a file or directory."_qs;
const QString F = u"Permission denied: 'Delete Files or Folders' is disabled. Code attempts to trash a file or directory."_qs;
const QString G = u"Permission denied: 'Create Files or Folders' is disabled. Code attempts to write data to disk."_qs;
const QString H = u"Permission denied: 'Network Access' is disabled. Code attempts to use URLSession."_qs;
const QString N = u"Permission denied: 'Network Access' is disabled. Code attempts to use the network."_qs;

// The toggles as the app stores them, in a temporary settings file.
struct CodePermissionChecksTest : ::testing::Test
{
    // The order of these three matters: the store's path comes from the directory and the settings
    // refer to the store, so each must exist before the next and is destroyed after it.
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/settings.json"_qs};
    AppSettings settings{store};

    // Writes all four toggles on each call, so nothing carries over from the previous case in a
    // table. Scripts stay off unless a test asks for them, and the result is read back through the
    // settings instead of being filled in directly.
    CodePermissions permissions(bool create, bool remove, bool network, bool execute = false)
    {
        settings.setCreateFilesOrFolders(create);
        settings.setDeleteFilesOrFolders(remove);
        settings.setNetwork(network);
        settings.setExecuteScripts(execute);
        return CodePermissions::from(settings);
    }
};

} // namespace

// The defaults are written down twice, in the settings and in the struct. The settings file does
// not exist yet in the new directory, so from() yields the settings' own defaults. Fields are
// compared one by one; a new toggle needs its own line here to be covered.
TEST(CodePermissionsDefaults, MatchTheSettings)
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/settings.json"_qs};
    AppSettings settings{store};
    const CodePermissions fromSettings = CodePermissions::from(settings);
    const CodePermissions defaults;
    EXPECT_EQ(fromSettings.createFilesOrFolders, defaults.createFilesOrFolders);
    EXPECT_EQ(fromSettings.deleteFilesOrFolders, defaults.deleteFilesOrFolders);
    EXPECT_EQ(fromSettings.network, defaults.network);
    EXPECT_EQ(fromSettings.executeScripts, defaults.executeScripts);
}

// Matching is on the text and is case-sensitive: Process( counts, process( and SHELL( do not. A
// call name may be followed by a blank before its parenthesis and may have a module prefix, as in
// Glibc.system(cmd), but it must not be the tail or the start of a longer name, as in ecosystem(1)
// or forkLift(3).
TEST(UsesShellOrProcess, Cases)
{
    struct Case
    {
        const char *name;
        QString code;
        bool uses;
    };
    // A tool name counts when a quote stands before it, not when it is loose in a comment. The
    // words are not understood, so print("good morning") counts as a use although it starts
    // nothing. Helper-library calls such as openApp are listed by name, because their text shows
    // no Process() or shell().
    const Case cases[] = {
        {"shell call", u"let out = shell(\"ls\")"_qs, true},
        {"shell with blank", u"shell (\"ls\")"_qs, true},
        {"Process()", u"let p = Process()"_qs, true},
        {"ProcessInfo alone", u"print(ProcessInfo.processInfo.hostName)"_qs, false},
        {"lower-case process(", u"process(x)"_qs, false},
        {"upper-case SHELL(", u"SHELL(x)"_qs, false},
        {"quote name blank", u"run(\"git status\")"_qs, true},
        {"quote name quote", u"args = [\"npm\"]"_qs, true},
        {"paren quote name", u"print(\"good morning\")"_qs, true},
        {"tool name in a comment", u"// uses git here"_qs, false},
        {"last tool name", u"x = \"pnpm\""_qs, true},
        {"empty", QString(), false},
        // Helper-library calls that run processes.
        {"openApp helper", u"openApp(\"Safari\")"_qs, true},
        {"killProcess helper", u"killProcess(pid: 12)"_qs, true},
        // C library calls that start programs or find functions by name.
        {"system()", u"system(\"ls\")"_qs, true},
        {"Glibc.system()", u"_ = Glibc.system(cmd)"_qs, true},
        {"popen", u"let f = popen(cmd, \"r\")"_qs, true},
        {"posix_spawn", u"posix_spawn(&pid, path, nil, nil, argv, envp)"_qs, true},
        {"posix_spawnp with a blank", u"posix_spawnp (&pid, name, nil, nil, argv, nil)"_qs, true},
        {"execv", u"execv(path, argv)"_qs, true},
        {"execvp", u"execvp(name, argv)"_qs, true},
        {"fork", u"let pid = fork()"_qs, true},
        {"dlsym", u"let f = dlsym(handle, name)"_qs, true},
        {"dlopen", u"dlopen(nil, RTLD_NOW)"_qs, true},
        {"longer names are not the call", u"ecosystem(1); mySystem(2); forkLift(3)"_qs, false},
        {"a name without a call", u"// the system works"_qs, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(usesShellOrProcess(c.code), c.uses) << c.name;
}

// When several checks apply, their fixed order decides the message, not the position in the code:
// data.write(to: u) followed by createFile gives B, because the create group is tested before
// writing, and URLSession after browserClick still gives H.
TEST_F(CodePermissionChecksTest, MessagesInTheirOrder)
{
    struct Case
    {
        const char *name;
        QString code;
        bool create, remove, network;
        // No value means that nothing was refused, which differs from an empty message.
        std::optional<QString> message;
    };
    // Unlike the shell check, these ignore case. The folded text "removeitem" contains "moveitem",
    // so with create off removeItem gives the move message D, and only with create on does the
    // delete check give E. For fopen the mode decides: "w", "a" and "r+" count as writing, "r"
    // passes. A plain remove(path) is a deletion, while list.remove(at: 0) is a collection call
    // and passes. An address in a string is no network use by itself, nor is the word browser in a
    // comment.
    const Case cases[] = {
        {"createDirectory", u"try fm.createDirectory(atPath: p, withIntermediateDirectories: true)"_qs, false, true, true, A},
        {"createFile", u"fm.createFile(atPath: p, contents: nil)"_qs, false, true, true, B},
        {"copyItem", u"try fm.copyItem(atPath: a, toPath: b)"_qs, false, true, true, C},
        {"moveItem", u"try fm.moveItem(atPath: a, toPath: b)"_qs, false, true, true, D},
        {"removeItem with create off is D", u"try fm.removeItem(atPath: p)"_qs, false, false, true, D},
        {"removeItem with create on", u"try fm.removeItem(atPath: p)"_qs, true, false, true, E},
        {"trashItem", u"try fm.trashItem(at: u, resultingItemURL: nil)"_qs, true, false, true, F},
        {"write(to:)", u"try data.write(to: url)"_qs, false, true, true, G},
        {"write(toFile:) folds", u"try s.write(toFile: p, atomically: true, encoding: .utf8)"_qs, false, true, true, G},
        {"URLSession", u"URLSession.shared.dataTask(with: u)"_qs, true, true, false, H},
        {"URL literal only", u"let u = URL(string: \"https://example.com\")"_qs, true, true, false, std::nullopt},
        {"case folded", u"FM.CREATEDIRECTORY(x)"_qs, false, true, true, A},
        {"create group before write", u"data.write(to: u); fm.createFile(atPath: p)"_qs, false, true, true, B},
        {"all on", u"fm.removeItem(x); URLSession.shared; data.write(to: u)"_qs, true, true, true, std::nullopt},
        {"empty", QString(), false, false, false, std::nullopt},
        // Helper-library calls hide the words above.
        {"deleteFiles helper", u"deleteFiles(matching: \"*.tmp\")"_qs, true, false, true, E},
        {"emptyTrash helper", u"emptyTrash()"_qs, true, false, true, E},
        {"cleanEmptyFolders helper", u"cleanEmptyFolders(in: p)"_qs, true, false, true, E},
        {"translateText helper", u"translateText(t, targetLanguage: \"de\")"_qs, true, true, false, N},
        {"translateTexts helper", u"translateTexts(list, targetLanguage: \"de\")"_qs, true, true, false, N},
        {"translateFile helper", u"translateFile(p, targetLanguage: \"de\")"_qs, true, true, false, N},
        {"launchBrowser helper", u"launchBrowser()"_qs, true, true, false, N},
        {"browser call", u"browserNavigate(to: \"https://x.org\")"_qs, true, true, false, N},
        {"browser word is no call", u"// open the browser later"_qs, true, true, false, std::nullopt},
        {"URLSession before helpers", u"browserClick(\"a\"); URLSession.shared"_qs, true, true, false, H},
        {"helpers with network on", u"browserNavigate(to: u); translateText(t)"_qs, true, true, true, std::nullopt},
        // C library and Foundation calls.
        {"fopen for writing", u"let f = fopen(path, \"w\")"_qs, false, true, true, G},
        {"fopen for appending", u"let f = fopen(path, \"a\")"_qs, false, true, true, G},
        {"fopen for update", u"let f = fopen(path, \"r+\")"_qs, false, true, true, G},
        {"fopen for reading", u"let f = fopen(path, \"r\")"_qs, false, true, true, std::nullopt},
        {"FileHandle for writing", u"FileHandle(forWritingAtPath: p)"_qs, false, true, true, G},
        {"FileHandle for writing to", u"try FileHandle(forWritingTo: url)"_qs, false, true, true, G},
        {"FileHandle for updating", u"FileHandle(forUpdatingAtPath: p)"_qs, false, true, true, G},
        {"open with O_CREAT", u"open(path, O_WRONLY | O_CREAT, 0o644)"_qs, false, true, true, G},
        {"mkdir", u"mkdir(path, 0o755)"_qs, false, true, true, A},
        {"creat", u"creat(path, 0o644)"_qs, false, true, true, B},
        {"rename", u"rename(old, new)"_qs, false, true, true, D},
        {"unlink", u"unlink(path)"_qs, true, false, true, E},
        {"Glibc.unlink", u"Glibc.unlink(path)"_qs, true, false, true, E},
        {"rmdir", u"rmdir(path)"_qs, true, false, true, E},
        {"C remove", u"remove(path)"_qs, true, false, true, E},
        {"a collection's remove is no deletion", u"list.remove(at: 0); set.remove(x)"_qs, true, false, true,
         std::nullopt},
        {"socket", u"let fd = socket(AF_INET, Int32(SOCK_STREAM.rawValue), 0)"_qs, true, true, false, N},
        {"getaddrinfo", u"getaddrinfo(host, nil, &hints, &res)"_qs, true, true, false, N},
        {"WebSocket is no socket() call", u"let w = WebSocket(url)"_qs, true, true, false, std::nullopt},
        {"C calls with their permissions on", u"unlink(p); rename(a, b); socket(1, 2, 0); fopen(p, \"w\")"_qs,
         true, true, true, std::nullopt},
    };
    for (const Case &c : cases) {
        // The toggles are set anew for each row, so rows can be added or moved without affecting
        // one another.
        EXPECT_EQ(checkCodePermissions(c.code, permissions(c.create, c.remove, c.network)), c.message) << c.name;
    }
}

// The same code is refused and then accepted once the network toggle is on, so a result must not
// be remembered per code text.
TEST_F(CodePermissionChecksTest, ReadsTheTogglesAtEveryCall)
{
    const QString code = u"URLSession.shared"_qs;
    EXPECT_EQ(checkCodePermissions(code, permissions(true, true, false)), H);
    EXPECT_EQ(checkCodePermissions(code, permissions(true, true, true)), std::nullopt);
}

TEST_F(CodePermissionChecksTest, VerdictChecksSentAndNormalizedCode)
{
    // Joining the broken literal (with one blank) forms "shell (" only in the normalized text.
    const QString joinedShell = u"let s = \"shell\n(\""_qs;
    // A blank between the name and the parenthesis would match, but a line break does not, so the
    // code as sent passes this check. The next step shows that the verdict must also look at the
    // normalized form.
    EXPECT_FALSE(usesShellOrProcess(joinedShell));
    EXPECT_EQ(checkGeneratedCode(joinedShell, permissions(true, false, false)).refusal,
              CodeVerdict::Refusal::executeScripts);
    // With scripts on, the same code is allowed even though delete and network are off, so the
    // refusal above came from the script toggle alone.
    EXPECT_TRUE(checkGeneratedCode(joinedShell, permissions(true, false, false, true)).allowed());

    // A refusal of the sent code stands even when the normalized code would pass.
    EXPECT_EQ(checkGeneratedCode(u"// Step 1: URLSession"_qs, permissions(true, false, false)).message, H);
    // The counterpart to the refusals: harmless code passes with delete, network and scripts all
    // off.
    EXPECT_TRUE(checkGeneratedCode(u"print(1)"_qs, permissions(true, false, false)).allowed());
}
