/*
 * Runs all widget animations from one shared timer. A ticker follows its widget through an event
 * filter, and update() turns show, hide and setEnabled() into add() or remove() on the FrameClock.
 * The clock calls frame() on each registered ticker, which decides from its own interval whether
 * to run the callback. Callbacks may add or remove tickers, so a removal during a frame leaves a
 * gap that is closed afterwards.
 */
#include "appearance/FrameTicker.h"

#include "platform/Date.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace Pemrox {

double wallClockSeconds()
{
    return Date::now().secondsSince2001;
}

// One frame timer for every active ticker (widgets live on the GUI thread);
// runs only while a ticker is active and goes with the application.
class FrameClock final : public QObject
{
public:
    static FrameClock &current()
    {
        // The clock is a child of the application, so this pointer clears itself when that is
        // destroyed and a later call makes a new clock.
        static QPointer<FrameClock> clock;
        if (!clock)
            clock = new FrameClock(QCoreApplication::instance());
        return *clock;
    }

    void add(FrameTicker *ticker)
    {
        if (std::find(m_tickers.begin(), m_tickers.end(), ticker) == m_tickers.end())
            m_tickers.push_back(ticker);
        if (!m_timer.isActive())
            m_timer.start();
    }

    void remove(FrameTicker *ticker)
    {
        const auto found = std::find(m_tickers.begin(), m_tickers.end(), ticker);
        if (found != m_tickers.end())
            *found = nullptr; // compacted after the frame in progress
        if (!m_inFrame)
            compact();
    }

    qint64 nowMs() const { return m_clock.elapsed(); }

private:
    explicit FrameClock(QObject *parent)
        : QObject(parent)
    {
        m_clock.start();
        m_timer.setInterval(FrameTicker::frameIntervalMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &FrameClock::frame);
    }

    void frame()
    {
        m_inFrame = true;
        const qint64 now = nowMs();
        // Tickers added during the frame wait for the next one.
        const std::size_t count = m_tickers.size();
        // By index, as a tick may call add() and make the vector reallocate. Compaction waits
        // until the loop is over, so count stays within bounds and no ticker is skipped or called
        // twice.
        for (std::size_t i = 0; i < count; ++i) {
            if (FrameTicker *ticker = m_tickers[i])
                ticker->frame(now);
        }
        m_inFrame = false;
        compact();
    }

    void compact()
    {
        m_tickers.erase(std::remove(m_tickers.begin(), m_tickers.end(), nullptr), m_tickers.end());
        if (m_tickers.empty())
            m_timer.stop();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<FrameTicker *> m_tickers;
    bool m_inFrame = false;
};

FrameTicker::FrameTicker(QWidget *widget, std::function<void()> tick, int intervalMs)
    : QObject(widget)
    , m_widget(widget)
    , m_tick(std::move(tick))
    , m_intervalMs(std::max(intervalMs, 1))
{
    widget->installEventFilter(this);
    // The widget may be visible already, in which case no Show event would start the ticker.
    update();
}

FrameTicker::~FrameTicker()
{
    if (m_active)
        FrameClock::current().remove(this);
}

void FrameTicker::setEnabled(bool enabled)
{
    m_enabled = enabled;
    update();
}

bool FrameTicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget) {
        if (event->type() == QEvent::Show) {
            m_shown.start();
            update();
        } else if (event->type() == QEvent::Hide) {
            update();
        }
    }
    return false;
}

void FrameTicker::update()
{
    const bool wanted = m_enabled && m_widget->isVisible();
    if (wanted == m_active)
        return;
    m_active = wanted;
    if (wanted) {
        // Counts from activation, so the first tick comes an interval later and time spent hidden
        // is not treated as overdue.
        m_lastTickMs = FrameClock::current().nowMs();
        FrameClock::current().add(this);
    } else {
        FrameClock::current().remove(this);
    }
}

void FrameTicker::frame(qint64 nowMs)
{
    // Within half a frame counts as due: a 33 ms ticker ticks every other frame.
    if (nowMs - m_lastTickMs + frameIntervalMs / 2 < m_intervalMs)
        return;
    m_lastTickMs = nowMs;
    m_tick();
}

} // namespace Pemrox
