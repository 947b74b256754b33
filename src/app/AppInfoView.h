#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace Pemrox {

class FrameTicker;
class ThemeManager;

// The About overlay of one tab: the app icon with a pulsing halo, the product
// name, the version line and a short note from its maker, over a dimmed
// backdrop with travelling waves and floating particles. Escape or a click
// anywhere closes it with a short exit animation, after which it writes false
// through its binding (the tab's showAppInfo). Made by the tab's content stack
// while the flag is true, above everything else of the tab.
class AppInfoView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int closeDelayMs = 300;
    static inline const QString closeHint = QStringLiteral("Press ESC or click anywhere to close");

    struct State
    {
        double backgroundOpacity = 0;
        double contentOpacity = 0;
        double logoGlow = 0;
        double titleScale = 0.8;
        double wavePhase = 0;
        bool particlesVisible = false;
    };

    AppInfoView(ThemeManager &themeManager, std::function<void(bool)> setShowing, QWidget *parent = nullptr);
    ~AppInfoView() override;

    // The app's info: "CFBundleShortVersionString" and "CFBundleVersion" (main() fills it).
    static QVariantMap &bundleInfo();
    static QString appVersion(const QVariantMap &info = bundleInfo());
    static QString buildNumber(const QVariantMap &info = bundleInfo());
    static QString versionLine(const QVariantMap &info = bundleInfo());

    // t seconds after it came on screen; closing started at dismissedAt.
    static State stateAt(double t, std::optional<double> dismissedAt = std::nullopt);

    void dismiss();
    bool isDismissing() const { return m_dismissedAt.has_value(); }
    void freezeAt(double seconds);
    // Where the text ends and the closing hint starts, in the card's own
    // coordinates (before scrolling): the hint sits at the window's bottom
    // edge, or below the text when the window is too short for both.
    double textBottom() const;
    double closeHintTop() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Particle
    {
        double width, x, y, travel, period;
    };
    double elapsedSeconds() const;
    void installKeyMonitor();
    void removeKeyMonitor();
    int contentHeight() const;

    ThemeManager &m_themeManager;
    std::function<void(bool)> m_setShowing;
    FrameTicker *m_ticker;
    QElapsedTimer m_clock;
    std::optional<double> m_frozen;
    std::optional<double> m_dismissedAt;
    std::vector<Particle> m_particles;
    bool m_keyMonitor = false;
    int m_scroll = 0;
};

} // namespace Pemrox
