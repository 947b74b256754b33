/*
 * Shows git stashes as a card and turns a click on a row's button into an action supplied by the
 * caller. The card holds the record; the list holds a row count and reads the stashes back from
 * the card to paint and lay out, so the record has to be replaced before the count. Rows share one
 * height, so positions, hit tests and the visible range come from plain arithmetic. One layout
 * function serves both painting and button placement. A press travels by signal to the card, which
 * runs the action or asks first.
 */
#include "views/git/GitStashCard.h"

#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ClampedText.h"
#include "views/kit/LazyListView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

QFont branchFont() { return monoCardFont(11); }
QFont dateFont() { return cardFont(10); }
QFont messageFont() { return cardFont(12); }
const QMarginsF branchPadding(4, 2, 4, 2);
// A row: padding 10 around, 10 between the badge, the details and the buttons' room.
constexpr int rowPadding = 10;
constexpr int rowSpacing = 10;
constexpr QSize badgeSize(20, 22); // the 20-point circle, 2 below the top
constexpr int detailsSpacing = 4;  // below the chip's line, and between chip and date
// Apply, Pop and Drop: square buttons in a row.
constexpr int buttonSide = 24;
constexpr int buttonSpacing = 4;
// Three squares and two gaps: 3 * 24 + 2 * 4 = 80.
constexpr int buttonsWidth = 3 * buttonSide + 2 * buttonSpacing;

// The fonts of a row, as the list's own font completes them.
struct RowFonts
{
    // Members initialise in declaration order, so message has to stay above lineSpacing, which is
    // measured from it.
    explicit RowFonts(const QFont &base)
        : date(dateFont().resolve(base))
        , message(messageFont().resolve(base))
        , lineSpacing(QFontMetrics(message).lineSpacing())
    {
    }
    QFont date;
    QFont message;
    int lineSpacing;
};

// Where a row's parts lie at a width: the badge; the details taking what the
// badge and the buttons' room leave, the chip (as wide as its text, narrower
// when the date needs the room) and the date at the right on one line, the
// message below; the buttons centred in the height the parts take.
using RowLayout = GitStashList::RowParts;

// At width 400 the details start at 10 + 20 + 10 = 40 and get 400 - 40 - 10 - 80 - 10 = 260; the
// buttons start at 310. Their room is kept whether or not they are shown, so the text does not
// shift on hover.
RowLayout layoutRow(const GitStashItem &stash, int width, const RowFonts &fonts)
{
    RowLayout row;
    row.badge = QRect(QPoint(rowPadding, rowPadding), badgeSize);
    const int left = rowPadding + badgeSize.width() + rowSpacing;
    const int details = std::max(0, width - left - rowSpacing - buttonsWidth - rowPadding);
    // toSize rounds to the nearest whole number, so 40.4 would become 40; the extra point keeps
    // the full text inside the chip.
    const QSize chip = paintPill(nullptr, {0, 0}, stash.branch, branchFont(), {}, {}, branchPadding, 4).size().toSize()
                       + QSize(1, 0);
    // At least 8 + 24 = 32, or the full width when that is less. This also keeps the lower bound
    // of the clamp below from passing its upper one, which std::clamp requires.
    const int chipMinimum = std::min(chip.width(), int(branchPadding.left() + branchPadding.right()) + 24);
    const QSize date =
        QFontMetrics(fonts.date).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextExpandTabs, stash.date).size();
    const int line = std::max(chip.height(), date.height());
    // With 260 for the details and a date of 60, 196 is left: a chip of 120 keeps its width, one
    // of 230 is cut to 196.
    const int chipWidth = std::clamp(details - detailsSpacing - date.width(), chipMinimum, chip.width());
    row.chip = QRect(left, rowPadding + (line - chip.height()) / 2, chipWidth, chip.height());
    const int room = int(chipWidth - branchPadding.left() - branchPadding.right()) - 1;
    row.chipText = chipWidth >= chip.width()
        ? stash.branch
        : QFontMetrics(branchFont()).elidedText(stash.branch, Qt::ElideRight, std::max(0, room));
    // What chip and date leave over becomes the gap that pushes the date to the right edge: 260 -
    // 120 - 4 - 60 = 76, or 0 for the chip cut to 196.
    const int free = std::max(0, details - chipWidth - detailsSpacing - date.width());
    row.date = QRect(left + chipWidth + detailsSpacing + free, rowPadding, date.width(), line);
    row.lines = ClampedText::clampLines(stash.message, fonts.message, details, 2);
    // An empty message still counts as one line, so the buttons are centred as in a row with a
    // short message.
    const int lines = int(std::max<qsizetype>(1, row.lines.size()));
    row.message = QRect(left, rowPadding + line + detailsSpacing, details, lines * fonts.lineSpacing);
    const int content = std::max(badgeSize.height(), line + detailsSpacing + lines * fonts.lineSpacing);
    row.buttons = QRect(width - rowPadding - buttonsWidth, rowPadding + (content - buttonSide) / 2, buttonsWidth,
                        buttonSide);
    return row;
}

// Runs paint with the painter moved to a part's corner and clipped to it, its state kept.
template<class Paint>
void inPart(QPainter &painter, const QRect &part, Paint paint)
{
    painter.save();
    painter.translate(part.topLeft());
    // Intersecting keeps the clip of an outer inPart: paintEvent clips to the row, then paintRow
    // to each part within it.
    painter.setClipRect(QRect(QPoint(0, 0), part.size()), Qt::IntersectClip);
    paint();
    painter.restore();
}

// One row at the origin: the hover tint, the badge, the chip, the date and the message.
void paintRow(QPainter &painter, QSize size, const GitStashItem &stash, qreal tint, const RowFonts &fonts,
              const ThemeManager &theme)
{
    // Full hover is the text colour at 0.05; halfway through the fade it is 0.025.
    if (tint > 0)
        painter.fillRect(QRect(QPoint(0, 0), size), CardColor::role(ThemeColorRole::text, 0.05 * tint).resolve(theme));
    const RowLayout row = layoutRow(stash, size.width(), fonts);
    inPart(painter, row.badge, [&] {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 2, 20, 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardColor::role(ThemeColorRole::accent, 0.7).resolve(theme));
        painter.drawEllipse(circle);
        painter.setPen(Qt::white);
        painter.setFont(cardFont(10, QFont::Bold));
        painter.drawText(circle, Qt::AlignCenter | Qt::TextDontClip, GitStashList::badgeText(stash.index));
    });
    inPart(painter, row.chip, [&] {
        painter.setRenderHint(QPainter::Antialiasing);
        paintPill(&painter, {0, 0}, row.chipText, branchFont(), CardColor::role(ThemeColorRole::success).resolve(theme),
                  CardColor::role(ThemeColorRole::success, 0.1).resolve(theme), branchPadding, 4);
    });
    inPart(painter, row.date, [&] {
        painter.setFont(fonts.date);
        painter.setPen(CardColor::role(ThemeColorRole::muted).resolve(theme));
        painter.drawText(QRect(QPoint(0, 0), row.date.size()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextForceLeftToRight, stash.date);
    });
    inPart(painter, row.message, [&] {
        painter.setFont(fonts.message);
        painter.setPen(CardColor::role(ThemeColorRole::text).resolve(theme));
        // drawText at a point takes the baseline, hence the ascent: with an ascent of 11 and a
        // spacing of 15 the lines sit at 11 and 26.
        const int ascent = QFontMetrics(fonts.message).ascent();
        for (qsizetype i = 0; i < row.lines.size(); ++i)
            painter.drawText(0, ascent + int(i) * fonts.lineSpacing, row.lines.at(i));
    });
}

// Room in a layout for a painted part, spaced from its neighbours as a widget would be.
class PartRoom final : public QSpacerItem
{
public:
    explicit PartRoom(QSize size)
        : QSpacerItem(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed)
    {
    }
    // A plain spacer reports itself empty, and a box layout puts no spacing beside empty items.
    bool isEmpty() const override { return false; }
};

// The header's box, which paints its symbol in the room its row keeps for it.
class StashHeader final : public QWidget
{
public:
    static constexpr int symbolSide = 16;

    // The room has to be added to this widget's layout through symbolRoom: the layout then owns it
    // and sets the geometry that paintEvent reads.
    explicit StashHeader(ThemeManager &theme)
        : m_theme(&theme)
        , m_symbol(new PartRoom({symbolSide, symbolSide}))
    {
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    QSpacerItem *symbolRoom() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        // Centred in the height the row gives it.
        const QRect room = m_symbol->geometry();
        const QRect box(room.x(), room.y() + (room.height() - symbolSide) / 2, symbolSide, symbolSide);
        QPainter painter(this);
        painter.setClipRect(box);
        paintSymbolBox(painter, box, u"archivebox.fill"_qs, symbolSide,
                       CardColor::role(ThemeColorRole::accent).resolve(*m_theme),
                       CardColor::clear().resolve(*m_theme), 0, devicePixelRatioF());
    }

private:
    QPointer<ThemeManager> m_theme;
    QSpacerItem *m_symbol; // the layout owns it
};

} // namespace

// The card must outlive the list, which keeps a reference to it for the theme and the stashes. The
// row height is measured once, here.
GitStashList::GitStashList(GitStashCard &card, int heightCap)
    : m_card(card)
    , m_rowHeight(rowHeight())
    , m_cap(heightCap)
{
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true); // the hovered row
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&card.theme(), &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// "stash@{3}" gives "3"; text without these marks comes back unchanged.
QString GitStashList::badgeText(const QString &index)
{
    QString text = index;
    text.remove(u"stash@{"_qs);
    text.remove(u'}');
    return text;
}

// Repeats the vertical sums of layoutRow for two message lines, so a change to one belongs in the
// other too. With a top line of 17 and message lines of 15 a row is 10 + max(22, 17 + 4 + 30) + 10
// = 71.
int GitStashList::rowHeight()
{
    const qreal pill = paintPill(nullptr, {0, 0}, u"x"_qs, branchFont(), {}, {}, branchPadding, 4).height();
    const int top = std::max(int(std::ceil(pill)), QFontMetrics(dateFont()).height());
    return rowPadding
           + std::max(badgeSize.height(), top + detailsSpacing + 2 * QFontMetrics(messageFont()).lineSpacing())
           + rowPadding;
}

void GitStashList::setRowCount(qsizetype count)
{
    // Taken before the count changes, so the parent is asked for a new layout only when the wanted
    // height differs.
    const int hinted = sizeHint().height();
    const qsizetype before = std::exchange(m_count, std::max<qsizetype>(0, count));
    updateScrollBar();
    if (sizeHint().height() != hinted)
        updateGeometry();
    // Only rows that come in on screen need a paint.
    const qsizetype first = std::min(before, m_count);
    // Going from 5 rows to 8, the first new one is row 5. When the count shrinks, first equals it
    // and nothing is painted here; for a replaced record reset asks for the full repaint.
    if (first < m_count && rowRect(first).top() < height())
        update();
    // A hover past the end would make placeButtons read a stash that is no longer there.
    if (m_hovered >= m_count)
        setHovered(-1);
}

// The fades go before the hover, so the row that setHovered lets go starts again from no tint
// instead of easing out over the new record.
void GitStashList::reset()
{
    for (auto &[row, fade] : m_fades)
        delete fade.animation;
    m_fades.clear();
    setHovered(-1);
    update();
}

qint64 GitStashList::contentHeight() const
{
    if (m_count == 0)
        return margins.top() + margins.bottom();
    // Spacing lies between rows, not after the last: three rows of 71 take 1 + 3 * 72 - 1 + 1 =
    // 217. The sum is 64 bits wide because a long list can pass the range of int.
    return margins.top() + m_count * qint64(m_rowHeight + spacing) - spacing + margins.bottom();
}

QRect GitStashList::rowRect(qsizetype row) const
{
    const qint64 top = margins.top() + row * qint64(m_rowHeight + spacing) - scrolled();
    // Rows far outside are held to half the range of int, which leaves room to add a height or an
    // offset without overflow.
    return {margins.left(), int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)),
            std::max(0, rowsWidth() - margins.left() - margins.right()), m_rowHeight};
}

qsizetype GitStashList::rowAt(QPoint point) const
{
    const qint64 pitch = m_rowHeight + spacing;
    const qint64 y = qint64(point.y()) + scrolled() - margins.top();
    // A negative y is turned away before the division, since -1 / 72 is 0 and would name the first
    // row.
    if (y < 0 || point.x() < margins.left() || point.x() >= rowsWidth() - margins.right())
        return -1;
    const qsizetype row = qsizetype(y / pitch);
    // With rows of 71 and a pitch of 72, y 71 falls in the gap under row 0 and gives -1, while y
    // 72 is row 1.
    return row < m_count && y - row * pitch < m_rowHeight ? row : -1;
}

std::pair<qsizetype, qsizetype> GitStashList::shownRows() const
{
    const qint64 pitch = m_rowHeight + spacing;
    const qint64 from = std::max<qint64>(0, qint64(scrolled()) - margins.top());
    const qint64 to = qint64(scrolled()) + height() - margins.top();
    // The pair 0 and -1 makes a loop from first to last run zero times.
    if (m_count == 0 || to <= 0)
        return {0, -1};
    // At height 300, scrolled by 100, with a pitch of 72, the view spans 99 to 399: rows 99 / 72 =
    // 1 to 398 / 72 = 5. Taking 1 off the end leaves out a row that starts right below the edge.
    return {std::min<qsizetype>(m_count - 1, from / pitch), std::min<qsizetype>(m_count - 1, (to - 1) / pitch)};
}

// Scrolls no further than needed: a row above the view lands at its top, one below at its bottom.
// At height 300 with rows of 71, row 6 ends at 504, so the bar goes to 204. A row taller than the
// list is shown from its top.
void GitStashList::scrollToRow(qsizetype row)
{
    if (row < 0 || row >= m_count)
        return;
    const qint64 top = margins.top() + row * qint64(m_rowHeight + spacing);
    const qint64 bottom = top + m_rowHeight;
    QScrollBar *bar = m_bar;
    if (!bar)
        return;
    if (top < bar->value())
        bar->setValue(int(top));
    else if (bottom > bar->value() + height())
        bar->setValue(int(std::min(top, bottom - height())));
}

// The parts are relative to the row's own corner; add the corner of rowRect to place them in the
// list.
GitStashList::RowParts GitStashList::rowParts(qsizetype row) const
{
    if (row < 0 || row >= m_count)
        return {};
    return layoutRow(m_card.data().stashes.at(row), rowRect(row).width(), RowFonts(font()));
}

qreal GitStashList::tintOf(qsizetype row) const
{
    const auto it = m_fades.find(row);
    return it == m_fades.end() ? 0 : it->second.tint;
}

void GitStashList::updateRow(qsizetype row)
{
    if (row >= 0 && row < m_count)
        update(rowRect(row));
}

// Hover changes go through here. The same row returns early, so moving within a row does not
// restart its fade. m_hovered changes first because placeButtons reads it.
void GitStashList::setHovered(qsizetype row)
{
    if (row == m_hovered)
        return;
    const qsizetype left = std::exchange(m_hovered, row);
    if (left >= 0)
        fade(left, false);
    if (row >= 0) {
        ensureButtons();
        fade(row, true);
    }
    if (m_buttons) {
        placeButtons();
        m_buttons->setVisible(row >= 0);
    }
}

// Each row eases on its own, from the tint it has to the one it goes to.
void GitStashList::fade(qsizetype row, bool in)
{
    // A new entry starts with tint 0. The reference stays valid, as a std::map does not move its
    // entries.
    Fade &fade = m_fades[row];
    if (!fade.animation) {
        fade.animation = new QVariantAnimation(this);
        fade.animation->setDuration(200);
        fade.animation->setEasingCurve(QEasingCurve::InOutQuad);
        // The row is looked up at each step instead of keeping the reference, since its entry can
        // be erased between steps.
        connect(fade.animation, &QVariantAnimation::valueChanged, this, [this, row](const QVariant &value) {
            const auto it = m_fades.find(row);
            if (it == m_fades.end())
                return;
            it->second.tint = value.toReal();
            updateRow(row);
        });
        connect(fade.animation, &QAbstractAnimation::finished, this, [this, row] {
            // Faded out: nothing is kept for the row.
            const auto it = m_fades.find(row);
            if (it == m_fades.end() || it->second.tint > 0 || row == m_hovered)
                return;
            // Not deleted at once, because the animation is still emitting the signal that led
            // here.
            it->second.animation->deleteLater();
            m_fades.erase(it);
        });
    }
    // Starting from the present tint keeps a reversal from jumping: a row left at 0.4 eases from
    // 0.4 to 0.
    fade.animation->stop();
    fade.animation->setStartValue(fade.tint);
    fade.animation->setEndValue(in ? 1.0 : 0.0);
    fade.animation->start();
}

void GitStashList::ensureButtons()
{
    if (m_buttons)
        return;
    ThemeManager &theme = m_card.theme();
    m_buttons = new QWidget(this);
    m_buttons->resize(buttonsWidth, buttonSide);
    int x = 0;
    // Each call places one button and moves x on by 28, so they lie at 0, 28 and 56 and end at 80,
    // the width set above.
    const auto button = [&](const QString &label, const QString &symbol, ThemeColorRole role, Action action) {
        auto *b = new GitSymbolButton(theme, symbol, 10, CardColor::role(role), m_buttons);
        b->setBox({buttonSide, buttonSide});
        b->setBackground(CardColor::role(role, 0.1), 4);
        b->setToolTip(label);
        b->setAccessibleName(label);
        b->move(x, 0);
        x += buttonSide + buttonSpacing;
        // m_hovered is read at the click, not when the button is built, as one set of buttons
        // serves whichever row it stands on.
        connect(b, &QAbstractButton::clicked, this, [this, action] {
            if (m_hovered >= 0)
                Q_EMIT actionPressed(m_hovered, action);
        });
        return b;
    };
    m_apply = button(u"Apply"_qs, u"arrow.uturn.left"_qs, ThemeColorRole::info, Action::apply);
    m_pop = button(u"Pop"_qs, u"arrow.up.doc"_qs, ThemeColorRole::success, Action::pop);
    m_drop = button(u"Drop"_qs, u"trash"_qs, ThemeColorRole::error, Action::drop);
    m_buttons->hide();
}

void GitStashList::placeButtons()
{
    if (!m_buttons || m_hovered < 0)
        return;
    const QRect rect = rowRect(m_hovered);
    const RowLayout row = layoutRow(m_card.data().stashes.at(m_hovered), rect.width(), RowFonts(font()));
    // The layout is relative to the row; the row's corner, which already counts the scrolling,
    // brings it into the list.
    m_buttons->move(row.buttons.topLeft() + rect.topLeft());
}

void GitStashList::followPointer()
{
    // Scrolling sends no mouse move, so the pointer's place is asked for directly.
    if (underMouse())
        setHovered(rowAt(mapFromGlobal(QCursor::pos())));
}

QSize GitStashList::sizeHint() const
{
    return {200, listHeightHint(contentHeight(), m_cap)};
}

QSize GitStashList::minimumSizeHint() const
{
    // The minimum height equals the hint, so a layout does not squeeze the list below it, while
    // the width may shrink freely.
    return {0, sizeHint().height()};
}

int GitStashList::scrolled() const
{
    return m_bar ? m_bar->value() : 0;
}

int GitStashList::rowsWidth() const
{
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while a
    // window around it is not shown, and the rows would be laid out too wide.
    return width() - (m_bar && !m_bar->isHidden() ? m_bar->width() : 0);
}

void GitStashList::updateScrollBar()
{
    const bool overflowing = contentHeight() > height();
    // Built at the first overflow and kept from then on; later changes only show or hide it.
    if (overflowing && !m_bar) {
        m_bar = new QScrollBar(Qt::Vertical, this);
        m_bar->setFocusPolicy(Qt::NoFocus);
        m_bar->installEventFilter(this);
        connect(m_bar, &QScrollBar::valueChanged, this, &GitStashList::contentMoved);
    }
    if (!m_bar)
        return;
    setListScrollRange(*m_bar, contentHeight(), height(), 20);
    // These are equal just when the bar has to change: overflowing but hidden, or fitting but
    // still shown.
    if (overflowing == m_bar->isHidden()) {
        m_bar->setVisible(overflowing);
        contentMoved(); // the rows' width changed
    }
    placeScrollBar();
}

// At the right, as wide as it asks (its theme decides).
void GitStashList::placeScrollBar()
{
    if (!m_bar)
        return;
    const int side = m_bar->sizeHint().width();
    const QRect place(width() - side, 0, side, height());
    if (m_bar->geometry() != place) {
        m_bar->setGeometry(place);
        if (!m_bar->isHidden())
            contentMoved();
    }
}

// The buttons first move along with their row; followPointer may then hand the hover to the row
// that is now under the pointer.
void GitStashList::contentMoved()
{
    update();
    placeButtons();
    followPointer();
}

bool GitStashList::event(QEvent *event)
{
    // The scroll bar's size may change as it takes its theme.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::ChildPolished)
        placeScrollBar();
    return QWidget::event(event);
}

bool GitStashList::eventFilter(QObject *watched, QEvent *event)
{
    // The bar is a child of the list, so entering it sends the list no leave event and the hover
    // has to be cleared here.
    if (watched == m_bar && event->type() == QEvent::Enter)
        setHovered(-1); // off the rows
    return QWidget::eventFilter(watched, event);
}

void GitStashList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScrollBar();
    placeButtons();
}

// Mostly horizontal turns, and any turn while no bar is shown, are ignored and so go on to the
// parent.
void GitStashList::wheelEvent(QWheelEvent *event)
{
    // Past the ends the scroll bar leaves the event to the transcript.
    if (m_bar && !m_bar->isHidden() && std::abs(event->angleDelta().y()) >= std::abs(event->angleDelta().x()))
        QCoreApplication::sendEvent(m_bar, event);
    else
        event->ignore();
}

void GitStashList::paintEvent(QPaintEvent *event)
{
    const auto [first, last] = shownRows();
    const QRect dirty = event->rect();
    const GitStashData &data = m_card.data();
    const RowFonts fonts(font());
    QPainter painter(this);
    // The stashes' own size is checked as well, because the record and the row count are set in
    // separate steps.
    for (qsizetype row = first; row <= last && row < data.stashes.size(); ++row) {
        const QRect rect = rowRect(row);
        if (!rect.intersects(dirty))
            continue;
        inPart(painter, rect, [&] { paintRow(painter, rect.size(), data.stashes.at(row), tintOf(row), fonts, m_card.theme()); });
    }
}

void GitStashList::mouseMoveEvent(QMouseEvent *event)
{
    setHovered(rowAt(event->position().toPoint()));
    event->ignore();
}

void GitStashList::enterEvent(QEnterEvent *event)
{
    setHovered(rowAt(event->position().toPoint()));
}

void GitStashList::leaveEvent(QEvent *)
{
    setHovered(-1);
}

// The list's constructor already asks the card for its theme, so m_theme has to stay declared
// above m_list. The other members the list uses are read later, when it lays out or paints.
GitStashCard::GitStashCard(const GitStashData &data, ThemeManager &theme, StashActions actions, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
    , m_actions(std::move(actions))
    , m_count(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11)))
    , m_list(new GitStashList(*this, maximumListHeight))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardFrameStyle style;
    style.radius = 10;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outerPadding = QMargins(8, 0, 8, 0);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *header = new StashHeader(theme);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->addItem(header->symbolRoom());
    row->addWidget(new CardLabel(theme, u"Stash List"_qs, CardColor::role(ThemeColorRole::text), cardFont(14, QFont::Bold)));
    row->addStretch();
    row->addWidget(m_count);
    frame->setHeader(header);

    m_body = frame->body();
    frame->body()->addWidget(m_list);
    // The press carries a row number, looked up in the record the card holds at that moment; a
    // number past its end is dropped.
    connect(m_list, &GitStashList::actionPressed, this, [this](qsizetype index, GitStashList::Action action) {
        if (index < m_data.stashes.size())
            request(action, m_data.stashes.at(index));
    });
    showRecord();
}

// An equal record returns early and leaves hover, tints and scrolling as they are.
void GitStashCard::setRecord(const GitStashData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    m_list->reset();
    showRecord();
}

// The rows already listed must be unchanged, since setRowCount repaints just for the added ones. A
// shorter record cannot be a grown one and takes the full path.
void GitStashCard::setGrownRecord(const GitStashData &data)
{
    if (data.stashes.size() < m_data.stashes.size())
        return setRecord(data);
    m_data = data;
    showRecord();
}

void GitStashCard::showRecord()
{
    m_count->setText(u"%1 items"_qs.arg(m_data.stashes.size()));
    if (m_data.stashes.isEmpty() && !m_empty) {
        // Built when the list first is empty, above the list.
        m_empty = new QWidget;
        auto *empty = new QVBoxLayout(m_empty);
        empty->setContentsMargins(20, 20, 20, 20);
        empty->addWidget(new CardLabel(m_theme, u"No stashes found."_qs, CardColor::role(ThemeColorRole::muted),
                                       cardFont(13)),
                         0, Qt::AlignHCenter);
        m_body->insertWidget(m_body->indexOf(m_list), m_empty);
    }
    // Shown or hidden only after it is in the layout, as a widget made visible without a parent
    // opens as a window of its own.
    if (m_empty)
        m_empty->setVisible(m_data.stashes.isEmpty());
    m_list->setVisible(!m_data.stashes.isEmpty());
    m_list->setRowCount(m_data.stashes.size());
    updateGeometry();
}

// Apply and Pop run at once when the stash has its commit; otherwise, and for each Drop, a
// question comes first. An action left unset does nothing.
void GitStashCard::request(GitStashList::Action kind, const GitStashItem &stash)
{
    using Action = GitStashList::Action;
    const StashAction &action = kind == Action::apply ? m_actions.apply : kind == Action::pop ? m_actions.pop : m_actions.drop;
    if (!action)
        return;
    // Without the stash's commit the index alone may name another stash by now.
    if (kind != Action::drop && stash.hash)
        return action(stash.index, stash.hash);
    // One question at a time: further presses that need one are dropped until it is answered.
    if (m_question)
        return;
    const QString verb = kind == Action::apply ? u"Apply"_qs : kind == Action::pop ? u"Pop"_qs : u"Drop"_qs;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(kind == Action::drop ? QMessageBox::Warning : QMessageBox::Question);
    box->setWindowTitle(verb + u" Stash"_qs);
    box->setText(u"%1 %2?"_qs.arg(verb, stash.index));
    QString details = stash.message;
    if (kind == Action::drop)
        details += u"\n\nThe stash is deleted."_qs;
    if (!stash.hash)
        details += u"\n\nThis list does not record which stash this was; the stash at this index may have changed "
                   u"since it was listed."_qs;
    box->setInformativeText(details);
    QPushButton *go = box->addButton(verb, kind == Action::drop ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Enter falls on Cancel, so confirming takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // open returns at once, so the answer arrives here. The action and the stash are captured as
    // copies because the card's record may be replaced while the question is up.
    connect(box, &QMessageBox::finished, this, [this, box, go, action, stash] {
        // Cleared before the action runs: the box is deleted somewhat later, and until then the
        // pointer would block a new question.
        m_question = nullptr;
        if (box->clickedButton() == go)
            action(stash.index, stash.hash);
    });
    m_question = box;
    box->open();
}

QString GitStashCard::countText() const
{
    return m_count->text();
}

// The widget stays built once it was needed, merely hidden while there are stashes, so the record
// decides and not the pointer.
QWidget *GitStashCard::emptyState() const
{
    return m_data.stashes.isEmpty() ? m_empty : nullptr;
}

} // namespace Pemrox
