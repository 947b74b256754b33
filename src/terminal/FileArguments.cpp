/*
 * Splits typed command lines into shell words and finds the operands that built-ins act on. Both
 * sed functions and firstFileArgument go through tokenizeCommandArguments, which strips the
 * command word and hands the rest to shellWords. By the time options are examined the quotes are
 * gone, so a quoted "-n" counts as an option just like a bare one. Nothing here expands variables,
 * globs or a tilde inside a word; expandLeadingTilde is a separate step for the caller. The
 * functions work on their arguments alone and share no state.
 */
#include "terminal/FileArguments.h"

#include "platform/Blanks.h"

#include <optional>
#include <utility>

namespace Pemrox {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The text after a leading command word, trimmed; nothing when the line does not start with it.
std::optional<QString> restAfter(const QString &line, const QString &commandWord)
{
    // The match is case-sensitive and at the very start, so a line with leading blanks gives
    // nothing.
    if (!line.startsWith(commandWord))
        return std::nullopt;
    return trimBlanks(line.mid(commandWord.size()));
}

} // namespace

QString firstFileArgument(const QString &line, const QString &commandWord)
{
    bool optionsEnded = false;
    for (const QString &word : tokenizeCommandArguments(line, commandWord)) {
        // Only the first "--" ends the options; a second one is returned as a file name. For "cat
        // -n -- -x" the result is "-x". A lone "-" counts as an operand too.
        if (!optionsEnded && word == u"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !word.startsWith(u'-') || word == u"-")
            return word;
    }
    return {};
}

QStringList tokenizeCommandArguments(const QString &line, const QString &commandWord)
{
    const auto rest = restAfter(line, commandWord);
    if (!rest || rest->isEmpty())
        return {};
    // One splitter for every built-in: the words as the shell would see them.
    return shellWords(*rest);
}

QString sedFileArgument(const QString &line)
{
    const QStringList words = tokenizeCommandArguments(line, u"sed"_qs);
    // Without -e or -f, the first plain word is the script and the next one the file: in "sed -n
    // 5p a.txt", "5p" sets the flag and "a.txt" is returned.
    bool sawScript = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == u"-e" || word == u"--expression" || word == u"-f" || word == u"--file") {
            // Steps over the option's value so that it is not taken for the file. If the option is
            // the last word, the loop simply ends and the result is empty.
            ++i;
            sawScript = true;
        } else if (word.startsWith(u'-')) {
            continue;
        } else if (sawScript) {
            return word;
        } else {
            sawScript = true;
        }
    }
    return {};
}

bool sedEditsInPlace(const QString &line)
{
    const QStringList words = tokenizeCommandArguments(line, u"sed"_qs);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // Values are stepped over because one may itself look like a flag, as in "-e -i".
        if (word == u"-e" || word == u"--expression" || word == u"-f" || word == u"--file" || word == u"-l") {
            ++i; // the option's value
            continue;
        }
        if (word == u"--")
            break;
        // A prefix test, so that a form with a suffix such as --in-place=.bak matches too.
        if (word.startsWith(u"--in-place"))
            return true;
        if (word.startsWith(u'-') && !word.startsWith(u"--")) {
            // A cluster of short flags; -e, -f and -l take the rest as their value.
            for (qsizetype k = 1; k < word.size(); ++k) {
                // "-ni" passes n and finds i; "-ei" stops at e, since that i is script text.
                const QChar flag = word.at(k);
                if (flag == u'i')
                    return true;
                if (flag == u'e' || flag == u'f' || flag == u'l')
                    break;
            }
        }
    }
    return false;
}

QString unescapeShellPathText(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        // Taking the next character along with the backslash makes two backslashes yield one,
        // instead of the second escaping what follows.
        if (path.at(i) == u'\\' && i + 1 < path.size())
            result += path.at(++i);
        else
            result += path.at(i);
    }
    return result;
}

QString expandLeadingTilde(const QString &path, const QString &home)
{
    if (path == u"~")
        return home;
    // mid(1) keeps the slash, so "~/x" with home "/home/u" becomes "/home/u/x".
    if (path.startsWith(u"~/"))
        return home + path.mid(1);
    return path;
}

QStringList shellWords(const QString &line)
{
    QStringList words;
    QString current;
    // Tracked apart from current so that an empty pair of quotes still produces an empty word.
    bool inWord = false;
    enum class Quote { none, single, dbl } quote = Quote::none;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Tested before the backslash, which is an ordinary character inside single quotes.
        if (quote == Quote::single) {
            if (c == u'\'')
                quote = Quote::none;
            else
                current += c;
            continue;
        }
        if (c == u'\\' && i + 1 < line.size()) {
            const QChar next = line.at(i + 1);
            inWord = true;
            // Inside double quotes a backslash escapes only " \ $ and `.
            if (quote == Quote::dbl && next != u'"' && next != u'\\' && next != u'$' && next != u'`') {
                // Only the backslash is stored here; the next round handles the character after
                // it.
                current += c;
                continue;
            }
            current += next;
            ++i;
            continue;
        }
        if (quote == Quote::dbl) {
            if (c == u'"')
                quote = Quote::none;
            else
                current += c;
            continue;
        }
        if (c == u'\'') {
            quote = Quote::single;
            inWord = true;
        } else if (c == u'"') {
            quote = Quote::dbl;
            inWord = true;
        } else if (isBlank(c) || c == u'\n') {
            if (inWord)
                words << std::exchange(current, QString());
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    // Ends the last word, which no blank follows. An unclosed quote is not an error: the text
    // gathered so far becomes the word.
    if (inWord)
        words << current;
    return words;
}

} // namespace Pemrox
