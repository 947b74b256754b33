#pragma once

// Decoding a long record in slices, so what shows it can start before the
// whole text is read: first the record with the first items of its lists,
// then the record grown by more items at each step. The last step gives
// exactly what decodeRecord gives for the text: the same record, or nothing
// for every text decodeRecord refuses.
//
// Sliced are a list record (QList<T>) itself, or the QList fields of a
// record (and those of a list type of its own, see isSlicedList). The text
// is read only as far as each step needs: the members
// after the last long list are read from the end of the text, the ones
// before the first list from its start, and the lists' items as they are
// decoded; the record with its lists left empty is decoded from those. What
// lies between (more lists) is checked as it is read: a text that turns out
// otherwise is decoded whole for the last step. A text of another shape (a
// key written with escapes, a list key twice, nesting past the limit) is
// decoded whole, in one step; one whose end cannot be read alone (short, or
// with a field that must be there between the lists) is scanned through
// once first.

#include "session/EntryText.h"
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
// A field sliced as a list: a QList, or a list type of a record's own that
// says so (slicedList) and appends decoded items itself:
// bool appendItems(const Json &items, qsizetype reserve, Error &), squeeze().
template<class T>
inline constexpr bool isSlicedList = isQList<T>;
template<class T>
    requires(T::slicedList)
inline constexpr bool isSlicedList<T> = true;

// The record with its sliced lists' spans replaced by empty lists.
std::string withEmptyLists(std::string_view text, const std::vector<ListSpan> &spans);

// Appends a piece of text as UTF-8.
inline void appendUtf8(std::string &out, std::string_view piece)
{
    out.append(piece);
}
void appendUtf8(std::string &out, std::u16string_view piece);

// Decodes count items that lie in [begin, end) of text and appends them to list.
template<class Char, class L>
bool appendItems(std::basic_string_view<Char> text, size_t begin, size_t end, size_t count, L &list,
                 qsizetype reserve)
{
    if (count == 0)
        return true;
    std::string slice;
    slice.reserve(end - begin + 2);
    slice += '[';
    appendUtf8(slice, text.substr(begin, end - begin));
    slice += ']';
    const Json json = Json::parse(slice, nullptr, false);
    if (json.is_discarded() || !json.is_array() || json.size() != count)
        return false;
    Error error;
    if constexpr (!isQList<L>) {
        return list.appendItems(json, reserve, error);
    } else {
        L items;
        if (!Codec<L>::decode(json, items, error))
            return false;
        list.reserve(std::max(reserve, list.size() + items.size()));
        list.append(std::move(items));
        return true;
    }
}

// Decodes the items [first, last) of a span and appends them to list.
template<class L>
bool appendItems(std::string_view text, const ListSpan &span, size_t first, size_t last, L &list)
{
    if (first >= last)
        return true;
    return appendItems<char>(text, span.items[first].first, span.items[last - 1].second, last - first, list,
                       qsizetype(span.items.size()));
}

// Reads a record's text (UTF-8 or UTF-16) for a decode in slices as far as
// each step needs (see above).
template<class Char>
class ListScanner
{
public:
    using View = std::basic_string_view<Char>;

    // The record's fields in their order, its sliced lists marked. An
    // array longer than tailBudget bytes is taken to be a long list when
    // the end is read.
    struct FieldKey
    {
        std::string_view key;
        bool list = false;
    };
    ListScanner(View text, bool topLevelList, std::vector<FieldKey> fields, size_t tailBudget);

    enum class Start {
        sliced,  // read in steps
        scanned, // read it through first (scanLists)
        whole,   // decode it whole
    };
    Start start();
    // For an object record: its text with the lists' items left out, as UTF-8.
    const std::string &head() const { return m_head; }

    // Items [begin, end) of the text, count of them, of the list-th list.
    struct Items
    {
        size_t list = 0;
        size_t begin = 0;
        size_t end = 0;
        size_t count = 0;
    };
    enum class Next {
        items,    // more to come
        done,     // these were the last ones
        mismatch, // the text is not as its ends showed: decode it whole
    };
    // Up to most items of one list.
    Next next(size_t most, Items &items);

private:
    size_t listIndex(View key) const;
    size_t fieldIndex(View key) const;
    bool readKey(size_t &i, View &key) const;

    View m_text;
    bool m_topLevelList;
    std::vector<FieldKey> m_fields;
    std::vector<std::string_view> m_keys; // the lists'
    size_t m_tailBudget;
    std::vector<bool> m_seen;
    std::vector<size_t> m_pendingLists; // lists between the first and the end, not met yet
    std::string m_head;
    size_t m_close = std::string_view::npos; // the ']' the read tail follows
    size_t m_list = std::string_view::npos;  // the list being read, none between lists
    size_t m_pos = 0;
    int m_depth = 1;
    bool m_first = true;
};

} // namespace Codecs

// How many items a step adds: first the first, then twice as many as the
// step before, never more than most. The end of a text is read back as far
// as tailBudget bytes through each array for the fields after the lists.
struct SliceSizes
{
    qsizetype first = 256;
    qsizetype most = 16384;
    size_t tailBudget = 64 * 1024;
};

namespace Codecs {

// Calls use(list) with the n-th sliced list of record (in field order).
template<class R, class Use>
bool withList(R &record, size_t n, Use &&use)
{
    if constexpr (isQList<R>) {
        return use(record);
    } else {
        size_t index = 0;
        bool ok = false;
        std::apply([&](const auto &...f) {
            const auto one = [&](const auto &field) {
                using T = typename std::decay_t<decltype(field)>::Value;
                if constexpr (isSlicedList<T>) {
                    if (index++ == n)
                        ok = use(record.*(field.member));
                }
            };
            (one(f), ...);
        }, R::fields());
        return ok;
    }
}

// Steps of count items: first sizes.first, then twice the step before, at most sizes.most.
struct StepCounter
{
    explicit StepCounter(SliceSizes sizes)
        : step(std::max<qsizetype>(1, sizes.first))
        , most(sizes.most)
    {
    }
    qsizetype next()
    {
        const qsizetype now = step;
        step = std::min(step * 2, std::max(step, most));
        return now;
    }
    qsizetype step;
    qsizetype most;
};

// The decode of a text read through once first: every list's items known.
template<class R, class Deliver>
void decodeScannedInSlices(std::string_view text, const std::vector<std::string_view> &keys, SliceSizes sizes,
                           Deliver &deliver)
{
    constexpr bool isList = isQList<R>;
    const auto spans = scanLists(text, isList, keys);
    if (!spans)
        return void(deliver(decodeRecord<R>(text), true));
    R record{};
    if constexpr (!isList) {
        const auto head = decodeRecord<R>(withEmptyLists(text, *spans));
        if (!head)
            return void(deliver(std::optional<R>(), true));
        record = *head;
    }
    size_t list = 0;
    size_t item = 0;
    StepCounter steps(sizes);
    const auto atEnd = [&] {
        while (list < spans->size() && item >= (*spans)[list].items.size()) {
            ++list;
            item = 0;
        }
        return list >= spans->size();
    };
    do {
        qsizetype left = steps.next();
        while (left > 0 && !atEnd()) {
            const size_t count = std::min((*spans)[list].items.size() - item, size_t(left));
            const bool ok = withList(record, list, [&](auto &items) {
                return appendItems(text, (*spans)[list], item, item + count, items);
            });
            if (!ok)
                return void(deliver(std::optional<R>(), true));
            item += count;
            left -= qsizetype(count);
        }
        const bool last = atEnd();
        if (!deliver(std::optional<R>(record), last) || last)
            return;
    } while (true);
}

} // namespace Codecs

namespace Codecs {

template<class R, class Char, class Deliver>
void decodeTextInSlices(std::basic_string_view<Char> text, SliceSizes sizes, Deliver &deliver)
{
    const SharedStrings shared; // one copy of each name, date, path the items repeat
    const auto utf8 = [&] {
        std::string all;
        appendUtf8(all, text);
        return all;
    };
    const auto whole = [&] {
        if constexpr (std::is_same_v<Char, char>)
            deliver(decodeRecord<R>(text), true);
        else
            deliver(decodeRecord<R>(utf8()), true);
    };

    // The fields of R in their order, and its sliced lists.
    constexpr bool isList = isQList<R>;
    std::vector<typename ListScanner<Char>::FieldKey> fields;
    std::vector<std::string_view> keys;
    if constexpr (!isList) {
        std::apply([&](const auto &...f) {
            const auto one = [&](const auto &field) {
                constexpr bool list = isSlicedList<typename std::decay_t<decltype(field)>::Value>;
                fields.push_back({field.key, list});
                if (list)
                    keys.push_back(field.key);
            };
            (one(f), ...);
        }, R::fields());
    }
    using Scanner = ListScanner<Char>;
    Scanner scanner(text, isList, fields, sizes.tailBudget);
    switch (scanner.start()) {
    case Scanner::Start::whole:
        return whole();
    case Scanner::Start::scanned:
        if constexpr (std::is_same_v<Char, char>) {
            return decodeScannedInSlices<R>(text, keys, sizes, deliver);
        } else {
            const std::string all = utf8();
            return decodeScannedInSlices<R>(std::string_view(all), keys, sizes, deliver);
        }
    case Scanner::Start::sliced:
        break;
    }

    // Whatever does not add up is settled by a whole decode.
    R record{};
    if constexpr (!isList) {
        auto head = decodeRecord<R>(scanner.head());
        if (!head)
            return whole();
        record = std::move(*head);
    }
    StepCounter steps(sizes);
    while (true) {
        qsizetype left = steps.next();
        bool last = false;
        while (left > 0 && !last) {
            // Parsed a few hundred at a time: what a parse leaves behind is small.
            typename Scanner::Items items;
            const auto next = scanner.next(size_t(std::min<qsizetype>(left, 512)), items);
            if (next == Scanner::Next::mismatch)
                return whole();
            const bool ok = withList(record, items.list, [&](auto &list) {
                return appendItems(text, items.begin, items.end, items.count, list, list.size() + left);
            });
            if (!ok)
                return whole();
            left -= qsizetype(items.count);
            last = next == Scanner::Next::done;
        }
        if (last) {
            for (size_t n = 0; n < std::max<size_t>(1, keys.size()); ++n)
                withList(record, n, [](auto &list) { return list.squeeze(), true; });
        }
        if (!deliver(std::optional<R>(record), last) || last)
            return;
    }
}

} // namespace Codecs

// Decodes a JSON text as an R in slices. deliver(std::optional<R> record, bool
// last) is called for each step: a record with more items each time, the
// whole record with last; or nothing (and last) when the text does not
// decode. deliver returns false to stop the decode.
template<class R, class Deliver>
void decodeRecordInSlices(const QByteArray &utf8, SliceSizes sizes, Deliver &&deliver)
{
    Codecs::decodeTextInSlices<R>(std::string_view(utf8.constData(), size_t(utf8.size())), sizes, deliver);
}

// The same for an entry's text as it is kept: UTF-16 read as it is, ASCII as its own UTF-8.
template<class R, class Deliver>
void decodeRecordInSlices(const EntryText &text, SliceSizes sizes, Deliver &&deliver)
{
    if (text.isLatin1())
        return decodeRecordInSlices<R>(text.toUtf8(), sizes, deliver);
    text.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            Codecs::decodeTextInSlices<R>(std::u16string_view(view.utf16(), size_t(view.size())), sizes, deliver);
    });
}

} // namespace Pemrox
