/*
 * Holds one pending target while a single-shot timer runs; the timeout or a press elsewhere
 * reports it, and a double press discards it.
 */
#include "views/kit/ClickDeferrer.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace Pemrox {

ClickDeferrer::ClickDeferrer(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Cleared before the signal, so a slot that calls press() keeps its new target.
        const qsizetype target = std::exchange(m_pending, -1);
        Q_EMIT clicked(target);
    });
}

void ClickDeferrer::press(qsizetype target)
{
    // A press on another target ends the wait for the first one at once.
    if (m_timer.isActive() && m_pending != target) {
        m_timer.stop();
        Q_EMIT clicked(std::exchange(m_pending, -1));
    }
    m_pending = target;
    // Pressing the same target again restarts the wait.
    m_timer.start();
}

void ClickDeferrer::doublePress(qsizetype target)
{
    m_timer.stop();
    m_pending = -1;
    Q_EMIT doubleClicked(target);
}

} // namespace Pemrox
