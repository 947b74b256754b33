#pragma once

#include "appearance/FrameTicker.h"

#include <QEasingCurve>
#include <QWidget>

#include <functional>

namespace Pemrox {

// How a reveal moves: its length, its curve (one that overshoots opens a
// little past the end and back) and, for a section, which of its lengths
// opens: the height (cut at the bottom) or the width (cut at the right).
struct RevealMotion
{
    double seconds = 0.2;
    QEasingCurve curve = QEasingCurve(QEasingCurve::InOutQuad);
    Qt::Orientation orientation = Qt::Vertical;
};

// How far one section is open: 0 closed, 1 open. setOpen takes the new state
// at once; the fraction then follows over the motion's time on its curve
// (0.2 s ease-in-out unless told), stepped by the shared frame timer while
// the host is shown, and onStep runs after every change of it. A host that is
// not on screen jumps to the end, and so does one that is hidden meanwhile. A
// reversal starts from where it stands.
class RevealTransition final : public QObject
{
public:
    RevealTransition(QWidget *host, bool open, std::function<void()> onStep, RevealMotion motion = {});

    bool isOpen() const { return m_open; }
    void setOpen(bool open);
    bool isAnimating() const { return m_animating; }
    double fraction() const { return m_fraction; }
    // Jumps to the end of a running animation.
    void finish();
    const RevealMotion &motion() const { return m_motion; }

    // The clock every transition reads (seconds); empty: a steady clock. For tests.
    static void setClock(AnimationClock clock);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step();

    QWidget *m_host;
    std::function<void()> m_onStep;
    RevealMotion m_motion;
    FrameTicker *m_ticker;
    bool m_open;
    bool m_animating = false;
    double m_fraction;
    double m_from = 0;
    double m_startedAt = 0;
};

class RevealLayout;

// A section body that opens and closes by its height (or, told so, by its
// width): the body keeps its own layout and size and is cut at the bottom (the
// right) while the length moves. margins are the room around the body (the top
// one is the section's spacing under its header, the left one an indent),
// opening and closing with it. At rest it takes the room the body would take
// in its place, plus the margins, and is hidden when closed.
class SectionReveal final : public QWidget
{
    Q_OBJECT

public:
    SectionReveal(QWidget *body, bool open, QMargins margins = {}, RevealMotion motion = {},
                  QWidget *parent = nullptr);

    QWidget *body() const { return m_body; }
    bool isOpen() const { return m_transition->isOpen(); }
    void setOpen(bool open) { m_transition->setOpen(open); }
    bool isAnimating() const { return m_transition->isAnimating(); }
    void finishAnimation() { m_transition->finish(); }
    double fraction() const { return m_transition->fraction(); }
    const RevealMotion &motion() const { return m_transition->motion(); }
    // The height of the open section at a width (margins included).
    int openHeight(int width) const;

private:
    void apply();

    QWidget *m_body;
    RevealLayout *m_layout;
    RevealTransition *m_transition;
};

} // namespace Pemrox
