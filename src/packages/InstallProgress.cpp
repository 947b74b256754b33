/*
 * Derives the state of an install's progress card from the command line, the output chunks and the
 * exit code. The caller keeps one record: firstInstallProgress creates it, applyInstallChunk
 * advances it with each chunk, and finishInstallProgress overwrites its outcome at the end.
 */
#include "packages/InstallProgress.h"

#include <QStringList>

#include <algorithm>

namespace Pemrox {

std::pair<QString, InstallProgressData> firstInstallProgress(const QString &line)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    const QString manager = words.isEmpty() ? u"npm"_qs : words.first();
    InstallProgressData data;
    data.command = line;
    data.packageManager = manager;
    data.status = u"Starting..."_qs;
    data.progress = 0.05;
    data.isComplete = false;
    return {manager, data};
}

std::optional<InstallPhase> installProgressPhase(const QString &chunk)
{
    const QString c = chunk.toLower();
    // The rows are tried in order, so a chunk that shows several phases takes the first: "resolved
    // 5, downloaded 3" gives 0.2, not 0.4.
    if (c.contains(u"resolv") || c.contains(u"collecting"))
        return InstallPhase{u"Resolving dependencies..."_qs, 0.2};
    if (c.contains(u"fetch") || c.contains(u"download"))
        return InstallPhase{u"Downloading packages..."_qs, 0.4};
    if (c.contains(u"link"))
        return InstallPhase{u"Linking dependencies..."_qs, 0.7};
    // Must stay above the general "install" row, which matches this text too and would give 0.6.
    if (c.contains(u"installing collected packages"))
        return InstallPhase{u"Installing packages..."_qs, 0.8};
    // The exclusions let "Successfully installed" fall through to its own row below and keep an
    // echoed "pip install" from counting as a phase.
    if (c.contains(u"install") && !c.contains(u"successfully") && !c.contains(u"pip install"))
        return InstallPhase{u"Installing..."_qs, 0.6};
    if (c.contains(u"building"))
        return InstallPhase{u"Building..."_qs, 0.8};
    if (c.contains(u"audit"))
        return InstallPhase{u"Running audit..."_qs, 0.9};
    if (c.contains(u"successfully installed"))
        return InstallPhase{u"Finalizing..."_qs, 0.95};
    return std::nullopt;
}

bool applyInstallChunk(InstallProgressData &record, const QString &chunk)
{
    const auto phase = installProgressPhase(chunk);
    if (!phase)
        return false;
    record.status = phase->status;
    // The status follows the latest chunk while progress keeps its maximum: a download chunk after
    // 0.8 shows "Downloading packages..." still at 0.8.
    record.progress = std::max(record.progress.value_or(0), phase->progress);
    return true;
}

std::optional<QString> installSummary(const QString &packageManager, const QString &output)
{
    const bool nodeManager = packageManager.contains(u"npm") || packageManager.contains(u"yarn")
        || packageManager.contains(u"pnpm");
    const bool pip = !nodeManager && packageManager.contains(u"pip");
    if (!nodeManager && !pip)
        return std::nullopt;
    const QStringList lines = output.split(u'\n');
    // Searched from the end, so the last matching line wins.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const bool matches = nodeManager ? it->contains(u"added ") && it->contains(u"package")
                                         : it->contains(u"Successfully installed");
        if (matches)
            return it->trimmed();
    }
    return std::nullopt;
}

void finishInstallProgress(InstallProgressData &record, std::int32_t exitCode, const QString &output)
{
    record.summary = installSummary(record.packageManager, output);
    record.status = exitCode == 0 ? u"Completed successfully"_qs : u"Failed with error "_qs + QString::number(exitCode);
    // A failed install ends at full progress too; the status and the exit code tell the two apart.
    record.progress = 1.0;
    record.isComplete = true;
    record.exitCode = exitCode;
}

QString lastLines(const QString &text, int count)
{
    QStringList lines = text.split(u'\n');
    // Blank lines at the end go first so that they don't use up the count.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(u'\n');
}

} // namespace Pemrox
