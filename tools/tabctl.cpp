// tabctl: drives one tab without a window. Reads lines from standard input,
// submits each as Return in the input bar would, waits until the tab is idle,
// and prints the session's history as one JSON array.
//
//   tabctl [--cwd DIR] [--interrupt-after SECONDS] [--versions] [--set KEY=VALUE]... < lines
//
// With --versions each rich entry also lists every type and content it had,
// in order ("versions"), for entries that are rewritten while they run.
//
// --set KEY=VALUE: a text setting of the private store (the lister's addresses).
//
// --movies DIR: where /record saves its movies (a test pattern stands in for
// the screen; without it they are removed at exit). --capture-session x11|wayland|offscreen|none: the display
// session the capture permissions see (default: the real one).
//
// With --complete each line is typed and followed by Tab instead, and the
// resulting input line is printed, one per line.
#include "account/Config.h"
#include "account/SupabaseService.h"
#include "commands/CommandCompletionService.h"
#include "commands/SlashCommands.h"
#include "commands/TabCompletion.h"
#include "features/Features.h"
#include "features/RecordingModule.h"
#include "platform/UserDefaults.h"
#include "session/ShellSession.h"
#include "terminal/TerminalViewModel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <iostream>

#include <unistd.h>

using namespace Pemrox;

namespace {

// Appends text as a JSON string literal (quotes included), escaped as
// a JSON dumper writes it: the two-character escapes, \u00xx for the other
// control characters, everything else as UTF-8.
void appendJsonString(std::string &out, const QByteArray &utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char *p = utf8.constData();
    const char *const end = p + utf8.size();
    while (p < end) {
        const char *run = p;
        while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\')
            ++p;
        out.append(run, std::size_t(p - run));
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out += '"';
}

void appendJsonString(std::string &out, const QString &text)
{
    appendJsonString(out, text.toUtf8());
}

void appendJsonString(std::string &out, const EntryText &text)
{
    appendJsonString(out, text.toUtf8());
}

// Writes the session's history as one JSON array, one entry at a time, so
// that a long transcript is never held a second time as one JSON text. The
// layout is that of the whole array dumped with an indent of 2.
// Every (type, content) an entry had, by entry id.
using EntryVersions = QHash<QString, QList<std::pair<EntryType, EntryText>>>;

void writeEntriesJson(const ShellSession &session, FILE *out, const EntryVersions &versions = {})
{
    std::fputs("[", out);
    bool first = true;
    std::string text;
    for (const auto &entry : session.history()) {
        text.clear();
        text += first ? "\n  {\n    \"type\": \"" : ",\n  {\n    \"type\": \"";
        text += entryTypeName(entry.type);
        text += "\",\n    \"content\": ";
        appendJsonString(text, entry.content);
        if (entry.exitCode) {
            text += ",\n    \"exitCode\": ";
            text += std::to_string(*entry.exitCode);
        }
        if (entry.path) {
            text += ",\n    \"workingPath\": ";
            appendJsonString(text, *entry.path);
        }
        if (entry.agentName) {
            text += ",\n    \"agentName\": ";
            appendJsonString(text, *entry.agentName);
        }
        if (const auto found = versions.constFind(entry.id); found != versions.cend()) {
            text += ",\n    \"versions\": [";
            bool firstVersion = true;
            for (const auto &[type, content] : *found) {
                text += firstVersion ? "\n      {\n        \"type\": \"" : ",\n      {\n        \"type\": \"";
                text += entryTypeName(type);
                text += "\",\n        \"content\": ";
                appendJsonString(text, content);
                text += "\n      }";
                firstVersion = false;
            }
            text += firstVersion ? "]" : "\n    ]";
        }
        text += "\n  }";
        std::fwrite(text.data(), 1, text.size(), out);
        first = false;
    }
    std::fputs(first ? "]" : "\n]", out);
}

} // namespace

// Standard output carries only the result; every diagnostic line printed to
// it (terminal mode changes, executor notes) goes to standard error instead.
FILE *takeResultStream()
{
    std::fflush(stdout);
    const int result = ::dup(STDOUT_FILENO);
    FILE *stream = result >= 0 ? ::fdopen(result, "w") : nullptr;
    if (!stream)
        return stdout;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return stream;
}

int main(int argc, char **argv)
{
    // Fonts register with the font database, which wants a GUI application;
    // no window is ever shown, so the offscreen platform serves.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tabctl"_qs);
    // A private settings store, for the tab and every shared object: a driven
    // tab never reads or touches the user's file.
    QTemporaryDir settingsDir;
    UserDefaults settings(settingsDir.filePath(u"settings.json"_qs));
    if (!UserDefaults::setStandard(settings)) {
        std::fprintf(stderr, "tabctl: the settings store was already in use\n");
        return 2;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Drives one Pemrox tab from standard input."_qs);
    parser.addHelpOption();
    const QCommandLineOption cwd(u"cwd"_qs, u"The tab's starting folder."_qs, u"DIR"_qs);
    const QCommandLineOption interruptAfter(u"interrupt-after"_qs,
                                            u"Send Ctrl+C to a command still running after SECONDS."_qs, u"SECONDS"_qs);
    const QCommandLineOption complete(u"complete"_qs, u"Type each line, press Tab and print the input line."_qs);
    parser.addOption(cwd);
    parser.addOption(interruptAfter);
    parser.addOption(complete);
    const QCommandLineOption versions(u"versions"_qs, u"List every version of each rich entry."_qs);
    parser.addOption(versions);
    const QCommandLineOption movies(u"movies"_qs, u"Where /record saves its movies."_qs, u"DIR"_qs);
    parser.addOption(movies);
    const QCommandLineOption captureSession(u"capture-session"_qs,
                                            u"The display session the capture permissions see."_qs, u"NAME"_qs);
    parser.addOption(captureSession);
    const QCommandLineOption setting(u"set"_qs, u"A text setting of the tab's private store."_qs, u"KEY=VALUE"_qs);
    parser.addOption(setting);
    parser.process(app);
    for (const QString &pair : parser.values(setting)) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals <= 0) {
            std::fprintf(stderr, "tabctl: --set takes KEY=VALUE\n");
            return 2;
        }
        settings.setValue(pair.left(equals), pair.mid(equals + 1));
    }
    FILE *const resultStream = takeResultStream();

    QString folder = QDir::homePath();
    if (parser.isSet(cwd)) {
        folder = QDir(parser.value(cwd)).absolutePath();
        if (!QDir(folder).exists()) {
            std::fprintf(stderr, "tabctl: no such folder: %s\n", qPrintable(folder));
            return 2;
        }
    }
    double interruptSeconds = -1;
    if (parser.isSet(interruptAfter)) {
        bool ok = false;
        interruptSeconds = parser.value(interruptAfter).toDouble(&ok);
        if (!ok || interruptSeconds < 0) {
            std::fprintf(stderr, "tabctl: --interrupt-after takes a number of seconds\n");
            return 2;
        }
    }

    QStringList lines;
    {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 2;
        QTextStream stream(&input);
        while (!stream.atEnd())
            lines << stream.readLine();
    }

    // Recording, opened at the first /record: a test pattern instead of the screen.
    RecordingHost &recording = recordingHost();
    if (parser.isSet(captureSession)) {
        static const QStringList sessions{u"x11"_qs, u"wayland"_qs, u"offscreen"_qs, u"none"_qs};
        if (!sessions.contains(parser.value(captureSession))) {
            std::fprintf(stderr, "tabctl: --capture-session takes x11, wayland, offscreen or none\n");
            return 2;
        }
        recording.captureSession = parser.value(captureSession);
    }
    // Without --movies the movies go with the private settings store.
    recording.moviesFolder = parser.isSet(movies) ? QDir(parser.value(movies)).absolutePath() : settingsDir.path();

    // Every feature of the app, installed the same way.
    const auto features = installFeatures();
    // /exit ends the run: the transcript so far is printed and tabctl exits 0.
    SlashCommandAppHooks::shared().quit = [] { QCoreApplication::quit(); };
    TerminalViewModel tab{ShellSession(folder), &settings};
    features->installTab(tab);

    if (parser.isSet(complete)) {
        // Command names come from a background scan; give it a moment to finish.
        auto &commandNames = CommandCompletionService::shared();
        const QDeadlineTimer deadline(5000);
        while (!commandNames.lastCacheUpdate() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        for (const QString &line : lines) {
            tab.closeSuggestions();
            tab.updateInput(line);
            TabCompletion &completion = *TabCompletion::of(tab);
            completion.completeInputOnTab();
            while (completion.isListing()) // folders are read off the main thread
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            const QByteArray text = tab.currentInput().toUtf8();
            std::fwrite(text.constData(), 1, std::size_t(text.size()), resultStream);
            std::fputc('\n', resultStream);
        }
        std::fflush(resultStream);
        return 0;
    }
    EntryVersions entryVersions;
    if (parser.isSet(versions)) {
        const auto record = [&](qsizetype index) {
            if (index < 0 || index >= tab.session().history().size())
                return;
            const HistoryEntry &entry = tab.session().history().at(index);
            if (entry.type == EntryType::command || entry.type == EntryType::output)
                return;
            auto &list = entryVersions[entry.id];
            if (list.isEmpty() || list.back() != std::pair(entry.type, entry.content))
                list.push_back({entry.type, entry.content});
        };
        QObject::connect(&tab, &TerminalViewModel::entryAppended, &tab, record);
        QObject::connect(&tab, &TerminalViewModel::entryChanged, &tab, record);
    }
    qsizetype next = 0;
    QTimer interruptTimer;
    interruptTimer.setSingleShot(true);
    QObject::connect(&interruptTimer, &QTimer::timeout, &tab, [&] {
        if (tab.isCommandRunning())
            tab.interruptCurrentCommand();
    });

    // A line whose run completes while it is dispatched never leaves the tab
    // busy; only a line that left it busy waits for becameIdle.
    bool waiting = false;
    std::function<void()> submitNext = [&] {
        if (next >= lines.size()) {
            QCoreApplication::quit();
            return;
        }
        tab.updateInput(lines.at(next++));
        tab.executeCurrentInput();
        if (tab.isBusy()) {
            waiting = true;
            if (interruptSeconds >= 0)
                interruptTimer.start(int(interruptSeconds * 1000));
            return;
        }
        QTimer::singleShot(0, &tab, submitNext);
    };
    QObject::connect(&tab, &TerminalViewModel::becameIdle, &tab, [&] {
        if (!waiting)
            return;
        waiting = false;
        interruptTimer.stop();
        QTimer::singleShot(0, &tab, submitNext);
    });
    // The stored account session comes back before the first line, so /ai
    // runs headless as signed in as the app would be.
    const auto configured = [](const QString &key) {
        const auto value = Config::rawConfigValue(key);
        return value && !value->trimmed().isEmpty();
    };
    if (configured(u"SUPABASE_URL"_qs) && configured(u"SUPABASE_ANON_KEY"_qs))
        SupabaseService::shared().restoreSession([&] { QTimer::singleShot(0, &tab, submitNext); });
    else
        QTimer::singleShot(0, &tab, submitNext);
    app.exec();

    writeEntriesJson(tab.session(), resultStream, entryVersions);
    std::fputc('\n', resultStream);
    std::fflush(resultStream);
    return 0;
}
