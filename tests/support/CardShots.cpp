/*
 * Draws a widget into an image for tests, with an optional PNG copy on disk that the returned
 * image does not depend on.
 */
#include "CardShots.h"

#include <QDir>
#include <QWidget>

namespace Pemrox::Test {

QImage saveCardShot(QWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage();
    const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    return image;
}

} // namespace Pemrox::Test
