/*
 * Shows camera frames in a frameless window that stays on top, cut to a circle or a 16:9
 * rectangle. The shape decides everything about the size: switching it sets new limits, resizes,
 * and puts the window back in its corner. Resize events then enforce the aspect ratio and cut the
 * window mask, while painting fills the same outline with the latest frame.
 */
#include "views/recording/CameraPiPView.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

namespace Pemrox {

// The values are content, aspect, minimum and maximum, in that order. Both limits must have the
// shape's own aspect ratio, otherwise the clamping in resizeEvent() would distort the shape.
CameraPiPView::ShapeSizes CameraPiPView::sizes(CameraOverlayShape shape)
{
    if (shape == CameraOverlayShape::rectangle)
        return {{320, 180}, {16, 9}, {320, 180}, {640, 360}};
    return {{200, 200}, {1, 1}, {120, 120}, {400, 400}};
}

CameraPiPView::CameraPiPView(CameraOverlayShape shape, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_shape(shape)
{
    setAttribute(Qt::WA_TranslucentBackground);
    updateWindowForShape();
}

qreal CameraPiPView::cornerRadius() const
{
    if (m_shape == CameraOverlayShape::rectangle)
        return 12;
    return std::min(width(), height()) / 2.0;
}

void CameraPiPView::setCirclePreview()
{
    m_shape = CameraOverlayShape::circle;
    updateWindowForShape();
}

void CameraPiPView::setRectanglePreview()
{
    m_shape = CameraOverlayShape::rectangle;
    updateWindowForShape();
}

// A refused position leaves both the stored corner and the window where they were.
bool CameraPiPView::setCorner(CameraOverlayPosition corner)
{
    switch (corner) {
    case CameraOverlayPosition::topLeft:
    case CameraOverlayPosition::topRight:
    case CameraOverlayPosition::bottomLeft:
    case CameraOverlayPosition::bottomRight:
        m_corner = corner;
        place();
        return true;
    default:
        return false;
    }
}

void CameraPiPView::setFrame(const QImage &frame)
{
    m_frame = frame;
    update();
}

// m_shape must be set before this call, since resizeEvent() reads it. place() comes after the
// resize because the right and bottom corners depend on the new size.
void CameraPiPView::updateWindowForShape()
{
    const ShapeSizes s = sizes(m_shape);
    setMinimumSize(s.minimum);
    setMaximumSize(s.maximum);
    resize(s.content);
    place();
    update();
}

void CameraPiPView::place()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Given a parent, the view is left where it is.
    if (!screen || parentWidget())
        return;
    const QRect area = screen->availableGeometry().adjusted(screenMargin, screenMargin, -screenMargin, -screenMargin);
    const bool left = m_corner == CameraOverlayPosition::topLeft || m_corner == CameraOverlayPosition::bottomLeft;
    const bool top = m_corner == CameraOverlayPosition::topLeft || m_corner == CameraOverlayPosition::topRight;
    // QRect's right() and bottom() name the last pixel inside, hence the + 1. On a free 1920 ×
    // 1080 screen the area ends at x = 1899, so a window 200 wide goes to 1700 and leaves the
    // margin of 20.
    move(left ? area.left() : area.right() - width() + 1, top ? area.top() : area.bottom() - height() + 1);
}

void CameraPiPView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keep the shape's aspect ratio inside the limits.
    const ShapeSizes s = sizes(m_shape);
    // A rectangle dragged to 400 × 300 becomes 400 × 225. The resize brings its own event, which
    // sets the mask, so this pass stops there.
    const QSize wanted = QSize(s.aspect).scaled(size(), Qt::KeepAspectRatio).expandedTo(s.minimum).boundedTo(s.maximum);
    if (wanted != size() && !wanted.isEmpty()) {
        resize(wanted);
        return;
    }
    if (width() <= 0 || height() <= 0)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CameraPiPView::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    p.setClipPath(path);
    p.fillRect(rect(), Qt::black);
    if (!m_frame.isNull()) {
        // Scaled to cover the window: a 640 × 480 frame in 320 × 180 becomes 320 × 240 and loses
        // 30 pixels at the top and at the bottom.
        const QSizeF size = QSizeF(m_frame.size()).scaled(QSizeF(this->size()), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_frame);
    }
}

QMenu *CameraPiPView::makeShapeMenu()
{
    auto *menu = new QMenu(this);
    QMenu *shapes = menu->addMenu(tr("Preview Shape"));
    QAction *circle = shapes->addAction(tr("Circle (1:1)"), this, &CameraPiPView::setCirclePreview);
    QAction *rectangle = shapes->addAction(tr("Fullscreen (16:9)"), this, &CameraPiPView::setRectanglePreview);
    circle->setCheckable(true);
    rectangle->setCheckable(true);
    circle->setChecked(m_shape == CameraOverlayShape::circle);
    rectangle->setChecked(m_shape == CameraOverlayShape::rectangle);
    return menu;
}

void CameraPiPView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeShapeMenu();
    // Otherwise each right click would leave another menu behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace Pemrox
