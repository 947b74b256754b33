#include "ai/ScriptOutputRenderer.h"

#include "git/GitDiffParser.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Pemrox {

namespace {

const QString diffStart = QStringLiteral("diff --git");

std::optional<QStringList> stringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

bool allStrings(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
    }
    return true;
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Appends text as the inside of a JSON string, escaped as the record codec
// writes it: quote, backslash and control characters escaped, everything else
// as it is, and a surrogate without its pair as "?" (what its UTF-8 form
// gives).
void appendJsonEscaped(QString &out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QChar *const begin = text.data();
    const QChar *const end = begin + text.size();
    const QChar *plain = begin; // the start of the run not yet copied
    for (const QChar *at = begin; at < end; ++at) {
        const char16_t c = at->unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && (c < 0xD800 || c > 0xDFFF))
            continue;
        if (c >= 0xD800 && c <= 0xDBFF && at + 1 < end && at[1].isLowSurrogate()) {
            ++at; // a whole pair
            continue;
        }
        out.append(plain, at - plain);
        plain = at + 1;
        switch (c) {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\b': out += u"\\b"; break;
        case u'\f': out += u"\\f"; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        default:
            if (c < 0x20) {
                out += u"\\u00";
                out += QLatin1Char(hex[c >> 4]);
                out += QLatin1Char(hex[c & 0xF]);
            } else {
                out += u'?';
            }
        }
    }
    out.append(plain, end - plain);
}

} // namespace

// --- ExecutionOutputWriter

ExecutionOutputWriter::ExecutionOutputWriter(TabContext &tab, QObject *parent)
    : QObject(parent)
    , m_tab(tab)
{
    m_frame.setSingleShot(true);
    m_frame.setInterval(frameMs);
    connect(&m_frame, &QTimer::timeout, this, &ExecutionOutputWriter::flush);
}

bool ExecutionOutputWriter::adoptLastEntry()
{
    if (m_pendingNew)
        return true;
    const QList<HistoryEntry> &history = m_tab.session().history();
    if (history.isEmpty())
        return false;
    const HistoryEntry &last = history.last();
    if (!m_openId.isEmpty() && last.id == m_openId)
        return true;
    flush(); // what an earlier entry still waits for
    m_openId.clear();
    if (last.type != EntryType::aiExecutionOutputUI)
        return false;
    const auto record = decodeRecord<AIExecutionOutputData>(last.content);
    if (!record)
        return false;
    m_openId = last.id;
    m_openCommand = record->command;
    m_openSize = record->output.size();
    m_openOutput.clear();
    m_heldSurrogate.clear();
    appendJsonEscaped(m_openOutput, record->output);
    return true;
}

void ExecutionOutputWriter::appendExecutionOutputEntry(const QString &text)
{
    if (text.isEmpty())
        return;
    const bool open = adoptLastEntry();
    if (open && m_openSize >= segmentSize)
        flush();
    if (!open || m_openSize >= segmentSize) {
        // A new entry, written with the frame.
        m_openId.clear();
        m_openCommand.reset();
        m_openSize = 0;
        m_openOutput.clear();
        m_heldSurrogate.clear();
        m_pendingNew = true;
    }
    // Each piece is escaped once; a write only joins the escaped text. A high
    // surrogate at the end waits for the low one the next piece may begin with.
    QStringView piece = text;
    if (!m_heldSurrogate.isEmpty()) {
        const bool paired = piece.front().isLowSurrogate();
        appendJsonEscaped(m_openOutput, paired ? m_heldSurrogate + piece.front() : m_heldSurrogate);
        m_heldSurrogate.clear();
        if (paired)
            piece = piece.sliced(1);
    }
    if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
        m_heldSurrogate = piece.back();
        piece.chop(1);
    }
    appendJsonEscaped(m_openOutput, piece);
    m_openSize += text.size();
    m_dirty = true;
    if (!m_frame.isActive())
        m_frame.start();
}

void ExecutionOutputWriter::appendOutputEntry(const QString &text)
{
    flush();
    m_tab.appendOutputEntry(text);
}

QString ExecutionOutputWriter::openRecordJson() const
{
    // The record's fields in their order, as the record codec writes them.
    QString json;
    json.reserve(m_openOutput.size() + 64);
    json += u"{\"id\":\""_qs;
    appendJsonEscaped(json, newUuidText());
    json += u"\",\"output\":\""_qs;
    json += m_openOutput;
    appendJsonEscaped(json, m_heldSurrogate);
    json += u'"';
    if (m_openCommand) {
        json += u",\"command\":\""_qs;
        appendJsonEscaped(json, *m_openCommand);
        json += u'"';
    }
    json += u'}';
    return json;
}

void ExecutionOutputWriter::flush()
{
    m_frame.stop();
    if (!m_dirty)
        return;
    m_dirty = false;
    const QString json = openRecordJson();
    if (std::exchange(m_pendingNew, false)) {
        const qsizetype index = m_tab.appendTypedEntry(EntryType::aiExecutionOutputUI, json);
        if (index >= 0)
            m_openId = m_tab.session().history().at(index).id;
        return;
    }
    m_tab.updateEntryContent(m_openId, json);
}

// --- ScriptOutputRenderer

ScriptOutputRenderer::ScriptOutputRenderer(ExecutionOutputWriter &writer)
    : m_writer(writer)
{
}

const QStringList &ScriptOutputRenderer::markerPrefixes()
{
    static const QStringList prefixes{u"__UI_TABLE__:"_qs, u"__UI_NOTIFICATION__:"_qs, u"__UI_PROGRESS__:"_qs,
                                      u"__UI_COLLAPSE__:"_qs, u"__UI_AUDIO__:"_qs};
    return prefixes;
}

void ScriptOutputRenderer::renderAIResponseBlocks(const QString &chunk)
{
    const QString text = holdBackTail(m_held.isEmpty() ? chunk : m_held + chunk);
    process(text);
}

QString ScriptOutputRenderer::holdBackTail(const QString &text)
{
    m_held.clear();
    const qsizetype lineEnd = text.lastIndexOf(u'\n');
    const QStringView tail = QStringView(text).sliced(lineEnd + 1);
    if (tail.isEmpty())
        return text;
    // A line that may still become a marker line waits whole.
    if (!m_collecting && (lineEnd >= 0 || !m_midLine)) {
        for (const QString &prefix : markerPrefixes()) {
            if (tail.startsWith(prefix) || QStringView(prefix).startsWith(tail)) {
                m_held = tail.toString();
                return text.first(lineEnd + 1);
            }
        }
    }
    // So does the start of a diff.
    for (qsizetype length = std::min<qsizetype>(tail.size(), diffStart.size() - 1); length > 0; --length) {
        if (QStringView(diffStart).startsWith(tail.last(length))) {
            m_held = tail.last(length).toString();
            return text.first(text.size() - length);
        }
    }
    return text;
}

void ScriptOutputRenderer::process(QStringView text)
{
    if (text.isEmpty())
        return;
    if (const qsizetype at = text.indexOf(diffStart); at >= 0) {
        // What came before belongs to what was read so far; the diff starts afresh.
        const QStringView before = text.first(at);
        if (m_collecting) {
            m_pendingDiff += before;
            flushPendingDiff();
        } else {
            readLines(before);
        }
        m_collecting = true;
        gather(text.sliced(at));
        return;
    }
    if (!m_collecting && text.contains(u"index ") && text.contains(u"..")) {
        m_collecting = true;
        m_pendingDiff.clear();
    }
    if (m_collecting)
        gather(text);
    else
        readLines(text);
}

void ScriptOutputRenderer::gather(QStringView text)
{
    m_pendingDiff += text;
    if (!m_pendingDiff.contains(u"@@") || !m_pendingDiff.contains(u"---") || !m_pendingDiff.contains(u"+++")
        || !m_pendingDiff.endsWith(u'\n'))
        return;
    const QList<AIDiffData> diffs = parseUnifiedDiff(QString(m_pendingDiff).replace(u"\r\n"_qs, u"\n"_qs));
    if (diffs.isEmpty())
        return; // keep gathering
    for (const AIDiffData &diff : diffs)
        m_writer.appendRecord(EntryType::aiDiffUI, diff);
    m_collecting = false;
    m_pendingDiff.clear();
}

void ScriptOutputRenderer::flushPendingDiff()
{
    if (m_collecting && !m_pendingDiff.isEmpty()) {
        const QList<AIDiffData> diffs = parseUnifiedDiff(QString(m_pendingDiff).replace(u"\r\n"_qs, u"\n"_qs));
        if (diffs.isEmpty())
            m_writer.appendOutputEntry(m_pendingDiff);
        for (const AIDiffData &diff : diffs)
            m_writer.appendRecord(EntryType::aiDiffUI, diff);
    }
    m_collecting = false;
    m_pendingDiff.clear();
}

void ScriptOutputRenderer::finishOutput()
{
    const QString held = std::exchange(m_held, {});
    process(held);
    if (m_midLine && !m_collecting)
        m_writer.appendExecutionOutputEntry(u"\n"_qs);
    m_midLine = false;
}

void ScriptOutputRenderer::readLines(QStringView text)
{
    QString plain;
    const auto writePlain = [&] {
        if (!plain.isEmpty())
            m_writer.appendExecutionOutputEntry(std::exchange(plain, {}));
    };
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf(u'\n', start);
        const bool terminated = end >= 0;
        const QStringView line = text.sliced(start, (terminated ? end : text.size()) - start);
        start = terminated ? end + 1 : text.size();
        if (line.isEmpty()) {
            // The end of a line whose text came in an earlier piece.
            if (m_midLine)
                plain += u'\n';
            m_midLine = false;
            continue;
        }
        if (!m_midLine && line.startsWith(u"__UI_")) {
            writePlain();
            if (readMarkerLine(line))
                continue;
        }
        plain += line;
        if (terminated)
            plain += u'\n';
        m_midLine = !terminated;
    }
    writePlain();
}

bool ScriptOutputRenderer::readMarkerLine(QStringView line)
{
    const QStringList &prefixes = markerPrefixes();
    qsizetype kind = -1;
    for (qsizetype i = 0; i < prefixes.size() && kind < 0; ++i) {
        if (line.startsWith(prefixes[i]))
            kind = i;
    }
    if (kind < 0)
        return false;
    // A marker line that does not read is dropped.
    const QJsonDocument document = QJsonDocument::fromJson(line.sliced(prefixes[kind].size()).toUtf8());
    if (!document.isObject())
        return true;
    const QJsonObject object = document.object();
    switch (kind) {
    case 0: {
        const auto headers = stringArray(object.value(u"headers"));
        const QJsonValue rowsValue = object.value(u"rows");
        if (!headers || !rowsValue.isArray())
            return true;
        QList<QStringList> rows;
        for (const QJsonValue &row : rowsValue.toArray()) {
            auto cells = stringArray(row);
            if (!cells)
                return true;
            rows.append(std::move(*cells));
        }
        m_writer.appendRecord(EntryType::aiTableUI, AITableData{newUuidText(), *headers, rows, std::nullopt, true});
        return true;
    }
    case 1: {
        if (!allStrings(object) || !object.contains(u"title") || !object.contains(u"body"))
            return true;
        m_writer.appendRecord(EntryType::aiNotificationUI,
                              AINotificationData{newUuidText(), object.value(u"title").toString(),
                                                 object.value(u"body").toString(),
                                                 AINotificationData::NotificationType::info});
        return true;
    }
    case 2: {
        const auto message = optionalString(object, u"message"_qs);
        if (!message)
            return true;
        const QJsonValue progress = object.value(u"progress");
        m_writer.appendRecord(EntryType::aiProgressUI,
                              AIProgressData{newUuidText(), *message,
                                             progress.isDouble() ? std::optional<double>(progress.toDouble())
                                                                 : std::nullopt,
                                             AIProgressData::ProgressStatus::running});
        return true;
    }
    case 3: {
        if (!allStrings(object) || !object.contains(u"summary") || !object.contains(u"content"))
            return true;
        m_writer.appendRecord(EntryType::aiCollapseUI,
                              AICollapseData{newUuidText(), object.value(u"summary").toString(),
                                             object.value(u"content").toString()});
        return true;
    }
    default: {
        const auto audioPath = optionalString(object, u"audioPath"_qs);
        if (!audioPath)
            return true;
        m_writer.appendRecord(EntryType::aiAudioPlayerUI,
                              AIAudioPlayerData{newUuidText(), *audioPath, optionalString(object, u"title"_qs),
                                                optionalString(object, u"artist"_qs), std::nullopt});
        return true;
    }
    }
}

} // namespace Pemrox
