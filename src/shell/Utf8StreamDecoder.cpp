#include "shell/Utf8StreamDecoder.h"

namespace Pemrox {

namespace {

// The length of the sequence that a lead byte starts; 0 for a byte that cannot lead.
int sequenceLength(unsigned char byte)
{
    if (byte < 0x80)
        return 1;
    if ((byte & 0xE0) == 0xC0)
        return 2;
    if ((byte & 0xF0) == 0xE0)
        return 3;
    if ((byte & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Where the incomplete character at the end of bytes starts, or bytes.size()
// when the bytes end on a character boundary (or on bytes that are invalid anyway).
qsizetype completePrefixLength(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const int length = sequenceLength(byte);
        return length > back ? size - back : size;
    }
    return size;
}

} // namespace

QString Utf8StreamDecoder::decode(QByteArrayView bytes)
{
    if (m_pending.isEmpty()) {
        // The common case: decode straight from the read, keep only a cut tail.
        const qsizetype complete = completePrefixLength(bytes);
        m_pending = bytes.sliced(complete).toByteArray();
        return QString::fromUtf8(bytes.first(complete));
    }
    m_pending.append(bytes.data(), bytes.size());
    const qsizetype complete = completePrefixLength(m_pending);
    QString text = QString::fromUtf8(QByteArrayView(m_pending).first(complete));
    m_pending.remove(0, complete);
    return text;
}

QString Utf8StreamDecoder::finish()
{
    QString text = QString::fromUtf8(m_pending);
    m_pending.clear();
    return text;
}

} // namespace Pemrox
