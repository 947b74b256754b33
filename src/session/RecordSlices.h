#pragma once

// Decoding a long record in slices, so what shows it can start before the
// whole text is read: first the record with the first items of its lists,
// then the record grown by more items at each step. The last step gives
// exactly what decodeRecord gives for the text: the same record, or nothing
// for every text decodeRecord refuses.
//
// Sliced are a list record (QList<T>) itself, or the QList fields of a
// record. The text is scanned once for where the lists' items are; the rest
// of the record is decoded from the text with the lists left empty, and
// each slice of items is decoded on its own. A text of another shape (a key
// written with escapes, a list key twice, nesting past the limit) is decoded
// whole, in one step.

#include "session/RecordCodec.h"

#include <QByteArray>

#include <algorithm>
#include <array>

namespace Pemrox {

namespace Codecs {

// Where one list's items are in a text: [begin, end) of each item.
struct ListSpan
{
    size_t open = 0;  // the '['
    size_t close = 0; // the ']'
    std::vector<std::pair<size_t, size_t>> items;
};

// The lists of a text: for topLevelList, the array the text is (one span);
// else the arrays under keys in the object the text is (a key not there, or
// not an array there, gives an empty span with open == close == 0). Nothing
// when the text is not simply that (see above).
std::optional<std::vector<ListSpan>> scanLists(std::string_view text, bool topLevelList,
                                               const std::vector<std::string_view> &keys);

template<class T>
inline constexpr bool isQList = false;
template<class T>
inline constexpr bool isQList<QList<T>> = true;

// The record with its sliced lists' spans replaced by empty lists.
std::string withEmptyLists(std::string_view text, const std::vector<ListSpan> &spans);

// Decodes the items [first, last) of a span and appends them to list.
template<class T>
bool appendItems(std::string_view text, const ListSpan &span, size_t first, size_t last, QList<T> &list)
{
    if (first >= last)
        return true;
    const size_t begin = span.items[first].first;
    const size_t end = span.items[last - 1].second;
    std::string slice;
    slice.reserve(end - begin + 2);
    slice += '[';
    slice.append(text.substr(begin, end - begin));
    slice += ']';
    const Json json = Json::parse(slice, nullptr, false);
    if (json.is_discarded() || !json.is_array() || json.size() != last - first)
        return false;
    QList<T> items;
    Error error;
    if (!Codec<QList<T>>::decode(json, items, error))
        return false;
    list.reserve(qsizetype(span.items.size()));
    list.append(std::move(items));
    return true;
}

} // namespace Codecs

// How many items a step adds: first the first, then twice as many as the
// step before, never more than most.
struct SliceSizes
{
    qsizetype first = 256;
    qsizetype most = 16384;
};

// Decodes utf8 as an R in slices. deliver(std::optional<R> record, bool last)
// is called for each step: a record with more items each time, the whole
// record with last; or nothing (and last) when the text does not decode.
// deliver returns false to stop the decode.
template<class R, class Deliver>
void decodeRecordInSlices(const QByteArray &utf8, SliceSizes sizes, Deliver &&deliver)
{
    const std::string_view text(utf8.constData(), size_t(utf8.size()));
    const auto whole = [&] { deliver(decodeRecord<R>(text), true); };

    // The sliced lists of R, in field order: each applies `use` to its member.
    constexpr bool isList = Codecs::isQList<R>;
    std::vector<std::string_view> keys;
    if constexpr (!isList) {
        std::apply([&](const auto &...f) {
            ((Codecs::isQList<typename std::decay_t<decltype(f)>::Value> ? keys.push_back(f.key) : void()), ...);
        }, R::fields());
    }
    const auto spans = Codecs::scanLists(text, isList, keys);
    if (!spans)
        return whole();

    R record{};
    if constexpr (!isList) {
        const auto head = decodeRecord<R>(Codecs::withEmptyLists(text, *spans));
        if (!head)
            return void(deliver(std::optional<R>(), true));
        record = *head;
    }
    // Appends items [first, last) of the n-th sliced list.
    const auto append = [&](size_t n, size_t first, size_t last) -> bool {
        if constexpr (isList) {
            return Codecs::appendItems(text, (*spans)[0], first, last, record);
        } else {
            size_t index = 0;
            bool ok = true;
            std::apply([&](const auto &...f) {
                const auto one = [&](const auto &field) {
                    using T = typename std::decay_t<decltype(field)>::Value;
                    if constexpr (Codecs::isQList<T>) {
                        if (index++ == n)
                            ok = Codecs::appendItems(text, (*spans)[n], first, last, record.*(field.member));
                    }
                };
                (one(f), ...);
            }, R::fields());
            return ok;
        }
    };

    size_t list = 0;
    size_t item = 0;
    qsizetype step = std::max<qsizetype>(1, sizes.first);
    const auto atEnd = [&] {
        while (list < spans->size() && item >= (*spans)[list].items.size()) {
            ++list;
            item = 0;
        }
        return list >= spans->size();
    };
    do {
        qsizetype left = step;
        while (left > 0 && !atEnd()) {
            const size_t count = std::min((*spans)[list].items.size() - item, size_t(left));
            if (!append(list, item, item + count))
                return void(deliver(std::optional<R>(), true));
            item += count;
            left -= qsizetype(count);
        }
        const bool last = atEnd();
        if (!deliver(std::optional<R>(record), last) || last)
            return;
        step = std::min(step * 2, std::max(step, sizes.most));
    } while (true);
}

} // namespace Pemrox
