#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace Pemrox {

// Why a screenshot was not saved; description() is the text shown to the user.
struct ScreenshotError
{
    enum class Kind { saveFailed, missingWindow, captureFailed, representationFailed };

    Kind kind = Kind::captureFailed;
    // The file system's own message, for saveFailed.
    QString underlying;

    QString description() const;
    bool operator==(const ScreenshotError &) const = default;
};

// Either the saved file's path or the failure.
struct ScreenshotResult
{
    std::optional<QString> filePath;
    std::optional<ScreenshotError> error;

    bool succeeded() const { return filePath.has_value(); }
};

// Saves a PNG picture of one of the app's windows into "Pemrox Screenshots"
// in the Pictures folder (the home folder when there is no Pictures folder),
// then opens that folder in the file manager. The picture is taken on the main
// thread; encoding and writing run on the thread pool and the completion comes
// back on the main thread. Two pictures in the same second get distinct
// names. One shared instance; tests make their own.
class ScreenshotService final : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const ScreenshotResult &)>;

    static inline const QString folderName = QStringLiteral("Pemrox Screenshots");

    explicit ScreenshotService(QObject *parent = nullptr);
    static ScreenshotService &shared();

    // window absent: the active window, else the first visible top-level
    // window. With none the completion gets missingWindow before this returns.
    void captureScreenshot(QWidget *window, Completion completion);

    // "Pemrox-2026-12-20_045828.png" for that local time.
    static QString screenshotFileName(const QDateTime &when);
    // The folder the pictures go to (not created here).
    static QString screenshotsFolderPath();

    // What shows a saved file; the default opens its folder in the file manager.
    std::function<void(const QString &filePath)> revealFile;
    // The moment that names a file (tests pin it).
    std::function<QDateTime()> clock;

private:
    static QWidget *fallbackWindow();
};

} // namespace Pemrox
