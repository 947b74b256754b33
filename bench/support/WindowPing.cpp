/*
 * Measures how long another program's window takes to answer a ping. A round trip sends a client
 * message with a serial, then reads events from the pinger's own connection until the matching
 * answer, the timeout or the stop flag. PingProbe repeats this on its thread and shares only the
 * stop flag and the longest time, both atomic, with the thread that owns it.
 */
#include "WindowPing.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>

namespace Pemrox::Bench {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

WindowPinger::~WindowPinger()
{
    if (connection)
        xcb_disconnect(connection);
}

bool WindowPinger::open()
{
    connection = xcb_connect(nullptr, nullptr);
    // xcb_connect does not return null on failure, so the error is asked for here; the destructor
    // disconnects a failed connection too.
    if (xcb_connection_has_error(connection))
        return false;
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    protocols = atom("WM_PROTOCOLS");
    ping = atom("_NET_WM_PING");
    xcb_flush(connection);
    return true;
}

xcb_atom_t WindowPinger::atom(const char *name)
{
    auto *reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name),
                                        nullptr);
    // The reply is null when the request failed, which gives atom 0.
    const xcb_atom_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

xcb_generic_event_t *WindowPinger::next(int timeoutMs)
{
    // Events XCB has already read from the socket no longer make the descriptor readable, so
    // polling first could wait the full timeout with one queued.
    if (auto *event = xcb_poll_for_event(connection))
        return event;
    pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0)
        return nullptr;
    return xcb_poll_for_event(connection);
}

void WindowPinger::sendPing(xcb_window_t window, uint32_t serial)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = serial;
    event.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // XCB buffers requests; without the flush the ping might not leave while we wait for its
    // answer.
    xcb_flush(connection);
}

bool WindowPinger::isPingAnswer(const xcb_generic_event_t *event, uint32_t serial) const
{
    // The server sets the top bit on events sent by clients: 33 arrives as 161, and the mask
    // brings it back to 33.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
    return message->type == protocols && message->data.data32[0] == ping && message->data.data32[1] == serial;
}

double WindowPinger::roundTripMs(xcb_window_t window, uint32_t serial, int timeoutMs, const std::atomic<bool> *stop)
{
    const auto sent = Clock::now();
    sendPing(window, serial);
    bool answered = false;
    while (!answered && msSince(sent) < timeoutMs && !(stop && *stop)) {
        // Waits in slices of 5 ms so that the stop flag and the timeout are looked at even when no
        // event comes.
        xcb_generic_event_t *event = next(5);
        if (!event)
            continue;
        answered = isPingAnswer(event, serial);
        std::free(event);
    }
    // After a timeout or a stop this is the time waited so far, not a marked failure.
    return msSince(sent);
}

PingProbe::PingProbe(xcb_window_t window)
    : m_window(window)
{
    // Without a connection no thread starts, and take() gives 0.
    if (m_pinger.open())
        m_thread = std::thread([this] { run(); });
}

PingProbe::~PingProbe()
{
    m_stop = true;
    // The thread uses m_pinger, so it must end before the members are destroyed.
    if (m_thread.joinable())
        m_thread.join();
}

void PingProbe::run()
{
    uint32_t serial = 0;
    while (!m_stop) {
        const auto us = (long long)(m_pinger.roundTripMs(m_window, ++serial, 3'600'000, &m_stop) * 1000);
        long long seen = m_longestUs.load();
        // If take() puts 0 in between, the exchange fails, loads that 0 into seen and the loop
        // tries again.
        while (us > seen && !m_longestUs.compare_exchange_weak(seen, us)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace Pemrox::Bench
