// pemrox-script-tool against headless Chromium: what one browser call of a
// generated script costs (a process start, the endpoint's HTTP answers, the
// socket, the evaluate), against one evaluate on a connection kept open.
// Prints its own table: bench_script_tool [CALLS] (default 1000).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures
{
    double median = 0;
    double p95 = 0;
};

// Sorts its own copy and picks by index, without interpolation: 1,000 samples give the values at
// 500 and 950, a single sample gives itself twice. No samples give zeros.
Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    if (samples.empty())
        return {};
    return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 95 / 100)]};
}

// Times a whole run of the tool, from before its start until it has ended, in milliseconds. Input
// written before the process is up is buffered by QProcess.
double timedTool(const QStringList &arguments, const QByteArray &input)
{
    QElapsedTimer timer;
    timer.start();
    QProcess tool;
    tool.start(QStringLiteral(SCRIPT_TOOL_PATH), arguments);
    tool.write(input);
    // Closing the channel gives the tool the end of its input; a tool that reads to the end would
    // otherwise wait until the 60 s limit.
    tool.closeWriteChannel();
    tool.waitForFinished(60000);
    return timer.nsecsElapsed() / 1e6;
}

// A GET that blocks its caller, by running a local event loop until the reply has finished. The
// body can still be read after deleteLater(), which only marks the reply for deletion later on.
QByteArray get(int port, const QString &path)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    return reply->readAll();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and is raised to 1, so there is always a sample to
    // print.
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    QTemporaryDir profile;
    // With port 0 the browser picks a free port itself and writes it to a file in its profile. The
    // profile is new, so that file cannot be left over from an earlier run.
    QStringList arguments{u"--remote-debugging-port=0"_qs, u"--user-data-dir="_qs + profile.path(), u"--no-first-run"_qs,
                          u"--disable-background-networking"_qs, u"--disable-gpu"_qs};
    // Chromium refuses to start as root with its sandbox on.
    if (::geteuid() == 0)
        arguments << u"--no-sandbox"_qs;
    arguments << u"about:blank"_qs;
    QProcess browser;
    browser.setStandardOutputFile(QProcess::nullDevice());
    browser.setStandardErrorFile(QProcess::nullDevice());
    const QString direct = u"/usr/lib/chromium/chromium-headless-shell"_qs;
    browser.start(QFileInfo(direct).isExecutable() ? direct : u"chromium-headless-shell"_qs, arguments);
    int port = 0;
    // Tries for up to 600 × 50 ms = 30 s. A file that is missing or still empty leaves port at 0,
    // so the loop looks again.
    for (int i = 0; i < 600 && port == 0; ++i) {
        QFile file(profile.filePath(u"DevToolsActivePort"_qs));
        if (file.open(QIODevice::ReadOnly))
            port = QString::fromUtf8(file.readLine()).trimmed().toInt();
        if (port == 0)
            QThread::msleep(50);
    }
    if (port == 0) {
        std::fputs("chromium-headless-shell did not start\n", stderr);
        return 1;
    }
    const QStringList eval{u"browser"_qs, QString::number(port), u"eval"_qs};
    for (int i = 0; i < 20; ++i)
        timedTool(eval, "1"); // warm the page and the caches

    std::vector<double> start, version, evaluate;
    // The three calls take turns, so a change in the machine's load touches all three rows alike
    // and not just one.
    for (int i = 0; i < calls; ++i) {
        start.push_back(timedTool({}, {}));
        version.push_back(timedTool({u"browser"_qs, QString::number(port), u"version"_qs}, {}));
        evaluate.push_back(timedTool(eval, "document.title + 1"));
    }

    // One connection, one session, then evaluates one after another.
    const QString socketUrl = QJsonDocument::fromJson(get(port, u"/json/version"_qs)).object()
                                  .value(u"webSocketDebuggerUrl").toString();
    const QByteArray list = get(port, u"/json/list"_qs);
    const QString target = QJsonDocument::fromJson(list).array().at(0).toObject().value(u"id").toString();
    QWebSocket socket;
    QEventLoop loop;
    QString session;
    // Number 0 is kept for the attach request. The evaluates count from 1, which is how the
    // handler tells the two kinds of answer apart.
    int id = 0;
    std::vector<double> open;
    QElapsedTimer timer;
    // Starts the clock and sends one evaluate. One timer is enough because the next request leaves
    // only after the answer to the last one has come.
    const auto sendEvaluate = [&] {
        timer.start();
        const QJsonObject message{{u"id"_qs, ++id}, {u"sessionId"_qs, session}, {u"method"_qs, u"Runtime.evaluate"_qs},
                                  {u"params"_qs, QJsonObject{{u"expression"_qs, u"document.title + 1"_qs}, {u"returnByValue"_qs, true}}}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    };
    // An evaluate needs a session, so the attach goes out first and the first evaluate waits for
    // its answer.
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        const QJsonObject attach{{u"id"_qs, 0}, {u"method"_qs, u"Target.attachToTarget"_qs},
                                 {u"params"_qs, QJsonObject{{u"targetId"_qs, target}, {u"flatten"_qs, true}}}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(attach).toJson(QJsonDocument::Compact)));
    });
    // Drives the whole series: the attach answer supplies the session and starts the first
    // evaluate, and each later answer records its time and sends the next. With 1,000 calls the
    // loop ends at the 1,000th sample, before another is sent.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
        // Messages without an id are events the browser sends by itself. Counting one as an answer
        // would record a false time and put two requests under way.
        if (!reply.contains(u"id"))
            return;
        if (reply.value(u"id").toInt() == 0) {
            session = reply.value(u"result").toObject().value(u"sessionId").toString();
        } else {
            open.push_back(timer.nsecsElapsed() / 1e6);
            if (int(open.size()) >= calls) {
                loop.quit();
                return;
            }
        }
        sendEvaluate();
    });
    socket.open(QUrl(socketUrl));
    loop.exec();
    browser.kill();
    // The browser should be gone before main returns, because the profile directory it writes to
    // is removed then.
    browser.waitForFinished(5000);

    std::printf("%d calls each, milliseconds (median / p95)\n", calls);
    const auto row = [](const char *what, const std::vector<double> &samples) {
        const Figures f = figures(samples);
        std::printf("  %-44s %8.2f / %8.2f\n", what, f.median, f.p95);
    };
    row("tool started, usage only", start);
    row("tool: browser version (start + HTTP)", version);
    row("tool: eval (start + HTTP + socket + evaluate)", evaluate);
    row("evaluate on one open connection", open);
    return 0;
}
