/*
 * Captures the environment, aliases and function names of the user's login shell and keeps them
 * for later use. loadShellEnvironment() starts three loader shells side by side; runLoader() cuts
 * the marked listing out of each one's output, a parser turns it into a map or set, and
 * applyCapture() stores all three together once the last has answered. A loader that fails still
 * answers, with the default environment or an empty collection, so that the load can complete. The
 * stored values feed the export script and expandAlias().
 */
#include "shell/ShellEnvironmentCache.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "shell/ChildProcess.h"

#include "shell/ShellQuote.h"

#include "platform/Blanks.h"

#include "shell/ProcessTree.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace Pemrox {

namespace {

// The loaders' commands. The listing sits between two marks (a random word the
// loader hands over in PEMROX_CAPTURE_MARK), so whatever the profile files
// print, with or without a final line feed, is never read as part of it. The
// environment is listed with NUL separators so that values spanning several
// lines survive.
const QString captureMarkVariable = QStringLiteral("PEMROX_CAPTURE_MARK");
// The mark moves into a shell variable that is not exported, and the exported one is unset, so
// that env does not list the mark as part of the user's environment.
const QString takeMark = QStringLiteral("__pemrox_mark=$PEMROX_CAPTURE_MARK; unset PEMROX_CAPTURE_MARK; ");
// The output has the form mark, NUL, A=1, NUL, B=2, NUL, mark, NUL. env -0 ends its last entry
// with a NUL as well, so the closing mark needs no separator in front.
const QString environmentCommand =
    takeMark + QStringLiteral("printf '%s\\0' \"$__pemrox_mark\"; env -0; printf '%s\\0' \"$__pemrox_mark\"");
// The line feed before the closing mark puts it on a line of its own even when the listing does
// not end with one. The blank line this may leave is skipped by the parsers.
const QString aliasesCommand =
    takeMark + QStringLiteral("printf '%s\\n' \"$__pemrox_mark\"; alias; printf '\\n%s\\n' \"$__pemrox_mark\"");
// typeset +f gives zsh's function names without their bodies; declare -F is tried only when that
// command fails.
const QString functionsCommand = takeMark
    + QStringLiteral("printf '%s\\n' \"$__pemrox_mark\"; { typeset +f 2>/dev/null || declare -F 2>/dev/null; }; "
                     "printf '\\n%s\\n' \"$__pemrox_mark\"");

// The only variables buildEnvironmentScript() exports; the full captured environment stays in
// m_environment.
const QStringList exportedVariables = {
    QStringLiteral("PATH"),        QStringLiteral("HOME"),         QStringLiteral("NVM_DIR"),
    QStringLiteral("PYENV_ROOT"),  QStringLiteral("JAVA_HOME"),    QStringLiteral("GOPATH"),
    QStringLiteral("CARGO_HOME"),  QStringLiteral("RUSTUP_HOME"),  QStringLiteral("ANDROID_HOME"),
    QStringLiteral("HOMEBREW_PREFIX"), QStringLiteral("HOMEBREW_CELLAR"),
};


// Decodes the escape of a $'…' word whose letter is at i (the character after
// the backslash) into out; returns the position of its last character.
qsizetype decodeAnsiCEscape(const QString &word, qsizetype i, QString &out)
{
    const QChar c = word.at(i);
    // Returns the position after the last digit that belongs to the number: it stops at maxDigits,
    // at the first character that is no digit of the base, or at the end of the word.
    auto number = [&](qsizetype from, int maxDigits, int base) {
        qsizetype end = from;
        while (end < word.size() && end - from < maxDigits) {
            bool ok = false;
            QString(word.at(end)).toUInt(&ok, base);
            if (!ok)
                break;
            ++end;
        }
        return end;
    };
    switch (c.unicode()) {
    case 'n': out += u'\n'; return i;
    case 't': out += u'\t'; return i;
    case 'r': out += u'\r'; return i;
    case 'a': out += u'\a'; return i;
    case 'b': out += u'\b'; return i;
    case 'f': out += u'\f'; return i;
    case 'v': out += u'\v'; return i;
    case 'e':
    case 'E': out += QChar(0x1b); return i;
    case 'x':
    case 'u':
    case 'U': {
        // The digit limit decides where the number ends: in \x41b only 41 is read, which gives A.
        // The returned position is that of the 1, and the caller's loop then steps on to b.
        const int digits = c == u'x' ? 2 : (c == u'u' ? 4 : 8);
        const qsizetype end = number(i + 1, digits, 16);
        // Without a digit there is no number, so the backslash and the letter stay as text.
        if (end == i + 1) {
            out += u'\\';
            out += c;
            return i;
        }
        const char32_t code = word.mid(i + 1, end - i - 1).toUInt(nullptr, 16);
        // Going through UCS-4 lets a code above U+FFFF become the two UTF-16 units it needs.
        out += QString::fromUcs4(&code, 1);
        return end - 1;
    }
    default:
        if (c >= u'0' && c <= u'7') {
            // Here the digits begin at i itself, not after a letter. \101 gives 65, the letter A,
            // and at most three digits, 777, still fit into one char16_t.
            const qsizetype end = number(i, 3, 8);
            out += QChar(char16_t(word.mid(i, end - i).toUInt(nullptr, 8)));
            return end - 1;
        }
        out += c; // \\ \' \" and any other character stand for themselves
        return i;
    }
}

// Removes shell quoting from a word as the shell's listings write it ('…',
// "…", $'…', \x and the '\'' idiom). Nothing when the quotes do not balance.
std::optional<QString> unquoteShellWord(const QString &word)
{
    QString out;
    out.reserve(word.size());
    // Quoted pieces that touch are joined into one word. For 'it'\''s' the first piece gives it,
    // the escaped quote is read in Plain mode, and the last piece gives s: the result is it's.
    enum class Mode { Plain, Single, Double, AnsiC } mode = Mode::Plain;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        switch (mode) {
        case Mode::AnsiC:
            if (c == u'\'') {
                mode = Mode::Plain;
            } else if (c == u'\\') {
                // A backslash with nothing behind it cannot be decoded, so the whole word is
                // refused.
                if (i + 1 >= word.size())
                    return std::nullopt;
                i = decodeAnsiCEscape(word, i + 1, out);
            } else {
                out += c;
            }
            break;
        case Mode::Single:
            if (c == u'\'')
                mode = Mode::Plain;
            else
                out += c;
            break;
        // Between double quotes a backslash is dropped only before the characters listed in the
        // condition; in "\d" it stays in the text.
        case Mode::Double:
            if (c == u'"') {
                mode = Mode::Plain;
            } else if (c == u'\\' && i + 1 < word.size()
                       && QStringView(u"\"\\$`\n").contains(word.at(i + 1))) {
                out += word.at(++i);
            } else {
                out += c;
            }
            break;
        case Mode::Plain:
            if (c == u'$' && i + 1 < word.size() && word.at(i + 1) == u'\'') {
                mode = Mode::AnsiC;
                ++i;
            } else if (c == u'\'') {
                mode = Mode::Single;
            } else if (c == u'"') {
                mode = Mode::Double;
            } else if (c == u'\\') {
                if (i + 1 >= word.size())
                    return std::nullopt;
                out += word.at(++i);
            } else {
                out += c;
            }
            break;
        }
    }
    // A quote is still open at the end. parseAliases() then falls back to a simpler reading of the
    // value.
    if (mode != Mode::Plain)
        return std::nullopt;
    return out;
}

void storeEnvironmentEntry(EnvironmentMap &map, const QString &entry)
{
    // The first equals sign separates, so A=b=c gives the value b=c. Entries without one, or with
    // nothing before it, are dropped.
    const qsizetype equals = entry.indexOf(u'=');
    if (equals <= 0)
        return;
    const QString name = entry.left(equals);
    // A name with a blank or a line feed in it is taken for printed text, not for a variable.
    if (name.contains(u' ') || name.contains(u'\n'))
        return;
    map.insert(name, entry.mid(equals + 1));
}

} // namespace

ShellEnvironmentCache::ShellEnvironmentCache(Start start, std::chrono::milliseconds loaderTimeout, QObject *parent)
    : QObject(parent)
    , m_loaderTimeout(loaderTimeout)
{
    // Queued, so that loading starts from the event loop after the constructor has returned and
    // the caller has had a chance to connect to the signals.
    if (start == Start::Loading)
        QMetaObject::invokeMethod(this, &ShellEnvironmentCache::loadShellEnvironment, Qt::QueuedConnection);
}

ShellEnvironmentCache &ShellEnvironmentCache::shared()
{
    // Only the pointer is static, so no destructor runs at exit and references such as the one
    // ProcessRunner keeps stay valid.
    static ShellEnvironmentCache *instance = new ShellEnvironmentCache();
    return *instance;
}

void ShellEnvironmentCache::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void ShellEnvironmentCache::loadShellEnvironment()
{
    // One load at a time; after it has finished, another call captures everything again.
    if (m_isLoading)
        return;
    setLoading(true);
    const QString shell = qEnvironmentVariable("SHELL");
    // Must be set before the loaders start: runLoader() runs this shell, and defaultEnvironment()
    // reports it as SHELL.
    m_userShell = shell.isEmpty() ? QStringLiteral("/bin/zsh") : shell;

    // The optionals tell "not answered yet" from "answered with nothing", since a user without
    // aliases has an empty map. The loaders' callbacks share the object, which lives until the
    // last of them is gone.
    struct Results
    {
        std::optional<EnvironmentMap> environment;
        std::optional<QMap<QString, QString>> aliases;
        std::optional<QSet<QString>> functions;
    };
    auto results = std::make_shared<Results>();
    auto finishWhenComplete = [this, results] {
        if (!results->environment || !results->aliases || !results->functions)
            return;
        // Passes only on the third answer, in whatever order they come. The capture is applied
        // before loading is set to false, so that a listener of isLoadingChanged finds the new
        // values.
        applyCapture(std::move(*results->environment), std::move(*results->aliases), std::move(*results->functions));
        setLoading(false);
    };
    loadFullEnvironment([results, finishWhenComplete](EnvironmentMap map) {
        results->environment = std::move(map);
        finishWhenComplete();
    });
    loadAliases([results, finishWhenComplete](QMap<QString, QString> map) {
        results->aliases = std::move(map);
        finishWhenComplete();
    });
    loadFunctions([results, finishWhenComplete](QSet<QString> set) {
        results->functions = std::move(set);
        finishWhenComplete();
    });
}

void ShellEnvironmentCache::applyCapture(EnvironmentMap environment, QMap<QString, QString> aliases, QSet<QString> functions)
{
    m_environment = std::move(environment);
    m_aliases = std::move(aliases);
    m_functions = std::move(functions);
    // Needs the new environment and aliases in place, and comes before the signal so that
    // listeners find a matching script.
    buildEnvironmentScript();
    // isLoadedChanged is emitted for the first capture only; a repeated load replaces the values
    // without it.
    const bool changed = !m_isLoaded;
    m_isLoaded = true;
    if (changed)
        Q_EMIT isLoadedChanged(true);
    printDiagnostic(lcShell, QString::asprintf("✅ Shell environment cached: %lld env vars, %lld aliases, %lld functions",
                static_cast<long long>(m_environment.size()), static_cast<long long>(m_aliases.size()),
                static_cast<long long>(m_functions.size())));
}

void ShellEnvironmentCache::runLoader(const QString &command, std::function<void(std::optional<QByteArray>, QString)> done)
{
    auto *process = new QProcess(this);
    process->setProgram(m_userShell);
    // Interactive and login together make the shell read both kinds of start-up files, where users
    // set variables and define aliases.
    process->setArguments({QStringLiteral("-i"), QStringLiteral("-l"), QStringLiteral("-c"), command});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir::homePath());
    // A fresh mark for each loader, so that text printed by the profile files will not match it by
    // chance.
    const QByteArray mark = "pemrox-capture-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    environment.insert(captureMarkVariable, QString::fromLatin1(mark));
    process->setProcessEnvironment(environment);
    // A start-up file that tries to read input gets end of file at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Its own process group, so that a shell that hangs can be ended with all it started.
    process->setChildProcessModifier([] {
        ChildProcess::resetSignals();
        ::setpgid(0, 0);
    });

    // Shared by the three handlers below, so that done is called once. After a timeout the killed
    // process still emits finished; that second answer is ignored, but its handler then disposes
    // of the process.
    auto finished = std::make_shared<bool>(false);
    auto finish = [finished, done](std::optional<QByteArray> output, const QString &reason) {
        if (*finished)
            return;
        *finished = true;
        done(std::move(output), reason);
    };

    auto *timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, process, [process, finish, timeout = m_loaderTimeout] {
        const auto pid = pid_t(process->processId());
        if (pid > 0) {
            // The descendants go first: an interactive shell may have put some of them into groups
            // of their own, which the signal to -pid does not reach, and once the shell is dead
            // they are no longer found below it.
            ProcessTree::signalDescendants(pid, SIGKILL);
            ::kill(-pid, SIGKILL);
        }
        process->kill();
        finish(std::nullopt, QStringLiteral("the login shell did not answer within %1 ms").arg(timeout.count()));
    });
    QObject::connect(process, &QProcess::finished, process, [process, finish, mark] {
        finish(capturedListing(process->readAllStandardOutput(), mark), {});
        // Deferred because the process is still emitting the signal that led here. The timer is
        // its child and goes with it.
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // Other errors, such as the crash reported after a kill, are followed by finished, which
        // does the cleaning up. A failed launch is not, so it is answered and disposed of here.
        if (error != QProcess::FailedToStart)
            return;
        finish(std::nullopt, process->errorString());
        process->deleteLater();
    });
    process->start();
    // A launch can fail within start() itself, and then there is nothing to time.
    if (process->state() != QProcess::NotRunning)
        timer->start(m_loaderTimeout);
}

namespace {

// The loader's output as text; nothing when it is not UTF-8.
std::optional<QString> decodeOutput(const QByteArray &bytes)
{
    // Asked after the conversion, because it is the conversion that sets the error state. A single
    // invalid sequence discards the whole listing, and the callers use their fallback.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void warn(const char *what, const QString &reason)
{
    printDiagnostic(lcShell, QString::asprintf("⚠️ Failed to load %s: %s", what, qPrintable(reason)));
}

} // namespace

void ShellEnvironmentCache::loadFullEnvironment(std::function<void(EnvironmentMap)> done)
{
    // The fallback is a member function of the cache, so the callback first makes sure that the
    // cache still exists.
    QPointer<ShellEnvironmentCache> self(this);
    runLoader(environmentCommand, [self, done](std::optional<QByteArray> output, const QString &reason) {
        if (!self)
            return;
        if (!output) {
            warn("shell environment", reason);
            done(self->defaultEnvironment());
            return;
        }
        const auto text = decodeOutput(*output);
        done(text ? parseEnvironment(*text) : self->defaultEnvironment());
    });
}

void ShellEnvironmentCache::loadAliases(std::function<void(QMap<QString, QString>)> done)
{
    runLoader(aliasesCommand, [done](std::optional<QByteArray> output, const QString &reason) {
        if (!output) {
            warn("aliases", reason);
            // An empty map is still an answer; without the call loadShellEnvironment() would wait
            // for this loader and never apply the other two.
            done({});
            return;
        }
        const auto text = decodeOutput(*output);
        done(text ? parseAliases(*text) : QMap<QString, QString>{});
    });
}

void ShellEnvironmentCache::loadFunctions(std::function<void(QSet<QString>)> done)
{
    runLoader(functionsCommand, [done](std::optional<QByteArray> output, const QString &reason) {
        if (!output) {
            warn("functions", reason);
            done({});
            return;
        }
        const auto text = decodeOutput(*output);
        done(text ? parseFunctions(*text) : QSet<QString>{});
    });
}

QByteArray ShellEnvironmentCache::capturedListing(const QByteArray &output, const QByteArray &mark)
{
    const qsizetype start = output.indexOf(mark);
    // Without an opening mark the whole output goes to the parser. Without a closing one,
    // everything after the opening mark does.
    if (start < 0)
        return output;
    qsizetype from = start + mark.size();
    // Skips the separator that printf wrote behind the mark. With M as the mark, "hi", M and
    // "ls='x'" on lines of their own followed by a second M leave only the ls line and line feeds.
    if (from < output.size() && (output.at(from) == '\0' || output.at(from) == '\n'))
        ++from;
    const qsizetype end = output.indexOf(mark, from);
    return output.mid(from, end < 0 ? -1 : end - from);
}

EnvironmentMap ShellEnvironmentCache::parseEnvironment(const QString &text)
{
    EnvironmentMap map;
    // Text without a NUL is read line by line, so a value that spans several lines keeps only its
    // first one.
    if (!text.contains(QChar(0))) {
        for (const QString &line : text.split(u'\n'))
            storeEnvironmentEntry(map, line);
        return map;
    }
    // NUL-separated entries; a piece after the last NUL is not an entry.
    QStringList pieces = text.split(QChar(0));
    pieces.removeLast();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString piece = pieces.at(i);
        if (i == 0) {
            // Whatever the profile files printed comes before the first entry.
            const qsizetype equals = piece.indexOf(u'=');
            // Searches backwards from the first equals sign, so line feeds inside the value are
            // left alone: "Welcome", a line feed and PATH=/bin become PATH=/bin.
            const qsizetype lineStart = equals < 0 ? -1 : piece.lastIndexOf(u'\n', equals);
            if (lineStart >= 0)
                piece = piece.mid(lineStart + 1);
        }
        storeEnvironmentEntry(map, piece);
    }
    return map;
}

QMap<QString, QString> ShellEnvironmentCache::parseAliases(const QString &text)
{
    QMap<QString, QString> map;
    for (const QString &rawLine : text.split(u'\n')) {
        QString line = trimBlanks(rawLine);
        // bash writes the word alias before each entry, zsh does not; both forms end up as
        // name=value.
        if (line.startsWith(u"alias "))
            line = line.mid(6);
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = line.left(equals);
        QString value = line.mid(equals + 1);
        // The size test makes sure that the closing quote is not the opening one. If the word
        // cannot be decoded, it is kept as listed.
        if (value.startsWith(u"$'") && value.size() > 2 && value.back() == u'\'') {
            if (const auto unquoted = unquoteShellWord(value))
                value = *unquoted;
        } else if (!value.isEmpty()) {
            const QChar first = value.front();
            // A value of one lone quote is its own first and last character and becomes empty.
            // When unquoting fails, only the outer pair is removed: 'a'b' has an open quote at its
            // end and gives a'b.
            if ((first == u'\'' || first == u'"') && value.back() == first) {
                if (value.size() == 1)
                    value.clear();
                else if (const auto unquoted = unquoteShellWord(value))
                    value = *unquoted;
                else
                    value = value.mid(1, value.size() - 2);
            }
        }
        if (!name.isEmpty())
            map.insert(name, value);
    }
    return map;
}

QSet<QString> ShellEnvironmentCache::parseFunctions(const QString &text)
{
    QSet<QString> set;
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = trimBlanks(rawLine);
        // The whole trimmed line is taken as the name. Names with a leading underscore, as zsh's
        // completion functions have, are left out.
        if (line.isEmpty() || line.startsWith(u'_') || line.startsWith(u"declare "))
            continue;
        set.insert(line);
    }
    return set;
}

// Serves callers before the first load has finished and replaces a capture that failed.
EnvironmentMap ShellEnvironmentCache::defaultEnvironment() const
{
    const auto inherited = [](const char *name, const QString &fallback) {
        // A variable that is set but empty counts as set, so the fallback is used only for a
        // missing one.
        return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : fallback;
    };
    return {
        {QStringLiteral("HOME"), QDir::homePath()},
        {QStringLiteral("USER"), inherited("USER", QStringLiteral("user"))},
        {QStringLiteral("SHELL"), m_userShell},
        {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
        {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
        {QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8")},
        {QStringLiteral("CLICOLOR"), QStringLiteral("1")},
        {QStringLiteral("CLICOLOR_FORCE"), QStringLiteral("1")},
        {QStringLiteral("FORCE_COLOR"), QStringLiteral("1")},
        {QStringLiteral("PATH"),
         inherited("PATH", QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin:/opt/homebrew/bin"))},
    };
}

QString ShellEnvironmentCache::shellQuote(const QString &text)
{
    // The qualified name reaches the free function; unqualified, the method would call itself.
    return Pemrox::shellQuote(text);
}

void ShellEnvironmentCache::buildEnvironmentScript()
{
    QString script = QStringLiteral("# Cached environment from ShellEnvironmentCache\n");
    // Every value is one single-quoted word: quotes, $ and backticks inside it
    // stay text, and values with line feeds stay whole.
    for (const QString &name : exportedVariables) {
        // A variable missing from the capture gets no line, so the script does not overwrite it
        // with an empty value.
        const auto it = m_environment.constFind(name);
        if (it != m_environment.cend())
            script += u"export "_qs + name + u'=' + shellQuote(it.value()) + u'\n';
    }
    // The two dashes end the options, so that an alias whose name begins with a dash is not read
    // as one.
    for (auto it = m_aliases.cbegin(); it != m_aliases.cend(); ++it)
        script += u"alias -- "_qs + shellQuote(it.key()) + u'=' + shellQuote(it.value()) + u'\n';
    m_envScript = script;
}

QString ShellEnvironmentCache::expandAlias(const QString &commandLine) const
{
    // Only the first word is looked up, and the result is not expanded again, so an alias ls='ls
    // -l' cannot loop. With ll standing for ls -l, "  ll /tmp" becomes "ls -l /tmp": the leading
    // blanks go only when an alias matches, and otherwise the line is returned as it came.
    qsizetype start = 0;
    while (start < commandLine.size() && commandLine.at(start) == u' ')
        ++start;
    if (start == commandLine.size())
        return commandLine;
    const qsizetype blank = commandLine.indexOf(u' ', start);
    const QString word = blank < 0 ? commandLine.mid(start) : commandLine.mid(start, blank - start);
    const auto it = m_aliases.constFind(word);
    if (it == m_aliases.cend())
        return commandLine;
    const QString rest = blank < 0 ? QString() : commandLine.mid(blank + 1);
    return rest.isEmpty() ? it.value() : it.value() + u' ' + rest;
}

} // namespace Pemrox
