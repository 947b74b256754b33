// The readers of the captured login environment (env -0 style output, alias
// and function listings) on arbitrary text: no crash, no hang, no empty name.
#include "shell/ShellEnvironmentCache.h"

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
    case 0: {
        const EnvironmentMap environment = ShellEnvironmentCache::parseEnvironment(text);
        if (environment.contains(QString()))
            std::abort();
        break;
    }
    case 1:
        if (ShellEnvironmentCache::parseAliases(text).contains(QString()))
            std::abort();
        break;
    default:
        if (ShellEnvironmentCache::parseFunctions(text).contains(QString()))
            std::abort();
        break;
    }
    return 0;
}
