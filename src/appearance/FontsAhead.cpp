/*
 * Keeps slow font work off the GUI thread. One helper queues throwaway look-ups on the global
 * pool, where only the caches they fill matter; the other runs FcInit() on a thread of its own.
 */
#include "appearance/FontsAhead.h"

#include "platform/AfterStart.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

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

FontConfigurationAhead::FontConfigurationAhead()
    : m_thread([] { FcInit(); })
{
}

FontConfigurationAhead::~FontConfigurationAhead()
{
    wait();
}

void FontConfigurationAhead::wait()
{
    // Once joined the thread is no longer joinable, so the destructor's call after an explicit
    // wait() does nothing.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Pemrox
