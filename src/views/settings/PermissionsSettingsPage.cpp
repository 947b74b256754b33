/*
 * Builds the Permissions page, a card with one row per permission type, and the rows themselves. A
 * switch writes its permission to AppSettings, and the page answers the changed signal of
 * AppSettings by refreshing every row, so the switches follow changes made elsewhere too. The row
 * for running scripts has an extra section that shows the responsibility notice and the state of
 * the tool set-up, and it also refreshes when ToolSetUpStatus changes. The widgets hold no state
 * of their own: refresh reads settings and status anew each time.
 */
#include "views/settings/PermissionsSettingsPage.h"

#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SettingsPageHeader.h"
#include "views/settings/SettingsWidgets.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// Puts a symbol before an existing text widget. The returned layout has no owner yet; the caller
// must install it, as wrap does.
QHBoxLayout *symbolLine(ThemeManager &theme, const QString &symbol, int side, CardColor symbolColor, QWidget *text,
                        QWidget *parent)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new ThemedSymbol(theme, symbol, side, symbolColor, parent), 0, Qt::AlignVCenter);
    line->addWidget(text, 0, Qt::AlignVCenter);
    return line;
}

// Turns a layout into a widget so that a whole line can be shown or hidden with one call.
// Installing the layout also moves its widgets under the new one, so they are hidden along with
// it. The layout must not belong to another widget already.
QWidget *wrap(QLayout *layout, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setLayout(layout);
    return widget;
}

} // namespace

PermissionsSettingsPage::PermissionsSettingsPage(const SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    ThemeManager &theme = *services.themeManager;
    auto *stack = settingsPageColumn(this, u"Permissions"_qs,
                                     u"Control what actions the terminal can perform on your system."_qs,
                                     u"shield.fill"_qs, theme);
    auto *card = new SettingsCard(theme, this);
    // Kept so that dividerCount can ask the card later.
    m_card = card;
    // The order of allPermissionTypes is the order on the page. The pointers in m_rows are for
    // lookup and refreshing; the widgets belong to their Qt parents.
    for (PermissionType type : allPermissionTypes) {
        auto *row = new PermissionRow(type, *services.appSettings, theme, services.toolSetUp, card);
        card->addRow(row);
        m_rows.push_back(row);
    }
    stack->addWidget(card);

    // What the sandbox holds the scripts to, and what only the checks decide.
    auto *help = makeSettingsLabel(theme, sandboxHelpText, ThemeColorRole::muted, cardFont(12), this);
    help->setWordWrap(true);
    help->setObjectName(u"sandboxHelp"_qs);
    stack->addWidget(help);

    auto *warning = new PaintedBox(
        [](QPainter &p, const QRectF &rect) {
            paintContinuousBox(p, rect, 8, withOpacity(SystemColor::orange, 0.1), withOpacity(SystemColor::orange, 0.3));
        },
        this);
    auto *warningRow = new QHBoxLayout(warning);
    warningRow->setContentsMargins(16, 16, 16, 16);
    warningRow->setSpacing(12);
    warningRow->addWidget(new ThemedSymbol(theme, u"exclamationmark.triangle.fill"_qs, 16,
                                           CardColor::fixed(SystemColor::orange), warning),
                          0, Qt::AlignVCenter);
    auto *warningText = makeSettingsLabel(
        theme, u"Enabling destructive permissions like 'Delete Files' can result in data loss. Use with caution."_qs,
        ThemeColorRole::muted, cardFont(13), warning);
    warningText->setWordWrap(true);
    warningRow->addWidget(warningText, 1);
    stack->addWidget(warning);
    stack->addStretch(1);

    // One connection serves all rows, because the signal is handled without regard to which
    // setting changed. Refreshing an unchanged row is harmless, as its switch is touched only when
    // it differs from the setting.
    connect(services.appSettings, &AppSettings::changed, this, [this] {
        for (PermissionRow *row : m_rows)
            row->refresh();
    });
}

// Searches the rows for the type and gives null if no row has it. Inside the loop, the name row
// means the variable and not this method.
PermissionRow *PermissionsSettingsPage::row(PermissionType type) const
{
    for (PermissionRow *row : m_rows)
        if (row->type() == type)
            return row;
    return nullptr;
}

int PermissionsSettingsPage::dividerCount() const
{
    // The cast holds because the constructor stored a SettingsCard in m_card.
    return static_cast<SettingsCard *>(m_card)->dividerCount();
}

// --- PermissionRow

PermissionRow::Texts PermissionRow::texts(PermissionType type)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // permission type without texts. The empty result after the switch covers values outside the
    // enum.
    switch (type) {
    case PermissionType::createFilesOrFolders:
        return {u"Create Files or Folders"_qs, u"Allow creating new files and directories"_qs, u"doc.badge.plus"_qs};
    case PermissionType::deleteFilesOrFolders:
        return {u"Delete Files or Folders"_qs, u"Allow deleting files and directories"_qs, u"trash"_qs};
    case PermissionType::overwriteFilesOrFolders:
        return {u"Overwrite Files or Folders"_qs, u"Allow overwriting existing files"_qs,
                u"arrow.triangle.2.circlepath"_qs};
    case PermissionType::installPackages:
        return {u"Install Packages"_qs, u"Allow installing packages via npm, brew, etc."_qs, u"shippingbox"_qs};
    case PermissionType::executeScripts:
        return {u"Execute Scripts"_qs, u"Allow executing shell scripts and commands"_qs, u"terminal"_qs};
    case PermissionType::network:
        return {u"Network Access"_qs, u"Allow network requests, browser automation, translation APIs"_qs,
                u"network"_qs};
    case PermissionType::showHiddenFiles:
        return {u"Show Hidden Files"_qs, u"Show hidden files in file suggestions"_qs, u"eye"_qs};
    }
    return {};
}

// Builds the row, connects the switch, and calls refresh last to load the stored values. The
// switch is made without a parent in the initialiser list, as the widget that holds it exists only
// later. toolSetUp may be null; the set-up section then shows its notice but no progress, error or
// result.
PermissionRow::PermissionRow(PermissionType type, AppSettings &settings, ThemeManager &theme,
                             ToolSetUpStatus *toolSetUp, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_settings(&settings)
    , m_theme(&theme)
    , m_toolSetUp(toolSetUp)
    , m_toggle(new SwitchToggle(theme))
{
    // This call must stay above the local layout named texts, which hides the function from its
    // declaration onwards.
    const Texts text = texts(type);
    const bool deleting = type == PermissionType::deleteFilesOrFolders;
    // Deleting is marked in a fixed red, while the other rows follow the theme's accent colour.
    const CardColor tint = deleting ? CardColor::fixed(SystemColor::red) : CardColor::role(ThemeColorRole::accent);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *main = new QWidget(this);
    auto *line = new QHBoxLayout(main);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(16);
    auto *tile = new PaintedBox(
        [this, tint](QPainter &p, const QRectF &rect) {
            if (m_theme)
                paintContinuousBox(p, rect, 8, withOpacity(tint.resolve(*m_theme), 0.2), Qt::transparent);
        },
        main);
    tile->setFixedSize(40, 40);
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new ThemedSymbol(theme, text.icon, 16, tint, tile), 0, Qt::AlignCenter);
    // update() has several overloads, so the one without arguments has to be named for the
    // connection.
    connect(&theme, &ThemeManager::appearanceChanged, tile, qOverload<>(&QWidget::update));
    line->addWidget(tile, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeSettingsLabel(theme, text.title, ThemeColorRole::text, cardFont(14, QFont::DemiBold), main));
    auto *description = makeSettingsLabel(theme, text.description, ThemeColorRole::muted, cardFont(12), main);
    description->setWordWrap(true);
    texts->addWidget(description);
    line->addLayout(texts, 1);
    m_toggle->setParent(main);
    m_toggle->setAccessibleName(text.title);
    line->addWidget(m_toggle, 0, Qt::AlignVCenter);
    stack->addWidget(main);
    // Fires for a click and for any setChecked call that changes the state. refresh therefore
    // blocks the signal while it loads a stored value, or it would write that value back.
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_settings)
            m_settings->setPermission(m_type, on);
    });

    // Only this type gets the section. In the other rows m_setUp stays null, and refresh and
    // isSetUpShown use that to leave the section's widgets alone.
    if (type == PermissionType::executeScripts) {
        m_setUp = new QWidget(this);
        auto *section = new QVBoxLayout(m_setUp);
        section->setContentsMargins(16, 0, 16, 12);
        section->setSpacing(12);
        auto *notice = new QVBoxLayout;
        notice->setSpacing(8);
        notice->addWidget(makeSettingsLabel(theme, u"By enabling this permission, you accept full responsibility for:"_qs,
                                            ThemeColorRole::text, cardFont(11, QFont::Medium), m_setUp));
        auto *bullets = new QVBoxLayout;
        bullets->setContentsMargins(8, 0, 0, 0);
        bullets->setSpacing(4);
        for (const QString &bullet : {u"Shell commands and scripts executed on your system"_qs,
                                      u"Additional packages that may be required for certain operations"_qs,
                                      u"Any changes made to your system by executed commands"_qs}) {
            auto *bulletLine = new QHBoxLayout;
            bulletLine->setSpacing(6);
            bulletLine->addWidget(makeSettingsLabel(theme, u"•"_qs, ThemeColorRole::muted, cardFont(10), m_setUp), 0,
                                  Qt::AlignTop);
            auto *bulletText = makeSettingsLabel(theme, bullet, ThemeColorRole::muted, cardFont(11), m_setUp);
            bulletText->setWordWrap(true);
            bulletLine->addWidget(bulletText, 1);
            bullets->addLayout(bulletLine);
        }
        notice->addLayout(bullets);
        auto *liability = makeSettingsLabel(
            theme,
            u"Pemrox and its developers are not liable for any damage, data loss, or system changes resulting from script execution."_qs,
            ThemeColorRole::muted, cardFont(10), m_setUp);
        liability->setWordWrap(true);
        liability->setContentsMargins(0, 4, 0, 0);
        notice->addWidget(liability);
        section->addLayout(notice);

        // While the set-up runs: a divider, the busy line and its Cancel.
        m_progress = new QWidget(m_setUp);
        auto *progressStack = new QVBoxLayout(m_progress);
        progressStack->setContentsMargins(0, 0, 0, 0);
        progressStack->setSpacing(12);
        progressStack->addWidget(makeSettingsDivider(theme, m_progress));
        auto *busy = new QHBoxLayout;
        busy->setSpacing(8);
        auto *spinner = new QProgressBar(m_progress);
        // Equal limits of 0 make QProgressBar show a busy indicator instead of a percentage, as
        // the set-up reports no amount of progress here.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 6);
        busy->addWidget(spinner, 0, Qt::AlignVCenter);
        busy->addWidget(makeSettingsLabel(theme, u"Setting up..."_qs, ThemeColorRole::muted, cardFont(11), m_progress));
        busy->addStretch(1);
        ButtonStyle cancelStyle;
        cancelStyle.font = cardFont(10, QFont::Medium);
        cancelStyle.foreground = CardColor::fixed(SystemColor::red);
        cancelStyle.padding = QMargins(0, 0, 0, 0);
        auto *cancel = new StyledButton(theme, cancelStyle, u"Cancel"_qs, {}, m_progress);
        m_cancel = cancel;
        // Only asks for the cancellation. The busy line stays until the status reports a change
        // and refresh finds that nothing is being installed.
        connect(cancel, &QAbstractButton::clicked, this, [this] {
            if (m_toolSetUp)
                m_toolSetUp->cancelInstallation();
        });
        busy->addWidget(cancel);
        progressStack->addLayout(busy);
        section->addWidget(m_progress);

        m_error = makeSettingsLabel(theme, {}, ThemeColorRole::text, cardFont(11), m_setUp);
        m_error->setColor(CardColor::fixed(SystemColor::orange));
        m_error->setWordWrap(true);
        // The label is kept in m_error for its text and the wrapped line in m_errorLine for its
        // visibility, so the symbol disappears along with the message.
        m_errorLine = wrap(symbolLine(theme, u"exclamationmark.triangle.fill"_qs, 12, CardColor::fixed(SystemColor::orange),
                                      m_error, m_setUp),
                           m_setUp);
        section->addWidget(m_errorLine);
        m_installed = wrap(symbolLine(theme, u"checkmark.circle.fill"_qs, 12, CardColor::fixed(SystemColor::green),
                                      makeSettingsLabel(theme, u"Extensions installed"_qs, ThemeColorRole::muted,
                                                        cardFont(11), m_setUp),
                                      m_setUp),
                           m_setUp);
        section->addWidget(m_installed);
        stack->addWidget(m_setUp);
        // The status can change without any setting changing, so the page's own connection is not
        // enough for this row.
        if (m_toolSetUp)
            connect(m_toolSetUp, &ToolSetUpStatus::changed, this, &PermissionRow::refresh);
    }
    // Has to come after the section is built, because it decides which parts of it are visible.
    refresh();
}

// Gives the tile's base colour at full strength; the tile itself is painted with it at 20 %. Red
// also stands in when there is no theme to ask.
QColor PermissionRow::tileColor() const
{
    if (m_type == PermissionType::deleteFilesOrFolders || !m_theme)
        return SystemColor::red;
    return m_theme->accentColor();
}

bool PermissionRow::isSetUpShown() const
{
    // Asks whether the section itself was hidden, not whether it is on screen, so the answer holds
    // before the window is shown.
    return m_setUp && !m_setUp->isHidden();
}

// Lists the status lines from top to bottom, leaving out the notice. The early return matters
// twice: rows without a section have no status widgets to ask, and a hidden section must give an
// empty list even if its lines are not hidden themselves.
QStringList PermissionRow::setUpLines() const
{
    QStringList lines;
    if (!isSetUpShown())
        return lines;
    if (!m_progress->isHidden())
        lines.append(u"Setting up..."_qs);
    if (!m_errorLine->isHidden())
        lines.append(m_error->text());
    if (!m_installed->isHidden())
        lines.append(u"Extensions installed"_qs);
    return lines;
}

// Brings the switch and the set-up section in line with the settings and the tool status. It can
// be called as often as needed, and does nothing if the settings are gone.
void PermissionRow::refresh()
{
    if (!m_settings)
        return;
    const bool on = m_settings->permission(m_type);
    if (m_toggle->isChecked() != on) {
        // The blocker lasts until the end of this block, so setChecked emits no toggled signal and
        // the value just read is not stored again.
        const QSignalBlocker block(m_toggle);
        m_toggle->setChecked(on);
    }
    if (!m_setUp)
        return;
    // The notice and status appear only while the permission is on; turning it off hides the
    // section but does not cancel a running set-up.
    m_setUp->setVisible(on);
    const bool installing = m_toolSetUp && m_toolSetUp->isInstalling();
    // Without a status object there is no error, which hides the error line just as a status
    // without an error does.
    const auto error = m_toolSetUp ? m_toolSetUp->installationError() : std::nullopt;
    m_progress->setVisible(installing);
    m_errorLine->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // Progress and "Extensions installed" exclude each other, but an error can stand beside
    // either. With two tools installed and a set-up running, only the busy line shows; once it
    // ends without an error, only the installed line does.
    m_installed->setVisible(!installing && m_toolSetUp && !m_toolSetUp->installedTools().isEmpty());
}

} // namespace Pemrox
