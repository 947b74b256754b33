/*
 * Checks package names against the accepted grammar and turns checked names into shell text.
 */
#include "packages/BrewNames.h"

#include "shell/ShellQuote.h"

namespace Pemrox {

bool isValidBrewName(const QString &name)
{
    // A leading "-" would make brew read the name as an option.
    if (name.isEmpty() || name.startsWith(u'-'))
        return false;
    // Empty parts are kept, so "a//b" and "a/" fail below; "user/tap/name" gives the three parts
    // allowed.
    const QStringList parts = name.split(u'/');
    if (parts.size() > 3)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty())
            return false;
        // Explicit ASCII ranges keep out the letters and digits of other scripts.
        for (const QChar c : part) {
            const char16_t u = c.unicode();
            const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                || u == u'@' || u == u'+' || u == u'.' || u == u'_' || u == u'-';
            if (!allowed)
                return false;
        }
    }
    return true;
}

QString quotedBrewNames(const QStringList &names)
{
    QStringList words;
    words.reserve(names.size());
    for (const QString &name : names)
        words << shellQuote(name);
    return words.join(u' ');
}

} // namespace Pemrox
