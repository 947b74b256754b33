#include "session/TableRows.h"

#include <algorithm>
#include <limits>

namespace Pemrox {

namespace {

constexpr qsizetype mostOffset = std::numeric_limits<quint32>::max();

bool isAscii(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string utf8(QStringView text)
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

QStringView TableRows::cell(qsizetype row, qsizetype column) const
{
    if (column < 0 || column >= cellCount(row))
        return {};
    const qsizetype index = cellsBegin(row) + column;
    const qsizetype begin = index == 0 ? 0 : qsizetype(m_cellEnds.at(index - 1));
    return QStringView(m_text).sliced(begin, qsizetype(m_cellEnds.at(index)) - begin);
}

QStringList TableRows::row(qsizetype row) const
{
    QStringList cells;
    cells.reserve(cellCount(row));
    for (qsizetype column = 0; column < cellCount(row); ++column)
        cells.append(cell(row, column).toString());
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

void TableRows::endCell()
{
    m_cellEnds.append(quint32(m_text.size()));
}

void TableRows::endRow()
{
    m_rowEnds.append(quint32(m_cellEnds.size()));
}

void TableRows::append(const QStringList &row)
{
    for (const QString &text : row) {
        m_text.append(text);
        endCell();
    }
    endRow();
}

void TableRows::reserve(qsizetype rows, qsizetype cells, qsizetype characters)
{
    m_rowEnds.reserve(rows);
    m_cellEnds.reserve(cells);
    m_text.reserve(characters);
}

void TableRows::squeeze()
{
    m_rowEnds.squeeze();
    m_cellEnds.squeeze();
    m_text.squeeze();
}

bool TableRows::appendJson(const Json &rows, Codecs::Error &error)
{
    if (!rows.is_array())
        return Codecs::wrongType(rows, "an array", error);
    size_t index = 0;
    for (const Json &row : rows) {
        const qsizetype textBefore = m_text.size();
        const qsizetype cellsBefore = m_cellEnds.size();
        // Errors read as those of a list of lists of strings.
        const auto failed = [&](std::string path) {
            m_text.truncate(textBefore);
            m_cellEnds.resize(cellsBefore);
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
                const qsizetype from = m_text.size();
                m_text.resize(from + qsizetype(text.size()));
                std::copy(text.begin(), text.end(), m_text.data() + from);
            } else {
                QString decoded; // read as any text of a record is
                if (!Codec<QString>::decode(cell, decoded, error))
                    return failed(at);
                m_text.append(decoded);
            }
            if (m_text.size() > mostOffset || m_cellEnds.size() >= mostOffset) {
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
        const double scale = double(reserveRows) / double(size());
        reserve(reserveRows, qsizetype(double(m_cellEnds.size()) * scale), qsizetype(double(m_text.size()) * scale));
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
        if (!row.is_array())
            continue;
        cells += qsizetype(row.size());
        for (const Json &cell : row)
            bytes += cell.is_string() ? qsizetype(cell.get_ref<const std::string &>().size()) : 0;
    }
    TableRows rows;
    rows.reserve(qsizetype(in.size()), cells, bytes);
    if (!rows.appendJson(in, error))
        return false;
    rows.squeeze();
    out = std::move(rows);
    return true;
}

} // namespace Pemrox
