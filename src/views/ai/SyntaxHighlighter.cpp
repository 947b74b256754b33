/*
 * Colours source code for display by running a fixed, ordered set of regular expressions over the
 * whole text. Each UTF-16 unit gets one colour, and later rules overwrite earlier ones. The
 * coloured text is then cut at line feeds into lines with runs, whose colours are theme roles
 * rather than fixed values. The keyword and rule tables are built on first use and shared by later
 * calls.
 */
#include "views/ai/SyntaxHighlighter.h"

#include "views/ai/RegexTerms.h"

namespace Pemrox {

ThemeColorRole codeColorRole(CodeColor color)
{
    switch (color) {
    case CodeColor::keyword:
        return ThemeColorRole::purple;
    case CodeColor::string:
        return ThemeColorRole::success;
    case CodeColor::comment:
        return ThemeColorRole::muted;
    case CodeColor::number:
        return ThemeColorRole::orange;
    case CodeColor::text:
        break;
    }
    return ThemeColorRole::text;
}

const QStringList &highlightKeywords()
{
    // Each word goes into its pattern unescaped, so an entry must hold no regex metacharacters.
    // Matching is case-sensitive, hence both self and Self.
    static const QStringList words{
        u"import"_qs,   u"func"_qs,     u"var"_qs,       u"let"_qs,     u"if"_qs,     u"else"_qs,   u"for"_qs,
        u"while"_qs,    u"return"_qs,   u"class"_qs,     u"struct"_qs,  u"enum"_qs,   u"protocol"_qs,
        u"extension"_qs, u"guard"_qs,   u"switch"_qs,    u"case"_qs,    u"default"_qs, u"break"_qs,
        u"continue"_qs, u"try"_qs,      u"catch"_qs,     u"throw"_qs,   u"throws"_qs, u"async"_qs,  u"await"_qs,
        u"private"_qs,  u"public"_qs,   u"internal"_qs,  u"static"_qs,  u"override"_qs, u"init"_qs, u"deinit"_qs,
        u"self"_qs,     u"Self"_qs,     u"true"_qs,      u"false"_qs,   u"nil"_qs};
    return words;
}

const std::vector<HighlightRule> &highlightRules()
{
    static const std::vector<HighlightRule> rules = [] {
        using namespace RegexTerms;
        std::vector<HighlightRule> list;
        // The first field keeps the plain \b spelling, while the compiled pattern spells the
        // boundaries out: "func" does not match in "function", as a word character follows.
        for (const QString &keyword : highlightKeywords())
            list.push_back({u"\\b"_qs + keyword + u"\\b"_qs, compile(wordStart() + keyword + wordEnd()), false,
                            CodeColor::keyword});
        // [^"] also matches line feeds, so a string can span lines.
        list.push_back({u"\"[^\"]*\""_qs, compile(u"\"[^\"]*\""_qs), false, CodeColor::string});
        // PCRE2 accepts (*ANY) only at the very start of a pattern, so it must stay in front.
        list.push_back({u"//.*$"_qs, compile(icuLineEnds + u"//.*$"_qs, QRegularExpression::MultilineOption), true,
                        CodeColor::comment});
        // After the digits a boundary as ICU puts it: the last character is a
        // digit (a word character) or the point (none).
        const QString numberEnd = u"(?:(?<=%1)%2|(?<=\\.)(?!%3)(?=%4))"_qs.arg(digit, wordEnd(), skipped, word);
        // "3. " yields just "3", since the point needs a word character after it; "3.x" yields
        // "3.", and "12a" nothing.
        list.push_back({u"\\b\\d+\\.?\\d*\\b"_qs, compile(wordStart() + digit + u"+\\.?"_qs + digit + u"*"_qs + numberEnd),
                        false, CodeColor::number});
        return list;
    }();
    return rules;
}

std::vector<CodeColor> highlightCodeSyntax(const QString &code)
{
    std::vector<CodeColor> colors(std::size_t(code.size()), CodeColor::text);
    // Order decides overlaps: a keyword inside quotes ends up string-coloured, and digits there
    // number-coloured, as numbers come last.
    for (const HighlightRule &rule : highlightRules()) {
        if (!rule.regex.isValid())
            continue;
        auto matches = rule.regex.globalMatch(code);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            std::fill_n(colors.begin() + match.capturedStart(), match.capturedLength(), rule.color);
        }
    }
    return colors;
}

qsizetype codeLineCount(const QString &code)
{
    // Empty code counts as one line and "a\n" as two, matching the lines highlightedCodeLines
    // makes.
    return code.count(u'\n') + 1;
}

std::vector<CodeLine> highlightedCodeLines(const QString &code, bool numbered)
{
    const std::vector<CodeColor> colors = highlightCodeSyntax(code);
    std::vector<CodeLine> lines;
    lines.reserve(std::size_t(codeLineCount(code)));
    qsizetype start = 0;
    int number = 0;
    while (true) {
        qsizetype end = code.indexOf(u'\n', start);
        if (end < 0)
            end = code.size();
        CodeLine line;
        line.text = code.mid(start, end - start);
        line.numbers[0] = numbered ? ++number : 0;
        // Groups equal neighbouring colours into runs placed relative to the line's start; "let x"
        // gives one run, 0 to 3. Plain text gets none.
        for (qsizetype i = start; i < end;) {
            const CodeColor color = colors[std::size_t(i)];
            qsizetype j = i + 1;
            while (j < end && colors[std::size_t(j)] == color)
                ++j;
            if (color != CodeColor::text)
                line.runs.push_back(CodeRun{i - start, j - i, CardColor::role(codeColorRole(color))});
            i = j;
        }
        lines.push_back(std::move(line));
        // A line feed found is always before size(), so this holds only for the last line, even an
        // empty one.
        if (end == code.size())
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace Pemrox
