/*
 * Cuts a streamed reply into effects at its markers. append adds a piece to m_buffer and parse
 * takes finished hand-offs and blocks out of it one at a time; text with no block start after it
 * stays buffered until finish. So that a long buffer is not scanned again for each piece, find
 * remembers per slot how far it has searched, and removeRange has to correct those positions
 * whenever text is cut out.
 */
#include "ai/ReplyMarkers.h"

#include "platform/Diagnostics.h"
#include "platform/Logging.h"

#include <algorithm>

namespace Pemrox {

namespace {

// Both arrays must keep the same order: parse uses one index for start and end, and takes 0 as
// markdown and 1 as Swift.
constexpr std::array<QStringView, 3> blockStarts{markdownStartMarker, swiftStartMarker, appleScriptStartMarker};
constexpr std::array<QStringView, 3> blockEnds{markdownEndMarker, swiftEndMarker, appleScriptEndMarker};

bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

} // namespace

QString trimmedOfSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text of nothing but spaces and tabs ends with begin equal to end and gives an empty string,
    // which parse takes as no name.
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin).toString();
}

qsizetype ReplyMarkerParser::find(Slot slot, QStringView marker, qsizetype from)
{
    Search &search = m_searches[slot];
    // Markers are compared by address, not by content. The saved search holds only for a start
    // between its from and resume; outside that range it begins again.
    if (search.marker.data() != marker.data() || from < search.from || from > search.resume)
        search = Search{marker, from, from, false};
    // When found is set, resume is the match's own position; otherwise no match begins between
    // from and resume.
    if (search.found)
        return search.resume;
    const qsizetype start = std::max(from, search.resume);
    const qsizetype at = m_buffer.indexOf(marker, start);
    if (at >= 0) {
        search.resume = at;
        search.found = true;
        return at;
    }
    // A match may still begin in the last length - 1 characters once more arrives.
    search.resume = std::max(start, m_buffer.size() - marker.size() + 1);
    return -1;
}

void ReplyMarkerParser::removeRange(qsizetype begin, qsizetype end)
{
    m_buffer.remove(begin, end - begin);
    for (Search &search : m_searches) {
        if (search.marker.isEmpty())
            continue;
        const qsizetype length = search.marker.size();
        if (begin == 0) {
            // A position inside the removed front means nothing any more, so that search restarts;
            // one behind it only moves left by end.
            if (search.resume < end) {
                search = Search{search.marker, 0, 0, false};
            } else {
                search.from = std::max(search.from, end) - end;
                search.resume -= end;
            }
            continue;
        }
        // What was searched or found lies wholly in front of the cut, so its positions still hold.
        if (search.resume + length <= begin)
            continue;
        // The text on both sides of the cut joins: a match may now straddle it.
        const qsizetype safe = begin - length + 1;
        if (search.from > safe)
            search = Search{search.marker, 0, 0, false};
        else
            search = Search{search.marker, search.from, safe, false};
    }
}

QList<ReplyEffect> ReplyMarkerParser::append(QStringView piece)
{
    m_buffer.append(piece);
    QList<ReplyEffect> effects;
    parse(effects);
    return effects;
}

void ReplyMarkerParser::parse(QList<ReplyEffect> &effects)
{
    // Each pass takes one thing out of the buffer and starts over, since every cut shifts the
    // positions found before.
    for (;;) {
        // A hand-off line names the agent; it ends at a line feed or a block start.
        const qsizetype handoffAt = find(handoff, agentHandoffMarker, 0);
        if (handoffAt >= 0) {
            const qsizetype nameBegin = handoffAt + agentHandoffMarker.size();
            qsizetype nameEnd = find(lineFeedAfterHandoff, u"\n", nameBegin);
            if (nameEnd < 0) {
                for (int i = 0; i < 3; ++i) {
                    const qsizetype at = find(Slot(startsAfterHandoff0 + i), blockStarts[i], nameBegin);
                    if (at >= 0 && (nameEnd < 0 || at < nameEnd))
                        nameEnd = at;
                }
            }
            if (nameEnd >= 0) {
                const QString name = trimmedOfSpacesAndTabs(QStringView(m_buffer).mid(nameBegin, nameEnd - nameBegin));
                if (!name.isEmpty())
                    effects.push_back({ReplyEffect::Kind::agentName, name});
                // The cut ends before nameEnd, so the line feed or block start that ended the name
                // stays for a later pass.
                removeRange(handoffAt, nameEnd);
                continue;
            }
        }

        int kind = -1;
        qsizetype startAt = -1;
        for (int i = 0; i < 3; ++i) {
            const qsizetype at = find(Slot(starts0 + i), blockStarts[i], 0);
            // The earliest start of the three wins, so blocks come out in the order they were
            // written.
            if (at >= 0 && (startAt < 0 || at < startAt)) {
                startAt = at;
                kind = i;
            }
        }
        if (startAt < 0)
            return;

        if (startAt > 0) {
            // An unfinished hand-off line in front waits for its end.
            if (handoffAt >= 0 && handoffAt + agentHandoffMarker.size() <= startAt)
                return;
            const QStringView prefix = QStringView(m_buffer).first(startAt);
            if (!isBlank(prefix))
                effects.push_back({ReplyEffect::Kind::text, prefix.toString()});
            // The prefix goes even when it was blank and gave no effect. The block start is then
            // at 0, which the code below relies on.
            removeRange(0, startAt);
            continue;
        }

        const qsizetype contentBegin = blockStarts[kind].size();
        const qsizetype endAt = find(blockEnd, blockEnds[kind], contentBegin);
        if (endAt < 0) {
            if (kind == 1)
                printDiagnostic(lcAi, u"[parseStreamingContent] Swift code block started but end not found yet"_qs);
            // The start marker stays at the front of the buffer, and the next append tries this
            // block again.
            return;
        }
        const QStringView content = QStringView(m_buffer).mid(contentBegin, endAt - contentBegin);
        if (kind == 0) {
            // Markdown keeps its outer white space, whereas code is trimmed below.
            if (!isBlank(content))
                effects.push_back({ReplyEffect::Kind::markdownBlock, content.toString()});
        } else {
            // Given even when the code turns out to be blank.
            effects.push_back({ReplyEffect::Kind::endMarkdown, QString()});
            const QString code = content.trimmed().toString();
            if (!code.isEmpty())
                effects.push_back({kind == 1 ? ReplyEffect::Kind::swiftCode : ReplyEffect::Kind::appleScript, code});
        }
        // content is a view into m_buffer, so its text has to be copied into the effects before
        // this cut.
        removeRange(0, endAt + blockEnds[kind].size());
    }
}

QList<ReplyEffect> ReplyMarkerParser::finish()
{
    const QString text = std::exchange(m_buffer, QString()).trimmed();
    // The saved positions belong to the buffer just emptied and would be wrong for the next reply.
    m_searches = {};
    if (text.isEmpty())
        return {};
    const qsizetype swiftAt = text.indexOf(swiftStartMarker);
    if (swiftAt >= 0 && !text.contains(swiftEndMarker)) {
        // A script whose end never came runs; the text in front is not shown.
        const QString code = QStringView(text).sliced(swiftAt + swiftStartMarker.size()).trimmed().toString();
        if (code.isEmpty())
            return {};
        return {{ReplyEffect::Kind::swiftCode, code}};
    }
    QString rest = text;
    // Only the markers go; what stood between them stays, so a markdown block whose end never came
    // is still given as text.
    for (const QStringView marker : {markdownStartMarker, markdownEndMarker, swiftStartMarker, swiftEndMarker,
                                     appleScriptStartMarker, appleScriptEndMarker, agentHandoffMarker})
        rest.remove(marker.toString());
    rest = rest.trimmed();
    if (rest.isEmpty())
        return {};
    return {{ReplyEffect::Kind::text, rest}};
}

} // namespace Pemrox
