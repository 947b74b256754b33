#include "ai/ScriptOutputRenderer.h"

#include "ai/TextSearch.h"
#include "git/GitDiffParser.h"
#include "platform/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Room for every character escaped as two; a control character (six)
    // makes more when needed. Written through a pointer, then cut to size.
    const qsizetype start = out.size();
    out.resize(start + 2 * text.size());
    QChar *to = out.data() + start;
    const QChar *const end = text.data() + text.size();
    for (const QChar *at = text.data(); at < end; ++at) {
#if defined(__SSE2__)
        // Eight characters at a time while none needs a look of its own.
        const __m128i flip = _mm_set1_epi16(short(0x8000));
        while (end - at >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i control = _mm_cmplt_epi16(_mm_xor_si128(v, flip), _mm_set1_epi16(short(0x8020)));
            const __m128i quote = _mm_cmpeq_epi16(v, _mm_set1_epi16(u'"'));
            const __m128i backslash = _mm_cmpeq_epi16(v, _mm_set1_epi16(u'\\'));
            const __m128i surrogate =
                _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xF800))), _mm_set1_epi16(short(0xD800)));
            const __m128i special = _mm_or_si128(_mm_or_si128(control, quote), _mm_or_si128(backslash, surrogate));
            if (_mm_movemask_epi8(special) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
            at += 8;
            to += 8;
        }
        if (at == end)
            break;
#endif
        const char16_t c = at->unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && (c < 0xD800 || c > 0xDFFF)) {
            *to++ = *at;
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && at + 1 < end && at[1].isLowSurrogate()) {
            *to++ = *at++; // a whole pair
            *to++ = *at;
            continue;
        }
        *to++ = u'\\';
        switch (c) {
        case u'"': *to++ = u'"'; break;
        case u'\\': *to++ = u'\\'; break;
        case u'\b': *to++ = u'b'; break;
        case u'\f': *to++ = u'f'; break;
        case u'\n': *to++ = u'n'; break;
        case u'\r': *to++ = u'r'; break;
        case u'\t': *to++ = u't'; break;
        default:
            if (c >= 0x20) {
                to[-1] = u'?'; // a surrogate without its pair, as its UTF-8 form gives
                break;
            }
            // Four more than the two planned for it.
            const qsizetype written = to - out.constData();
            out.resize(out.size() + 4);
            to = out.data() + written;
            for (const char16_t digit : {u'u', u'0', u'0', char16_t(hex[c >> 4]), char16_t(hex[c & 0xF])})
                *to++ = QChar(digit);
        }
    }
    out.truncate(to - out.constData());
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
    openRecord(record->command);
    appendOutput(record->output);
    return true;
}

void ExecutionOutputWriter::openRecord(const std::optional<QString> &command)
{
    // The record's fields in their order, as the record codec writes them;
    // the id is set per write.
    m_json = idField.toString();
    m_json += QString(idLength, u'0');
    m_json += u"\",\"output\":\""_qs;
    m_jsonEnd = 0;
    m_openSize = 0;
    m_openCommand = command;
    m_heldSurrogate.clear();
}

void ExecutionOutputWriter::appendOutput(QStringView text)
{
    if (m_jsonEnd > 0)
        m_json.chop(std::exchange(m_jsonEnd, 0)); // the ending of the last write
    m_openSize += text.size();
    // Each piece is escaped once. A high surrogate at the end waits for the
    // low one the next piece may begin with.
    if (!m_heldSurrogate.isEmpty() && !text.isEmpty()) {
        const bool paired = text.front().isLowSurrogate();
        appendJsonEscaped(m_json, paired ? m_heldSurrogate + text.front() : m_heldSurrogate);
        m_heldSurrogate.clear();
        if (paired)
            text = text.sliced(1);
    }
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        m_heldSurrogate = text.back();
        text.chop(1);
    }
    // A record that grows past a few pages gets the room of a whole segment
    // at once (cut back when it closes).
    if (m_json.size() > 4096 && m_json.capacity() < segmentSize + segmentSize / 8)
        m_json.reserve(segmentSize + segmentSize / 8);
    appendJsonEscaped(m_json, text);
}

void ExecutionOutputWriter::appendExecutionOutputEntry(QStringView text)
{
    if (text.isEmpty())
        return;
    const bool open = adoptLastEntry();
    if (open && m_openSize >= segmentSize)
        flush();
    if (!open || m_openSize >= segmentSize) {
        // A new entry, written with the frame.
        m_openId.clear();
        openRecord(std::nullopt);
        m_pendingNew = true;
    }
    appendOutput(text);
    m_dirty = true;
    if (!m_frame.isActive())
        m_frame.start();
}

void ExecutionOutputWriter::appendOutputEntry(const QString &text)
{
    flush();
    m_tab.appendOutputEntry(text);
}

void ExecutionOutputWriter::flush()
{
    m_frame.stop();
    if (!m_dirty)
        return;
    m_dirty = false;
    // The buffer itself is written, so a record closed before its frame is
    // never copied; the ending goes again before more output joins it.
    m_json.replace(idField.size(), idLength, newUuidText());
    if (m_jsonEnd == 0) {
        const qsizetype before = m_json.size();
        appendJsonEscaped(m_json, m_heldSurrogate);
        m_json += u'"';
        if (m_openCommand) {
            m_json += u",\"command\":\""_qs;
            appendJsonEscaped(m_json, *m_openCommand);
            m_json += u'"';
        }
        m_json += u'}';
        m_jsonEnd = m_json.size() - before;
    }
    if (m_openSize >= segmentSize)
        m_json.squeeze(); // closed: the next output starts a new entry
    if (std::exchange(m_pendingNew, false)) {
        const qsizetype index = m_tab.appendTypedEntry(EntryType::aiExecutionOutputUI, m_json);
        if (index >= 0)
            m_openId = m_tab.session().history().at(index).id;
        return;
    }
    m_tab.updateEntryContent(m_openId, m_json);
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
    if (const qsizetype at = indexOfText(text, diffStart, diffStart.indexOf(u'-')); at >= 0) {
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
    if (!m_collecting && containsText(text, u"index ", 4) && containsText(text, u"..")) {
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
    // Plain lines go out as runs of the text itself: a run ends where a line
    // is left out (a blank line, a marker line).
    qsizetype runStart = 0;
    qsizetype runEnd = 0;
    const auto writeRun = [&](qsizetype next) {
        if (runEnd > runStart)
            m_writer.appendExecutionOutputEntry(text.sliced(runStart, runEnd - runStart));
        runStart = runEnd = next;
    };
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf(u'\n', start);
        const bool terminated = end >= 0;
        const QStringView line = text.sliced(start, (terminated ? end : text.size()) - start);
        start = terminated ? end + 1 : text.size();
        if (line.isEmpty()) {
            // The end of a line whose text came in an earlier piece; else a blank line, left out.
            if (m_midLine)
                runEnd = start;
            else
                writeRun(start);
            m_midLine = false;
            continue;
        }
        if (!m_midLine && line.startsWith(u"__UI_")) {
            writeRun(runEnd);
            if (readMarkerLine(line)) {
                runStart = runEnd = start;
                continue;
            }
        }
        runEnd = start;
        m_midLine = !terminated;
    }
    writeRun(runEnd);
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
        TableRows rows;
        for (const QJsonValue &row : rowsValue.toArray()) {
            auto cells = stringArray(row);
            if (!cells)
                return true;
            rows.append(*cells);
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
