#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace Pemrox {

// The time the wall-clock animations read: seconds since 2001-01-01 UTC.
using AnimationClock = std::function<double()>;
double wallClockSeconds();

// Drives a widget's animation: calls tick every interval while the widget is
// shown and stops the timer as soon as it is hidden, so hidden decorations cost
// nothing. Owned by the widget it watches.
class FrameTicker final : public QObject
{
    Q_OBJECT

public:
    static constexpr int frameIntervalMs = 16;

    FrameTicker(QWidget *widget, std::function<void()> tick, int intervalMs = frameIntervalMs);

    // Whether ticks are wanted at all (a badge that is not running has none).
    void setEnabled(bool enabled);
    bool isActive() const { return m_timer.isActive(); }
    // Seconds since the widget last came on screen.
    double secondsShown() const { return m_shown.isValid() ? double(m_shown.elapsed()) / 1000.0 : 0.0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QWidget *m_widget;
    std::function<void()> m_tick;
    QTimer m_timer;
    QElapsedTimer m_shown;
    bool m_enabled = true;
};

} // namespace Pemrox
