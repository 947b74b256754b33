#pragma once

#include "views/settings/SettingsServices.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class QComboBox;
class QColorDialog;

namespace Pemrox {

class CardLabel;
class SwitchToggle;
class ThemeColorRow;

// The "Appearance" page: the translucency switch (stored at once under
// appearance.translucentEnabled, which the window follows), the theme picker
// (through the app's theme transition) and one colour row per theme role for
// the current theme's overrides, with "Reset Colors". Keeps nothing of its own.
class AppearanceSettingsPage final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString translucentKey = QStringLiteral("appearance.translucentEnabled");

    explicit AppearanceSettingsPage(const SettingsServices &services, QWidget *parent = nullptr);

    SwitchToggle *translucencyToggle() const { return m_translucency; }
    // The note under the switch when no compositor runs; empty otherwise.
    QString translucencyNote() const;
    QComboBox *themePicker() const { return m_picker; }
    QWidget *resetColorsButton() const { return m_reset; }
    const std::vector<ThemeColorRow *> &colorRows() const { return m_rows; }
    ThemeColorRow *colorRow(ThemeColorRole role) const;
    int colorDividerCount() const;

private:
    void refresh();

    SettingsServices m_services;
    SwitchToggle *m_translucency;
    CardLabel *m_note = nullptr;
    QComboBox *m_picker;
    QWidget *m_reset;
    QWidget *m_colorsCard;
    std::vector<ThemeColorRow *> m_rows;
};

// One role of the current theme: swatch, name, "#" and the hex text, and a
// colour well that opens the colour dialog (opacity allowed). A colour taken
// there is stored as the theme's override for the role.
class ThemeColorRow final : public QWidget
{
    Q_OBJECT

public:
    ThemeColorRow(ThemeManager &theme, ThemeColorRole role, QWidget *parent = nullptr);

    ThemeColorRole role() const { return m_role; }
    // The override of the current theme, else its palette colour.
    QColor color() const;
    QString hexText() const;
    // Stores the colour as the current theme's override of this role.
    void setColor(const QColor &color);
    // Opens the colour dialog on the row's colour; taking a colour stores it.
    QColorDialog *openColorDialog();
    QWidget *colorWell() const { return m_well; }
    void refresh();

private:
    QPointer<ThemeManager> m_theme;
    ThemeColorRole m_role;
    QWidget *m_swatch;
    CardLabel *m_hex;
    QWidget *m_well;
    QPointer<QColorDialog> m_dialog;
};

} // namespace Pemrox
