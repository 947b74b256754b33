#include "appearance/FontDownloader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

namespace Pemrox {

namespace {

FontDownloadResult failure(FontError error, const QString &detail = {})
{
    FontDownloadResult result;
    result.error = error;
    result.message = FontDownloader::errorDescription(error);
    if (!detail.isEmpty())
        result.message += u" ("_qs + detail + u')';
    return result;
}

bool isLoopbackHost(const QString &host)
{
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

} // namespace

const FontDownloader::Table &FontDownloader::fontURLs()
{
    // No pinned digests yet: the files are still checked as fonts before use.
    static const Table table{
        {u"jetbrains"_qs, {QUrl(u"https://github.com/JetBrains/JetBrainsMono/raw/master/fonts/ttf/JetBrainsMono-Regular.ttf"_qs), {}}},
        {u"fira"_qs, {QUrl(u"https://github.com/tonsky/FiraCode/raw/master/distr/ttf/FiraCode-Regular.ttf"_qs), {}}},
        {u"roboto"_qs, {QUrl(u"https://github.com/googlefonts/RobotoMono/raw/main/fonts/ttf/RobotoMono-Regular.ttf"_qs), {}}},
        {u"source"_qs, {QUrl(u"https://github.com/adobe-fonts/source-code-pro/raw/release/TTF/SourceCodePro-Regular.ttf"_qs), {}}},
    };
    return table;
}

QString FontDownloader::errorDescription(FontError error)
{
    switch (error) {
    case FontError::invalidURL:
        return u"No secure download address for this font"_qs;
    case FontError::invalidFont:
        return u"The downloaded file is not a font"_qs;
    case FontError::registrationFailed:
        return u"The font could not be registered"_qs;
    case FontError::network:
        return u"The download failed"_qs;
    case FontError::httpStatus:
        return u"The server did not send the font"_qs;
    case FontError::tooLarge:
        return u"The font file is too large"_qs;
    case FontError::checksumMismatch:
        return u"The font file does not match its known checksum"_qs;
    }
    return {};
}

QString FontDownloader::defaultFontFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/pemrox/fonts"_qs;
}

FontDownloader::FontDownloader(QObject *parent)
    : FontDownloader(fontURLs(), parent)
{
}

FontDownloader::FontDownloader(Table table, QObject *parent)
    : QObject(parent)
    , m_table(std::move(table))
    , m_fontFolder(defaultFontFolder())
    , m_network(new QNetworkAccessManager(this))
{
}

bool FontDownloader::isAllowed(const QUrl &url) const
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    return m_allowLoopbackHttp && url.scheme() == u"http" && isLoopbackHost(url.host());
}

void FontDownloader::downloadFont(const QString &name, QObject *context, Completion completion)
{
    QPointer<QObject> guard(context);
    auto finish = [guard, hasContext = context != nullptr, completion](const FontDownloadResult &result) {
        if (hasContext && !guard)
            return;
        completion(result);
    };

    const QString key = name.toLower();
    const auto entry = m_table.constFind(key);
    if (entry == m_table.cend() || !isAllowed(entry->url)) {
        // Still asynchronous, so every caller sees the same order of events.
        QTimer::singleShot(0, this, [finish] { finish(failure(FontError::invalidURL)); });
        return;
    }
    const FontSource source = *entry;

    QNetworkRequest request(source.url);
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);

    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
        if (*tooLarge)
            return;
        const QByteArray chunk = reply->readAll();
        if (body->size() + chunk.size() > maximumFontBytes) {
            *tooLarge = true;
            body->clear();
            reply->abort();
            return;
        }
        body->append(chunk);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge, key, source, finish] {
        reply->deleteLater();
        if (*tooLarge) {
            finish(failure(FontError::tooLarge));
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() != 200) {
            finish(failure(FontError::httpStatus, u"HTTP "_qs + QString::number(status.toInt())));
            return;
        }
        if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
            finish(failure(FontError::network, reply->errorString()));
            return;
        }
        body->append(reply->readAll());
        if (body->size() > maximumFontBytes) {
            finish(failure(FontError::tooLarge));
            return;
        }
        finish(install(key, source, *body));
    });
}

FontDownloadResult FontDownloader::install(const QString &key, const FontSource &source, const QByteArray &body) const
{
    if (!source.sha256.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
        if (digest != source.sha256.toLower())
            return failure(FontError::checksumMismatch);
    }
    if (!QDir().mkpath(m_fontFolder))
        return failure(FontError::registrationFailed, u"cannot create "_qs + m_fontFolder);

    // Try the bytes as a font from a private temporary file first; only a
    // file that loads is kept under its final name.
    QString fileName = QFileInfo(source.url.path()).fileName();
    if (!fileName.endsWith(u".ttf", Qt::CaseInsensitive) && !fileName.endsWith(u".otf", Qt::CaseInsensitive))
        fileName = key + u".ttf"_qs;
    const QString finalPath = m_fontFolder + u'/' + fileName;

    QTemporaryFile candidate(m_fontFolder + u"/.download-XXXXXX.part"_qs);
    if (!candidate.open() || candidate.write(body) != body.size() || !candidate.flush())
        return failure(FontError::registrationFailed, candidate.errorString());
    candidate.close();

    const int probe = QFontDatabase::addApplicationFont(candidate.fileName());
    if (probe < 0)
        return failure(FontError::invalidFont);
    const QStringList families = QFontDatabase::applicationFontFamilies(probe);
    QFontDatabase::removeApplicationFont(probe);
    if (families.isEmpty())
        return failure(FontError::invalidFont);

    QFile::remove(finalPath);
    if (!candidate.rename(finalPath))
        return failure(FontError::registrationFailed, candidate.errorString());
    candidate.setAutoRemove(false);

    const int id = QFontDatabase::addApplicationFont(finalPath);
    if (id < 0) {
        QFile::remove(finalPath);
        return failure(FontError::registrationFailed);
    }
    const QStringList registered = QFontDatabase::applicationFontFamilies(id);
    FontDownloadResult result;
    result.family = registered.isEmpty() ? families.first() : registered.first();
    return result;
}

} // namespace Pemrox
