#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Pemrox {

class ThemeManager;

// The window materials a translucent background can show.
enum class VisualEffectMaterial { titlebar, menu, popover, sidebar, headerView, sheet, windowBackground, hudWindow,
                                  fullScreenUI, toolTip, contentBackground, underWindowBackground, underPageBackground };

enum class VisualEffectBlendingMode { behindWindow, withinWindow };

// A translucent window material behind other views. Linux has no shared blur
// material: with a compositor the view paints the theme background at the
// material's translucency over what lies behind; without one it paints the
// opaque theme background. Fills whatever frame it is given.
class VisualEffectView final : public QWidget
{
    Q_OBJECT

public:
    // Whether a compositor can show translucent windows. The default answers
    // yes on Wayland and no elsewhere; the platform layer installs a real probe.
    // An empty function restores the default.
    static void setCompositorCheck(std::function<bool()> check);
    static bool compositorAvailable();

    VisualEffectView(VisualEffectMaterial material, VisualEffectBlendingMode blendingMode, ThemeManager &themeManager,
                     QWidget *parent = nullptr);

    VisualEffectMaterial material() const { return m_material; }
    VisualEffectBlendingMode blendingMode() const { return m_blendingMode; }
    // Updates this view in place.
    void setMaterial(VisualEffectMaterial material);
    void setBlendingMode(VisualEffectBlendingMode blendingMode);

    // How opaque the material is drawn (1 without a compositor).
    static qreal materialOpacity(VisualEffectMaterial material, VisualEffectBlendingMode blendingMode);
    QColor fillColor() const;
    bool isTranslucent() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VisualEffectMaterial m_material;
    VisualEffectBlendingMode m_blendingMode;
    QPointer<ThemeManager> m_themeManager;
};

} // namespace Pemrox
