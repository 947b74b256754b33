#pragma once

#include "appearance/ThemeManager.h"
#include "views/transcript/StyledTextView.h"

#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <vector>

namespace Pemrox {

// What the code highlighter paints a character as; each maps to a theme role.
enum class CodeColor : std::uint8_t { text, keyword, string, comment, number };

ThemeColorRole codeColorRole(CodeColor color);

// One rule of the highlighter: the pattern as ICU reads it, the same written
// for Qt's engine, and the colour of its matches.
struct HighlightRule
{
    QString icuPattern;
    QRegularExpression regex;
    bool multiline = false; // `$` at every line end
    CodeColor color;
};

// The rules in the order they are applied: the 38 keywords, strings,
// comments, numbers. A later rule's colour wins where matches overlap.
const std::vector<HighlightRule> &highlightRules();
// The keywords, in table order.
const QStringList &highlightKeywords();

// The colour of every UTF-16 unit of code. The same for every language;
// roles are resolved when painting, so the result holds for every theme.
std::vector<CodeColor> highlightCodeSyntax(const QString &code);

// The code split at every line feed (empty code is one empty line), each
// line with its runs of highlighted colour and, when numbered, its number.
std::vector<CodeLine> highlightedCodeLines(const QString &code, bool numbered);

// Lines of code as split for display: pieces between line feeds, so code
// ending in a line feed has an empty last line.
qsizetype codeLineCount(const QString &code);

} // namespace Pemrox
