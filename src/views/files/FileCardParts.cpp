/*
 * Free helpers that build a badge row, format a date, lower-case an extension and install an event
 * filter on a card's children; they keep no state between calls.
 */
#include "views/files/FileCardParts.h"

#include "terminal/FileIcons.h"
#include "views/kit/CardButtons.h"

#include <QHBoxLayout>
#include <QLocale>

namespace Pemrox {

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
    // findChildren goes down the whole tree but finds just the widgets there now, so call this
    // once the card is built.
    for (QWidget *child : root->findChildren<QWidget *>())
        child->installEventFilter(filter);
}

} // namespace Pemrox
