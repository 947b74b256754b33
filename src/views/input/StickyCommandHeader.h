#pragma once

#include <QWidget>

class QLabel;

namespace Pemrox {

class ElidedLabel;
class HorizontalWaveGradientView;
class ShimmerWaveView;
class StatusBadge;
class ThemeManager;

// The bar pinned above a tab's transcript while the running command's row has
// scrolled out at the top: a running badge, "➜ ~" and the command line (secrets
// masked, on one line, elided in the middle) on an animated accent background.
// Made and shown by TerminalOutputView, which hands it the command line.
class StickyCommandHeader final : public QWidget
{
    Q_OBJECT

public:
    explicit StickyCommandHeader(ThemeManager &themeManager, QWidget *parent = nullptr);

    void setCommand(const QString &commandLine);
    // The line as shown (before eliding).
    QString shownCommand() const { return m_command; }
    ElidedLabel *commandLabel() const { return m_commandLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();

    ThemeManager &m_themeManager;
    QString m_command;
    HorizontalWaveGradientView *m_wave;
    ShimmerWaveView *m_shimmer;
    StatusBadge *m_badge;
    QLabel *m_arrow;
    QLabel *m_tilde;
    ElidedLabel *m_commandLabel;
    QWidget *m_border;
};

} // namespace Pemrox
