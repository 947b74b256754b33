#pragma once

// Small pieces the commit, generic, graph, stash and blame cards share: a
// symbol and a plain symbol button in a card colour that follow the theme, and
// a pill of text.

#include "views/git/GitCardParts.h"
#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QWidget>

namespace Pemrox {

// A symbol of the icon map in a card colour at a side, centred in its box;
// repaints on theme changes. Optionally over a filled circle or rounded box.
class GitSymbol final : public QWidget
{
public:
    GitSymbol(ThemeManager &theme, const QString &symbol, int side, CardColor color, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    CardColor color() const { return m_color; }
    void setColor(CardColor color);
    // A background behind the symbol: radius < 0 draws a circle.
    void setBackground(CardColor color, qreal radius);
    // The box the widget takes (at least the symbol's side).
    void setBox(QSize box);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_symbol;
    int m_side;
    CardColor m_color;
    CardColor m_background = CardColor::clear();
    qreal m_radius = 0;
};

// Draws text in a rounded pill: padding around the text, fill behind it.
// Returns the pill's rectangle (top left at origin); draws nothing when
// painter is null (for measuring).
QRectF paintPill(QPainter *painter, QPointF origin, const QString &text, const QFont &font, const QColor &textColor,
                 const QColor &fill, QMarginsF padding, qreal radius);

} // namespace Pemrox
