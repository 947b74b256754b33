/*
 * Paints one package tile and decides what a click on it does, without a widget of its own.
 * action() picks the footer's action from the type, the installed flag and the closures present,
 * and actionRect() turns that choice into a rectangle. Both paint() and click() ask for that
 * rectangle, so the drawn button and the clickable area agree. Nothing is cached: each call works
 * from the current fields and the tile rectangle passed in, so a caller must give paint() and
 * click() the same one.
 */
#include "views/packages/BrewPackageCard.h"

#include "appearance/IconMap.h"
#include "views/kit/CardStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace Pemrox {

namespace {

// Shared by actionRect() and the content area in paint(), which keeps the button's right and
// bottom edges on the edges of the content.
constexpr int inset = 12;

// Used both to measure the button and to draw its label, so a changed text resizes the button with
// it.
QString actionText(BrewPackageCard::Action action)
{
    switch (action) {
    case BrewPackageCard::Action::install:
        return u"Install"_qs;
    case BrewPackageCard::Action::uninstall:
        return u"Uninstall"_qs;
    case BrewPackageCard::Action::macOSOnly:
        return u"macOS only"_qs;
    case BrewPackageCard::Action::none:
        break;
    }
    return {};
}

// The painter must be active: its device supplies the pixel ratio the pixmap is requested for.
void drawSymbol(QPainter &painter, const QString &symbol, const QRect &rect, const QColor &color)
{
    painter.drawPixmap(rect, IconMap::pixmap(symbol, color, rect.size(), painter.device()->devicePixelRatioF()));
}

} // namespace

QColor brewTypeColor(BrewPackageType type, const ThemeManager &theme)
{
    return theme.color(type == BrewPackageType::cask ? ThemeColorRole::purple : ThemeColorRole::info);
}

QString brewTypeBadge(BrewPackageType type)
{
    return type == BrewPackageType::cask ? u"Cask"_qs : u"Formula"_qs;
}

// The type is tested first, so an installed cask still gives macOSOnly. An installed formula
// without onUninstall gives none, even when onInstall is set.
BrewPackageCard::Action BrewPackageCard::action() const
{
    if (type == BrewPackageType::cask)
        return Action::macOSOnly;
    if (isInstalled)
        return onUninstall ? Action::uninstall : Action::none;
    return onInstall ? Action::install : Action::none;
}

QRect BrewPackageCard::actionRect(const QRect &tile) const
{
    const Action shown = action();
    if (shown == Action::none)
        return {};
    const QFontMetrics metrics(cardFont(10, QFont::Medium));
    // 8 px of padding on each side; Install adds a 10 px symbol and a 4 px gap. paint() repeats
    // these numbers and this font when it places the label, so they have to change together.
    int width = metrics.horizontalAdvance(actionText(shown)) + 16;
    if (shown == Action::install)
        width += 10 + 4;
    const int height = metrics.height() + 8;
    // QRect::right() is left + width - 1, hence the + 1. With tile.right() at 199 and a width of
    // 60 the button starts at 199 - 12 - 60 + 1 = 128 and ends at 187.
    return QRect(tile.right() - inset - width + 1, tile.bottom() - inset - height + 1, width, height);
}

void BrewPackageCard::click(const QRect &tile, QPoint point) const
{
    // For Action::none the rectangle is empty and contains no point, so a click anywhere leads to
    // onTap.
    if (actionRect(tile).contains(point)) {
        const Action shown = action();
        if (shown == Action::install && onInstall)
            onInstall();
        else if (shown == Action::uninstall && onUninstall)
            onUninstall();
        return; // "macOS only" is a label, not a button
    }
    if (onTap)
        onTap();
}

void BrewPackageCard::paint(QPainter &painter, const QRect &tile, qreal hover, const ThemeManager &theme) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor typeColor = brewTypeColor(type, theme);
    // The half pixel puts the middle of the 1 px border inside the tile; on the edge itself half
    // of the line would fall outside.
    const QPainterPath shape = continuousRoundedRect(QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(shape, CardColor::fixed(Qt::black, 0.25 + 0.15 * hover).resolve(theme));
    QColor stroke = typeColor;
    stroke.setAlphaF(0.2 + 0.3 * hover);
    painter.setPen(QPen(stroke, 1));
    painter.drawPath(shape);

    const QRect inner = tile.adjusted(inset, inset, -inset, -inset);
    // Header: icon, name and version, badge.
    const QRect iconRect(inner.left(), inner.top() + 2, 24, 24);
    // The save and restore confine the rounded clip to the icon; otherwise the rest of the tile
    // would be clipped to it as well.
    if (appIcon) {
        painter.save();
        painter.setClipPath(continuousRoundedRect(iconRect, 5));
        painter.drawImage(iconRect, *appIcon);
        painter.restore();
    } else {
        drawSymbol(painter, type == BrewPackageType::cask ? u"app.fill"_qs : u"cube.box.fill"_qs,
                   QRect(iconRect.left() + 2, iconRect.top() + 2, 20, 20), typeColor);
    }
    const QFont badgeFont = cardFont(9, QFont::Medium);
    const QFontMetrics badgeMetrics(badgeFont);
    const QString badge = brewTypeBadge(type);
    // Placed from the right edge before the name is drawn, because the name and version get only
    // the width left between icon and badge.
    const QRect badgeRect(inner.right() - badgeMetrics.horizontalAdvance(badge) - 12 + 1, inner.top() + 6,
                          badgeMetrics.horizontalAdvance(badge) + 12, badgeMetrics.height() + 4);
    QColor badgeFill = typeColor;
    badgeFill.setAlphaF(0.15);
    painter.fillPath(continuousRoundedRect(badgeRect, 4), badgeFill);
    painter.setFont(badgeFont);
    painter.setPen(typeColor);
    painter.drawText(badgeRect, Qt::AlignCenter, badge);

    const int textLeft = iconRect.right() + 9;
    // Leaves 8 px after the icon and 6 px before the badge; on a very narrow tile the width stops
    // at 0 instead of going negative.
    const int textWidth = std::max(0, badgeRect.left() - 6 - textLeft);
    const QFont nameFont = monoCardFont(13, QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(theme.color(ThemeColorRole::text));
    int y = inner.top();
    const bool hasVersion = version && !version->isEmpty();
    if (!hasVersion)
        y += 4;
    painter.drawText(QRect(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(name, Qt::ElideRight, textWidth));
    y += nameMetrics.height() + 2;
    if (hasVersion) {
        const QFont versionFont = monoCardFont(10);
        const QFontMetrics versionMetrics(versionFont);
        painter.setFont(versionFont);
        painter.setPen(theme.color(ThemeColorRole::muted));
        painter.drawText(QRect(textLeft, y, textWidth, versionMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         versionMetrics.elidedText(*version, Qt::ElideRight, textWidth));
    }
    const int headerBottom = std::max(iconRect.bottom(), inner.top() + 30);

    // Description: at most two lines.
    const QRect footer = actionRect(tile);
    // Without a button 16 px stay reserved for the installed label, whose middle is then
    // inner.bottom() - 8.
    const int footerTop = footer.isEmpty() ? inner.bottom() - 16 : footer.top();
    if (description && !description->isEmpty()) {
        const QFont font = cardFont(11);
        const QFontMetrics metrics(font);
        // For a 130 px tile at y 0 without a button, footerTop is 101 and headerBottom 42: 101 - 4
        // - 42 - 8 = 47 px, which at a line spacing of 14 holds 3 lines and is capped at 2. When
        // no line fits, the height is 0 and no text shows.
        const int lines = std::max(0, std::min(2, (footerTop - 4 - headerBottom - 8) / metrics.lineSpacing()));
        const QRect textRect(inner.left(), headerBottom + 8, inner.width(), lines * metrics.lineSpacing());
        painter.setFont(font);
        painter.setPen(theme.color(ThemeColorRole::muted));
        painter.save();
        painter.setClipRect(textRect);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *description);
        painter.restore();
    }

    // Footer: installed label, then the action.
    const QFont footerFont = cardFont(10, QFont::Medium);
    const QFontMetrics footerMetrics(footerFont);
    const int footerMiddle = footer.isEmpty() ? inner.bottom() - 8 : footer.center().y();
    painter.setFont(footerFont);
    // Has to come before the early return below: an installed package can have no action and still
    // needs its label.
    if (isInstalled) {
        const QColor success = theme.color(ThemeColorRole::success);
        drawSymbol(painter, u"checkmark.circle.fill"_qs, QRect(inner.left(), footerMiddle - 5, 10, 10), success);
        painter.setPen(success);
        painter.drawText(QRect(inner.left() + 14, footerMiddle - footerMetrics.height() / 2, 80, footerMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, u"Installed"_qs);
    }
    const Action shown = action();
    if (shown == Action::none)
        return;
    ThemeColorRole role = ThemeColorRole::accent;
    if (shown == Action::uninstall)
        role = ThemeColorRole::error;
    else if (shown == Action::macOSOnly)
        role = ThemeColorRole::muted;
    const QColor foreground = theme.color(role);
    QColor fill = foreground;
    fill.setAlphaF(0.15);
    painter.fillPath(continuousRoundedRect(footer, 4), fill);
    // Takes off the 8 px padding that actionRect() added on each side.
    QRect label = footer.adjusted(8, 0, -8, 0);
    if (shown == Action::install) {
        drawSymbol(painter, u"arrow.down.circle"_qs, QRect(label.left(), footer.center().y() - 5, 10, 10), foreground);
        label.setLeft(label.left() + 14);
    }
    painter.setPen(foreground);
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, actionText(shown));
}

} // namespace Pemrox
