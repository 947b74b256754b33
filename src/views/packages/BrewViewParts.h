#pragma once

#include "views/kit/CardStyle.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QMargins>
#include <QPointer>
#include <QString>

class QLineEdit;

namespace Pemrox {

class CardButton;
class CardLabel;
class PaintedBox;
class SymbolView;

// A layout on owner without margins, its items spacing apart.
template<class Layout>
Layout *flatLayout(QWidget *owner, int spacing)
{
    auto *layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A painted button of the package views: its title as text, a pointing hand,
// no keyboard focus, the width it is given, and a repaint on a theme change.
class BrewPaintedButton : public QAbstractButton
{
protected:
    BrewPaintedButton(ThemeManager &theme, const QString &title, QWidget *parent = nullptr);

    QPointer<ThemeManager> m_theme;
};

// A rounded box of a fill and an outline that repaints on a theme change.
PaintedBox *roundedBox(ThemeManager &theme, CardColor fill, CardColor outline, qreal radius);
// A box filled in a colour with continuous corners, no outline; repaints on a theme change.
PaintedBox *tintedBox(ThemeManager &theme, CardColor color, qreal radius);

// The look of a search box: its box, the room inside and the sizes of the
// glass, the typed text and the clear button.
struct BrewSearchStyle
{
    CardColor fill;
    CardColor outline = CardColor::clear();
    qreal radius = 6;
    QMargins padding;
    int spacing = 6;
    int glassSide = 11;
    int fontSize = 12;
    int clearFontSize = 11;
    // The clear button made at the first text typed and shown while there
    // is text, clearing the field (clear then stays null); else made at once.
    bool clearWhenTyped = false;
};

// The search box of the Homebrew views: glass, "Search packages..." field in
// the text colour on no background, and a clear button at the end of row
// (which takes more items before it).
struct BrewSearchBox
{
    PaintedBox *box;
    QHBoxLayout *row;
    QLineEdit *field;
    CardButton *clear;
};
BrewSearchBox brewSearchBox(ThemeManager &theme, const BrewSearchStyle &style, QWidget *parent = nullptr);

// A title in the 13-point semibold text colour.
CardLabel *brewHeading(ThemeManager &theme, const QString &title);

// A section's heading row without margins: a symbol when symbolSide is set
// (in the colour of symbolRole, when given), the title, a muted 11-point
// count when asked for, then space. spacing -1 takes the enclosing layout's.
struct BrewHeadingOptions
{
    QString symbol;
    int symbolSide = 0;
    std::optional<ThemeColorRole> symbolRole;
    bool count = false;
    int spacing = -1;
};
struct BrewHeading
{
    QHBoxLayout *row;
    SymbolView *symbol = nullptr;
    CardLabel *title;
    CardLabel *count = nullptr;
};
BrewHeading brewHeadingRow(ThemeManager &theme, const QString &title, const BrewHeadingOptions &options = {});

} // namespace Pemrox
