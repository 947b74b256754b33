#pragma once

#include "views/kit/CardStyle.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace Pemrox {

class PaintedSymbol;
class PaintedText;

// The look of a card's frame. The defaults are the common card: radius 8
// with continuous corners, black at 30 % inside, a 1-point outline of the
// accent at 30 %, 8 points outside left and right and 4 above and below, the
// header band on the accent at 10 % and a footer band on black at 20 %.
struct CardFrameStyle
{
    qreal radius = 8;
    CardColor fill = CardColor::fixed(Qt::black, 0.3);
    CardColor outline = CardColor::role(ThemeColorRole::accent, 0.3);
    QMargins outerPadding{8, 4, 8, 4};
    CardColor headerBand = CardColor::role(ThemeColorRole::accent, 0.1);
    CardColor footerBand = CardColor::fixed(Qt::black, 0.2);

    // The frame with every tint taken from one role (outline 30 %, header 10 %).
    static CardFrameStyle tinted(ThemeColorRole role);
};

// The frame of a card: a vertical stack without spacing of an optional
// header band, the body and an optional footer band, painted on the
// continuous rounded rectangle of its style. Colours are resolved at every
// paint and the frame repaints on a theme change. A card puts one frame in
// itself with fill() and adds its parts to body().
class CardFrame final : public QWidget
{
    Q_OBJECT

public:
    explicit CardFrame(ThemeManager &theme, CardFrameStyle style = {}, QWidget *parent = nullptr);

    // A frame that fills owner (which gets a layout without margins).
    static CardFrame *fill(QWidget *owner, ThemeManager &theme, CardFrameStyle style = {});

    ThemeManager &theme() const { return *m_theme; }
    const CardFrameStyle &style() const { return m_style; }
    void setStyle(const CardFrameStyle &style);

    // The band at the top (takes ownership; replaces an earlier one).
    void setHeader(QWidget *header);
    QWidget *header() const { return m_header; }
    // The body's layout: padding 0, spacing 0; the card sets its own.
    QVBoxLayout *body() const { return m_body; }
    // The band at the bottom (footer or action bar).
    void setFooter(QWidget *footer);
    QWidget *footer() const { return m_footer; }
    // Another child painted as a band of its own colour, clipped to the frame.
    void addBand(QWidget *child, CardColor color);

    // The inside of the frame (the rectangle that is painted).
    QRectF cardRect() const;

Q_SIGNALS:
    // After the theme changed and the frame repainted.
    void themeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    CardFrameStyle m_style;
    QVBoxLayout *m_stack;
    QVBoxLayout *m_body;
    QWidget *m_header = nullptr;
    QWidget *m_footer = nullptr;
    std::vector<std::pair<QPointer<QWidget>, CardColor>> m_bands;
};

// A plain-text label whose colour is a card colour, kept up to date on
// theme changes. Not selectable unless the card says so.
class CardLabel final : public QLabel
{
    Q_OBJECT

public:
    CardLabel(ThemeManager &theme, const QString &text, CardColor color = CardColor::role(ThemeColorRole::text),
              const QFont &font = cardFont(13), QWidget *parent = nullptr);

    void setColor(CardColor color);
    CardColor color() const { return m_color; }
    // The colour shown now.
    QColor resolvedColor() const;
    // One line shortened with "…" where it does not fit (Qt::ElideNone: the
    // label's own width, the default).
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColor();

    QPointer<ThemeManager> m_theme;
    CardColor m_color;
    Qt::TextElideMode m_elide = Qt::ElideNone;
};

// The header of a card: symbol, title and optional subtitle, a flexible
// space, then the trailing items (buttons, badges, counts). Padding 12 left
// and right and 8 above and below; the symbol in the accent colour, the title
// in 13-point semibold text colour, the subtitle 11-point muted. Its band is
// painted by the frame it is set on. The symbol and titles are painted by the
// header itself; titleLabel() makes the title a label (for a card that
// changes its look) from then on.
class CardHeader final : public QWidget
{
    Q_OBJECT

public:
    CardHeader(ThemeManager &theme, const QString &symbol, const QString &title, QWidget *parent = nullptr);
    ~CardHeader() override;

    void setSymbol(const QString &symbol);
    QString symbol() const;
    void setSymbolColor(CardColor color);
    void setTitle(const QString &title);
    QString title() const;
    CardLabel *titleLabel() const;
    // An empty subtitle hides it.
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;
    // Appends an item at the trailing end (the header takes ownership).
    void addTrailing(QWidget *item);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    PaintedSymbol *m_symbol;
    mutable PaintedText *m_titleText; // null once the title is a label
    mutable CardLabel *m_title = nullptr;
    PaintedText *m_subtitle = nullptr;
    QHBoxLayout *m_row;
    QVBoxLayout *m_titles;
};

} // namespace Pemrox
