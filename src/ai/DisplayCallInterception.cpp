/*
 * Takes table calls written with literal arrays out of generated code by regular expression and
 * leaves a comment line in their place. interceptDisplayCalls returns the changed code with the
 * calls, interceptedTable makes a card and a summary line of one call, and hasExecutableCode tells
 * whether a text still has a line to run. A search that hits its match limit yields nothing, and
 * the affected calls then stay in the code.
 */
#include "ai/DisplayCallInterception.h"

#include "ai/Regex.h"
#include "platform/Uuid.h"

namespace Pemrox {

namespace {

// Group 1 is the headers literal and group 2 the rows literal, both with their brackets. A title
// is accepted but not captured.
const Regex &callPattern()
{
    static const Regex pattern(
        u"interception call"_qs,
        uR"re(displayTable\s*\(\s*headers:\s*(\[[^\]]*\])\s*,\s*rows:\s*(\[(?:\s*\[[^\]]*\]\s*,?\s*)*\])(?:\s*,\s*title:\s*"[^"]*")?\s*\))re");
    return pattern;
}

// The contents of the string literals in a text, as written (no unescaping);
// nothing when the match limit was hit.
std::optional<QStringList> stringContents(const QString &text)
{
    static const Regex pattern(u"interception string"_qs, uR"re("([^"]*)")re");
    const auto matches = pattern.matchAll(text);
    if (!matches)
        return std::nullopt;
    QStringList contents;
    for (const Regex::Match &match : *matches)
        contents.append(match.captured(text, 1).toString());
    return contents;
}

// For [["a","b"],["c"]] the first match begins at the outer bracket and captures ["a","b" with a
// stray bracket in front. That changes nothing, as stringContents reads only what stands in
// quotes.
std::optional<QList<QStringList>> tableRows(const QString &rowsLiteral)
{
    static const Regex rowPattern(u"interception row"_qs, uR"re(\[([^\]]*)\])re");
    const auto matches = rowPattern.matchAll(rowsLiteral);
    if (!matches)
        return std::nullopt;
    QList<QStringList> rows;
    for (const Regex::Match &match : *matches) {
        auto row = stringContents(match.captured(rowsLiteral, 1).toString());
        if (!row)
            return std::nullopt;
        rows.append(std::move(*row));
    }
    return rows;
}

} // namespace

QList<QStringList> parseTableRows(const QString &rowsLiteral)
{
    return tableRows(rowsLiteral).value_or(QList<QStringList>{});
}

Interception interceptDisplayCalls(const QString &code)
{
    Interception result{code, {}};
    const auto matches = callPattern().matchAll(code);
    if (!matches)
        return result;
    static const QString placeholder = u"// [UI: Table displayed]"_qs;
    for (auto it = matches->crbegin(); it != matches->crend(); ++it) {
        // The match positions belong to the code passed in, so captures are read from there and
        // not from result.code, which changes as the loop goes.
        auto headers = stringContents(it->captured(code, 1).toString());
        auto rows = tableRows(it->captured(code, 2).toString());
        // A call whose literals could not be read within the limits stays and runs.
        if (!headers || !rows)
            continue;
        InterceptedCall call{std::move(*headers), std::move(*rows)};
        if (!call.headers.isEmpty() && !call.rows.isEmpty())
            result.calls.append(std::move(call));
        // Replaces by text and not by position: identical calls are all replaced in the first
        // round, yet each match is still handled in its own round.
        result.code.replace(it->captured(code).toString(), placeholder);
    }
    return result;
}

bool hasExecutableCode(const QString &code)
{
    const auto isLineBreak = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
            || c == QChar(0x2029);
    };
    qsizetype lineStart = 0;
    while (lineStart <= code.size()) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < code.size() && !isLineBreak(code[lineEnd]))
            ++lineEnd;
        // Trimmed of every other kind of white space.
        qsizetype start = lineStart;
        qsizetype end = lineEnd;
        while (start < end && code[start].isSpace())
            ++start;
        while (end > start && code[end - 1].isSpace())
            --end;
        const QStringView trimmed = QStringView(code).sliced(start, end - start);
        // Judges a line by its first characters alone. A script of imports and placeholder lines
        // therefore has nothing left to run.
        if (!trimmed.isEmpty() && !trimmed.startsWith(u"//") && !trimmed.startsWith(u"import ")
            && !trimmed.startsWith(u"/*") && !trimmed.startsWith(u"*"))
            return true;
        lineStart = lineEnd + 1;
    }
    return false;
}

InterceptedTable interceptedTable(const InterceptedCall &call)
{
    AITableData table{newUuidText(), call.headers, TableRows(call.rows), std::nullopt, true};
    const QString summary = u"[Table: "_qs + QString::number(call.rows.size()) + u" rows]\n"_qs;
    return {std::move(table), summary};
}

} // namespace Pemrox
