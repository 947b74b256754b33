#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

// The words of a line split where isBreak says, with its quotes and
// backslashes read as the shell reads them: a word may hold breaks inside
// double or single quotes; the quotes go.
QStringList shellQuotedWords(const QString &line, bool (*isBreak)(QChar));

// The words of a typed line split at blanks, as the shell would group them:
// a word may hold blanks inside double or single quotes; the quotes go.
QStringList gitLineWords(const QString &line);

// The base of a typed rebase line: the first word after "git rebase" that
// is not an option; nothing when there is none.
std::optional<QString> rebaseBaseOfLine(const QString &line);

// The file of a typed blame line: the word after "--", else the last word
// after "git blame" that is neither an option nor an option's value (the
// first is a revision when two are given). Nothing for none or ".".
std::optional<QString> blameFileOfLine(const QString &line);

// A diff line as git reads it: the router takes "git" and its patch verb
// (diff, show, log, stash show, format-patch) in any letter case, so they run
// in lower case ("GIT DIFF --Stat" runs "git diff --Stat"); the rest as typed.
QString gitDiffLineToRun(const QString &line);

} // namespace Pemrox
