/*
 * Builds brew command lines for one package, refusing invalid names before any text is joined.
 */
#include "packages/BrewPackageLines.h"

#include "packages/BrewNames.h"
#include "shell/ShellQuote.h"

namespace Pemrox {

QString brewShellWord(const QString &name)
{
    // An empty name counts as not plain: unquoted, it would vanish from the line instead of
    // staying an empty word.
    const bool plain = !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'@'
            || u == u'+' || u == u'.' || u == u'_' || u == u'-' || u == u'/' || u == u':' || u == u'=' || u == u',';
    });
    return plain ? name : shellQuote(name);
}

std::optional<QString> brewPackageLine(const QString &prefix, const QString &name, BrewPackageType type)
{
    if (!isValidBrewName(name))
        return std::nullopt;
    // The prefix must end with a blank: "brew install " with the cask "vlc" gives "brew install
    // --cask vlc".
    return prefix + (type == BrewPackageType::cask ? u"--cask "_qs : QString()) + brewShellWord(name);
}

std::optional<QString> brewUpgradeLine(const QString &name)
{
    if (!isValidBrewName(name))
        return std::nullopt;
    return u"brew upgrade "_qs + brewShellWord(name);
}

} // namespace Pemrox
