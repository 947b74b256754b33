/*
 * Turns typed command text into the lines to run: one part splits a chain at "&&", the other
 * expands git shorthands such as "gco main" into full git commands. Commit, add and rebase have
 * their own builders because their arguments need rewriting or a default; the other shorthands
 * that take arguments just put them after a fixed expansion. Everything here only builds strings,
 * and nothing is run.
 */
#include "terminal/CommandChain.h"

#include <QList>
#include <QRegularExpression>

namespace Pemrox {

namespace {


QStringList words(const QString &line)
{
    return line.split(QRegularExpression(u"\\s+"_qs), Qt::SkipEmptyParts);
}

// In a commit message the shell must see plain text: quote it for double quotes.
QString doubleQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        // These four keep their meaning for the shell inside double quotes, so each gets a
        // backslash: cost $5 becomes "cost \$5".
        if (c == u'"' || c == u'\\' || c == u'$' || c == u'`')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

} // namespace

// Walks the line once, tracking which kind of quote is open, and cuts at each "&&" outside quotes.
// The quotes stay in the parts, since the shell still has to read them: make && echo "a && b"
// gives make and echo "a && b". A quote that is never closed keeps the rest of the line in one
// part.
QStringList splitCommandChain(const QString &line)
{
    QStringList parts;
    QString current;
    bool single = false;
    bool dbl = false;
    bool backtick = false;
    auto close = [&] {
        const QString trimmed = current.trimmed();
        // Blank parts are dropped, so a leading, trailing or doubled "&&" yields no empty command.
        if (!trimmed.isEmpty())
            parts.push_back(trimmed);
        current.clear();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A quote character counts only while neither of the other two kinds is open, so the
        // apostrophe in "don't" opens nothing.
        if (c == u'\'' && !dbl && !backtick) {
            single = !single;
        } else if (c == u'"' && !single && !backtick) {
            dbl = !dbl;
        } else if (c == u'`' && !single && !dbl) {
            backtick = !backtick;
        } else if (c == u'&' && !single && !dbl && !backtick) {
            if (i + 1 < line.size() && line.at(i + 1) == u'&') {
                close();
                // Steps over the second "&"; a lone "&" falls through and stays in the command
                // text.
                ++i;
                continue;
            }
        }
        current += c;
    }
    close();
    return parts;
}

// Reads the arguments as options, then " -- ", then the message; without that separator all of it
// is message. So "--no-verify -- fix typo" becomes git commit --no-verify -m "fix typo".
QString buildGitCommitCommand(const QString &arguments)
{
    const QString trimmed = arguments.trimmed();
    if (trimmed.isEmpty())
        return u"git commit"_qs;
    QString options;
    QString message;
    const auto separator = trimmed.indexOf(u" -- "_qs);
    if (separator >= 0) {
        options = trimmed.left(separator).trimmed();
        message = trimmed.mid(separator + 4).trimmed();
    } else if (trimmed.startsWith(u"--"_qs)) {
        // A leading "--" is cut off here, which also turns "--amend" into the word "amend"; the
        // check of the first word below makes it the flag again.
        message = trimmed.mid(2).trimmed();
    } else {
        message = trimmed;
    }
    QStringList pieces{u"git commit"_qs};
    if (!options.isEmpty())
        pieces << options;
    if (!message.isEmpty()) {
        static const QRegularExpression separators(u"\\s+"_qs);
        const auto match = separators.match(message);
        const QString first = match.hasMatch() ? message.left(match.capturedStart()) : message;
        const QString rest = match.hasMatch() ? message.mid(match.capturedEnd()) : QString();
        const QString lower = first.toLower();
        // Only a whole first word counts, in either case: "Amend fix typo" gives --amend -m "fix
        // typo", while "amendment" stays message text. With nothing after the word no -m is added.
        if (lower == u"am"_qs || lower == u"amend"_qs) {
            pieces << u"--amend"_qs;
            message = rest;
        }
    }
    message = message.trimmed();
    if (!message.isEmpty())
        pieces << u"-m"_qs << doubleQuoted(message);
    return pieces.join(u' ');
}

QString buildGitAddCommand(const QString &arguments)
{
    const QString trimmed = arguments.trimmed();
    return trimmed.isEmpty() ? u"git add ."_qs : u"git add "_qs + trimmed;
}

// Adds --interactive when the arguments mention an editing action and do not ask for it already:
// "--autosquash main" contains "squash" and becomes "git rebase --interactive --autosquash main".
QString buildGitRebaseCommand(const QString &arguments)
{
    const QString trimmed = arguments.trimmed();
    if (trimmed.isEmpty())
        return u"git rebase --interactive"_qs;
    QStringList pieces{u"git rebase"_qs};
    if (!trimmed.contains(u"-i"_qs) && !trimmed.contains(u"--interactive"_qs)) {
        const QString lower = trimmed.toLower();
        static const QStringList rebaseWords{u"squash"_qs, u"edit"_qs,    u"fixup"_qs, u"reword"_qs,
                                             u"drop"_qs,   u"reorder"_qs, u"update"_qs};
        for (const auto &word : rebaseWords) {
            if (lower.contains(word)) {
                pieces << u"--interactive"_qs;
                // One match is enough; going on could add the flag twice.
                break;
            }
        }
    }
    pieces << trimmed;
    return pieces.join(u' ');
}

// Returns nullopt when the first word is no shorthand, which the caller must tell apart from an
// expansion. The word has to match exactly, case included, and slash lines are left alone.
std::optional<QString> expandGitShorthand(const QString &line)
{
    if (line.startsWith(u'/'))
        return std::nullopt;
    const QStringList all = words(line);
    if (all.isEmpty())
        return std::nullopt;
    const QString &first = all.first();
    // Cut by the length of the first word, not rejoined from the split words, so blanks inside a
    // quoted argument survive.
    const QString arguments = trimBlanks(line.mid(first.size()));
    auto appended = [&](const QString &expansion) {
        const QString args = trimBlanks(arguments);
        return args.isEmpty() ? expansion : expansion + u' ' + args;
    };
    if (first == u"gp"_qs)
        return appended(u"git push"_qs);
    if (first == u"gl"_qs)
        return appended(u"git pull"_qs);
    if (first == u"gc"_qs)
        return buildGitCommitCommand(arguments);
    if (first == u"ga"_qs)
        return buildGitAddCommand(arguments);
    if (first == u"gst"_qs)
        return u"git status"_qs;
    if (first == u"gco"_qs)
        return appended(u"git checkout"_qs);
    if (first == u"gcb"_qs)
        return appended(u"git checkout -b"_qs);
    if (first == u"gb"_qs)
        return appended(u"git branch"_qs);
    if (first == u"gm"_qs)
        return appended(u"git merge"_qs);
    if (first == u"gr"_qs)
        return buildGitRebaseCommand(arguments);
    if (first == u"gpo"_qs)
        return appended(u"git push origin"_qs);
    return std::nullopt;
}

// Help texts kept apart from the checks in expandGitShorthand(): a new shorthand needs an entry in
// both places.
const QList<GitShorthandDescription> &gitShorthandDescriptions()
{
    static const QList<GitShorthandDescription> table{
        {u"gp"_qs, u"Shortcut for `git push` (shows the push dashboard)"_qs},
        {u"gl"_qs, u"Shortcut for `git pull`"_qs},
        {u"ga"_qs, u"Shortcut for `git add <path>` (defaults to `.` if empty)"_qs},
        {u"gc"_qs, u"Shortcut for `git commit` with auto amend flags"_qs},
        {u"gst"_qs, u"Shortcut for `git status`"_qs},
        {u"gco"_qs, u"Shortcut for `git checkout`"_qs},
        {u"gcb"_qs, u"Shortcut for `git checkout -b`"_qs},
        {u"gb"_qs, u"Shortcut for `git branch`"_qs},
        {u"gm"_qs, u"Shortcut for `git merge`"_qs},
        {u"gr"_qs, u"Shortcut for `git rebase` (invokes interactive UI)"_qs},
        {u"gpo"_qs, u"Shortcut for `git push origin`"_qs},
    };
    return table;
}

} // namespace Pemrox
