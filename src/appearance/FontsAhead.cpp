#include "appearance/FontsAhead.h"

#include "platform/AfterStart.h"
#include "platform/MemoryRelease.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QRawFont>
#include <QThread>

#include <fontconfig/fontconfig.h>

namespace Pemrox {

void resolveFontsAhead(QList<QFont> fonts)
{
    afterStart([fonts = std::move(fonts)] {
        // A thread of its own: the faces it loads are its own copies (about
        // a MiB each with their tables), gone when it ends.
        QThread *thread = QThread::create([fonts] {
            for (const QFont &font : fonts) {
                // The match and its fallbacks are kept for every thread; the
                // metrics read the font files.
                (void)QFontInfo(font).family();
                (void)QFontMetricsF(font).horizontalAdvance(u"Exit (Ctrl+C) ~/$"_qs);
                (void)QRawFont::fromFont(font).isValid();
            }
        });
        thread->setObjectName(QStringLiteral("fonts ahead"));
        // An application that quits at once waits for it before its fonts go.
        static QPointer<QThread> running;
        static const bool waits = [] {
            qAddPostRoutine([] {
                if (running)
                    running->wait();
            });
            return true;
        }();
        Q_UNUSED(waits);
        running = thread;
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // Its font caches go after finished(), as the thread ends.
        QObject::connect(thread, &QThread::finished, QCoreApplication::instance(), [] { trimAllocatorAfter(100); });
        thread->start();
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
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Pemrox
