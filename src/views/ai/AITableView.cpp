/*
 * Shows a table record as a card and lets header presses reorder its rows. The record itself is
 * never reordered: m_order maps a shown place to a record row, and painting and the row getters go
 * through recordRow to read it. New data passes through setRecord or setGrownRecord into
 * applyRecord, a press passes through handleHeaderTap, and both end in resort, which refreshes the
 * order, the row count and the chevrons. The header cells must match m_data.headers before
 * applyRecord runs, as the chevrons are set by column index.
 */
#include "views/ai/AITableView.h"

#include "views/ai/TextOrder.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SymbolView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// One cell of the sort column, read once per sort.
struct CellKey
{
    // Stays false for a row too short to reach the sort column.
    bool present = false;
    std::optional<double> number;
    QString text;
};

// Commas go only from the copy read as a number, so "1,234" counts as 1234 while the text key
// still comes from the cell as written.
CellKey cellKey(const QString &text)
{
    return {true, wholeNumber(QString(text).remove(u',')), orderKey(text)};
}

CellKey cellKey(const TableRows &rows, qsizetype row, int column)
{
    return column < rows.cellCount(row) ? cellKey(rows.cell(row, column)) : CellKey{};
}

// A strict order: descending swaps the comparison instead of negating it, so equal cells are false
// both ways and a stable sort leaves them in record order.
bool before(const CellKey &a, const CellKey &b, bool ascending)
{
    if (!a.present || !b.present)
        return false;
    // Both cells must be numbers here, which puts 9 before 10. If only one is, the pair falls
    // through to the text keys.
    if (a.number && b.number)
        return ascending ? *a.number < *b.number : *a.number > *b.number;
    const int order = compareOrderKeys(a.text, b.text);
    return ascending ? order < 0 : order > 0;
}

// A header cell: the upper-cased title and, for the sort column, a chevron
// (built when it first shows).
class HeaderCell final : public QAbstractButton
{
public:
    HeaderCell(ThemeManager &theme, const QString &title)
        : m_theme(theme)
        , m_title(title.toUpper())
        , m_font(monoCardFont(10, QFont::Medium))
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        // The ignored width hint, with the equal stretch given in rebuildHeaders, makes columns
        // equally wide however long their titles are.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(m_font);
        // 16 is the 8 pixels of padding on both sides, and 12 is the chevron's 8 plus the gap of 4
        // before it.
        return {16 + metrics.horizontalAdvance(m_title) + 12, metrics.height()};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
    SymbolView *chevron() const { return m_chevron; }
    SymbolView *ensureChevron()
    {
        if (!m_chevron) {
            m_chevron = new SymbolView(u"chevron.up"_qs, 8, this);
            m_chevron->hide();
            // The chevron is still hidden, so the title is measured as if it showed; otherwise it
            // would first appear where the longer title ends.
            placeChevron(shownTitle(true));
        }
        return m_chevron;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(m_font);
        painter.setPen(m_theme.mutedColor());
        const bool chevronShown = m_chevron && m_chevron->isVisible();
        const QString shown = shownTitle(chevronShown);
        painter.drawText(QRect(8, 0, room(chevronShown), height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // The place depends on the elided title and so on the width, which is why it is worked out
        // again with each paint.
        if (m_chevron)
            placeChevron(shown);
    }

private:
    // A cell 100 wide leaves 84 for the title, or 72 beside a chevron.
    int room(bool chevronShown) const { return std::max(0, width() - 16 - (chevronShown ? 12 : 0)); }
    QString shownTitle(bool chevronShown) const
    {
        return QFontMetrics(m_font).elidedText(m_title, Qt::ElideRight, room(chevronShown));
    }
    void placeChevron(const QString &shown)
    {
        m_chevron->move(8 + QFontMetrics(m_font).horizontalAdvance(shown) + 4, (height() - m_chevron->height()) / 2);
    }

    ThemeManager &m_theme;
    QString m_title;
    QFont m_font;
    SymbolView *m_chevron = nullptr;
};

// The header row: its cells with a vertical line in a card colour between
// two, in the room its layout keeps for it.
class HeaderRow final : public QWidget
{
public:
    explicit HeaderRow(ThemeManager &theme)
        : m_theme(theme)
    {
    }
    // The spacers belong to the layout. This list only borrows them and must be cleared before the
    // layout's items are deleted.
    void addDivider(QSpacerItem *divider) { m_dividers.push_back(divider); }
    void clearDividers() { m_dividers.clear(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_dividers.empty())
            return;
        QPainter painter(this);
        const QColor color = CardColor::role(ThemeColorRole::muted, 0.3).resolve(m_theme);
        // The layout sets each spacer's rectangle, so the lines follow a resize by themselves.
        for (const QSpacerItem *divider : m_dividers)
            painter.fillRect(divider->geometry(), color);
    }

private:
    ThemeManager &m_theme;
    std::vector<QSpacerItem *> m_dividers;
};

constexpr int rowHeight = 29;

} // namespace

// Builds both keys on each call, where resort builds them once per row, but shares before() with
// it so the two agree. The column must not be negative.
bool compareTableCells(const QStringList &a, const QStringList &b, int column, bool ascending)
{
    const auto key = [column](const QStringList &row) { return column < row.size() ? cellKey(row.at(column)) : CellKey{}; };
    return before(key(a), key(b), ascending);
}

AITableView::AITableView(const AITableData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(theme)
    , m_data(data)
    , m_headerRow(new HeaderRow(theme))
    , m_rows(new LazyListView(theme))
    , m_hint(new CardLabel(theme, u"Click column header to sort"_qs, CardColor::role(ThemeColorRole::muted),
                           cardFont(10)))
{
    CardFrameStyle style;
    style.footerBand = CardColor::fixed(Qt::black, 0.15);
    CardFrame *frame = CardFrame::fill(this, theme, style);
    // Kept because applyRecord may add the title bar long after construction.
    m_frame = frame;

    auto *headerLayout = new QHBoxLayout(m_headerRow);
    headerLayout->setContentsMargins(0, 6, 0, 6);
    headerLayout->setSpacing(0);
    frame->body()->addWidget(m_headerRow);
    frame->addBand(m_headerRow, CardColor::fixed(Qt::black, 0.2));

    m_rows->setRowHeight(rowHeight);
    m_rows->setFrameShape(QFrame::NoFrame);
    m_rows->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rows->viewport()->setAutoFillBackground(false);
    m_rows->setFocusPolicy(Qt::NoFocus);
    m_rows->setPaintRow([this](QPainter &painter, qsizetype shown, const QRect &rect, LazyListView::RowState state) {
        // m_data is replaced before the list learns its new row count, so the place is checked
        // against the record itself.
        if (shown < 0 || shown >= m_data.rows.size())
            return;
        const qsizetype row = recordRow(shown);
        const qsizetype cells = m_data.rows.cellCount(row);
        if (state.hovered)
            painter.fillRect(rect, CardColor::role(ThemeColorRole::accent, 0.1).resolve(m_theme));
        else if (shown % 2 == 1)
            painter.fillRect(rect, QColor(0, 0, 0, 26));
        const QColor divider = CardColor::role(ThemeColorRole::muted, 0.1).resolve(m_theme);
        if (shown + 1 < m_data.rows.size())
            painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), divider);
        // Without this the width below would be divided by zero.
        if (cells == 0)
            return;
        painter.setFont(monoCardFont(12));
        const QFontMetrics metrics(painter.font());
        // The dividers' pixels come off first: 302 wide with 3 cells gives (302 - 2) / 3 = 100
        // each, with cells starting at 0, 101 and 202.
        const qreal cellWidth = qreal(rect.width() - (cells - 1)) / qreal(cells);
        const QColor accent = m_theme.accentColor();
        const QColor text = CardColor::role(ThemeColorRole::text).resolve(m_theme);
        for (qsizetype i = 0; i < cells; ++i) {
            // Each edge is computed from the row's left side, so rounding errors do not add up
            // across the columns.
            const int left = rect.left() + int(qreal(i) * (cellWidth + 1));
            // This is the divider's own pixel, 100 for the first cell of the example; the text
            // keeps 8 clear on both sides, leaving 84.
            const int right = rect.left() + int(qreal(i + 1) * (cellWidth + 1)) - 1;
            const QRect cell(left + 8, rect.top(), std::max(0, right - left - 16), rect.height() - 1);
            painter.setPen(i == 0 ? accent : text);
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(m_data.rows.cell(row, i), Qt::ElideRight, cell.width()));
            if (i + 1 < cells)
                painter.fillRect(QRect(right, rect.top(), 1, rect.height() - 1), divider);
        }
    });
    frame->body()->addWidget(m_rows);

    auto *footer = new QWidget;
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 6, 12, 6);
    footerLayout->addWidget(m_hint);
    footerLayout->addStretch(1);
    // Keeps the footer's height when the hint is hidden: 12 is the two vertical margins of 6, plus
    // one line of text.
    footer->setMinimumHeight(12 + QFontMetrics(cardFont(10)).height());
    frame->setFooter(footer);

    rebuildHeaders();
    applyRecord();
}

void AITableView::setRecord(const AITableData &data)
{
    // Compared before m_data is overwritten. Unchanged headers keep their cells, and the sort
    // state is left alone either way.
    const bool headersChanged = data.headers != m_data.headers;
    m_data = data;
    if (headersChanged)
        rebuildHeaders();
    applyRecord();
}

void AITableView::setGrownRecord(const AITableData &data)
{
    const qsizetype from = m_data.rows.size();
    // Other headers or fewer rows mean the record did not simply grow, so it is taken as a new
    // one.
    if (data.headers != m_data.headers || data.rows.size() < from)
        return setRecord(data);
    m_data = data;
    applyRecord();
}

void AITableView::rebuildHeaders()
{
    auto *row = static_cast<HeaderRow *>(m_headerRow);
    QLayout *layout = m_headerRow->layout();
    // Must come before the loop, which deletes the spacers the row points to.
    row->clearDividers();
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so both are deleted; for a spacer
        // widget() is null and the delete does nothing.
        delete item->widget();
        delete item;
    }
    m_headerCells.clear();
    for (qsizetype i = 0; i < m_data.headers.size(); ++i) {
        if (i > 0) {
            auto *divider = new QSpacerItem(1, 0, QSizePolicy::Fixed, QSizePolicy::Preferred);
            layout->addItem(divider);
            row->addDivider(divider);
        }
        auto *cell = new HeaderCell(m_theme, m_data.headers.at(i));
        connect(cell, &QAbstractButton::clicked, this, [this, i] { handleHeaderTap(int(i)); });
        static_cast<QHBoxLayout *>(layout)->addWidget(cell, 1);
        m_headerCells.push_back(cell);
    }
    m_headerRow->update();
    // This runs again whenever the headers change; the unique connection keeps it to one call per
    // appearance change.
    connect(&m_theme, &ThemeManager::appearanceChanged, this, &AITableView::applyChevrons, Qt::UniqueConnection);
}

void AITableView::applyRecord()
{
    // The title bar is built with the first title.
    if (m_data.title && !m_titleBar) {
        m_titleBar = new CardHeader(m_theme, u"tablecells"_qs, {});
        m_count = new CardLabel(m_theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11));
        m_titleBar->addTrailing(m_count);
        m_frame->setHeader(m_titleBar);
    }
    if (m_titleBar) {
        // Once built, the bar is only hidden when a later record has no title.
        m_titleBar->setVisible(m_data.title.has_value());
        m_titleBar->setTitle(m_data.title.value_or(QString()));
        m_count->setText(QString::number(m_data.rows.size()) + u" rows"_qs);
    }
    m_hint->setVisible(m_data.sortable);
    m_rows->setMaximumHeight(rowsAreaMaximumHeight(m_data.rows.size()));
    // Three rows give a minimum of 87 and a maximum of 116; twenty give 300 for both, and the rest
    // scrolls.
    m_rows->setMinimumHeight(std::min<qsizetype>(rowsAreaMaximumHeight(m_data.rows.size()),
                                                 m_data.rows.size() * rowHeight));
    resort();
}

int AITableView::rowsAreaMaximumHeight(qsizetype rows)
{
    // Eight rows give 276, nine would give 308 and are capped. The cap applies before the cast, so
    // a huge count cannot overflow int.
    return int(std::min<qsizetype>(rows * 32 + 20, 300));
}

void AITableView::handleHeaderTap(int column)
{
    if (!m_data.sortable)
        return;
    // An empty sort column equals no index, so the first press takes the other branch.
    if (m_sortColumn == column)
        m_sortAscending = !m_sortAscending;
    else {
        m_sortColumn = column;
        m_sortAscending = true;
    }
    resort();
}

void AITableView::resort()
{
    const qsizetype count = m_data.rows.size();
    // A newer record may have fewer columns. The sort column is kept, so the sort returns if a
    // later record has that column again.
    if (!m_sortColumn || *m_sortColumn >= m_data.headers.size()) {
        m_order = {}; // the record's order
    } else {
        std::vector<CellKey> keys;
        keys.reserve(std::size_t(count));
        for (qsizetype row = 0; row < count; ++row)
            keys.push_back(cellKey(m_data.rows, row, *m_sortColumn));
        const bool ascending = m_sortAscending;
        // Maps shown place to record row: cells 10, 9, 2 sorted ascending give 2, 1, 0.
        m_order = stableOrder(count, [&keys, ascending](qsizetype a, qsizetype b) {
            return before(keys[std::size_t(a)], keys[std::size_t(b)], ascending);
        });
    }
    m_rows->setRowCount(count);
    // A new order often leaves the row count the same, so the repaint is asked for here.
    m_rows->viewport()->update();
    applyChevrons();
}

void AITableView::applyChevrons()
{
    for (std::size_t i = 0; i < m_headerCells.size(); ++i) {
        auto *cell = static_cast<HeaderCell *>(m_headerCells[i]);
        const bool shown = m_data.sortable && m_sortColumn == int(i);
        // A column never sorted by needs no chevron, so none is built just to be hidden.
        if (!shown && !cell->chevron())
            continue;
        SymbolView *chevron = cell->ensureChevron();
        chevron->setVisible(shown);
        chevron->setSymbol(m_sortAscending ? u"chevron.up"_qs : u"chevron.down"_qs);
        chevron->setColor(m_theme.accentColor());
    }
}

qsizetype AITableView::recordRow(qsizetype shown) const
{
    // An empty order means record order. The caller must pass a place inside the record.
    return m_order.empty() ? shown : m_order[std::size_t(shown)];
}

std::vector<qsizetype> AITableView::shownOrder() const
{
    std::vector<qsizetype> order(std::size_t(m_data.rows.size()));
    for (qsizetype i = 0; i < m_data.rows.size(); ++i)
        order[std::size_t(i)] = recordRow(i);
    return order;
}

QList<QStringList> AITableView::sortedRows() const
{
    QList<QStringList> rows;
    rows.reserve(m_data.rows.size());
    for (qsizetype i = 0; i < m_data.rows.size(); ++i)
        rows.append(m_data.rows.row(recordRow(i)));
    return rows;
}

QWidget *AITableView::headerCell(int column) const
{
    return column >= 0 && std::size_t(column) < m_headerCells.size() ? m_headerCells[std::size_t(column)] : nullptr;
}

SymbolView *AITableView::chevron(int column) const
{
    if (column < 0 || std::size_t(column) >= m_headerCells.size())
        return nullptr;
    auto *cell = static_cast<HeaderCell *>(m_headerCells[std::size_t(column)]);
    // A chevron built here stays hidden until applyChevrons shows it.
    if (!cell->chevron()) {
        SymbolView *chevron = cell->ensureChevron();
        chevron->setSymbol(m_sortAscending ? u"chevron.up"_qs : u"chevron.down"_qs);
        chevron->setColor(m_theme.accentColor());
    }
    return cell->chevron();
}

} // namespace Pemrox
