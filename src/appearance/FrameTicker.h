#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class QWidget;

namespace Pemrox {

// The time the wall-clock animations read: seconds since 2001-01-01 UTC.
using AnimationClock = std::function<double()>;
double wallClockSeconds();

// Drives a widget's animation: calls tick every interval while the widget is
// shown and stops as soon as it is hidden, so hidden decorations cost nothing.
// All tickers of the thread run on one shared frame timer, so that animations
// shown together are painted in the same pass instead of one pass each.
// Owned by the widget it watches.
class FrameTicker final : public QObject
{
    Q_OBJECT

public:
    static constexpr int frameIntervalMs = 16;

    FrameTicker(QWidget *widget, std::function<void()> tick, int intervalMs = frameIntervalMs);
    ~FrameTicker() override;

    // Whether ticks are wanted at all (a badge that is not running has none).
    void setEnabled(bool enabled);
    bool isActive() const { return m_active; }
    // Seconds since the widget last came on screen.
    double secondsShown() const { return m_shown.isValid() ? double(m_shown.elapsed()) / 1000.0 : 0.0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class FrameClock;
    void update();
    // A frame of the shared timer: ticks when the interval has (about) passed.
    void frame(qint64 nowMs);

    QWidget *m_widget;
    std::function<void()> m_tick;
    int m_intervalMs;
    qint64 m_lastTickMs = 0;
    QElapsedTimer m_shown;
    bool m_enabled = true;
    bool m_active = false;
};

} // namespace Pemrox
