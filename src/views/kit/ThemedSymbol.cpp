/*
 * Gives cards their symbols in two ways: a view that takes its colour afresh at each appearance
 * change, and pixmaps rendered once and then served from a table.
 */
#include "views/kit/ThemedSymbol.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "views/kit/SymbolView.h"

#include <QHash>
#include <QPointer>

namespace Pemrox {

SymbolView *themedSymbol(ThemeManager &theme, const QString &symbol, int side, CardColor color, QWidget *parent)
{
    auto *view = new SymbolView(symbol, side, parent);
    const auto apply = [view, color, themePointer = QPointer<ThemeManager>(&theme)] {
        if (themePointer)
            view->setColor(color.resolve(*themePointer));
    };
    apply();
    QObject::connect(&theme, &ThemeManager::appearanceChanged, view, apply);
    return view;
}

QPixmap cachedSymbol(const QString &symbol, const QColor &color, int side, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    const QString key = symbol + u'|' + QString::number(color.rgba()) + u'|' + QString::number(side) + u'|'
                        + QString::number(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // A miss with more than 512 entries drops the whole table before it inserts, so it holds
        // at most 513 pixmaps however many colours, sides and scales are asked for.
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, IconMap::pixmap(symbol, color, QSize(side, side), dpr));
    }
    return *it;
}

} // namespace Pemrox
