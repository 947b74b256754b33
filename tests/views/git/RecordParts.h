#pragma once

// A long record as it comes in slices, for the cards that take it so.

#include <QtGlobal>

namespace Pemrox::Test {

// The record with the first count items of one list, marked as more to come
// unless that is all of them.
template<class R, class Items>
R firstPart(const R &whole, Items R::*items, qsizetype count)
{
    R part = whole;
    part.*items = (whole.*items).first(count);
    part.partial = count < (whole.*items).size();
    return part;
}

} // namespace Pemrox::Test
