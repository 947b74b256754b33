#pragma once

// Pieces the git cards share: path pieces, the file symbol tables, badges
// and the plain symbol and copy buttons; the kit's themed symbols come with it.

#include "views/kit/CardStyle.h"
#include "views/kit/ThemedSymbol.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QPainter;

namespace Pemrox {

class CardLabel;
class CopyFeedback;
class SymbolView;

// A file's symbol by its lower-cased extension (the diff file tree's table).
QString gitFileSymbol(const QString &name);
// The status card's: like gitFileSymbol, but an extension-less path that
// contains "/" is a folder.
QString gitStatusPathSymbol(const QString &path);

// Paints a symbol centred in box, over a background when it is not clear
// (radius < 0: a circle).
void paintSymbolBox(QPainter &painter, const QRectF &box, const QString &symbol, int side, const QColor &color,
                    const QColor &background, qreal radius, qreal dpr);

// A badge: an optional symbol and a text in one colour, padded, on a
// continuous rounded box of its own colour (clear: a plain label).
class GitBadge final : public QWidget
{
public:
    struct Look
    {
        int symbolSide = 10;
        QFont font;
        CardColor color;
        CardColor background = CardColor::clear();
        QMargins padding;
        qreal radius = 4;
        int spacing = 4;
    };

    GitBadge(ThemeManager &theme, const QString &symbol, const QString &text, Look look, QWidget *parent = nullptr);

    QString text() const;
    QString symbol() const;
    CardLabel *label() const { return m_label; }
    const Look &look() const { return m_look; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    Look m_look;
    SymbolView *m_symbol = nullptr;
    CardLabel *m_label = nullptr;
};

// A plain button that is one symbol in a card colour (no bezel), centred in
// its box (the symbol's side unless set), optionally over a filled circle
// (radius < 0) or rounded box.
class GitSymbolButton final : public QAbstractButton
{
    Q_OBJECT

public:
    GitSymbolButton(ThemeManager &theme, const QString &symbol, int side, CardColor color, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }
    CardColor color() const { return m_color; }
    void setColor(CardColor color);
    void setBackground(CardColor color, qreal radius);
    void setBox(QSize box);
    QSize sizeHint() const override { return m_box; }
    QSize minimumSizeHint() const override { return m_box; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_symbol;
    int m_side;
    CardColor m_color;
    CardColor m_background = CardColor::clear();
    qreal m_radius = 0;
    QSize m_box;
};

// A plain copy button of a list: an optional text, then "doc.on.doc" in
// muted, or "checkmark" in success while the card's shared feedback shows
// this button's value. Pressing copies the value through the feedback.
class GitCopyButton final : public QAbstractButton
{
    Q_OBJECT

public:
    GitCopyButton(ThemeManager &theme, CopyFeedback &feedback, const QString &value, int symbolSide,
                  QWidget *parent = nullptr);

    // A text before the symbol, in its font and colour, 4 points apart.
    void setLeadingText(const QString &text, const QFont &font, CardColor color);
    QString value() const { return m_value; }
    QString symbol() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QPointer<CopyFeedback> m_feedback;
    QString m_value;
    int m_side;
    QString m_text;
    QFont m_textFont;
    CardColor m_textColor;
};

// A footer button of the interactive cards: a text with an optional symbol
// before or after it, padded, on a continuous rounded box of its background.
// Disabled, it is drawn at half opacity.
class GitTextButton final : public QAbstractButton
{
    Q_OBJECT

public:
    struct Look
    {
        QFont font;
        CardColor foreground;
        CardColor background;
        QMargins padding;
        qreal radius = 6;
        QString symbol;
        int symbolSide = 10;
        bool symbolAfter = false;
        int spacing = 6;

        // The footer pair of the rebase cards: a quiet "Cancel" and the
        // accent button that goes on, with its symbol.
        static Look quiet();
        static Look onward(const QString &symbol, bool symbolAfter = false);
    };

    GitTextButton(ThemeManager &theme, const QString &text, Look look, QWidget *parent = nullptr);

    const Look &look() const { return m_look; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    Look m_look;
};

// A vertical scroll area as tall as its content up to a cap, then it scrolls.
class GitCappedScrollArea final : public QScrollArea
{
public:
    explicit GitCappedScrollArea(int cap, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_cap;
};

// A widget that paints a continuous rounded box of a card colour (and an
// optional outline) under its layout.
class GitTintedBox final : public QWidget
{
public:
    GitTintedBox(ThemeManager &theme, CardColor fill, qreal radius, CardColor outline = CardColor::clear(),
                 QWidget *parent = nullptr);
    void setFill(CardColor fill);
    CardColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    CardColor m_fill;
    qreal m_radius;
    CardColor m_outline;
};

// Cards whose header ends in a flexible space take the whole width of the
// row they sit in: followRowWidth keeps a card's size hint up to date with
// its parent's width, and the card's sizeHint() returns rowWideHint().
void followRowWidth(QWidget *card);
QSize rowWideHint(const QWidget *card, QSize natural);

// A horizontal layout without margins with the given spacing.
QHBoxLayout *gitRow(QWidget *owner, int spacing, QMargins margins = {});

} // namespace Pemrox
