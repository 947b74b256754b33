#include "appearance/FrameTicker.h"

#include "platform/Date.h"

#include <QEvent>
#include <QWidget>

namespace Pemrox {

double wallClockSeconds()
{
    return Date::now().secondsSince2001;
}

FrameTicker::FrameTicker(QWidget *widget, std::function<void()> tick, int intervalMs)
    : QObject(widget)
    , m_widget(widget)
    , m_tick(std::move(tick))
{
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_tick(); });
    widget->installEventFilter(this);
    update();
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
    if (wanted && !m_timer.isActive())
        m_timer.start();
    else if (!wanted && m_timer.isActive())
        m_timer.stop();
}

} // namespace Pemrox
