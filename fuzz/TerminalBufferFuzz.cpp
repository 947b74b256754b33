// Terminal bytes into the screen model: the input is cut into batches where
// the first byte says, fed as bytes or as decoded text (the second byte
// says), on a screen size the third byte picks; the published text must
// parse, the screen update must cover the screen, and the model must stay
// within its bounds.
#include "shell/AnsiParser.h"
#include "shell/TerminalBuffer.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t batch = 1 + data[0] % 64;
    const bool asBytes = data[1] & 1;
    TerminalBuffer buffer;
    if (data[2] & 1)
        buffer.resize(1 + data[2] % 7, 1 + data[2] / 7 % 13);
    const auto inBounds = [&] {
        return buffer.lineCount() <= TerminalBuffer::maxLines + buffer.rows() && buffer.cursorRow() >= 0
               && buffer.cursorRow() < buffer.rows() && buffer.cursorCol() >= 0
               && buffer.cursorCol() < buffer.columns();
    };
    for (std::size_t at = 3; at < size; at += batch) {
        const std::size_t length = std::min(batch, size - at);
        const auto *piece = reinterpret_cast<const char *>(data + at);
        if (asBytes)
            buffer.processBytes(QByteArrayView(piece, qsizetype(length)));
        else
            buffer.processOutput(QString::fromUtf8(piece, qsizetype(length)));
        if (!inBounds())
            std::abort();
        if (data[at] == 0x7F)
            buffer.resize(1 + data[at - 1] % 50, 1 + data[at - 2] % 150);
    }
    bool painted = true;
    buffer.onScreenUpdate = [&](const TerminalScreenUpdate &update) {
        painted = update.fullRefresh && int(update.changedRows.size()) == buffer.rows();
    };
    buffer.publishNow(); // the first publish paints every row
    if (!painted || !inBounds())
        std::abort();
    AnsiParser parser;
    const AttributedText parsed = parser.parseAnsi(buffer.bufferContent());
    qsizetype covered = 0;
    for (const AttributedRun &run : parsed.runs) {
        if (run.start != covered || run.length <= 0)
            std::abort();
        covered += run.length;
    }
    if (covered != parsed.text.size())
        std::abort();
    return 0;
}
