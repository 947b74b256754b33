/*
 * Rewrites Swift source as plain text, without parsing it, so that run-together statements, broken
 * literals and wrong helper labels become separate, regular lines. normalizeSwiftCode passes one
 * string through the NormalizerSteps functions, each taking the whole text and returning a new
 * one. Some steps apply ordered regex tables that know nothing of string literals; others walk
 * lines or characters and track quotes themselves. Later steps rely on earlier ones and partly
 * mend what those split, so the order of the calls is part of the behaviour. The only state kept
 * between calls is the compiled tables, built on first use.
 */
#include "ai/SwiftCodeNormalizer.h"

#include "ai/Regex.h"

#include <QStringList>

#include <array>
#include <vector>

namespace Pemrox {

namespace {

struct Rule
{
    // Both pointers refer to string literals in the static tables, so a Rule owns nothing and can
    // be constexpr.
    const char16_t *pattern;
    // $1 and $2 stand for the pattern's capture groups; a \n here is a real line break, since
    // these are not raw literals.
    const char16_t *replacement;
};

// Compiles a table once, naming each rule for diagnostics ("normalizer S12").
std::vector<std::pair<Regex, QString>> compileRules(const char16_t *table, const Rule *rules, std::size_t count)
{
    std::vector<std::pair<Regex, QString>> compiled;
    compiled.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The number is the rule's position counted from 1, so a rule inserted in the middle
        // renumbers every later one in diagnostics.
        const QString name = u"normalizer "_qs + QString::fromUtf16(table) + QString::number(i + 1);
        compiled.emplace_back(Regex(name, QStringView(rules[i].pattern)), QString::fromUtf16(rules[i].replacement));
    }
    return compiled;
}

// Each rule works on the result of the one before, so the row order matters. In table S, "} else
// if x" is first broken into "} else", "if x" by the general rule for a word before if, and the
// later else-if rule joins it again. Swapping those two rows would leave the break in.
QString applyRules(QString text, const std::vector<std::pair<Regex, QString>> &rules)
{
    for (const auto &[regex, replacement] : rules)
        text = regex.replaceAll(text, replacement);
    return text;
}

// Line breaks are deliberately not blanks here, so trimming with this test stays within one line.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The result is a view into the argument, so the text behind it must outlive it and stay
// unchanged. Text made only of blanks gives an empty view.
QStringView trimmedBlanks(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// Also a view into the line; for a line of nothing but blanks it is the whole line.
QStringView leadingWhitespace(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && isBlank(line[n]))
        ++n;
    return line.first(n);
}

// Empty lines are kept and an empty text gives one empty line, so joining the list with line
// breaks restores the text exactly.
QStringList lines(const QString &text)
{
    return text.split(u'\n');
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Replaces `find` only where the truncated word ends: the next character is
// not a letter, digit or underscore.
QString replaceAtWordEnd(const QString &text, QStringView find, QStringView replacement)
{
    QString out;
    qsizetype copied = 0;
    qsizetype at = text.indexOf(find);
    while (at >= 0) {
        const qsizetype after = at + find.size();
        // With find "+ nam", the text "+ name" is skipped because "e" follows, while "+ nam)" is
        // replaced. The end of the text counts as a word end.
        if (after < text.size() && isIdentifierChar(text[after])) {
            at = text.indexOf(find, at + 1);
            continue;
        }
        out += QStringView(text).sliced(copied, at - copied);
        out += replacement;
        copied = after;
        // The search goes on in the source text, not in the output, so a replacement is never
        // searched again.
        at = text.indexOf(find, after);
    }
    // No row has an empty find, so a replacement always moves copied above 0; 0 means nothing was
    // changed.
    if (copied == 0)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

// Table W.
struct TruncatedWord
{
    const char16_t *find;
    const char16_t *replacement;
    // True for rows that end in the cut word itself: without the check "+ name" would become "+
    // namee". Rows with false carry their own ending, such as ")" or a line break, except "paht",
    // which is replaced even inside a longer word.
    bool atWordEnd;
};
// Rows run from top to bottom over the whole text, each seeing the changes of those above it.
constexpr TruncatedWord truncatedWords[] = {
    {u"+ nam", u"+ name", true},     {u"+nam", u"+ name", true},      {u"/ nam", u"/ name", true},
    {u"/nam", u"/ name", true},      {u"(nam)", u"(name)", false},    {u"(nam,", u"(name,", false},
    {u", nam)", u", name)", false},  {u"\\(nam)", u"\\(name)", false}, {u" nam;;", u" name;;", false},
    {u" nam\n", u" name\n", false},  {u" nam ", u" name ", false},    {u"+ fil", u"+ file", true},
    {u"/ fil", u"/ file", true},     {u"(fil)", u"(file)", false},    {u" fil;;", u" file;;", false},
    {u" fil\n", u" file\n", false},  {u"paht", u"path", false},
};

// Table N.
constexpr const char16_t *narrationPatterns[] = {
    uR"re(^\s*//\s*Step\s*\d+)re",
    uR"re(^\s*//\s*MARK:\s*-)re",
    uR"re(^\s*//\s*TODO:)re",
    uR"re(^\s*//\s*FIXME:)re",
    uR"re(^\s*//\s*Navigate)re",
    uR"re(^\s*//\s*Wait\s+for)re",
    uR"re(^\s*//\s*Search\s+for)re",
    uR"re(^\s*//\s*Click)re",
    uR"re(^\s*//\s*Fill)re",
    uR"re(^\s*//\s*Get\s+the)re",
    uR"re(^\s*//\s*Set\s+up)re",
    uR"re(^\s*//\s*Initialize)re",
    uR"re(^\s*//\s*Create\s+a?)re",
    uR"re(^\s*//\s*Process)re",
    uR"re(^\s*//\s*Handle)re",
    uR"re(^\s*//\s*Check\s+(if|for|the))re",
    uR"re(^\s*//\s*Now\s+)re",
    uR"re(^\s*//\s*First,)re",
    uR"re(^\s*//\s*Next,)re",
    uR"re(^\s*//\s*Then,)re",
    uR"re(^\s*//\s*Finally,)re",
    uR"re(^\s*//\s*This\s+(is|will))re",
    uR"re(^\s*/\*.*\*/\s*$)re",
};

// Table S.
constexpr Rule statementRules[] = {
    {uR"re((\w)\s{2,}let\s+)re", u"$1\nlet "},
    {uR"re((\w)\s{2,}var\s+)re", u"$1\nvar "},
    {uR"re(\}\s*let\s+)re", u"}\nlet "},
    {uR"re(\}\s*var\s+)re", u"}\nvar "},
    {uR"re(\]\s*let\s+)re", u"]\nlet "},
    {uR"re(\]\s*var\s+)re", u"]\nvar "},
    {uR"re(\)\s{2,}let\s+)re", u")\nlet "},
    {uR"re(\)\s{2,}var\s+)re", u")\nvar "},
    {uR"re(\)\s{2,}try\??\s+)re", u")\ntry "},
    {uR"re((\w)\s{2,}try\??\s+)re", u"$1\ntry "},
    {uR"re((\+= \d+)\s*\})re", u"$1\n}"},
    {uR"re(\)\s{4,}(let|var|try|if|guard|for|while|return)\s+)re", u")\n$1 "},
    {uR"re((\w)\s*do\s*\{)re", u"$1\ndo {"},
    {uR"re(\}\s*catch\s+)re", u"}\ncatch "},
    {uR"re(\}\s*catch\s*\{)re", u"} catch {"},
    {uR"re((\w)\s*if\s+)re", u"$1\nif "},
    {uR"re(\"\s+if\s+)re", u"\"\nif "},
    {uR"re(\)\s+if\s+)re", u")\nif "},
    {uR"re(\}\s*else\s*\{)re", u"} else {"},
    {uR"re(\}\s*else\s+if\s+)re", u"} else if "},
    {uR"re((\w)\s*for\s+)re", u"$1\nfor "},
    {uR"re(\"\s*for\s+(\w+)\s+in\s+)re", u"\"\nfor $1 in "},
    {uR"re(\)\s*for\s+(\w+)\s+in\s+)re", u")\nfor $1 in "},
    {uR"re(\]\s*for\s+(\w+)\s+in\s+)re", u"]\nfor $1 in "},
    {uR"re(\}\s*for\s+(\w+)\s+in\s+)re", u"}\nfor $1 in "},
    {uR"re((\w)\s*while\s+)re", u"$1\nwhile "},
    {uR"re((\w)\s*switch\s+)re", u"$1\nswitch "},
    {uR"re((\w)\s*guard\s+)re", u"$1\nguard "},
    {uR"re((\{)\s*try\s+)re", u"{\n    try "},
    {uR"re((\w)\s*try\s+)re", u"$1\ntry "},
    {uR"re(\"\s*try\??\s+)re", u"\"\ntry "},
    {uR"re(\)\s*try\??\s+)re", u")\ntry "},
    {uR"re(\]\s*try\??\s+)re", u"]\ntry "},
    {uR"re((\{)\s*return\s+)re", u"{\n    return "},
    {uR"re((\w)\s*return\s+)re", u"$1\nreturn "},
    {uR"re(\]\s*displayTable\()re", u"]\ndisplayTable("},
    {uR"re(\]\s*notification\()re", u"]\nnotification("},
    {uR"re(\)\s*displayTable\()re", u")\ndisplayTable("},
    {uR"re(\)\s*notification\()re", u")\nnotification("},
    {uR"re(\}\s*displayTable\()re", u"}\ndisplayTable("},
    {uR"re(\}\s*notification\()re", u"}\nnotification("},
    {uR"re((\w)\s*print\()re", u"$1\nprint("},
    {uR"re(\}\s*print\()re", u"}\nprint("},
    {uR"re(\]\s*print\()re", u"]\nprint("},
    {uR"re(\bin\s*return\b)re", u"in\n    return"},
    {uR"re(\bin\s*\[)re", u"in\n    ["},
    {uR"re(\bin\s*let\b)re", u"in\n    let"},
    {uR"re(\bin\s*var\b)re", u"in\n    var"},
    {uR"re(\bin\s*if\b)re", u"in\n    if"},
    {uR"re(\bin\s*guard\b)re", u"in\n    guard"},
    {uR"re(\bin\s*try\b)re", u"in\n    try"},
    {uR"re(//\s*\[[^\]]*\]\s*\})re", u"// [UI]\n}"},
    {uR"re(//\s*\[[^\]]*\]\s*catch)re", u"// [UI]\n} catch"},
};

// Table L, first group then second group.
constexpr Rule labelRules[] = {
    {uR"re(browserWaitFor\(timeout:\s*(\d+),\s*selector:\s*\"([^\"]+)\"\))re",
     u"browserWaitFor(selector: \"$2\", timeout: $1)"},
    {uR"re(translateText\(([^,]+),\s*to:\s*\"([^\"]+)\"\))re", u"translateText($1, targetLanguage: \"$2\")"},
    {uR"re(translateText\(([^,]+),\s*to:\s*([a-zA-Z_][a-zA-Z0-9_]*)\))re", u"translateText($1, targetLanguage: $2)"},
    {uR"re(browserWait\(_\s*seconds:\s*(\d+(?:\.\d+)?)\))re", u"browserWait($1)"},
    {uR"re(browserWait\(seconds:\s*(\d+(?:\.\d+)?)\))re", u"browserWait($1)"},
    {uR"re(browserFillForms\(\s*\[)re", u"browserFillForms(fields: ["},
    {uR"re(browserFillForms\(\s*\{)re", u"browserFillForms(fields: {"},
    {uR"re(createZip\(\s*\[)re", u"createZip(files: ["},
    {uR"re(mergePDFs\(\s*\[)re", u"mergePDFs(files: ["},
    {uR"re(imagesToPDF\(\s*\[)re", u"imagesToPDF(images: ["},
    {uR"re(combineImages\(\s*\[)re", u"combineImages(images: ["},
};

// Step 13.
constexpr Rule fileSizeRules[] = {
    {uR"re(getFileInfo\(([^)]+)\)\?\.size)re", u"getFileSize($1)"},
    {uR"re(getFileInfo\(([^)]+)\)\?\[\"size\"\]\s*as\?\s*Int64\s*\?\?\s*0)re", u"getFileSize($1)"},
};

// Table B.
constexpr Rule braceRules[] = {
    {uR"re((\+= \d+|\w+\([^)]*\))\s*\})re", u"$1\n}"},
    {uR"re(\}(notification\())re", u"}\n$1"},
    {uR"re(\}(displayTable\())re", u"}\n$1"},
    {uR"re(\}(print\())re", u"}\n$1"},
    {uR"re(\}(revealInFinder\())re", u"}\n$1"},
    {uR"re(\}(openFile\())re", u"}\n$1"},
    {uR"re(\}(openURL\())re", u"}\n$1"},
    {uR"re(\}(shell\())re", u"}\n$1"},
    {uR"re(\}(try))re", u"}\n$1"},
    {uR"re(\}(let ))re", u"}\n$1"},
    {uR"re(\}(var ))re", u"}\n$1"},
    {uR"re(\}(if ))re", u"}\n$1"},
    {uR"re(\}(guard ))re", u"}\n$1"},
    {uR"re(\}(return ))re", u"}\n$1"},
    {uR"re(\)(notification\())re", u")\n$1"},
    {uR"re(\)(displayTable\())re", u")\n$1"},
    {uR"re(\)(revealInFinder\())re", u")\n$1"},
    {uR"re(\s{4,}(let\s+\w))re", u"\n$1"},
    {uR"re(\s{4,}(var\s+\w))re", u"\n$1"},
    {uR"re(\s{4,}(try\??\s))re", u"\ntry "},
    {uR"re(\s{4,}(count\s*\+=))re", u"\n$1"},
    {uR"re(\s{4,}(print\())re", u"\n$1"},
    {uR"re(\s{4,}(notification\())re", u"\n$1"},
    {uR"re(\s{4,}(if\s+))re", u"\nif "},
    {uR"re(\s{4,}(guard\s+))re", u"\nguard "},
    {uR"re(\s{4,}(return\s+))re", u"\nreturn "},
};

// Table K.
constexpr const char16_t *statementKeywords[] = {
    u"let ", u"var ", u"try ", u"try? ", u"try! ", u"return ", u"guard ", u"if ", u"while ", u"switch ", u"print(",
    u"throw ",
};

// The table is a function-local static: it is compiled on the first call, with initialization
// guarded by the language against concurrent first calls, and the reference stays valid until the
// program's static objects are destroyed.
const auto &statementTable()
{
    static const auto table = compileRules(u"S", statementRules, std::size(statementRules));
    return table;
}
const auto &labelTable()
{
    static const auto table = compileRules(u"L", labelRules, std::size(labelRules));
    return table;
}
const auto &fileSizeTable()
{
    static const auto table = compileRules(u"file size ", fileSizeRules, std::size(fileSizeRules));
    return table;
}
const auto &braceTable()
{
    static const auto table = compileRules(u"B", braceRules, std::size(braceRules));
    return table;
}
// Unlike the rule tables this one holds bare patterns, since a matching line is dropped and not
// rewritten. They ignore case, so "// click" and "// Click" count alike.
const std::vector<Regex> &narrationTable()
{
    static const std::vector<Regex> table = [] {
        std::vector<Regex> list;
        for (std::size_t i = 0; i < std::size(narrationPatterns); ++i)
            list.emplace_back(u"normalizer N"_qs + QString::number(i + 1), QStringView(narrationPatterns[i]),
                              Regex::Option::caseInsensitive);
        return list;
    }();
    return table;
}

// Walks a string literal's inside: skips an escape pair, ends at a quote.
// Returns the position after the character(s) handled and whether the string ended.
qsizetype stepInsideString(QStringView text, qsizetype p, bool &inString)
{
    // The caller must pass p below the text's size. An escaped quote is passed over as a pair so
    // that it does not end the string; a backslash as the very last character has no partner and
    // advances by one.
    if (text[p] == u'\\' && p + 1 < text.size())
        return p + 2;
    if (text[p] == u'"')
        inString = false;
    return p + 1;
}

} // namespace

namespace NormalizerSteps {

// The rows ending in ";;" can match only while the semicolons are still there, so this runs before
// splitSemicolons.
QString fixTruncatedWords(const QString &text)
{
    QString out = text;
    for (const TruncatedWord &row : truncatedWords) {
        const QStringView find(row.find);
        const QStringView replacement(row.replacement);
        out = row.atWordEnd ? replaceAtWordEnd(out, find, replacement)
                            : out.replace(find.toString(), replacement.toString());
    }
    return out;
}

// Plain replacements in a fixed order. "a;; b" and "a; b" both break after "a", and the last one
// removes a semicolon already standing before a line break without adding a second break. A
// semicolon directly followed by other text, as in "a;b", stays.
QString splitSemicolons(const QString &text)
{
    QString out = text;
    out.replace(u";;"_qs, u"\n"_qs);
    out.replace(u"{;"_qs, u"{\n"_qs);
    out.replace(u"};"_qs, u"}\n"_qs);
    out.replace(u"; "_qs, u"\n"_qs);
    out.replace(u";\n"_qs, u"\n"_qs);
    return out;
}

// Removes whole lines only: "// Click the button" goes, while "open() // Click" stays because the
// line starts with code.
QString removeNarrationComments(const QString &text)
{
    const auto &patterns = narrationTable();
    QStringList kept;
    for (const QString &line : lines(text)) {
        const QStringView trimmed = trimmedBlanks(line);
        // A block comment counts only when it opens and closes on the same line, so the lines of a
        // longer one are kept unless they look like a line comment themselves. The test also
        // spares code lines the whole pattern list.
        const bool comment = trimmed.startsWith(u"//") || (trimmed.startsWith(u"/*") && trimmed.endsWith(u"*/"));
        bool narration = false;
        if (comment) {
            for (const Regex &pattern : patterns) {
                if (pattern.contains(line)) {
                    narration = true;
                    break;
                }
            }
        }
        if (!narration)
            kept.append(line);
    }
    return kept.join(u'\n');
}

// Judges the line alone, starting outside any string. A line ending in print("a gives true and one
// ending in print("a") false. An open triple quote gives false, because such a literal may rightly
// run over several lines.
bool endsInsideStringLiteral(QStringView line)
{
    bool inString = false;
    bool inMultiline = false;
    qsizetype p = 0;
    while (p < line.size()) {
        // This must come before the test for a single quote: three separate quotes would flip
        // inString an odd number of times and make the literal look unfinished.
        if (line.sliced(p).startsWith(u"\"\"\"")) {
            inMultiline = !inMultiline;
            p += 3;
        } else if (inMultiline) {
            ++p;
        } else if (inString && line[p] == u'\\' && p + 1 < line.size()) {
            p += 2;
        } else {
            if (line[p] == u'"')
                inString = !inString;
            ++p;
        }
    }
    return inString && !inMultiline;
}

// A line that ends inside a literal is joined with the following ones, a single space between the
// pieces, until the quotes balance. The lines print("Hello and world") become print("Hello
// world").
QString joinBrokenStringLines(const QString &text)
{
    const QStringList in = lines(text);
    QStringList out;
    qsizetype i = 0;
    while (i < in.size()) {
        if (i + 1 >= in.size() || !endsInsideStringLiteral(in[i])) {
            out.append(in[i]);
            ++i;
            continue;
        }
        QString joined = in[i];
        qsizetype next = i + 1;
        // At most ten following lines are examined, blank ones included, so one stray quote cannot
        // pull in the rest of the text. If the literal has not closed by then, the lines joined so
        // far stay joined.
        for (int examined = 0; examined < 10 && next < in.size(); ++examined) {
            const QStringView piece = trimmedBlanks(in[next++]);
            if (piece.isEmpty())
                continue;
            joined += u' ';
            joined += piece;
            // The whole joined line is scanned again, since a piece on its own does not show
            // whether it began inside a string.
            if (!endsInsideStringLiteral(joined))
                break;
        }
        out.append(joined);
        i = next;
    }
    return out.join(u'\n');
}

// Swift does not allow a triple-quoted literal on one line, so it becomes an ordinary one. The
// pattern excludes line breaks, which leaves real multi-line literals to
// fixMultilineStringIndentation.
QString convertSingleLineTripleQuotes(const QString &text)
{
    static const Regex pattern(u"normalizer D"_qs, uR"re(\"\"\"([^\n]*?)\"\"\")re");
    return pattern.replaceEach(text, [&](const Regex::Match &match) {
        QString inner = match.captured(text, 1).toString();
        // Escaped quotes are first made bare so that the next line escapes every quote exactly
        // once. Without this, \" would become \\" and the quote would end the literal.
        inner.replace(u"\\\""_qs, u"\""_qs);
        inner.replace(u"\""_qs, u"\\\""_qs);
        return u'"' + inner + u'"';
    });
}

// Swift rejects a multi-line literal whose lines are indented less than its closing quotes. This
// pads short lines to the width of the blanks in front of the opening quotes; a tab counts as
// four. With four blanks there, a line indented by two gets two more.
QString fixMultilineStringIndentation(const QString &text)
{
    static const Regex pattern(u"normalizer E"_qs, uR"re(([ \t]*)\"\"\"([\s\S]*?)\"\"\")re");
    const auto width = [](QStringView run) {
        qsizetype w = 0;
        for (QChar c : run)
            w += c == u'\t' ? 4 : 1;
        return w;
    };
    return pattern.replaceEach(text, [&](const Regex::Match &match) {
        const QStringView indent = match.captured(text, 1);
        const qsizetype indentWidth = width(indent);
        QString body = match.captured(text, 2).toString();
        body.replace(u"\\`"_qs, u"`"_qs);
        QStringList bodyLines = body.split(u'\n');
        // Starts at 1 because item 0 is the rest of the opening line. Blank lines are passed over,
        // so the blanks before the closing quotes also stay as they are.
        for (qsizetype k = 1; k < bodyLines.size(); ++k) {
            QString &line = bodyLines[k];
            if (trimmedBlanks(line).isEmpty())
                continue;
            const qsizetype w = width(leadingWhitespace(line));
            if (w < indentWidth)
                line.prepend(QString(indentWidth - w, u' '));
        }
        return indent.toString() + u"\"\"\""_qs + bodyLines.join(u'\n') + u"\"\"\""_qs;
    });
}

// Puts the tail of a wrapped comment back behind its slashes: "// Open the folder and" followed by
// "show its files" becomes one comment line, where the second would otherwise be read as code.
QString mergeWrappedCommentLines(const QString &text)
{
    static constexpr const char16_t *codeStarts[] = {u"//",     u"let ",   u"var ",    u"func ",
                                                     u"if ",    u"guard ", u"return ", u"print(",
                                                     u"browser", u"}",     u"{"};
    const QStringList in = lines(text);
    QStringList out;
    qsizetype i = 0;
    while (i < in.size()) {
        const QStringView trimmed = trimmedBlanks(in[i]);
        if (trimmed.startsWith(u"//") && i + 1 < in.size()) {
            const QStringView next = trimmedBlanks(in[i + 1]);
            // The empty check comes first because front() needs at least one character. A
            // parenthesis or a first character other than a lower-case letter marks the line as
            // not being a continuation.
            bool merge = !next.isEmpty() && !next.contains(u'(') && next.front().isLower();
            for (const char16_t *start : codeStarts)
                merge = merge && !next.startsWith(QStringView(start));
            if (merge) {
                out.append(leadingWhitespace(in[i]).toString() + trimmed.toString() + u' ' + next.toString());
                // Both lines are used up, so one comment takes in at most one following line.
                i += 2;
                continue;
            }
        }
        out.append(in[i]);
        ++i;
    }
    return out.join(u'\n');
}

// A line such as "for each file, print the name" has no " in " and is prose, so it becomes a
// comment; "for f in files {" stays. This has to run before splitStatements, which can move a
// "for" from the middle of a string to the start of a line, where it would be commented out.
QString commentOutProseForLines(const QString &text)
{
    QStringList out = lines(text);
    for (QString &line : out) {
        const QStringView trimmed = trimmedBlanks(line);
        if (trimmed.startsWith(u"for ") && !trimmed.contains(u" in "))
            line = leadingWhitespace(line).toString() + u"// "_qs + trimmed.toString();
    }
    return out.join(u'\n');
}

// Breaks lines by pattern alone. "let a = 1  let b = 2" is split because two or more spaces stand
// before the second let; after a word, a single space is not enough for let or var.
QString splitStatements(const QString &text)
{
    return applyRules(text, statementTable());
}

// Turns browserWaitFor(timeout: 5, selector: "#go") into browserWaitFor(selector: "#go", timeout:
// 5), for example. Calls that already have the right labels match no row, so a second run changes
// nothing.
QString fixHelperArgumentLabels(const QString &text)
{
    return applyRules(text, labelTable());
}

// getFileInfo(path)?.size becomes getFileSize(path). The argument may not contain a closing
// parenthesis, so a call with another call inside it is left alone.
QString fixFileSizeCalls(const QString &text)
{
    return applyRules(text, fileSizeTable());
}

// Returns ascending offsets into the text, each at most once, where a keyword of table K or a
// for-in loop begins outside a string literal.
QList<qsizetype> findStatementStarts(const QString &text)
{
    static const Regex forIn(u"normalizer I"_qs, uR"re(^for\s+\w+\s+in\s+)re");
    QList<qsizetype> starts;
    bool inString = false;
    qsizetype p = 0;
    while (p < text.size()) {
        if (inString) {
            p = stepInsideString(text, p, inString);
            continue;
        }
        if (text[p] == u'"') {
            inString = true;
            ++p;
            continue;
        }
        const QStringView rest = QStringView(text).sliced(p);
        if (rest.startsWith(u"for ")) {
            // "for " is absent from table K because the word alone is not enough: it must also
            // match the for-in pattern.
            if (forIn.matchesAt(text, p))
                starts.append(p);
        } else if (p == 0 || text[p - 1].isSpace()) {
            // Reached only at the start of the text or after white space, so the "let " inside
            // "outlet " does not count.
            for (const char16_t *keyword : statementKeywords) {
                if (rest.startsWith(QStringView(keyword))) {
                    starts.append(p);
                    break;
                }
            }
        }
        ++p;
    }
    return starts;
}

// In print("}") } the result is 11, the final brace, and not 7, the one inside the quotes. Without
// an unquoted brace it is nullopt.
std::optional<qsizetype> lastUnquotedClosingBrace(QStringView text)
{
    std::optional<qsizetype> last;
    bool inString = false;
    qsizetype p = 0;
    while (p < text.size()) {
        if (inString) {
            p = stepInsideString(text, p, inString);
            continue;
        }
        if (text[p] == u'"')
            inString = true;
        else if (text[p] == u'}')
            last = p;
        ++p;
    }
    return last;
}

// Separates what directly follows a closing brace or parenthesis, as in "}print(". The rules that
// ask for four or more white-space characters also match a line break with its indentation, so an
// indented let or return line ends up at the left margin.
QString applyBraceRules(const QString &text)
{
    return applyRules(text, braceTable());
}

// Opens up a block written on one line. "if ok { let a = 1 return a }" becomes "if ok {", the two
// statements indented four spaces deeper, and "}". Only the first opening brace of a line is
// considered.
QString splitBlockLines(const QString &text)
{
    QStringList out;
    for (const QString &line : lines(text)) {
        const qsizetype brace = line.indexOf(u'{');
        if (brace < 0) {
            out.append(line);
            continue;
        }
        const QString after = line.mid(brace + 1);
        const QStringView afterTrimmed = trimmedBlanks(after);
        // Nothing after the brace, an empty block or fewer than two keyword starts means there is
        // nothing to separate, and the line is kept unchanged.
        if (afterTrimmed.isEmpty() || afterTrimmed.startsWith(u'}') || findStatementStarts(after).size() < 2) {
            out.append(line);
            continue;
        }
        const QString indent = leadingWhitespace(line).toString();
        const QString inner = indent + u"    "_qs;
        QString body = after;
        QString closing;
        if (const auto close = lastUnquotedClosingBrace(after)) {
            body = after.left(*close);
            closing = after.mid(*close);
        }
        // Counted again because keywords behind the last closing brace belong to closing and no
        // longer to the body.
        const QList<qsizetype> starts = findStatementStarts(body);
        if (starts.size() < 2) {
            out.append(line);
            continue;
        }
        out.append(line.left(brace + 1));
        // The leading 0 keeps text in front of the first keyword, such as a closure's parameters,
        // as a piece of its own. In the example the cuts are 0, 1, 11 and 20; the first piece is
        // only a space and is dropped.
        QList<qsizetype> cuts{0};
        cuts.append(starts);
        cuts.append(body.size());
        for (qsizetype k = 0; k + 1 < cuts.size(); ++k) {
            const QStringView piece = trimmedBlanks(QStringView(body).sliced(cuts[k], cuts[k + 1] - cuts[k]));
            if (!piece.isEmpty())
                out.append(inner + piece.toString());
        }
        // Whatever follows the last closing brace stays on its line. When the block closes on a
        // later line, closing is empty and this adds a line holding only the indent.
        out.append(indent + trimmedBlanks(closing).toString());
    }
    return out.join(u'\n');
}

// The brace rules come first so that splitBlockLines sees the lines as those rules leave them.
QString splitOneLineBlocks(const QString &text)
{
    return splitBlockLines(applyBraceRules(text));
}

} // namespace NormalizerSteps

QString normalizeSwiftCode(const QString &code)
{
    using namespace NormalizerSteps;
    QString text = fixTruncatedWords(code);
    text = splitSemicolons(text);
    text = removeNarrationComments(text);
    text = joinBrokenStringLines(text);
    text = convertSingleLineTripleQuotes(text);
    text = fixMultilineStringIndentation(text);
    // Swift has no escape for a backtick, so the backslash goes everywhere, not just in the
    // multi-line literals handled above.
    text.replace(u"\\`"_qs, u"`"_qs);
    text = mergeWrappedCommentLines(text);
    text = commentOutProseForLines(text);
    text = splitStatements(text);
    // The second pass is needed because splitStatements also breaks inside literals: print("wait
    // for it") is cut before "for", and this joins the halves with a space again.
    text = joinBrokenStringLines(text);
    text = fixHelperArgumentLabels(text);
    text = fixFileSizeCalls(text);
    return splitOneLineBlocks(text);
}

} // namespace Pemrox
