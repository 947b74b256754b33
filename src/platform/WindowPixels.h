#pragma once

#include <QtGlobal>

class QImage;
class QPoint;
class QWindow;

namespace Pemrox {

// Puts small pictures straight into a window on the X server, past its
// backing store and without shared memory, so nothing waits for the server.
// Only for a window whose pixels are 32 bits of true colour in this host's
// order (what the backing store holds for it, byte for byte); anywhere else
// (another platform, an unusual visual) it is not valid and puts nothing.
// Main thread; the window is checked once, with two round trips.
class WindowPixels final
{
public:
    WindowPixels() = default;
    explicit WindowPixels(QWindow *window);
    ~WindowPixels();
    WindowPixels(const WindowPixels &) = delete;
    WindowPixels &operator=(const WindowPixels &) = delete;

    bool isValid() const { return m_gc != 0; }
    // The native window it was checked for.
    quintptr window() const { return m_window; }

    // A picture in the backing store's 32-bit format, at a place in the
    // window's own pixels (not scaled).
    void put(const QPoint &at, const QImage &image) const;

private:
    quintptr m_window = 0;
    quint32 m_gc = 0;
    quint8 m_depth = 0;
};

} // namespace Pemrox
