#pragma once

#include "views/kit/CardStyle.h"

#include <QFont>
#include <QLayoutItem>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

namespace Pemrox {

// Parts of a widget's layout that the widget paints itself: each takes the
// room a plain label or a fixed symbol view would take in the same place and
// draws what it would draw, without a widget (its palette, its accessibility
// object) of its own. The owner paints them in its paintEvent and repaints on
// a theme change.

class PaintedPart : public QLayoutItem
{
public:
    virtual void paint(QPainter &painter, const ThemeManager &theme) const = 0;
};

// One line of plain text, measured and drawn as a non-wrapping label is
// (on the GUI thread).
class PaintedText final : public PaintedPart
{
public:
    PaintedText(QWidget &owner, const QString &text, CardColor color, const QFont &font);

    QString text() const { return m_text; }
    void setText(const QString &text);
    CardColor color() const { return m_color; }
    void setColor(CardColor color);
    // The font set, resolved with the owner's as a child's would be.
    QFont font() const;
    // A hidden part takes no room.
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void paint(QPainter &painter, const ThemeManager &theme) const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    // Within the room given, as a label with the item's alignment is placed.
    void setGeometry(const QRect &rect) override;
    QRect geometry() const override { return m_rect; }
    bool isEmpty() const override { return !m_visible; }
    void invalidate() override { m_hint = QSize(); }

private:
    void changed();

    QPointer<QWidget> m_owner;
    QString m_text;
    CardColor m_color;
    QFont m_font;
    bool m_visible = true;
    bool m_textLabel; // as a label's: false while it never had a text
    QRect m_rect;
    mutable QSize m_hint;
    mutable QSize m_minimum;
};

// A symbol of the icon map, side x side, in a card colour: a fixed box of
// that size (or wider), the symbol centred in the room it is given.
class PaintedSymbol final : public PaintedPart
{
public:
    // width: the box's (the side when 0); alignment as the layout item of a
    // symbol view added with it.
    PaintedSymbol(QWidget &owner, const QString &symbol, int side, CardColor color, int width = 0,
                  Qt::Alignment alignment = {});

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);
    CardColor color() const { return m_color; }
    void setColor(CardColor color);
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }
    void paint(QPainter &painter, const ThemeManager &theme) const override;

    QSize sizeHint() const override;
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect &rect) override { m_rect = rect; }
    QRect geometry() const override { return m_rect; }
    bool isEmpty() const override { return !m_visible; }

private:
    void changed(bool resized);

    QPointer<QWidget> m_owner;
    QString m_symbol;
    int m_side;
    int m_width;
    CardColor m_color;
    bool m_visible = true;
    QRect m_rect;
};

// A plain widget that paints the parts added to it (in its own layout), and
// repaints on a theme change.
class PartsWidget final : public QWidget
{
public:
    explicit PartsWidget(ThemeManager &theme, QWidget *parent = nullptr);

    // Paints part too (the layout owns it).
    template<class Part>
    Part *paints(Part *part)
    {
        m_parts.push_back(part);
        return part;
    }
    // Paints none of them any more (their layout deletes them).
    void forgetParts() { m_parts.clear(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    std::vector<const PaintedPart *> m_parts;
};

} // namespace Pemrox
