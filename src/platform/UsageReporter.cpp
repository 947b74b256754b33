/*
 * Hands every caller the same reporter, made on first use.
 */
#include "platform/UsageReporter.h"

namespace Pemrox {

UsageReporter &UsageReporter::shared()
{
    static NullUsageReporter reporter;
    return reporter;
}

} // namespace Pemrox
