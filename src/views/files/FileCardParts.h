#pragma once

// Small pieces the file cards share: a key badge row and the texts of sizes
// and dates; the kit's themed and cached symbols come with it.

#include "views/kit/CardStyle.h"
#include "views/kit/ThemedSymbol.h"

#include <QDateTime>
#include <QWidget>

class QHBoxLayout;

namespace Pemrox {

// A row of key badges (key, meaning) with the given spacing.
QWidget *keyBadgeRow(ThemeManager &theme, const QList<std::pair<QString, QString>> &badges, int spacing,
                     QWidget *parent = nullptr);

// "MMM dd HH:mm" in the system locale and time zone.
QString fileDateText(const QDateTime &date);

// The extension of a file name, lower-cased ("gz" for archive.tar.gz).
QString lowerExtension(const QString &name);

// The objects under root that a click anywhere on a card should also reach:
// filter gets every mouse press on root's descendants.
void watchPresses(QWidget *root, QObject *filter);

} // namespace Pemrox
