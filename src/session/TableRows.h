#pragma once

// The rows of a table of texts, kept compact: every cell's text in one
// string (a byte a character while every cell is Latin-1), each cell's end
// in it and each row's end among the cells. A cell costs its characters and
// four bytes (a QStringList row of short cells costs ten times more). Copies share the storage, as Qt's lists do; read a
// shared one const, a non-const call detaches it. Its JSON is an array of
// arrays of strings; a long one is decoded in slices like a QList.

#include "session/RecordCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace Pemrox {

class TableRows
{
public:
    TableRows() = default;
    TableRows(std::initializer_list<QStringList> rows);
    explicit TableRows(const QList<QStringList> &rows);

    qsizetype size() const { return m_rowEnds.size(); }
    bool isEmpty() const { return m_rowEnds.isEmpty(); }
    qsizetype cellCount(qsizetype row) const { return cellsEnd(row) - cellsBegin(row); }
    // A cell of a row; empty past the row's end.
    QString cell(qsizetype row, qsizetype column) const;
    QStringList row(qsizetype row) const;
    QList<QStringList> toList() const;

    void append(const QStringList &row);
    void reserve(qsizetype rows, qsizetype cells, qsizetype characters);
    void squeeze();

    bool operator==(const TableRows &other) const;
    // Whether a copy still shares this one's storage.
    bool isSharedWith(const TableRows &other) const;

    // For the codec and the decode in slices: appends the rows of a JSON
    // array of arrays of strings; false (and error) when it is not one, the
    // rows appended until then kept.
    bool appendJson(const Json &rows, Codecs::Error &error);
    // Decoded in slices as a list (session/RecordSlices.h).
    static constexpr bool slicedList = true;
    bool appendItems(const Json &rows, qsizetype reserveRows, Codecs::Error &error);

private:
    qsizetype cellsBegin(qsizetype row) const { return row == 0 ? 0 : qsizetype(m_rowEnds.at(row - 1)); }
    qsizetype cellsEnd(qsizetype row) const { return qsizetype(m_rowEnds.at(row)); }
    qsizetype textSize() const { return m_isWide ? m_wide.size() : m_narrow.size(); }
    void appendText(const QString &text);
    void appendAscii(const std::string &text);
    void truncateText(qsizetype size);
    void endCell();
    void endRow();

    QByteArray m_narrow; // the text, Latin-1, until a cell is not
    QString m_wide;      // the text from then on
    bool m_isWide = false;
    QList<quint32> m_cellEnds; // in the text
    QList<quint32> m_rowEnds;  // in m_cellEnds
};

template<>
struct Codec<TableRows>
{
    static bool encode(const TableRows &value, Json &out);
    static bool decode(const Json &in, TableRows &out, Codecs::Error &error);
};

} // namespace Pemrox
