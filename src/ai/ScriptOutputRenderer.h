#pragma once

#include "session/AIRecords.h"
#include "tab/TabContext.h"

#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

namespace Pemrox {

// The execution-output entries of one tab. Plain script output extends the
// aiExecutionOutputUI entry at the end of the transcript, or starts one; the
// open record is kept here and written (appended or updated) at most once per
// frame, and past segmentSize characters the next text starts a new entry, so
// no write grows with the whole output. Every other entry of a script goes
// through here too, after the open one has been written; other writers of
// the tab call flush() first to keep the order. Writes through the tab only;
// the destructor writes nothing. Main thread only.
class ExecutionOutputWriter final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype segmentSize = 64 * 1024;
    static constexpr int frameMs = 16;

    explicit ExecutionOutputWriter(TabContext &tab, QObject *parent = nullptr);

    void appendExecutionOutputEntry(QStringView text);
    void appendOutputEntry(const QString &text);
    template<class Record>
    void appendRecord(EntryType type, const Record &record)
    {
        flush();
        m_tab.appendRecord(type, record);
    }
    // Writes the open entry now if it changed.
    void flush();

private:
    static constexpr QStringView idField = u"{\"id\":\"";
    static constexpr qsizetype idLength = 36;

    bool adoptLastEntry();
    void openRecord(const std::optional<QString> &command);
    void appendOutput(QStringView text);

    TabContext &m_tab;
    QString m_openId; // the entry the open record belongs to
    // The open record's JSON as far as its output goes, with the ending of
    // the last write (m_jsonEnd characters) until more output comes.
    QString m_json;
    qsizetype m_jsonEnd = 0;
    qsizetype m_openSize = 0; // characters of output
    std::optional<QString> m_openCommand;
    QString m_heldSurrogate; // a high surrogate ending the last piece
    bool m_dirty = false;
    bool m_pendingNew = false; // the open record has no entry yet
    QTimer m_frame;
};

// Reads the output of one script run: marker lines of the line protocol
// become their entries, unified diffs become diff entries, everything else
// goes to the execution output. A marker line or "diff --git" cut by a read
// boundary is held back until its next piece (or finishOutput()); a plain line
// cut by one is written as it came, without a line break of its own.
class ScriptOutputRenderer final
{
public:
    explicit ScriptOutputRenderer(ExecutionOutputWriter &writer);

    // One chunk of output, or a text a code job shows as output.
    void renderAIResponseBlocks(const QString &chunk);
    // The output has ended: what was held back is read as complete, and an
    // open line is closed.
    void finishOutput();
    // Shows and clears gathered diff text: diff entries, or one output entry
    // when it does not parse.
    void flushPendingDiff();

    bool isCollectingDiff() const { return m_collecting; }

    // The protocol's marker prefixes read here.
    static const QStringList &markerPrefixes();

private:
    void process(QStringView text);
    void readLines(QStringView text);
    bool readMarkerLine(QStringView line);
    void gather(QStringView text);
    QString holdBackTail(const QString &text);

    ExecutionOutputWriter &m_writer;
    bool m_collecting = false;
    QString m_pendingDiff;
    QString m_held;
    // The last plain text written did not end its line.
    bool m_midLine = false;
};

} // namespace Pemrox
