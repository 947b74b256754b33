#pragma once

#include "views/kit/CardStyle.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

namespace Pemrox {

class CardLabel;

// The look of a settings button: label font and colour, padding, the rounded
// fill behind it and how far it dims while pressed. No hover or disabled look
// of its own beyond dimming to half while disabled.
struct ButtonStyle
{
    QFont font = cardFont(14);
    CardColor foreground = CardColor::role(ThemeColorRole::text);
    CardColor fill = CardColor::clear();
    QMargins padding{20, 10, 20, 10};
    qreal radius = 8;
    qreal pressedOpacity = 1;
    int symbolSide = 12;
    int spacing = 6;
};

// White semibold text on the accent; 80 % while pressed.
struct PrimaryButtonStyle final : ButtonStyle
{
    PrimaryButtonStyle();
};

// Medium text in the text colour on nothing; 60 % while pressed.
struct SecondaryButtonStyle final : ButtonStyle
{
    SecondaryButtonStyle();
};

// A button drawn in a ButtonStyle: an optional symbol, then the text.
// Colours are resolved at paint, so a theme change recolours it.
class StyledButton final : public QAbstractButton
{
    Q_OBJECT

public:
    StyledButton(ThemeManager &theme, ButtonStyle style, const QString &text, const QString &symbol = {},
                 QWidget *parent = nullptr);

    const ButtonStyle &style() const { return m_style; }
    void setStyle(const ButtonStyle &style);
    QString symbol() const { return m_symbol; }
    // The opacity it is drawn at now (pressed, disabled or not).
    qreal drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    ButtonStyle m_style;
    QString m_symbol;
};

// A symbol of the icon map in a card colour, resolved at paint.
class ThemedSymbol final : public QWidget
{
    Q_OBJECT

public:
    ThemedSymbol(ThemeManager &theme, const QString &symbol, int side, CardColor color, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol);
    void setColor(CardColor color);
    QString symbol() const { return m_symbol; }
    CardColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QString m_symbol;
    int m_side;
    CardColor m_color;
};

// The sheet's surfaces, from the theme, so that its texts read on them with
// dark and light colours alike: the content column a step further from the
// text colour than the background, a card a step nearer, and the lines on
// them (outlines, dividers) in the text colour at 10 %.
QColor settingsContentColor(const ThemeManager &theme);
QColor settingsCardColor(const ThemeManager &theme);
QColor settingsLineColor(const ThemeManager &theme);

// The card that groups settings rows: radius 12 with continuous corners, the
// card colour with an outline, and a divider between rows (none after the last).
class SettingsCard final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsCard(ThemeManager &theme, QWidget *parent = nullptr);
    // Appends a row, with a divider before it unless it is the first.
    void addRow(QWidget *row);
    // A divider of its own (between a header and the rows, say).
    void addDivider();
    int rowCount() const { return m_rows; }
    int dividerCount() const { return m_dividers; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    QVBoxLayout *m_stack;
    int m_rows = 0;
    int m_dividers = 0;
};

// A one-point line in the sheet's line colour.
QWidget *makeSettingsDivider(ThemeManager &theme, QWidget *parent);

// A switch: a rounded track in the tint when on (grey when off) with a white
// knob. Checkable; clicking or Space flips it.
class SwitchToggle final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SwitchToggle(ThemeManager &theme, QWidget *parent = nullptr);
    void setTint(CardColor tint);

    QSize sizeHint() const override { return {40, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    CardColor m_tint = CardColor::role(ThemeColorRole::accent);
};

// Gives a text field the settings look: text colour, a rounded fill of
// radius 8 with a one-point outline, and the padding around the text.
void applySettingsFieldLook(QLineEdit *field, const QColor &text, const QColor &fill, const QColor &outline,
                            QMargins padding);

// A plain-text label in a card colour and font.
CardLabel *makeSettingsLabel(ThemeManager &theme, const QString &text, ThemeColorRole role, const QFont &font,
                             QWidget *parent);

// Lets a picker, slider or spin box take the mouse wheel only while it has
// the keyboard; otherwise the wheel scrolls the page under it. Clicking or
// tabbing gives it the keyboard, the wheel never does.
void takeWheelOnlyWithFocus(QWidget *control);

} // namespace Pemrox
