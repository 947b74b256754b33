/*
 * Shows branches in two groups, local and remote, each painted by a list of its own in the same
 * card. The groups hold indexes into m_data.branches instead of copies, so a new record has to be
 * followed by rebuild, or by addRows when it only grew at the end. layoutRow decides where the
 * parts of a row go, and painting, the copy button's click area and rowLayout all rely on it. A
 * click on the copy button goes to CopyFeedback, and its changed signal repaints both lists.
 */
#include "views/git/GitBranchCard.h"

#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

namespace {

CardColor role(ThemeColorRole r, qreal opacity = 1)
{
    return CardColor::role(r, opacity);
}

QFont nameFont(bool current)
{
    return monoCardFont(13, current ? QFont::DemiBold : QFont::Normal);
}
QFont badgeFont() { return cardFont(9); }
QFont dateFont() { return cardFont(11); }
const QMarginsF badgePadding(4, 1, 4, 1);
const QString remoteText = u"remote"_qs;

// A row is padded 6 above and below and 8 at the sides, its parts 10 apart;
// rows are 4 apart, half of that painted at each edge of a row.
constexpr int rowSpacing = 4;
constexpr int rowPadding = 6;
constexpr int sidePadding = 8;
constexpr int partSpacing = 10;
constexpr int markSide = 12;
constexpr int copySide = 10;
constexpr int listPadding = 12;

// Called without a painter, paintPill is used for its size alone. Text, font, padding and radius
// have to stay the same as in paintRow, or the room kept for the badge would not fit the badge
// drawn. Fractions are rounded up so that nothing is cut.
QSize badgeSize()
{
    const QRectF pill = paintPill(nullptr, {0, 0}, remoteText, badgeFont(), {}, {}, badgePadding, 3);
    return {int(std::ceil(pill.width())), int(std::ceil(pill.height()))};
}

// Centres in height only; x is taken as the left edge. In a band with top 8 and height 16, a mark
// of 12 gets the top 8 + 2 = 10.
QRect centredIn(const QRect &band, int x, QSize size)
{
    return QRect(QPoint(x, band.top() + (band.height() - size.height()) / 2), size);
}

} // namespace

GitBranchCard::GitBranchCard(const GitBranchData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(&theme)
    , m_data(data)
    , m_copied(new CopyFeedback(CopyFeedback::Reset::ifStillShowing, this))
    , m_header(new CardHeader(theme, u"arrow.triangle.branch"_qs, u"git branch"_qs))
    , m_count(new CardLabel(theme, {}, role(ThemeColorRole::muted), cardFont(11)))
    , m_list(new QWidget)
{
    CardFrame *frame = CardFrame::fill(this, theme);
    followRowWidth(this);
    m_header->addTrailing(m_count);
    frame->setHeader(m_header);
    // Has to be set before the two makeList calls, which build the row height from it. Both
    // weights of the name font count, so the current branch's row needs no other height than the
    // rest.
    m_contentHeight = std::max({markSide, copySide, QFontMetrics(nameFont(true)).height(),
                                QFontMetrics(nameFont(false)).height(), QFontMetrics(dateFont()).height(),
                                badgeSize().height()});

    auto *list = new QVBoxLayout(m_list);
    // The rows leave 2 free at their own top and bottom, so the margin is 12 - 2 = 10 and the
    // first highlight still starts 12 from the edge.
    list->setContentsMargins(listPadding, listPadding - rowSpacing / 2, listPadding, listPadding - rowSpacing / 2);
    list->setSpacing(0);
    m_local = makeList(false);
    list->addWidget(m_local);
    // The divider 4 below the last local row and 4 above the heading.
    m_divider = new QWidget;
    auto *dividerLayout = new QVBoxLayout(m_divider);
    dividerLayout->setContentsMargins(0, rowSpacing / 2 + 4, 0, 4);
    auto *line = new GitTintedBox(theme, CardColor::fixed(Qt::white, 0.1), 0, CardColor::clear());
    line->setFixedHeight(1);
    dividerLayout->addWidget(line);
    list->addWidget(m_divider);
    m_remoteHeading = new CardLabel(theme, u"Remote"_qs, role(ThemeColorRole::muted), cardFont(10, QFont::DemiBold));
    m_remoteHeading->setContentsMargins(4, rowSpacing, 4, rowSpacing / 2);
    list->addWidget(m_remoteHeading);
    m_remote = makeList(true);
    list->addWidget(m_remote);
    frame->body()->addWidget(m_list);
    // Both lists are repainted, since the branch just copied and the one copied before it can be
    // in different groups.
    connect(m_copied, &CopyFeedback::changed, this, [this] {
        m_local->viewport()->update();
        m_remote->viewport()->update();
    });
    // Comes last, as addRows uses the count label, both lists, the divider and the heading.
    rebuild();
}

QString GitBranchCard::countText(qsizetype count)
{
    // Gives "1 branch", but "0 branches" and "2 branches".
    return QString::number(count) + u" branch"_qs + (count == 1 ? QString() : u"es"_qs);
}

std::optional<QString> GitBranchCard::copiedBranch() const
{
    if (!m_copied->isShowing())
        return std::nullopt;
    return m_copied->shownText();
}

QSize GitBranchCard::sizeHint() const
{
    return rowWideHint(this, RecordCard::sizeHint());
}

void GitBranchCard::setRecord(const GitBranchData &data)
{
    // An equal record leaves the rows and the layout alone.
    if (data == m_data)
        return;
    m_data = data;
    rebuild();
}

// Painted rows: every row of a group in one list, tall enough for all of
// them (the transcript scrolls the card), painting only what is on screen.
LazyListView *GitBranchCard::makeList(bool remote)
{
    auto *list = new LazyListView(*m_theme);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // every row: no scrolling inside
    // For a content height of 16 a row is 16 + 12 + 4 = 32. layoutRow takes 8 off at the top and
    // at the bottom, which gives the 16 back.
    list->setRowHeight(m_contentHeight + 2 * rowPadding + rowSpacing);
    list->setPaintRow([this, remote](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        // A row has a single button, the rectangle returned to setRowButtons below, so the copy
        // button has index 0.
        paintRow(painter, branchAt(remote, row), rect, state.hoveredButton == 0 && state.buttonDown);
    });
    list->setRowButtons([this, remote](qsizetype row, const QRect &rect) {
        return QList<QRect>{layoutRow(branchAt(remote, row), rect).copyHit};
    });
    connect(list, &LazyListView::buttonClicked, this, [this, remote](qsizetype row, int) {
        // The row is looked up when the click comes, so the handler stays right after the rows
        // were rebuilt. The full name is copied, not the shortened one on screen.
        m_copied->copy(branchAt(remote, row).name);
    });
    return list;
}

// Turns a row of one group into its branch. The row is not checked, so it has to be within that
// group's current row count.
const GitBranchInfo &GitBranchCard::branchAt(bool remote, qsizetype row) const
{
    return m_data.branches[(remote ? m_remoteRows : m_localRows)[size_t(row)]];
}

// For a record that has only gained branches at its end. Growing from 10 to 25 adds just the rows
// for 10 to 24; a smaller count or another current branch goes through setRecord. The first
// branches are not compared, so the caller has to make sure they are unchanged, and an equal count
// is taken as nothing new.
void GitBranchCard::setGrownRecord(const GitBranchData &data)
{
    const qsizetype from = m_data.branches.size();
    if (data.currentBranch != m_data.currentBranch || data.branches.size() < from)
        return setRecord(data);
    if (data.branches.size() == from)
        return;
    // Replaced before addRows, which reads the new branches from it; the old size was saved in
    // from above.
    m_data = data;
    addRows(from);
}

void GitBranchCard::rebuild()
{
    // addRows only appends, so starting from 0 without clearing would list the branches twice.
    m_localRows.clear();
    m_remoteRows.clear();
    addRows(0);
}

void GitBranchCard::addRows(qsizetype from)
{
    m_count->setText(countText(m_data.branches.size()));
    // Spreads the new indexes over the groups in record order. With a remote branch between two
    // local ones, m_localRows becomes 0, 2 and m_remoteRows becomes 1. Rows added earlier keep
    // their numbers.
    for (qsizetype i = from; i < m_data.branches.size(); ++i)
        (m_data.branches.at(i).isRemote ? m_remoteRows : m_localRows).push_back(i);
    m_local->setRowCount(qsizetype(m_localRows.size()));
    m_remote->setRowCount(qsizetype(m_remoteRows.size()));
    const bool anyRemote = !m_remoteRows.empty();
    m_local->setVisible(!m_localRows.empty());
    m_divider->setVisible(anyRemote);
    m_remoteHeading->setVisible(anyRemote);
    m_remote->setVisible(anyRemote);
    // The lists are as tall as their rows, so a new count changes the card's height and the layout
    // around it has to ask again.
    updateGeometry();
}

QStringList GitBranchCard::rowNames() const
{
    QStringList names;
    // Names come in the order shown, local ones first, which can differ from the order in the
    // record.
    for (const auto *rows : {&m_localRows, &m_remoteRows})
        for (qsizetype index : *rows)
            names << m_data.branches[index].name;
    return names;
}

LazyListView *GitBranchCard::listOf(const QString &name, qsizetype *row) const
{
    // Local rows are searched first, so a name found in both groups gives the local one. The row
    // is written only on a match and may be null when the caller needs just the list.
    for (bool remote : {false, true}) {
        const std::vector<qsizetype> &rows = remote ? m_remoteRows : m_localRows;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (m_data.branches[rows[i]].name == name) {
                if (row)
                    *row = qsizetype(i);
                return remote ? m_remote : m_local;
            }
        }
    }
    return nullptr;
}

std::optional<GitBranchCard::RowLayout> GitBranchCard::rowLayout(const QString &name) const
{
    qsizetype row = -1;
    LazyListView *list = listOf(name, &row);
    if (!list)
        return std::nullopt;
    // The list that was found also tells the group, which branchAt needs to read the row from the
    // right index list.
    return layoutRow(branchAt(list == m_remote, row), list->rowRect(row));
}

// As a row of widgets would lay them out: mark, name, badge, then a flexible
// space, the copy button and the date at the end. A name too long for the
// row gives way first and ends in "…"; the date keeps at least a third.
GitBranchCard::RowLayout GitBranchCard::layoutRow(const GitBranchInfo &branch, const QRect &rect) const
{
    RowLayout layout;
    // The part of the row that holds content: 8 in from each side, and 2 + 6 = 8 in from the top
    // and the bottom.
    const QRect band = rect.adjusted(sidePadding, rowSpacing / 2 + rowPadding, -sidePadding,
                                     -(rowSpacing / 2 + rowPadding));
    int x = band.left();
    layout.mark = branch.isCurrent ? u"checkmark.circle.fill"_qs : QString();
    layout.markRect = centredIn(band, x, {markSide, markSide});
    // The mark's room is kept for other branches too, so the names line up, 8 + 12 + 10 = 30 from
    // the row's left edge.
    x += markSide + partSpacing;

    // From here right is the free edge, one past the last usable column, and moves left as the
    // date and the copy button take their room. In a band from 0 to 300 with a date 60 wide, the
    // date starts at 240 and the button at 220, which leaves right at 210.
    int right = band.right() + 1;
    if (branch.lastCommitDate) {
        const QFontMetrics metrics(dateFont());
        // The third is an upper limit: in a band of 300 a date gets at most 100 and is shortened
        // beyond that, while a shorter one takes only its own width.
        const int room = std::max(0, band.width() / 3);
        layout.date = metrics.elidedText(*branch.lastCommitDate, Qt::ElideRight, room);
        const int width = metrics.horizontalAdvance(layout.date);
        layout.dateRect = QRect(right - width, band.top(), width, band.height());
        right -= width + partSpacing;
    }
    layout.copyRect = centredIn(band, right - copySide, {copySide, copySide});
    // The click area is 4 larger on each side, 18 by 18 around a symbol of 10.
    layout.copyHit = layout.copyRect.adjusted(-4, -4, 4, 4);
    layout.copySymbol = m_copied->isShowing(branch.name) ? u"checkmark"_qs : u"doc.on.doc"_qs;
    right -= copySide + partSpacing;

    const QSize badge = branch.isRemote ? badgeSize() : QSize();
    // The name gets what is left between the mark and the copy button. With right at 210 and x at
    // 22 that is 188, or 138 when a badge 40 wide and its spacing of 10 have to fit. A very narrow
    // row gives 0, not a negative width.
    const int nameRoom = std::max(0, right - x - (branch.isRemote ? badge.width() + partSpacing : 0));
    const QFontMetrics metrics(nameFont(branch.isCurrent));
    QString name = branch.name;
    // A line break would split the painted name over two lines. Only this local copy is changed,
    // so copying still gives the real name.
    name.replace(u'\n', u' ');
    layout.name = metrics.elidedText(name, Qt::ElideRight, nameRoom);
    // In a tiny room even the shortened text can be wider than the space, so the width is capped
    // to keep the badge in its place.
    const int nameWidth = std::min(nameRoom, metrics.horizontalAdvance(layout.name));
    layout.nameRect = QRect(x, band.top(), nameWidth, band.height());
    x += nameWidth + partSpacing;
    // For a local branch badgeRect stays empty, and paintRow takes that as the sign to draw no
    // badge.
    if (branch.isRemote)
        layout.badgeRect = centredIn(band, x, badge);
    return layout;
}

void GitBranchCard::paintRow(QPainter &painter, const GitBranchInfo &branch, const QRect &rect, bool copyDown) const
{
    if (!m_theme)
        return;
    ThemeManager &theme = *m_theme;
    const RowLayout layout = layoutRow(branch, rect);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // The highlight leaves out the 2 at the top and bottom of the row, so neighbouring rows stay 4
    // apart.
    if (branch.isCurrent)
        painter.fillPath(continuousRoundedRect(QRectF(rect.adjusted(0, rowSpacing / 2, 0, -rowSpacing / 2)), 6),
                         role(ThemeColorRole::accent, 0.1).resolve(theme));
    if (branch.isCurrent) {
        painter.drawPixmap(layout.markRect.topLeft(), cachedSymbol(layout.mark, role(ThemeColorRole::success).resolve(theme),
                                                                   markSide, dpr));
    } else {
        painter.setPen(QPen(role(ThemeColorRole::muted, 0.5).resolve(theme), 1));
        painter.setBrush(Qt::NoBrush);
        // The pen is 1 wide and centred on the outline, so moving in by 0.5 keeps the whole ring
        // inside the 12 by 12 of the mark.
        painter.drawEllipse(QRectF(layout.markRect).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.setFont(nameFont(branch.isCurrent));
    painter.setPen(role(branch.isCurrent ? ThemeColorRole::accent : ThemeColorRole::text).resolve(theme));
    painter.drawText(layout.nameRect, Qt::AlignVCenter | Qt::AlignLeft, layout.name);
    if (!layout.badgeRect.isEmpty())
        paintPill(&painter, layout.badgeRect.topLeft(), remoteText, badgeFont(),
                  role(ThemeColorRole::purple).resolve(theme), role(ThemeColorRole::purple, 0.15).resolve(theme),
                  badgePadding, 3);
    // Read from the layout instead of asking m_copied again, so the symbol and its colour agree.
    const bool copied = layout.copySymbol == u"checkmark"_qs;
    // Keeps the fainter look of a pressed button to the symbol; without the restore the date below
    // would fade with it.
    painter.save();
    painter.setOpacity(copyDown ? 0.6 : 1);
    painter.drawPixmap(layout.copyRect.topLeft(),
                       cachedSymbol(layout.copySymbol,
                                    role(copied ? ThemeColorRole::success : ThemeColorRole::muted).resolve(theme),
                                    copySide, dpr));
    painter.restore();
    // Empty when the branch has no commit date, as layoutRow then leaves the text unset.
    if (!layout.date.isEmpty()) {
        painter.setFont(dateFont());
        painter.setPen(role(ThemeColorRole::muted, 0.7).resolve(theme));
        painter.drawText(layout.dateRect, Qt::AlignVCenter | Qt::AlignLeft, layout.date);
    }
}

} // namespace Pemrox
