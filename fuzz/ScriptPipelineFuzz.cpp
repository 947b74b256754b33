// The generated-code pipeline on arbitrary text: the normalizer, the literal
// table interception and the checks. No crash, and every input ends within the
// match limits.
#include "ai/CodePermissionChecks.h"
#include "ai/DisplayCallInterception.h"
#include "ai/Regex.h"
#include "ai/SwiftCodeNormalizer.h"
#include "ai/SwiftScriptAssembly.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        Pemrox::setRegexDiagnosticSink({});
        return true;
    }();
    (void)quiet;
    const QString code = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString normalized = Pemrox::normalizeSwiftCode(code);
    const Pemrox::Interception interception = Pemrox::interceptDisplayCalls(normalized);
    for (const auto &call : interception.calls)
        (void)Pemrox::interceptedTable(call);
    (void)Pemrox::hasExecutableCode(interception.code);
    (void)Pemrox::checkGeneratedCode(code, Pemrox::CodePermissions{});
    (void)Pemrox::selectLibrarySections(normalized);
    return 0;
}
