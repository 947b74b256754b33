#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace Pemrox {

// One page of the browser, as its remote debugging endpoint lists it.
struct BrowserTab
{
    QString id;
    QString title;
    QString url;
};

// A client of a Chromium-based browser's remote debugging protocol on
// 127.0.0.1:port, for one command of a script: its HTTP endpoints and one
// WebSocket call at a time. It talks only to that port on the loopback, and
// never to a socket address the endpoint hands back for another host.
// Tabs are in the order they were opened; the active tab is the one last
// opened or switched to through this client (kept in a private file per
// port), else the newest.
class BrowserClient
{
public:
    explicit BrowserClient(int port);

    // The answer of /json/version: the browser runs with its port open.
    std::optional<QJsonObject> version() const;
    std::optional<QList<BrowserTab>> tabs() const;
    std::optional<BrowserTab> activeTab() const;
    bool activate(const BrowserTab &tab) const;
    std::optional<BrowserTab> newTab(const QString &url) const;
    bool closeTab(const BrowserTab &tab) const;

    // One protocol call to a page (by its target id) or, with an empty id, to
    // the browser; the call's "result", or nothing with `error` set.
    std::optional<QJsonObject> call(const QString &targetId, const QString &method, const QJsonObject &params,
                                    QString *error = nullptr) const;
    std::optional<QJsonObject> callBrowser(const QString &method, const QJsonObject &params,
                                           QString *error = nullptr) const;

    // Runtime.evaluate in the active tab: the value as text (strings as they
    // are, other values as compact JSON), empty for undefined and null;
    // nothing when the script threw or no tab answered.
    std::optional<QString> evaluate(const QString &javascript, QString *error = nullptr) const;

    static int timeoutMs;

private:
    std::optional<QByteArray> httpGet(const QString &path, bool put = false) const;
    bool isOwnSocket(const QString &socketUrl) const;
    QString stateFile() const;
    void rememberActive(const QString &id) const;

    int m_port;
};

} // namespace Pemrox
