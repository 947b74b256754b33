#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace Pemrox {

// Repairs the typical damage of AI-written Swift before it is assembled and
// run: statements run together, stray semicolons, narration comments, broken
// or one-line triple-quoted strings, prose lines, wrong helper labels. A fixed
// chain of textual rewrites; it does not parse, never fails, and an empty text
// stays empty.
QString normalizeSwiftCode(const QString &code);

// The steps of the chain, in their order, each on the whole text; exposed so
// that each can be checked on its own.
namespace NormalizerSteps {

QString fixTruncatedWords(const QString &text);
QString splitSemicolons(const QString &text);
QString removeNarrationComments(const QString &text);
bool endsInsideStringLiteral(QStringView line);
QString joinBrokenStringLines(const QString &text);
QString convertSingleLineTripleQuotes(const QString &text);
QString fixMultilineStringIndentation(const QString &text);
QString mergeWrappedCommentLines(const QString &text);
QString commentOutProseForLines(const QString &text);
QString splitStatements(const QString &text);
QString fixHelperArgumentLabels(const QString &text);
QString fixFileSizeCalls(const QString &text);
QString splitOneLineBlocks(const QString &text);
// Table B alone (the first half of splitOneLineBlocks) and the line walk alone.
QString applyBraceRules(const QString &text);
QString splitBlockLines(const QString &text);

QList<qsizetype> findStatementStarts(const QString &text);
std::optional<qsizetype> lastUnquotedClosingBrace(QStringView text);

} // namespace NormalizerSteps

} // namespace Pemrox
