#include "views/files/FileCardParts.h"

#include "appearance/IconMap.h"
#include "terminal/FileIcons.h"
#include "views/kit/CardButtons.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLocale>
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
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, IconMap::pixmap(symbol, color, QSize(side, side), dpr));
    }
    return *it;
}

QWidget *keyBadgeRow(ThemeManager &theme, const QList<std::pair<QString, QString>> &badges, int spacing,
                     QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (const auto &[key, meaning] : badges)
        layout->addWidget(new KeyBadge(theme, key, meaning, row));
    return row;
}

QString fileDateText(const QDateTime &date)
{
    return QLocale::system().toString(date.toLocalTime(), u"MMM dd HH:mm"_qs);
}

QString lowerExtension(const QString &name)
{
    return pathExtension(name).toLower();
}

void watchPresses(QWidget *root, QObject *filter)
{
    for (QWidget *child : root->findChildren<QWidget *>())
        child->installEventFilter(filter);
}

} // namespace Pemrox
