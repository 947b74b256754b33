#pragma once

#include <QtGlobal>

#include <vector>

namespace Pemrox {

// Heights of the transcript's rows with their running sums (a Fenwick tree):
// appending a row, changing one height, finding a row's top and finding the
// row at a position all take O(log n), so a long transcript costs no more per
// change than a short one.
class RowHeightIndex final
{
public:
    qsizetype size() const { return qsizetype(m_heights.size()); }
    int height(qsizetype row) const { return m_heights[size_t(row)]; }
    qint64 totalHeight() const { return m_total; }

    void clear()
    {
        m_heights.clear();
        m_tree.assign(1, 0);
        m_total = 0;
    }

    void assign(qsizetype rows, int height)
    {
        clear();
        for (qsizetype i = 0; i < rows; ++i)
            append(height);
    }

    void append(int height)
    {
        m_heights.push_back(height);
        const size_t i = m_heights.size(); // 1-based position of the new row
        // The node covers (i - lowbit(i), i]: the new height plus the rows before it in that range.
        qint64 value = height;
        const size_t low = i - (i & (~i + 1));
        value += prefix(i - 1) - prefix(low);
        m_tree.push_back(value);
        m_total += height;
    }

    // Rows first .. first + count - 1 go; the rows after them move up.
    void remove(qsizetype first, qsizetype count)
    {
        std::vector<int> heights = std::move(m_heights);
        heights.erase(heights.begin() + first, heights.begin() + first + count);
        clear();
        m_heights.reserve(heights.size());
        for (const int height : heights)
            append(height);
    }

    void setHeight(qsizetype row, int height)
    {
        const qint64 delta = qint64(height) - m_heights[size_t(row)];
        if (delta == 0)
            return;
        m_heights[size_t(row)] = height;
        m_total += delta;
        for (size_t i = size_t(row) + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }

    // The top of a row: the heights of all rows before it.
    qint64 top(qsizetype row) const { return prefix(size_t(row)); }

    // The row whose span holds y (the last row for y past the end); -1 when empty.
    qsizetype rowAt(qint64 y) const
    {
        if (m_heights.empty())
            return -1;
        if (y < 0)
            return 0;
        size_t position = 0;
        size_t step = 1;
        while (step * 2 < m_tree.size())
            step *= 2;
        qint64 remaining = y;
        for (; step > 0; step /= 2) {
            const size_t next = position + step;
            if (next < m_tree.size() && m_tree[next] <= remaining) {
                position = next;
                remaining -= m_tree[next];
            }
        }
        return std::min<qsizetype>(qsizetype(position), size() - 1);
    }

private:
    qint64 prefix(size_t count) const
    {
        qint64 sum = 0;
        for (size_t i = count; i > 0; i -= i & (~i + 1))
            sum += m_tree[i];
        return sum;
    }

    std::vector<int> m_heights;
    std::vector<qint64> m_tree = std::vector<qint64>(1, 0);
    qint64 m_total = 0;
};

} // namespace Pemrox
