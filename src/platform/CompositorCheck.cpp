/*
 * Decides from Qt's platform name whether translucency will show, and asks the X server only on
 * xcb. There it looks up the selection named after the screen and checks whether a window owns it.
 * A failed step counts as no compositor.
 */
#include "platform/CompositorCheck.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdlib>
#include <xcb/xcb.h>

namespace Pemrox {

namespace {

// The screen part of DISPLAY (":0.1" is screen 1); 0 when absent.
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    // "host:10.2" gives 2, while ":0" has no screen part and gives 0.
    static const QRegularExpression screen(QStringLiteral(R"(:\d+\.(\d+)$)"));
    const auto match = screen.match(QString::fromLocal8Bit(display));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool x11CompositorRunning()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(displayScreen());
    // The 1 asks for an existing atom only, so the look-up creates none. Waiting for the reply
    // blocks for a round trip to the server.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, name.size(), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    // Replies from xcb belong to the caller and are released with free(), so the value is copied
    // out first.
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false; // nobody ever claimed it
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (!owner)
        return false;
    const bool owned = owner->owner != XCB_NONE;
    std::free(owner);
    return owned;
}

} // namespace

bool compositorRunning()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(u"wayland"))
        return true;
    if (platform == u"xcb")
        return x11CompositorRunning();
    return false;
}

} // namespace Pemrox
