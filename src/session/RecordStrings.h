#pragma once

// A JSON string in a record's text read the way the record reader takes it,
// for readers that take a long string straight from the text.

#include "platform/HexDigit.h"

#include <QStringView>

namespace Pemrox {

// The end (after its closing quote) of the JSON string whose opening quote
// is at from, as the record's reader takes it: no control character, only
// the usual escapes, surrogates in pairs; -1 otherwise. latin1 tells whether it unescapes to
// Latin-1 only, length how long it unescapes to.
qsizetype strictStringEnd(QStringView text, qsizetype from, bool &latin1, qsizetype &length);

// The string strictStringEnd read, unescaped into out (length units).
template<class Out>
void unescapeStrict(QStringView text, qsizetype from, Out *out)
{
    qsizetype p = from + 1;
    qsizetype at = 0;
    for (;;) {
        const char16_t c = text[p].unicode();
        if (c == u'"')
            return;
        if (c != u'\\') {
            out[at++] = Out(c);
            ++p;
            continue;
        }
        const char16_t e = text[p + 1].unicode();
        switch (e) {
        case u'b': out[at++] = Out(u'\b'); break;
        case u'f': out[at++] = Out(u'\f'); break;
        case u'n': out[at++] = Out(u'\n'); break;
        case u'r': out[at++] = Out(u'\r'); break;
        case u't': out[at++] = Out(u'\t'); break;
        case u'u': {
            int unit = 0;
            for (qsizetype i = p + 2; i < p + 6; ++i)
                unit = unit * 16 + hexDigitValue(text[i].unicode());
            out[at++] = Out(unit);
            p += 4;
            break;
        }
        default: out[at++] = Out(e); break;
        }
        p += 2;
    }
}

} // namespace Pemrox
