/*
 * Downloads a font by its short name, checks that it loads and registers it with the application.
 * downloadFont looks the name up in m_table, runs a CheckedDownload and hands the file to install,
 * which tries a temporary copy before keeping it in m_fontFolder. Success and failure both arrive
 * as a FontDownloadResult through the caller's completion, never before downloadFont has returned
 * for a name that is refused.
 */
#include "appearance/FontDownloader.h"

#include "platform/CheckedDownload.h"
#include "platform/NetworkPolicy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>

#include <memory>

namespace Pemrox {

namespace {

// Builds the text shown for an error, with the detail in brackets when there is one, as in "The
// download failed (timed out)".
FontDownloadResult failure(FontError error, const QString &detail = {})
{
    FontDownloadResult result;
    result.error = error;
    result.message = FontDownloader::errorDescription(error);
    if (!detail.isEmpty())
        result.message += u" ("_qs + detail + u')';
    return result;
}

} // namespace

// The keys must be lower case, because downloadFont lowers the requested name before the lookup.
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

namespace {

// With the loopback test switch on, PEMROX_TEST_FONT_BASE_URL (a loopback
// address) serves every font under its own file name, so driven tabs can
// download one from a local fake. Anything else keeps the real table.
FontDownloader::Table defaultTable()
{
    FontDownloader::Table table = FontDownloader::fontURLs();
    const QUrl base(qEnvironmentVariable("PEMROX_TEST_FONT_BASE_URL"));
    // All three conditions must hold for the override: the switch is on, the address is valid and
    // its host is loopback.
    if (!NetworkPolicy::loopbackAllowed() || !base.isValid() || !NetworkPolicy::isLoopbackHost(base.host()))
        return table;
    for (FontSource &source : table) {
        // Copying the base keeps its scheme, host and port. With a base path of /fake, a font
        // whose path ends in /ttf/A.ttf is fetched from /fake/A.ttf; its digest entry stays
        // unchanged.
        QUrl mirrored = base;
        mirrored.setPath(base.path() + u'/' + QFileInfo(source.url.path()).fileName());
        source.url = mirrored;
    }
    return table;
}

} // namespace

FontDownloader::FontDownloader(QObject *parent)
    : FontDownloader(defaultTable(), parent)
{
}

FontDownloader::FontDownloader(Table table, QObject *parent)
    : QObject(parent)
    , m_table(std::move(table))
    , m_fontFolder(defaultFontFolder())
{
}

bool FontDownloader::isAllowed(const QUrl &url) const
{
    // The same loopback flag goes into the DownloadRequest, so this early check and the download
    // follow one setting.
    return NetworkPolicy::isAllowedUrl(url, m_allowLoopbackHttp);
}

void FontDownloader::downloadFont(const QString &name, QObject *context, Completion completion)
{
    // A null guard can mean that the context has died or that none was given. hasContext tells the
    // two apart: a dead context silences the completion, while a caller without one still gets its
    // answer. If the downloader itself is destroyed first, the completion is not called.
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
    // Copied so that the handler below can capture it by value and does not depend on the table
    // entry later.
    const FontSource source = *entry;

    DownloadRequest request;
    request.url = source.url;
    request.maxBytes = maximumFontBytes;
    request.timeoutMs = transferTimeoutMs;
    request.sha256 = source.sha256;
    request.fileName = u"font"_qs;
    request.allowLoopbackHttp = m_allowLoopbackHttp;
    auto *download = new CheckedDownload(request, this);
    connect(download, &Job::finished, this, [this, download, key, source, finish](const JobResult &result) {
        if (result.ok()) {
            finish(install(key, source, download->filePath()));
            return;
        }
        // A job that fails without naming a reason is reported as a network failure. The cases
        // below turn download failures into font errors; local file trouble counts as
        // registrationFailed, with the job's message as detail.
        switch (download->failure().value_or(DownloadFailure::network)) {
        case DownloadFailure::insecureURL:
            finish(failure(FontError::invalidURL));
            return;
        case DownloadFailure::httpStatus:
            finish(failure(FontError::httpStatus, result.message));
            return;
        case DownloadFailure::tooLarge:
            finish(failure(FontError::tooLarge));
            return;
        case DownloadFailure::checksumMismatch:
        case DownloadFailure::verification:
            finish(failure(FontError::checksumMismatch));
            return;
        case DownloadFailure::io:
            finish(failure(FontError::registrationFailed, result.message));
            return;
        case DownloadFailure::network:
            finish(failure(FontError::network, result.message));
            return;
        }
    });
    download->start();
}

FontDownloadResult FontDownloader::install(const QString &key, const FontSource &source, const QString &downloaded) const
{
    QFile file(downloaded);
    if (!file.open(QIODevice::ReadOnly))
        return failure(FontError::registrationFailed, file.errorString());
    // Reads the whole file into memory, which the request's maxBytes limit is there to bound.
    const QByteArray body = file.readAll();
    if (!QDir().mkpath(m_fontFolder))
        return failure(FontError::registrationFailed, u"cannot create "_qs + m_fontFolder);

    // Try the bytes as a font from a private temporary file first; only a
    // file that loads is kept under its final name.
    QString fileName = QFileInfo(source.url.path()).fileName();
    // Only the last part of the URL path is used, so the file lands directly in the font folder. A
    // name without a font extension is replaced by the key, for example fira.ttf.
    if (!fileName.endsWith(u".ttf", Qt::CaseInsensitive) && !fileName.endsWith(u".otf", Qt::CaseInsensitive))
        fileName = key + u".ttf"_qs;
    const QString finalPath = m_fontFolder + u'/' + fileName;

    // Created in the target folder so that the later rename stays on one file system. Until
    // setAutoRemove(false) below, every early return deletes it.
    QTemporaryFile candidate(m_fontFolder + u"/.download-XXXXXX.part"_qs);
    // The byte count and the flush catch a full disk here, before an incomplete file is tried as a
    // font.
    if (!candidate.open() || candidate.write(body) != body.size() || !candidate.flush())
        return failure(FontError::registrationFailed, candidate.errorString());
    candidate.close();

    const int probe = QFontDatabase::addApplicationFont(candidate.fileName());
    if (probe < 0)
        return failure(FontError::invalidFont);
    const QStringList families = QFontDatabase::applicationFontFamilies(probe);
    // The probe is unregistered again, since its file is about to be renamed; the font is
    // registered for good from its final path.
    QFontDatabase::removeApplicationFont(probe);
    if (families.isEmpty())
        return failure(FontError::invalidFont);

    // QFile::rename does not overwrite, so a copy from an earlier download has to go first.
    QFile::remove(finalPath);
    if (!candidate.rename(finalPath))
        return failure(FontError::registrationFailed, candidate.errorString());
    // QTemporaryFile follows the rename and would delete the installed font when candidate goes
    // out of scope. Switched off only after the rename has worked, so a failed one still cleans
    // up.
    candidate.setAutoRemove(false);

    const int id = QFontDatabase::addApplicationFont(finalPath);
    if (id < 0) {
        // A file that cannot be registered is not left in the font folder.
        QFile::remove(finalPath);
        return failure(FontError::registrationFailed);
    }
    const QStringList registered = QFontDatabase::applicationFontFamilies(id);
    FontDownloadResult result;
    // Falls back to the name found by the probe, whose list was checked above to be non-empty, so
    // a successful result always carries a family.
    result.family = registered.isEmpty() ? families.first() : registered.first();
    return result;
}

} // namespace Pemrox
