#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace Pemrox {

class FrameTicker;
class ThemeManager;

// The intro over the whole window: the product word as a block-letter banner
// with a glow and a tagline springs in, holds, fades out and, 2.5 s after it
// came on screen, writes false through its binding (the tab manager's welcome
// flag). Its dimmed backdrop takes the window's clicks while it shows.
// Installed once through MainWindowView::setWelcomeOverlay; each showing
// starts the timeline again.
class WelcomeOverlayView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int fadeOutMs = 2000;
    static constexpr int endMs = 2500;
    static const QString banner;
    static inline const QString tagline = QStringLiteral("Modern Terminal Experience");

    struct State
    {
        double scale = 0.3;
        double opacity = 0;
        double glowOpacity = 0;
    };

    WelcomeOverlayView(ThemeManager &themeManager, std::function<void(bool)> setVisibleFlag,
                       QWidget *parent = nullptr);

    static State stateAt(double t);
    void freezeAt(double seconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // The banner pictures of one accent, secondary colour and pixel ratio,
    // made once for every frame of a showing, and dropped when it hides. The
    // glows are small copies drawn at the banner's size.
    struct Pictures
    {
        QRgb accent = 0;
        QRgb secondary = 0;
        qreal ratio = 0;
        QImage wideGlow;
        QImage glow;
        QImage tinted;
        QSizeF size; // of the banner pictures, device-independent
    };
    const Pictures &pictures(const QColor &accent, const QColor &secondary, qreal ratio);
    double elapsedSeconds() const;

    ThemeManager &m_themeManager;
    std::function<void(bool)> m_setVisibleFlag;
    FrameTicker *m_ticker;
    QElapsedTimer m_clock;
    std::optional<double> m_frozen;
    int m_showing = 0; // generation of the current showing; stale timers check it
    std::optional<Pictures> m_pictures;
};

} // namespace Pemrox
