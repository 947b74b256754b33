#pragma once

#include "session/PackageRecords.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace Pemrox {

// The pure steps of a package install's progress card (npm, pnpm, bun,
// yarn, pip, pip3, uv): the first record, the phase a chunk of output
// shows, the closing summary and the final record.

// The package-manager word of an install line ("npm" when it has none) and
// its first record: "Starting..." at 0.05.
std::pair<QString, InstallProgressData> firstInstallProgress(const QString &line);

struct InstallPhase
{
    QString status;
    double progress = 0;
};
// The first phase row the lower-cased chunk matches, or none.
std::optional<InstallPhase> installProgressPhase(const QString &chunk);
// The record after a chunk: the phase's status, progress never lower. False
// when the chunk matches no phase (the record is left as it was).
bool applyInstallChunk(InstallProgressData &record, const QString &chunk);

// The closing summary line of the whole output: npm, yarn and pnpm report
// "added ... package", pip "Successfully installed"; none for the others.
std::optional<QString> installSummary(const QString &packageManager, const QString &output);

// The record once the install ended: status, full progress, complete, the
// summary and the exit code.
void finishInstallProgress(InstallProgressData &record, std::int32_t exitCode, const QString &output);

// The last lines of standard error (at most count), for a failed install.
QString lastLines(const QString &text, int count);

} // namespace Pemrox
