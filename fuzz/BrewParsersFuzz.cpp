// The Homebrew output readers on arbitrary text: no crash, no hang, and the
// records they give encode. The first byte picks the reader.
#include "packages/BrewNames.h"
#include "packages/BrewParsers.h"
#include "packages/BrewService.h"
#include "packages/InstallProgress.h"

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The picking byte is left out of the text. Bytes that are not valid UTF-8 become replacement
    // characters, so the readers still get a well-formed string.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    static const char *const operations[] = {"update", "upgrade", "cleanup", "install", "uninstall"};
    // A first byte of 14 gives 5, the info JSON. Picks 0 to 4 index operations directly, so a new
    // operation also moves the 5 below, the case numbers and this 9.
    const int pick = data[0] % 9;
    if (pick < 5) {
        if (!encodeRecord(parseBrewOperationOutput(QString::fromLatin1(operations[pick]), text)))
            std::abort();
        return 0;
    }
    switch (pick) {
    case 5: {
        const auto [packages, casks] = parseBrewInfoJSON(text);
        if (!encodeRecord(BrewListData{packages, casks, packages.size() + casks.size()}))
            std::abort();
        break;
    }
    case 6:
        // The same text is read with the flag off and on; no result is a valid outcome, but a
        // result must encode.
        for (const auto &detail : {BrewService::parseInfoJSON(text, false), BrewService::parseInfoJSON(text, true)}) {
            if (detail && !encodeRecord(*detail))
                std::abort();
        }
        break;
    case 7:
        for (const auto &result : BrewService::parseSearchOutput(text, {}))
            if (result.name.isEmpty())
                std::abort();
        break;
    default: {
        for (const QString &name : splitOutputLines(text)) {
            // A name that passes the check is one harmless word once quoted.
            if (isValidBrewName(name) && (name.startsWith(u'-') || name.contains(u' ') || name.contains(u'\'')))
                std::abort();
        }
        // The text serves as first output, as a further chunk and as the final output, so the
        // record is encoded after going through all three steps.
        InstallProgressData record = firstInstallProgress(text).second;
        applyInstallChunk(record, text);
        brewPhaseStatus(text);
        finishInstallProgress(record, 1, text);
        if (!encodeRecord(record))
            std::abort();
        break;
    }
    }
    return 0;
}
