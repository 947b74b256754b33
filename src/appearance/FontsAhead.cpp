#include "appearance/FontsAhead.h"

#include "platform/AfterStart.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QThreadPool>

namespace Pemrox {

void resolveFontsAhead(QList<QFont> fonts)
{
    afterStart([fonts = std::move(fonts)] {
        QThreadPool::globalInstance()->start([fonts] {
            for (const QFont &font : fonts) {
                // The match and its fallbacks are kept for every thread; the
                // metrics load the face.
                (void)QFontInfo(font).family();
                (void)QFontMetricsF(font).horizontalAdvance(u"Exit (Ctrl+C) ~/$"_qs);
                (void)QRawFont::fromFont(font).isValid();
            }
        });
    });
}

} // namespace Pemrox
