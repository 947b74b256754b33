#pragma once

// The label/value detail rows of a card: a symbol in its role colour, a
// muted label of a fixed width, and the value in the mono font shortened in
// the middle (its whole text in the tooltip).

#include "appearance/ThemeManager.h"

#include <QString>

class QWidget;

namespace Pemrox {

class CardFrame;

struct DetailRow
{
    QString icon;
    QString label;
    QString value;
    ThemeColorRole iconRole;
};

struct DetailRowLook
{
    int fontSize = 11;
    int iconSide = 11;
    int iconWidth = 16;
    int spacing = 8;
    int labelWidth = 60;
};

// One row as a widget of parent; the symbol and the value recolour when the
// frame's theme changes.
QWidget *detailRow(ThemeManager &theme, CardFrame *frame, const DetailRow &row, const DetailRowLook &look,
                   QWidget *parent);

} // namespace Pemrox
