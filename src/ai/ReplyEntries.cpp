/*
 * Turns reply text into transcript entries, writing the growing markdown entry piece by piece. New
 * text collects in m_content while a single-shot timer delays the write; takeTail then encodes
 * what is not yet settled, and the tab replaces the stored JSON from that point on. A code block
 * does not close the open markdown entry, so later text joins it until endStreamingMarkdownEntry
 * is called.
 */
#include "ai/ReplyEntries.h"

#include "ai/Regex.h"
#include "session/AIRecords.h"
#include "session/Markdown.h"
#include "tab/TabContext.h"

#include <QUuid>

#include <algorithm>

namespace Pemrox {

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

const Regex &fencePattern()
{
    // Group 1 is the language and group 2 the code. The lazy `*?` stops at the nearest closing
    // fence; a fence that is never closed does not match and stays markdown.
    static const Regex pattern(u"reply fences"_qs, u"```(\\w*)\\n?([\\s\\S]*?)```");
    return pattern;
}

// Text as it stands inside a JSON string of the stored record: the same
// characters as the whole record's encoding gives, for text that does not
// split a surrogate pair.
QString jsonStringBody(QStringView text)
{
    if (text.isEmpty())
        return {};
    const Json json = text.toString().toStdString();
    const std::string dumped = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    // dump() puts quotes around the string, and the first and last bytes are those quotes: a"b is
    // dumped as "a\"b" and comes back as a\"b.
    return QString::fromUtf8(dumped.data() + 1, qsizetype(dumped.size()) - 2);
}

bool isSpace(QChar c)
{
    return c.isSpace();
}

} // namespace

ReplyEntries::ReplyEntries(TabContext &tab, QObject *parent)
    : QObject(parent)
    , m_tab(tab)
{
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, &ReplyEntries::flush);
}

void ReplyEntries::extractFencedCodeBlocks(const QString &text)
{
    const auto matches = fencePattern().isValid() ? fencePattern().matchAll(text) : std::nullopt;
    if (!matches || matches->isEmpty()) {
        appendMarkdownEntry(text);
        return;
    }
    qsizetype position = 0;
    for (const Regex::Match &match : *matches) {
        if (match.start() > position)
            appendMarkdownEntry(text.mid(position, match.start() - position));
        appendCodeBlockEntry(match.captured(text, 2).toString(), match.captured(text, 1).toString());
        position = match.end();
    }
    if (position < text.size())
        appendMarkdownEntry(text.sliced(position));
}

void ReplyEntries::appendMarkdownEntry(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    m_content += text;
    if (m_entryId) {
        m_pending = true;
        // A running timer is not restarted, or a steady stream of pieces could put the write off
        // again and again.
        if (!m_frame.isActive())
            m_frame.start(writeDelayMs());
        return;
    }
    m_entryId = newId();
    // {"id":"…","content":""} less its closing quote and brace.
    QString head = encodeRecord(AIMarkdownData{newId(), MarkdownDocument()}).value_or(QString());
    head.chop(2);
    // Leading white space is left out of the stored text. The blank test above ensures there is a
    // character to find.
    m_begin = std::find_if_not(m_content.cbegin(), m_content.cend(), isSpace) - m_content.cbegin();
    m_settled = m_begin;
    // Must be set before takeTail(), which adds the length of the settled text to it.
    m_settledJson = head.size();
    m_tab.appendTypedEntryWithId(EntryType::aiMarkdownUI, head + takeTail(), *m_entryId);
}

int ReplyEntries::writeDelayMs() const
{
    // 600,000 characters give 1 + 2 = 3 frames, or 48 ms; the cap of 64 frames keeps the delay at
    // 1024 ms or less.
    return frameMs * int(std::min<qsizetype>(64, 1 + m_content.size() / charsPerFrame));
}

QString ReplyEntries::takeTail()
{
    // The stored text is trimmed; a high surrogate at its end may pair with
    // the next text, so it is written again with it.
    qsizetype end = m_content.size();
    // White space at the end stays unsettled, so it is written once other text follows it.
    while (end > m_settled && m_content.at(end - 1).isSpace())
        --end;
    const qsizetype settled = end > m_settled && m_content.at(end - 1).isHighSurrogate() ? end - 1 : end;
    const QString added = jsonStringBody(QStringView(m_content).sliced(m_settled, settled - m_settled));
    const QString open = jsonStringBody(QStringView(m_content).sliced(settled, end - settled));
    m_settled = settled;
    // The JSON of a held-back surrogate is not counted, so the next write replaces it.
    m_settledJson += added.size();
    return added + open + u"\"}"_qs;
}

void ReplyEntries::writeOpenEntry()
{
    // Read before takeTail() moves m_settledJson on: the stored JSON is kept only up to the old
    // mark.
    const qsizetype keep = m_settledJson;
    m_tab.replaceEntryContentTail(*m_entryId, keep, takeTail());
}

void ReplyEntries::flush()
{
    m_frame.stop();
    if (m_pending && m_entryId)
        writeOpenEntry();
    m_pending = false;
}

void ReplyEntries::appendCodeBlockEntry(const QString &code, const QString &language)
{
    const AICodeBlockData record{newId(), code.trimmed(), language.isEmpty() ? u"text"_qs : language, std::nullopt, true};
    m_tab.appendRecord(EntryType::aiCodeBlockUI, record);
}

void ReplyEntries::endStreamingMarkdownEntry()
{
    // The flush needs m_entryId, so it has to come before the reset.
    flush();
    m_entryId.reset();
    m_content.clear();
}

} // namespace Pemrox
