#pragma once

// The text of an AI reply in the transcript: reply text is split at fenced
// code blocks into the reply's one open markdown entry, which grows as text
// arrives, and code-block entries. A write of the open entry encodes only the
// text added since the last one and replaces the end of the stored JSON, so
// it costs what was added. Each write still has the transcript decode the
// whole entry (on a worker when long), so writes are gathered to at most one
// a frame, and one every few frames once it is long (one a frame per 256 Ki
// characters); flush() writes a pending one at once. Main thread only.

#include "session/Markdown.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace Pemrox {

class TabContext;

class ReplyEntries final : public QObject
{
    Q_OBJECT

public:
    static constexpr int frameMs = 16;
    static constexpr qsizetype charsPerFrame = 256 * 1024;

    ReplyEntries(TabContext &tab, QObject *parent = nullptr);

    // Markdown entries for the text around each fenced block, a code-block
    // entry for each block.
    void extractFencedCodeBlocks(const QString &text);
    // Adds text to the open markdown entry, creating it when none is open.
    void appendMarkdownEntry(const QString &text);
    void appendCodeBlockEntry(const QString &code, const QString &language);
    // Closes the open markdown entry (its last text is written first).
    void endStreamingMarkdownEntry();
    // Writes the open entry's pending text now.
    void flush();

    const std::optional<QString> &streamingMarkdownEntryId() const { return m_entryId; }
    const QString &streamingMarkdownContent() const { return m_content; }

private:
    // The time from a change of the open entry to its write.
    int writeDelayMs() const;
    // The JSON from m_settledJson on for the text as it stands now.
    QString takeTail();
    void writeOpenEntry();

    TabContext &m_tab;
    std::optional<QString> m_entryId;
    QString m_content;
    // The stored JSON is the record's head, the escaped text from m_begin to
    // m_settled (m_settledJson characters of JSON in all), then the rest.
    qsizetype m_begin = 0;
    qsizetype m_settled = 0;
    qsizetype m_settledJson = 0;
    bool m_pending = false;
    QTimer m_frame;
};

} // namespace Pemrox
