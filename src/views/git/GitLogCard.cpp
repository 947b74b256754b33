/*
 * Lists commits as painted rows: a dot and line, a subject of one or two lines, a HEAD pill, and a
 * hash that can be copied, with author and date. A record goes into m_data, measureMessages()
 * notes a quick width bound for each subject, and layoutRows() uses wraps() to find the tall rows
 * and set the list's height. rowLayout() works out one row's geometry for both paintRow() and the
 * copy button's hit area. m_subjectWidth needs an entry for each commit before wraps() runs, and
 * m_laidOutWidth has to be reset when the data changes.
 */
#include "views/git/GitLogCard.h"

#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ClampedText.h"
#include "views/kit/LazyListView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace Pemrox {

namespace {

CardColor role(ThemeColorRole r, qreal opacity = 1)
{
    return CardColor::role(r, opacity);
}

// The fonts are made once, at first use, and then shared by measuring and painting, so both work
// with the same metrics.
const QFont &messageFont()
{
    static const QFont font = cardFont(13, QFont::Medium);
    return font;
}
const QFont &hashFont()
{
    static const QFont font = monoCardFont(11);
    return font;
}
const QFont &smallFont()
{
    static const QFont font = cardFont(11);
    return font;
}
const QFont &headFont()
{
    static const QFont font = cardFont(9, QFont::Bold);
    return font;
}
const QString headText = u"HEAD"_qs;
const QMarginsF headPadding(6, 2, 6, 2);

// A row: padded 12 at the sides and 8 above and below; the history column 10
// wide and 12 before the texts; the subject's line and the hash line 4 apart.
constexpr int sidePadding = 12;
constexpr int rowPadding = 8;
constexpr int historyWidth = 10;
constexpr int columnSpacing = 12;
constexpr int lineSpacing = 4;
constexpr int headSpacing = 6;
constexpr int hashLineSpacing = 8;
constexpr int copySide = 9;
constexpr int copyGap = 4;
constexpr int listPadding = 8;

QSize headSize()
{
    // Measured once. messageRoom() keeps this width free and rowLayout() places the pill with it.
    static const QSize size = [] {
        const QRectF pill = paintPill(nullptr, {0, 0}, headText, headFont(), {}, {}, headPadding, 3);
        return QSize(int(std::ceil(pill.width())), int(std::ceil(pill.height())));
    }();
    return size;
}

int subjectLine()
{
    return QFontMetrics(messageFont()).lineSpacing();
}

int hashLineHeight()
{
    return std::max({QFontMetrics(hashFont()).height(), copySide, QFontMetrics(smallFont()).height()});
}

// The first line's height with one or two lines of subject.
int firstLineHeight(bool wrapped)
{
    // The pill's height counts on rows without a pill too, so all rows with a one-line subject are
    // equally high.
    return std::max(subjectLine() * (wrapped ? 2 : 1), headSize().height());
}

int shortRowHeight()
{
    // The list's basic row height. With a subject line of 16, a pill of 15 and a hash line of 14
    // it is 8 + 16 + 4 + 14 + 8 = 50.
    return rowPadding + firstLineHeight(false) + lineSpacing + hashLineHeight() + rowPadding;
}

bool hasLineBreak(const QString &text)
{
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar::LineSeparator)
        || text.contains(QChar::ParagraphSeparator);
}

// An upper bound of a printable ASCII text's width, without shaping it; INT_MAX for others.
int widthBound(const QString &text)
{
    // The widest single character from space to "~", worked out once.
    static const int widest = [] {
        const QFontMetrics metrics(messageFont());
        int most = 0;
        for (char16_t c = 0x20; c < 0x7f; ++c)
            most = std::max(most, metrics.horizontalAdvance(QChar(c)));
        return most + 1; // kerning and rounding
    }();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
            return INT_MAX;
    }
    // Multiplied in 64 bits, so a very long text cannot overflow. The cap of INT_MAX - 1 keeps
    // INT_MAX free to mean that there is no bound. With a widest character of 14, 50 characters
    // give 701.
    return int(std::min<qint64>(INT_MAX - 1, qint64(text.size()) * widest + 1));
}

// The text whole when it fits (elidedText may cut one that fits exactly).
QString fitted(const QFontMetrics &metrics, const QString &text, int width, int room)
{
    return width <= room ? text : metrics.elidedText(text, Qt::ElideRight, std::max(0, room));
}

QRect centredIn(const QRect &band, int x, QSize size)
{
    return QRect(QPoint(x, band.top() + (band.height() - size.height()) / 2), size);
}

} // namespace

GitLogCard::GitLogCard(const GitLogData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(&theme)
    , m_data(data)
    , m_copied(new CopyFeedback(CopyFeedback::Reset::ifStillShowing, this))
    , m_header(new CardHeader(theme, u"clock.arrow.circlepath"_qs, u"git log"_qs))
    , m_count(new CardLabel(theme, {}, role(ThemeColorRole::muted), cardFont(11)))
    , m_list(new LazyListView(theme))
{
    CardFrame *frame = CardFrame::fill(this, theme);
    followRowWidth(this);
    m_branch = new GitBadge(theme, u"arrow.triangle.branch"_qs, {},
                            {.symbolSide = 10,
                             .font = monoCardFont(11, QFont::Medium),
                             .color = role(ThemeColorRole::accent),
                             .background = role(ThemeColorRole::accent, 0.15),
                             .padding = {8, 3, 8, 3},
                             .radius = 4});
    m_header->addTrailing(m_branch);
    m_header->addTrailing(m_count);
    frame->setHeader(m_header);

    auto *box = new QWidget;
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, listPadding, 0, listPadding);
    boxLayout->setSpacing(0);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height is set by layoutRows(), so the layout must not stretch the list.
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_list->setRowHeight(shortRowHeight());
    m_list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        // Button 0 is the copy area, the one button setRowButtons() reports for a row. It is
        // dimmed while pressed with the pointer on it.
        paintRow(painter, row, rect, state.hoveredButton == 0 && state.buttonDown);
    });
    // Asks rowLayout() afresh, so the hit area follows the hash wherever the row is painted.
    m_list->setRowButtons([this](qsizetype row, const QRect &) { return QList<QRect>{rowLayout(row).copyHit}; });
    connect(m_list, &LazyListView::buttonClicked, this, [this](qsizetype row, int) {
        if (row >= 0 && row < m_data.commits.size())
            m_copied->copy(m_data.commits.at(row).shortHash);
    });
    // rowLayout() picks the copy symbol from m_copied, so a repaint is enough to show or remove
    // the checkmark.
    connect(m_copied, &CopyFeedback::changed, m_list->viewport(), qOverload<>(&QWidget::update));
    // The viewport also changes width when the vertical scroll bar comes or goes, which the card's
    // own resize would not show.
    m_list->viewport()->installEventFilter(this);
    boxLayout->addWidget(m_list);
    frame->body()->addWidget(box);
    rebuild();
}

QString GitLogCard::countText(qsizetype count)
{
    return QString::number(count) + u" commits"_qs;
}

std::optional<QString> GitLogCard::copiedHash() const
{
    if (!m_copied->isShowing())
        return std::nullopt;
    return m_copied->shownText();
}

QSize GitLogCard::sizeHint() const
{
    return rowWideHint(this, RecordCard::sizeHint());
}

void GitLogCard::setRecord(const GitLogData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    rebuild();
}

void GitLogCard::setGrownRecord(const GitLogData &data)
{
    const qsizetype before = m_data.commits.size();
    // A new branch or a shorter list goes through the full rebuild.
    if (data.branch != m_data.branch || data.commits.size() < before)
        return setRecord(data);
    if (data.commits.size() == before)
        return;
    m_data = data;
    m_count->setText(countText(m_data.commits.size()));
    // Measures only the added commits. The earlier ones keep their stored widths, so their
    // subjects have to be the same in the grown record. This comes before the row count, so that a
    // row the list can ask about already has its entry.
    measureMessages(before);
    m_list->setRowCount(m_data.commits.size());
    // The width has not changed, so without this layoutRows() would return early and leave the new
    // rows out of the height.
    m_laidOutWidth = -1;
    layoutRows();
}

void GitLogCard::rebuild()
{
    m_branch->label()->setText(m_data.branch);
    m_branch->label()->setVisible(!m_data.branch.isEmpty());
    m_count->setText(countText(m_data.commits.size()));
    m_subjectWidth.clear();
    measureMessages(0);
    m_list->setRowCount(m_data.commits.size());
    m_laidOutWidth = -1;
    layoutRows();
}

// An entry has three forms. INT_MAX marks a subject with a line break. A negative value is minus
// the upper bound, not yet measured. Any other value is the exact width, which wraps() fills in. A
// subject beyond plain ASCII starts at -INT_MAX, so no real room satisfies the bound and it gets
// measured.
void GitLogCard::measureMessages(qsizetype from)
{
    m_subjectWidth.resize(size_t(m_data.commits.size()));
    for (qsizetype i = from; i < m_data.commits.size(); ++i) {
        const QString &message = m_data.commits.at(i).message;
        m_subjectWidth[size_t(i)] = hasLineBreak(message) ? INT_MAX : -widthBound(message);
    }
}

int GitLogCard::messageRoom(qsizetype row, int rowWidth) const
{
    // A row 400 wide leaves 400 - 24 - 10 - 12 = 354. With a HEAD pill 36 wide it is 354 - 36 - 6
    // = 312.
    int room = rowWidth - 2 * sidePadding - historyWidth - columnSpacing;
    if (m_data.commits[row].isHead)
        room -= headSize().width() + headSpacing;
    return std::max(0, room);
}

bool GitLogCard::wraps(qsizetype row, int room) const
{
    const QString &message = m_data.commits[row].message;
    if (message.isEmpty())
        return false;
    // A reference, so the exact width found below is stored and later calls only compare.
    int &width = m_subjectWidth[size_t(row)];
    // Width alone cannot decide for a text with line breaks, so the lines are really broken, on
    // each call.
    if (width == INT_MAX)
        return ClampedText::clampLines(message, messageFont(), room, 2).size() > 1;
    if (width < 0) {
        // If even the bound fits, the text is not measured: -701 in a room of 800 settles it. In a
        // room of 354 the exact width is needed.
        if (-width <= room)
            return false;
        // Trailing spaces do not make a line wrap.
        qsizetype end = message.size();
        while (end > 0 && message[end - 1].isSpace())
            --end;
        width = QFontMetrics(messageFont()).horizontalAdvance(message.left(end));
    }
    return width > room;
}

void GitLogCard::layoutRows()
{
    const int width = m_list->viewport()->width();
    // A resize that changes only the height ends here. While the viewport has no width yet, the
    // height is estimated as if all subjects took one line.
    if (width <= 0 || width == m_laidOutWidth) {
        if (width <= 0)
            m_list->setFixedHeight(std::min<qint64>(maximumListHeight, qint64(m_data.commits.size()) * shortRowHeight()));
        return;
    }
    // Stored before setFixedHeight() below, which can resize the viewport and lead back here
    // through eventFilter(). The same width then stops at the test above; a width changed by the
    // scroll bar is laid out anew.
    m_laidOutWidth = width;
    std::vector<qsizetype> tall;
    // Visits all commits, not just those on screen, which is why wraps() avoids measuring where it
    // can.
    for (qsizetype i = 0; i < m_data.commits.size(); ++i) {
        if (wraps(i, messageRoom(i, width)))
            tall.push_back(i);
    }
    // The second subject line, less whatever the pill's height already covered: 32 - 16 = 16 in
    // the example of shortRowHeight(). Ten commits with two tall ones then need 10 * 50 + 2 * 16 =
    // 532 before the cap.
    const int extra = firstLineHeight(true) - firstLineHeight(false);
    const qint64 total = qint64(m_data.commits.size()) * shortRowHeight() + qint64(tall.size()) * extra;
    m_list->setTallRows(std::move(tall), extra);
    m_list->setFixedHeight(int(std::min<qint64>(maximumListHeight, total)));
}

bool GitLogCard::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport already has its new size when the event arrives. The event is passed on, so the
    // list still handles it.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        layoutRows();
    return RecordCard::eventFilter(watched, event);
}

GitLogCard::RowLayout GitLogCard::rowLayout(qsizetype row) const
{
    RowLayout layout;
    // A row outside the data gives an empty layout, whose copy area cannot be hit.
    if (row < 0 || row >= m_data.commits.size())
        return layout;
    const GitCommitInfo &commit = m_data.commits[row];
    const QRect rect = m_list->rowRect(row);
    layout.rect = rect;
    const QRect content = rect.adjusted(sidePadding, rowPadding, -sidePadding, -rowPadding);
    layout.dotRect = QRect(content.left(), content.top(), historyWidth, historyWidth);
    layout.dotColor = role(commit.isHead ? ThemeColorRole::accent : ThemeColorRole::muted);
    // The line is 2 wide and starts 4 in, which centres it under the dot of 10. The last row has
    // nothing below to connect to.
    if (row < m_data.commits.size() - 1)
        layout.lineRect = QRect(content.left() + 4, content.top() + historyWidth, 2, content.height() - historyWidth);

    const int x = content.left() + historyWidth + columnSpacing;
    const int right = content.right() + 1;
    const int room = messageRoom(row, rect.width());
    // The same test as in layoutRows(), so the number of lines drawn agrees with the height the
    // row was given.
    const bool wrapped = wraps(row, room);
    if (wrapped)
        layout.messageLines = ClampedText::clampLines(commit.message, messageFont(), room, 2);
    else if (!commit.message.isEmpty())
        layout.messageLines = {commit.message.trimmed()};
    // An empty subject still takes one line, so the rectangle keeps its height.
    layout.messageRect = QRect(x, content.top(), room, subjectLine() * int(std::max<qsizetype>(1, layout.messageLines.size())));
    if (commit.isHead)
        layout.headRect = QRect(QPoint(right - headSize().width(), content.top()), headSize());

    // Starts below the full first line, so a second subject line pushes the hash line down.
    const QRect band(x, content.top() + firstLineHeight(wrapped) + lineSpacing, right - x, hashLineHeight());
    layout.hash = commit.shortHash;
    const QFontMetrics hashMetrics(hashFont());
    const int hashWidth = hashMetrics.horizontalAdvance(commit.shortHash);
    layout.hashRect = QRect(x, band.top(), hashWidth, band.height());
    // With x = 34 and a hash 50 wide the symbol starts at 88. The hit area below covers hash, gap
    // and symbol, 34 to 97.
    layout.copyRect = centredIn(band, x + hashWidth + copyGap, {copySide, copySide});
    // Compared by hash and not by row, so the mark stays with its commit when rows are added.
    layout.copySymbol = m_copied->isShowing(commit.shortHash) ? u"checkmark"_qs : u"doc.on.doc"_qs;
    layout.copyHit = centredIn(band, x, {hashWidth + copyGap + copySide, std::max(hashMetrics.height(), copySide)});

    // The author and the date at the end; on a narrow row the author gives way first.
    const QFontMetrics metrics(smallFont());
    const int after = layout.copyHit.right() + 1 + hashLineSpacing;
    const int roomLeft = std::max(0, right - after);
    const int dateWidth = metrics.horizontalAdvance(commit.relativeDate);
    const int authorWidth = metrics.horizontalAdvance(commit.author);
    const int spacing = commit.author.isEmpty() || commit.relativeDate.isEmpty() ? 0 : hashLineSpacing;
    int dateRoom = dateWidth;
    int authorRoom = authorWidth;
    // With 100 left, a date of 60 and an author of 70 need 138. The date keeps 60 and the author
    // is cut to 100 - 8 - 60 = 32. The date is shortened only when it does not fit alone.
    if (dateWidth + spacing + authorWidth > roomLeft) {
        dateRoom = std::min(dateWidth, roomLeft);
        authorRoom = std::max(0, roomLeft - spacing - dateRoom);
    }
    layout.date = fitted(metrics, commit.relativeDate, dateWidth, dateRoom);
    // Measured again, because a shortened text can be narrower than its room and still has to end
    // at the right edge.
    const int shownDate = metrics.horizontalAdvance(layout.date);
    layout.dateRect = QRect(right - shownDate, band.top(), shownDate, band.height());
    layout.author = fitted(metrics, commit.author, authorWidth, authorRoom);
    const int shownAuthor = metrics.horizontalAdvance(layout.author);
    // Placed back from the date's left edge. A date that has vanished takes its gap with it.
    layout.authorRect = QRect(layout.dateRect.left() - (layout.date.isEmpty() ? 0 : spacing) - shownAuthor, band.top(),
                              shownAuthor, band.height());
    return layout;
}

// The rectangle passed in is ignored; rowLayout() asks the list for it, so painting and hit area
// use the same source.
void GitLogCard::paintRow(QPainter &painter, qsizetype row, const QRect &, bool copyDown) const
{
    if (!m_theme || row >= m_data.commits.size())
        return;
    const ThemeManager &theme = *m_theme;
    const RowLayout layout = rowLayout(row);
    // Taken from the device painted on, so the symbol's pixmap matches its resolution.
    const qreal dpr = painter.device()->devicePixelRatioF();
    painter.setPen(Qt::NoPen);
    painter.setBrush(layout.dotColor.resolve(theme));
    painter.drawEllipse(QRectF(layout.dotRect));
    if (!layout.lineRect.isEmpty())
        painter.fillRect(layout.lineRect, role(ThemeColorRole::muted, 0.3).resolve(theme));

    painter.setFont(messageFont());
    painter.setPen(theme.textColor());
    const QFontMetrics messageMetrics(messageFont());
    // drawText() at a point takes the baseline, so the first line starts one ascent below the top.
    // The step is the line spacing that subjectLine() also counts with.
    int y = layout.messageRect.top() + messageMetrics.ascent();
    for (const QString &line : layout.messageLines) {
        painter.drawText(layout.messageRect.left(), y, line);
        y += messageMetrics.lineSpacing();
    }
    if (!layout.headRect.isEmpty())
        paintPill(&painter, layout.headRect.topLeft(), headText, headFont(), Qt::white,
                  role(ThemeColorRole::accent).resolve(theme), headPadding, 3);

    painter.save();
    // Dims hash and symbol together while the button is down; restore() ends it before author and
    // date.
    painter.setOpacity(copyDown ? 0.6 : 1);
    painter.setFont(hashFont());
    painter.setPen(role(ThemeColorRole::warning).resolve(theme));
    painter.drawText(layout.hashRect, Qt::AlignVCenter | Qt::AlignLeft, layout.hash);
    const bool copied = layout.copySymbol == u"checkmark"_qs;
    painter.drawPixmap(layout.copyRect.topLeft(),
                       cachedSymbol(layout.copySymbol,
                                    role(copied ? ThemeColorRole::success : ThemeColorRole::muted).resolve(theme),
                                    copySide, dpr));
    painter.restore();

    // restore() also brought back the subject's font and pen, so both are set again here.
    painter.setFont(smallFont());
    painter.setPen(role(ThemeColorRole::muted).resolve(theme));
    painter.drawText(layout.authorRect, Qt::AlignVCenter | Qt::AlignLeft, layout.author);
    painter.setPen(role(ThemeColorRole::muted, 0.7).resolve(theme));
    painter.drawText(layout.dateRect, Qt::AlignVCenter | Qt::AlignLeft, layout.date);
}

} // namespace Pemrox
