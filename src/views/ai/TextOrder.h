#pragma once

#include "platform/CodePointOrder.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <vector>

namespace Pemrox {

// The whole text read as a C-locale strtod number: an optional sign, digits
// with fraction and exponent, hexadecimal, infinity and NaN forms. Leading
// blanks, an empty text or anything left unread give none.
std::optional<double> wholeNumber(const QString &text);

// A stable merge sort of positions 0..count-1 that only asks before(a, b).
// It ends and gives every position once whatever before answers (also on a
// relation that is not an order); positions in neither order keep theirs.
template<class Before>
std::vector<qsizetype> stableOrder(qsizetype count, Before before)
{
    std::vector<qsizetype> order(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i)
        order[std::size_t(i)] = i;
    std::vector<qsizetype> buffer(order.size());
    for (std::size_t width = 1; width < order.size(); width *= 2) {
        for (std::size_t lo = 0; lo < order.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, order.size());
            const std::size_t hi = std::min(lo + 2 * width, order.size());
            std::size_t l = lo, r = mid, out = lo;
            while (l < mid && r < hi)
                buffer[out++] = before(order[r], order[l]) ? order[r++] : order[l++];
            while (l < mid)
                buffer[out++] = order[l++];
            while (r < hi)
                buffer[out++] = order[r++];
        }
        order.swap(buffer);
    }
    return order;
}

} // namespace Pemrox
