/*
 * Puts images straight into an X11 window over Qt's own connection. The constructor asks the
 * server about the window and makes a graphics context only when the window's pixels have the
 * layout of a 32-bit QImage. A nonzero m_gc is what put() and the destructor go by, so for an
 * unsuitable window drawing does nothing.
 */
#include "platform/WindowPixels.h"

#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace Pemrox {

namespace {

// Looked up at each use instead of stored, so an object that outlives the application gets null
// and not a closed connection.
xcb_connection_t *x11Connection()
{
    if (!qGuiApp || QGuiApplication::platformName() != u"xcb")
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// xcb allocates replies with malloc and leaves them to the caller, hence free() and not delete.
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> owned(Reply *reply)
{
    return {reply, &std::free};
}

// Whether the pixels of a visual of this depth are 32-bit words of 8-bit red,
// green and blue laid out as a 32-bit QImage on this host.
bool hostOrderTrueColour(const xcb_setup_t *setup, xcb_visualid_t visual, quint8 depth)
{
    // Image bytes are sent as they lie in memory, so the server's byte order has to equal the
    // host's.
    const bool hostLittle = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (setup->image_byte_order != (hostLittle ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST))
        return false;
    // Depth 24 alone does not settle the size of a pixel: a server may pack it in 24 bits or in
    // 32, and only 32 matches QImage.
    bool wordPixels = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            wordPixels = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    }
    if (!wordPixels)
        return false;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            if (depths.data->depth != depth)
                continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t &type = *visuals.data;
                // These masks are the 0xAARRGGBB word of QImage: in 0xffff8000 red is 255, green
                // 128 and blue 0.
                if (type.visual_id == visual)
                    return type._class == XCB_VISUAL_CLASS_TRUE_COLOR && type.red_mask == 0xff0000
                           && type.green_mask == 0xff00 && type.blue_mask == 0xff;
            }
        }
    }
    return false;
}

} // namespace

WindowPixels::WindowPixels(QWindow *window)
{
    xcb_connection_t *connection = x11Connection();
    // winId() would create a native window where there is none, so handle() is tested first.
    if (!connection || !window || !window->handle())
        return;
    const auto id = xcb_window_t(window->winId());
    const auto attributes =
        owned(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    // Either reply is null when the server cannot answer for the window, for instance because it
    // is already gone.
    if (!attributes || !geometry || (geometry->depth != 24 && geometry->depth != 32)
        || !hostOrderTrueColour(xcb_get_setup(connection), attributes->visual, geometry->depth))
        return;
    m_window = id;
    m_depth = geometry->depth;
    m_gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, m_gc, id, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

WindowPixels::~WindowPixels()
{
    if (xcb_connection_t *connection = m_gc ? x11Connection() : nullptr) {
        xcb_free_gc(connection, m_gc);
        xcb_flush(connection);
    }
}

void WindowPixels::put(const QPoint &at, const QImage &image) const
{
    xcb_connection_t *connection = m_gc ? x11Connection() : nullptr;
    const QImage::Format format = image.format();
    const bool words = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
                       || format == QImage::Format_ARGB32_Premultiplied;
    // The server expects rows without gaps: 100 pixels must take exactly 400 bytes. An image with
    // longer rows, such as a view into a wider one, is not drawn.
    if (!connection || !words || image.bytesPerLine() != image.width() * 4)
        return;
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(m_window), m_gc, uint16_t(image.width()),
                  uint16_t(image.height()), int16_t(at.x()), int16_t(at.y()), 0, m_depth, uint32_t(image.sizeInBytes()),
                  image.constBits());
    // The request may still sit in xcb's buffer; flushing sends it now and not with some later
    // request.
    xcb_flush(connection);
}

} // namespace Pemrox
