/*
 * Stores a table as one run of text plus two lists of end offsets, so no cell or row has a string
 * of its own. The rows ab, c and d, with the first two cells in one row, become the text abcd,
 * cell ends 2, 3, 4 and row ends 2, 3. Writing goes in a fixed order: a cell's text, endCell, and
 * endRow after the row's last cell. Text starts as Latin-1 bytes and changes to UTF-16 at the
 * first cell that needs it. JSON goes through appendJson, which undoes a row that fails halfway.
 */
#include "session/TableRows.h"

#include <algorithm>
#include <limits>

namespace Pemrox {

namespace {

// The largest end a quint32 can hold; appendJson checks against it before it stores one.
constexpr qsizetype mostOffset = std::numeric_limits<quint32>::max();

// Such bytes are the same in UTF-8, Latin-1 and UTF-16 units, so the text can be copied without
// decoding.
bool isAscii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

} // namespace

TableRows::TableRows(std::initializer_list<QStringList> rows)
{
    for (const QStringList &row : rows)
        append(row);
}

TableRows::TableRows(const QList<QStringList> &rows)
{
    for (const QStringList &row : rows)
        append(row);
}

// The row must exist; only the column is checked. In a table with text abcd, cell ends 2, 3, 4 and
// row ends 2, 3, cell(1, 0) starts at cell index 2, so its text runs from 3 to 4: d.
QString TableRows::cell(qsizetype row, qsizetype column) const
{
    if (column < 0 || column >= cellCount(row))
        return {};
    const qsizetype index = cellsBegin(row) + column;
    const qsizetype begin = index == 0 ? 0 : qsizetype(m_cellEnds.at(index - 1));
    const qsizetype length = qsizetype(m_cellEnds.at(index)) - begin;
    return m_isWide ? m_wide.sliced(begin, length) : QString::fromLatin1(m_narrow.constData() + begin, length);
}

QStringList TableRows::row(qsizetype row) const
{
    QStringList cells;
    cells.reserve(cellCount(row));
    for (qsizetype column = 0; column < cellCount(row); ++column)
        cells.append(cell(row, column));
    return cells;
}

QList<QStringList> TableRows::toList() const
{
    QList<QStringList> rows;
    rows.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        rows.append(row(i));
    return rows;
}

void TableRows::appendText(const QString &text)
{
    if (!m_isWide) {
        const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
        if (latin1) {
            const qsizetype from = m_narrow.size();
            m_narrow.resize(from + text.size());
            std::transform(text.begin(), text.end(), m_narrow.data() + from, [](QChar c) { return char(c.unicode()); });
            return;
        }
        // Each Latin-1 byte becomes exactly one UTF-16 unit, so the cell ends already stored stay
        // valid. The change happens at most once, as nothing turns the text back.
        m_wide = QString::fromLatin1(m_narrow);
        m_narrow = QByteArray();
        m_isWide = true;
    }
    m_wide.append(text);
}

// Takes text that passed isAscii only: a byte from 0x80 up would be stored undecoded, as a wrong
// character.
void TableRows::appendAscii(const std::string &text)
{
    if (!m_isWide)
        return void(m_narrow.append(text.data(), qsizetype(text.size())));
    const qsizetype from = m_wide.size();
    m_wide.resize(from + qsizetype(text.size()));
    std::transform(text.begin(), text.end(), m_wide.data() + from, [](char c) { return QChar(char16_t(c)); });
}

void TableRows::truncateText(qsizetype size)
{
    if (m_isWide)
        m_wide.truncate(size);
    else
        m_narrow.truncate(size);
}

void TableRows::endCell()
{
    m_cellEnds.append(quint32(textSize()));
}

// An empty row adds no cell and repeats the previous row's end, which gives it a cell count of 0.
void TableRows::endRow()
{
    m_rowEnds.append(quint32(m_cellEnds.size()));
}

void TableRows::append(const QStringList &row)
{
    for (const QString &text : row) {
        appendText(text);
        endCell();
    }
    endRow();
}

void TableRows::reserve(qsizetype rows, qsizetype cells, qsizetype characters)
{
    m_rowEnds.reserve(rows);
    m_cellEnds.reserve(cells);
    // Room is made only in the form in use, so a later change to UTF-16 starts without it.
    if (m_isWide)
        m_wide.reserve(characters);
    else
        m_narrow.reserve(characters);
}

void TableRows::squeeze()
{
    m_rowEnds.squeeze();
    m_cellEnds.squeeze();
    m_narrow.squeeze();
    m_wide.squeeze();
}

bool TableRows::operator==(const TableRows &other) const
{
    // The ends come first because equal text can be cut differently: ab, c and a, bc are both abc.
    if (m_cellEnds != other.m_cellEnds || m_rowEnds != other.m_rowEnds)
        return false;
    if (m_isWide == other.m_isWide)
        return m_isWide ? m_wide == other.m_wide : m_narrow == other.m_narrow;
    // Equal tables can differ in form, since a failed row may have widened the text before it was
    // cut off again.
    const TableRows &wide = m_isWide ? *this : other;
    const TableRows &narrow = m_isWide ? other : *this;
    return wide.m_wide == QLatin1String(narrow.m_narrow);
}

// Compares addresses, not contents, through constData, which does not detach the storage being
// asked about.
bool TableRows::isSharedWith(const TableRows &other) const
{
    return m_isWide == other.m_isWide && m_narrow.constData() == other.m_narrow.constData()
           && m_wide.constData() == other.m_wide.constData() && m_cellEnds.constData() == other.m_cellEnds.constData();
}

bool TableRows::appendJson(const Json &rows, Codecs::Error &error)
{
    if (!rows.is_array())
        return Codecs::wrongType(rows, "an array", error);
    size_t index = 0;
    for (const Json &row : rows) {
        // Where to cut back to if this row fails. The sizes count characters, so they hold even if
        // the row widens the text. Its row end is not written yet, so m_rowEnds needs no undoing.
        const qsizetype textBefore = textSize();
        const qsizetype cellsBefore = m_cellEnds.size();
        // Errors read as those of a list of lists of strings.
        const auto failed = [&](std::string path) {
            truncateText(textBefore);
            m_cellEnds.resize(cellsBefore);
            // Joins the row's index and the cell's: the second cell of the fourth row gives
            // [3][1]. The index counts from the start of this array, not of the table.
            error.path = "[" + std::to_string(index) + "]" + path;
            return false;
        };
        if (row.is_null()) {
            error.message = "null element";
            return failed({});
        }
        if (!row.is_array()) {
            Codecs::wrongType(row, "an array", error);
            return failed({});
        }
        size_t column = 0;
        for (const Json &cell : row) {
            const std::string at = "[" + std::to_string(column) + "]";
            if (cell.is_null()) {
                error.message = "null element";
                return failed(at);
            }
            if (!cell.is_string()) {
                Codecs::wrongType(cell, "a string", error);
                return failed(at);
            }
            const auto &text = cell.get_ref<const std::string &>();
            if (isAscii(text)) {
                appendAscii(text);
            } else {
                QString decoded; // read as any text of a record is
                if (!Codec<QString>::decode(cell, decoded, error))
                    return failed(at);
                appendText(decoded);
            }
            // Checked before endCell, so that both the end of this cell and the cell count
            // including it still fit in a quint32.
            if (textSize() > mostOffset || m_cellEnds.size() >= mostOffset) {
                error.message = "a table too long";
                return failed(at);
            }
            endCell();
            ++column;
        }
        endRow();
        ++index;
    }
    return true;
}

bool TableRows::appendItems(const Json &rows, qsizetype reserveRows, Codecs::Error &error)
{
    const qsizetype before = size();
    if (!appendJson(rows, error))
        return false;
    // Room for the rows to come, as many cells and characters a row as so far.
    if (reserveRows > m_rowEnds.capacity() && size() > before) {
        // With 100 rows and 300 cells so far and 1000 rows expected, the scale is 10 and room is
        // made for 3000 cells. The row added in this call keeps the divisor above zero.
        const double scale = double(reserveRows) / double(size());
        reserve(reserveRows, qsizetype(double(m_cellEnds.size()) * scale), qsizetype(double(textSize()) * scale));
    }
    return true;
}

bool Codec<TableRows>::encode(const TableRows &value, Json &out)
{
    out = Json::array();
    for (qsizetype row = 0; row < value.size(); ++row) {
        Json cells = Json::array();
        for (qsizetype column = 0; column < value.cellCount(row); ++column)
            cells.push_back(utf8(value.cell(row, column)));
        out.push_back(std::move(cells));
    }
    return true;
}

bool Codec<TableRows>::decode(const Json &in, TableRows &out, Codecs::Error &error)
{
    if (!in.is_array())
        return Codecs::wrongType(in, "an array", error);
    // Sized once: at most one UTF-16 unit a byte.
    qsizetype cells = 0;
    qsizetype bytes = 0;
    for (const Json &row : in) {
        // Wrong rows and cells are merely skipped while counting; appendJson reports them below.
        if (!row.is_array())
            continue;
        cells += qsizetype(row.size());
        for (const Json &cell : row)
            bytes += cell.is_string() ? qsizetype(cell.get_ref<const std::string &>().size()) : 0;
    }
    // Built aside, so out keeps its old value when decoding fails.
    TableRows rows;
    rows.reserve(qsizetype(in.size()), cells, bytes);
    if (!rows.appendJson(in, error))
        return false;
    // Bytes overstate the length of text beyond ASCII, as é is two bytes but one character, so the
    // surplus is given back.
    rows.squeeze();
    out = std::move(rows);
    return true;
}

} // namespace Pemrox
