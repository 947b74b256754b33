/*
 * Asks the operating system afresh on each call for the hardware name and for the process's real
 * user and group; nothing is kept between calls.
 */
#include "platform/SystemInfo.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace Pemrox::SystemInfo {

QString machineArchitecture()
{
    struct utsname name {};
    if (uname(&name) != 0)
        return {};
    // strnlen stops at the array's end, so a field without a terminating zero is not read past.
    return QString::fromUtf8(name.machine, qsizetype(strnlen(name.machine, sizeof name.machine)));
}

QString userName()
{
    const uid_t uid = getuid();
    if (const passwd *entry = getpwuid(uid); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

QString groupName()
{
    const gid_t gid = getgid();
    if (const group *entry = getgrgid(gid); entry && entry->gr_name)
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(gid);
}

} // namespace Pemrox::SystemInfo
