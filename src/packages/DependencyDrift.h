#pragma once

#include "packages/DriftRows.h"
#include "session/DriftRecords.h"
#include "tab/TabContext.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

namespace Pemrox {

class ShellEnvironmentCache;

// The report of "npm outdated --json": the whole text, else the cut from the
// first "{" or "[" to the last matching closer. None when neither decodes.
std::optional<QMap<QString, NpmOutdatedEntry>> parseNpmOutdated(const QString &text);
std::optional<QByteArray> extractJSONPayload(const QString &text);

// "npm" and its outdated command when the folder holds a package.json.
std::optional<std::pair<QString, QString>> detectPackageManager(const QString &folder);

// The result record of a check; readable is false when the text held no report.
DependencyDriftData buildDependencyDriftData(const QString &output, const QString &projectPath,
                                             const QString &command, const QString &packageManager,
                                             bool *readable = nullptr);
// "3 drift(s) detected" or "All dependencies are up-to-date".
QString driftStatusText(qsizetype count);

// The names npm accepts for existing packages (an optional @scope/, capitals
// as in JSONStream, at most 214 characters), none that starts with "-".
bool isValidNpmPackageName(const QString &name);
// The update line of one package by manager name, the name quoted as one word;
// none for swift and gradle, whose updates name no package.
std::optional<QString> dependencyUpdateCommand(const QString &packageManager, const QString &package);

// The drift check of one tab and its Quick Update All. The tab's object is
// made on first use and lives as long as the tab.
//
// - run: one dependencyDriftUI entry from detecting through running and
//   parsing to the result (exit 0). No package.json: one output line, exit 1.
//   npm missing or no report in its output: the entry becomes an error
//   entry, exit 1, and the last result stays. Ctrl+C: 130, nothing written.
// - quickUpdateAll: updates the packages of one card in that card's project
//   folder, writing into that card's entry. Updates go through
//   DependencyManager (one at a time per folder, three at once overall); after
//   each successful npm update the outdated report is read again for the
//   items' real versions (a package no longer listed is at its latest).
class DependencyDrift final : public QObject
{
    Q_OBJECT

public:
    static DependencyDrift &of(TabContext &tab, ShellEnvironmentCache *cache = nullptr);

    void run(const CommandRun &run);
    void quickUpdateAll(const QString &entryId, const DependencyDriftData &record);

    const std::optional<QString> &entryId() const { return m_entryId; }
    const std::optional<DependencyDriftData> &lastData() const { return m_last; }

    static inline const QString noPackageJson = QStringLiteral("No package.json found in the current directory.\n");
    static inline const QString noManager = QStringLiteral("No supported package manager found in this workspace.\n");
    static inline const QString nothingToUpdate = QStringLiteral("No dependency drift detected to update.\n");

private:
    DependencyDrift(TabContext &tab, ShellEnvironmentCache &cache);
    void write(const QString &id, const DependencyDriftData &record);

    TabContext &m_tab;
    ShellEnvironmentCache &m_cache;
    std::optional<QString> m_entryId;
    std::optional<DependencyDriftData> m_last;
};

} // namespace Pemrox
