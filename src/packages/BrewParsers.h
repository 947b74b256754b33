#pragma once

#include "session/PackageRecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace Pemrox {

// Pure parsers of Homebrew's output: the standard output of one run in, a
// record out. They never fail; text they do not recognise adds nothing.
// `success` of a BrewResultData is left false: the runner sets it from the
// exit code.

// The text split at line feeds, each line trimmed, empty lines dropped.
QStringList splitOutputLines(const QString &text);

BrewResultData parseBrewUpdateOutput(const QString &text);
BrewResultData parseBrewUpgradeOutput(const QString &text);
BrewResultData parseBrewCleanupOutput(const QString &text);
BrewResultData parseBrewInstallOutput(const QString &text);
BrewResultData parseBrewUninstallOutput(const QString &text);
// The parser of an operation word ("update", "upgrade", "install",
// "uninstall"; anything else is a cleanup).
BrewResultData parseBrewOperationOutput(const QString &operation, const QString &text);

// The status a chunk of a running brew command sets: its first "==>" line
// without the arrows, or nothing when the chunk has none.
std::optional<QString> brewPhaseStatus(const QString &chunk);

// The rows of one "brew info --json=v2" output; both lists empty when it is
// not a JSON object. error, when given, gets the JSON error text.
std::pair<QList<BrewInstalledPackage>, QList<BrewInstalledCask>> parseBrewInfoJSON(const QString &text,
                                                                                  QString *error = nullptr);
std::optional<BrewInstalledPackage> parseInstalledFormula(const QJsonObject &object);
std::optional<BrewInstalledCask> parseInstalledCask(const QJsonObject &object);

// The first "app" name of a cask's artifacts: the first non-empty object
// whose "app" is a list of texts decides (an empty list gives none).
std::optional<QString> caskAppName(const QJsonObject &cask);

} // namespace Pemrox
