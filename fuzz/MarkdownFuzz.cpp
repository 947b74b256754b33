// The markdown block parser on arbitrary text: no crash, no hang.
#include "session/Markdown.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto blocks = Pemrox::parseMarkdownBlocks(text);
    (void)blocks;
    return 0;
}
