/*
 * Answers typed grep, find and lsof lines with result cards in the tab. A grep or find line runs
 * in an executor made for that one run; a pool thread then parses the output, with the typed
 * options telling how its lines are built, and the outcome is applied to the tab with standard
 * error and the exit status. An lsof line becomes an argument list for the process monitor, whose
 * answer is appended directly. The parsers use no tab, which lets them run off the main thread,
 * and late callbacks check a guarded pointer because the tab may close before the child ends.
 */
#include "terminal/SearchCommands.h"

#include "platform/Blanks.h"
#include "platform/PathText.h"
#include "platform/Uuid.h"
#include "session/ProcessRecords.h"
#include "shell/CommandExecutor.h"
#include "system/ProcessMonitor.h"
#include "tab/BuiltinOutcome.h"
#include "terminal/FileArguments.h"
#include "terminal/TerminalViewModel.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <memory>

#include <unistd.h>

namespace Pemrox {

namespace {

// Only joins and does not normalise: "./a.txt" in "/w" becomes "/w/./a.txt". The root folder gets
// no second slash.
QString absoluteIn(const QString &folder, const QString &path)
{
    if (path.startsWith(u'/'))
        return path;
    return folder.endsWith(u'/') ? folder + path : folder + u'/' + path;
}

// Takes ASCII digits only. toLongLong alone would also accept "+5" or surrounding blanks; a number
// too large for qint64 gives nullopt as well.
std::optional<qint64> decimal(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// How a grep command line prints its matches.
struct GrepShape
{
    // The first -e pattern, or else the first operand; empty when a pattern file is named before
    // any -e.
    QString pattern;
    QStringList files;
    // Whether a printed line starts with "name:"; with lineNumbers too, the number and a second
    // colon follow the name.
    bool fileNames = false;
    bool lineNumbers = false;
};

// The output alone cannot tell whether "a:3:x" is a name, a number and text or just text, so the
// options are read again here. "grep -rn foo src" gives pattern foo, files {src}, line numbers on,
// and file names on unless src is a regular file.
GrepShape grepShape(const QString &command, const QString &currentPath)
{
    // Long options that may take the next word as their value. Without the list, the value in
    // "--include '*.h' foo src" would count as the first operand and be taken for the pattern.
    static const QSet<QString> longValueOptions{
        u"--regexp"_qs, u"--file"_qs, u"--max-count"_qs, u"--after-context"_qs, u"--before-context"_qs,
        u"--context"_qs, u"--include"_qs, u"--exclude"_qs, u"--exclude-dir"_qs, u"--exclude-from"_qs,
        u"--label"_qs, u"--binary-files"_qs, u"--devices"_qs, u"--directories"_qs};
    // Short flags whose value is the rest of their word or, when nothing is left of it, the next
    // word.
    static const QString shortValueFlags = u"efmABCdD"_qs;

    GrepShape shape;
    const QStringList words = shellWords(command);
    bool explicitPattern = false;
    bool recursive = false;
    bool withNames = false;
    bool withoutNames = false;
    // Of several patterns the first is kept for the card. The flag is set each time, because with
    // any explicit pattern the first operand is a file.
    auto takePattern = [&](const QString &value) {
        if (!explicitPattern)
            shape.pattern = value;
        explicitPattern = true;
    };
    QStringList operands;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        const QString &w = words.at(i);
        // A lone "-" means standard input and so is an operand; after "--" a word with a leading
        // dash is one too.
        if (optionsEnded || !w.startsWith(u'-') || w == u"-") {
            operands << w;
            continue;
        }
        if (w == u"--") {
            optionsEnded = true;
        } else if (w.startsWith(u"--")) {
            const auto eq = w.indexOf(u'=');
            const QString name = eq < 0 ? w : w.left(eq);
            QString value = eq < 0 ? QString() : w.mid(eq + 1);
            // In the "--name=value" form the value is already at hand, and taking the next word as
            // well would swallow an operand.
            if (eq < 0 && longValueOptions.contains(name) && i + 1 < words.size())
                value = words.at(++i);
            if (name == u"--regexp")
                takePattern(value);
            else if (name == u"--file")
                explicitPattern = true;
            else if (name == u"--recursive" || name == u"--dereference-recursive")
                recursive = true;
            else if (name == u"--with-filename")
                withNames = true;
            else if (name == u"--no-filename")
                withoutNames = true;
            else if (name == u"--line-number")
                shape.lineNumbers = true;
        } else {
            // Short flags may be bundled, and the first one that takes a value ends the bundle:
            // "-nefoo" is -n and the pattern "foo", while "-ne" takes its pattern from the next
            // word.
            for (qsizetype k = 1; k < w.size(); ++k) {
                const QChar flag = w.at(k);
                if (shortValueFlags.contains(flag)) {
                    QString value = w.mid(k + 1);
                    if (value.isEmpty() && i + 1 < words.size())
                        value = words.at(++i);
                    if (flag == u'e')
                        takePattern(value);
                    else if (flag == u'f')
                        explicitPattern = true;
                    break;
                }
                if (flag == u'r' || flag == u'R')
                    recursive = true;
                else if (flag == u'H')
                    withNames = true;
                else if (flag == u'h')
                    withoutNames = true;
                else if (flag == u'n')
                    shape.lineNumbers = true;
            }
        }
    }
    // This can only be settled after the last word, since -e may follow the operands: in "grep foo
    // a -e bar", foo is a file.
    if (!explicitPattern && !operands.isEmpty())
        shape.pattern = operands.takeFirst();
    shape.files = operands;
    // grep names the file of each line when it searches more than one file.
    const bool recursiveIntoFolder =
        recursive && (operands.isEmpty() || !QFileInfo(absoluteIn(currentPath, operands.first())).isFile());
    // One regular file stays unnamed even with -r, whereas -r on a folder, or without any file
    // operand, is treated like several files.
    shape.fileNames = !withoutNames && (withNames || operands.size() > 1 || recursiveIntoFolder);
    return shape;
}

// The words after find's leading options (-H, -L, -P, -D x, -Olevel): the first
// of them is the search path unless the expression starts at once.
QString findSearchPath(const QString &command, const QString &currentPath)
{
    const QStringList words = shellWords(command);
    qsizetype i = 1;
    while (i < words.size()) {
        const QString &w = words.at(i);
        if (w == u"-H" || w == u"-L" || w == u"-P" || w.startsWith(u"-O"))
            ++i;
        else if (w == u"-D")
            i += 2;
        else
            break;
    }
    // -D skips two words and may step past the end; that too means no path was typed.
    if (i >= words.size())
        return currentPath;
    const QString &w = words.at(i);
    // An expression begins with a dash, a bracket or "!". "find -name x" therefore gives the
    // current folder and "find -L src -name x" gives "src", which is returned as typed and not
    // made absolute.
    if (w.startsWith(u'-') || w.startsWith(u'(') || w.startsWith(u'!'))
        return currentPath;
    return w;
}

// Runs a search line with an executor of its own, then parses and encodes its
// standard output on the thread pool; the card and standard error go to the tab.
void runSearch(TerminalViewModel &tab, const CommandRun &run, const QString &line,
               std::function<BuiltinOutcome(const QString &output, const QString &currentPath, std::int32_t exitCode)> parse)
{
    // Has no parent, so a closing tab does not delete it; the result callback frees it.
    auto *executor = new CommandExecutor;
    // The executor is the context of the connection, which ends with it: a tab closed after the
    // run does not call into a deleted executor.
    QObject::connect(&tab, &QObject::destroyed, executor, [executor] { executor->terminateCommand(); });
    // The interrupt handler may still be installed when the executor is gone, and then does
    // nothing.
    QPointer<CommandExecutor> weakExecutor(executor);
    tab.setInterruptHandler(run, [weakExecutor] {
        if (weakExecutor)
            weakExecutor->terminateCommand();
    });
    // Read before the start, so relative names in the output are resolved against the folder the
    // command ran in, even if the tab moves on meanwhile.
    const QString currentPath = tab.currentPath();
    QPointer<TerminalViewModel> self(&tab);
    executor->execute(line, currentPath, {}, [self, run, currentPath, executor, parse](const CommandResult &result) {
        // Comes before the tab check, so that the executor is freed when the tab is gone too. The
        // deletion is deferred because the executor may still be on the call stack.
        executor->deleteLater();
        if (!self)
            return;
        const QString output = result.output;
        // The error text is dropped only for a code of -1 with no output; with any output, or
        // another code, it is shown.
        const QString errors = result.exitCode == -1 && result.output.isEmpty() ? QString() : result.error;
        const std::int32_t exitCode = result.exitCode;
        // The work for the pool thread captures copies only and touches neither the tab nor the
        // executor.
        runInBackground<BuiltinOutcome>(
            self, [parse, output, currentPath, exitCode] { return parse(output, currentPath, exitCode); },
            [self, run, errors, exitCode](BuiltinOutcome outcome) {
                if (!self)
                    return;
                // Standard error goes before the card, whatever order the two streams were written
                // in.
                if (!errors.isEmpty())
                    outcome.entries.prepend({EntryType::output, errors});
                // Replaces whatever the parser left, so a grep without a match completes its run
                // with 1.
                outcome.exitCode = exitCode;
                outcome.applyTo(*self, run);
            });
    });
}

} // namespace

// Removes ESC, "[", any digits, ";" or "?", and the closing letter, such as the colours around a
// grep match. Other kinds of escape sequence stay in the text.
QString withoutEscapeSequences(const QString &text)
{
    if (!text.contains(u'\x1b'))
        return text;
    static const QRegularExpression escape(u"\x1b\\[[0-9;?]*[A-Za-z]"_qs);
    return QString(text).remove(escape);
}

// Cuts each line from the left as grepShape says. For "grep -n foo a.txt b.txt" run in /w, the
// line "a.txt:12:int foo" becomes path /w/a.txt, line number 12 and content "int foo".
GrepResultData parseGrepOutput(const QString &output, const QString &command, const QString &currentPath)
{
    const GrepShape shape = grepShape(command, currentPath);
    GrepResultData data;
    data.command = command;
    data.pattern = shape.pattern;
    QSet<QString> files;
    const QString singleFile = shape.files.value(0, u"(standard input)"_qs);
    // The colours must go first: they may stand between name, colon and number and would spoil the
    // cuts below.
    const QStringList lines = withoutEscapeSequences(output).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        QString file;
        QString rest;
        if (shape.fileNames) {
            const auto colon = line.indexOf(u':');
            // No name can be cut off here; the "--" that grep prints between groups of context
            // lines is such a line.
            if (colon < 0)
                continue;
            file = line.left(colon);
            rest = line.mid(colon + 1);
        } else {
            file = singleFile;
            rest = line;
        }
        // 0 means that no number was found; grep counts from 1.
        qint64 lineNumber = 0;
        QString content = rest;
        if (shape.lineNumbers) {
            const auto colon = rest.indexOf(u':');
            // Without a number before the colon the whole rest stays the content, so that text
            // with colons of its own is not cut.
            if (colon > 0) {
                if (const auto number = decimal(rest.left(colon))) {
                    lineNumber = *number;
                    content = rest.mid(colon + 1);
                }
            }
        }
        files.insert(file);
        GrepMatch match;
        match.id = newUuidText();
        match.filePath = absoluteIn(currentPath, file);
        match.fileName = lastPathComponent(file);
        match.lineNumber = lineNumber;
        match.lineContent = content;
        data.results.push_back(std::move(match));
    }
    data.totalMatches = data.results.size();
    // Counts the distinct names in the output; files without a line there are unknown to this
    // parser.
    data.searchedFiles = files.size();
    // Follows grep's rule that 1 means no match. runGrep overwrites it with the real status, which
    // can also report an error.
    data.exitCode = data.results.isEmpty() ? 1 : 0;
    return data;
}

// Each path costs a file system lookup, so a long result is slow to parse and belongs on the pool
// thread.
FindResultData parseFindOutput(const QString &output, const QString &command, const QString &currentPath)
{
    FindResultData data;
    data.command = command;
    data.searchPath = findSearchPath(command, currentPath);
    const QStringList lines = withoutEscapeSequences(output).split(u'\n');
    for (const QString &raw : lines) {
        const QString p = trimBlanks(raw);
        if (p.isEmpty())
            continue;
        FindResultItem item;
        item.id = newUuidText();
        item.path = absoluteIn(currentPath, p);
        item.name = lastPathComponent(item.path);
        const QFileInfo info(item.path);
        const bool isDirectory = info.isDir(); // its stat answers exists() too
        if (info.exists()) {
            item.isDirectory = isDirectory;
            item.size = info.size();
            const QDateTime modified = info.lastModified();
            // With no valid time the item gets the current one, so that modifiedDate is set on
            // each path through this loop.
            item.modifiedDate = modified.isValid() ? Date::fromDateTime(modified) : Date::now();
        } else {
            // The path has gone since find printed it, or is a link to nothing; isDirectory and
            // size keep their defaults.
            item.modifiedDate = Date::now();
        }
        data.results.push_back(std::move(item));
    }
    data.totalCount = data.results.size();
    return data;
}

void runGrep(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    // The line is captured by value, since the parser runs after this function has returned.
    runSearch(tab, run, line, [line](const QString &output, const QString &currentPath, std::int32_t exitCode) {
        BuiltinOutcome outcome;
        GrepResultData data = parseGrepOutput(output, line, currentPath);
        data.exitCode = exitCode; // the card tells what grep itself said
        if (const auto json = encodeRecord(data))
            outcome.append(EntryType::grepResultsUI, *json);
        return outcome;
    });
}

void runFind(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    // The status is ignored here, as this parser puts none on the card; runSearch still completes
    // the run with it.
    runSearch(tab, run, line, [line](const QString &output, const QString &currentPath, std::int32_t) {
        BuiltinOutcome outcome;
        if (const auto json = encodeRecord(parseFindOutput(output, line, currentPath)))
            outcome.append(EntryType::findResultsUI, *json);
        return outcome;
    });
}

// "lsof" and "lsof -i" give the default list, "lsof :8080" gives -i :8080 -n -P, and "lsof -p 42"
// gives -p 42 -n -P.
LsofRequest lsofRequest(const QString &line)
{
    // TCP sockets in the LISTEN state. -n and -P keep addresses and ports numeric and spare the
    // name lookups.
    static const QStringList defaults{u"-i"_qs, u"-n"_qs, u"-P"_qs, u"-s"_qs, u"TCP:LISTEN"_qs};
    // lsof's port forms: a number, a service name, a range or a list of them.
    static const QRegularExpression portGrammar(u"^[0-9A-Za-z][0-9A-Za-z,-]*$"_qs);

    LsofRequest request;
    QStringList args = line.split(u' ', Qt::SkipEmptyParts);
    if (!args.isEmpty())
        args.removeFirst();
    // The first word with a leading colon settles the request, and the argument list is built from
    // that port alone.
    for (const QString &word : std::as_const(args)) {
        if (!word.startsWith(u':'))
            continue;
        const QString port = word.mid(1);
        // Set before the check, so a rejected port is returned here too; callers must look at
        // error first.
        request.port = port;
        // "3000-3010" and "80,443" pass; a lone ":" leaves an empty port and is rejected.
        if (!portGrammar.match(port).hasMatch()) {
            request.error = u"lsof: invalid port: "_qs + port + u'\n';
            return request;
        }
        request.arguments = QStringList{u"-i"_qs, u':' + port, u"-n"_qs, u"-P"_qs};
        return request;
    }
    // "-i" must be a word of its own to count here; "-iTCP" is passed on as typed.
    if (args.isEmpty() || args.contains(u"-i"_qs)) {
        request.arguments = defaults;
        return request;
    }
    request.arguments = args;
    if (!args.contains(u"-n"_qs))
        request.arguments << u"-n"_qs;
    if (!args.contains(u"-P"_qs))
        request.arguments << u"-P"_qs;
    return request;
}

void listPorts(TerminalViewModel &tab, const CommandRun &run, const QString &line)
{
    const LsofRequest request = lsofRequest(line);
    if (!request.error.isEmpty()) {
        tab.appendOutputEntry(request.error);
        completeSoon(tab, run, 1);
        return;
    }
    QPointer<TerminalViewModel> self(&tab);
    // Copied out because request no longer exists when the monitor answers.
    const std::optional<QString> port = request.port;
    ProcessMonitor::shared().fetchListeningPorts(
        request.arguments, &tab, [self, run, port](const QList<ProcessInformation> &processes) {
            if (!self)
                return;
            if (processes.isEmpty()) {
                const QString message = port ? u"No processes found on port "_qs + *port + u".\n"_qs
                                             : u"No listening processes found.\n"_qs;
                // lsof sees other users' sockets only with root rights.
                self->appendOutputEntry(::geteuid() == 0 ? message
                                                         : message + u"Without root rights only your own processes are visible.\n"_qs);
            } else {
                QList<ProcessDisplayItem> items;
                items.reserve(processes.size());
                for (const auto &process : processes)
                    items.push_back(ProcessDisplayItem::fromProcess(process));
                if (const auto json = encodeRecord(items))
                    self->appendTypedEntry(EntryType::processListUI, *json);
            }
            // Reached from both branches: finding no process is an answer, not a failure.
            self->completeCommand(run, 0);
        });
}

} // namespace Pemrox
