/*
 * Decides from the text of a generated script alone whether the permission toggles let it run.
 * checkGeneratedCode normalizes the code, asks usesShellOrProcess about both texts when script
 * execution is off, then runs checkCodePermissions over the text as sent and over the normalized
 * one; the first refusal ends the search. Nothing is parsed: the tests are substring searches and
 * callOf, a small scan for a name followed by an opening parenthesis. No state is kept beyond
 * constant tables and message prefixes, so the order of the tests decides which message comes
 * back.
 */
#include "ai/CodePermissionChecks.h"

#include "ai/SwiftCodeNormalizer.h"

#include <algorithm>
#include <initializer_list>

namespace Pemrox {

namespace {

constexpr const char16_t *toolNames[] = {
    u"brew", u"npm",   u"npx",   u"node",  u"bun",    u"bunx",  u"pip",    u"pip3", u"python", u"python3",
    u"git",  u"curl",  u"wget",  u"ruby",  u"gem",    u"cargo", u"rustc",  u"go",   u"swift",  u"swiftc",
    u"make", u"cmake", u"gradle", u"mvn",  u"pod",    u"mint",  u"yarn",   u"pnpm",
};

// Helper-library calls that run processes behind a name the tests above miss.
constexpr const char16_t *processHelpers[] = {u"openApp(", u"killProcess("};

// C library calls that start programs, or reach any function by name.
constexpr const char16_t *processCalls[] = {u"system",  u"popen",  u"posix_spawn", u"posix_spawnp", u"execv",
                                            u"execve",  u"execvp", u"execvpe",     u"execl",        u"execlp",
                                            u"execle",  u"fork",   u"vfork",       u"dlsym",        u"dlopen"};

// The three prefixes end in "to ", so the text put after one has to start with a verb and bring
// its own full stop.
const QString createDisabled = u"Permission denied: 'Create Files or Folders' is disabled. Code attempts to "_qs;
const QString deleteDisabled = u"Permission denied: 'Delete Files or Folders' is disabled. Code attempts to "_qs;
const QString networkDisabled = u"Permission denied: 'Network Access' is disabled. Code attempts to "_qs;

// One row of a firstHit table. The needle is searched in lower-cased text, so one written with a
// capital would never match; what completes the sentence the prefix began.
struct Denial
{
    const char16_t *needle;
    const char16_t *what;
};

// The order of the rows decides, not the position in the script: with copyitem listed before
// moveitem, a script that moves first and copies later still gets "copy items."
std::optional<QString> firstHit(const QString &lower, const QString &prefix, std::initializer_list<Denial> denials)
{
    for (const Denial &denial : denials) {
        if (lower.contains(QStringView(denial.needle)))
            return prefix + QString::fromUtf16(denial.what);
    }
    return std::nullopt;
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// A call of the function name: not part of a longer name (a member call
// "Glibc.system(" counts unless members are excluded), then "(" after blanks.
qsizetype callOf(QStringView text, QStringView name, bool members = true, qsizetype from = 0)
{
    // A rejected occurrence moves the search on by one character. In "filesystem(" the name
    // "system" is found at 4, but the "e" before it makes it part of a longer name.
    for (qsizetype at = text.indexOf(name, from); at >= 0; at = text.indexOf(name, at + 1)) {
        if (at > 0 && (isIdentifierChar(text[at - 1]) || (!members && text[at - 1] == u'.')))
            continue;
        // What follows the name must be the parenthesis: searching "execv" in "execve(" stops at
        // the "e", which is why each variant needs an entry of its own in the tables.
        qsizetype p = at + name.size();
        while (p < text.size() && (text[p] == u' ' || text[p] == u'\t'))
            ++p;
        if (p < text.size() && text[p] == u'(')
            return at;
    }
    return -1;
}

bool callsAny(QStringView text, std::initializer_list<QStringView> names, bool members = true)
{
    return std::any_of(names.begin(), names.end(), [&](QStringView name) { return callOf(text, name, members) >= 0; });
}

// fopen with a mode that writes ("w", "a" or a "+"), up to the end of its line.
bool opensForWriting(QStringView lower)
{
    // Looks at each fopen call in turn, so a first one that only reads does not hide a later one
    // that writes. The mode "r+" is caught by its closing +" pair.
    for (qsizetype at = callOf(lower, u"fopen"); at >= 0; at = callOf(lower, u"fopen", true, at + 1)) {
        // The last line may have no line break; the slice then runs to the end of the text.
        qsizetype end = lower.indexOf(u'\n', at);
        const QStringView call = lower.sliced(at, (end < 0 ? lower.size() : end) - at);
        if (call.contains(u"\"w") || call.contains(u"\"a") || call.contains(u"+\""))
            return true;
    }
    return false;
}

// A call of any browser automation helper: "browser", identifier characters, "(".
bool callsBrowserHelper(const QString &lower)
{
    // Expects lower-cased text. For "browseropen(" the scan starts 7 characters in, the length of
    // "browser", walks over "open" and stops at the parenthesis.
    const auto isIdentifier = isIdentifierChar;
    for (qsizetype at = lower.indexOf(u"browser"); at >= 0; at = lower.indexOf(u"browser", at + 1)) {
        if (at > 0 && isIdentifier(lower[at - 1]))
            continue;
        qsizetype p = at + 7;
        while (p < lower.size() && isIdentifier(lower[p]))
            ++p;
        if (p < lower.size() && lower[p] == u'(')
            return true;
    }
    return false;
}

} // namespace

bool usesShellOrProcess(const QString &code)
{
    // Plain substrings, so a longer name that ends in one of them counts as well.
    if (code.contains(u"shell(") || code.contains(u"shell (") || code.contains(u"Process("))
        return true;
    for (const char16_t *tool : toolNames) {
        const QString name = QString::fromUtf16(tool);
        // A tool name counts only behind a double quote: "git status" hits the first form, "git"
        // alone the second, and ("git-lfs") the third. The bare word git in a comment hits none.
        if (code.contains(u'"' + name + u' ') || code.contains(u'"' + name + u'"') || code.contains(u"(\""_qs + name))
            return true;
    }
    for (const char16_t *helper : processHelpers) {
        if (code.contains(QStringView(helper)))
            return true;
    }
    // These names are ordinary words in part, so they go through callOf: fork( hits, a variable
    // called forkCount does not.
    for (const char16_t *call : processCalls) {
        if (callOf(code, QStringView(call)) >= 0)
            return true;
    }
    return false;
}

// The create toggle is asked twice, with the delete tests in between. With both toggles off, a
// script that removes an item and also writes data is therefore refused with the delete message.
std::optional<QString> checkCodePermissions(const QString &code, const CodePermissions &permissions)
{
    // Lets one lower-case needle cover names of any case, such as O_WRONLY and createDirectory.
    const QString lower = code.toLower();
    if (!permissions.createFilesOrFolders) {
        if (auto denial = firstHit(lower, createDisabled,
                                   {{u"createdirectory", u"create a directory."},
                                    {u"createfile", u"create a file."},
                                    {u"copyitem", u"copy items."},
                                    {u"moveitem", u"move items (requires create permission)."}}))
            return denial;
        if (callsAny(lower, {u"mkdir", u"mkdirat"}))
            return createDisabled + u"create a directory."_qs;
        // A substring test would not do here, since "creat" is part of every "create"; callOf
        // wants the parenthesis right after the name.
        if (callsAny(lower, {u"creat"}))
            return createDisabled + u"create a file."_qs;
        if (callsAny(lower, {u"rename", u"renameat", u"renameat2"}))
            return createDisabled + u"move items (requires create permission)."_qs;
    }
    if (!permissions.deleteFilesOrFolders) {
        // A needle without a parenthesis covers all argument forms: removeitem finds
        // removeItem(at:) and removeItem(atPath:) alike.
        if (auto denial = firstHit(lower, deleteDisabled,
                                   {{u"removeitem", u"remove a file or directory."},
                                    {u"trashitem", u"trash a file or directory."},
                                    {u"deletefiles(", u"remove a file or directory."},
                                    {u"emptytrash(", u"remove a file or directory."},
                                    {u"cleanemptyfolders(", u"remove a file or directory."}}))
            return denial;
        // C's remove(), not a collection's .remove(at:).
        if (callsAny(lower, {u"unlink", u"unlinkat", u"rmdir"}) || callsAny(lower, {u"remove"}, false))
            return deleteDisabled + u"remove a file or directory."_qs;
    }
    if (!permissions.createFilesOrFolders) {
        // The argument labels carry the meaning here: forwritingto: finds FileHandle(forWritingTo:
        // url), while a handle opened with forReadingFrom: passes this table.
        if (auto denial = firstHit(lower, createDisabled,
                                   {{u".write(to:", u"write data to disk."},
                                    {u".write(tofile:", u"write data to disk."},
                                    {u"forwritingatpath:", u"write data to disk."},
                                    {u"forwritingto:", u"write data to disk."},
                                    {u"forupdatingatpath:", u"write data to disk."},
                                    {u"forupdating:", u"write data to disk."},
                                    {u"o_wronly", u"write data to disk."},
                                    {u"o_rdwr", u"write data to disk."},
                                    {u"o_creat", u"write data to disk."}}))
            return denial;
        if (opensForWriting(lower))
            return createDisabled + u"write data to disk."_qs;
    }
    if (!permissions.network) {
        if (auto denial = firstHit(lower, networkDisabled,
                                   {{u"urlsession", u"use URLSession."},
                                    {u"translatetext(", u"use the network."},
                                    {u"translatetexts(", u"use the network."},
                                    {u"translatefile(", u"use the network."},
                                    {u"launchbrowser(", u"use the network."}}))
            return denial;
        if (callsBrowserHelper(lower) || callsAny(lower, {u"socket", u"getaddrinfo", u"gethostbyname"})
            || lower.contains(u"nwconnection"))
            return networkDisabled + u"use the network."_qs;
    }
    return std::nullopt;
}

// Script execution is settled for both texts before any other toggle is read, so a script that
// runs a shell and deletes files gets the executeScripts refusal, with an empty message.
CodeVerdict checkGeneratedCode(const QString &code, const CodePermissions &permissions)
{
    const QString normalized = normalizeSwiftCode(code);
    if (!permissions.executeScripts && (usesShellOrProcess(code) || usesShellOrProcess(normalized)))
        return {CodeVerdict::Refusal::executeScripts, {}};
    // The code as sent goes first, so its message wins when both texts would be refused.
    for (const QString *text : {&code, &normalized}) {
        if (auto denial = checkCodePermissions(*text, permissions))
            return {CodeVerdict::Refusal::permission, *denial};
    }
    return {};
}

} // namespace Pemrox
