/*
 * Shows the permissions of one record as a card of clickable rows that paint themselves. The
 * constructor builds the fixed parts once, and applyRecord() then fills in the path and makes a
 * new row for each item, both at the start and on every setRecord(). A row click goes through
 * openSettings() to the PermissionManager, whose answer decides whether the instruction line
 * shows. The refresh button asks the same manager for fresh statuses and then runs a slash command
 * on the tab, leaving this card's own record alone.
 */
#include "views/system/PermissionsView.h"

#include "appearance/IconMap.h"
#include "terminal/TerminalViewModel.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// One permission row: the status circle, title and description, the badge.
class PermissionRow final : public QAbstractButton
{
public:
    // Takes its own copy of the item, so the row doesn't depend on the record's list staying as it
    // was.
    PermissionRow(ThemeManager &theme, PermissionStatusItem item, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(&theme)
        , m_item(std::move(item))
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; without it the underMouse()
        // tint in paintEvent() could stick or come late.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Reads m_item because item has been moved from by now. The title is kept as the button's
        // text, which paintEvent() draws and assistive tools can read.
        setText(permissionTitle(m_item.type));
        setAccessibleDescription(m_item.description);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    // The height is binding, since the vertical policy is Fixed; 420 is just a preferred width. 52
    // is the 32 circle plus the 10 that paintEvent() leaves above and below.
    QSize sizeHint() const override { return {420, 52}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // m_theme turns null if the theme manager is destroyed before the row; nothing is drawn
        // then.
        if (!m_theme)
            return;
        const ThemeManager &theme = *m_theme;
        const PermissionBadge badge = permissionBadge(m_item.status);
        const QColor status = theme.color(badge.color);
        // The circle, the badge fill and the badge outline are all the status colour at different
        // opacities, so a new badge colour needs no other change here.
        const auto tinted = [&](qreal opacity) {
            QColor c = status;
            c.setAlphaF(opacity);
            return c;
        };
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QColor hover = Qt::white;
            hover.setAlphaF(0.03);
            painter.fillRect(rect(), hover);
        }
        const QRect content = rect().adjusted(12, 10, -12, -10);
        const QRectF circle(content.left(), content.center().y() - 16, 32, 32);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tinted(0.15));
        painter.drawEllipse(circle);
        painter.drawPixmap(QPointF(circle.center().x() - 7, circle.center().y() - 7),
                           IconMap::pixmap(m_item.icon, status, QSize(14, 14), devicePixelRatioF()));

        painter.setFont(monoCardFont(10, QFont::Bold));
        const QFontMetrics badgeMetrics(painter.font());
        // Text, a gap of 6, the symbol of 10 and a padding of 8 on either side. A text 50 wide
        // gives a badge of 82; badgeText then takes 8 off the left and 24 off the right, which
        // leaves exactly 50 again.
        const int badgeWidth = badgeMetrics.horizontalAdvance(badge.text) + 6 + 10 + 16;
        const QRectF badgeBox(content.right() - badgeWidth, content.center().y() - (badgeMetrics.height() + 8) / 2.0,
                              badgeWidth, badgeMetrics.height() + 8);
        paintContinuousBox(painter, badgeBox, 4, tinted(0.1), tinted(0.3));
        painter.setPen(status);
        const QRectF badgeText = badgeBox.adjusted(8, 0, -8 - 16, 0);
        painter.drawText(badgeText, Qt::AlignLeft | Qt::AlignVCenter, badge.text);
        // The symbol starts 18 before the right edge and the text ends 24 before it, which gives
        // the gap of 6 counted in badgeWidth.
        painter.drawPixmap(QPointF(badgeBox.right() - 8 - 10, badgeBox.center().y() - 5),
                           IconMap::pixmap(badge.symbol, status, QSize(10, 10), devicePixelRatioF()));

        // The texts get what is left between circle and badge, less 16 on each side. The circle
        // ends at 44, so they start at 60.
        const QRect texts(int(circle.right()) + 16, content.top(), int(badgeBox.left() - circle.right()) - 32,
                          content.height());
        painter.setFont(cardFont(13, QFont::Medium));
        // Measured after the title font is set, because the description is placed below it by this
        // height plus 2.
        const int titleHeight = painter.fontMetrics().height();
        painter.setPen(theme.textColor());
        painter.drawText(QRect(texts.left(), texts.top(), texts.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        painter.setFont(cardFont(11));
        painter.setPen(theme.mutedColor());
        // A description too long for the row ends in an ellipsis, so it can't run under the badge.
        painter.drawText(QRect(texts.left(), texts.top() + titleHeight + 2, texts.width(), painter.fontMetrics().height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(m_item.description, Qt::ElideRight, texts.width()));
    }

private:
    QPointer<ThemeManager> m_theme;
    PermissionStatusItem m_item;
};

// There is no default label, so a compiler can warn when an enumerator is added. A value outside
// the list gives nullopt, on which openSettings() does nothing.
std::optional<PermissionPane> paneOf(PermissionRequestType type)
{
    switch (type) {
    case PermissionRequestType::screenRecording: return PermissionPane::screenRecording;
    case PermissionRequestType::camera: return PermissionPane::camera;
    case PermissionRequestType::microphone: return PermissionPane::microphone;
    case PermissionRequestType::accessibility: return PermissionPane::accessibility;
    }
    return std::nullopt;
}

} // namespace

// paintEvent() asks for this at each paint, so the text, symbol and colour of a badge come from
// one place and can't disagree.
PermissionBadge permissionBadge(const QString &status)
{
    if (status == u"authorized")
        return {u"GRANTED"_qs, u"checkmark"_qs, ThemeColorRole::success};
    if (status == u"denied")
        return {u"DENIED"_qs, u"xmark"_qs, ThemeColorRole::error};
    return {u"PENDING"_qs, u"exclamationmark"_qs, ThemeColorRole::warning};
}

QString permissionTitle(PermissionRequestType type)
{
    switch (type) {
    case PermissionRequestType::screenRecording: return u"Screen Recording"_qs;
    case PermissionRequestType::camera: return u"Camera Access"_qs;
    case PermissionRequestType::microphone: return u"Microphone Access"_qs;
    case PermissionRequestType::accessibility: return u"Accessibility"_qs;
    }
    return {};
}

// The manager is held through a QPointer and may go away first, but actions is kept as a reference
// and must outlive the card.
PermissionsView::PermissionsView(const PermissionRequestData &data, CardActions &actions, PermissionManager &statuses,
                                 QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_actions(actions)
    , m_statuses(&statuses)
{
    ThemeManager &theme = actions.themeManager();
    CardFrameStyle style;
    style.radius = 12;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outline = CardColor::role(ThemeColorRole::accent, 0.1);
    style.outerPadding = QMargins(0, 8, 0, 8);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(16);

    auto *title = new QHBoxLayout;
    title->setSpacing(12);
    title->setContentsMargins(0, 0, 0, 8);
    auto *shield = new SymbolView(u"shield.lefthalf.filled"_qs, 20);
    shield->setColor(theme.accentColor());
    // This symbol is given a finished colour, not a role as the labels are, so it has to be set
    // again after a theme change. The shield as context object ends the connection when it is
    // deleted.
    connect(&theme, &ThemeManager::appearanceChanged, shield, [shield, &theme] { shield->setColor(theme.accentColor()); });
    title->addWidget(shield);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new CardLabel(theme, u"System Permissions"_qs, CardColor::role(ThemeColorRole::text),
                                    cardFont(15, QFont::Bold)));
    m_path = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::muted), cardFont(11));
    titles->addWidget(m_path);
    title->addLayout(titles);
    title->addStretch(1);
    m_refresh = new CardButton(theme, u"arrow.clockwise"_qs, QString());
    m_refresh->setForeground(CardColor::role(ThemeColorRole::secondary));
    m_refresh->setBackground(CardColor::clear());
    m_refresh->setToolTip(u"Refresh Status"_qs);
    connect(m_refresh, &QAbstractButton::clicked, this, &PermissionsView::refresh);
    title->addWidget(m_refresh);
    stack->addLayout(title);

    // Has no parent yet; adding it to the frame's body layout below gives it one. It is the parent
    // of the rows that applyRecord() makes.
    m_list = new QWidget;
    auto *listFrame = new CardFrame(theme, [] {
        CardFrameStyle s;
        s.radius = 8;
        s.fill = CardColor::role(ThemeColorRole::background, 0.3);
        s.outline = CardColor::role(ThemeColorRole::muted, 0.15);
        s.outerPadding = QMargins();
        return s;
    }());
    auto *rowsLayout = new QVBoxLayout(m_list);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(1);
    listFrame->body()->addWidget(m_list);
    m_listFrame = listFrame;
    stack->addWidget(listFrame);

    auto *hint = new QHBoxLayout;
    hint->setSpacing(8);
    hint->setContentsMargins(0, 4, 0, 0);
    auto *info = new SymbolView(u"info.circle"_qs, 12);
    info->setColor(theme.mutedColor());
    connect(&theme, &ThemeManager::appearanceChanged, info, [info, &theme] { info->setColor(theme.mutedColor()); });
    hint->addWidget(info);
    hint->addWidget(new CardLabel(theme, u"Click on a permission to open its settings."_qs,
                                  CardColor::role(ThemeColorRole::muted), cardFont(11)));
    hint->addStretch(1);
    stack->addLayout(hint);
    m_instruction = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::warning), cardFont(11));
    m_instruction->setWordWrap(true);
    m_instruction->hide();
    stack->addWidget(m_instruction);

    frame->body()->addWidget(body);
    // Has to come last: it writes to m_path, m_list and m_listFrame, which are created above.
    applyRecord();
}

// Rebuilds the rows but leaves the instruction line as it was, so a hint from an earlier click
// stays.
void PermissionsView::setRecord(const PermissionRequestData &data)
{
    m_data = data;
    applyRecord();
}

// Drops all rows and makes new ones instead of updating them in place. The old buttons are deleted
// at once, so pointers taken earlier from rows() are no longer valid. Deleting a widget also takes
// it out of the layout.
void PermissionsView::applyRecord()
{
    m_path->setText(m_data.workspacePath);
    qDeleteAll(m_rows);
    m_rows.clear();
    ThemeManager &theme = m_actions.themeManager();
    // as_const keeps the loop from detaching the shared list and copying it.
    for (const PermissionStatusItem &item : std::as_const(m_data.permissions)) {
        auto *row = new PermissionRow(theme, item, m_list);
        // The type is captured by value, because item is a reference that is gone by the time of a
        // click.
        connect(row, &QAbstractButton::clicked, this, [this, type = item.type] { openSettings(type); });
        m_list->layout()->addWidget(row);
        m_rows << row;
    }
    // With no permissions the whole frame is hidden, so no empty outlined box is left.
    m_listFrame->setVisible(!m_rows.isEmpty());
}

QAbstractButton *PermissionsView::refreshButton() const
{
    return m_refresh;
}

QString PermissionsView::instructionText() const
{
    return m_instruction->text();
}

// Asks isHidden() and not isVisible(), so the answer is right even while the card itself isn't on
// screen. The text alone wouldn't tell, as it can be set while the line is hidden.
bool PermissionsView::showsInstruction() const
{
    return !m_instruction->isHidden();
}

// The manager is asked to refresh before the command starts. Each half works alone: without a
// manager the command still runs, and without a tab or a handler the statuses are still refreshed.
void PermissionsView::refresh()
{
    if (m_statuses)
        m_statuses->refreshPermissions();
    TerminalViewModel *tab = m_actions.viewModel();
    if (!tab || !tab->slashCommandHandler)
        return;
    // A run without a command entry: the refresh writes no echo of its own.
    const QString line = u"/permission"_qs;
    tab->slashCommandHandler(*tab, tab->beginRun(QString(), line), line);
}

void PermissionsView::openSettings(PermissionRequestType type)
{
    const auto pane = paneOf(type);
    if (!pane || !m_statuses)
        return;
    const SettingsOpening opening = m_statuses->openSystemSettings(*pane);
    m_instruction->setText(opening.instructions);
    // Shown just when the settings page didn't start and there is something to say. A later click
    // that does start it hides the hint of an earlier one.
    m_instruction->setVisible(!opening.started && !opening.instructions.isEmpty());
}

} // namespace Pemrox
