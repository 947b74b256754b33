/*
 * Builds one row from an icon, a fixed-width label and a stretching value, and ties the icon and
 * value colours to the frame's theme signal.
 */
#include "views/kit/DetailRows.h"

#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QPointer>

namespace Pemrox {

QWidget *detailRow(ThemeManager &theme, CardFrame *frame, const DetailRow &row, const DetailRowLook &look,
                   QWidget *parent)
{
    // The callbacks can outlive the theme, so it is held by a guarded pointer, with gray as the
    // fallback.
    const auto colour = [guard = QPointer<ThemeManager>(&theme)](ThemeColorRole role) {
        return guard ? guard->color(role) : QColor(Qt::gray);
    };
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(look.spacing);
    auto *icon = new SymbolView(row.icon, look.iconSide, line);
    icon->setFixedWidth(look.iconWidth);
    // The role is copied because row is only a reference and may be gone when the signal fires.
    const auto recolour = [icon, colour, role = row.iconRole] { icon->setColor(colour(role)); };
    recolour();
    // With the icon as context, the connection ends when the icon is destroyed.
    QObject::connect(frame, &CardFrame::themeChanged, icon, recolour);
    layout->addWidget(icon);
    auto *label = new CardLabel(theme, row.label, CardColor::role(ThemeColorRole::muted),
                                cardFont(look.fontSize, QFont::Medium), line);
    label->setFixedWidth(look.labelWidth);
    layout->addWidget(label);
    auto *value = new ElidedLabel(row.value, Qt::ElideMiddle, line);
    value->setFont(monoCardFont(look.fontSize));
    value->setToolTip(row.value);
    const auto recolourValue = [value, colour] {
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, colour(ThemeColorRole::text));
        value->setPalette(palette);
    };
    recolourValue();
    QObject::connect(frame, &CardFrame::themeChanged, value, recolourValue);
    // Only the value stretches, so it takes the spare width and is what gets shortened.
    layout->addWidget(value, 1);
    return line;
}

} // namespace Pemrox
