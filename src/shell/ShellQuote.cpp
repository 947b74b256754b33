/*
 * Makes text safe to splice into a shell command.
 */
#include "shell/ShellQuote.h"

namespace Pemrox {

QString shellQuote(const QString &text)
{
    QString quoted = text;
    // Close, escaped quote, reopen: it's becomes it'\''s.
    quoted.replace(u'\'', u"'\\''"_qs);
    return u'\'' + quoted + u'\'';
}

} // namespace Pemrox
