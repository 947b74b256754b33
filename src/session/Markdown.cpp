/*
 * Splits Markdown text into blocks, each kept as a kind, a level and a run of ranges into the
 * text; strings are built when a block is asked for. A document parses on the first call that
 * needs its blocks, and a text that continues a recently parsed one takes over the blocks that
 * cannot change and parses the rest. Record decoding works alike: when the JSON continues the one
 * read last for its id, just the added part is unescaped, else the full decoder runs. Both caches
 * are shared by all threads under a mutex and hold documents weakly.
 */
#include "session/Markdown.h"
#include "session/RecordStrings.h"

#include "platform/HexDigit.h"
#include "platform/Uuid.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

namespace Pemrox {

// A document's text and its blocks, once parsed.
struct MarkdownParse
{
    // Blocks lie in text order. A block's ranges have no stored end: they run up to the next
    // block's firstRange, so ranges must be appended right after their block and before the next
    // one.
    struct Block
    {
        quint32 firstRange = 0;
        quint8 kind = 0;
        quint8 level = 0;
    };

    // The ranges are offsets into this text, so it must not change once the blocks are parsed.
    EntryText text;
    std::once_flag parse;
    std::vector<Block> blocks;
    // One flat list for all blocks. A heading has one range, a paragraph one per line, a list or
    // quote one per item, a code block exactly two (the text after the fence, then the code) and a
    // rule none.
    std::vector<MarkdownRange> ranges;
    // The blocks that a longer text beginning with the same `checked`
    // characters keeps, and where parsing goes on after them.
    qsizetype stableBlocks = 0;
    // The start of a line, never after checked. For "# A\n\nab" the heading is stable, restart is
    // 4 (the empty line) and checked is 5, the start of "ab".
    qsizetype restart = 0;
    // The start of the last line. That line may still grow, so it is left out of the part that a
    // longer text has to match.
    qsizetype checked = 0;
    // Unique to each finished parse; the counter starts at 1, so 0 means not parsed yet.
    quint64 serial = 0;
    qsizetype reused = 0; // blocks taken over from an earlier parse
    // This parse and the ones it took blocks over from, nearest first, each
    // with how many of its blocks this one starts with.
    struct Origin
    {
        quint64 serial = 0;
        qsizetype blocks = 0;
    };
    // The first entry is this parse itself with its full block count; blocksKeptFrom compares
    // these lists.
    std::vector<Origin> origins;

    qsizetype rangeEnd(qsizetype block) const
    {
        return block + 1 < qsizetype(blocks.size()) ? blocks[std::size_t(block) + 1].firstRange
                                                     : qsizetype(ranges.size());
    }
};

namespace {

// Matching is hand-written so that every test is one pass over its line.
// Patterns follow the usual regex meaning: "\s" any white space, "\d" any
// decimal digit, "." any character but a line break, "$" the end of the line or
// the place before a final line break. The text is UTF-16 or Latin-1 (View is
// QStringView or QLatin1StringView).

bool isBlank(QChar c)
{
    // A carriage return is not a blank, so a line that ended in "\r\n" keeps its "\r" after
    // trimming; dollarEnd is what steps over it.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Lines are split at line feeds alone, so the other breaks can turn up inside a line, where "."
// must refuse them.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

template<class View>
bool startsWith(View s, QLatin1StringView prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (QChar(s[i]) != QChar(prefix[i]))
            return false;
    }
    return true;
}

// The result still points into s, even when it is empty, because the parser works out offsets from
// its address.
template<class View>
View trimBlanks(View s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

// Where "$" may match last: before a final line break, else at the end.
template<class View>
qsizetype dollarEnd(View s)
{
    // "---\r" gives 3, so the rule test sees just the three dashes.
    return !s.isEmpty() && isLineBreak(s[s.size() - 1]) ? s.size() - 1 : s.size();
}

// "\s+(.+)$" at position p: the text of the group, or nothing.
template<class View>
std::optional<View> spacesThenRest(View s, qsizetype p)
{
    // For "# Hi" with p = 1 there is one space, end is 4 and the group is the two characters from
    // 2.
    qsizetype spaces = 0;
    while (p + spaces < s.size() && QChar(s[p + spaces]).isSpace())
        ++spaces;
    if (spaces == 0)
        return std::nullopt;
    const qsizetype end = dollarEnd(s);
    qsizetype lastBreak = -1;
    // "." matches no line break, so the group has to start after the last one. "# a\rb" has a
    // break at 3 and text from 2, and so does not match.
    for (qsizetype i = end - 1; i > p; --i) {
        if (isLineBreak(s[i])) {
            lastBreak = i;
            break;
        }
    }
    // the greedy "\s+" gives back only what "(.+)" needs to be non-empty
    const qsizetype start = std::min(p + spaces, end - 1);
    // At least one space must stay outside the group. In "# \r" end is 2 and start is 1, the space
    // itself, so nothing is left to match.
    if (start < p + 1 || start <= lastBreak)
        return std::nullopt;
    return s.sliced(start, end - start);
}

// "^#{1,6}\s+(.+)$": the level and the text.
template<class View>
std::optional<std::pair<int, View>> heading(View line)
{
    // Counts every hash before testing, so seven of them are no heading rather than a level 6 one
    // with "#" in its text.
    qsizetype hashes = 0;
    while (hashes < line.size() && QChar(line[hashes]) == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return std::nullopt;
    const auto text = spacesThenRest(line, hashes);
    if (!text)
        return std::nullopt;
    return std::pair{int(hashes), *text};
}

// "^[-*_]{3,}$"
template<class View>
bool isRule(View line)
{
    // The three characters may be mixed: "-*_" is a rule too.
    const qsizetype end = dollarEnd(line);
    if (end < 3)
        return false;
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = line[i];
        if (c != u'-' && c != u'*' && c != u'_')
            return false;
    }
    return true;
}

// Length of "\d+\." at the start, or 0.
template<class View>
qsizetype numberPrefix(View line)
{
    // "12. x" gives 3, the position just after the dot. White space after it is left to the
    // callers.
    qsizetype digits = 0;
    while (digits < line.size() && QChar(line[digits]).isDigit())
        ++digits;
    if (digits == 0 || digits >= line.size() || QChar(line[digits]) != u'.')
        return 0;
    return digits + 1;
}

// A match of "^\d+\.\s+".
template<class View>
bool startsNumbered(View line)
{
    // Weaker than numberedItem: "1. \r" passes here, yet has no text for an item. Callers that
    // need an item must test both.
    const qsizetype prefix = numberPrefix(line);
    return prefix > 0 && prefix < line.size() && QChar(line[prefix]).isSpace();
}

// The group of "^\d+\.\s+(.+)$".
template<class View>
std::optional<View> numberedItem(View line)
{
    const qsizetype prefix = numberPrefix(line);
    if (prefix == 0)
        return std::nullopt;
    return spacesThenRest(line, prefix);
}

// Lines arrive trimmed, so a lone "- " has become "-" and is no bullet; an item thus has at least
// one character after its marker.
template<class View>
bool startsBullet(View line)
{
    return startsWith(line, QLatin1StringView("- ")) || startsWith(line, QLatin1StringView("* "));
}

// Whatever follows the backticks is ignored here, so a line such as "```js" also closes an open
// code block.
template<class View>
bool startsFence(View line)
{
    return startsWith(line, QLatin1StringView("```"));
}

template<class View>
bool startsQuote(View line)
{
    return startsWith(line, QLatin1StringView("> "));
}

// Wider than the tests that start a block: any leading "#" stops a paragraph, even where heading()
// finds none. parse() therefore takes a paragraph's first line without asking this.
template<class View>
bool endsParagraph(View line)
{
    return line.isEmpty() || startsWith(line, QLatin1StringView("#")) || startsFence(line) || startsBullet(line)
        || startsQuote(line) || startsNumbered(line) || isRule(line);
}

// Parses the text from a line's start (0, or just after a line feed) to its
// end, appending blocks and their ranges to data. Each block notes the last
// line it read; those that read only lines before the last one are stable:
// more text after the end cannot change them.
template<class View>
class BlockParser
{
public:
    // Even an empty text gives one (empty) line, and a text ending in a line feed gives a last
    // empty one, so count() is at least 1. Raw and trimmed lines share their index.
    BlockParser(View all, qsizetype from, MarkdownParse &data)
        : m_all(all)
        , m_data(data)
    {
        qsizetype start = from;
        while (true) {
            const auto *feed = std::find(all.begin() + start, all.end(), '\n');
            const qsizetype end = feed - all.begin();
            const auto line = all.sliced(start, end - start);
            m_raw.push_back(line);
            m_trimmed.push_back(trimBlanks(line));
            if (feed == all.end())
                break;
            start = end + 1;
        }
        // Holds if no block turns out stable in this run: the next parse then resumes where this
        // one did.
        m_restart = from;
    }

    void parse()
    {
        const qsizetype last = count() - 1;
        while (m_at < count()) {
            const View line = m_trimmed[m_at];
            if (line.isEmpty()) {
                ++m_at;
                continue;
            }
            // The index of the last line the block depends on. A heading or a rule reads just its
            // own line; the other kinds raise this below.
            m_lookEnd = m_at;
            if (startsFence(line)) {
                codeBlock();
            } else if (const auto found = heading(line)) {
                add(MarkdownBlock::Kind::heading, found->first);
                range(found->second);
                ++m_at;
            } else if (isRule(line)) {
                add(MarkdownBlock::Kind::horizontalRule);
                ++m_at;
            } else if (startsBullet(line)) {
                list(MarkdownBlock::Kind::bulletList, [](View l) {
                    return startsBullet(l) ? std::optional(l.sliced(2)) : std::nullopt;
                });
            } else if (startsNumbered(line) && numberedItem(line)) {
                // Both tests are needed above: a list whose first line gives no item would consume
                // nothing, and the loop would never end.
                list(MarkdownBlock::Kind::numberedList, [](View l) { return numberedItem(l); });
            } else if (startsQuote(line)) {
                list(MarkdownBlock::Kind::blockquote, [](View l) {
                    return startsQuote(l) ? std::optional(l.sliced(2)) : std::nullopt;
                });
            } else {
                // also takes a first line that stops paragraphs ("#word", "1.\r"):
                // every step consumes at least one line and no text is lost
                add(MarkdownBlock::Kind::paragraph);
                range(m_trimmed[m_at++]);
                while (m_at < count() && !endsParagraph(m_trimmed[m_at]))
                    range(m_trimmed[m_at++]);
                // The line that stopped the paragraph was read as well. At the end of the text
                // this is the last line, so a paragraph that can still grow is not stable.
                m_lookEnd = std::min(m_at, last);
            }
            if (m_lookEnd < last) {
                // Counts from the start of the document, including blocks taken over from an
                // earlier parse.
                m_data.stableBlocks = qsizetype(m_data.blocks.size());
                // Taken from the raw line, since parsing must resume at a line's start and not
                // after its leading blanks.
                m_restart = offset(m_raw[std::min(m_at, last)]);
            }
        }
        m_data.restart = m_restart;
        m_data.checked = offset(m_raw[last]);
    }

private:
    qsizetype count() const { return qsizetype(m_trimmed.size()); }
    // Valid just for views into m_all, which slicing and trimming preserve.
    qsizetype offset(View part) const { return part.data() - m_all.data(); }

    // Must run before the block's range() calls, as it notes the current end of the range list as
    // the block's first range.
    void add(MarkdownBlock::Kind kind, int level = 0)
    {
        m_data.blocks.push_back({quint32(m_data.ranges.size()), quint8(kind), quint8(level)});
    }
    void range(View part)
    {
        m_data.ranges.push_back({quint32(offset(part)), quint32(part.size())});
    }

    // For "```js\na\nb\n```" the ranges are 3 with length 2 ("js") and 6 with length 3 ("a\nb").
    // An empty range is added where either part is missing, so that readers can rely on there
    // being two.
    void codeBlock()
    {
        const View rest = trimBlanks(m_trimmed[m_at].sliced(3));
        add(MarkdownBlock::Kind::codeBlock);
        if (rest.isEmpty())
            m_data.ranges.push_back({});
        else
            range(rest);
        ++m_at;
        const qsizetype first = m_at;
        // Without a closing fence the code runs to the end of the text, which also keeps the block
        // from being stable.
        while (m_at < count() && !startsFence(m_trimmed[m_at]))
            ++m_at;
        if (m_at > first) {
            // Code is taken from the raw lines to keep its indentation; the last line feed before
            // the closing fence is not part of it.
            const qsizetype start = offset(m_raw[first]);
            const View &lastLine = m_raw[m_at - 1];
            m_data.ranges.push_back({quint32(start), quint32(offset(lastLine) + lastLine.size() - start)});
        } else {
            m_data.ranges.push_back({});
        }
        m_lookEnd = std::min(m_at, count() - 1);
        if (m_at < count())
            ++m_at; // the closing fence
    }

    // Lines while item gives their text, then one empty line.
    template<class Item>
    void list(MarkdownBlock::Kind kind, Item item)
    {
        // The caller has checked that the first line is an item. An empty line ends the list, so
        // "- a\n\n- b" gives two lists of one item each.
        add(kind);
        while (m_at < count()) {
            const auto text = item(m_trimmed[m_at]);
            if (!text)
                break;
            range(*text);
            ++m_at;
        }
        // The line that ended the list counts as read: had it been different, the list might have
        // gone on.
        m_lookEnd = std::min(m_at, count() - 1);
        if (m_at < count() && m_trimmed[m_at].isEmpty())
            ++m_at;
    }

    View m_all;
    MarkdownParse &m_data;
    std::vector<View> m_raw;
    std::vector<View> m_trimmed;
    qsizetype m_at = 0;
    qsizetype m_lookEnd = 0;
    qsizetype m_restart = 0;
};

// Texts over 4 Gi characters are parsed up to there (ranges hold 32 bits).
template<class View>
View parsedPart(View text)
{
    return text.first(std::min<qsizetype>(text.size(), std::numeric_limits<quint32>::max()));
}

template<class View>
View part(View all, MarkdownRange range)
{
    return all.sliced(range.start, range.length);
}

// The two texts may be stored differently, one as Latin-1 and one as UTF-16, hence the nested
// visit; characters are compared, not bytes.
bool sameText(const EntryText &a, MarkdownRange ra, const EntryText &b, MarkdownRange rb)
{
    if (ra.length != rb.length)
        return false;
    return a.visit([&](auto va) { return b.visit([&](auto vb) { return part(va, ra) == part(vb, rb); }); });
}

// The documents parsed last, any thread: a new text that begins as one of
// them did takes over its stable blocks.
class RecentParses
{
public:
    static RecentParses &instance()
    {
        static RecentParses recent;
        return recent;
    }

    // Gives the parse with the most stable blocks whose first checked characters begin text, or
    // null when there is none.
    std::shared_ptr<const MarkdownParse> matching(const EntryText &text)
    {
        // The strong references are gathered under the lock and the texts compared after it, so a
        // long comparison holds up no other thread. They also keep the candidates alive meanwhile.
        std::vector<std::shared_ptr<const MarkdownParse>> alive;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &weak : m_parses) {
                if (auto data = weak.lock())
                    alive.push_back(std::move(data));
            }
        }
        std::shared_ptr<const MarkdownParse> best;
        for (auto &data : alive) {
            if (data->stableBlocks == 0 || data->checked > text.size()
                || (best && best->stableBlocks >= data->stableBlocks))
                continue;
            const MarkdownRange begin{0, quint32(data->checked)};
            if (sameText(data->text, begin, text, begin))
                best = std::move(data);
        }
        return best;
    }

    // Overwrites the oldest of the four slots. Other threads read an added parse without a lock,
    // so it must be complete by then.
    void add(const std::shared_ptr<const MarkdownParse> &data)
    {
        std::lock_guard lock(m_mutex);
        m_parses[m_next] = data;
        m_next = (m_next + 1) % m_parses.size();
    }

private:
    std::mutex m_mutex;
    std::array<std::weak_ptr<const MarkdownParse>, 4> m_parses;
    std::size_t m_next = 0;
};

std::atomic<quint64> nextSerial{1};
// Bounds the list when a text grows step by step, each parse continuing the one before it; the
// farthest origins drop out first.
constexpr std::size_t maxOrigins = 8;

// data.text must be set and data otherwise unparsed. With no earlier parse, everything is read
// from the start.
void parseInto(MarkdownParse &data, const MarkdownParse *earlier)
{
    qsizetype from = 0;
    if (earlier) {
        const auto kept = std::size_t(earlier->stableBlocks);
        data.blocks.assign(earlier->blocks.begin(), earlier->blocks.begin() + qsizetype(kept));
        // The kept blocks' ranges end where the first dropped block's begin, or at the end of the
        // list when every block is kept.
        const auto ranges = kept < earlier->blocks.size() ? earlier->blocks[kept].firstRange : earlier->ranges.size();
        data.ranges.assign(earlier->ranges.begin(), earlier->ranges.begin() + qsizetype(ranges));
        data.reused = qsizetype(kept);
        for (const auto &origin : earlier->origins) {
            // Leaves room for this parse's own entry, added at the end: at most 7 are copied, for
            // 8 in all.
            if (data.origins.size() + 1 >= maxOrigins)
                break;
            // A share can be no larger than what was just taken over: an earlier parse of 10
            // blocks, 9 of them stable, is noted here with 9.
            data.origins.push_back({origin.serial, std::min(origin.blocks, data.reused)});
        }
        // Set before parsing, since the parser raises it just when it finds further stable blocks.
        data.stableBlocks = qsizetype(kept);
        from = earlier->restart;
    }
    data.text.visit([&](auto all) {
        BlockParser parser(parsedPart(all), from, data);
        parser.parse();
    });
    data.blocks.shrink_to_fit();
    data.ranges.shrink_to_fit();
    data.serial = nextSerial++;
    // Added last because the block count is known only now, and in front to keep the nearest
    // origin first.
    data.origins.insert(data.origins.begin(), {data.serial, qsizetype(data.blocks.size())});
}

template<class View>
QString joined(View all, std::span<const MarkdownRange> ranges, QChar separator)
{
    qsizetype size = ranges.empty() ? 0 : qsizetype(ranges.size()) - 1;
    for (const MarkdownRange &r : ranges)
        size += r.length;
    QString out;
    out.reserve(size);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            out += separator;
        out += part(all, ranges[i]);
    }
    return out;
}

// The span points into data.ranges and holds as long as data does. The index is not checked.
std::span<const MarkdownRange> rangesOf(const MarkdownParse &data, qsizetype index)
{
    const quint32 first = data.blocks[std::size_t(index)].firstRange;
    return {data.ranges.data() + first, std::size_t(data.rangeEnd(index) - first)};
}

MarkdownBlock blockOf(const MarkdownParse &data, qsizetype index)
{
    const auto r = rangesOf(data, index);
    const auto &block = data.blocks[std::size_t(index)];
    return data.text.visit([&](auto all) -> MarkdownBlock {
        switch (MarkdownBlock::Kind(block.kind)) {
        case MarkdownBlock::Kind::heading:
            return MarkdownBlock::heading(block.level, part(all, r[0]).toString());
        case MarkdownBlock::Kind::paragraph:
            return MarkdownBlock::paragraph(joined(all, r, u' '));
        case MarkdownBlock::Kind::bulletList:
        case MarkdownBlock::Kind::numberedList: {
            QStringList items;
            items.reserve(qsizetype(r.size()));
            for (const MarkdownRange &item : r)
                items.append(part(all, item).toString());
            return MarkdownBlock::Kind(block.kind) == MarkdownBlock::Kind::bulletList
                       ? MarkdownBlock::bulletList(items)
                       : MarkdownBlock::numberedList(items);
        }
        case MarkdownBlock::Kind::codeBlock:
            // No text after the opening fence becomes nullopt rather than an empty string.
            return MarkdownBlock::codeBlock(r[0].length ? std::optional(part(all, r[0]).toString()) : std::nullopt,
                                            part(all, r[1]).toString());
        case MarkdownBlock::Kind::blockquote:
            return MarkdownBlock::blockquote(joined(all, r, u'\n'));
        case MarkdownBlock::Kind::horizontalRule:
            break;
        }
        return MarkdownBlock::horizontalRule();
    });
}

} // namespace

QList<MarkdownBlock> parseMarkdownBlocks(const QString &text)
{
    // A parse of its own, taking nothing over from other documents.
    MarkdownParse data;
    // The parse is local to this call, so the once flag is not needed.
    data.text = EntryText(text);
    parseInto(data, nullptr);
    QList<MarkdownBlock> blocks;
    blocks.reserve(qsizetype(data.blocks.size()));
    for (qsizetype i = 0; i < qsizetype(data.blocks.size()); ++i)
        blocks.append(blockOf(data, i));
    return blocks;
}

MarkdownDocument::MarkdownDocument()
    : MarkdownDocument(EntryText{})
{
}

// Keeps the text without parsing it; a document whose blocks are never asked for costs no parse.
MarkdownDocument::MarkdownDocument(EntryText text)
    : m_data(std::make_shared<MarkdownParse>())
{
    m_data->text = std::move(text);
}

const EntryText &MarkdownDocument::text() const
{
    return m_data->text;
}

// Copies share the data, so one parse serves them all, and threads that ask at the same time wait
// for it. Nothing changes the data afterwards, which is why the accessors read it without a lock.
const MarkdownParse &MarkdownDocument::parsed() const
{
    std::call_once(m_data->parse, [this] {
        // An empty text has nothing to pass on, so it is not added to the recent parses, but it
        // still gets a serial and an origin of 0 blocks.
        if (m_data->text.isEmpty()) {
            m_data->serial = nextSerial++;
            m_data->origins.push_back({m_data->serial, 0});
            return;
        }
        const auto earlier = RecentParses::instance().matching(m_data->text);
        parseInto(*m_data, earlier.get());
        // Comes after parseInto, so that other threads find finished parses alone.
        RecentParses::instance().add(m_data);
    });
    return *m_data;
}

qsizetype MarkdownDocument::blockCount() const
{
    return qsizetype(parsed().blocks.size());
}

MarkdownBlock::Kind MarkdownDocument::kind(qsizetype index) const
{
    return MarkdownBlock::Kind(parsed().blocks[std::size_t(index)].kind);
}

int MarkdownDocument::level(qsizetype index) const
{
    return parsed().blocks[std::size_t(index)].level;
}

std::span<const MarkdownRange> MarkdownDocument::ranges(qsizetype index) const
{
    return rangesOf(parsed(), index);
}

// Counts line feeds plus one, so "a\nb" has 2 lines and an empty code block has 1. Other kinds
// give 0.
qsizetype MarkdownDocument::codeLineCount(qsizetype index) const
{
    if (kind(index) != MarkdownBlock::Kind::codeBlock)
        return 0;
    const MarkdownRange code = ranges(index)[1];
    return 1 + text().visit([&](auto all) {
        const auto lines = part(all, code);
        return qsizetype(std::count(lines.begin(), lines.end(), '\n'));
    });
}

MarkdownBlock MarkdownDocument::block(qsizetype index) const
{
    return blockOf(parsed(), index);
}

QList<MarkdownBlock> MarkdownDocument::blocks() const
{
    QList<MarkdownBlock> all;
    all.reserve(blockCount());
    for (qsizetype i = 0; i < blockCount(); ++i)
        all.append(block(i));
    return all;
}

// Cheap tests come first: kind, level, number of ranges and their lengths, and characters only
// when all of those agree.
bool MarkdownDocument::sameBlock(qsizetype index, const MarkdownDocument &other, qsizetype otherIndex) const
{
    if (kind(index) != other.kind(otherIndex) || level(index) != other.level(otherIndex))
        return false;
    const auto mine = ranges(index);
    const auto theirs = other.ranges(otherIndex);
    if (mine.size() != theirs.size())
        return false;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].length != theirs[i].length)
            return false;
    }
    // With one shared text, ranges of equal start and length are the same characters and need no
    // reading.
    const bool shared = text().isSharedWith(other.text());
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (shared && mine[i].start == theirs[i].start)
            continue;
        if (!sameText(text(), mine[i], other.text(), theirs[i]))
            return false;
    }
    return true;
}

// Counts the leading blocks known to be the same in both. If both continue parse 5, one with 9 of
// its blocks and the other with 7, the result is 7. 0 means no common origin is on record, not
// that the blocks differ.
qsizetype MarkdownDocument::blocksKeptFrom(const MarkdownDocument &older) const
{
    // Two parses that started with the same blocks of a common origin share them.
    qsizetype kept = 0;
    for (const auto &mine : parsed().origins) {
        for (const auto &theirs : older.parsed().origins) {
            if (mine.serial == theirs.serial)
                kept = std::max(kept, std::min(mine.blocks, theirs.blocks));
        }
    }
    return kept;
}

qsizetype MarkdownDocument::reusedBlockCount() const
{
    return parsed().reused;
}

// Compares texts without parsing either side; copies are equal at once by their shared data.
bool MarkdownDocument::operator==(const MarkdownDocument &other) const
{
    return m_data == other.m_data || text() == other.text();
}

MarkdownDocument::MarkdownDocument(std::shared_ptr<MarkdownParse> data)
    : m_data(std::move(data))
{
}

// Gives a document sharing the same parse, or nothing once the last document holding it is gone.
std::optional<MarkdownDocument> MarkdownDocument::Weak::lock() const
{
    if (auto data = m_data.lock())
        return MarkdownDocument(std::move(data));
    return std::nullopt;
}

MarkdownDocument::Weak MarkdownDocument::weak() const
{
    Weak weak;
    weak.m_data = m_data;
    return weak;
}

// Just the text is written; blocks are parsed again when it is read.
bool Codec<MarkdownDocument>::encode(const MarkdownDocument &document, Json &out)
{
    out = document.text().toStdString();
    return true;
}

bool Codec<MarkdownDocument>::decode(const Json &in, MarkdownDocument &out, Codecs::Error &error)
{
    if (!in.is_string())
        return Codecs::wrongType(in, "a string", error);
    const auto &utf8 = in.get_ref<const std::string &>();
    // Bytes below 0x80 are the same characters in UTF-8 and Latin-1, so such a text is trimmed and
    // stored as it is, with no UTF-16 copy in between.
    const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) < 0x80; });
    EntryText text;
    if (ascii) {
        // QString::trimmed's white space, in ASCII
        const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        std::size_t begin = 0;
        std::size_t end = utf8.size();
        while (begin < end && space(utf8[begin]))
            ++begin;
        while (end > begin && space(utf8[end - 1]))
            --end;
        text = EntryText::fromLatin1(QByteArray(utf8.data() + begin, qsizetype(end - begin)));
    } else {
        text = EntryText::compact(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).trimmed());
    }
    out = MarkdownDocument(std::move(text));
    out.blockCount(); // parsed here, on the decoder's thread
    return true;
}

// Each call makes a new id, even for the same text.
AIMarkdownData AIMarkdownData::fromText(const QString &markdown)
{
    return {newUuidText(), MarkdownDocument(EntryText::compact(markdown.trimmed()))};
}

namespace {

// A record read lately: its JSON's text ended at bodyEnd, and the JSON string
// up to there holds the document's text, then trailing (white space the
// record's text was trimmed of).
struct ReadRecord
{
    QString id;
    MarkdownDocument::Weak content;
    QString trailing;
    // The offset of the body's closing quote. Matching the remembered text has to end exactly here
    // for the record to count as continued.
    qsizetype bodyEnd = 0;
};

class RecentRecords
{
public:
    static RecentRecords &instance()
    {
        static RecentRecords recent;
        return recent;
    }
    // Returns a copy, which the caller uses outside the lock. An unused slot's null id equals an
    // empty one, but its content locks to nothing, so such a match is harmless.
    std::optional<ReadRecord> find(const QString &id)
    {
        std::lock_guard lock(m_mutex);
        for (const ReadRecord &record : m_records) {
            if (record.id == id)
                return record;
        }
        return std::nullopt;
    }
    // A record with a known id replaces its own entry, so one that keeps growing does not push the
    // other ids out.
    void add(ReadRecord record)
    {
        std::lock_guard lock(m_mutex);
        for (ReadRecord &slot : m_records) {
            if (slot.id == record.id) {
                slot = std::move(record);
                return;
            }
        }
        m_records[m_next] = std::move(record);
        m_next = (m_next + 1) % m_records.size();
    }

private:
    std::mutex m_mutex;
    std::array<ReadRecord, 4> m_records;
    std::size_t m_next = 0;
};

// The three pieces fix member order and spacing exactly; JSON written in another way takes the
// full decoder.
constexpr QLatin1StringView idHead("{\"id\":\"");
constexpr QLatin1StringView contentHead("\",\"content\":\"");
constexpr QLatin1StringView recordEnd("\"}");

// The escape the record encoder writes for a character that needs one, else empty.
QLatin1StringView escapeOf(char16_t c, std::array<char, 6> &buffer)
{
    switch (c) {
    case u'"':
        return QLatin1StringView("\\\"");
    case u'\\':
        return QLatin1StringView("\\\\");
    case u'\b':
        return QLatin1StringView("\\b");
    case u'\f':
        return QLatin1StringView("\\f");
    case u'\n':
        return QLatin1StringView("\\n");
    case u'\r':
        return QLatin1StringView("\\r");
    case u'\t':
        return QLatin1StringView("\\t");
    default:
        break;
    }
    // Everything from the space up, other than the quote and the backslash, stands for itself,
    // non-ASCII characters included.
    if (c >= 0x20)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    buffer = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
    return QLatin1StringView(buffer.data(), 6);
}

// Where text, written as the record encoder writes it, ends in json from
// `at` on; -1 when json holds something else there.
template<class View>
qsizetype escapedEnd(QStringView json, qsizetype at, View text)
{
    // Text "a" and a line feed, matched from 10, ends at 13: one character for the "a", two for
    // its "\n" escape. at moves only past matched characters, so it stays within json.
    std::array<char, 6> buffer{};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = QChar(text[i]).unicode();
        const QLatin1StringView escape = escapeOf(c, buffer);
        if (escape.isEmpty()) {
            if (at >= json.size() || json[at].unicode() != c)
                return -1;
            ++at;
        } else {
            if (!json.sliced(at).startsWith(escape))
                return -1;
            at += escape.size();
        }
    }
    return at;
}

// The characters of a JSON string's body from at to its closing quote at
// end; nothing for a body this does not read as the full decoder would.
std::optional<QString> unescapedBody(QStringView json, qsizetype at, qsizetype end)
{
    bool latin1 = false;
    qsizetype length = 0;
    // The string has to close exactly at end. A quote before that would mean that more members
    // follow, and the record is not of the simple shape.
    if (strictStringEnd(json, at - 1, latin1, length) != end + 1)
        return std::nullopt;
    // length is the unescaped size found by the check above; the buffer starts uninitialised and
    // is filled next.
    QString out(length, Qt::Uninitialized);
    unescapeStrict(json, at - 1, reinterpret_cast<char16_t *>(out.data()));
    return out;
}

// The record's id and where its text begins, for JSON of exactly the shape
// the record encoder writes.
std::optional<std::pair<QString, qsizetype>> recordHead(QStringView json)
{
    // For {"id":"ab","content":"x"} idEnd is 9 and the body starts at 9 + 13 = 22.
    if (!json.startsWith(idHead) || !json.endsWith(recordEnd))
        return std::nullopt;
    const qsizetype idEnd = json.indexOf(u'"', idHead.size());
    if (idEnd < 0 || !json.sliced(idEnd).startsWith(contentHead))
        return std::nullopt;
    const QStringView id = json.sliced(idHead.size(), idEnd - idHead.size());
    // The id is taken as it stands, so one with an escape is left to the full decoder.
    if (id.contains(u'\\'))
        return std::nullopt;
    const qsizetype bodyStart = idEnd + contentHead.size();
    // Keeps one quote from serving as both the opening and the closing one:
    // {"id":"ab","content":"} is 23 long, and its body would start at 22, past 21.
    if (bodyStart > json.size() - recordEnd.size())
        return std::nullopt;
    return std::pair{id.toString(), bodyStart};
}

bool isTrimmedSpace(QChar c)
{
    return c.isSpace();
}

} // namespace

// A record that grows while it is read repeatedly costs a comparison with the known text plus the
// decoding of what was added. Whatever does not fit this path falls through to decodeRecord, which
// also decides about malformed input.
std::optional<AIMarkdownData> decodeMarkdownRecord(const QString &json)
{
    const auto head = recordHead(json);
    // Negative for JSON of fewer than two characters, but used only when head was found.
    const qsizetype bodyEnd = json.size() - recordEnd.size();
    if (head) {
        const auto read = RecentRecords::instance().find(head->first);
        const auto document = read ? read->content.lock() : std::nullopt;
        if (document && !document->isEmpty() && read->bodyEnd <= bodyEnd) {
            // The text read last, then what was added after it.
            qsizetype at = document->text().visit([&](auto text) { return escapedEnd(json, head->second, text); });
            // White space trimmed from the document is still in the JSON, so it has to be matched
            // as well before the added part begins.
            if (at >= 0)
                at = escapedEnd(json, at, QStringView(read->trailing));
            const auto added = at == read->bodyEnd ? unescapedBody(json, at, bodyEnd)
                                                   : std::nullopt;
            if (added) {
                // The white space trimmed last time may now lie inside the text. With trailing " "
                // and "b " added, the tail is " b "; " b" joins the text and the last space
                // becomes the new trailing.
                QString tail = read->trailing + *added;
                qsizetype kept = tail.size();
                while (kept > 0 && isTrimmedSpace(tail[kept - 1]))
                    --kept;
                EntryText text = document->text();
                text.append(QStringView(tail).first(kept));
                AIMarkdownData record{head->first, MarkdownDocument(std::move(text))};
                record.content.blockCount(); // parsed here, on the decoder's thread
                RecentRecords::instance().add({head->first, record.content.weak(), tail.sliced(kept), bodyEnd});
                return record;
            }
        }
    }
    auto record = decodeRecord<AIMarkdownData>(json);
    // trailing is noted as empty here. If white space was trimmed from the text, the next match
    // ends short of bodyEnd and the full decoder runs again.
    if (record && head)
        RecentRecords::instance().add({head->first, record->content.weak(), QString(), bodyEnd});
    return record;
}

} // namespace Pemrox
