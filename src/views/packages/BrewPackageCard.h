#pragma once

#include "appearance/ThemeManager.h"
#include "packages/BrewService.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace Pemrox {

// One painted tile of the market's grids: icon, name, version, description,
// type badge, installed label and its one action. The tile runs nothing:
// its actions are the market's closures. On Linux a cask offers no action
// ("macOS only"): Homebrew installs formulae only there.
struct BrewPackageCard
{
    QString name;
    BrewPackageType type = BrewPackageType::formula;
    std::optional<QString> version;
    std::optional<QString> description;
    bool isInstalled = false;
    std::function<void()> onTap;
    std::function<void()> onInstall;   // absent: no Install button
    std::function<void()> onUninstall; // absent: no Uninstall button
    std::optional<QImage> appIcon;     // an installed cask's application icon

    static constexpr int height = 130;

    enum class Action { none, install, uninstall, macOSOnly };
    // What the footer offers.
    Action action() const;
    // The footer button's rectangle in a tile's rectangle (empty without one).
    QRect actionRect(const QRect &tile) const;
    // A click at a point of the tile: the button's action there, else onTap.
    void click(const QRect &tile, QPoint point) const;
    // Whether the icon lookup applies (an installed cask).
    bool wantsAppIcon() const { return type == BrewPackageType::cask && isInstalled; }

    // hover: 0 (pointer away) to 1 (over the tile), eased by the caller.
    void paint(QPainter &painter, const QRect &tile, qreal hover, const ThemeManager &theme) const;
};

// Purple for a cask, info for a formula.
QColor brewTypeColor(BrewPackageType type, const ThemeManager &theme);
// "Cask" or "Formula".
QString brewTypeBadge(BrewPackageType type);

} // namespace Pemrox
