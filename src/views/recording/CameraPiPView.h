#pragma once

#include "recording/CameraOverlay.h"

#include <QImage>
#include <QSize>
#include <QWidget>

namespace Pemrox {

// A camera picture in a small window of its own, as a circle or a 16:9
// rectangle, in one corner of the screen. The right-button menu switches the
// shape; the window follows the shape's size limits. Shows the frames it is
// given (it opens no camera itself).
class CameraPiPView final : public QWidget
{
    Q_OBJECT

public:
    struct ShapeSizes
    {
        QSize content;
        QSize aspect;
        QSize minimum;
        QSize maximum;
    };
    static ShapeSizes sizes(CameraOverlayShape shape);
    static constexpr int screenMargin = 20;

    explicit CameraPiPView(CameraOverlayShape shape, QWidget *parent = nullptr);

    CameraOverlayShape previewShape() const { return m_shape; }
    CameraOverlayPosition corner() const { return m_corner; }
    // 12 for the rectangle, half the smaller side for the circle.
    qreal cornerRadius() const;

    void setCirclePreview();
    void setRectanglePreview();
    // topLeft, topRight, bottomLeft or bottomRight; other positions are refused.
    bool setCorner(CameraOverlayPosition corner);
    void setFrame(const QImage &frame);
    // The menu of the right button, for tests.
    class QMenu *makeShapeMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateWindowForShape();
    void place();

    CameraOverlayShape m_shape;
    CameraOverlayPosition m_corner = CameraOverlayPosition::bottomRight;
    QImage m_frame;
};

} // namespace Pemrox
