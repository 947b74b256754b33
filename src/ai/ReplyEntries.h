#pragma once

// The text of an AI reply in the transcript: reply text is split at fenced
// code blocks into the reply's one open markdown entry, which grows as text
// arrives, and code-block entries. The open entry is rewritten whole on every
// change, so its writes are gathered to at most one a frame, and one every
// few frames once it is long (a write costs its length: one a frame per
// 256 Ki characters), so a long reply takes no more of the main thread than a
// short one; flush() writes a pending one at once. Main thread only.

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
    AIMarkdownData openRecord() const;
    void writeOpenEntry();

    TabContext &m_tab;
    std::optional<QString> m_entryId;
    QString m_content;
    bool m_pending = false;
    QTimer m_frame;
};

} // namespace Pemrox
