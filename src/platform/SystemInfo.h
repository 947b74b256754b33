#pragma once

#include <QString>

namespace Pemrox::SystemInfo {

// The machine hardware name the kernel reports (uname's machine field), for
// example "x86_64" or "aarch64". Empty only if the kernel gives none.
QString machineArchitecture();

} // namespace Pemrox::SystemInfo
