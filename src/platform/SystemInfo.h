#pragma once

#include <QString>

namespace Pemrox::SystemInfo {

// The machine hardware name the kernel reports (uname's machine field), for
// example "x86_64" or "aarch64". Empty only if the kernel gives none.
QString machineArchitecture();

// The names of the process's real user and group, for commands that take
// them (install -o USER -g GROUP); the numeric ids as text when the system
// databases have no name.
QString userName();
QString groupName();

} // namespace Pemrox::SystemInfo
