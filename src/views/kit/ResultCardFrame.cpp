/*
 * Builds the frame of a result card on an inner widget that is kept at the card's size, and
 * springs in a checkmark after the card is first shown. The constructor prepares the checkmark and
 * its animation, and setHeader gives the checkmark its place in the header row. An event filter on
 * the card drives the rest: a resize is copied to the inner widget, and the first show starts a
 * timer that marks the checkmark due and runs the animation, whose value changes repaint it.
 */
#include "views/kit/ResultCardFrame.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "views/kit/PaintedBox.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QTimer>

#include <algorithm>

namespace Pemrox {

ResultCardFrame::ResultCardFrame(QWidget *card, ThemeManager &theme, const CardFrameStyle &style, int preferredWidth)
    : QObject(card)
    , m_card(card)
    , m_theme(&theme)
    , m_preferredWidth(preferredWidth)
    , m_inner(new QWidget(card))
    , m_frame(CardFrame::fill(m_inner, theme, style))
{
    card->setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The card has no layout to report that its height depends on its width, so the policy has to
    // say it.
    policy.setHeightForWidth(true);
    card->setSizePolicy(policy);

    m_checkmark = new PaintedBox([this](QPainter &p, const QRectF &r) {
        if (!m_checkmarkDue || !m_theme)
            return;
        const qreal scale = m_spring.currentValue().toReal();
        if (scale <= 0)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        // OutBack with overshoot 1.2 peaks at about 1.05, so the scale can pass 1 while the
        // opacity may not; the 20-pixel symbol then measures about 21 and still fits the 24-pixel
        // box.
        p.setOpacity(std::clamp(scale, 0.0, 1.0));
        p.translate(r.center());
        p.scale(scale, scale);
        p.drawPixmap(QPointF(-10, -10), IconMap::pixmap(u"checkmark.circle.fill", m_theme->color(ThemeColorRole::success),
                                                        QSize(20, 20), m_checkmark->devicePixelRatioF()));
    });
    m_checkmark->setFixedSize(24, 24);

    // A spring from nothing to full size, overshooting a little.
    m_spring.setStartValue(0.0);
    m_spring.setEndValue(1.0);
    m_spring.setDuration(400);
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(1.2);
    m_spring.setEasingCurve(spring);
    connect(&m_spring, &QVariantAnimation::valueChanged, m_checkmark, qOverload<>(&QWidget::update));

    card->installEventFilter(this);
}

void ResultCardFrame::setHeader(QWidget *badge, QLayout *titles)
{
    auto *header = new QWidget(m_frame);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 10, 12, 10);
    headerRow->addWidget(badge);
    headerRow->addLayout(titles, 1);
    headerRow->addWidget(m_checkmark);
    m_frame->setHeader(header);

    auto *divider = new PaintedBox([](QPainter &p, const QRectF &r) { p.fillRect(r, withOpacity(Qt::white, 0.1)); },
                                   m_frame);
    divider->setFixedHeight(1);
    m_frame->body()->addWidget(divider);
}

QWidget *ResultCardFrame::checkmark() const
{
    return m_checkmark;
}

QSize ResultCardFrame::sizeHint() const
{
    return {m_preferredWidth, heightForWidth(m_preferredWidth)};
}

int ResultCardFrame::heightForWidth(int width) const
{
    QLayout *layout = m_inner->layout();
    // A card asked at 500 with a preferred width of 340 is measured at 340.
    const int height = layout->totalHeightForWidth(std::min(width, m_preferredWidth));
    // Nothing inside wraps: the height does not depend on the width.
    return height >= 0 ? height : layout->totalSizeHint().height();
}

bool ResultCardFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_card) {
        if (event->type() == QEvent::Resize) {
            m_inner->setGeometry(m_card->rect());
        } else if (event->type() == QEvent::Show && !m_shown) {
            // Set at once, so that hiding and showing the card again does not start a second
            // spring. The timer is tied to this object and does not fire after it is gone.
            m_shown = true;
            QTimer::singleShot(checkmarkDelayMs, this, [this] {
                m_checkmarkDue = true;
                m_spring.start();
            });
            Q_EMIT firstShown();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Pemrox
