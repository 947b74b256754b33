/*
 * Splits typed lines into words the way a shell groups them and picks out the operand a git
 * command needs. shellQuotedWords does the scanning, gitLineWords fixes its breaks to blanks, and
 * the rebase and blame readers start at index 2 of the result to pass over "git" and its verb.
 * gitDiffLineToRun works on the raw text instead, so quoting and spacing survive.
 */
#include "git/GitLineWords.h"

#include <QRegularExpression>

#include <utility>

namespace Pemrox {

QStringList shellQuotedWords(const QString &line, bool (*isBreak)(QChar))
{
    QStringList words;
    QString word;
    // Set apart from word being non-empty, so that a quoted empty argument ('') still yields an
    // empty word.
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quote == u'\'') {
            if (c == u'\'')
                quote = QChar();
            else
                word += c;
            continue;
        }
        // A backslash keeps the next character, as the shell reads it.
        if (c == u'\\' && i + 1 < line.size() && (quote.isNull() || QStringView(u"\"\\$`").contains(line.at(i + 1)))) {
            word += line.at(++i);
            inWord = true;
            continue;
        }
        if (quote == u'"') {
            if (c == u'"')
                quote = QChar();
            else
                word += c;
            continue;
        }
        if (isBreak(c)) {
            if (inWord)
                words << std::exchange(word, QString());
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'\'' || c == u'"')
            quote = c;
        else
            word += c;
    }
    // An unclosed quote runs to the end of the line, and its text still becomes the last word.
    if (inWord)
        words << word;
    return words;
}

QStringList gitLineWords(const QString &line)
{
    return shellQuotedWords(line, [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n'; });
}

std::optional<QString> rebaseBaseOfLine(const QString &line)
{
    const QStringList words = gitLineWords(line);
    for (qsizetype i = 2; i < words.size(); ++i) {
        if (!words.at(i).startsWith(u'-') && !words.at(i).isEmpty())
            return words.at(i);
    }
    return std::nullopt;
}

std::optional<QString> blameFileOfLine(const QString &line)
{
    // The options of git blame that take the next word as their value.
    static const QStringList valued{u"-L"_qs,         u"-S"_qs,          u"--contents"_qs, u"--date"_qs,
                                    u"--encoding"_qs, u"--ignore-rev"_qs, u"--ignore-revs-file"_qs};
    const QStringList words = gitLineWords(line);
    QStringList operands;
    for (qsizetype i = 2; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == u"--") {
            operands = words.mid(i + 1, 1);
            break;
        }
        // Skips the value too: "git blame -L 1,5 HEAD a.txt" leaves HEAD and a.txt, and the last
        // one wins.
        if (valued.contains(word)) {
            ++i;
            continue;
        }
        if (!word.startsWith(u'-'))
            operands << word;
    }
    if (operands.isEmpty() || operands.last().isEmpty() || operands.last() == u".")
        return std::nullopt;
    return operands.last();
}

QString gitDiffLineToRun(const QString &line)
{
    // The lookahead demands a blank or the end after the verb, so "git difftool" passes through
    // unchanged.
    static const QRegularExpression verb(u"^(\\s*)(git)(\\s+)(diff|show|log|stash\\s+show|format-patch)(?=\\s|$)"_qs,
                                         QRegularExpression::CaseInsensitiveOption);
    const auto match = verb.match(line);
    if (!match.hasMatch())
        return line;
    return match.captured(1) + u"git"_qs + match.captured(3) + match.captured(4).toLower()
         + line.mid(match.capturedEnd(0));
}

} // namespace Pemrox
