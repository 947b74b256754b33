#include "platform/SystemInfo.h"

#include <sys/utsname.h>

#include <cstring>

namespace Pemrox::SystemInfo {

QString machineArchitecture()
{
    struct utsname name {};
    if (uname(&name) != 0)
        return {};
    return QString::fromUtf8(name.machine, qsizetype(strnlen(name.machine, sizeof name.machine)));
}

} // namespace Pemrox::SystemInfo
