#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Pemrox {

// Decodes a byte stream that arrives in arbitrary pieces (pipe or terminal
// reads) as UTF-8. A multi-byte character cut at the end of one piece is kept
// and completed by the next, so no read is lost; bytes that can never form a
// character become U+FFFD. Used by CommandExecutor and PTYProcess, one decoder
// per stream.
class Utf8StreamDecoder final
{
public:
    // The text of every complete character received so far and not yet returned.
    QString decode(QByteArrayView bytes);
    // The end of the stream: a tail that never completed becomes U+FFFD.
    QString finish();

    bool hasPendingBytes() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
};

} // namespace Pemrox
