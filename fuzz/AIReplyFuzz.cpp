// The reply line functions on arbitrary bodies: no crash, no hang, and a body
// cut into lines at any byte gives the lines of the uncut body.
#include "ai/ReplyLines.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    Pemrox::ReplyLineSplitter whole;
    QList<QByteArray> lines = whole.feed(bytes);
    if (auto rest = whole.finish())
        lines.append(*rest);
    for (const QByteArray &line : lines)
        (void)Pemrox::parseStreamLine(QString::fromUtf8(line));

    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0]) % (bytes.size() + 1);
    Pemrox::ReplyLineSplitter split;
    QList<QByteArray> again = split.feed(bytes.first(cut));
    again += split.feed(bytes.sliced(cut));
    if (auto rest = split.finish())
        again.append(*rest);
    if (again != lines)
        std::abort();

    (void)Pemrox::unescapeReplyText(text);
    const QString reply = Pemrox::collectReplyText(text);
    (void)Pemrox::extractSwiftCode(reply);
    return 0;
}
