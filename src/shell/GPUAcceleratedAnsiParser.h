#pragma once

#include "shell/AnsiParser.h"
#include "shell/AttributedText.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>

namespace Pemrox {

// The transcript's front end to AnsiParser: remembers results for texts under
// 10,000 characters (keyed by their first 100 characters, checked against the
// whole text) and parses texts of 100 lines or more in chunks on all
// processors. The chunks are joined so that the result is exactly the serial
// parse: each chunk starts where the one before it left off, its styles
// included. One instance per output view, called on the main thread, which
// it blocks until the chunks are done. Despite the name it runs on threads.
class GPUAcceleratedAnsiParser final
{
public:
    static constexpr qsizetype cacheTextLimit = 10000;
    static constexpr qsizetype cacheKeyLength = 100;
    static constexpr qsizetype parallelLineCount = 100;
    static constexpr int cacheLimit = 50;

    GPUAcceleratedAnsiParser();
    ~GPUAcceleratedAnsiParser();

    AttributedText parse(const QString &text);
    AttributedText parseInParallel(QStringView text);
    void cacheResult(const QString &text, const AttributedText &result);

    qsizetype cachedEntryCount() const;
    // Active processors, read once.
    static int processorCount();

private:
    struct CacheEntry
    {
        QString text;
        AttributedText result;
    };

    QThreadPool m_parsingQueue;
    AnsiParser m_standardParser;
    QHash<QString, CacheEntry> m_parseCache;
    mutable QMutex m_cacheLock;
};

} // namespace Pemrox
