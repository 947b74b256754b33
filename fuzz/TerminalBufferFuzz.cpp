// Terminal bytes into the screen model: the input is cut into batches where
// the first byte says, each decoded as the pseudo-terminal reader does; the
// published text must parse, and the model must stay within its bounds.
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
    if (size == 0)
        return 0;
    const std::size_t batch = 1 + data[0] % 64;
    TerminalBuffer buffer;
    for (std::size_t at = 1; at < size; at += batch) {
        const std::size_t length = std::min(batch, size - at);
        buffer.processOutput(QString::fromUtf8(reinterpret_cast<const char *>(data + at), qsizetype(length)));
        if (buffer.lineCount() > TerminalBuffer::maxLines || buffer.cursorRow() < 0 || buffer.cursorCol() < 0)
            std::abort();
    }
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
