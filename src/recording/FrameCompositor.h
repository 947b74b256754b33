#pragma once

#include "recording/CameraOverlay.h"
#include "recording/FrameBands.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <map>
#include <vector>

namespace Pemrox {

// One pressed shortcut: its caption and when it was pressed, in seconds on
// the same clock as the compositor's `now`.
struct KeyboardShortcutEvent
{
    QString displayText;
    double timestamp = 0;
    unsigned modifiers = 0; // ShortcutModifier bits
    quint32 keyCode = 0;    // the key's hardware code
};

// What stays the same for a whole recording.
struct CompositorConfig
{
    QSize outputSize{1920, 1080};
    QImage backgroundImage; // null: the plain dark fill
    bool cameraEnabled = false;
    int cameraPipSize = 200;  // already scaled for the output size
    int cameraPipMargin = 40; // already scaled
    CameraOverlayShape cameraShape = CameraOverlayShape::circle;
    CameraOverlayPosition cameraPosition = CameraOverlayPosition::bottomRight;
    bool showKeyboardShortcuts = false;
};

// Draws the movie picture of one screen frame: the background, the screen in
// a centred rounded card with a drop shadow, the mirrored camera
// picture-in-picture and up to two shortcut captions that fade by `now`.
// Pure apart from its caches: the background, shadow and card are painted
// once per output and screen size, and output images come from a small pool
// (an image is reused once nobody else holds it). One thread at a time; a
// big frame's background and screen are drawn in bands on `threads` threads.
// Geometry is in pixels with the origin at the top-left corner.
class FrameCompositor final
{
public:
    explicit FrameCompositor(CompositorConfig config, int threads = FrameBands::recordingThreads());

    const CompositorConfig &config() const { return m_config; }

    // A premultiplied ARGB image of the output size, or a null image when the
    // screen picture is empty or no output image is free. camera may be null.
    QImage compositeFrame(const QImage &screen, const QImage &camera,
                          const QList<KeyboardShortcutEvent> &shortcuts, double now);

    struct ScreenPlacement
    {
        QRectF rect;
        double radius = 0;
        double scale = 1;
    };
    // The screen is never enlarged and covers at most 85 % of each side.
    static ScreenPlacement screenPlacement(QSize output, QSize screen);
    static QRectF cameraBox(QSize output, CameraOverlayShape shape, CameraOverlayPosition position, int size, int margin);
    // Full strength for 1.5 s, then a linear fade to 0 at 2 s; older caption × 0.6.
    static double captionOpacity(double timestamp, double now, bool newest);

    // Where the captions go: the two most recent, newest first and lowest
    // (its pill's bottom 80 pixels above the frame's bottom), 14 pixels apart.
    struct Caption
    {
        QString text;
        QRectF pill;
        double opacity = 0;
    };
    static QList<Caption> layoutCaptions(QSize output, const QList<KeyboardShortcutEvent> &shortcuts, double now);

    static constexpr int poolCapacity = 12;
    // Outputs this tall or taller are drawn in bands.
    static constexpr int bandMinimumRows = 720;

private:
    struct Base
    {
        QImage image;                        // background, shadow and card
        std::vector<std::pair<QPoint, QImage>> corners; // base pixels outside the rounded corners
        ScreenPlacement placement;
    };
    const Base &baseFor(QSize screen);
    int takeOutputImage(); // a free pool slot, or -1
    void drawCamera(class QPainter &painter, const QImage &camera);
    void drawCaptions(class QPainter &painter, const QList<KeyboardShortcutEvent> &shortcuts, double now);
    const QImage &pillShadow(QSize size);

    CompositorConfig m_config;
    QImage m_background; // the stretched background image or the fill
    QSize m_baseScreenSize;
    Base m_base;
    std::vector<QImage> m_pool;
    QImage m_cameraMask;
    QRect m_cameraLayerRect;
    std::map<std::pair<int, int>, QImage> m_pillShadows;
    FrameBands m_bands;
};

} // namespace Pemrox
