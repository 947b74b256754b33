/*
 * Draws the blame of a file row by row and lets the user pick out one author. The list calls
 * paintRow for the rows it draws, and paintRow asks rowFlags how a row stands to the chosen
 * author, so a new choice needs a repaint and no new rows. Mouse events reach the table through an
 * event filter on the list's viewport; authorRect gives the painting and the hit test the same
 * box. Changes of the choice go through setSelectedAuthor, which keeps the badge, the rows and the
 * signal in step.
 */
#include "views/git/GitBlameTable.h"

#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

QFont hashFont() { return monoCardFont(9); }
QFont authorFont(bool selected) { return cardFont(9, selected ? QFont::Bold : QFont::Normal); }
QFont dateFont() { return cardFont(8); }
QFont numberFont() { return monoCardFont(9); }
QFont contentFont() { return monoCardFont(11); }

constexpr int gutterPadding = 6;
constexpr int hashWidth = 45;
constexpr int authorWidth = 70;
constexpr int authorPaddingX = 4;
constexpr int authorPaddingY = 2;
constexpr int dateWidth = 50;
constexpr int numberWidth = 30;
constexpr int numberPadding = 8;
constexpr int rowPadding = 2;

// Where the source text starts, from the row's left edge: 190 + 1 + 30 + 8 = 229. The 1 is the
// line between gutter and number that paintRow draws.
int contentLeft()
{
    return GitBlameTable::gutterWidth + 1 + numberWidth + numberPadding;
}

// Measured with the bold font, since the name turns bold when its author is chosen and the row
// must not need more room then. With a bold font 12 high and source text 15 high the label takes
// 16, so the row is 16 + 4 = 20.
int rowHeight()
{
    const int author = QFontMetrics(authorFont(true)).height() + 2 * authorPaddingY;
    return std::max(author, QFontMetrics(contentFont()).height()) + 2 * rowPadding;
}

// A header badge that clears the filter when clicked.
class FilterBadge final : public QWidget
{
public:
    // Takes a callback for the click, as the class has no Q_OBJECT and so no signals of its own.
    // The layout makes the badge the parent of the label.
    FilterBadge(ThemeManager &theme, CardLabel *label, std::function<void()> onClick)
        : m_theme(&theme)
        , m_onClick(std::move(onClick))
    {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 4);
        layout->addWidget(label);
        setCursor(Qt::PointingHandCursor);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardColor::role(ThemeColorRole::accent, 0.1).resolve(*m_theme));
        painter.drawPath(continuousRoundedRect(rect(), 4));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release and only inside the badge, so pressing and then dragging off it cancels
        // the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onClick)
            m_onClick();
    }
    // QWidget ignores a press by default, and it would go on to the parent together with the
    // release that follows. Accepting it here is what brings mouseReleaseEvent to the badge.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    QPointer<ThemeManager> m_theme;
    std::function<void()> m_onClick;
};

} // namespace

GitBlameTable::GitBlameTable(const GitBlameData &data, ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_theme(&theme)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new PaintedBox([this](QPainter &painter, const QRectF &rect) {
        if (m_theme)
            painter.fillRect(rect, CardColor::role(ThemeColorRole::accent, 0.1).resolve(*m_theme));
    });
    connect(&theme, &ThemeManager::appearanceChanged, header, qOverload<>(&QWidget::update));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(new GitSymbol(theme, u"person.text.rectangle"_qs, 14, CardColor::role(ThemeColorRole::accent)));
    m_title = new CardLabel(theme, u"Git Blame: "_qs + m_data.filePath, CardColor::role(ThemeColorRole::text),
                            cardFont(12, QFont::Bold));
    row->addWidget(m_title);
    m_badgeLabel = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::accent), cardFont(10));
    m_badge = new FilterBadge(theme, m_badgeLabel, [this] { clearFilter(); });
    m_badge->setVisible(false);
    row->addWidget(m_badge);
    row->addStretch();
    stack->addWidget(header);

    m_list = new LazyListView(theme);
    m_list->setRowHeight(rowHeight());
    m_list->setRowCount(m_data.lines.size());
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Source lines keep their length; the widest one sets the scrolling width.
    qsizetype longest = 0;
    // A tab counts as 8 characters, itself and 7 more, so a tab followed by one letter counts as
    // 9. This bounds the width without measuring the text of each line.
    for (const GitBlameLine &line : std::as_const(m_data.lines))
        longest = std::max(longest, line.content.size() + line.content.count(u'\t') * 7);
    // With an M 7 wide and a longest line of 9 the content is 229 + 63 + 16 = 308 wide, the 16
    // being spare room at the end.
    m_list->setContentWidth(contentLeft() + int(longest * QFontMetricsF(contentFont()).horizontalAdvance(u'M')) + 16);
    m_list->setPaintRow([this](QPainter &painter, qsizetype index, const QRect &rect, LazyListView::RowState) {
        paintRow(painter, index, rect);
    });
    // In a scroll area the mouse events go to the viewport, not to the list itself, so the filter
    // has to sit there.
    m_list->viewport()->installEventFilter(this);
    auto *listBox = new QWidget;
    auto *listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(0, 4, 0, 4);
    listLayout->addWidget(m_list);
    stack->addWidget(listBox, 1);
}

void GitBlameTable::toggleAuthor(const QString &author)
{
    if (m_selectedAuthor == author)
        setSelectedAuthor(std::nullopt);
    else
        setSelectedAuthor(author);
}

void GitBlameTable::clearFilter()
{
    setSelectedAuthor(std::nullopt);
}

void GitBlameTable::setSelectedAuthor(std::optional<QString> author)
{
    // Setting the same value again, such as clearing a filter that is not set, neither repaints
    // nor signals.
    if (author == m_selectedAuthor)
        return;
    // Stored first, because the badge text, the repaint and whoever listens to the signal read the
    // new value.
    m_selectedAuthor = std::move(author);
    m_badgeLabel->setText(m_selectedAuthor ? u"• Filtered by: "_qs + *m_selectedAuthor : QString());
    m_badge->setVisible(m_selectedAuthor.has_value());
    m_list->viewport()->update();
    Q_EMIT selectedAuthorChanged();
}

QString GitBlameTable::filterBadgeText() const
{
    // isVisibleTo asks whether the badge would show if the table did, so the answer is right even
    // while the table itself is hidden.
    return m_badge->isVisibleTo(this) ? m_badgeLabel->text() : QString();
}

GitBlameTable::RowFlags GitBlameTable::rowFlags(qsizetype row) const
{
    // Without a chosen author both flags stay false and the row is painted plainly. With one,
    // exactly one of them is true for a valid row.
    if (!m_selectedAuthor || row < 0 || row >= m_data.lines.size())
        return {};
    const bool same = *m_selectedAuthor == m_data.lines[row].author;
    return {same, !same};
}

QRect GitBlameTable::authorRect(const QRect &rowRect)
{
    // Uses the bold height, as rowHeight does, so the box is the same whether or not the author is
    // chosen. In a row starting at 0 it runs from 6 + 45 + 6 = 57 over 78 points to 135, just
    // short of the date column at 138.
    const int height = QFontMetrics(authorFont(true)).height() + 2 * authorPaddingY;
    const int x = rowRect.left() + gutterPadding + hashWidth + 6;
    return {x, rowRect.top() + (rowRect.height() - height) / 2, authorWidth + 2 * authorPaddingX, height};
}

bool GitBlameTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_list->viewport())
        return QWidget::eventFilter(watched, event);
    // Rebuilds the row's rectangle in viewport coordinates, shifted by both scroll bars so that
    // the box moves with the content. Row 10 at a height of 20, scrolled down by 150, has its top
    // at 200 - 150 = 50. Off the rows it returns an empty rectangle and a negative row, which both
    // callers check.
    const auto rowRectAt = [this](QPoint point, qsizetype &row) {
        row = m_list->rowAt(point);
        if (row < 0)
            return QRect();
        const int top = int(row * m_list->rowHeight()) - m_list->verticalScrollBar()->value();
        return QRect(-m_list->horizontalScrollBar()->value(), top, m_list->viewport()->width(), m_list->rowHeight());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        qsizetype row = -1;
        const QRect rect = rowRectAt(mouse->position().toPoint(), row);
        // The row test has to come before the lookup, as at() needs a valid index.
        if (mouse->button() == Qt::LeftButton && row >= 0 && authorRect(rect).contains(mouse->position().toPoint()))
            toggleAuthor(m_data.lines.at(row).author);
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        qsizetype row = -1;
        const QRect rect = rowRectAt(mouse->position().toPoint(), row);
        const bool over = row >= 0 && authorRect(rect).contains(mouse->position().toPoint());
        if (over)
            m_list->viewport()->setCursor(Qt::PointingHandCursor);
        else
            m_list->viewport()->unsetCursor();
        break;
    }
    case QEvent::Leave: m_list->viewport()->unsetCursor(); break;
    default: break;
    }
    // False passes the event on to the list, which still needs it for its own handling of the
    // mouse.
    return false;
}

void GitBlameTable::paintRow(QPainter &painter, qsizetype index, const QRect &rect) const
{
    if (!m_theme || index < 0 || index >= m_data.lines.size())
        return;
    const ThemeManager &theme = *m_theme;
    const GitBlameLine &line = m_data.lines[index];
    const RowFlags flags = rowFlags(index);
    // Opacity, font, pen and render hint changed below are undone by the restore at the end. A
    // return added in between would carry them over into the next row.
    painter.save();
    // Applies to all that follows in this row, the gutter's fill included, so a dimmed row fades
    // as a whole.
    painter.setOpacity(flags.isDimmed ? 0.3 : 1.0);
    if (flags.isSelectedAuthor)
        painter.fillRect(rect, CardColor::role(ThemeColorRole::accent, 0.05).resolve(theme));

    const QRect gutter(rect.left(), rect.top(), gutterWidth, rect.height());
    painter.fillRect(gutter, CardColor::role(ThemeColorRole::background, 0.2).resolve(theme));
    // Holds the row's top edge. The texts are centred by Qt::AlignVCenter over the full row
    // height.
    const int middle = rect.top();
    const int height = rect.height();
    int x = gutter.left() + gutterPadding;
    painter.setFont(hashFont());
    painter.setPen(CardColor::role(ThemeColorRole::accent).resolve(theme));
    painter.drawText(QRect(x, middle, hashWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(hashFont()).elidedText(line.shortHash, Qt::ElideNone, hashWidth));

    // Drawn after the gutter's fill, which would otherwise cover the highlight behind the name.
    const QRect author = authorRect(rect);
    if (flags.isSelectedAuthor) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardColor::role(ThemeColorRole::accent).resolve(theme));
        painter.drawPath(continuousRoundedRect(author, 3));
    }
    const QFont nameFont = authorFont(flags.isSelectedAuthor);
    painter.setFont(nameFont);
    painter.setPen(flags.isSelectedAuthor ? QColor(Qt::white) : CardColor::role(ThemeColorRole::text).resolve(theme));
    painter.drawText(author.adjusted(authorPaddingX, 0, -authorPaddingX, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(nameFont).elidedText(line.author, Qt::ElideRight, authorWidth));

    painter.setFont(dateFont());
    painter.setPen(CardColor::role(ThemeColorRole::muted).resolve(theme));
    // QRect::right() is the last column inside, hence the + 1 to reach the edge. In a row at 0 the
    // date ends at 188, 2 before the gutter does.
    painter.drawText(QRect(gutter.right() + 1 - dateWidth - 2, middle, dateWidth, height),
                     Qt::AlignRight | Qt::AlignVCenter, line.date);

    painter.fillRect(QRect(gutter.right() + 1, rect.top(), 1, height),
                     CardColor::role(ThemeColorRole::muted, 0.1).resolve(theme));

    painter.setFont(numberFont());
    painter.setPen(CardColor::role(ThemeColorRole::muted, 0.5).resolve(theme));
    // Starts at 191, after the dividing line at 190, and ends at 221, which leaves the 8 of
    // numberPadding before the source text at 229.
    painter.drawText(QRect(gutter.right() + 2, middle, numberWidth, height), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(line.lineNumber));

    painter.setFont(contentFont());
    painter.setPen(CardColor::role(ThemeColorRole::text).resolve(theme));
    // The width is held at 0 when the row is narrower than the columns before the text.
    // TextDontClip lets a long line run past the rectangle, and TextExpandTabs gives tabs the room
    // the constructor counted for them.
    painter.drawText(QRect(rect.left() + contentLeft(), middle, std::max(0, rect.width() - contentLeft()), height),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextExpandTabs | Qt::TextDontClip, line.content);
    painter.restore();
}

} // namespace Pemrox
