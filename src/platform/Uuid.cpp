#include "platform/Uuid.h"

#include <QRandomGenerator>

namespace Pemrox {

QString newUuidText()
{
    // A version 4 UUID from the process's seeded generator: no system call per id.
    quint32 words[4];
    QRandomGenerator::global()->fillRange(words);
    auto *bytes = reinterpret_cast<unsigned char *>(words);
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static constexpr char hex[] = "0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    QChar *out = text.data();
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[o++] = u'-';
        out[o++] = QLatin1Char(hex[bytes[i] >> 4]);
        out[o++] = QLatin1Char(hex[bytes[i] & 0x0F]);
    }
    return text;
}

bool isUuidText(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace Pemrox
