#include "shell/GPUAcceleratedAnsiParser.h"

#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <latch>
#include <vector>

namespace Pemrox {

namespace {

constexpr char16_t escape = 0x1B;

// Whether the serial parse is outside every escape sequence at the line feed
// at position newline. A sequence runs from ESC "[" to the first letter, so
// only an ESC "[" after the last letter before the line feed can span it.
// from is a position known to lie outside every sequence (the last break).
bool isCleanBreak(QStringView text, qsizetype newline, qsizetype from)
{
    for (qsizetype i = newline - 1; i >= from; --i) {
        const char16_t c = text[i].unicode();
        if (c == escape && text[i + 1] == u'[')
            return false;
        qsizetype width = 1;
        if (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(text[i - 1].unicode())) {
            if (Internal::isLetterAt(text, i - 1, width))
                return true;
            --i;
            continue;
        }
        if (Internal::isLetterAt(text, i, width) && width == 1)
            return true;
    }
    return true;
}

// The first line feed at or after newline where a chunk may end; -1 if none.
qsizetype nextCleanBreak(QStringView text, qsizetype newline, qsizetype from)
{
    while (newline >= 0 && !isCleanBreak(text, newline, from)) {
        // Inside a sequence: it ends at the next letter at the latest.
        qsizetype i = newline + 1;
        qsizetype width = 1;
        while (i < text.size() && !Internal::isLetterAt(text, i, width))
            i += width;
        if (i >= text.size())
            return -1;
        newline = text.indexOf(u'\n', i + width);
    }
    return newline;
}

} // namespace

GPUAcceleratedAnsiParser::GPUAcceleratedAnsiParser()
{
    m_parsingQueue.setMaxThreadCount(processorCount());
    m_parsingQueue.setObjectName(QStringLiteral("pemrox.ansi-parsing"));
}

GPUAcceleratedAnsiParser::~GPUAcceleratedAnsiParser()
{
    m_parsingQueue.waitForDone();
}

int GPUAcceleratedAnsiParser::processorCount()
{
    static const int count = std::max(1, QThread::idealThreadCount());
    return count;
}

AttributedText GPUAcceleratedAnsiParser::parse(const QString &text)
{
    const bool cacheable = text.size() < cacheTextLimit;
    if (cacheable) {
        QMutexLocker locker(&m_cacheLock);
        const auto it = m_parseCache.constFind(text.left(cacheKeyLength));
        if (it != m_parseCache.cend() && it->text == text)
            return it->result;
    }
    // Text without escape sequences is one run, shared with the text: no chunks needed.
    const bool plain = !text.contains(QChar(escape));
    AttributedText result = !plain && QStringView(text).count(u'\n') + 1 >= parallelLineCount
        ? parseInParallel(text)
        : m_standardParser.parseAnsi(text);
    if (cacheable)
        cacheResult(text, result);
    return result;
}

AttributedText GPUAcceleratedAnsiParser::parseInParallel(QStringView text)
{
    const qsizetype lineCount = text.count(u'\n') + 1;
    const qsizetype chunkLines = std::max<qsizetype>(lineCount / processorCount(), 1);

    // Chunk ends: after every chunkLines-th line feed, moved on to the next
    // line feed that no escape sequence spans.
    std::vector<qsizetype> starts{0};
    qsizetype newline = -1;
    qsizetype linesSeen = 0;
    while (true) {
        newline = text.indexOf(u'\n', newline + 1);
        if (newline < 0)
            break;
        if (++linesSeen % chunkLines != 0)
            continue;
        const qsizetype clean = nextCleanBreak(text, newline, starts.back());
        if (clean < 0)
            break;
        if (clean + 1 < text.size())
            starts.push_back(clean + 1);
        if (clean != newline) {
            linesSeen = 0;
            newline = clean;
        }
    }

    const std::size_t chunkCount = starts.size();
    std::vector<Internal::PartialParse> parts(chunkCount);
    const auto chunkText = [&](std::size_t index) {
        const qsizetype end = index + 1 < chunkCount ? starts[index + 1] : text.size();
        return text.sliced(starts[index], end - starts[index]);
    };
    std::latch done(std::ptrdiff_t(chunkCount - 1));
    for (std::size_t index = 1; index < chunkCount; ++index) {
        m_parsingQueue.start([&, index] {
            parts[index] = Internal::parseFromUnknownAttributes(chunkText(index));
            done.count_down();
        });
    }
    parts[0] = Internal::parseFromUnknownAttributes(chunkText(0));
    done.wait();

    AttributedText result;
    result.text.reserve(text.size());
    AnsiAttributes before; // every parse starts from the defaults
    for (const Internal::PartialParse &part : parts) {
        for (std::size_t run = 0; run < part.result.runs.size(); ++run) {
            const AnsiAttributes attributes = Internal::resolveAttributes(
                part.result.runs[run].attributes, part.knownFields[run], before);
            result.append(part.result.runText(run), attributes);
        }
        before = Internal::resolveAttributes(part.endAttributes, part.endKnown, before);
    }
    return result;
}

void GPUAcceleratedAnsiParser::cacheResult(const QString &text, const AttributedText &result)
{
    if (text.size() >= cacheTextLimit)
        return;
    QMutexLocker locker(&m_cacheLock);
    if (m_parseCache.size() >= cacheLimit) {
        auto it = m_parseCache.begin();
        for (int removed = 0; removed < cacheLimit / 2 && it != m_parseCache.end(); ++removed)
            it = m_parseCache.erase(it);
    }
    m_parseCache.insert(text.left(cacheKeyLength), CacheEntry{text, result});
}

qsizetype GPUAcceleratedAnsiParser::cachedEntryCount() const
{
    QMutexLocker locker(&m_cacheLock);
    return m_parseCache.size();
}

} // namespace Pemrox
