/*
 * Shows the outcome of one command as a card: a header with icon, title, optional detail and file
 * count, then an optional message and a painted file list. build() makes all of it inside one
 * CardFrame. setRecord() throws that frame away and builds again, while setGrownRecord() keeps the
 * widgets when just the file list has grown. The list's rows are not widgets: paintFileRow() reads
 * m_data while painting, so the data has to be stored before the row count is raised. paintBadge()
 * without a painter measures a badge and with one draws it, which keeps sizes and drawing in step.
 */
#include "views/git/GitGenericCard.h"

#include "views/ai/AIViewParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

ThemeColorRole outcomeRole(bool success)
{
    return success ? ThemeColorRole::success : ThemeColorRole::error;
}

QFont pathFont() { return monoCardFont(12); }
QFont badgeFont() { return cardFont(9, QFont::Bold); }
const QMarginsF badgePadding(6, 2, 6, 2);

// A status badge: the word in 9-point bold white on its colour at 60 %.
QRectF paintBadge(QPainter *painter, QPointF origin, GitFileStatus status, const ThemeManager *theme)
{
    // Calls that only measure pass neither painter nor theme, so the colour is resolved only when
    // a theme is there.
    const QColor fill = theme ? CardColor::role(GitGenericCard::statusRole(status), 0.6).resolve(*theme) : QColor();
    return paintPill(painter, origin, GitGenericCard::statusWord(status), badgeFont(), Qt::white, fill, badgePadding, 4);
}

// Rows 4 above and below their content, 4 between rows: half of that
// spacing is painted at each edge of a row.
constexpr int rowPadding = 4;
constexpr int rowSpacing = 4;
constexpr int listPadding = 8;

} // namespace

// The owner serves only to give the device pixel ratio when painting. It is held through a
// QPointer, which turns null once the widget is destroyed.
GitVerbIcon::GitVerbIcon(QWidget &owner, const QString &symbol, CardColor color)
    : m_owner(&owner)
    , m_symbol(symbol)
    , m_color(color)
{
}

void GitVerbIcon::setGeometry(const QRect &rect)
{
    // In a room 20 wide and 30 high the box moves down by 5. In a room of 16 the offset is -2, so
    // the box sticks out evenly instead of shrinking.
    m_rect = QRect(rect.x() + (rect.width() - box) / 2, rect.y() + (rect.height() - box) / 2, box, box);
}

void GitVerbIcon::paint(QPainter &painter, const ThemeManager &theme) const
{
    if (!m_owner)
        return;
    painter.save();
    paintSymbolBox(painter, m_rect, m_symbol, 14, m_color.resolve(theme),
                   m_color.withOpacity(0.1).resolve(theme), -1, m_owner->devicePixelRatioF());
    painter.restore();
}

QString GitGenericCard::verbSymbol(const QString &commandType)
{
    // Built once, on the first call. The match is exact and case-sensitive, so "Add" gets the
    // fallback symbol.
    static const QHash<QString, QString> symbols{
        {u"add"_qs, u"plus.square.fill"_qs},
        {u"reset"_qs, u"arrow.uturn.backward.circle.fill"_qs},
        {u"checkout"_qs, u"arrow.triangle.branch"_qs},
        {u"switch"_qs, u"arrow.triangle.branch"_qs},
        {u"merge"_qs, u"arrow.triangle.merge"_qs},
        {u"stash"_qs, u"archivebox.fill"_qs},
        {u"clean"_qs, u"trash.circle.fill"_qs},
        {u"revert"_qs, u"clock.arrow.circlepath"_qs},
    };
    return symbols.value(commandType, u"terminal.fill"_qs);
}

QString GitGenericCard::statusWord(GitFileStatus status)
{
    // There is no default label, so a compiler that checks enum switches can report a status
    // without a word.
    switch (status) {
    case GitFileStatus::added: return u"Added"_qs;
    case GitFileStatus::modified: return u"Modified"_qs;
    case GitFileStatus::deleted: return u"Deleted"_qs;
    case GitFileStatus::renamed: return u"Renamed"_qs;
    case GitFileStatus::copied: return u"Copied"_qs;
    case GitFileStatus::untracked: return u"Untracked"_qs;
    case GitFileStatus::ignored: return u"Ignored"_qs;
    case GitFileStatus::conflicted: return u"Conflicted"_qs;
    }
    // Reached only by a value outside the cases above; its word is empty.
    return {};
}

ThemeColorRole GitGenericCard::statusRole(GitFileStatus status)
{
    switch (status) {
    case GitFileStatus::added: return ThemeColorRole::success;
    case GitFileStatus::modified: return ThemeColorRole::warning;
    case GitFileStatus::deleted: return ThemeColorRole::error;
    case GitFileStatus::renamed: return ThemeColorRole::info;
    // Copied, untracked, ignored and conflicted share this role, so only the word tells them
    // apart.
    default: return ThemeColorRole::muted;
    }
}

GitGenericCard::GitGenericCard(const GitGenericCommandData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // build() adds its frame to layout(), so the layout has to be installed first.
    build();
}

void GitGenericCard::setRecord(const GitGenericCommandData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    // Deletes the frame at once. The member pointers to its parts are stale from here until
    // build() sets each of them again, so nothing may use them in between, and callers have to ask
    // the accessors again afterwards. m_expanded is left alone and carries over to the new
    // widgets.
    delete m_frame;
    build();
}

void GitGenericCard::setGrownRecord(const GitGenericCommandData &data)
{
    // m_files exists only if build() saw a non-empty list, so m_data.files can be dereferenced
    // here.
    const qsizetype before = m_files ? m_data.files->size() : 0;
    const bool sameHead = data.commandType == m_data.commandType && data.success == m_data.success
                          && data.title == m_data.title && data.message == m_data.message
                          && data.secondaryInfo == m_data.secondaryInfo;
    // Growing in place needs an existing list, an unchanged header and message, and at least as
    // many files as before. A first file also takes the full rebuild, because the count, chevron
    // and list do not exist yet.
    if (!m_files || !sameHead || !data.files || data.files->size() < before)
        return setRecord(data);
    if (data.files->size() == before)
        return;
    // Stored first, because countText() and paintFileRow() both read m_data. m_count is not null
    // here, as build() makes it under the same condition as m_files.
    m_data = data;
    m_count->setText(countText());
    m_files->setRowCount(m_data.files->size());
    updateGeometry();
}

QString GitGenericCard::countText() const
{
    return u"%1 files"_qs.arg(m_data.files ? m_data.files->size() : 0);
}

void GitGenericCard::build()
{
    const ThemeColorRole status = outcomeRole(m_data.success);
    CardFrameStyle style;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outline = CardColor::role(status, 0.3);
    style.headerBand = CardColor::role(ThemeColorRole::accent, 0.05);
    // The frame fills the card; a new record builds a new one.
    auto *frame = new CardFrame(m_theme, style, this);
    layout()->addWidget(frame);
    m_frame = frame;

    auto *header = new PartsWidget(m_theme); // paints the title, detail and count
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    // paints() hands the part back, so one object is painted by the header and placed by its
    // layout.
    m_icon = header->paints(new GitVerbIcon(*header, verbSymbol(m_data.commandType), CardColor::role(status)));
    row->addItem(m_icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new PaintedText(*header, m_data.title, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold));
    titles->addItem(header->paints(m_title));
    // Optional parts are set to null before their test, since after a rebuild the old value would
    // point to a deleted part.
    m_detail = nullptr;
    if (m_data.secondaryInfo) {
        m_detail = new PaintedText(*header, *m_data.secondaryInfo, CardColor::role(ThemeColorRole::accent),
                                   monoCardFont(11));
        titles->addItem(header->paints(m_detail));
    }
    row->addLayout(titles);
    row->addStretch();
    // An empty list counts as no files here, so it gets no count, chevron or list. The message's
    // top padding below asks only whether the list is present.
    const bool hasFiles = m_data.files && !m_data.files->isEmpty();
    m_count = nullptr;
    m_chevron = nullptr;
    if (hasFiles) {
        m_count = new PaintedText(*header, countText(), CardColor::role(ThemeColorRole::muted), cardFont(11));
        row->addItem(header->paints(m_count));
        m_chevron = new GitSymbolButton(m_theme, u"chevron.up"_qs, 12, CardColor::role(ThemeColorRole::muted), header);
        m_chevron->setBox({16, 16});
        // Toggles from m_expanded and not from a state of the button, so setExpanded() called from
        // elsewhere stays in step.
        connect(m_chevron, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
        row->addWidget(m_chevron);
    }
    // The title is painted and not a child widget, so the header itself has to carry it for
    // assistive technology.
    header->setAccessibleName(m_data.title);
    frame->setHeader(header);

    m_messageBox = nullptr;
    m_message = nullptr;
    if (m_data.message && !m_data.message->isEmpty()) {
        m_messageBox = new QWidget;
        auto *box = new QVBoxLayout(m_messageBox);
        box->setContentsMargins(12, m_data.files ? 4 : 0, 12, 8);
        m_message = new CardLabel(m_theme, *m_data.message, CardColor::role(ThemeColorRole::muted), cardFont(12));
        m_message->setWordWrap(true);
        box->addWidget(m_message);
        frame->body()->addWidget(m_messageBox);
    }

    m_files = nullptr;
    if (hasFiles) {
        // Painted rows under a 1-point divider: a listing of any length costs only the rows on screen.
        auto *list = new StackedRows(m_theme);
        // The first and last row already hold half the row spacing, so it is taken off here: 1 + 8
        // - 2 = 7 above, the 1 being the divider, and 8 - 2 = 6 below.
        list->setContentsMargins(0, 1 + listPadding - rowSpacing / 2, 0, listPadding - rowSpacing / 2);
        list->setPaintMargins([this](QPainter &painter, const QRect &rect) {
            painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), 1),
                             CardColor::role(ThemeColorRole::muted, 0.1).resolve(m_theme));
        });
        // One badge is measured for the whole list, as the rows share one height: that of the path
        // text or of the badge, whichever is taller.
        const int content = std::max(QFontMetrics(pathFont()).height(),
                                     int(std::ceil(paintBadge(nullptr, {}, GitFileStatus::modified, nullptr).height())));
        // With content 18 high a row is 18 + 8 + 4 = 30. paintFileRow() takes 2 + 4 off each edge
        // and is back at 18, so the two sums have to change together.
        list->setRowHeight(content + 2 * rowPadding + rowSpacing);
        list->setRowCount(m_data.files->size());
        list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect) { paintFileRow(painter, row, rect); });
        m_files = list;
        frame->body()->addWidget(list);
    }
    // Gives the new chevron and list the current state, so a card that was closed stays closed
    // after a new record.
    applyExpanded();
}

void GitGenericCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    applyExpanded();
}

void GitGenericCard::applyExpanded()
{
    // Both parts are missing on a card without files. The flag is kept all the same and applies to
    // the next record that has some.
    if (m_chevron)
        m_chevron->setSymbol(m_expanded ? u"chevron.up"_qs : u"chevron.down"_qs);
    if (m_files)
        m_files->setVisible(m_expanded);
    updateGeometry();
}

// Works from the right: the badge is measured and placed first, and the path gets what is left.
void GitGenericCard::paintFileRow(QPainter &painter, qsizetype row, const QRect &rect) const
{
    if (!m_data.files || row >= m_data.files->size())
        return;
    const GitFileChange &file = m_data.files->at(row);
    const QRect inner = rect.adjusted(12, rowSpacing / 2 + rowPadding, -12, -(rowSpacing / 2 + rowPadding));
    const QSizeF badge = paintBadge(nullptr, {}, file.status, nullptr).size();
    const int badgeWidth = int(std::ceil(badge.width())) + 1;
    // QRect::right() is one less than the true edge, hence the + 1. With inner starting at 12 and
    // 276 wide the edge is 288; a badge 50.4 wide takes 52 and starts at 236.
    paintBadge(&painter, QPointF(inner.right() + 1 - badgeWidth, inner.center().y() + 0.5 - badge.height() / 2),
               file.status, &m_theme);
    // The path keeps 8 clear of the badge: 276 - 52 - 8 = 216 in that example. The width stops at
    // 0 when the badge needs the whole row.
    const QRect text(inner.left(), inner.top(), std::max(0, inner.width() - badgeWidth - 8), inner.height());
    QString line = file.path;
    // drawText() would start a second line at a line feed, and the row has height for one.
    line.replace(u'\n', u' ');
    painter.setFont(pathFont());
    painter.setPen(CardColor::role(ThemeColorRole::text).resolve(m_theme));
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(pathFont()).elidedText(line, Qt::ElideRight, text.width()));
}

int GitGenericCard::messageTopPadding() const
{
    return m_messageBox ? m_messageBox->layout()->contentsMargins().top() : 0;
}

} // namespace Pemrox
