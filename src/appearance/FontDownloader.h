#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Pemrox {

// Why a font download failed.
enum class FontError {
    invalidURL,         // no such font key, or an address that is not https
    invalidFont,        // the body does not load as a font
    registrationFailed, // the font database refused the kept file
    network,            // transport failure (offline, refused, timed out)
    httpStatus,         // an answer other than 200
    tooLarge,           // the body passed the size cap
    checksumMismatch,   // the body is not the pinned file
};

// One downloadable font: where it comes from and, when known, the SHA-256
// (lower-case hex) the file must have.
struct FontSource
{
    QUrl url;
    QByteArray sha256;
};

struct FontDownloadResult
{
    QString family;                 // the family from the font's own name table
    std::optional<FontError> error; // set on failure
    QString message;                // readable failure text

    bool ok() const { return !error.has_value(); }
};

// Fetches a terminal font that no Debian package provides and registers it
// for this process. A download must be https, answer 200, stay under the
// size cap and load as a font before the file is kept in the fonts folder
// ($XDG_DATA_HOME/pemrox/fonts) and registered; a failure leaves no file.
// Exactly one result per call, delivered on the main thread unless the
// context object was destroyed first.
class FontDownloader final : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const FontDownloadResult &result)>;
    using Table = QMap<QString, FontSource>;

    static constexpr qint64 maximumFontBytes = 32 * 1024 * 1024;
    static constexpr int transferTimeoutMs = 60000;

    // Keyed "jetbrains", "fira", "roboto", "source".
    static const Table &fontURLs();
    static QString errorDescription(FontError error);
    static QString defaultFontFolder();

    explicit FontDownloader(QObject *parent = nullptr);
    FontDownloader(Table table, QObject *parent = nullptr);

    void setFontFolder(const QString &folder) { m_fontFolder = folder; }
    QString fontFolder() const { return m_fontFolder; }

    // Test-only: lets http://127.0.0.1 (and localhost) through, as the loopback switch does. Off by default.
    void setAllowLoopbackHttpForTesting(bool allow) { m_allowLoopbackHttp = allow; }

    // The name is lower-cased before the lookup.
    void downloadFont(const QString &name, QObject *context, Completion completion);

private:
    bool isAllowed(const QUrl &url) const;
    FontDownloadResult install(const QString &key, const FontSource &source, const QString &downloaded) const;

    Table m_table;
    QString m_fontFolder;
    bool m_allowLoopbackHttp = false;
};

} // namespace Pemrox
