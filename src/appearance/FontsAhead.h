#pragma once

#include <QFont>
#include <QList>

#include <thread>

namespace Pemrox {

// Resolves the fonts on a worker: the family match, its fallbacks and
// metrics, so that the first widget to use one on the GUI thread finds
// fontconfig's answers and the font files read. Returns at once; the worker
// starts once the first window is up (platform/AfterStart.h).
void resolveFontsAhead(QList<QFont> fonts);

// Loads fontconfig's configuration and font caches on a thread of its own,
// made before the application: the GUI thread's first font look-up finds
// them loaded. wait() before the first font is used (or the first look-up
// loads them a second time meanwhile).
class FontConfigurationAhead
{
public:
    FontConfigurationAhead();
    ~FontConfigurationAhead();
    FontConfigurationAhead(const FontConfigurationAhead &) = delete;
    FontConfigurationAhead &operator=(const FontConfigurationAhead &) = delete;
    void wait();

private:
    std::thread m_thread;
};

} // namespace Pemrox
