/*
 * Edits the list of command prefixes held by the InteractiveCommandsManager. Adding, removing and
 * resetting only call the manager; the page changes when commandsChanged runs rebuildRows(), which
 * replaces all rows. Each row knows its position from that rebuild and hands it to
 * removeCommand(). Enter and the plus button share submitCommand(), and the text in the field
 * decides whether the button is enabled.
 */
#include "views/settings/InteractiveCLISettingsPage.h"

#include "platform/Blanks.h"
#include "shell/InteractiveCommandsManager.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SettingsPageHeader.h"
#include "views/settings/SettingsWidgets.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// One prefix: terminal symbol, the text, and the delete button, which shows
// fully (on red at 20 %) while the pointer is over the row.
class CommandRow final : public QWidget
{
public:
    // The row does not remove itself: onDelete changes the list, and the rebuild that follows
    // replaces the row.
    CommandRow(ThemeManager &theme, const QString &command, std::function<void()> onDelete, QWidget *parent)
        : QWidget(parent)
        , m_theme(&theme)
        , m_command(command)
    {
        setAttribute(Qt::WA_Hover);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(12);
        auto *symbol = new ThemedSymbol(theme, u"terminal"_qs, 12, CardColor::role(ThemeColorRole::muted), this);
        auto *symbolColumn = new QWidget(this);
        symbolColumn->setFixedWidth(20);
        auto *symbolLayout = new QHBoxLayout(symbolColumn);
        symbolLayout->setContentsMargins(0, 0, 0, 0);
        symbolLayout->addWidget(symbol, 0, Qt::AlignCenter);
        line->addWidget(symbolColumn);
        auto *text = makeSettingsLabel(theme, command, ThemeColorRole::text, monoCardFont(13), this);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1);
        // deleteStyle() reads m_hovered, which its initialiser has already set to false at this
        // point.
        m_delete = new StyledButton(theme, deleteStyle(), {}, u"xmark"_qs, this);
        m_delete->setFixedSize(24, 24);
        m_delete->setToolTip(u"Remove "_qs + command);
        m_delete->setAccessibleName(u"Remove "_qs + command);
        connect(m_delete, &QAbstractButton::clicked, this, std::move(onDelete));
        line->addWidget(m_delete);
        // The button takes over the effect; the pointer is kept so that setHovered() can change
        // the opacity.
        m_opacity = new QGraphicsOpacityEffect(m_delete);
        m_delete->setGraphicsEffect(m_opacity);
        // Uses both m_delete and m_opacity, so it cannot come earlier.
        setHovered(false);
        // The background is painted by hand from the theme and needs a repaint when the theme
        // changes.
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QString command() const { return m_command; }
    StyledButton *deleteButton() const { return m_delete; }

protected:
    // Moving onto the delete button does not count as leaving the row, since the button is its
    // child, so the highlight stays while the user aims for it.
    void enterEvent(QEnterEvent *) override { setHovered(true); }
    void leaveEvent(QEvent *) override { setHovered(false); }
    void paintEvent(QPaintEvent *) override
    {
        // With the theme manager gone the row draws no background.
        if (!m_theme)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintContinuousBox(p, QRectF(rect()), 8, withOpacity(m_theme->backgroundColor(), m_hovered ? 0.5 : 0.3),
                           Qt::transparent);
    }

private:
    // The radius is half of the 24 px button, which makes it round, and 24 - 7 - 7 leaves the 10
    // px for the symbol.
    ButtonStyle deleteStyle() const
    {
        ButtonStyle style;
        style.foreground = CardColor::role(ThemeColorRole::muted);
        style.fill = m_hovered ? CardColor::fixed(SystemColor::red, 0.2) : CardColor::clear();
        style.radius = 12;
        style.padding = QMargins(7, 7, 7, 7);
        style.symbolSide = 10;
        return style;
    }
    void setHovered(bool hovered)
    {
        // The flag goes first, because deleteStyle() and the next paint read it.
        m_hovered = hovered;
        m_delete->setStyle(deleteStyle());
        m_opacity->setOpacity(hovered ? 1.0 : 0.5);
        // Repaints the row's background, which goes between 30 % and 50 % opacity.
        update();
    }

    QPointer<ThemeManager> m_theme;
    QString m_command;
    StyledButton *m_delete;
    QGraphicsOpacityEffect *m_opacity;
    bool m_hovered = false;
};

} // namespace

// The theme manager and the command manager must be set in services; both are used without a
// check.
InteractiveCLISettingsPage::InteractiveCLISettingsPage(const SettingsServices &services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
{
    ThemeManager &theme = *services.themeManager;
    auto *stack = settingsPageColumn(this, u"Interactive CLI"_qs,
                                     u"Manage commands that require interactive input."_qs,
                                     u"apple.terminal"_qs, theme);

    auto *add = new QVBoxLayout;
    add->setSpacing(8);
    add->addWidget(makeSettingsLabel(theme, u"Add Command"_qs, ThemeColorRole::text, cardFont(14, QFont::DemiBold), this));
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(12);
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(u"Enter command prefix (e.g., npm init)"_qs);
    m_field->setFont(monoCardFont(14));
    m_field->setAccessibleName(u"Add Command"_qs);
    addRow->addWidget(m_field, 1);
    ButtonStyle plus;
    plus.foreground = CardColor::fixed(Qt::white);
    plus.fill = CardColor::role(ThemeColorRole::accent);
    // The button is 36 px wide, and 36 - 11 - 11 leaves the 14 px for the symbol.
    plus.padding = QMargins(11, 11, 11, 11);
    plus.symbolSide = 14;
    m_add = new StyledButton(theme, plus, {}, u"plus"_qs, this);
    m_add->setFixedSize(36, 36);
    m_add->setAccessibleName(u"Add"_qs);
    addRow->addWidget(m_add);
    add->addLayout(addRow);
    add->addWidget(makeSettingsLabel(theme, u"Press Enter to add, then continue typing to add more commands."_qs,
                                     ThemeColorRole::muted, cardFont(12), this));
    stack->addLayout(add);
    connect(m_field, &QLineEdit::returnPressed, this, &InteractiveCLISettingsPage::submitCommand);
    connect(m_add, &QAbstractButton::clicked, this, &InteractiveCLISettingsPage::submitCommand);
    // clear() in submitCommand() also sends textChanged, so the button is disabled again after
    // each added command.
    connect(m_field, &QLineEdit::textChanged, this, &InteractiveCLISettingsPage::updateAddButton);

    auto *list = new QVBoxLayout;
    list->setSpacing(12);
    auto *listHeader = new QHBoxLayout;
    m_count = makeSettingsLabel(theme, {}, ThemeColorRole::text, cardFont(14, QFont::DemiBold), this);
    listHeader->addWidget(m_count);
    listHeader->addStretch(1);
    ButtonStyle resetStyle;
    resetStyle.font = cardFont(12, QFont::Medium);
    resetStyle.foreground = CardColor::role(ThemeColorRole::muted, 0.8);
    resetStyle.padding = QMargins(0, 0, 0, 0);
    resetStyle.spacing = 4;
    m_reset = new StyledButton(theme, resetStyle, u"Reset to Defaults"_qs, u"arrow.counterclockwise"_qs, this);
    connect(m_reset, &QAbstractButton::clicked, this, &InteractiveCLISettingsPage::resetToDefaults);
    listHeader->addWidget(m_reset);
    list->addLayout(listHeader);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumHeight(listMaximumHeight);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *rowsHolder = new QWidget;
    rowsHolder->setAutoFillBackground(false);
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    // The stretch stays behind the rows, which are inserted before it, and keeps a short list at
    // the top.
    m_rows->addStretch(1);
    m_scroll->setWidget(rowsHolder);
    // Repeated on purpose: setWidget() turns the background fill on, which would cover the page
    // behind the rows.
    rowsHolder->setAutoFillBackground(false);
    list->addWidget(m_scroll);
    stack->addLayout(list);
    stack->addStretch(1);

    // The field gets finished colours rather than roles, so they are applied again after each
    // theme change.
    const auto fieldLook = [this] {
        ThemeManager &theme = *m_services.themeManager;
        applySettingsFieldLook(m_field, theme.textColor(), theme.backgroundColor(), withOpacity(theme.mutedColor(), 0.5),
                               QMargins(12, 10, 12, 10));
    };
    fieldLook();
    connect(&theme, &ThemeManager::appearanceChanged, this, fieldLook);
    connect(services.interactiveCommands, &InteractiveCommandsManager::commandsChanged, this,
            &InteractiveCLISettingsPage::rebuildRows);
    // commandsChanged reports later changes only, so the first rows are built by hand.
    rebuildRows();
    // The field starts empty without sending textChanged; this call sets the button to match.
    updateAddButton();
}

// Enter gets here even while the plus button is disabled, so blank input has to be turned away
// here too.
void InteractiveCLISettingsPage::submitCommand()
{
    const QString trimmed = trimBlanks(m_field->text());
    if (trimmed.isEmpty())
        return;
    m_services.interactiveCommands->addCommand(trimmed);
    m_field->clear();
    // After a click on the plus button the focus goes back to the field, so the next command can
    // be typed at once.
    m_field->setFocus(Qt::OtherFocusReason);
}

void InteractiveCLISettingsPage::removeCommand(int index)
{
    // Works on a copy and hands the whole list back, so the manager sees one change. An index
    // outside the list is ignored.
    QStringList commands = m_services.interactiveCommands->commands();
    if (index < 0 || index >= commands.size())
        return;
    commands.removeAt(index);
    m_services.interactiveCommands->setCommands(commands);
}

// Replaces the whole list, including prefixes the user added.
void InteractiveCLISettingsPage::resetToDefaults()
{
    m_services.interactiveCommands->setCommands(InteractiveCommandsManager::defaultCommands());
}

void InteractiveCLISettingsPage::rebuildRows()
{
    // A rebuild can be started by a click on a row's own delete button. Deleting that row at once
    // would destroy the sender while its signal is still running, so deletion waits for the event
    // loop.
    for (QWidget *row : std::as_const(m_rowWidgets))
        row->deleteLater();
    m_rowWidgets.clear();
    const QStringList &commands = m_services.interactiveCommands->commands();
    QWidget *holder = m_scroll->widget();
    for (int i = 0; i < commands.size(); ++i) {
        // Rows go by position, so two entries that differ only in case stay apart.
        auto *row = new CommandRow(*m_services.themeManager, commands.at(i), [this, i] { removeCommand(i); }, holder);
        // The captured index stays right because each change rebuilds all rows: after row 1 of
        // three is removed, the former row 2 is made anew with index 1.
        m_rows->insertWidget(i, row);
        m_rowWidgets.append(row);
    }
    m_count->setText(u"Commands (%1)"_qs.arg(commands.size()));
    // Rows that fit show without scrolling; more scroll inside the cap.
    holder->adjustSize();
    m_scroll->setMinimumHeight(std::min(listMaximumHeight, holder->sizeHint().height()));
}

// Uses the same test as submitCommand(), so the button is enabled exactly when a submit would add
// something.
void InteractiveCLISettingsPage::updateAddButton()
{
    m_add->setEnabled(!trimBlanks(m_field->text()).isEmpty());
}

QString InteractiveCLISettingsPage::countText() const
{
    return m_count->text();
}

QStringList InteractiveCLISettingsPage::shownCommands() const
{
    QStringList shown;
    // Reads the rows on the page rather than the manager's list. The cast holds because
    // rebuildRows() puts only CommandRow objects in m_rowWidgets.
    for (QWidget *row : m_rowWidgets)
        shown.append(static_cast<CommandRow *>(row)->command());
    return shown;
}

// Gives null for an index without a row. The button lives only until the next rebuild, so the
// pointer should not be kept.
QWidget *InteractiveCLISettingsPage::deleteButton(int index) const
{
    if (index < 0 || index >= m_rowWidgets.size())
        return nullptr;
    return static_cast<CommandRow *>(m_rowWidgets.at(index))->deleteButton();
}

} // namespace Pemrox
