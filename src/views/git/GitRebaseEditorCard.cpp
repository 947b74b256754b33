/*
 * Shows a rebase plan as painted rows, lets the user change each commit's action and hands the
 * plan on at Start. The card owns the plan in m_data; the list keeps a row count, geometry and
 * press state, and reads the entries from the card when it paints. A click on a chip goes from the
 * list to the card's menu, whose choice changes m_data and has that row repainted. Later slices of
 * the plan must be in m_data before the list gets the new count, and a Start pressed before the
 * last slice waits for it.
 */
#include "views/git/GitRebaseEditorCard.h"

#include "views/ai/AIBannerViews.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace Pemrox {

// The switch has no default, so a compiler can warn about an action added without a case; the last
// return covers a value outside the enumerators.
ThemeColorRole rebaseActionRole(RebaseAction action)
{
    switch (action) {
    case RebaseAction::pick:
        return ThemeColorRole::success;
    case RebaseAction::reword:
        return ThemeColorRole::info;
    case RebaseAction::edit:
        return ThemeColorRole::warning;
    case RebaseAction::squash:
        return ThemeColorRole::purple;
    case RebaseAction::fixup:
        return ThemeColorRole::orange;
    case RebaseAction::drop:
        return ThemeColorRole::error;
    }
    return ThemeColorRole::success;
}

QString rebaseActionSymbol(RebaseAction action)
{
    switch (action) {
    case RebaseAction::pick:
        return u"checkmark.circle"_qs;
    case RebaseAction::reword:
        return u"pencil"_qs;
    case RebaseAction::edit:
        return u"pause.circle"_qs;
    case RebaseAction::squash:
        return u"arrow.collapse.vertical"_qs;
    case RebaseAction::fixup:
        return u"arrow.up.to.line"_qs;
    case RebaseAction::drop:
        return u"xmark.circle"_qs;
    }
    return {};
}

namespace {

QString actionText(RebaseAction action)
{
    const std::string_view text = enumText(action);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

namespace {

constexpr QMarginsF pillPadding(6, 2, 6, 2);
// A row's padding and the space between its parts.
constexpr QMargins rowPadding(8, 4, 8, 4);
constexpr int rowSpacing = 8;
constexpr int chipWidth = 70;

QFont chipFont()
{
    return monoCardFont(9, QFont::Bold);
}

int chipHeight()
{
    return QFontMetrics(chipFont()).height() + 6;
}

QSize pillSizeOf(const QString &hash)
{
    // With no painter the call only measures. toSize rounds to the nearest pixel, so a width of
    // 40.4 would become 40; the extra pixel makes it 41 and keeps the clip in paintRow from
    // cutting the pill's edge.
    return paintPill(nullptr, {0, 0}, hash, monoCardFont(11), {}, {}, pillPadding, 4).size().toSize() + QSize(1, 0);
}

// The height of every row, measured on a plan's first entry.
int rowHeightOf(const RebaseEntry &first)
{
    const int subject = QFontMetrics(rebaseSubjectFont(first.action)).height();
    // One height serves every row, which lets the list find a row by division. A chip of 17, a
    // pill of 19 and a subject of 15 pixels give 19 + 4 + 4 = 27.
    return std::max({chipHeight(), pillSizeOf(first.shortHash).height(), subject}) + rowPadding.top()
           + rowPadding.bottom();
}

// The chip in a row of that height, in the row's coordinates: centred in the row.
QRect chipIn(int rowHeight)
{
    // Painting and hit testing both take the chip from here, so they agree. In a row of 27 pixels,
    // 19 are left inside the padding and a chip of 17 starts at 4 + 1 = 5.
    const int inside = rowHeight - rowPadding.top() - rowPadding.bottom();
    const int chip = chipHeight();
    return {rowPadding.left(), rowPadding.top() + (inside - chip) / 2, chipWidth, chip};
}

// The chip at the origin: the action in upper case and a chevron, on the
// action's colour, stronger while pressed.
void paintChip(QPainter &painter, QSize size, RebaseAction action, bool down, const ThemeManager &theme,
               qreal pixelRatio)
{
    const QColor color = theme.color(rebaseActionRole(action));
    QColor fill = color;
    fill.setAlphaF(down ? 0.3f : 0.15f);
    QColor outline = color;
    outline.setAlphaF(0.3f);
    paintContinuousBox(painter, QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 4, fill, outline);
    const QFont font = chipFont();
    const QString text = actionText(action).toUpper();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const int chevron = 7;
    // The text, a gap of 4 and the chevron are centred as one block: for a text 40 wide in a chip
    // of 70, x is (70 - 40 - 4 - 7) / 2 = 9 and the chevron lands at 53.
    int x = (size.width() - textWidth - 4 - chevron) / 2;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, 0, textWidth + 1, size.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    x += textWidth + 4;
    painter.drawPixmap(x, (size.height() - chevron) / 2, cachedSymbol(u"chevron.down"_qs, color, chevron, pixelRatio));
}

// One row at the origin: its box, then the chip, the hash pill and the
// subject, laid out as a row of them would be (each centred in the row's
// height, the subject taking the rest of its width and cut with "…").
void paintRow(QPainter &painter, QSize size, const RebaseEntry &entry, bool chipDown, const ThemeManager &theme,
              qreal pixelRatio)
{
    const QRect row(QPoint(0, 0), size);
    // In two halves: the blend of the whole row's edges would be split over
    // the thread pool, which costs more than it saves.
    // Each half is clipped where the whole box would be: half a pixel in.
    const QRectF box = QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5);
    // The halves meet without overlapping, so the translucent fill is not laid twice: at a height
    // of 24 they span 0.5 to 12 and 12 to 23.5.
    const qreal half = size.height() / 2;
    for (const QRectF &part : {QRectF(box.left(), box.top(), box.width(), half - box.top()),
                               QRectF(box.left(), half, box.width(), box.bottom() - half)})
        paintContinuousBox(painter, row, 6, QColor(255, 255, 255, 8), Qt::transparent, part);
    const QRect inside = row.marginsRemoved(rowPadding);
    const QRect chip = chipIn(size.height());
    painter.save();
    painter.translate(chip.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), chip.size()), Qt::IntersectClip);
    paintChip(painter, chip.size(), entry.action, chipDown, theme, pixelRatio);
    painter.restore();

    const QSize pillSize = pillSizeOf(entry.shortHash);
    // QRect::right() is the last pixel inside, hence the + 1: the chip covers 8 to 77, so the pill
    // starts at 77 + 1 + 8 = 86.
    const QRect pill(QPoint(chip.right() + 1 + rowSpacing, inside.top() + (inside.height() - pillSize.height()) / 2),
                     pillSize);
    painter.save();
    painter.setClipRect(pill, Qt::IntersectClip);
    paintPill(&painter, pill.topLeft(), entry.shortHash, monoCardFont(11), theme.color(ThemeColorRole::accent),
              CardColor::role(ThemeColorRole::accent, 0.1).resolve(theme), pillPadding, 4);
    painter.restore();

    const int subjectLeft = pill.right() + 1 + rowSpacing;
    // In a narrow card the pill can reach past the row's right padding; the width then stops at 0
    // instead of going negative.
    const QRect area(subjectLeft, inside.top(), std::max(0, inside.right() + 1 - subjectLeft), inside.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(area, Qt::IntersectClip);
    painter.setFont(rebaseSubjectFont(entry.action));
    painter.setPen(rebaseSubjectColor(entry.action).resolve(theme));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(painter.font()).elidedText(entry.message, Qt::ElideRight, area.width()));
    painter.restore();
}

} // namespace

QFont rebaseSubjectFont(RebaseAction action)
{
    QFont font = cardFont(12);
    font.setStrikeOut(action == RebaseAction::drop);
    return font;
}

CardColor rebaseSubjectColor(RebaseAction action)
{
    return CardColor::role(action == RebaseAction::drop ? ThemeColorRole::muted : ThemeColorRole::text);
}

// The card makes the list in its own constructor, so this code may use only what the card has
// already set, such as theme().
RebaseEntryList::RebaseEntryList(GitRebaseEditorCard &card, int rowHeight, int heightCap)
    : m_card(card)
    , m_rowHeight(std::max(1, rowHeight))
    , m_cap(heightCap)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true); // the pointing hand over a chip
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&card.theme(), &ThemeManager::appearanceChanged, viewport(), qOverload<>(&QWidget::update));
}

void RebaseEntryList::setRowCount(qsizetype count)
{
    // Taken before the count changes, so the layout is asked again only when the hint really
    // moves; a list already at its cap grows without that.
    const int height = sizeHint().height();
    const qsizetype before = std::exchange(m_count, std::max<qsizetype>(0, count));
    updateScrollBar();
    if (sizeHint().height() != height)
        updateGeometry();
    // Only rows that come in on screen need a paint.
    const qsizetype first = std::min(before, m_count);
    if (first < m_count && rowRect(first).top() < viewport()->height())
        viewport()->update();
}

qint64 RebaseEntryList::contentHeight() const
{
    if (m_count == 0)
        return margins.top() + margins.bottom();
    // Each row brings a gap and the last gap is taken off again: three rows of 24 give 8 + 3 * 28
    // - 4 + 8 = 96. An empty list has no gap to take off, hence the case above. The 64-bit product
    // keeps a long plan from overflowing an int.
    return margins.top() + m_count * qint64(m_rowHeight + spacing) - spacing + margins.bottom();
}

QRect RebaseEntryList::rowRect(qsizetype row) const
{
    const qint64 top = margins.top() + row * qint64(m_rowHeight + spacing) - verticalScrollBar()->value();
    // The clamp keeps a row far outside the view within int, with room left for QRect to add the
    // height.
    return {margins.left(), int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)),
            std::max(0, viewport()->width() - margins.left() - margins.right()), m_rowHeight};
}

QRect RebaseEntryList::chipRect(qsizetype row) const
{
    return chipIn(m_rowHeight).translated(rowRect(row).topLeft());
}

qsizetype RebaseEntryList::rowAt(QPoint point) const
{
    // Turns the point into content coordinates and divides by the pitch. With rows of 24, y = 26
    // falls to row 0 but past its 24 pixels, in the gap, and gives -1. Negative y is sorted out
    // first, since division rounds towards zero and would put -3 in row 0.
    const qint64 y = qint64(point.y()) + verticalScrollBar()->value() - margins.top();
    if (y < 0 || point.x() < margins.left() || point.x() >= viewport()->width() - margins.right())
        return -1;
    const qsizetype row = qsizetype(y / (m_rowHeight + spacing));
    return row < m_count && y - row * qint64(m_rowHeight + spacing) < m_rowHeight ? row : -1;
}

std::pair<qsizetype, qsizetype> RebaseEntryList::shownRows() const
{
    const qint64 pitch = m_rowHeight + spacing;
    const qint64 from = std::max<qint64>(0, qint64(verticalScrollBar()->value()) - margins.top());
    // The end is exclusive, hence the - 1 below. With rows of 24, a view 400 high and a scroll of
    // 100, from is 92 and to is 492, so rows 92 / 28 = 3 to 491 / 28 = 17 are shown.
    const qint64 to = qint64(verticalScrollBar()->value()) + viewport()->height() - margins.top();
    if (m_count == 0 || to <= 0)
        return {0, -1};
    return {std::min<qsizetype>(m_count - 1, from / pitch), std::min<qsizetype>(m_count - 1, (to - 1) / pitch)};
}

void RebaseEntryList::updateRow(qsizetype row)
{
    if (row >= 0 && row < m_count)
        viewport()->update(rowRect(row));
}

QSize RebaseEntryList::sizeHint() const
{
    return {200, listHeightHint(contentHeight(), m_cap)};
}

QSize RebaseEntryList::minimumSizeHint() const
{
    // The minimum height equals the hint, so a layout does not squeeze the list; the width of 0
    // lets the card become narrow.
    return {0, sizeHint().height()};
}

void RebaseEntryList::updateScrollBar()
{
    setListScrollRange(*verticalScrollBar(), contentHeight(), viewport()->height(), 20);
}

void RebaseEntryList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void RebaseEntryList::paintEvent(QPaintEvent *event)
{
    const auto [first, last] = shownRows();
    const QRect dirty = event->rect();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const GitRebaseEditorData &data = m_card.data();
    // The range follows the row count and the rows follow the card's entries; testing both keeps
    // at() in bounds if the two differ.
    for (qsizetype row = first; row <= last && row < data.entries.size(); ++row) {
        const QRect rect = rowRect(row);
        if (!rect.intersects(dirty))
            continue;
        painter.save();
        painter.translate(rect.topLeft());
        painter.setClipRect(QRect(QPoint(0, 0), rect.size()), Qt::IntersectClip);
        paintRow(painter, rect.size(), data.entries.at(row), m_chipDown && row == m_pressed, m_card.theme(),
                 devicePixelRatioF());
        painter.restore();
    }
}

void RebaseEntryList::setHandCursor(bool hand)
{
    // exchange stores the new state and returns the old one, so repeated mouse moves do not set
    // the same cursor again.
    if (hand == std::exchange(m_handCursor, hand))
        return;
    if (hand)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void RebaseEntryList::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const qsizetype row = rowAt(point);
    // Ignoring the event lets Qt offer it to the parent widget. A press on a chip is kept with its
    // row, for move and release to work on.
    if (event->button() != Qt::LeftButton || row < 0 || !chipRect(row).contains(point)) {
        event->ignore();
        return;
    }
    m_pressed = row;
    m_chipDown = true;
    updateRow(row);
}

void RebaseEntryList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const qsizetype row = rowAt(point);
    setHandCursor(row >= 0 && chipRect(row).contains(point));
    if (m_pressed < 0) {
        event->ignore();
        return;
    }
    // Leaving the chip with the button held lifts it, and coming back presses it again.
    if (const bool on = chipRect(m_pressed).contains(point); on != m_chipDown) {
        m_chipDown = on;
        updateRow(m_pressed);
    }
}

void RebaseEntryList::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed < 0 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The press is cleared before the menu opens, so the chip is no longer drawn pressed under it.
    // A release off the chip leaves clicked false and opens nothing.
    const qsizetype row = std::exchange(m_pressed, -1);
    const bool clicked = std::exchange(m_chipDown, false);
    updateRow(row);
    if (clicked)
        m_card.openActionMenu(row);
}

bool RebaseEntryList::viewportEvent(QEvent *event)
{
    // No move event follows once the pointer has left, so the hand is dropped here.
    if (event->type() == QEvent::Leave)
        setHandCursor(false);
    return QAbstractScrollArea::viewportEvent(event);
}

// Either m_list or m_empty is made, depending on whether the plan has commits now, and the other
// stays null for the card's life.
GitRebaseEditorCard::GitRebaseEditorCard(const GitRebaseEditorData &data, ThemeManager &theme, Confirm onConfirm,
                                         std::function<void()> onCancel, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
    , m_onConfirm(std::move(onConfirm))
    , m_onCancel(std::move(onCancel))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *header = new QWidget;
    auto *headerRow = gitRow(header, 6, {12, 8, 12, 8});
    headerRow->addWidget(themedSymbol(theme, u"list.bullet.rectangle.portrait.fill"_qs, 16,
                                   CardColor::role(ThemeColorRole::accent)));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new CardLabel(theme, u"Interactive Rebase"_qs, CardColor::role(ThemeColorRole::text),
                                    cardFont(13, QFont::DemiBold)));
    auto *baseRow = new QHBoxLayout;
    baseRow->setSpacing(4);
    baseRow->addWidget(new CardLabel(theme, u"on"_qs, CardColor::role(ThemeColorRole::muted), cardFont(11)));
    baseRow->addWidget(new CardLabel(theme, data.baseBranch, CardColor::role(ThemeColorRole::accent), monoCardFont(11)));
    baseRow->addStretch();
    titles->addLayout(baseRow);
    headerRow->addLayout(titles);
    headerRow->addStretch();
    m_spinner = new ProgressIndicator(theme);
    m_spinner->setFixedSize(20, 20);
    m_spinner->setVisible(false);
    headerRow->addWidget(m_spinner);
    frame->setHeader(header);

    auto *band = new QWidget;
    auto *bandColumn = new QVBoxLayout(band);
    bandColumn->setContentsMargins(0, 0, 0, 0);
    bandColumn->setSpacing(0);
    if (data.entries.isEmpty()) {
        m_empty = new QWidget;
        auto *emptyRow = gitRow(m_empty, 0, {30, 30, 30, 30});
        emptyRow->addStretch();
        emptyRow->addWidget(new CardLabel(theme, u"No commits to rebase."_qs, CardColor::role(ThemeColorRole::muted),
                                          cardFont(13)));
        emptyRow->addStretch();
        bandColumn->addWidget(m_empty);
    } else {
        m_list = new RebaseEntryList(*this, rowHeightOf(data.entries.front()), maximumListHeight);
        m_list->setRowCount(data.entries.size());
        bandColumn->addWidget(m_list);
    }
    frame->body()->addWidget(band);
    frame->addBand(band, CardColor::fixed(Qt::black, 0.1));

    auto *footer = new QWidget;
    auto *footerRow = gitRow(footer, 6, {12, 12, 12, 12});
    m_cancel = new GitTextButton(theme, u"Cancel"_qs, GitTextButton::Look::quiet());
    m_start = new GitTextButton(theme, u"Start Rebase"_qs, GitTextButton::Look::onward(u"play.fill"_qs));
    m_start->setEnabled(!data.entries.isEmpty());
    footerRow->addWidget(m_cancel);
    footerRow->addStretch();
    footerRow->addWidget(m_start);
    frame->setFooter(footer);
    frame->setStyle([&] {
        CardFrameStyle style = frame->style();
        style.footerBand = CardColor::role(ThemeColorRole::accent, 0.05);
        return style;
    }());

    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_start, &QAbstractButton::clicked, this, &GitRebaseEditorCard::start);
}

QMenu *GitRebaseEditorCard::actionMenu()
{
    if (m_menu)
        return m_menu;
    m_menu = new QMenu(this);
    for (const auto &[each, text] : EnumTexts<RebaseAction>::cases) {
        const RebaseAction chosen = each;
        QAction *item = m_menu->addAction(QString::fromUtf8(text.data(), qsizetype(text.size())));
        item->setIcon(QIcon(cachedSymbol(rebaseActionSymbol(chosen), m_theme.color(ThemeColorRole::text), 16,
                                            devicePixelRatioF())));
        // The row is read when an item is triggered, not when the menu is built, which is how one
        // menu serves every row.
        connect(item, &QAction::triggered, this, [this, chosen] { setEntryAction(m_menuRow, chosen); });
    }
    return m_menu;
}

void GitRebaseEditorCard::openActionMenu(qsizetype index)
{
    if (!m_list || index < 0 || index >= m_list->rowCount())
        return;
    // popup returns at once, so the row waits in a member until an item is triggered. It stays
    // valid meanwhile, since setGrownRecord never shortens the plan.
    m_menuRow = index;
    actionMenu()->popup(m_list->viewport()->mapToGlobal(m_list->chipRect(index).bottomLeft() + QPoint(0, 1)));
}

// A record with another base or fewer commits goes to setRecord, which ignores it. An equal count
// passes, so a record can complete the plan without adding commits.
void GitRebaseEditorCard::setGrownRecord(const GitRebaseEditorData &data)
{
    const qsizetype before = m_data.entries.size();
    // A plan with commits has some from its first step on: an empty one shows no list to grow.
    if (!m_list || data.baseBranch != m_data.baseBranch || data.entries.size() < before)
        return setRecord(data);
    // Read before m_data is overwritten: true if a Start is waiting for the rest of the plan.
    // After a complete record it is false, so another complete one does not confirm again.
    const bool waiting = m_processing && m_data.partial;
    // The transcript's record while the user changed nothing; else the new commits join their copy.
    if (m_edited) {
        // With 500 rows shown and a record of 800, the last 300 are added and the actions chosen
        // in the first 500 stay. This relies on the record beginning with the same commits in the
        // same order.
        m_data.entries.append(data.entries.sliced(before));
        m_data.partial = data.partial;
    } else {
        m_data = data;
    }
    m_list->setRowCount(m_data.entries.size());
    if (waiting && !m_data.partial)
        confirm();
}

void GitRebaseEditorCard::setEntryAction(qsizetype index, RebaseAction action)
{
    if (index < 0 || index >= m_data.entries.size())
        return;
    // From now on setGrownRecord appends instead of replacing; choosing the action a row already
    // has counts as an edit too.
    m_edited = true;
    m_data.entries[index].action = action;
    // Entries exist only if the constructor made the list, so m_list is not null past the range
    // check.
    m_list->updateRow(index);
}

void GitRebaseEditorCard::start()
{
    if (m_processing || m_data.entries.isEmpty())
        return;
    // Nothing sets this back, so Start works once per card; setGrownRecord reads it to learn that
    // a Start is waiting.
    m_processing = true;
    m_spinner->setVisible(true);
    m_cancel->setEnabled(false);
    m_start->setEnabled(false);
    if (!m_data.partial)
        confirm(); // else once the rest of the plan is in
}

void GitRebaseEditorCard::confirm()
{
    if (m_onConfirm)
        m_onConfirm(m_data);
}

} // namespace Pemrox
