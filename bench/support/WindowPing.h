// _NET_WM_PING from an X connection of its own: the round trip of a ping to a
// program's window is how long its event loop took to answer. Plain C++ and
// XCB (no Qt), so a bench that measures other programs links it too.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace Pemrox::Bench {

struct WindowPinger
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0;
    xcb_atom_t ping = 0;

    WindowPinger() = default;
    ~WindowPinger();
    WindowPinger(const WindowPinger &) = delete;
    WindowPinger &operator=(const WindowPinger &) = delete;

    // Connects to $DISPLAY and watches the root's children (Qt answers a ping
    // to the root with StructureNotify as the mask); false when no server answers.
    bool open();
    xcb_atom_t atom(const char *name);
    // The next event, waiting at most timeoutMs; null when none came. The
    // caller frees it.
    xcb_generic_event_t *next(int timeoutMs);
    void sendPing(xcb_window_t window, uint32_t serial);
    bool isPingAnswer(const xcb_generic_event_t *event, uint32_t serial) const;
    // Pings the window and waits for its answer, at most timeoutMs or until
    // *stop; the round trip in ms. Other events are dropped.
    double roundTripMs(xcb_window_t window, uint32_t serial, int timeoutMs, const std::atomic<bool> *stop = nullptr);
};

// Pings a window from a thread of its own, every 5 ms, until destroyed; the
// longest round trip since the last take().
class PingProbe
{
public:
    explicit PingProbe(xcb_window_t window);
    ~PingProbe();
    double take() { return double(m_longestUs.exchange(0)) / 1000.0; }

private:
    void run();

    WindowPinger m_pinger;
    xcb_window_t m_window;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_longestUs{0};
    std::thread m_thread;
};

} // namespace Pemrox::Bench
