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
    static const Regex pattern(u"reply fences"_qs, u"```(\\w*)\\n?([\\s\\S]*?)```");
    return pattern;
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
        if (!m_frame.isActive())
            m_frame.start(writeDelayMs());
        return;
    }
    m_entryId = newId();
    m_tab.appendRecordWithId(EntryType::aiMarkdownUI, openRecord(), *m_entryId);
}

int ReplyEntries::writeDelayMs() const
{
    return frameMs * int(std::min<qsizetype>(64, 1 + m_content.size() / charsPerFrame));
}

AIMarkdownData ReplyEntries::openRecord() const
{
    // Only encoded here: the text is never parsed on this side.
    return {newId(), MarkdownDocument(EntryText(m_content.trimmed()))};
}

void ReplyEntries::writeOpenEntry()
{
    m_tab.updateRecord(*m_entryId, openRecord());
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
    flush();
    m_entryId.reset();
    m_content.clear();
}

} // namespace Pemrox
