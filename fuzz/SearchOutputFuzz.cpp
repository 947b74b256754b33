// The grep and find output readers on arbitrary text: no crash, no hang, and
// the records they give encode.
#include "session/RecordCodec.h"
#include "terminal/SearchCommands.h"

#include "FuzzInput.h"

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto input = Fuzz::pickedText(data, size);
    if (!input)
        return 0;
    const QString &text = input->text;
    switch (input->pick % 3) {
    case 0:
        if (!encodeRecord(parseGrepOutput(text, u"grep -rn TODO ."_qs, u"/tmp/work"_qs)))
            std::abort();
        break;
    case 1:
        if (!encodeRecord(parseFindOutput(text, u"find . -name '*.txt'"_qs, u"/tmp/work"_qs)))
            std::abort();
        break;
    default:
        (void)withoutEscapeSequences(text);
        (void)lsofRequest(text);
        break;
    }
    return 0;
}
