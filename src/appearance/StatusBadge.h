#pragma once

#include <QPointer>
#include <QWidget>

namespace Pemrox {

class FrameTicker;
class ThemeManager;

enum class StatusType { running, done, error, warning };

// The capsule in front of a command row: "RUN", "DONE", "ERR" or "WARN" in
// white on the status colour of the current theme, with a pulsing white dot
// while the command runs. Repaints on every theme or override change; the
// pulse timer runs only while the badge is on screen.
class StatusBadge final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal dotDiameter = 6;
    static constexpr qreal spacing = 6;
    static constexpr qreal horizontalPadding = 8;
    static constexpr qreal verticalPadding = 3;
    static constexpr double pulseSeconds = 0.6;

    StatusBadge(StatusType status, qreal fontSize, ThemeManager &themeManager, QWidget *parent = nullptr);

    static QString label(StatusType status);

    StatusType status() const { return m_status; }
    void setStatus(StatusType status);
    qreal fontSize() const { return m_fontSize; }
    QColor statusColor() const;
    bool isAnimating() const { return m_isAnimating; }

    // The dot's opacity t seconds after the pulse started: 0.3 -> 1.0 over
    // 0.6 s with ease in and out, then back, for ever.
    static qreal pulseOpacity(double seconds);
    qreal dotOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QFont labelFont() const;

    StatusType m_status;
    qreal m_fontSize;
    QPointer<ThemeManager> m_themeManager;
    FrameTicker *m_ticker;
    bool m_isAnimating = false;
};

} // namespace Pemrox
