#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace Pemrox::Test {

// Grabs a widget as it is drawn now and, when PEMROX_CARD_SHOTS names a
// folder, saves the picture there as name.png. Returns the picture.
QImage saveCardShot(QWidget &widget, const QString &name);

} // namespace Pemrox::Test
