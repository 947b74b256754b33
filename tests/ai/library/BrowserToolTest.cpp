// pemrox-script-tool against headless Chromium and a page served on the
// loopback: every script of the browser table with values holding quotes,
// backslashes and line breaks, tabs, keys, a screenshot, closing; and its
// text PDFs read back with pdftotext; the browser started and driven from a
// script inside the sandbox generated scripts run in.

#include "../FakeSwift.h"
#include "LoopbackServer.h"
#include "TestSupport.h"
#include "ai/ScriptExecutor.h"
#include "ai/ScriptExecutorSandbox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <memory>

using namespace Pemrox;

namespace {

// What one run of the script tool left behind. A status of -1 marks a tool ended by a crash or
// signal; a normal exit gives 0 to 255, so the two cannot be confused. Standard error is not part
// of the output.
struct ToolResult
{
    int status = -1;
    QString output;
};

// Runs the tool once and waits for it without an event loop. The text goes to its standard input
// rather than into an argument, so scripts and long bodies need no quoting.
ToolResult runTool(const QStringList &arguments, const QString &input = {})
{
    QProcess tool;
    tool.start(QStringLiteral(SCRIPT_TOOL_PATH), arguments);
    tool.write(input.toUtf8());
    // Qt closes the channel once the bytes written above have gone out. A command that reads its
    // input to the end would otherwise wait until the timeout.
    tool.closeWriteChannel();
    tool.waitForFinished(90000);
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardOutput())};
}

// Looks in two fixed folders, not in PATH, and gives an empty string when neither holds an
// executable of that name.
QString program(const QString &name)
{
    for (const QString &folder : {u"/usr/bin/"_qs, u"/bin/"_qs}) {
        if (QFileInfo(folder + name).isExecutable())
            return folder + name;
    }
    return {};
}

// One headless browser with its own profile, on a port it picks itself.
class Browser
{
public:
    // Returns only when the browser answers commands or the waiting has run out. A browser that
    // never came up is seen by port() still being 0, so callers check that first.
    Browser()
    {
        // Port 0 lets the system choose a free port, and the temporary profile keeps this instance
        // apart from others. Two Browser objects can therefore run at the same time.
        QStringList arguments{u"--remote-debugging-port=0"_qs, u"--user-data-dir="_qs + m_profile.path(),
                              u"--no-first-run"_qs, u"--disable-background-networking"_qs, u"--disable-gpu"_qs};
        // Chromium refuses to start as root with its own sandbox on, as is usual in containers.
        if (::geteuid() == 0)
            arguments << u"--no-sandbox"_qs;
        arguments << u"about:blank"_qs;
        // Nobody reads the browser's messages, so they are dropped instead of being collected in
        // this process for as long as the browser lives.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // Debian's /usr/bin name is a shell script that does not exec: start
        // the browser itself, so that ending it ends the browser.
        const QString direct = u"/usr/lib/chromium/chromium-headless-shell"_qs;
        m_process.start(QFileInfo(direct).isExecutable() ? direct : program(u"chromium-headless-shell"_qs), arguments);
        // The browser writes the port it took into its profile (maybe in two steps).
        for (int i = 0; i < 600 && m_port == 0; ++i) {
            QFile portFile(m_profile.filePath(u"DevToolsActivePort"_qs));
            // A file that is missing, empty or not yet a number leaves the port at 0, and the loop
            // tries again: 600 rounds of 50 ms, about 30 seconds at most.
            if (portFile.open(QIODevice::ReadOnly))
                m_port = QString::fromUtf8(portFile.readLine()).trimmed().toInt();
            if (m_port == 0)
                QThread::msleep(50);
        }
        // A known port does not yet mean that commands are answered, so the cheap version command
        // is repeated until it exits with 0. With no port the loop is skipped at once.
        for (int i = 0; i < 100 && m_port && runTool({u"browser"_qs, QString::number(m_port), u"version"_qs}).status != 0; ++i)
            QThread::msleep(50);
    }
    ~Browser()
    {
        // The wait after the kill reaps the process, so that it is no longer writing when the
        // members, and with them the profile folder, are destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }
    // Not const, so that a test can wait for the browser to exit by itself.
    QProcess &process() { return m_process; }

    // Puts "browser" and this instance's port before the arguments, so a command reaches this
    // browser and no other.
    ToolResult command(const QStringList &arguments, const QString &input = {}) const
    {
        return runTool(QStringList{u"browser"_qs, QString::number(m_port)} + arguments, input);
    }
    // Hands on the output only. A script that fails shows up as output other than the expected
    // text, not as a status.
    QString eval(const QString &javascript) const { return command({u"eval"_qs}, javascript).output; }

private:
    // Declared before the process: members are destroyed in reverse order, so the folder is
    // removed after the process object is gone.
    QTemporaryDir m_profile;
    QProcess m_process;
    int m_port = 0;
};

// The table the Swift helpers are built from, with values put in as the
// helpers put them: JSON string literals, numbers and Booleans as they are.
class ScriptTable
{
public:
    // An unreadable file leaves the table empty; each script then comes back as an empty string,
    // which the check in the fixture's run() reports.
    ScriptTable()
    {
        QFile file(qEnvironmentVariable("PEMROX_SOURCE_DIR") + u"/resources/script-library/browser-javascript.json"_qs);
        file.open(QIODevice::ReadOnly);
        m_table = QJsonDocument::fromJson(file.readAll()).object();
    }
    // Replaces every {KEY} by the value as a JavaScript literal. The quotes come with the value: S
    // = #name puts "#name", quotes included, where {S} stood. A key the script does not use
    // changes nothing, and an unknown script name gives an empty string. Keys go in sorted order
    // over the text built so far, so a value must not itself contain the placeholder of a later
    // key.
    QString script(const QString &name, const std::map<QString, QJsonValue> &values = {}) const
    {
        QString script = m_table.value(name).toString();
        for (const auto &[key, value] : values) {
            QString literal;
            if (value.isString()) {
                // A JSON document holds an array or an object at its top, so the string is wrapped
                // in an array and the two brackets are cut off again: ["a\nb"] becomes "a\nb",
                // with the line break still escaped.
                literal = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
                literal = literal.mid(1, literal.size() - 2);
            } else if (value.isBool()) {
                literal = value.toBool() ? u"true"_qs : u"false"_qs;
            } else {
                // Whole numbers only: toInt() gives 0 for a fraction and for any other kind of
                // value.
                literal = QString::number(value.toInt());
            }
            script.replace(u'{' + key + u'}', literal);
        }
        return script;
    }
    QStringList names() const { return m_table.keys(); }

private:
    QJsonObject m_table;
};

// The tests count on the details of this page: one form, two links, one image, and three div
// elements of which one is empty. The form counts its submissions and returns false, so the page
// stays loaded and the count can be read. The second button stands outside the form and counts
// clicks without submitting. Input and change events are logged in order for the name, fruit and
// email fields only.
const char *testPage = R"(<!doctype html><html><head><title>Form page</title>
<meta name="description" content="A page for the tests"></head><body>
<form id="login" onsubmit="window.submitted = (window.submitted || 0) + 1; return false;">
<label for="email">Your email</label><input id="email" name="email" type="email">
<input id="password" type="password">
<input id="name" name="fullname" placeholder="Full name">
<select id="fruit" name="fruit"><option value="a">Apple</option><option value="b">Banana</option></select>
<input id="agree" type="checkbox">
<button type="submit">Sign in</button></form>
<button id="press" onclick="window.pressed = (window.pressed || 0) + 1">Press Me</button>
<p id="para">Some text</p><div id="box"></div>
<div class="modal">one</div><div class="popup-x">two</div>
<a href="/a">A</a><a href="/b">B</a><img src="/i.png">
<script>window.events = []; for (const id of ['name', 'fruit', 'email']) { const el = document.getElementById(id);
 el.addEventListener('input', () => window.events.push(id + ':input'));
 el.addEventListener('change', () => window.events.push(id + ':change')); }</script>
</body></html>)";

// The tests share one server and one browser, as starting them is slow, but each test opens its
// own tab. Variables such as window.submitted therefore start afresh, while local storage belongs
// to the origin and outlives a tab.
class BrowserToolTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<Pemrox::Test::LoopbackServer>();
        server->server().Get("/", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(testPage, "text/html");
        });
        server->start();
        browser = std::make_unique<Browser>();
    }
    static void TearDownTestSuite()
    {
        // The reverse of the start order: the browser with its loaded pages goes before the server
        // they came from.
        browser.reset();
        server.reset();
    }
    // Opens the form page in a new tab and waits until it is really there, so that a test can run
    // scripts at once.
    void SetUp() override
    {
        // ASSERT in SetUp also keeps the test body from running, so a missing browser gives one
        // clear message instead of a row of wrong outputs.
        ASSERT_NE(browser->port(), 0) << "chromium-headless-shell did not start";
        ASSERT_EQ(browser->command({u"new"_qs}, server->url(u"/"_qs)).status, 0);
        // A new tab first holds a blank document that is complete at once.
        for (int i = 0; i < 200 && browser->eval(u"document.readyState + document.title"_qs) != u"completeForm page"; ++i)
            QThread::msleep(50);
    }
    // Closes the active tab. A test that opens a further tab has to close it and switch back
    // itself, or the form tab would stay behind.
    void TearDown() override { browser->command({u"close-tab"_qs}); }

    // Fills in the named script and evaluates it in the active tab. The check is an EXPECT because
    // ASSERT can only be used in functions that return void.
    QString run(const QString &name, const std::map<QString, QJsonValue> &values = {})
    {
        const QString script = table.script(name, values);
        EXPECT_FALSE(script.isEmpty()) << name.toStdString();
        return browser->eval(script);
    }

    // Static because googletest makes a new fixture object for each test. Both are reset in
    // TearDownTestSuite rather than left to the end of the program.
    static inline std::unique_ptr<Pemrox::Test::LoopbackServer> server;
    static inline std::unique_ptr<Browser> browser;
    ScriptTable table;
};

// A value that would break out of a quoted string.
const QString awkward = u"O'Brien \"q\" \\ back\nline </script>"_qs;
// What a one-line field keeps of it: input elements drop line breaks.
const QString awkwardInField = QString(awkward).remove(u'\n');

} // namespace

TEST_F(BrowserToolTest, FormScriptsSetValuesAsGivenAndFireTheirEvents)
{
    // The value holds both kinds of quotes, a backslash, a line break and a closing script tag.
    // Were it pasted in unescaped, the script would not even parse.
    run(u"fillForm"_qs, {{u"S"_qs, u"#name"_qs}, {u"V"_qs, awkward}});
    EXPECT_EQ(browser->eval(u"document.querySelector('#name').value"_qs), awkwardInField);
    run(u"select"_qs, {{u"S"_qs, u"#fruit"_qs}, {u"V"_qs, u"b"_qs}});
    EXPECT_EQ(browser->eval(u"document.querySelector('#fruit').value"_qs), u"b");
    // The order counts as well: filling a field fires input and then change, selecting an option
    // fires change alone. This is read before further scripts add to the log.
    EXPECT_EQ(browser->eval(u"window.events.join(',')"_qs), u"name:input,name:change,fruit:change");
    run(u"checkbox"_qs, {{u"S"_qs, u"#agree"_qs}, {u"CHECKED"_qs, true}});
    // The second run shows that the script sets the state and does not toggle it: a mere click
    // would have cleared the box again.
    run(u"checkbox"_qs, {{u"S"_qs, u"#agree"_qs}, {u"CHECKED"_qs, true}});
    EXPECT_EQ(browser->eval(u"document.querySelector('#agree').checked"_qs), u"true");
    run(u"clearInput"_qs, {{u"S"_qs, u"#name"_qs}});
    EXPECT_EQ(browser->eval(u"document.querySelector('#name').value"_qs), u"");

    // Only the placeholder "Full name" can match here: the field has no label, and its name
    // attribute is written without the blank. Case is ignored.
    EXPECT_EQ(run(u"smartFill"_qs, {{u"T"_qs, u"full name"_qs}, {u"V"_qs, awkward}}), u"true");
    EXPECT_EQ(browser->eval(u"document.querySelector('#name').value"_qs), awkwardInField);
    // The option is found by its text, Apple, though its value is "a". The earlier select left
    // "b", so the change can be seen.
    EXPECT_EQ(run(u"smartSelect"_qs, {{u"T"_qs, u"fruit"_qs}, {u"O"_qs, u"apple"_qs}}), u"true");
    EXPECT_EQ(browser->eval(u"document.querySelector('#fruit').value"_qs), u"a");
    EXPECT_EQ(run(u"autoLogin"_qs, {{u"U"_qs, u"me@example.com"_qs}, {u"P"_qs, awkward}}), u"true");
    EXPECT_EQ(browser->eval(u"document.querySelector('#password').value"_qs), awkwardInField);
    // Exactly one submission: autoLogin submits once, and none of the scripts before it did.
    EXPECT_EQ(browser->eval(u"window.submitted"_qs), u"1");
    run(u"submitForm"_qs, {{u"S"_qs, u"#nothing-here"_qs}});
}

TEST_F(BrowserToolTest, ElementScriptsReadAndChangeThePage)
{
    EXPECT_EQ(run(u"getText"_qs, {{u"S"_qs, u"#para"_qs}}), u"Some text");
    run(u"setAttribute"_qs, {{u"S"_qs, u"#para"_qs}, {u"A"_qs, u"data-x"_qs}, {u"V"_qs, awkward}});
    // An attribute keeps line breaks, unlike the value of an input, so the whole text has to come
    // back.
    EXPECT_EQ(run(u"getAttribute"_qs, {{u"S"_qs, u"#para"_qs}, {u"A"_qs, u"data-x"_qs}}), awkward);
    run(u"setInnerHTML"_qs, {{u"S"_qs, u"#box"_qs}, {u"HTML"_qs, u"<b title=\"a'b\">x\ny</b>"_qs}});
    // The markup is already in the form in which the browser writes it out, with double quotes
    // around the attribute, so it returns unchanged.
    EXPECT_EQ(run(u"getInnerHTML"_qs, {{u"S"_qs, u"#box"_qs}}), u"<b title=\"a'b\">x\ny</b>");
    // The key holds quotes and a backslash too, as keys pass through the same substitution as
    // values.
    run(u"setLocalStorage"_qs, {{u"K"_qs, u"k'\"\\"_qs}, {u"V"_qs, awkward}});
    EXPECT_EQ(run(u"getLocalStorage"_qs, {{u"K"_qs, u"k'\"\\"_qs}}), awkward);
    run(u"clearLocalStorage"_qs);
    // A key that is gone reads as an empty string, not as the word null.
    EXPECT_EQ(run(u"getLocalStorage"_qs, {{u"K"_qs, u"k'\"\\"_qs}}), u"");

    EXPECT_EQ(run(u"elementExists"_qs, {{u"S"_qs, u"#para"_qs}}), u"true");
    EXPECT_EQ(run(u"elementExists"_qs, {{u"S"_qs, u"#missing"_qs}}), u"false");
    EXPECT_EQ(run(u"elementCount"_qs, {{u"S"_qs, u"a"_qs}}), u"2");
    EXPECT_EQ(run(u"clickText"_qs, {{u"T"_qs, u"press me"_qs}}), u"true");
    EXPECT_EQ(run(u"clickText"_qs, {{u"T"_qs, u"no such button"_qs}}), u"false");
    EXPECT_EQ(run(u"smartClick"_qs, {{u"T"_qs, u"press"_qs}}), u"true");
    // Two clicks in all: one by clickText, one by smartClick, which needs only part of the label.
    // The search that found nothing clicked nothing.
    EXPECT_EQ(browser->eval(u"window.pressed"_qs), u"2");
    // These two click scripts answer with a word, not with true or false.
    EXPECT_EQ(run(u"doubleClick"_qs, {{u"S"_qs, u"#para"_qs}}), u"clicked");
    EXPECT_EQ(run(u"rightClick"_qs, {{u"S"_qs, u"#missing"_qs}}), u"not_found");
    // The answer is a selector that other scripts can take as their S value. No match gives an
    // empty string.
    EXPECT_EQ(run(u"findByText"_qs, {{u"T"_qs, u"full name"_qs}, {u"TAG"_qs, u"input"_qs}}), u"#name");
    EXPECT_EQ(run(u"findByText"_qs, {{u"T"_qs, u"nothing like it"_qs}, {u"TAG"_qs, u"*"_qs}}), u"");

    // The style sheet brings braces, line breaks and both kinds of quotes. The browser reports the
    // computed content in its own notation, in double quotes with the inner ones escaped, so the
    // expected text differs from what was put in.
    run(u"injectCSS"_qs, {{u"CSS"_qs, u"#para::after {\n content: 'it\\'s \"x\"';\n}"_qs}});
    EXPECT_EQ(browser->eval(u"getComputedStyle(document.querySelector('#para'), '::after').content"_qs),
              u"\"it's \\\"x\\\"\"");
    run(u"highlight"_qs, {{u"S"_qs, u"#para"_qs}, {u"COLOR"_qs, u"blue"_qs}});
    EXPECT_EQ(browser->eval(u"document.querySelector('#para').style.outline"_qs), u"blue solid 3px");
    run(u"hideElement"_qs, {{u"S"_qs, u"#para"_qs}});
    EXPECT_EQ(browser->eval(u"document.querySelector('#para').style.display"_qs), u"none");
    run(u"showElement"_qs, {{u"S"_qs, u"#para"_qs}});
    // Showing removes the inline value instead of setting one, so the element returns to whatever
    // display its style sheets give it.
    EXPECT_EQ(browser->eval(u"document.querySelector('#para').style.display"_qs), u"");
    // One element of class modal and one of class popup-x: the answer is the number closed.
    EXPECT_EQ(run(u"closePopups"_qs), u"2");
    run(u"removeElement"_qs, {{u"S"_qs, u"#box"_qs}});
    EXPECT_EQ(run(u"elementExists"_qs, {{u"S"_qs, u"#box"_qs}}), u"false");
}

TEST_F(BrowserToolTest, ListAndPageScriptsAnswerJson)
{
    const QJsonArray links = QJsonDocument::fromJson(run(u"getLinks"_qs).toUtf8()).array();
    // ASSERT, because the next check reads the first entry.
    ASSERT_EQ(links.size(), 2);
    // The page says only "/a"; the script answers the address resolved against the page.
    EXPECT_EQ(links[0].toString(), server->url(u"/a"_qs));
    EXPECT_EQ(QJsonDocument::fromJson(run(u"getImages"_qs).toUtf8()).array().size(), 1);
    // Empty texts are left out: the empty #box of three divs.
    EXPECT_EQ(QJsonDocument::fromJson(run(u"getTexts"_qs, {{u"S"_qs, u"div"_qs}}).toUtf8()).array().size(), 2);
    const QJsonObject info = QJsonDocument::fromJson(run(u"pageInfo"_qs).toUtf8()).object();
    EXPECT_EQ(info.value(u"title").toString(), u"Form page");
    EXPECT_EQ(info.value(u"links").toInt(), 2);
    EXPECT_EQ(info.value(u"forms").toInt(), 1);
    EXPECT_EQ(info.value(u"meta").toObject().value(u"description").toString(), u"A page for the tests");
    EXPECT_EQ(run(u"getTitle"_qs), u"Form page");
    EXPECT_EQ(run(u"getURL"_qs), server->url(u"/"_qs));
    EXPECT_EQ(run(u"readyState"_qs), u"complete");
    EXPECT_TRUE(run(u"getContent"_qs).contains(u"<form id=\"login\""));
    // Every script of the table runs without a syntax error on this page.
    for (const QString &name : table.names()) {
        // Values for the placeholders of all scripts at once; each script takes those it names and
        // ignores the others.
        const QString script = table.script(name, {{u"S"_qs, u"#para"_qs}, {u"V"_qs, u"v"_qs}, {u"A"_qs, u"id"_qs},
                                                   {u"K"_qs, u"k"_qs}, {u"T"_qs, u"x"_qs}, {u"O"_qs, u"x"_qs},
                                                   {u"U"_qs, u"u"_qs}, {u"P"_qs, u"p"_qs}, {u"Q"_qs, u"q"_qs},
                                                   {u"TAG"_qs, u"*"_qs}, {u"CSS"_qs, u"p{}"_qs}, {u"HTML"_qs, u"x"_qs},
                                                   {u"COLOR"_qs, u"red"_qs}, {u"CHECKED"_qs, false}, {u"X"_qs, 0},
                                                   {u"Y"_qs, 10}});
        if (name == u"refresh" || name == u"goBack" || name == u"goForward")
            continue; // they leave the page
        // new Function parses the script as a function body but does not call it, so no script
        // acts on the page or disturbs the next. The script goes in as a JSON string literal,
        // again with the array brackets cut off. A syntax error throws, and the output is then not
        // "true".
        EXPECT_EQ(browser->command({u"eval"_qs}, u"new Function("_qs
                      + QString::fromUtf8(QJsonDocument(QJsonArray{script}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)
                      + u"); true"_qs).output, u"true") << name.toStdString();
    }
}

TEST_F(BrowserToolTest, TabsCountFromOneSwitchTypeAndKeys)
{
    ASSERT_EQ(browser->command({u"new"_qs}, u"data:text/html,<title>Second</title><input id=i autofocus>"_qs).status, 0);
    QStringList lines;
    // The title is known only once the page has loaded, so the list is read again until it
    // appears. A line has the tab's number, then its title, parted by three bars.
    for (int i = 0; i < 100 && !lines.join(u'\n').contains(u"|||Second|||"); ++i) {
        QThread::msleep(50);
        lines = browser->command({u"tabs"_qs}).output.split(u'\n', Qt::SkipEmptyParts);
    }
    ASSERT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"1|||"));
    // The newest tab is the last in the list, and its number equals the number of lines, because
    // counting starts at one.
    EXPECT_TRUE(lines.last().startsWith(QString::number(lines.size()) + u"|||Second|||"_qs));
    EXPECT_EQ(browser->eval(u"document.title"_qs), u"Second");

    // Typed text goes to the focused element, so the field needs the focus before the type
    // command.
    browser->eval(u"document.querySelector('#i').focus()"_qs);
    const QString typed = u"O'Brien \"q\" \\ back"_qs;
    ASSERT_EQ(browser->command({u"type"_qs}, typed).status, 0);
    EXPECT_EQ(browser->eval(u"document.querySelector('#i').value"_qs), typed);
    browser->command({u"close-tab"_qs});

    // Back on the form page: Enter in a field submits it.
    ASSERT_EQ(browser->command({u"switch"_qs}, {}).status, 1);
    // The second tab is closed, so the form tab opened in SetUp is the last again, and the count
    // of lines is its number.
    const int formTab = int(browser->command({u"tabs"_qs}).output.split(u'\n', Qt::SkipEmptyParts).size());
    ASSERT_EQ(browser->command({u"switch"_qs, QString::number(formTab)}).status, 0);
    EXPECT_EQ(browser->eval(u"document.title"_qs), u"Form page");
    browser->eval(u"document.querySelector('#email').focus()"_qs);
    EXPECT_EQ(browser->command({u"key"_qs, u"Enter"_qs}).status, 0);
    // The form's handler ran once. String() turns a counter that was never set into the readable
    // word undefined.
    EXPECT_EQ(browser->eval(u"String(window.submitted)"_qs), u"1");
}

TEST_F(BrowserToolTest, ScreenshotOfTheActiveTab)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shot.png"_qs);
    ASSERT_EQ(browser->command({u"screenshot"_qs, path}).status, 0);
    // Loading the file proves that it holds an image; an exit status of 0 alone would not.
    const QImage image(path);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 100);
}

// Uses two browsers of its own, not the shared one, which the other tests still need. One is
// closed by command and must end by itself within ten seconds; the other must go on answering.
TEST(BrowserTool, CloseEndsOnlyTheBrowserOnItsPort)
{
    Browser kept;
    Browser closed;
    ASSERT_NE(kept.port(), 0);
    ASSERT_NE(closed.port(), 0);
    EXPECT_EQ(closed.command({u"close"_qs}).status, 0);
    EXPECT_TRUE(closed.process().waitForFinished(10000));
    EXPECT_EQ(kept.command({u"version"_qs}).status, 0);
    EXPECT_NE(closed.command({u"version"_qs}).status, 0);
}

// Status 2 is for a call that is wrong in itself, such as a port above 65535 or an unknown first
// word. Status 1 is for a command that was tried and failed.
TEST(BrowserTool, RefusesWhatIsNotABrowserCommand)
{
    EXPECT_EQ(runTool({u"browser"_qs, u"99999"_qs, u"eval"_qs}).status, 2);
    EXPECT_EQ(runTool({u"browser"_qs, u"1"_qs, u"unknown"_qs}).status, 1); // nothing answers on port 1
    EXPECT_EQ(runTool({u"nothing"_qs}).status, 2);
}

namespace {

// Text of a single page: the same number is given as first and last page, and "-" sends the text
// to standard output.
QString pdfText(const QString &path, int page)
{
    QProcess pdftotext;
    pdftotext.start(program(u"pdftotext"_qs), {u"-f"_qs, QString::number(page), u"-l"_qs, QString::number(page), path, u"-"_qs});
    pdftotext.waitForFinished(30000);
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

} // namespace

TEST(ScriptToolPdf, TitleOnTheFirstPageOnlyAndLinesWithinTheMargins)
{
    QTemporaryDir dir;
    // The folder "out" does not exist yet, so the tool has to create it.
    const QString path = dir.filePath(u"out/notes.pdf"_qs);
    QStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines << (i % 10 == 0 ? QString() : u"Line %1 with \"quotes\" and ünïcode"_qs.arg(i));
    ASSERT_EQ(runTool({u"pdf"_qs, path, u"Quarterly Notes"_qs}, lines.join(u'\n')).status, 0);
    EXPECT_TRUE(pdfText(path, 1).contains(u"Quarterly Notes"));
    EXPECT_TRUE(pdfText(path, 1).contains(u"Line 1 with \"quotes\" and ünïcode"));
    EXPECT_FALSE(pdfText(path, 2).contains(u"Quarterly Notes"));
    // Finding this line also shows that there is a second page, without which the missing title
    // above would mean nothing.
    EXPECT_TRUE(pdfText(path, 2).contains(u"Line 79"));

    // Every line starts inside the margins and ends on the page (boxes in
    // points, from the top): a line is placed while its top is above the
    // bottom margin.
    QProcess bbox;
    bbox.start(program(u"pdftotext"_qs), {u"-bbox"_qs, path, u"-"_qs});
    bbox.waitForFinished(30000);
    const QString html = QString::fromUtf8(bbox.readAllStandardOutput());
    // Captures the left, top, right and bottom edge of each word's box, in that order.
    const QRegularExpression word(uR"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)")re"_qs);
    int words = 0;
    for (auto it = word.globalMatch(html); it.hasNext(); ++words) {
        const auto match = it.next();
        // The margin is 50 points; one point is allowed for rounding and glyph shapes.
        EXPECT_GE(match.captured(1).toDouble(), 49.0);
        EXPECT_GE(match.captured(2).toDouble(), 49.0);
        EXPECT_LT(match.captured(2).toDouble(), 792.0 - 50 + 5); // glyph boxes start a little below a line's top
        EXPECT_LE(match.captured(4).toDouble(), 792.0);
    }
    // 72 lines of six words and a title of two make 434. The lower bound leaves room for other
    // ways of splitting words, and fails if the pattern matched nothing and the loop checked
    // nothing.
    EXPECT_GT(words, 300);
}

TEST(ScriptToolPdf, EmptyTextGivesOnePageWithTheDefaultTitle)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"empty.pdf"_qs);
    ASSERT_EQ(runTool({u"pdf"_qs, path}, {}).status, 0);
    EXPECT_TRUE(pdfText(path, 1).contains(u"Pemrox AI Document"));
    QProcess info;
    info.start(program(u"pdfinfo"_qs), {path});
    info.waitForFinished(30000);
    // The line break in the pattern matters: without it, 10 or 12 pages would match as well.
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput()).contains(QRegularExpression(u"Pages:\\s+1\\n"_qs)));
    // No folder can be created under /proc, not even by root, so the write fails for every user.
    EXPECT_EQ(runTool({u"pdf"_qs, u"/proc/no/such/place.pdf"_qs}, u"x"_qs).status, 1);
}

namespace {

// The same choice as in Browser: the program itself where it is installed, else the wrapper found
// by name.
QString headlessShell()
{
    const QString direct = u"/usr/lib/chromium/chromium-headless-shell"_qs;
    return QFileInfo(direct).isExecutable() ? direct : program(u"chromium-headless-shell"_qs);
}

} // namespace

// A script naming the browser helpers starts the browser and drives it over
// the loopback from inside its sandbox, with the network off and on.
TEST(BrowserInTheSandbox, AScriptStartsAndDrivesTheBrowser)
{
    Pemrox::Test::FakeSwiftWorld world;
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "network on" : "network off");
        // Listening without a port number makes the system pick a free one. It is read while the
        // socket is open, and the socket is then closed so that the browser can listen there.
        QTcpServer free;
        ASSERT_TRUE(free.listen(QHostAddress::LocalHost));
        const QString port = QString::number(free.serverPort());
        free.close();
        ScriptRunOptions options;
        options.workingDirectory = world.folder.path();
        options.allowNetwork = network;
        options.scriptToolPath = QStringLiteral(SCRIPT_TOOL_PATH);
        options.browserPath = headlessShell();
        // Stays empty until the callback runs, which is what the wait below looks at. Declared
        // before the executor, it also outlives it, as the callback refers to it.
        std::optional<ScriptRunResult> result;
        ScriptExecutor executor(world.environment);
        executor.executeSwiftCode(
            Pemrox::Test::fakeCase(u"browser"_qs) + u"let port = \""_qs + port + u"\"\n"_qs, options, {},
            [&](const ScriptRunResult &r) { result = r; });
        ASSERT_TRUE(Pemrox::Test::waitUntil([&] { return result.has_value(); }, 90000));
        EXPECT_EQ(result->exitStatus, 0) << result->output.toStdString() << result->error.value_or(QString()).toStdString();
        EXPECT_EQ(result->output, u"42"_qs);
    }
}

// Chromium's own sandbox makes user namespaces: as a user other than root
// (here uid 1000 inside), it starts only where the script may make them.
TEST(BrowserInTheSandbox, ItsOwnSandboxNeedsUserNamespaces)
{
    QTemporaryDir folder;
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        SandboxLayout layout;
        layout.workingDirectory = folder.path();
        layout.home = QDir::homePath();
        layout.environment = {{u"PATH"_qs, u"/usr/bin:/bin"_qs}, {u"HOME"_qs, u"/tmp"_qs}};
        layout.allowUserNamespaces = allowed;
        // Made anew in each round: the child shares the read position of the descriptor, so a
        // filter that was read once would be at its end.
        const int filter = memoryFileWith("filter", unixSocketFilter());
        ASSERT_GE(filter, 0);
        layout.filterDescriptor = filter;
        QStringList arguments = sandboxArguments(layout);
        // bwrap accepts --uid only together with --unshare-user, and its options must stand before
        // the program to run. The result reads --unshare-user --uid 1000.
        arguments.insert(arguments.indexOf(u"--unshare-user"_qs) + 1, u"--uid"_qs);
        arguments.insert(arguments.indexOf(u"--uid"_qs) + 1, u"1000"_qs);
        // No --no-sandbox here: Chromium has to set up its own sandbox, which is the point of the
        // test. The profile lies in /tmp, which is also HOME inside.
        arguments << headlessShell() << u"--no-first-run"_qs << u"--user-data-dir=/tmp/profile"_qs
                  << u"--dump-dom"_qs << u"data:text/html,<p>inside</p>"_qs;
        QProcess bwrap;
        // Runs in the child between fork and exec and clears the close-on-exec flag there only.
        // bwrap inherits the filter, while the test's own descriptor keeps its flag.
        bwrap.setChildProcessModifier([filter] { ::fcntl(filter, F_SETFD, 0); });
        bwrap.start(sandboxProgramPath, arguments);
        ASSERT_TRUE(bwrap.waitForFinished(60000));
        ::close(filter);
        const QString dom = QString::fromUtf8(bwrap.readAllStandardOutput());
        // The page text must appear exactly when user namespaces are allowed. On a mismatch the
        // end of the error output is shown, where the reason for stopping usually stands.
        EXPECT_EQ(dom.contains(u"<p>inside</p>"), allowed) << bwrap.readAllStandardError().right(300).toStdString();
    }
}
