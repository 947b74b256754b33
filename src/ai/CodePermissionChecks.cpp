#include "ai/CodePermissionChecks.h"

#include "ai/SwiftCodeNormalizer.h"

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

const QString createDisabled = u"Permission denied: 'Create Files or Folders' is disabled. Code attempts to "_qs;
const QString deleteDisabled = u"Permission denied: 'Delete Files or Folders' is disabled. Code attempts to "_qs;
const QString networkDisabled = u"Permission denied: 'Network Access' is disabled. Code attempts to "_qs;

struct Denial
{
    const char16_t *needle;
    const char16_t *what;
};

std::optional<QString> firstHit(const QString &lower, const QString &prefix, std::initializer_list<Denial> denials)
{
    for (const Denial &denial : denials) {
        if (lower.contains(QStringView(denial.needle)))
            return prefix + QString::fromUtf16(denial.what);
    }
    return std::nullopt;
}

// A call of any browser automation helper: "browser", identifier characters, "(".
bool callsBrowserHelper(const QString &lower)
{
    const auto isIdentifier = [](QChar c) { return c.isLetterOrNumber() || c == u'_'; };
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
    if (code.contains(u"shell(") || code.contains(u"shell (") || code.contains(u"Process("))
        return true;
    for (const char16_t *tool : toolNames) {
        const QString name = QString::fromUtf16(tool);
        if (code.contains(u'"' + name + u' ') || code.contains(u'"' + name + u'"') || code.contains(u"(\""_qs + name))
            return true;
    }
    for (const char16_t *helper : processHelpers) {
        if (code.contains(QStringView(helper)))
            return true;
    }
    return false;
}

std::optional<QString> checkCodePermissions(const QString &code, const CodePermissions &permissions)
{
    const QString lower = code.toLower();
    if (!permissions.createFilesOrFolders) {
        if (auto denial = firstHit(lower, createDisabled,
                                   {{u"createdirectory", u"create a directory."},
                                    {u"createfile", u"create a file."},
                                    {u"copyitem", u"copy items."},
                                    {u"moveitem", u"move items (requires create permission)."}}))
            return denial;
    }
    if (!permissions.deleteFilesOrFolders) {
        if (auto denial = firstHit(lower, deleteDisabled,
                                   {{u"removeitem", u"remove a file or directory."},
                                    {u"trashitem", u"trash a file or directory."},
                                    {u"deletefiles(", u"remove a file or directory."},
                                    {u"emptytrash(", u"remove a file or directory."},
                                    {u"cleanemptyfolders(", u"remove a file or directory."}}))
            return denial;
    }
    if (!permissions.createFilesOrFolders) {
        if (auto denial = firstHit(lower, createDisabled,
                                   {{u".write(to:", u"write data to disk."}, {u".write(tofile:", u"write data to disk."}}))
            return denial;
    }
    if (!permissions.network) {
        if (auto denial = firstHit(lower, networkDisabled,
                                   {{u"urlsession", u"use URLSession."},
                                    {u"translatetext(", u"use the network."},
                                    {u"translatetexts(", u"use the network."},
                                    {u"translatefile(", u"use the network."},
                                    {u"launchbrowser(", u"use the network."}}))
            return denial;
        if (callsBrowserHelper(lower))
            return networkDisabled + u"use the network."_qs;
    }
    return std::nullopt;
}

CodeVerdict checkGeneratedCode(const QString &code, const CodePermissions &permissions)
{
    const QString normalized = normalizeSwiftCode(code);
    if (!permissions.executeScripts && (usesShellOrProcess(code) || usesShellOrProcess(normalized)))
        return {CodeVerdict::Refusal::executeScripts, {}};
    for (const QString *text : {&code, &normalized}) {
        if (auto denial = checkCodePermissions(*text, permissions))
            return {CodeVerdict::Refusal::permission, *denial};
    }
    return {};
}

} // namespace Pemrox
