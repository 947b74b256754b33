#include "views/kit/ThemedScrollBars.h"

#include "appearance/ThemeManager.h"

#include <QPointer>
#include <QWidget>

namespace Pemrox {

namespace {

QString rgba(QColor color, qreal opacity)
{
    color.setAlphaF(opacity);
    return u"rgba(%1, %2, %3, %4)"_qs.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

} // namespace

QString themedScrollBarSheet(const ThemeManager &theme)
{
    const QColor muted = theme.mutedColor();
    return uR"(
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 1px; border: none; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 1px 2px 1px 2px; border: none; }
QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }
QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QAbstractScrollArea::corner { background: transparent; }
)"_qs.arg(rgba(muted, 0.45), rgba(muted, 0.7));
}

void followThemedScrollBars(QWidget *root, ThemeManager &theme)
{
    QPointer<QWidget> guarded(root);
    const auto apply = [guarded, &theme] {
        if (guarded)
            guarded->setStyleSheet(themedScrollBarSheet(theme));
    };
    apply();
    QObject::connect(&theme, &ThemeManager::appearanceChanged, root, apply);
}

} // namespace Pemrox
