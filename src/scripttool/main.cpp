// pemrox-script-tool: the work of generated scripts that no Debian tool does.
//
//   pemrox-script-tool pdf OUTPUT [TITLE]          text on standard input
//   pemrox-script-tool browser PORT COMMAND [ARG…]
//
// Browser commands (the browser on 127.0.0.1:PORT; texts on standard input,
// so that neither JavaScript nor typed text is ever in an argument list):
//   version            exit 0 when the port answers
//   eval               JavaScript in; the value out
//   navigate | new     URL in
//   tabs               one line per tab: index|||title|||url, from 1
//   switch INDEX | close-tab | close | screenshot OUTPUT | resize W H
//   type               text in | key NAME (Enter, Escape, Tab or one character)
// Exit status 0 on success, 1 when the browser or file did not do it, 2 for
// a wrong command line.

#include "scripttool/BrowserClient.h"
#include "scripttool/TextPdf.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QSaveFile>

#include <cstdio>

using namespace Pemrox;

namespace {

// Reads until the input ends, so the sender has to close its end before the command goes on.
QString readInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll());
}

// Adds no newline, so the output is exactly the value. Writing by length keeps text after an
// embedded null character.
void printOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Returns the exit status along with printing, so a command can end with it in one statement;
// standard output stays free for results.
int failure(const QString &why)
{
    const QByteArray bytes = why.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    return 1;
}

int usage()
{
    std::fputs("usage: pemrox-script-tool pdf OUTPUT [TITLE] | browser PORT COMMAND [ARG...]\n", stderr);
    return 2;
}

// The fields of one key event. An empty code, a virtualCode of 0 or an empty text means that the
// field is left out of the message.
struct Key
{
    QString key;
    QString code;
    int virtualCode;
    QString text;
};

// The key names match in any case. Anything else must be a single character, so an unknown longer
// name gives nullopt.
std::optional<Key> keyNamed(const QString &name)
{
    if (name.compare(u"Enter", Qt::CaseInsensitive) == 0 || name.compare(u"Return", Qt::CaseInsensitive) == 0)
        return Key{u"Enter"_qs, u"Enter"_qs, 13, u"\r"_qs};
    if (name.compare(u"Escape", Qt::CaseInsensitive) == 0)
        return Key{u"Escape"_qs, u"Escape"_qs, 27, {}};
    if (name.compare(u"Tab", Qt::CaseInsensitive) == 0)
        return Key{u"Tab"_qs, u"Tab"_qs, 9, {}};
    // A character beyond the basic plane, such as an emoji, takes two QChars and still counts as
    // one.
    if (name.size() == 1 || (name.size() == 2 && name[0].isHighSurrogate())) {
        const QChar c = name[0];
        // For letters and digits the Windows virtual key code equals the upper-case ASCII code: a
        // gives 65 and 7 gives 55. Other characters get 0 and go by their text alone.
        const int code = c.isLetterOrNumber() && c.unicode() < 128 ? c.toUpper().unicode() : 0;
        return Key{name, {}, code, name};
    }
    return std::nullopt;
}

// `args` starts with the port and the command, so args[2] is the command's first argument.
// Commands that need no active tab are handled first; those after the activeTab() call work on
// that tab.
int browserCommand(const QStringList &args)
{
    bool ok = false;
    const int port = args.value(0).toInt(&ok);
    // A missing port reads as empty text, which fails toInt() and so ends here as well.
    if (!ok || port <= 0 || port > 65535 || args.size() < 2)
        return usage();
    const QString command = args[1];
    const BrowserClient client(port);
    QString error;

    if (command == u"version")
        return client.version() ? 0 : failure(u"no browser answers on port "_qs + QString::number(port));
    if (command == u"eval") {
        // A script without a value gives empty text, which is still a success with status 0.
        const auto value = client.evaluate(readInput(), &error);
        if (!value)
            return failure(error);
        printOut(*value);
        return 0;
    }
    if (command == u"tabs") {
        const auto tabs = client.tabs();
        if (!tabs)
            return failure(u"no browser answers on port "_qs + QString::number(port));
        QString out;
        // Tabs are numbered from 1 here, and `switch` takes the 1 away again.
        for (qsizetype i = 0; i < tabs->size(); ++i)
            out += QString::number(i + 1) + u"|||"_qs + tabs->at(i).title + u"|||"_qs + tabs->at(i).url + u'\n';
        printOut(out);
        return 0;
    }
    if (command == u"switch") {
        // The number is looked up in a fresh list, so it can mean another tab if some were closed
        // since `tabs` was run.
        const auto tabs = client.tabs();
        const int index = args.value(2).toInt(&ok);
        // Tested before at(), which needs a valid position.
        if (!tabs || !ok || index < 1 || index > tabs->size())
            return failure(u"no tab "_qs + args.value(2));
        return client.activate(tabs->at(index - 1)) ? 0 : failure(u"the tab could not be activated"_qs);
    }
    if (command == u"new") {
        QString url = readInput().trimmed();
        if (url.isEmpty())
            url = u"about:blank"_qs;
        return client.newTab(url) ? 0 : failure(u"no new tab"_qs);
    }
    if (command == u"close")
        return client.callBrowser(u"Browser.close"_qs, {}, &error) ? 0 : failure(error);

    // Without a browser tab, even an unknown command ends here with status 1 and does not reach
    // the usage text.
    const auto tab = client.activeTab();
    if (!tab)
        return failure(u"no browser tab answers on port "_qs + QString::number(port));
    if (command == u"navigate") {
        const auto result = client.call(tab->id, u"Page.navigate"_qs, {{u"url"_qs, readInput().trimmed()}}, &error);
        // Page.navigate answers normally even when the page cannot be reached and puts the reason
        // in errorText, so both outcomes are checked.
        return result && !result->contains(u"errorText") ? 0 : failure(result ? result->value(u"errorText").toString() : error);
    }
    if (command == u"close-tab")
        return client.closeTab(*tab) ? 0 : failure(u"the tab could not be closed"_qs);
    // Unlike a URL, typed text is not trimmed, so a newline at its end is inserted too.
    if (command == u"type")
        return client.call(tab->id, u"Input.insertText"_qs, {{u"text"_qs, readInput()}}, &error) ? 0
                                                                                                      : failure(error);
    if (command == u"key") {
        const auto key = keyNamed(args.value(2));
        if (!key)
            return usage();
        // One key press is two protocol calls; if the first fails, the second is not sent.
        for (const char *type : {"keyDown", "keyUp"}) {
            QJsonObject params{{u"type"_qs, QString::fromLatin1(type)}, {u"key"_qs, key->key}};
            if (!key->code.isEmpty())
                params.insert(u"code"_qs, key->code);
            if (key->virtualCode) {
                params.insert(u"windowsVirtualKeyCode"_qs, key->virtualCode);
                params.insert(u"nativeVirtualKeyCode"_qs, key->virtualCode);
            }
            // The text goes with keyDown alone, as that is the event that enters a character.
            if (qstrcmp(type, "keyDown") == 0 && !key->text.isEmpty())
                params.insert(u"text"_qs, key->text);
            if (!client.call(tab->id, u"Input.dispatchKeyEvent"_qs, params, &error))
                return failure(error);
        }
        return 0;
    }
    if (command == u"screenshot") {
        if (args.size() < 3)
            return usage();
        // Brings the tab to the front for the picture. The result is not checked, so the capture
        // is tried even if this fails.
        client.activate(*tab);
        const auto result = client.call(tab->id, u"Page.captureScreenshot"_qs, {{u"format"_qs, u"png"_qs}}, &error);
        if (!result)
            return failure(error);
        // An existing picture is replaced only when commit() succeeds, so a failed write leaves it
        // as it was.
        QSaveFile file(args[2]);
        if (!file.open(QIODevice::WriteOnly))
            return failure(u"cannot write "_qs + args[2]);
        // The protocol delivers the image as Base64 text.
        file.write(QByteArray::fromBase64(result->value(u"data").toString().toLatin1()));
        return file.commit() ? 0 : failure(u"cannot write "_qs + args[2]);
    }
    if (command == u"resize") {
        const int width = args.value(2).toInt(&ok);
        bool okHeight = false;
        const int height = args.value(3).toInt(&okHeight);
        if (!ok || !okHeight || width <= 0 || height <= 0)
            return usage();
        // The size belongs to the browser window and not to the page, so the window's id is first
        // looked up through the tab. Other tabs in that window change with it.
        const auto window = client.callBrowser(u"Browser.getWindowForTarget"_qs, {{u"targetId"_qs, tab->id}}, &error);
        if (!window)
            return failure(error);
        // Left and top of 0 also move the window to the corner of the screen.
        const QJsonObject bounds{{u"left"_qs, 0}, {u"top"_qs, 0}, {u"width"_qs, width}, {u"height"_qs, height}};
        return client.callBrowser(u"Browser.setWindowBounds"_qs,
                                  {{u"windowId"_qs, window->value(u"windowId")}, {u"bounds"_qs, bounds}}, &error)
            ? 0
            : failure(error);
    }
    return usage();
}

} // namespace

// The application object depends on the work: drawing text needs a QGuiApplication, while the
// browser's network calls only need the event loop of a QCoreApplication.
int main(int argc, char **argv)
{
    // Copied before an application object exists, because Qt takes the options it knows out of
    // argv.
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.isEmpty())
        return usage();
    if (args[0] == u"pdf") {
        if (args.size() < 2)
            return usage();
        // Fonts need a GUI application; no display is needed for a PDF.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        // A missing title and an empty one both give the default.
        const QString title = args.size() > 2 && !args[2].isEmpty() ? args[2] : defaultPdfTitle;
        return writeTextPdf(args[1], readInput(), title) ? 0 : failure(u"cannot create "_qs + args[1]);
    }
    if (args[0] == u"browser") {
        QCoreApplication app(argc, argv);
        // Drops the word `browser`, so the port becomes the first argument.
        return browserCommand(args.mid(1));
    }
    return usage();
}
