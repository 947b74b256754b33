/*
 * Takes a picture of a window on the main thread and saves it as a PNG from a thread pool worker.
 * The folder and the name are settled at the moment of the grab; the worker encodes in memory,
 * claims a free name and fills it. The outcome returns to the main thread as a queued call, which
 * reveals a saved file before it runs the completion. Failures found before the worker starts are
 * reported inside the call itself.
 */
#include "recording/ScreenshotService.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "platform/DesktopServices.h"
#include "recording/UniqueFile.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QRunnable>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Pemrox {

// Only saveFailed uses the underlying text; the other kinds have fixed sentences.
QString ScreenshotError::description() const
{
    switch (kind) {
    case Kind::saveFailed:
        return QStringLiteral("Failed to save screenshot: ") + underlying;
    case Kind::missingWindow:
        return QStringLiteral("No active window was available to capture.");
    case Kind::captureFailed:
        return QStringLiteral("Unable to grab the window image.");
    case Kind::representationFailed:
        return QStringLiteral("Failed to encode the screenshot to PNG.");
    }
    return {};
}

namespace {

ScreenshotError saveFailed(const QString &message)
{
    return ScreenshotError{ScreenshotError::Kind::saveFailed, message};
}

// Encodes and writes off the main thread. The name is claimed with an
// exclusive create, so a second picture in the same second gets "-2"; the
// data then replaces the empty claim atomically.
ScreenshotResult encodeAndWrite(const QImage &image, const QString &folder, const QString &baseName)
{
    // Encoded in memory first, so a picture that cannot be encoded leaves no folder or file
    // behind, and the byte count is known for the check of the write.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG") || png.isEmpty())
            return {std::nullopt, ScreenshotError{ScreenshotError::Kind::representationFailed, {}}};
    }
    std::error_code folderError;
    // Makes missing parent folders too, and a folder that already exists is no error. This
    // overload reports file system errors through folderError instead of throwing on the worker
    // thread.
    std::filesystem::create_directories(folder.toStdString(), folderError);
    if (folderError)
        return {std::nullopt, saveFailed(QString::fromStdString(folderError.message()))};

    // Cuts ".png" off, so the second picture of a second becomes "Pemrox-2026-12-20_045828-2.png"
    // and not a name with the number after the extension.
    const ClaimedFile claim = claimUniqueFile(folder, baseName.chopped(4), QStringLiteral(".png"));
    if (claim.path.isEmpty())
        return {std::nullopt, saveFailed(claim.error)};
    const QString &path = claim.path;

    QSaveFile file(path);
    // The data goes to a temporary file that commit renames over the claim. A short write counts
    // as a failure, just like a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        // The message is read before the clean-up. Cancelling drops the temporary file, and the
        // removal takes away the empty claim, so a failed save leaves no empty picture.
        const QString message = file.errorString();
        file.cancelWriting();
        QFile::remove(path);
        return {std::nullopt, saveFailed(message)};
    }
    return {path, std::nullopt};
}

} // namespace

ScreenshotService::ScreenshotService(QObject *parent)
    : QObject(parent)
    , revealFile([](const QString &filePath) { DesktopServices::revealFile(filePath); })
    , clock([] { return QDateTime::currentDateTime(); })
{
}

ScreenshotService &ScreenshotService::shared()
{
    static ScreenshotService *instance = new ScreenshotService(qApp);
    return *instance;
}

QString ScreenshotService::screenshotFileName(const QDateTime &when)
{
    return QStringLiteral("Pemrox-") + when.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QStringLiteral(".png");
}

QString ScreenshotService::screenshotsFolderPath()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The system can name a Pictures folder that does not exist; the home folder is then used
    // instead of creating it.
    const QString base = !pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    return QDir(base).filePath(folderName);
}

QWidget *ScreenshotService::fallbackWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        // Only plain windows and dialogs count, so an open menu, popup or tooltip is not taken for
        // the app's window.
        if (widget->isVisible() && (type == Qt::Window || type == Qt::Dialog))
            return widget;
    }
    return nullptr;
}

void ScreenshotService::captureScreenshot(QWidget *window, Completion completion)
{
    // A child widget stands for the whole window that holds it.
    QWidget *target = window ? window->window() : fallbackWindow();
    if (!target) {
        completion({std::nullopt, ScreenshotError{ScreenshotError::Kind::missingWindow, {}}});
        return;
    }
    // Widgets paint on the main thread only; the picture is taken here.
    const QImage image = target->grab().toImage();
    if (image.isNull()) {
        completion({std::nullopt, ScreenshotError{ScreenshotError::Kind::captureFailed, {}}});
        return;
    }
    const QString folder = screenshotsFolderPath();
    const QString name = screenshotFileName(clock ? clock() : QDateTime::currentDateTime());
    // The result is posted to the application, not to the service, so the completion still runs
    // when the service is gone; only the reveal is then left out.
    QPointer<ScreenshotService> self(this);
    QThreadPool::globalInstance()->start([self, image, folder, name, completion = std::move(completion)] {
        const ScreenshotResult result = encodeAndWrite(image, folder, name);
        QMetaObject::invokeMethod(qApp, [self, result, completion] {
            if (result.succeeded()) {
                printDiagnostic(lcRecording, QString::asprintf("📸 Screenshot saved: %s", qPrintable(*result.filePath)));
                if (self && self->revealFile)
                    self->revealFile(*result.filePath);
            }
            completion(result);
        }, Qt::QueuedConnection);
    });
}

} // namespace Pemrox
