/*
 * Animates a section open and closed by moving one number, the open share, and letting a layout
 * turn it into a length. RevealTransition works out the share from a clock on each tick and calls
 * back; SectionReveal::apply then hands the share to RevealLayout, fixes the size policy on the
 * moving axis and shows or hides the section. RevealLayout reports the shortened length outwards
 * but still lays the body out at full size, so the content is cut and not squeezed. At rest no
 * share is set and the body's own hints count.
 */
#include "views/kit/SectionReveal.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Pemrox {

namespace {

AnimationClock &clockOverride()
{
    static AnimationClock clock;
    return clock;
}

double nowSeconds()
{
    if (const AnimationClock &clock = clockOverride())
        return clock();
    static QElapsedTimer steady = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return double(steady.nsecsElapsed()) / 1e9;
}

} // namespace

RevealTransition::RevealTransition(QWidget *host, bool open, std::function<void()> onStep, RevealMotion motion)
    : QObject(host)
    , m_host(host)
    , m_onStep(std::move(onStep))
    , m_motion(std::move(motion))
    , m_ticker(new FrameTicker(host, [this] { step(); }))
    , m_open(open)
    , m_fraction(open ? 1 : 0)
{
    m_ticker->setEnabled(false);
    host->installEventFilter(this);
}

void RevealTransition::setClock(AnimationClock clock)
{
    clockOverride() = std::move(clock);
}

void RevealTransition::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    const QWidget *parent = m_host->parentWidget();
    // A closed section is itself hidden, so the host alone can't tell whether opening would be
    // seen; a visible parent is enough to animate.
    if (!m_host->isVisible() && !(parent && parent->isVisible())) { // nothing on screen to animate
        m_animating = false;
        m_fraction = open ? 1 : 0;
        m_ticker->setEnabled(false);
        m_onStep();
        return;
    }
    // Starting from the current fraction keeps a reversal from jumping: closing at 0.4 runs from
    // 0.4 to 0, over the full time of the motion.
    m_from = m_fraction;
    m_startedAt = nowSeconds();
    m_animating = true;
    m_ticker->setEnabled(true);
    // Runs once before the first tick, so that a hidden section is shown and the ticker has a host
    // on screen.
    m_onStep();
}

void RevealTransition::finish()
{
    if (!m_animating)
        return;
    // Cleared before the callback, which reads it to drop the share and may hide the host: the
    // event filter then sees no animation and does not come back here.
    m_animating = false;
    m_fraction = m_open ? 1 : 0;
    m_ticker->setEnabled(false);
    m_onStep();
}

void RevealTransition::step()
{
    if (!m_animating)
        return;
    const double progress = (nowSeconds() - m_startedAt) / m_motion.seconds;
    if (progress >= 1) {
        finish();
        return;
    }
    const double target = m_open ? 1 : 0;
    // Where the curve gives 0.5, a close begun at 0.4 stands at 0.4 + (0 - 0.4) * 0.5 = 0.2. The
    // lower bound covers a clock that reads earlier than the start.
    m_fraction = m_from + (target - m_from) * m_motion.curve.valueForProgress(std::max(progress, 0.0));
    m_onStep();
}

bool RevealTransition::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Hide && m_animating)
        finish();
    return false;
}

// Lays out the one body inside the margins (the top one is the gap under
// the header). At rest it asks for what the body asks plus the margins; while
// a share is set, for that share of the open height (width), the body keeping
// its full size beneath the cut.
class RevealLayout final : public QLayout
{
public:
    RevealLayout(QWidget *owner, QWidget *body, QMargins margins, Qt::Orientation orientation)
        : QLayout(owner)
        , m_margins(margins)
        , m_orientation(orientation)
    {
        setContentsMargins(0, 0, 0, 0);
        addChildWidget(body);
        m_item = new QWidgetItem(body); // no cache: the body's hints are read fresh
    }
    ~RevealLayout() override { delete m_item; }

    void setShare(std::optional<double> share)
    {
        m_share = share;
        invalidate();
    }

    // The body changed (or the share): the section's own place is asked
    // again now, also while hidden, not only when a posted request comes.
    void invalidate() override
    {
        QLayout::invalidate();
        if (QWidget *owner = parentWidget())
            owner->updateGeometry();
    }

    int openHeight(int width) const
    {
        if (!m_item)
            return 0;
        const int inner = width - horizontal();
        return vertical() + (m_item->hasHeightForWidth() ? m_item->heightForWidth(inner) : m_item->sizeHint().height());
    }
    int openWidth() const
    {
        if (!m_item)
            return horizontal();
        return horizontal() + std::max(m_item->sizeHint().width(), m_item->minimumSize().width());
    }

    void addItem(QLayoutItem *item) override
    {
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override { return index == 0 ? std::exchange(m_item, nullptr) : nullptr; }

    Qt::Orientations expandingDirections() const override
    {
        return m_item ? m_item->expandingDirections() : Qt::Orientations();
    }
    bool hasHeightForWidth() const override { return m_item && m_item->hasHeightForWidth(); }
    int heightForWidth(int width) const override
    {
        // When the width moves, the height is taken at the full open width; at the narrower
        // current width, wrapping text would make the section taller while it opens.
        if (!widthMoves())
            return shown(openHeight(width));
        return openHeight(m_share ? openWidth() : width);
    }
    QSize sizeHint() const override { return sized(m_item ? m_item->sizeHint() : QSize(0, 0)); }
    QSize minimumSize() const override { return sized(m_item ? m_item->minimumSize() : QSize(0, 0)); }
    QSize maximumSize() const override
    {
        const QSize body = m_item ? m_item->maximumSize() : QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX);
        // Adding margins to an unlimited maximum would pass QLAYOUTSIZE_MAX, so the sum stops
        // there.
        const auto grown = [](int length, int by) { return length >= QLAYOUTSIZE_MAX - by ? QLAYOUTSIZE_MAX : length + by; };
        QSize size(grown(body.width(), horizontal()), grown(body.height(), vertical()));
        if (m_share && widthMoves())
            size.setWidth(sized(body).width());
        else if (m_share)
            size.setHeight(sized(body).height());
        return size;
    }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (!m_item)
            return;
        // On the moving axis the body gets its full length whatever the rect holds. With a top
        // margin of 8 and no bottom one, a body 100 high and a share of 0.25, the section is 27
        // high (0.25 * 108) and the body still 100.
        const int width = (m_share && widthMoves() ? openWidth() : rect.width()) - horizontal();
        const int height = (m_share && !widthMoves() ? openHeight(rect.width()) : rect.height()) - vertical();
        m_item->setGeometry(QRect(rect.x() + m_margins.left(), rect.y() + m_margins.top(), std::max(0, width),
                                  std::max(0, height)));
    }

private:
    bool widthMoves() const { return m_orientation == Qt::Horizontal; }
    int horizontal() const { return m_margins.left() + m_margins.right(); }
    int vertical() const { return m_margins.top() + m_margins.bottom(); }
    // A curve that overshoots takes the share past 1, and past 0 when closing: never below nothing.
    int shown(int open) const { return m_share ? std::max(0, int(std::lround(*m_share * open))) : open; }
    // The height of wrapping content needs a width: the one last laid out, or before that the
    // hinted one.
    QSize sized(QSize body) const
    {
        QSize size(body.width() + horizontal(), body.height() + vertical());
        if (m_share && widthMoves())
            size.setWidth(shown(openWidth()));
        else if (m_share)
            size.setHeight(shown(openHeight(geometry().width() > 0 ? geometry().width() : size.width())));
        return size;
    }

    QLayoutItem *m_item = nullptr;
    QMargins m_margins;
    Qt::Orientation m_orientation;
    std::optional<double> m_share;
};

SectionReveal::SectionReveal(QWidget *body, bool open, QMargins margins, RevealMotion motion, QWidget *parent)
    : QWidget(parent)
    , m_body(body)
    , m_layout(new RevealLayout(this, body, margins, motion.orientation))
    , m_transition(new RevealTransition(this, open, [this] { apply(); }, std::move(motion)))
{
    // The transition does not call back on construction, so the initial policy and visibility are
    // set here.
    setSizePolicy(body->sizePolicy());
    if (!open)
        hide();
}

int SectionReveal::openHeight(int width) const
{
    return m_layout->openHeight(width);
}

void SectionReveal::apply()
{
    // Moving: a fixed length that no parent stretches; at rest: the body's own terms.
    QSizePolicy policy = m_body->sizePolicy();
    if (isAnimating()) {
        if (motion().orientation == Qt::Horizontal)
            policy.setHorizontalPolicy(QSizePolicy::Fixed);
        else
            policy.setVerticalPolicy(QSizePolicy::Fixed);
        m_layout->setShare(fraction());
    } else {
        m_layout->setShare(std::nullopt);
    }
    setSizePolicy(policy);
    // Hiding waits for the end of the close, or there would be nothing to see moving. A section
    // without a parent is not shown, as it would become a window of its own.
    if (!isOpen() && !isAnimating())
        hide();
    else if (isHidden() && parentWidget())
        show();
    updateGeometry();
}

} // namespace Pemrox
