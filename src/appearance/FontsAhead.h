#pragma once

#include <QFont>
#include <QList>

namespace Pemrox {

// Resolves the fonts on a worker: the family match, its fallbacks and
// metrics, so that the first widget to use one on the GUI thread finds
// fontconfig's answers and the font files read. Returns at once; the worker
// starts once the first window is up (platform/AfterStart.h).
void resolveFontsAhead(QList<QFont> fonts);

} // namespace Pemrox
