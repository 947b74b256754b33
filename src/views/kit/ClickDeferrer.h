#pragma once

#include <QObject>
#include <QTimer>

namespace Pemrox {

// Tells a single click from a double click on the same target: a single click
// is reported only once the double-click interval has passed without a second
// click; a double click reports only itself. Targets are plain indexes.
class ClickDeferrer final : public QObject
{
    Q_OBJECT

public:
    explicit ClickDeferrer(QObject *parent = nullptr);

    // The wait for a second click; the desktop's double-click interval by default.
    void setInterval(int ms) { m_timer.setInterval(ms); }
    int interval() const { return m_timer.interval(); }

    // The first press of a click on target.
    void press(qsizetype target);
    // The second press (a double click) on target.
    void doublePress(qsizetype target);
    bool isPending() const { return m_timer.isActive(); }

Q_SIGNALS:
    void clicked(qsizetype target);
    void doubleClicked(qsizetype target);

private:
    QTimer m_timer;
    qsizetype m_pending = -1;
};

} // namespace Pemrox
