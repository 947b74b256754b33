// The markdown block parser on arbitrary text: no crash, no hang, and a text
// parsed on from a document of its beginning (as a streamed reply is) gives
// the blocks of a parse of its own.
#include "session/Markdown.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace Pemrox;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto blocks = parseMarkdownBlocks(text);
    // The first byte picks where the earlier text ends.
    const qsizetype cut = size > 0 ? text.size() * data[0] / 255 : 0;
    const MarkdownDocument earlier(EntryText::compact(text.left(cut)));
    if (earlier.blocks() != parseMarkdownBlocks(text.left(cut)))
        std::abort();
    const MarkdownDocument whole(EntryText::compact(text));
    if (whole.blocks() != blocks)
        std::abort();
    return 0;
}
