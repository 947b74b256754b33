#include "views/files/FileCardParts.h"

#include "terminal/FileIcons.h"
#include "views/kit/CardButtons.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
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
