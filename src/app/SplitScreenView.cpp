/*
 * Lays out two terminal panes side by side with a draggable divider over the gap between them. The
 * divider reports the distance still to go through onDrag, the view turns it into a clamped
 * fraction of its width, and layoutPanes() derives the geometry from that fraction, so a resize
 * keeps the ratio. The panes request input focus through the view model of the active side's
 * content. An application-wide event filter turns presses inside a pane into onSelectTab calls.
 */
#include "app/SplitScreenView.h"

#include "app/TerminalContentView.h"
#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "terminal/TerminalViewModel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Pemrox {

// --- SplitDivider

SplitDivider::SplitDivider(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(themeManager)
{
    // Without tracking, moves arrive only while a button is down and hovering would go unnoticed.
    setMouseTracking(true);
    setFixedWidth(handleDiameter);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

bool SplitDivider::inHitArea(const QPointF &point) const
{
    return std::abs(point.x() - width() / 2.0) <= hitWidth / 2.0;
}

void SplitDivider::setHovered(bool hovered)
{
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    if (hovered)
        setCursor(Qt::SplitHCursor);
    else
        unsetCursor();
    update();
}

void SplitDivider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = isHighlighted();
    const QColor accent = m_themeManager.accentColor();
    const QColor muted = m_themeManager.mutedColor();
    const qreal cx = width() / 2.0;
    p.fillRect(QRectF(cx - 1, 0, 2, height()), lit ? accent : withOpacity(muted, 0.3));

    const QRectF handle(cx - handleDiameter / 2.0, height() / 2.0 - handleDiameter / 2.0, handleDiameter,
                        handleDiameter);
    p.setPen(Qt::NoPen);
    p.setBrush(m_themeManager.backgroundColor());
    p.drawEllipse(handle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(lit ? accent : withOpacity(muted, 0.5), 1.5));
    p.drawEllipse(handle.adjusted(0.75, 0.75, -0.75, -0.75));
    const QPixmap glyph = IconMap::pixmap(u"link", lit ? accent : muted, QSize(12, 12), devicePixelRatioF());
    p.drawPixmap(QPointF(cx - 6, height() / 2.0 - 6), glyph);
}

void SplitDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !inHitArea(event->position())) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressLocal = event->position();
    m_pressGlobal = event->globalPosition();
}

// Without a press this only updates the hover state. Once the pointer has gone dragMinimumDistance
// the drag starts: pressed at x 5 with the pointer now at 12, onDrag gets 7, and after the divider
// has moved by 7 the local x is 5 again.
void SplitDivider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        setHovered(inHitArea(event->position()));
        return;
    }
    if (!m_isDragging) {
        const QPointF moved = event->globalPosition() - m_pressGlobal;
        if (std::hypot(moved.x(), moved.y()) < dragMinimumDistance)
            return;
        m_isDragging = true;
        update();
    }
    // Local coordinates move with the divider, so this is what is left to go.
    if (onDrag)
        onDrag(event->position().x() - m_pressLocal.x());
}

void SplitDivider::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressed = false;
    if (m_isDragging) {
        m_isDragging = false;
        // Hovering is not tracked during a drag, and the divider may have stopped at its limit
        // with the pointer beyond it, so it is worked out afresh.
        setHovered(rect().contains(event->position().toPoint()) && inHitArea(event->position()));
        update();
    }
}

void SplitDivider::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

// --- SplitPane

SplitPane::SplitPane(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void SplitPane::setContent(TerminalContentView *content)
{
    if (m_content == content)
        return;
    // When two panes swap contents, the other pane has already taken this one over by the time the
    // second call runs; hiding it then would blank that pane.
    if (m_content && m_content->parentWidget() == this)
        m_content->hide();
    m_content = content;
    if (!content)
        return;
    // The pane requests focus itself, for the active side only, so this is switched off before the
    // content is shown.
    content->setFocusesOnAppear(false);
    layout()->addWidget(content);
    content->show();
}

void SplitPane::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    // Before the first show nothing is requested here; showEvent() does it then.
    if (active && m_appeared && m_content)
        m_content->viewModel().setShouldFocusInput(true);
}

void SplitPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    if (!m_isActive)
        return;
    QTimer::singleShot(TerminalContentView::focusDelayMs, this, [this] {
        // Checked again because the active side or the content may have changed during the delay.
        if (m_isActive && m_content)
            m_content->viewModel().setShouldFocusInput(true);
    });
}

// --- SplitScreenView

SplitScreenView::SplitScreenView(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_left(new SplitPane(this))
    , m_right(new SplitPane(this))
    , m_divider(new SplitDivider(themeManager, this))
{
    m_divider->onDrag = [this](qreal distance) { updateDividerPosition(distance, width()); };
    // Presses land on widgets deep inside the panes, so they are watched at the application
    // object.
    qApp->installEventFilter(this);
}

SplitScreenView::~SplitScreenView()
{
    qApp->removeEventFilter(this);
}

void SplitScreenView::setPanes(TerminalContentView *left, int leftIndex, TerminalContentView *right, int rightIndex,
                               int activeIndex)
{
    m_leftIndex = leftIndex;
    m_rightIndex = rightIndex;
    // Contents go in before the active flags, so a pane that turns active requests focus for its
    // new content.
    m_left->setContent(left);
    m_right->setContent(right);
    m_left->setActive(activeIndex == leftIndex);
    m_right->setActive(activeIndex == rightIndex);
    layoutPanes();
}

void SplitScreenView::resetDividerPosition()
{
    m_dividerPosition = initialDividerPosition;
    layoutPanes();
}

void SplitScreenView::updateDividerPosition(qreal distance, qreal width)
{
    if (width <= 0)
        return;
    // The distance is in pixels and the position a fraction: 50 pixels in a view 1000 wide add
    // 0.05 before clamping.
    m_dividerPosition =
        std::clamp(m_dividerPosition + distance / width, minimumDividerPosition, maximumDividerPosition);
    layoutPanes();
}

void SplitScreenView::layoutPanes()
{
    const int w = width();
    const int h = height();
    const int leftWidth = int(std::lround(w * m_dividerPosition));
    const int rightWidth = std::max(0, w - leftWidth - SplitDivider::layoutWidth);
    m_left->setGeometry(0, 0, leftWidth, h);
    m_right->setGeometry(leftWidth + SplitDivider::layoutWidth, 0, rightWidth, h);
    // The divider is centred on the gap; where its handle is wider than the gap it overlaps the
    // panes, so it has to be raised above them.
    const int dividerCentre = leftWidth + SplitDivider::layoutWidth / 2;
    m_divider->setGeometry(dividerCentre - SplitDivider::handleDiameter / 2, 0, SplitDivider::handleDiameter, h);
    m_divider->raise();
}

void SplitScreenView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanes();
}

bool SplitScreenView::eventFilter(QObject *watched, QEvent *event)
{
    // A press that a widget ignores is offered to its parent and passes here again, so onSelectTab
    // can run more than once for one click.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && isVisible() && onSelectTab) {
        auto *widget = static_cast<QWidget *>(watched);
        if (m_left == widget || m_left->isAncestorOf(widget))
            onSelectTab(m_leftIndex);
        else if (m_right == widget || m_right->isAncestorOf(widget))
            onSelectTab(m_rightIndex);
    }
    // The base filter returns false, so the press still reaches the widget that was clicked.
    return QWidget::eventFilter(watched, event);
}

} // namespace Pemrox

