// The readers of ps, lsof, /proc and lspci text on arbitrary input: no crash,
// no hang, and what they give is sane (a CPU's busy time within its total,
// rows with a process id, a GPU name that is never empty). The first byte
// picks the reader.
#include "platform/ProcessIdentity.h"
#include "system/ProcessMonitor.h"
#include "system/SystemMonitor.h"

#include <cstdint>
#include <cstdlib>

using namespace Pemrox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 7) {
    case 0:
        for (const ProcessInformation &row : parsePsOutput(text, 50)) {
            if (row.pid.isEmpty())
                std::abort();
        }
        break;
    case 1: {
        const auto rows = parseLsofOutput(text);
        if (parseLsofOutput(text, 3).size() > qMin<qsizetype>(rows.size(), 3))
            std::abort();
        for (int port : {22, 80, 5353})
            (void)listenerProcessIds(rows, port);
        break;
    }
    case 2:
        if (const auto times = parseProcStat(text); times && times->busy > times->total)
            std::abort();
        break;
    case 3: {
        const MemoryFigures memory = parseMemInfo(text);
        (void)memory;
        (void)parseCpuModel(text);
        break;
    }
    case 4:
        if (parseLspciGpu(text).isEmpty())
            std::abort();
        break;
    case 5:
        (void)osPrettyName(text);
        (void)gpuCoreCount(text);
        (void)localPortOfConnection(text);
        break;
    default:
        if (const auto identity = parseProcessStat(1, bytes); identity && identity->pid != 1)
            std::abort();
        break;
    }
    return 0;
}
