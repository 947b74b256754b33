#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QWidget>

namespace Pemrox {

class FrameTicker;

// A tab's busy indicator: a 24-point rainbow ring that turns once per second
// over a still, blurred glow. It starts from 0 degrees each time it comes on
// screen, stops its timer while hidden and lets clicks through.
class ColorfulLoadingCircle final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal ringDiameter = 24;
    static constexpr qreal lineWidth = 3;
    static constexpr qreal glowRadius = 4;
    static constexpr qreal glowOpacity = 0.6;

    explicit ColorfulLoadingCircle(QWidget *parent = nullptr);

    // Red, orange, yellow, green, blue, purple, pink and red again.
    static QList<QColor> defaultColors();
    // The ring's angle t seconds after it came on screen.
    static double rotationAt(double seconds);
    double rotation() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const QImage &glow(qreal devicePixelRatio);

    QList<QColor> m_colors;
    FrameTicker *m_ticker;
    QImage m_glow;
};

} // namespace Pemrox
