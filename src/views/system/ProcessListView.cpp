/*
 * Shows processes or network connections as a selectable list in a card and passes the selected
 * one on to the tab's process actions. The first item of the record decides the mode, from which
 * applyRecord() sets the columns, width and texts; paintRow() then draws the rows the list asks
 * for. Clicks and keys both move m_selected through setSelectedIndex(). Keys arrive through a
 * handler registered with the focus manager in claimKeyboard(), not through Qt's own focus, and
 * the claim has to be given back before the card goes away.
 */
#include "views/system/ProcessListView.h"

#include "appearance/IconMap.h"
#include "system/ProcessActions.h"
#include "system/ProcessTabActions.h"
#include "terminal/TerminalViewModel.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/FocusRing.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"
#include "views/transcript/CardActions.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// Each cell draws its text 8 in from its edges (as the header does); the
// leading column makes the first text start 12 in from the row's edge.
constexpr int leadingInset = 4;
constexpr int cellInset = 8;
// Room kept free at the right end of a row for the kill badge, both in the content widths and
// where paintRow() cuts the connection name.
constexpr int badgeWidth = 96;
// Wide enough for two ports after the symbol.
constexpr int portsWidth = 120;

// Column 0 is the untitled inset, so cell n of rowCells() belongs to column n + 1 here. The order
// must match the connection branch of rowCells().
const QList<LazyListView::Column> &networkColumns()
{
    static const QList<LazyListView::Column> columns{{QString(), leadingInset},  {u"COMMAND"_qs, 100},
                                                     {u"PID"_qs, 60},            {u"USER"_qs, 80},
                                                     {u"TYPE"_qs, 50},           {u"NODE"_qs, 50},
                                                     {u"NAME"_qs, 0}};
    return columns;
}

// Must keep the order of the process branch of rowCells(). CPU and MEM are right-aligned here so
// that their titles line up with the cells, which paintRow() aligns itself.
const QList<LazyListView::Column> &processColumns()
{
    static const QList<LazyListView::Column> columns{
        {QString(), leadingInset},         {u"PID"_qs, 60},
        {u"NAME"_qs, 140},                 {u"CPU"_qs, 70, Qt::AlignRight},
        {u"MEM"_qs, 70, Qt::AlignRight},   {u"PORTS"_qs, portsWidth},
        {QString(), 0}};
    return columns;
}

// One decimal, with a point whatever the locale: 12.34 becomes "12.3%".
QString cpuText(double cpu)
{
    return QString::asprintf("%.1f%%", cpu);
}

// A missing list and an empty one both give an empty text, which paintRow() takes as the sign to
// leave out the symbol too.
QString portsText(const ProcessDisplayItem &item)
{
    return item.ports && !item.ports->isEmpty() ? item.ports->join(u", "_qs) : QString();
}

// The texts of a row's cells, in column order (the leading column excluded).
QStringList rowCells(const ProcessDisplayItem &item)
{
    // Chosen for each item by whether it has connection info, as in paintRow(), which indexes
    // these cells by position: six for a connection, five for a process. A missing user, type or
    // node shows as "-".
    if (item.connectionInfo)
        return {item.name,
                item.pid,
                item.user.value_or(u"-"_qs),
                item.type.value_or(u"-"_qs),
                item.node.value_or(u"-"_qs),
                *item.connectionInfo};
    return {item.pid, shortProcessName(item.name), cpuText(item.cpuUsage), QString::number(item.memoryMB) + u"MB"_qs,
            portsText(item)};
}

QString badgeText(const ProcessDisplayItem &item)
{
    return item.connectionInfo ? u"Enter to kill"_qs : u"⏎ kill"_qs;
}

// Elides with the painter's current font, so the caller has to set the font first. A cell 60 wide
// leaves 44 for the text.
void drawCell(QPainter &painter, const QRect &cell, const QString &text, const QColor &color,
              Qt::Alignment alignment = Qt::AlignLeft, Qt::TextElideMode elide = Qt::ElideRight)
{
    const QRect inner = cell.adjusted(cellInset, 0, -cellInset, 0);
    painter.setPen(color);
    painter.drawText(inner, int(alignment | Qt::AlignVCenter),
                     painter.fontMetrics().elidedText(text, elide, inner.width()));
}

} // namespace

// The limits belong to the lower step: exactly 80 is still the warning colour, and exactly 10 the
// success colour.
ThemeColorRole processCpuColor(double cpuUsage)
{
    if (cpuUsage > 80)
        return ThemeColorRole::error;
    if (cpuUsage > 40)
        return ThemeColorRole::warning;
    if (cpuUsage > 10)
        return ThemeColorRole::orange;
    return ThemeColorRole::success;
}

// An empty optional equals no text, so a missing type falls through to the muted colour without a
// check of its own. connectionNodeColor() relies on the same.
ThemeColorRole connectionTypeColor(const std::optional<QString> &type)
{
    if (type == u"IPv4")
        return ThemeColorRole::info;
    if (type == u"IPv6")
        return ThemeColorRole::purple;
    return ThemeColorRole::muted;
}

ThemeColorRole connectionNodeColor(const std::optional<QString> &node)
{
    if (node == u"TCP")
        return ThemeColorRole::success;
    if (node == u"UDP")
        return ThemeColorRole::warning;
    return ThemeColorRole::muted;
}

ProcessListView::ProcessListView(const QList<ProcessDisplayItem> &processes, CardActions &actions,
                                 FocusManager &focus, QWidget *parent)
    : RecordCard(parent)
    , m_processes(processes)
    , m_actions(actions)
    , m_focus(&focus)
{
    // Keys come from the focus manager while this card holds the keyboard.
    setFocusPolicy(Qt::NoFocus);
    // The order matters: applyRecord() and applyFocus() write to widgets that build() creates, and
    // the signal is connected once they exist.
    build();
    applyRecord();
    applyFocus();
    connect(&focus, &FocusManager::currentFocusChanged, this, &ProcessListView::applyFocus);
}

void ProcessListView::build()
{
    ThemeManager &theme = m_actions.themeManager();
    m_frame = CardFrame::fill(this, theme);
    m_header = new CardHeader(theme, QString(), QString());
    m_count = new CardLabel(theme, QString(), CardColor::role(ThemeColorRole::muted), cardFont(11));
    m_header->addTrailing(m_count);
    m_frame->setHeader(m_header);

    m_list = new LazyListView(theme);
    // The list refuses Qt focus like the card does, so clicking a row doesn't move it there; the
    // row handler below claims the keys from the focus manager instead.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setRowHeight(rowHeight);
    // Integer division, so the limit is a number of whole rows.
    m_list->setMaximumVisibleRows(maximumListHeight / rowHeight);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        paintRow(painter, row, rect, state.hovered);
    });
    // A click on the row already selected changes nothing in setSelectedIndex() but still claims
    // the keyboard. Activating a row does what Enter does for the selected one.
    connect(m_list, &LazyListView::rowClicked, this, [this](qsizetype row) {
        setSelectedIndex(row);
        claimKeyboard();
    });
    connect(m_list, &LazyListView::rowActivated, this, [this](qsizetype row) {
        setSelectedIndex(row);
        showActionsForSelection();
    });
    m_frame->body()->addWidget(m_list);

    m_footer = new QWidget;
    auto *lines = new QVBoxLayout(m_footer);
    lines->setContentsMargins(12, 8, 12, 8);
    lines->setSpacing(6);
    auto *hints = new QHBoxLayout;
    hints->setSpacing(16);
    hints->addWidget(new KeyBadge(theme, u"↑↓"_qs, u"Navigate"_qs));
    hints->addWidget(new KeyBadge(theme, u"Enter"_qs, u"Kill process"_qs));
    hints->addWidget(new KeyBadge(theme, u"Esc"_qs, u"Continue typing"_qs));
    hints->addStretch(1);
    m_focusedMark = new QWidget;
    auto *focusedRow = new QHBoxLayout(m_focusedMark);
    focusedRow->setContentsMargins(0, 0, 0, 0);
    focusedRow->setSpacing(4);
    auto *dot = new PaintedBox([theme = &theme](QPainter &painter, const QRectF &rect) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme->accentColor());
        // Drawn half a pixel in on each side, so the smoothed edge isn't cut off by the 6 by 6
        // widget.
        painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    });
    dot->setFixedSize(6, 6);
    focusedRow->addWidget(dot);
    focusedRow->addWidget(new CardLabel(theme, u"Focused"_qs, CardColor::role(ThemeColorRole::accent), cardFont(10)));
    hints->addWidget(m_focusedMark);
    lines->addLayout(hints);
    QFont italic = cardFont(10);
    italic.setItalic(true);
    lines->addWidget(new CardLabel(theme, u"Press Esc to return to command input"_qs,
                                   CardColor::role(ThemeColorRole::muted, 0.7), italic));
    m_frame->setFooter(m_footer);

    auto *ring = new FocusRing(theme, m_frame, [this] { return m_frame->cardRect(); });
    connect(m_focus, &FocusManager::currentFocusChanged, ring,
            [this, ring] { ring->setRing(CardColor::role(ThemeColorRole::accent), isFocused() ? 2 : 0); });
    // The signal reports changes only, so the first state is set by hand.
    ring->setRing(CardColor::role(ThemeColorRole::accent), isFocused() ? 2 : 0);
}

// The selection is kept by position, not by process: after a new record the same index may be
// another process.
void ProcessListView::setRecord(const QList<ProcessDisplayItem> &processes)
{
    m_processes = processes;
    applyRecord();
}

// Runs for the first record and each later one. The mode may change between them, so symbol,
// title, columns and width are all set again.
void ProcessListView::applyRecord()
{
    const bool network = isNetworkMode();
    m_header->setSymbol(network ? u"network"_qs : u"bolt.horizontal.circle.fill"_qs);
    m_header->setTitle(titleText());
    m_count->setText(countText());
    m_list->setColumns(network ? networkColumns() : processColumns());
    // Adds up to 590 for connections and 560 for processes. The 150 is the least width paintRow()
    // gives the connection name; the column widths repeat those of the column lists and have to
    // change with them.
    m_list->setContentWidth(network ? leadingInset + 100 + 60 + 80 + 50 + 50 + 150 + badgeWidth
                                    : leadingInset + 60 + 140 + 70 + 70 + portsWidth + badgeWidth);
    m_list->setRowCount(m_processes.size());
    // Keeps the selection inside the new list: index 5 with three items left becomes 2. The inner
    // max stops the upper bound from being -1 for an empty list, which std::clamp doesn't allow;
    // m_selected is then 0 although there is no row, so the list is told -1.
    m_selected = std::clamp<qsizetype>(m_selected, 0, std::max<qsizetype>(0, m_processes.size() - 1));
    m_list->setCurrentRow(m_processes.isEmpty() ? -1 : m_selected);
    // New contents can come with the same row count and the same current row, so the repaint is
    // asked for outright.
    m_list->viewport()->update();
    updateGeometry();
}

// Looks at the first item alone, and an empty list counts as processes.
bool ProcessListView::isNetworkMode() const
{
    return !m_processes.isEmpty() && m_processes.front().connectionInfo.has_value();
}

bool ProcessListView::isFocused() const
{
    return m_focus && m_focus->isHeldBy(FocusableComponent::processList(), this);
}

// The handler captures this, so the manager must not keep it longer than the card lives; the
// destructor sees to that.
void ProcessListView::claimKeyboard()
{
    if (m_focus)
        m_focus->setFocus(FocusableComponent::processList(),
                          [this](const QKeyEvent &event) { return handleProcessListKey(event); }, this);
}

bool ProcessListView::popupOpen() const
{
    const TerminalViewModel *tab = m_actions.viewModel();
    return tab && tab->showSuggestions();
}

// An index outside the list is ignored, so Up on the first row and Down on the last stay put
// instead of wrapping round.
void ProcessListView::setSelectedIndex(qsizetype index)
{
    if (index < 0 || index >= m_processes.size() || index == m_selected)
        return;
    m_selected = index;
    m_list->setCurrentRow(index);
    centreOnRow(index);
}

// Scrolls so that the row sits in the middle of the space below the header, as far as the scroll
// range allows. With rows 30 high and 300 visible, row 10 gives 300 - 135 = 165, while row 2 gives
// -75 and is held at the minimum.
void ProcessListView::centreOnRow(qsizetype row)
{
    QScrollBar *bar = m_list->verticalScrollBar();
    const int visible = m_list->viewport()->height() - m_list->headerHeight();
    const int target = std::clamp(int(row * rowHeight - (visible - rowHeight) / 2), bar->minimum(), bar->maximum());
    // Nobody would see the movement on a card that isn't visible, so it jumps.
    if (!isVisible()) {
        bar->setValue(target);
        return;
    }
    // No start value is set, so it runs from where the bar stands. It belongs to the bar and
    // deletes itself when done, so nothing has to keep the pointer.
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(150);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returns true when the key is used up here and false when it is to go on. While suggestions are
// open every key is passed on, but the card keeps its claim.
bool ProcessListView::handleProcessListKey(const QKeyEvent &event)
{
    if (popupOpen())
        return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        showActionsForSelection();
        return true;
    case Qt::Key_Escape:
        releaseKeyboardFocus();
        return true;
    case Qt::Key_Down:
        setSelectedIndex(m_selected + 1);
        return true;
    case Qt::Key_Up:
        setSelectedIndex(m_selected - 1);
        return true;
    default:
        // A lone modifier stays with the list (Shift+Down moves it); any other
        // key goes back to the input bar, typed text included.
        if (!FocusManager::isModifierKey(event.key()))
            releaseKeyboardFocus();
        return false;
    }
}

// Ends nothing by itself: it hands the selected item to the tab's hook. The range check is needed
// for an empty list, where m_selected is 0. Without a tab, its actions or the hook, nothing
// happens.
void ProcessListView::showActionsForSelection()
{
    if (m_selected < 0 || m_selected >= m_processes.size())
        return;
    TerminalViewModel *tab = m_actions.viewModel();
    if (!tab)
        return;
    if (ProcessTabActions *actions = ProcessTabActions::find(*tab); actions && actions->processActionSuggestions)
        actions->processActionSuggestions(*tab, m_processes.at(m_selected));
}

void ProcessListView::releaseKeyboardFocus()
{
    if (m_focus)
        m_focus->releaseToInput();
}

void ProcessListView::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    if (m_claimedOnce)
        return;
    // Set before the timer starts, so showing the card again never schedules a second claim.
    m_claimedOnce = true;
    // Only while the input bar is untouched: a key typed since the command
    // started belongs to the line, and another card the user chose keeps it.
    QTimer::singleShot(focusClaimDelayMs, this, [this] {
        // Tab and entry are looked up when the timer fires, not when it is set, as they may have
        // changed meanwhile. If the card is deleted first, the timer's context object cancels the
        // call.
        const TerminalViewModel *tab = m_actions.viewModel();
        const HistoryEntry *entry = tab ? tab->session().entry(entryId()) : nullptr;
        // Milliseconds, so 12.345 s becomes 12345; without an entry it is 0.
        const qint64 written = entry ? qint64(entry->timestamp.secondsSince1970() * 1000) : 0;
        // isFirstAutoClaim() comes last, so it is asked only when all other conditions allow the
        // claim.
        if (m_focus && isVisible() && m_focus->mayClaimOnAppear(written) && m_focus->isFirstAutoClaim(entryId()))
            claimKeyboard();
    });
}

void ProcessListView::mousePressEvent(QMouseEvent *event)
{
    // A press that reaches the card itself takes the keyboard but leaves the selection alone.
    claimKeyboard();
    RecordCard::mousePressEvent(event);
}

void ProcessListView::hideEvent(QHideEvent *event)
{
    // A spontaneous hide comes from the window system, for example when the window is minimised,
    // and keeps the claim. When the program hides the card, the keys go back to the input bar.
    if (!event->spontaneous() && isFocused())
        releaseKeyboardFocus();
    RecordCard::hideEvent(event);
}

ProcessListView::~ProcessListView()
{
    // isFocused() is true only with a live manager, so m_focus needs no check of its own.
    if (isFocused())
        m_focus->releaseToInput();
}

// The outline is cleared while the focus ring from build() is drawn, so the two don't show
// together. The style is read, changed and written back to keep its other settings.
void ProcessListView::applyFocus()
{
    if (m_focusedMark)
        m_focusedMark->setVisible(isFocused());
    CardFrameStyle style = m_frame->style();
    style.outline = isFocused() ? CardColor::clear() : CardColor::role(ThemeColorRole::accent, 0.3);
    m_frame->setStyle(style);
}

// Reads m_processes without a range check, so the list's row count has to match it; applyRecord()
// sets it for each new record. Selection wins over hover.
void ProcessListView::paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool hovered) const
{
    const ThemeManager &theme = m_actions.themeManager();
    const ProcessDisplayItem &item = m_processes.at(row);
    const bool selected = row == m_selected;
    if (selected)
        painter.fillRect(rect, CardColor::role(ThemeColorRole::accent, 0.2).resolve(theme));
    else if (hovered)
        painter.fillRect(rect, CardColor::fixed(Qt::white, 0.05).resolve(theme));

    const QFont mono = monoCardFont(12);
    painter.setFont(mono);
    const QStringList cells = rowCells(item);
    const auto cellRect = [&](int column) { return m_list->columnRect(column + 1, rect); };
    if (item.connectionInfo) {
        drawCell(painter, cellRect(0), cells[0], theme.textColor());
        drawCell(painter, cellRect(1), cells[1], theme.accentColor());
        drawCell(painter, cellRect(2), cells[2], theme.mutedColor());
        drawCell(painter, cellRect(3), cells[3], theme.color(connectionTypeColor(item.type)));
        drawCell(painter, cellRect(4), cells[4], theme.color(connectionNodeColor(item.node)));
        // The name runs to the end of the row, or stops 96 short of it when the badge is there. In
        // a network list it keeps at least 150: with its left at 344, a selected row ending at 700
        // cuts it at 604, while one ending at 500 lets it go on to 494. It is elided in the middle
        // so both ends stay readable.
        QRect name = cellRect(5);
        if (isNetworkMode())
            name.setRight(std::max(name.left() + 150, rect.right() - (selected ? badgeWidth : 0)));
        else
            name.setRight(rect.right() - (selected ? badgeWidth : 0));
        drawCell(painter, name, cells[5], theme.textColor(), Qt::AlignLeft, Qt::ElideMiddle);
    } else {
        drawCell(painter, cellRect(0), cells[0], theme.accentColor());
        drawCell(painter, cellRect(1), cells[1], theme.textColor());
        // Uses the same insets as drawCell(), so the dot can be placed from the right-aligned
        // text: 4 before it and 6 wide. A text 35 wide puts the dot's left 45 from the inner edge.
        const QRect cpu = cellRect(2).adjusted(cellInset, 0, -cellInset, 0);
        const int textWidth = painter.fontMetrics().horizontalAdvance(cells[2]);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(processCpuColor(item.cpuUsage)));
        painter.drawEllipse(QRectF(cpu.right() - textWidth - 4 - 6, cpu.center().y() - 2.5, 6, 6));
        drawCell(painter, cellRect(2), cells[2], theme.textColor(), Qt::AlignRight);
        drawCell(painter, cellRect(3), cells[3], theme.mutedColor(), Qt::AlignRight);
        if (!cells[4].isEmpty()) {
            const QRect ports = cellRect(4).adjusted(cellInset, 0, 0, 0);
            const int side = 11;
            painter.drawPixmap(ports.left(), ports.center().y() - side / 2,
                               IconMap::pixmap(u"network"_qs, theme.infoColor(), QSize(side, side),
                                               painter.device()->devicePixelRatioF()));
            // The text starts 15 after the symbol's left edge, 11 for the symbol and 4 for the
            // gap. drawCell() adds its inset of 8 again, so just 7 is added here.
            drawCell(painter, ports.adjusted(side + 4 - cellInset, 0, 0, 0), cells[4], theme.infoColor());
        }
    }
    // Drawn last, because it changes the painter's font. A text 50 wide makes a box of 62, which
    // with the 12 to the edge fits into the 96 kept free.
    if (selected) {
        painter.setFont(cardFont(9, QFont::Medium));
        const QString badge = badgeText(item);
        const QSize size(painter.fontMetrics().horizontalAdvance(badge) + 12, painter.fontMetrics().height() + 4);
        const QRectF box(rect.right() - 12 - size.width(), rect.center().y() - size.height() / 2.0, size.width(),
                         size.height());
        paintContinuousBox(painter, box, 4, CardColor::fixed(Qt::white, 0.1).resolve(theme), Qt::transparent);
        painter.setPen(theme.mutedColor());
        painter.drawText(box, Qt::AlignCenter, badge);
    }
}

QString ProcessListView::titleText() const
{
    return isNetworkMode() ? u"Network Connections"_qs : u"Active Processes"_qs;
}

QString ProcessListView::countText() const
{
    return QString::number(m_processes.size()) + (isNetworkMode() ? u" connections"_qs : u" processes"_qs);
}

// Skips untitled columns, so the inset and the process list's last column don't appear.
QStringList ProcessListView::columnTitles() const
{
    QStringList titles;
    for (const auto &column : isNetworkMode() ? networkColumns() : processColumns())
        if (!column.title.isEmpty())
            titles << column.title;
    return titles;
}

// Gives the full texts, not the elided ones on screen, and the badge text as an extra last entry
// for the selected row. A row outside the list gives an empty list.
QStringList ProcessListView::cellTexts(qsizetype row) const
{
    if (row < 0 || row >= m_processes.size())
        return {};
    QStringList texts = rowCells(m_processes.at(row));
    if (row == m_selected)
        texts << badgeText(m_processes.at(row));
    return texts;
}

QStringList ProcessListView::footerTexts() const
{
    QStringList texts;
    for (const KeyBadge *badge : m_footer->findChildren<KeyBadge *>())
        texts << badge->keyText() << badge->meaning();
    // isHidden() tells whether the mark was switched off, even if the card isn't on screen.
    if (!m_focusedMark->isHidden())
        texts << u"Focused"_qs;
    // Direct children only: the "Focused" label sits inside m_focusedMark and would otherwise be
    // listed whether or not the mark shows.
    for (const CardLabel *label : m_footer->findChildren<CardLabel *>(QString(), Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

} // namespace Pemrox
