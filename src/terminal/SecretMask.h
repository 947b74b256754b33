#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

namespace Pemrox {

// The mask written in place of a secret in a command line.
inline const QString secretMask = QStringLiteral("••••••");

// The words of a slash command with several arguments (/crypto, /hidden):
// split at spaces and tabs only, a run of them counting as one, so that a
// name may hold any other blank (a no-break or ideographic space). The
// command and the mask read a line through these two alone.
QStringList argumentWords(QStringView line);
// The next such word at or after from: [start, end); start is the line's
// size when no word is left.
std::pair<qsizetype, qsizetype> nextArgumentWord(QStringView line, qsizetype from);

// The line as it may be stored or shown: wherever a /crypto command stands in
// it (alone, or after &&, ||, ;, | or any other separator), the password, its
// second word after "/crypto", becomes the mask. Other lines are returned as
// they are. Every copy of a submitted line goes through it: the transcript's
// command entry, the command history, the sticky header and what is shown of
// a run.
QString maskSecrets(const QString &line);

} // namespace Pemrox
