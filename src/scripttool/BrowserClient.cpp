/*
 * Drives a browser through its debugging port with blocking calls: each request runs a local event
 * loop until an answer, an error or the time limit ends it. Listing, opening, switching and
 * closing tabs use the HTTP endpoints, while protocol commands go through call(), which opens a
 * new WebSocket each time. The tab last opened or switched to is noted in a small file, so that
 * separate runs agree on the active one. A QCoreApplication must exist before any request is made.
 */
#include "scripttool/BrowserClient.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <unistd.h>

namespace Pemrox {

// Applies to each HTTP transfer and again to each WebSocket exchange, so one command made of
// several requests can take longer in all.
int BrowserClient::timeoutMs = 10000;

namespace {

// The endpoint's list writes titles as HTML text.
QString fromHtmlText(QString text)
{
    // The ampersand is decoded last, so that text is decoded only once: &amp;lt; becomes &lt; and
    // not a bare < sign.
    text.replace(u"&quot;"_qs, u"\""_qs).replace(u"&#39;"_qs, u"'"_qs).replace(u"&lt;"_qs, u"<"_qs);
    return text.replace(u"&gt;"_qs, u">"_qs).replace(u"&amp;"_qs, u"&"_qs);
}

} // namespace

BrowserClient::BrowserClient(int port)
    : m_port(port)
{
}

// With `put` an empty PUT is sent instead of a GET. A network error, an HTTP error status and a
// timeout all give nullopt; an empty body still counts as success.
std::optional<QByteArray> BrowserClient::httpGet(const QString &path, bool put) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
    // A silent port ends in an error after this time, which also emits finished() and so ends the
    // loop below.
    request.setTransferTimeout(timeoutMs);
    QNetworkReply *reply = put ? manager.put(request, QByteArray()) : manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return std::nullopt;
    return reply->readAll();
}

std::optional<QJsonObject> BrowserClient::version() const
{
    const auto body = httpGet(QStringLiteral("/json/version"));
    if (!body)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    // Another service on the port may answer with something else; that counts as no browser.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// No usable answer gives nullopt, while a browser without pages gives an empty list.
std::optional<QList<BrowserTab>> BrowserClient::tabs() const
{
    const auto body = httpGet(QStringLiteral("/json/list"));
    if (!body)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isArray())
        return std::nullopt;
    // Filled from the back: targets C, B, A come out as A, B, C, which makes last() the newest
    // tab.
    QList<BrowserTab> tabs;
    const QJsonArray targets = document.array();
    // The endpoint lists the newest first.
    for (qsizetype i = targets.size() - 1; i >= 0; --i) {
        const QJsonObject target = targets.at(i).toObject();
        // Workers and other targets are skipped, so tab numbers count pages only.
        if (target.value(u"type").toString() != u"page")
            continue;
        tabs.append({target.value(u"id").toString(), fromHtmlText(target.value(u"title").toString()),
                     target.value(u"url").toString()});
    }
    return tabs;
}

// User id and port are part of the name, so users and browsers do not mix: user 1000 with port
// 9222 gives pemrox-browser-1000-9222.active.
QString BrowserClient::stateFile() const
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("pemrox-browser-%1-%2.active").arg(::getuid()).arg(m_port));
}

// Best effort: a failed write is not reported, and activeTab() then goes by the older note or the
// newest tab.
void BrowserClient::rememberActive(const QString &id) const
{
    // QSaveFile puts the finished file in place on commit(), so a reader finds either the old id
    // or the new one, not half of one.
    QSaveFile file(stateFile());
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(id.toUtf8());
        file.commit();
    }
}

std::optional<BrowserTab> BrowserClient::activeTab() const
{
    const auto all = tabs();
    if (!all || all->isEmpty())
        return std::nullopt;
    QFile file(stateFile());
    if (file.open(QIODevice::ReadOnly)) {
        const QString id = QString::fromUtf8(file.read(256)).trimmed();
        // The noted id counts only while a listed tab still has it, since that tab may have been
        // closed meanwhile.
        for (const BrowserTab &tab : *all) {
            if (tab.id == id)
                return tab;
        }
    }
    return all->last();
}

// The note is written only after the browser has accepted the switch, so a failure leaves the
// earlier active tab in force.
bool BrowserClient::activate(const BrowserTab &tab) const
{
    if (!httpGet(u"/json/activate/"_qs + QString::fromUtf8(QUrl::toPercentEncoding(tab.id))))
        return false;
    rememberActive(tab.id);
    return true;
}

std::optional<BrowserTab> BrowserClient::newTab(const QString &url) const
{
    // The whole URL is encoded so that its own separators stay part of it: a?b=1 is sent as
    // a%3Fb%3D1. It goes as a PUT because newer Chromium browsers refuse a GET here.
    const auto body =
        httpGet(u"/json/new?"_qs + QString::fromUtf8(QUrl::toPercentEncoding(url)), true);
    if (!body)
        return std::nullopt;
    // An answer that is not JSON gives an empty object, so the empty id below catches that case
    // too.
    const QJsonObject target = QJsonDocument::fromJson(*body).object();
    BrowserTab tab{target.value(u"id").toString(), target.value(u"title").toString(),
                   target.value(u"url").toString()};
    if (tab.id.isEmpty())
        return std::nullopt;
    rememberActive(tab.id);
    return tab;
}

// The noted id is left as it is; once the tab is gone, activeTab() no longer finds it and takes
// the newest.
bool BrowserClient::closeTab(const BrowserTab &tab) const
{
    return httpGet(u"/json/close/"_qs + QString::fromUtf8(QUrl::toPercentEncoding(tab.id))).has_value();
}

// The port must match exactly; a URL without one yields -1 and is refused.
bool BrowserClient::isOwnSocket(const QString &socketUrl) const
{
    const QUrl url(socketUrl);
    return url.isValid() && url.scheme() == u"ws" && (url.host() == u"127.0.0.1" || url.host() == u"localhost")
        && url.port() == m_port;
}

// For the browser itself, request 1 is the command. For a page, request 1 attaches to the target
// and request 2 carries the command with the session id from the first answer. `error` is written
// only on failure.
std::optional<QJsonObject> BrowserClient::call(const QString &targetId, const QString &method,
                                               const QJsonObject &params, QString *error) const
{
    const auto fail = [error](const QString &why) -> std::optional<QJsonObject> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const auto info = version();
    if (!info)
        return fail(u"no browser answers on port "_qs + QString::number(m_port));
    const QString socketUrl = info->value(u"webSocketDebuggerUrl").toString();
    if (!isOwnSocket(socketUrl))
        return fail(u"the browser gave no socket on 127.0.0.1:"_qs + QString::number(m_port));

    // One connection to the browser; a page is reached through a session
    // attached to it on that connection.
    QWebSocket socket;
    QEventLoop loop;
    std::optional<QJsonObject> answer;
    QString why;
    int finalId = targetId.isEmpty() ? 1 : 2;
    const auto send = [&](int id, const QString &name, const QJsonObject &arguments, const QString &session) {
        QJsonObject message{{u"id"_qs, id}, {u"method"_qs, name}, {u"params"_qs, arguments}};
        if (!session.isEmpty())
            message.insert(u"sessionId"_qs, session);
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    };
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        if (targetId.isEmpty())
            send(1, method, params, {});
        else
            send(1, u"Target.attachToTarget"_qs, {{u"targetId"_qs, targetId}, {u"flatten"_qs, true}}, {});
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &text) {
        const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
        // Events carry no id, so toInt() gives 0 and they are passed over.
        const int id = reply.value(u"id").toInt();
        if (id != 1 && id != finalId)
            return; // an event
        // An error to either request ends the call, so a failed attach is reported in the
        // browser's own words.
        if (reply.contains(u"error")) {
            why = reply.value(u"error").toObject().value(u"message").toString();
            loop.quit();
            return;
        }
        const QJsonObject result = reply.value(u"result").toObject();
        if (id == finalId) {
            answer = result;
            loop.quit();
            return;
        }
        // Reached only by the answer to the attach request, when finalId is 2.
        send(2, method, params, result.value(u"sessionId").toString());
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, [&] {
        // The first reason wins, so an error already noted is not overwritten.
        if (why.isEmpty())
            why = u"the browser closed the connection"_qs;
        loop.quit();
    });
    // One limit covers connecting, attaching and the command together.
    QTimer::singleShot(timeoutMs, &loop, [&] {
        if (why.isEmpty())
            why = u"no answer from the browser"_qs;
        loop.quit();
    });
    socket.open(QUrl(socketUrl));
    // A quit() before exec() has no effect, so the loop is not entered if a handler has already
    // set the outcome.
    if (!answer && why.isEmpty())
        loop.exec();
    // Closing may still run the disconnected handler; a reason it sets is ignored when there is an
    // answer.
    socket.abort();
    if (!answer)
        return fail(why);
    return answer;
}

std::optional<QJsonObject> BrowserClient::callBrowser(const QString &method, const QJsonObject &params,
                                                      QString *error) const
{
    return call(QString(), method, params, error);
}

std::optional<QString> BrowserClient::evaluate(const QString &javascript, QString *error) const
{
    const auto tab = activeTab();
    if (!tab) {
        if (error)
            *error = u"no browser tab answers on port "_qs + QString::number(m_port);
        return std::nullopt;
    }
    // returnByValue asks for the value itself and not a handle to it, awaitPromise waits until a
    // promise settles, and replMode permits top-level await. A promise slower than timeoutMs fails
    // the call.
    const auto result = call(tab->id, u"Runtime.evaluate"_qs,
                             {{u"expression"_qs, javascript},
                              {u"returnByValue"_qs, true},
                              {u"awaitPromise"_qs, true},
                              {u"replMode"_qs, true}},
                             error);
    if (!result)
        return std::nullopt;
    // A script that throws still makes a successful protocol call, so it has to be recognised
    // here. A thrown plain string has no description and gives the fallback text.
    if (result->contains(u"exceptionDetails")) {
        if (error)
            *error = result->value(u"exceptionDetails").toObject().value(u"exception").toObject()
                         .value(u"description").toString(u"the script threw"_qs);
        return std::nullopt;
    }
    // An undefined result has no value field and arrives as Undefined, so it ends as empty text
    // just like null.
    const QJsonValue value = result->value(u"result").toObject().value(u"value");
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_qs : u"false"_qs;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers are printed without a fraction or exponent, so 3.0 gives 3. Others get 17
        // digits, enough to read the same double back: 0.1 gives 0.10000000000000001.
        if (number == double(qint64(number)))
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

} // namespace Pemrox
