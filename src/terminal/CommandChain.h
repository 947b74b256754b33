#pragma once

#include "platform/Blanks.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

// Splits a line into the commands of its && chain. Quotes and backticks protect
// their content; a single & stays in its part; parts are trimmed, empty ones dropped.
QStringList splitCommandChain(const QString &line);

// The full git command line for a shorthand first word (gst, gp, gc, ...), or
// nothing. Never expands a line that starts with "/".
std::optional<QString> expandGitShorthand(const QString &line);

QString buildGitCommitCommand(const QString &arguments);
QString buildGitAddCommand(const QString &arguments);
QString buildGitRebaseCommand(const QString &arguments);

struct GitShorthandDescription
{
    QString shorthand;
    QString description;
};

// The eleven shorthands with the text shown beside them in suggestions.
const QList<GitShorthandDescription> &gitShorthandDescriptions();

} // namespace Pemrox
