/*
 * Lets the user switch translucency, pick a theme and override single colours. Edits go straight
 * to UserDefaults or the ThemeManager, and the widgets are then set from what is stored there:
 * appearanceChanged leads to refresh(), which moves the picker and updates each colour row, while
 * valueChanged updates the switch. A ThemeColorRow asks the manager for its colour whenever it
 * needs it, so a theme change needs no copying between rows.
 */
#include "views/settings/AppearanceSettingsPage.h"

#include "appearance/ColorHex.h"
#include "platform/UserDefaults.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SettingsPageHeader.h"
#include "views/settings/SettingsWidgets.h"

#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// The toggle row: sparkles tile, title over subtitle (and a note), the switch.
QWidget *makeToggleRow(ThemeManager &theme, const QString &title, const QString &subtitle, SwitchToggle *toggle,
                       CardLabel **note, QWidget *parent)
{
    // The row becomes the owner of the toggle and of the note; the caller keeps plain pointers to
    // both.
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(16);
    // The theme is captured by reference, so it has to outlive the row.
    auto *tile = new PaintedBox(
        [&theme](QPainter &p, const QRectF &rect) {
            paintContinuousBox(p, rect, 8, withOpacity(theme.accentColor(), 0.15), Qt::transparent);
        },
        row);
    tile->setFixedSize(40, 40);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new ThemedSymbol(theme, u"sparkles"_qs, 16, CardColor::role(ThemeColorRole::accent), tile),
                          0, Qt::AlignCenter);
    // The tile paints the accent colour itself and needs a repaint when it changes. qOverload<>()
    // picks the update() without arguments from its overloads.
    QObject::connect(&theme, &ThemeManager::appearanceChanged, tile, qOverload<>(&QWidget::update));
    line->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeSettingsLabel(theme, title, ThemeColorRole::text, cardFont(14, QFont::DemiBold), row));
    texts->addWidget(makeSettingsLabel(theme, subtitle, ThemeColorRole::muted, cardFont(12), row));
    *note = makeSettingsLabel(theme, {}, ThemeColorRole::warning, cardFont(11), row);
    (*note)->setWordWrap(true);
    (*note)->hide();
    // The caller receives the note through the out parameter and shows it when there is something
    // to say. While hidden it takes no room in the layout.
    texts->addWidget(*note);
    line->addLayout(texts, 1);
    // The switch arrives without a parent; from here on the row deletes it.
    toggle->setParent(row);
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

// The theme manager and the defaults are used without a check, so both must be set in services.
// The switch and the picker start without a parent and get one when their rows are built.
AppearanceSettingsPage::AppearanceSettingsPage(const SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_translucency(new SwitchToggle(*services.themeManager))
    , m_picker(new QComboBox)
{
    ThemeManager &theme = *m_services.themeManager;
    takeWheelOnlyWithFocus(m_picker);
    auto *stack = settingsPageColumn(this, u"Appearance"_qs,
                                     u"Adjust transparency, theme, and color palette overrides."_qs,
                                     u"paintbrush.fill"_qs, theme);

    // Transparency
    auto *transparency = new SettingsCard(theme, this);
    transparency->addRow(makeToggleRow(theme, u"Transparency"_qs, u"Enable glassmorphism and blur effects."_qs,
                                       m_translucency, &m_note, transparency));
    // Set before toggled is connected, so showing the stored state does not write it back. With
    // nothing stored, the switch is on.
    m_translucency->setChecked(m_services.defaults->boolValue(translucentKey, true));
    connect(m_translucency, &QAbstractButton::toggled, this,
            [this](bool on) { m_services.defaults->setValue(translucentKey, on); });
    // A missing callback counts as no compositor. This is asked once, when the page is built; the
    // switch stays usable and its choice is stored either way.
    if (!m_services.compositorRunning || !m_services.compositorRunning()) {
        m_note->setText(u"No compositor is running, and translucency needs one: the window stays opaque."_qs);
        m_note->show();
    }
    stack->addWidget(transparency);

    // Theme
    auto *themeCard = new SettingsCard(theme, this);
    auto *themeBody = new QWidget(themeCard);
    auto *themeStack = new QVBoxLayout(themeBody);
    themeStack->setContentsMargins(16, 16, 16, 16);
    themeStack->setSpacing(12);
    themeStack->addWidget(makeSettingsLabel(theme, u"Theme"_qs, ThemeColorRole::text, cardFont(14, QFont::DemiBold), themeBody));
    m_picker->setParent(themeBody);
    m_picker->setAccessibleName(u"Theme"_qs);
    m_picker->setMaximumWidth(240);
    m_picker->setFont(cardFont(13));
    // Each entry carries its enum value as data, so choosing and finding a theme do not depend on
    // the order of the list.
    for (TerminalTheme each : allTerminalThemes)
        m_picker->addItem(displayName(each), int(each));
    themeStack->addWidget(m_picker, 0, Qt::AlignLeft);
    themeCard->addRow(themeBody);
    // Picking asks for the change; the picker follows the theme once it is applied.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        // The activated signal comes from the user's choice only, so setCurrentIndex() in
        // refresh() does not lead back here.
        const auto chosen = TerminalTheme(m_picker->itemData(index).toInt());
        ThemeManager &manager = *m_services.themeManager;
        // With a chooseTheme callback, applying and saving are left to it; without one, both are
        // done here.
        if (m_services.chooseTheme) {
            m_services.chooseTheme(chosen);
        } else {
            manager.setCurrentTheme(chosen);
            manager.saveTheme();
        }
        // Puts the picker on the theme in force. If the callback has not applied the choice yet,
        // the picker goes back to the old theme until appearanceChanged arrives.
        refresh();
    });
    stack->addWidget(themeCard);

    // Theme colours
    auto *colors = new SettingsCard(theme, this);
    m_colorsCard = colors;
    auto *header = new QWidget(colors);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->addWidget(makeSettingsLabel(theme, u"Theme Colors"_qs, ThemeColorRole::text, cardFont(14, QFont::DemiBold), header));
    headerRow->addStretch(1);
    auto *reset = new StyledButton(theme, SecondaryButtonStyle(), u"Reset Colors"_qs, {}, header);
    m_reset = reset;
    // The theme is looked up at the click, so only the overrides of the theme then in use are
    // dropped. The rows are not refreshed here; they rely on appearanceChanged.
    connect(reset, &QAbstractButton::clicked, this,
            [this] { m_services.themeManager->resetOverrides(m_services.themeManager->currentTheme()); });
    headerRow->addWidget(reset);
    colors->addRow(header);
    for (ThemeColorRole role : allThemeColorRoles) {
        auto *row = new ThemeColorRow(theme, role, colors);
        colors->addRow(row);
        // Borrowed pointers for refresh() and colorRow(); the card is the parent of the rows.
        m_rows.push_back(row);
    }
    stack->addWidget(colors);
    stack->addStretch(1);

    connect(&theme, &ThemeManager::appearanceChanged, this, &AppearanceSettingsPage::refresh);
    // Keeps the switch right when the setting is changed from elsewhere.
    connect(m_services.defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == translucentKey) {
            // Without the blocker, setChecked() would send toggled and write the value just read
            // back to the defaults.
            const QSignalBlocker block(m_translucency);
            m_translucency->setChecked(m_services.defaults->boolValue(translucentKey, true));
        }
    });
    // Needs the filled picker and the finished rows, so it comes at the end.
    refresh();
}

// A theme that is not in the picker gives index -1, which leaves the picker with no selection.
void AppearanceSettingsPage::refresh()
{
    const int index = m_picker->findData(int(m_services.themeManager->currentTheme()));
    m_picker->setCurrentIndex(index);
    for (ThemeColorRow *row : m_rows)
        row->refresh();
}

QString AppearanceSettingsPage::translucencyNote() const
{
    // isHidden() tells whether the note itself was hidden. isVisible() would also be false while
    // the page is not on screen and would lose the text.
    return m_note && !m_note->isHidden() ? m_note->text() : QString();
}

ThemeColorRow *AppearanceSettingsPage::colorRow(ThemeColorRole role) const
{
    for (ThemeColorRow *row : m_rows)
        if (row->role() == role)
            return row;
    return nullptr;
}

int AppearanceSettingsPage::colorDividerCount() const
{
    // The cast holds because the constructor stores a SettingsCard in m_colorsCard.
    return static_cast<SettingsCard *>(m_colorsCard)->dividerCount();
}

// --- ThemeColorRow

ThemeColorRow::ThemeColorRow(ThemeManager &theme, ThemeColorRole role, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_role(role)
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(16);
    // The swatch asks for color() at each paint, so refresh() only has to request a repaint.
    m_swatch = new PaintedBox(
        [this](QPainter &p, const QRectF &rect) {
            paintContinuousBox(p, rect, 6, color(), withOpacity(Qt::white, 0.2));
        },
        this);
    m_swatch->setFixedSize(28, 28);
    line->addWidget(m_swatch, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeSettingsLabel(theme, displayName(role), ThemeColorRole::text, cardFont(13, QFont::Medium), this));
    m_hex = makeSettingsLabel(theme, {}, ThemeColorRole::muted, cardFont(11), this);
    texts->addWidget(m_hex);
    line->addLayout(texts, 1);
    // The colour well: the colour on a checkerboard-free rounded button.
    auto *well = new QPushButton(this);
    well->setAccessibleName(displayName(role) + u" colour"_qs);
    well->setCursor(Qt::PointingHandCursor);
    well->setFixedSize(44, 24);
    m_well = well;
    connect(well, &QPushButton::clicked, this, [this] { openColorDialog(); });
    line->addWidget(well, 0, Qt::AlignVCenter);
    // Writes to the hex label, the swatch and the well, so all three must exist.
    refresh();
}

// Gives an invalid colour once the theme manager is gone.
QColor ThemeColorRow::color() const
{
    if (!m_theme)
        return {};
    return m_theme->color(m_theme->currentTheme(), m_role);
}

QString ThemeColorRow::hexText() const
{
    return m_hex->text();
}

// Invalid colours are ignored. The row does not redraw itself here; the page refreshes it on
// appearanceChanged.
void ThemeColorRow::setColor(const QColor &color)
{
    if (m_theme && color.isValid())
        m_theme->setColorOverride(m_theme->currentTheme(), m_role, color);
}

// At most one dialog per row: a second click raises the open one and returns it. The call does not
// wait for a choice.
QColorDialog *ThemeColorRow::openColorDialog()
{
    if (m_dialog) {
        m_dialog->raise();
        return m_dialog;
    }
    auto *dialog = new QColorDialog(color(), window());
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    dialog->setWindowTitle(displayName(m_role));
    // Closing deletes the dialog, which also empties the QPointer m_dialog, so the next click
    // builds a new one with the current colour.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Sent when the dialog is accepted, so trying colours or cancelling stores nothing.
    connect(dialog, &QColorDialog::colorSelected, this, &ThemeColorRow::setColor);
    m_dialog = dialog;
    dialog->open();
    return dialog;
}

void ThemeColorRow::refresh()
{
    const QColor shown = color();
    m_hex->setText(u"#"_qs + ColorHex::toHex(shown));
    m_swatch->update();
    // The well is always a QPushButton, so the cast holds. HexArgb puts the opacity first, a form
    // Qt style sheets read: red with alpha 128 becomes "#80ff0000".
    static_cast<QPushButton *>(m_well)
        ->setStyleSheet(u"QPushButton { background: %1; border: 1px solid rgba(255,255,255,60); border-radius: 6px; }"_qs
                            .arg(shown.name(QColor::HexArgb)));
}

} // namespace Pemrox
