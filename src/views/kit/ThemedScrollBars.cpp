#include "views/kit/ThemedScrollBars.h"

#include "appearance/ThemeManager.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>

#include <map>

namespace Pemrox {

namespace {

QString rgba(QColor color, qreal opacity)
{
    color.setAlphaF(opacity);
    return u"rgba(%1, %2, %3, %4)"_qs.arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// The sheet of a scroll area that can show both bars: its corner.
const QString &cornerSheet()
{
    static const QString sheet = u"QAbstractScrollArea::corner { background: transparent; }"_qs;
    return sheet;
}

constexpr const char *themedProperty = "pemroxThemedScrollBars";

// Gives the sheet to each scroll bar inside a root as it is polished (and to
// the scroll areas that can show both bars, for their corner), not to the
// root: a sheet on the root gives every widget inside it a style of its own,
// with rules and palettes kept per widget, a fixed cost for every row of every card.
class ScrollBarTheming final : public QObject
{
public:
    static ScrollBarTheming &instance()
    {
        static auto *theming = new ScrollBarTheming; // lives with the application
        return *theming;
    }

    void follow(QWidget *root, ThemeManager &theme)
    {
        m_roots[root] = themedScrollBarSheet(theme);
        connect(root, &QObject::destroyed, this, [this, root] { m_roots.erase(root); });
        connect(&theme, &ThemeManager::appearanceChanged, root, [this, root, &theme] {
            const auto it = m_roots.find(root);
            if (it == m_roots.end())
                return;
            const QString old = std::exchange(it->second, themedScrollBarSheet(theme));
            for (QScrollBar *bar : root->findChildren<QScrollBar *>()) {
                if (bar->property(themedProperty).toBool() && bar->styleSheet() == old)
                    bar->setStyleSheet(it->second);
            }
        });
        for (QScrollBar *bar : root->findChildren<QScrollBar *>())
            themeBar(bar, m_roots[root]);
        for (QAbstractScrollArea *area : root->findChildren<QAbstractScrollArea *>())
            themeCorner(area);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() != QEvent::Polish && event->type() != QEvent::Show) || !watched->isWidgetType()
            || m_roots.empty())
            return false;
        if (auto *bar = qobject_cast<QScrollBar *>(watched)) {
            if (const QString *sheet = sheetFor(bar))
                themeBar(bar, *sheet);
        } else if (auto *area = qobject_cast<QAbstractScrollArea *>(watched)) {
            if (sheetFor(area))
                themeCorner(area);
        }
        return false;
    }

private:
    ScrollBarTheming()
    {
        qApp->installEventFilter(this);
    }

    // The sheet of the root a widget is in (popups of its widgets too), or null.
    const QString *sheetFor(QWidget *widget) const
    {
        for (const QObject *o = widget; o; o = o->parent()) {
            if (const auto it = m_roots.find(o); it != m_roots.end())
                return &it->second;
        }
        return nullptr;
    }

    static void themeBar(QScrollBar *bar, const QString &sheet)
    {
        if (bar->property(themedProperty).toBool() || !bar->styleSheet().isEmpty())
            return; // themed already, or styled by its owner
        bar->setProperty(themedProperty, true);
        bar->setStyleSheet(sheet);
    }

    // The corner's rule, joined to the area's own sheet if it has one.
    static void themeCorner(QAbstractScrollArea *area)
    {
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            || area->styleSheet().contains(u"::corner"_qs))
            return;
        area->setStyleSheet(area->styleSheet() + cornerSheet());
    }

    std::map<const QObject *, QString> m_roots;
};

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
)"_qs.arg(rgba(muted, 0.45), rgba(muted, 0.7));
}

void followThemedScrollBars(QWidget *root, ThemeManager &theme)
{
    ScrollBarTheming::instance().follow(root, theme);
}

} // namespace Pemrox
