#pragma once

#include "session/AIRecords.h"
#include "views/transcript/CardRegistry.h"

#include <optional>
#include <vector>

namespace Pemrox {

class CardFrame;
class CardHeader;
class CardLabel;
class LazyListView;
class SymbolView;
class ThemeManager;

// The card of an aiTableUI entry: an optional title bar with the row count,
// the header row, the rows (painted lazily, shaded every second row, the row
// under the pointer tinted) and a footer with the sort hint. Header presses
// of a sortable table order the rows by that column: numbers as numbers,
// anything else as text, ascending first, descending on the next press. The
// order is worked out once per press; the sort, sort state and hover stay
// when a newer record comes; a grown one (a long record comes in slices)
// adds its new rows.
class AITableView final : public RecordCard<AITableData>
{
    Q_OBJECT

public:
    AITableView(const AITableData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const AITableData &data) override;
    void setGrownRecord(const AITableData &data) override;
    const AITableData &data() const { return m_data; }

    void handleHeaderTap(int column);
    std::optional<int> sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_sortAscending; }
    // Record positions of the rows in the shown order.
    std::vector<qsizetype> shownOrder() const;
    // The rows as shown.
    QList<QStringList> sortedRows() const;

    // The rows area: at most rows x 32 + 20 high, never more than 300.
    static int rowsAreaMaximumHeight(qsizetype rows);
    LazyListView *rowsView() const { return m_rows; }
    // The title bar and its row count, built with the first title (else null).
    CardHeader *titleBar() const { return m_titleBar; }
    CardLabel *rowCountLabel() const { return m_count; }
    CardLabel *footerHint() const { return m_hint; }
    QWidget *headerRow() const { return m_headerRow; }
    // The header cell of a column and its chevron (built when asked for).
    QWidget *headerCell(int column) const;
    SymbolView *chevron(int column) const;

private:
    void rebuildHeaders();
    void applyRecord();
    // A sorted table is sorted as a whole: the order is the whole record's.
    void resort();
    void applyChevrons();
    // The record position of a shown row.
    qsizetype recordRow(qsizetype shown) const;

    ThemeManager &m_theme;
    AITableData m_data;
    std::optional<int> m_sortColumn;
    bool m_sortAscending = true;
    std::vector<qsizetype> m_order; // empty while unsorted
    CardFrame *m_frame = nullptr;
    CardHeader *m_titleBar = nullptr;
    CardLabel *m_count = nullptr;
    QWidget *m_headerRow;
    std::vector<QWidget *> m_headerCells;
    LazyListView *m_rows;
    CardLabel *m_hint;
};

// Whether row a goes before row b by a column: both cells numbers (commas
// removed) compare as numbers, anything else as texts; a row without the
// cell is in neither order. Equal cells give false in both directions.
bool compareTableCells(const QStringList &a, const QStringList &b, int column, bool ascending);

} // namespace Pemrox
