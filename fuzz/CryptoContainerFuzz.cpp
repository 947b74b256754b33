// The container plaintext parser on arbitrary bytes: the framing of a file or
// folder and every folder record. No crash, no hang, no unbounded allocation;
// a malformed input is refused with invalidFormat only, and every accepted
// entry path is one that may be recreated below an output folder.
#include "crypto/CryptoContainer.h"

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;
using namespace Pemrox::Crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const PlaintextHeader header = parsePlaintextHeader(bytes, bytes.size());
        if (header.name.isEmpty() || header.name.contains(u'/') || header.payloadOffset > bytes.size())
            std::abort();
        if (header.isFolder) {
            MemorySource source(bytes.sliced(header.payloadOffset));
            FolderPayloadReader reader(source);
            while (const auto record = reader.next()) {
                if (!isSafeEntryPath(record->path))
                    std::abort();
                if (!record->isDirectory)
                    reader.content(record->size, [](const char *, qint64) {});
            }
        }
    } catch (const CryptoError &error) {
        if (error.kind != CryptoError::Kind::invalidFormat)
            std::abort();
    }
    return 0;
}
