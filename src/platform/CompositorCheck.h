#pragma once

namespace Pemrox {

// Whether a compositing manager runs, so translucent windows show what lies
// behind them. Wayland always composites; on X11 a compositor owns the
// _NET_WM_CM_S<screen> selection. Any other platform (offscreen included)
// counts as not compositing, which keeps windows opaque. Main thread, after
// the QGuiApplication exists.
bool compositorRunning();

} // namespace Pemrox
