#include "views/kit/ThemedScrollBars.h"

#include "appearance/ThemeManager.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <map>
#include <memory>
#include <vector>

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

// A style that answers every question as another style does, for a widget
// that style may put in place of the one asking.
class ForwardingStyle : public QStyle
{
public:
    void polish(QWidget *widget) override { target(widget)->polish(widget); }
    void unpolish(QWidget *widget) override { target(widget)->unpolish(widget); }
    void polish(QApplication *application) override { QStyle::polish(application); }
    void unpolish(QApplication *application) override { QStyle::unpolish(application); }
    void polish(QPalette &palette) override { QApplication::style()->polish(palette); }
    QRect itemTextRect(const QFontMetrics &metrics, const QRect &rect, int flags, bool enabled,
                       const QString &text) const override
    {
        return QApplication::style()->itemTextRect(metrics, rect, flags, enabled, text);
    }
    QRect itemPixmapRect(const QRect &rect, int flags, const QPixmap &pixmap) const override
    {
        return QApplication::style()->itemPixmapRect(rect, flags, pixmap);
    }
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        QApplication::style()->drawItemText(painter, rect, flags, palette, enabled, text, textRole);
    }
    void drawItemPixmap(QPainter *painter, const QRect &rect, int alignment, const QPixmap &pixmap) const override
    {
        QApplication::style()->drawItemPixmap(painter, rect, alignment, pixmap);
    }
    QPalette standardPalette() const override { return QApplication::style()->standardPalette(); }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        target(widget, option)->drawPrimitive(element, option, painter, stand(widget, option));
    }
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        target(widget, option)->drawControl(element, option, painter, stand(widget, option));
    }
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override
    {
        return target(widget, option)->subElementRect(element, option, stand(widget, option));
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        target(widget, option)->drawComplexControl(control, option, painter, stand(widget, option));
    }
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &point,
                                     const QWidget *widget) const override
    {
        return target(widget, option)->hitTestComplexControl(control, option, point, stand(widget, option));
    }
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        return target(widget, option)->subControlRect(control, option, part, stand(widget, option));
    }
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return target(widget, option)->pixelMetric(metric, option, stand(widget, option));
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        return target(widget, option)->sizeFromContents(type, option, size, stand(widget, option));
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        return target(widget, option)->styleHint(hint, option, stand(widget, option), returnData);
    }
    QPixmap standardPixmap(StandardPixmap pixmap, const QStyleOption *option, const QWidget *widget) const override
    {
        return target(widget, option)->standardPixmap(pixmap, option, stand(widget, option));
    }
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        return target(widget, option)->standardIcon(icon, option, stand(widget, option));
    }
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap &pixmap, const QStyleOption *option) const override
    {
        return QApplication::style()->generatedIconPixmap(mode, pixmap, option);
    }
    int layoutSpacing(QSizePolicy::ControlType control1, QSizePolicy::ControlType control2,
                      Qt::Orientation orientation, const QStyleOption *option, const QWidget *widget) const override
    {
        return target(widget, option)->layoutSpacing(control1, control2, orientation, option, stand(widget, option));
    }

protected:
    virtual QStyle *target(const QWidget *widget, const QStyleOption *option = nullptr) const = 0;
    virtual const QWidget *stand(const QWidget *widget, const QStyleOption *) const { return widget; }
};

// The application's style with the corner between two bars left clear, as
// the corner's rule of a sheet paints it: for a scroll area, whose children
// keep their own style (a sheet on the area would give each a style sheet
// style of its own).
class ClearCornerStyle final : public ForwardingStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_PanelScrollAreaCorner)
            ForwardingStyle::drawPrimitive(element, option, painter, widget);
    }

protected:
    QStyle *target(const QWidget *, const QStyleOption *) const override { return QApplication::style(); }
};

// The bars of one sheet. Every bar given this style is drawn, measured and
// hit as a bar of its orientation holding the sheet: two hidden bars that
// hold it stand in for all of them, so the sheet is read and its rules kept
// once rather than once a bar.
class SheetBarStyle final : public ForwardingStyle
{
public:
    explicit SheetBarStyle(const QString &sheet)
        : m_sheet(sheet)
    {
        m_holder.setAttribute(Qt::WA_DontShowOnScreen);
        for (QScrollBar *bar : {&m_vertical, &m_horizontal}) {
            bar->setParent(&m_holder);
            bar->setStyleSheet(sheet);
            bar->ensurePolished();
        }
    }
    const QString &sheet() const { return m_sheet; }

    void polish(QWidget *widget) override
    {
        QApplication::style()->polish(widget);
        const QScrollBar *model = standIn(widget, nullptr);
        if (!model || widget == model)
            return;
        // What the sheet's style sets on a bar it polishes.
        for (const Qt::WidgetAttribute attribute : {Qt::WA_Hover, Qt::WA_OpaquePaintEvent})
            widget->setAttribute(attribute, model->testAttribute(attribute));
        QPalette palette = widget->palette();
        const QPalette plain = m_holder.palette();
        const QPalette styled = model->palette();
        for (int group = 0; group < QPalette::NColorGroups; ++group) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto g = QPalette::ColorGroup(group);
                const auto r = QPalette::ColorRole(role);
                if (styled.brush(g, r) != plain.brush(g, r))
                    palette.setBrush(g, r, styled.brush(g, r));
            }
        }
        widget->setPalette(palette);
    }
    void unpolish(QWidget *widget) override { QApplication::style()->unpolish(widget); }

protected:
    QStyle *target(const QWidget *widget, const QStyleOption *option) const override
    {
        const QScrollBar *model = standIn(widget, option);
        return model ? model->style() : QApplication::style();
    }
    const QWidget *stand(const QWidget *widget, const QStyleOption *option) const override
    {
        const QScrollBar *model = standIn(widget, option);
        return model && qobject_cast<const QScrollBar *>(widget) ? model : widget;
    }

private:
    const QScrollBar *standIn(const QWidget *widget, const QStyleOption *option) const
    {
        Qt::Orientation orientation = Qt::Vertical;
        if (const auto *bar = qobject_cast<const QScrollBar *>(widget))
            orientation = bar->orientation();
        else if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option))
            orientation = slider->orientation;
        else if (option && (option->state & State_Horizontal))
            orientation = Qt::Horizontal;
        return orientation == Qt::Vertical ? &m_vertical : &m_horizontal;
    }

    QString m_sheet;
    QWidget m_holder;
    QScrollBar m_vertical{Qt::Vertical};
    QScrollBar m_horizontal{Qt::Horizontal};
};

// Whether a widget's looks are all its style's: no sheet on it or above it,
// none on the application, no style set on it by its owner.
bool plainlyStyled(const QWidget *widget)
{
    if (!qApp->styleSheet().isEmpty() || widget->testAttribute(Qt::WA_SetStyle))
        return false;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (!w->styleSheet().isEmpty())
            return false;
    }
    return true;
}

// Gives the sheet to each scroll bar inside a root as it is polished (and to
// the scroll areas that can show both bars, for their corner), not to the
// root: a sheet on the root gives every widget inside it a style of its own,
// with rules and palettes kept per widget, a fixed cost for every row of every card.
// A bar styled by nothing else takes the sheet through one style its
// bars share (SheetBarStyle), an area its clear corner through another; a
// bar or area under another sheet takes the sheet itself.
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
                if (!bar->property(themedProperty).toBool())
                    continue;
                if (auto *shared = dynamic_cast<SheetBarStyle *>(bar->style()); shared && shared->sheet() == old)
                    bar->setStyle(barStyle(it->second));
                else if (bar->styleSheet() == old)
                    bar->setStyleSheet(it->second);
            }
            dropUnusedStyles();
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

    SheetBarStyle *barStyle(const QString &sheet)
    {
        for (const auto &style : m_barStyles) {
            if (style->sheet() == sheet)
                return style.get();
        }
        return m_barStyles.emplace_back(std::make_unique<SheetBarStyle>(sheet)).get();
    }

    // The styles of the sheets no root shows any more, once no bar has them.
    void dropUnusedStyles()
    {
        std::erase_if(m_barStyles, [this](const std::unique_ptr<SheetBarStyle> &style) {
            for (const auto &[root, sheet] : m_roots) {
                if (sheet == style->sheet())
                    return false;
                for (QScrollBar *bar : static_cast<const QWidget *>(root)->findChildren<QScrollBar *>()) {
                    if (bar->style() == style.get())
                        return false;
                }
            }
            return true;
        });
    }

    void themeBar(QScrollBar *bar, const QString &sheet)
    {
        if (bar->property(themedProperty).toBool() || !bar->styleSheet().isEmpty())
            return; // themed already, or styled by its owner
        bar->setProperty(themedProperty, true);
        if (plainlyStyled(bar))
            bar->setStyle(barStyle(sheet));
        else
            bar->setStyleSheet(sheet);
    }

    // The corner's rule, joined to the area's own sheet if it has one.
    static void themeCorner(QAbstractScrollArea *area)
    {
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            || area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
            || area->styleSheet().contains(u"::corner"_qs) || dynamic_cast<ClearCornerStyle *>(area->style()))
            return;
        if (plainlyStyled(area)) {
            static ClearCornerStyle *const clearCorner = new ClearCornerStyle; // lives with the application
            area->setStyle(clearCorner);
        } else {
            area->setStyleSheet(area->styleSheet() + cornerSheet());
        }
    }

    std::map<const QObject *, QString> m_roots;
    std::vector<std::unique_ptr<SheetBarStyle>> m_barStyles;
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
