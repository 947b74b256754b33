/*
 * Turns what an X server shows into QImages, and its key traffic into filtered key presses, each
 * object on a connection of its own. ScreenGrabber::open probes the extensions once and keeps the
 * answers as flags that later calls branch on, so a missing extension leads to a plainer route,
 * not a failure. Both grab calls settle a rectangle, go through the shared grab and then paint the
 * cursor on the copy. GlobalKeyListener::start sets up its display and seeds the held modifiers
 * before its thread begins; from then on that thread alone uses the display until the destructor
 * has joined it.
 */
#include "platform/X11Capture.h"

#include <QPainter>

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>

namespace Pemrox::X11 {

namespace {

// Owns a reply that xcb allocated with malloc and frees it at the end of the scope. Pointers into
// the reply, such as image data or an output's name, die with it, so callers copy what they keep.
// Null stands for a failed request; test it before using the arrow.
template <typename T>
struct Reply
{
    T *p = nullptr;
    explicit Reply(T *reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply &) = delete;
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Takes ownership of the error and frees it. A null error, as when the connection broke and no X
// error came back, reads as code 0.
QString errorText(const char *what, xcb_generic_error_t *error)
{
    const QString text = QStringLiteral("%1 failed (X error %2)").arg(QLatin1String(what)).arg(error ? error->error_code : 0);
    std::free(error);
    return text;
}

} // namespace

struct ScreenGrabber::Private
{
    xcb_connection_t *conn = nullptr;
    xcb_screen_t *screen = nullptr;
    bool composite = false;
    bool shm = false;
    bool xfixes = false;
    bool randr = false;
    // The shared-memory segment grabs land in; grown when a picture needs more.
    xcb_shm_seg_t seg = 0;
    // Null means that no segment is attached; seg has a meaning only while this is set.
    void *shmAddr = nullptr;
    size_t shmSize = 0;
    quint32 redirected = 0; // the window Composite keeps off-screen pictures of
    quint32 cursorSerial = 0;
    QImage cursor;

    ~Private()
    {
        // The detach request needs the connection, so the segment goes before the disconnect.
        releaseShm();
        if (conn)
            xcb_disconnect(conn);
    }

    void releaseShm()
    {
        if (shmAddr) {
            xcb_shm_detach(conn, seg);
            shmdt(shmAddr);
            shmAddr = nullptr;
            shmSize = 0;
        }
    }

    // Makes the segment hold at least size bytes, keeping a larger one for reuse. On false no
    // segment is left attached and grab takes the plain socket route for that picture.
    bool ensureShm(size_t size)
    {
        if (shmAddr && shmSize >= size)
            return true;
        releaseShm();
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void *addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void *>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        seg = xcb_generate_id(conn);
        // The checked request waits for the server's verdict: a server that cannot reach this
        // machine's memory refuses here, not in the middle of a grab.
        xcb_generic_error_t *error = xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0));
        // Has to follow the server's attach, which looks the segment up by id. Marking it now lets
        // the kernel reclaim the memory even if this process dies without cleaning up.
        shmctl(id, IPC_RMID, nullptr); // gone once both sides detach
        if (error) {
            std::free(error);
            shmdt(addr);
            return false;
        }
        shmAddr = addr;
        shmSize = size;
        return true;
    }

    // The drawable's pixels as premultiplied ARGB; depth 24 gets full alpha.
    QImage grab(xcb_drawable_t drawable, int x, int y, int w, int h, QString *error)
    {
        if (w <= 0 || h <= 0) {
            *error = QStringLiteral("Nothing to capture");
            return {};
        }
        QImage image;
        int depth = 0;
        // Four bytes a pixel, widened before multiplying so that a large picture does not overflow
        // int: 1920 × 1080 gives 8,294,400.
        const size_t bytes = size_t(w) * size_t(h) * 4;
        if (shm && ensureShm(bytes)) {
            xcb_generic_error_t *e = nullptr;
            Reply reply(xcb_shm_get_image_reply(
                conn, xcb_shm_get_image(conn, drawable, qint16(x), qint16(y), quint16(w), quint16(h), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                &e));
            if (!reply) {
                *error = errorText("Screen grab", e);
                return {};
            }
            depth = reply->depth;
            // The QImage only wraps the segment, which the next grab overwrites or releaseShm
            // unmaps, so the pixels are copied out at once.
            image = QImage(static_cast<const uchar *>(shmAddr), w, h, w * 4, QImage::Format_ARGB32_Premultiplied).copy();
        } else {
            xcb_generic_error_t *e = nullptr;
            Reply reply(xcb_get_image_reply(
                conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, qint16(x), qint16(y), quint16(w),
                                    quint16(h), ~0u),
                &e));
            if (!reply) {
                *error = errorText("Screen grab", e);
                return {};
            }
            depth = reply->depth;
            // A format with fewer bytes a pixel gives a shorter reply (16 bits gives half), and
            // reading it as 32-bit rows would run past its end.
            if (xcb_get_image_data_length(reply.p) < int(bytes)) {
                *error = QStringLiteral("Unsupported pixel format");
                return {};
            }
            image = QImage(xcb_get_image_data(reply.p), w, h, w * 4, QImage::Format_ARGB32_Premultiplied).copy();
        }
        // Below depth 32 the top byte carries no alpha and may hold anything. Setting it makes the
        // pixel opaque: 0x00336699 becomes 0xff336699.
        if (depth != 32) {
            for (int row = 0; row < h; ++row) {
                auto *line = reinterpret_cast<quint32 *>(image.scanLine(row));
                for (int col = 0; col < w; ++col)
                    line[col] |= 0xff000000u;
            }
        }
        return image;
    }

    // Paints the pointer onto a picture whose top-left pixel lies at origin in root coordinates.
    // Without XFixes or a cursor image the picture stays as it is; a missing cursor does not fail
    // the grab.
    void drawCursor(QImage &image, QPoint origin)
    {
        if (!xfixes)
            return;
        Reply reply(xcb_xfixes_get_cursor_image_reply(conn, xcb_xfixes_get_cursor_image(conn), nullptr));
        if (!reply || reply->width == 0 || reply->height == 0)
            return;
        // The serial changes with the cursor's image, so an unchanged pointer reuses the converted
        // copy. The null test covers the first call, when the serial kept here is still the
        // initial 0.
        if (reply->cursor_serial != cursorSerial || cursor.isNull()) {
            const quint32 *pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.p);
            cursor = QImage(reinterpret_cast<const uchar *>(pixels), reply->width, reply->height, reply->width * 4,
                            QImage::Format_ARGB32_Premultiplied)
                         .copy();
            cursorSerial = reply->cursor_serial;
        }
        // The reply gives the hotspot's place, not the image's corner. With the pointer at x 500,
        // a hotspot of 4 and an origin of 100, the image starts at 396.
        const QPoint at(reply->x - reply->xhot - origin.x(), reply->y - reply->yhot - origin.y());
        if (!QRect(at, cursor.size()).intersects(image.rect()))
            return;
        QPainter painter(&image);
        painter.drawImage(at, cursor);
    }
};

ScreenGrabber::ScreenGrabber(std::unique_ptr<Private> d) : d(std::move(d)) {}
ScreenGrabber::~ScreenGrabber() = default;

// On each early return the Private built so far is destroyed, which also closes the connection.
std::unique_ptr<ScreenGrabber> ScreenGrabber::open(QString *error)
{
    auto d = std::make_unique<Private>();
    int screenNumber = 0;
    d->conn = xcb_connect(nullptr, &screenNumber);
    // xcb_connect hands back an object even when it fails, so the error state has to be asked for.
    if (!d->conn || xcb_connection_has_error(d->conn)) {
        *error = QStringLiteral("Cannot connect to the X server");
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->conn));
    // Steps to the screen the display name picked: for ":0.1" the number is 1, and one step
    // reaches the second root.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    d->screen = it.data;
    if (!d->screen) {
        *error = QStringLiteral("The X server has no screen");
        return nullptr;
    }
    // The extension data belongs to xcb's own cache and must not be freed, so it is not held in a
    // Reply.
    auto has = [&](xcb_extension_t *ext) {
        const xcb_query_extension_reply_t *r = xcb_get_extension_data(d->conn, ext);
        return r && r->present;
    };
    if (has(&xcb_composite_id)) {
        Reply v(xcb_composite_query_version_reply(d->conn, xcb_composite_query_version(d->conn, 0, 2), nullptr));
        // Naming a window's pixmap, which grabWindow relies on, came with Composite 0.2.
        d->composite = v && (v->major_version > 0 || v->minor_version >= 2);
    }
    if (has(&xcb_shm_id)) {
        Reply v(xcb_shm_query_version_reply(d->conn, xcb_shm_query_version(d->conn), nullptr));
        d->shm = bool(v);
    }
    if (has(&xcb_xfixes_id)) {
        // XFixes expects a client to negotiate a version before its other requests, so this call
        // is needed even though cursor images date from version 1.
        Reply v(xcb_xfixes_query_version_reply(d->conn, xcb_xfixes_query_version(d->conn, 4, 0), nullptr));
        d->xfixes = v && v->major_version >= 1;
    }
    if (has(&xcb_randr_id)) {
        Reply v(xcb_randr_query_version_reply(d->conn, xcb_randr_query_version(d->conn, 1, 3), nullptr));
        // The "current" resources request used by outputs needs RandR 1.3. A server with 1.2
        // leaves the flag off and is treated as one whole screen.
        d->randr = v && (v->major_version > 1 || v->minor_version >= 3);
    }
    return std::unique_ptr<ScreenGrabber>(new ScreenGrabber(std::move(d)));
}

// Tells whether the server answered for MIT-SHM, not how the last picture came: a grab still takes
// the socket route when ensureShm fails.
bool ScreenGrabber::usesSharedMemory() const { return d->shm; }

// Asks the server afresh on each call, with two round trips for an output in use. Mirrored outputs
// share a CRTC and come out as two entries with the same rectangle.
QList<DisplayOutput> ScreenGrabber::outputs()
{
    QList<DisplayOutput> list;
    const xcb_window_t root = d->screen->root;
    if (d->randr) {
        Reply res(xcb_randr_get_screen_resources_current_reply(
            d->conn, xcb_randr_get_screen_resources_current(d->conn, root), nullptr));
        if (res) {
            const xcb_randr_output_t *ids = xcb_randr_get_screen_resources_current_outputs(res.p);
            const int count = xcb_randr_get_screen_resources_current_outputs_length(res.p);
            for (int i = 0; i < count; ++i) {
                Reply info(xcb_randr_get_output_info_reply(
                    d->conn, xcb_randr_get_output_info(d->conn, ids[i], res->config_timestamp), nullptr));
                // An output without a CRTC shows no picture, even when a monitor is plugged in.
                if (!info || info->crtc == XCB_NONE || info->connection != XCB_RANDR_CONNECTION_CONNECTED)
                    continue;
                Reply crtc(xcb_randr_get_crtc_info_reply(
                    d->conn, xcb_randr_get_crtc_info(d->conn, info->crtc, res->config_timestamp), nullptr));
                if (!crtc || crtc->width == 0 || crtc->height == 0)
                    continue;
                const auto *name = reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.p));
                // The name in the reply has no terminating zero, so its length must be passed
                // along.
                list.append({ids[i], QString::fromUtf8(name, xcb_randr_get_output_info_name_length(info.p)),
                             QRect(crtc->x, crtc->y, crtc->width, crtc->height)});
            }
        }
    }
    // Also reached when RandR is there but every output was skipped, so the list holds at least
    // one entry.
    if (list.isEmpty()) // no RandR: the whole screen
        list.append({0, QStringLiteral("screen"), QRect(0, 0, d->screen->width_in_pixels, d->screen->height_in_pixels)});
    return list;
}

QRect ScreenGrabber::windowGeometry(quint32 window)
{
    Reply attrs(xcb_get_window_attributes_reply(d->conn, xcb_get_window_attributes(d->conn, window), nullptr));
    if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
        return {};
    Reply geometry(xcb_get_geometry_reply(d->conn, xcb_get_geometry(d->conn, window), nullptr));
    // Geometry gives a position relative to the parent, often a window manager's frame, so the
    // window's own corner is translated to the root instead.
    Reply origin(xcb_translate_coordinates_reply(
        d->conn, xcb_translate_coordinates(d->conn, window, d->screen->root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

QImage ScreenGrabber::grabWindow(quint32 window, QString *error)
{
    const QRect rect = windowGeometry(window);
    if (rect.isEmpty()) {
        *error = QStringLiteral("The window is not shown");
        return {};
    }
    QImage image;
    if (d->composite) {
        // The redirection lasts as long as this connection, so it is asked for when the window
        // changes and not for each frame.
        if (d->redirected != window) {
            xcb_composite_redirect_window(d->conn, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            d->redirected = window;
        }
        // Named again every frame: a resize gives the window a new pixmap.
        const xcb_pixmap_t pixmap = xcb_generate_id(d->conn);
        // Checked, so that a refusal is reported here and not as a puzzling error from the grab.
        // No pixmap exists then, and there is nothing to free.
        if (xcb_generic_error_t *e =
                xcb_request_check(d->conn, xcb_composite_name_window_pixmap_checked(d->conn, window, pixmap))) {
            *error = errorText("Window capture", e);
            return {};
        }
        image = d->grab(pixmap, 0, 0, rect.width(), rect.height(), error);
        // Freed whether or not the grab worked; the image has its own copy of the pixels.
        xcb_free_pixmap(d->conn, pixmap);
    } else {
        // Without Composite the server reads the window from the screen: covered parts need not
        // show its own pixels, and a window partly off the screen makes the request fail.
        image = d->grab(window, 0, 0, rect.width(), rect.height(), error);
    }
    if (!image.isNull())
        d->drawCursor(image, rect.topLeft());
    return image;
}

QImage ScreenGrabber::grabRect(const QRect &rootRect, QString *error)
{
    const QRect screen(0, 0, d->screen->width_in_pixels, d->screen->height_in_pixels);
    // The server refuses a rectangle that leaves the root, so the picture can be smaller than
    // asked for: 400 × 300 at x 1800 on a 1920-wide screen gives 120 × 300. A rectangle wholly
    // outside ends as "Nothing to capture".
    const QRect rect = rootRect.intersected(screen);
    QImage image = d->grab(d->screen->root, rect.x(), rect.y(), rect.width(), rect.height(), error);
    // The origin is the clipped corner; the requested one would shift the cursor when the left or
    // top edge was cut.
    if (!image.isNull())
        d->drawCursor(image, rect.topLeft());
    return image;
}

bool serverAvailable()
{
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    const bool ok = conn && !xcb_connection_has_error(conn);
    // A failed connection object needs disconnecting too, or its memory leaks.
    if (conn)
        xcb_disconnect(conn);
    return ok;
}

QString keyNameForKeysym(quint32 keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return QChar(char16_t(keysym - XK_a + 'A'));
    if (keysym >= XK_A && keysym <= XK_Z)
        return QChar(char16_t(keysym));
    if (keysym >= XK_0 && keysym <= XK_9)
        return QChar(char16_t(keysym));
    if (keysym >= XK_F1 && keysym <= XK_F12)
        return QStringLiteral("F%1").arg(keysym - XK_F1 + 1);
    switch (keysym) {
    case XK_equal: return QStringLiteral("=");
    case XK_minus: return QStringLiteral("-");
    case XK_bracketright: return QStringLiteral("]");
    case XK_bracketleft: return QStringLiteral("[");
    case XK_apostrophe: return QStringLiteral("'");
    case XK_semicolon: return QStringLiteral(";");
    case XK_backslash: return QStringLiteral("\\");
    case XK_comma: return QStringLiteral(",");
    case XK_slash: return QStringLiteral("/");
    case XK_period: return QStringLiteral(".");
    case XK_grave: return QStringLiteral("`");
    case XK_Return: return QStringLiteral("Return");
    // Shift with Tab has a keysym of its own on many layouts; both give the same name.
    case XK_Tab:
    case XK_ISO_Left_Tab: return QStringLiteral("Tab");
    case XK_space: return QStringLiteral("Space");
    // The BackSpace key is captioned "Delete", and the key X calls Delete is "Fwd Delete" below.
    case XK_BackSpace: return QStringLiteral("Delete");
    case XK_Escape: return QStringLiteral("Esc");
    case XK_Home: return QStringLiteral("Home");
    case XK_Prior: return QStringLiteral("Page Up");
    case XK_Delete: return QStringLiteral("Fwd Delete");
    case XK_End: return QStringLiteral("End");
    case XK_Next: return QStringLiteral("Page Down");
    case XK_Left: return QStringLiteral("Left");
    case XK_Right: return QStringLiteral("Right");
    case XK_Down: return QStringLiteral("Down");
    case XK_Up: return QStringLiteral("Up");
    default: return {};
    }
}

// --- global key listener

namespace {

// Returns one Modifier bit or 0, never a mix, since callers turn the bit into an index. Meta
// counts as Alt and Hyper as Super. Caps Lock and AltGr's level shift give 0 and so pass as
// ordinary keys.
unsigned modifierOf(KeySym sym)
{
    switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R: return shift;
    case XK_Control_L:
    case XK_Control_R: return control;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return alt;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R: return super;
    default: return 0;
    }
}

// The XInput opcode when the server speaks XInput 2.2 (raw events at the root).
int xinput2Opcode(Display *display)
{
    int opcode = 0, event = 0, error = 0;
    // 0 can stand for failure because extension opcodes start at 128.
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return 0;
    int major = 2, minor = 2;
    // The call replaces the version asked for with the one the server supports; an answer of 2.0
    // is turned down here.
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return 0;
    return opcode;
}

} // namespace

// Everything the listener thread works on. It stays at one heap address while the owning pointers
// move, so the raw pointer given to the thread remains good.
struct GlobalKeyListener::Private
{
    Display *display = nullptr;
    int opcode = 0;
    int wake = -1;
    Handler handler;
    std::thread thread;
    // Held modifier keys by key code: the only key state kept.
    std::set<unsigned> held[4];

    // Slot i stands for bit 1 << i: a key held in slot 2 gives 4, which is alt. A set for each
    // slot keeps Control on when both Control keys are down and only one is let go.
    unsigned heldModifiers() const
    {
        unsigned bits = 0;
        for (int i = 0; i < 4; ++i)
            if (!held[i].empty())
                bits |= 1u << i;
        return bits;
    }

    // Finds the modifiers that were already down when listening began, whose presses will not
    // arrive as events.
    void seedHeldModifiers()
    {
        char keys[32] = {};
        XQueryKeymap(display, keys);
        // X key codes start at 8, and the map has one bit for each: code 37 is bit 5 of byte 4.
        for (unsigned code = 8; code < 256; ++code) {
            if (!(keys[code / 8] & (1 << (code % 8))))
                continue;
            if (const unsigned bit = modifierOf(XkbKeycodeToKeysym(display, KeyCode(code), 0, 0)))
                held[std::countr_zero(bit)].insert(code);
        }
    }

    // Updates the held modifiers or passes a press on. Raw events carry no modifier state, so it
    // has to be tracked from presses and releases.
    void handle(XIRawEvent *raw, bool press)
    {
        const unsigned code = unsigned(raw->detail);
        // Group 0, level 0 is the key's unshifted symbol in the first layout, so Shift changes
        // only the modifier bits, not the key's name.
        const KeySym sym = XkbKeycodeToKeysym(display, KeyCode(code), 0, 0);
        if (const unsigned bit = modifierOf(sym)) {
            auto &set = held[std::countr_zero(bit)];
            // Inserting a code already seeded or erasing one never seen changes nothing, so
            // overlap with seedHeldModifiers does no harm.
            press ? void(set.insert(code)) : void(set.erase(code));
            return;
        }
        if (!press)
            return;
        const unsigned mods = heldModifiers();
        // Shift alone does not count: Shift+A is dropped, while Control+Shift+A goes on with 3 as
        // its modifiers.
        if (!(mods & (control | alt | super)))
            return; // plain typing never leaves this function
        // The name can be empty, as for a keypad key; the key code is still there. The call blocks
        // this thread, so later events wait until the handler returns.
        handler(CapturedKey{mods, keyNameForKeysym(quint32(sym)), code});
    }

    void run()
    {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            // Drained before poll, because Xlib may already have read events off the socket into
            // its queue, where poll cannot see them.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                XGenericEventCookie *cookie = &event.xcookie;
                if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
                    continue;
                if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease)
                    handle(static_cast<XIRawEvent *>(cookie->data), cookie->evtype == XI_RawKeyPress);
                // Pairs with the successful XGetEventData above; without it each event's data
                // would leak.
                XFreeEventData(display, cookie);
            }
            // Sleeps without a time limit until X data or the wake-up arrives. A signal only
            // starts another round.
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents & POLLIN)
                return;
        }
    }

    // Must not run on the listener's own thread, for instance from the handler, as a thread cannot
    // join itself.
    ~Private()
    {
        if (thread.joinable()) {
            const quint64 one = 1;
            // An eventfd takes 8-byte counters; a value above 0 makes it readable and ends the
            // poll in run.
            [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
            // Joined before the descriptor and the display are closed, since run uses both until
            // it returns.
            thread.join();
        }
        if (wake >= 0)
            ::close(wake);
        if (display)
            XCloseDisplay(display);
    }
};

GlobalKeyListener::GlobalKeyListener(std::unique_ptr<Private> d) : d(std::move(d)) {}
GlobalKeyListener::~GlobalKeyListener() = default;

bool GlobalKeyListener::available()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const bool ok = xinput2Opcode(display) != 0;
    XCloseDisplay(display);
    return ok;
}

std::unique_ptr<GlobalKeyListener> GlobalKeyListener::start(Handler handler, QString *error)
{
    auto d = std::make_unique<Private>();
    d->display = XOpenDisplay(nullptr);
    if (!d->display) {
        *error = QStringLiteral("Cannot connect to the X server");
        return nullptr;
    }
    d->opcode = xinput2Opcode(d->display);
    if (!d->opcode) {
        *error = QStringLiteral("The X server has no XInput 2.2");
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    // Master devices only, so that one key press is not reported a second time for the physical
    // keyboard behind it.
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(d->display, DefaultRootWindow(d->display), &mask, 1);
    // Comes after the selection: a modifier changed in between is still in the queued events,
    // which then correct the seeded state.
    d->seedHeldModifiers();
    // Waits until the server has handled the selection; False keeps the events that are already
    // queued.
    XSync(d->display, False);
    d->wake = eventfd(0, EFD_CLOEXEC);
    if (d->wake < 0) {
        *error = QStringLiteral("Cannot make the listener's wake-up channel");
        return nullptr;
    }
    d->handler = std::move(handler);
    Private *p = d.get();
    // Started last, once the handler, wake descriptor and seeded modifiers are in place, as run
    // reads them without a lock.
    d->thread = std::thread([p] { p->run(); });
    return std::unique_ptr<GlobalKeyListener>(new GlobalKeyListener(std::move(d)));
}

} // namespace Pemrox::X11
