// Text with escape sequences into attributed text: the chunked parallel
// parse must equal the serial parse, and the runs must cover the text.
#include "shell/AnsiParser.h"
#include "shell/GPUAcceleratedAnsiParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static GPUAcceleratedAnsiParser parallel;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    AnsiParser serial;
    const AttributedText expected = serial.parseAnsi(text);
    qsizetype covered = 0;
    for (std::size_t i = 0; i < expected.runs.size(); ++i) {
        const AttributedRun &run = expected.runs[i];
        if (run.start != covered || run.length <= 0)
            std::abort();
        if (i > 0 && expected.runs[i - 1].attributes == run.attributes)
            std::abort();
        covered += run.length;
    }
    if (covered != expected.text.size() || expected.text.size() > text.size())
        std::abort();
    if (!(parallel.parseInParallel(text) == expected))
        std::abort();
    return 0;
}
