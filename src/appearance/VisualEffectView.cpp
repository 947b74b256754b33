/*
 * Paints a plain rectangle in the theme's background colour, with an alpha chosen from the
 * material and the blending mode. Each paint asks for the fill colour afresh, and with it the
 * compositor check, so no colour is cached. The check is one function shared by all views; theme
 * changes reach a view through the appearanceChanged connection.
 */
#include "appearance/VisualEffectView.h"

#include "appearance/ThemeManager.h"

#include <QGuiApplication>
#include <QPainter>

namespace Pemrox {

namespace {

bool waylandRunsACompositor()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

std::function<bool()> &compositorCheck()
{
    static std::function<bool()> check = waylandRunsACompositor;
    return check;
}

} // namespace

void VisualEffectView::setCompositorCheck(std::function<bool()> check)
{
    // Replacing the check repaints nothing by itself; views pick up the new answer at their next
    // paint.
    compositorCheck() = check ? std::move(check) : std::function<bool()>(waylandRunsACompositor);
}

bool VisualEffectView::compositorAvailable()
{
    const auto &check = compositorCheck();
    return check && check();
}

VisualEffectView::VisualEffectView(VisualEffectMaterial material, VisualEffectBlendingMode blendingMode,
                                   ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_material(material)
    , m_blendingMode(blendingMode)
    , m_themeManager(&themeManager)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void VisualEffectView::setMaterial(VisualEffectMaterial material)
{
    m_material = material;
    update();
}

void VisualEffectView::setBlendingMode(VisualEffectBlendingMode blendingMode)
{
    m_blendingMode = blendingMode;
    update();
}

qreal VisualEffectView::materialOpacity(VisualEffectMaterial material, VisualEffectBlendingMode blendingMode)
{
    // Materials without a case below keep 0.85. For example, hudWindow gives 0.7 behind the window
    // and 0.8 within it, while menu goes from 0.9 to the cap of 1.0.
    qreal opacity = 0.85;
    switch (material) {
    case VisualEffectMaterial::hudWindow:
    case VisualEffectMaterial::fullScreenUI:
        opacity = 0.7;
        break;
    case VisualEffectMaterial::menu:
    case VisualEffectMaterial::popover:
    case VisualEffectMaterial::toolTip:
        opacity = 0.9;
        break;
    case VisualEffectMaterial::sidebar:
    case VisualEffectMaterial::titlebar:
    case VisualEffectMaterial::headerView:
        opacity = 0.8;
        break;
    default:
        break;
    }
    // Blending within the window lies over our own content, so it stays denser.
    if (blendingMode == VisualEffectBlendingMode::withinWindow)
        opacity = std::min<qreal>(1.0, opacity + 0.1);
    return opacity;
}

bool VisualEffectView::isTranslucent() const
{
    return compositorAvailable();
}

QColor VisualEffectView::fillColor() const
{
    // The pointer turns null when the theme manager is destroyed first; the view then falls back
    // to black.
    const QColor background = m_themeManager ? m_themeManager->backgroundColor() : QColor(Qt::black);
    if (!isTranslucent())
        return background;
    return withOpacity(background, materialOpacity(m_material, m_blendingMode));
}

void VisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode writes colour and alpha over the old pixels. Blending instead would add up at
    // every repaint and make the view denser.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), fillColor());
}

} // namespace Pemrox
