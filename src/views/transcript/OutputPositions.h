#pragma once

#include "session/ShellSession.h"

#include <QList>

namespace Pemrox {

// Where a plain output entry stands among the entries of its session.
struct OutputPosition
{
    bool isLastOutput = false;  // the newest output entry (by id)
    bool isFirstOutput = false; // before the session's first command, or no command at all
    bool showLine = false;      // the entry right after it is output too

    bool operator==(const OutputPosition &) const = default;
};

// The output-position flags of a transcript, kept up to date as the history
// changes: one pass when the history is replaced, constant work per appended
// entry, and a lookup per row. Owned by the transcript model; knows only the
// session it is told about.
class OutputPositions final
{
public:
    // The whole history changed (cleared, replaced, an entry removed).
    void reset(const ShellSession &session);
    // The entry at index was appended; the rows whose flags this may change
    // (the previous newest output and the entry before) go into changed.
    void appended(const ShellSession &session, qsizetype index, QList<qsizetype> *changed = nullptr);
    // The entry at index changed in place; true when its kind changed, which
    // recomputes everything (a rare case: an entry replaced by another kind).
    bool entryChanged(const ShellSession &session, qsizetype index);

    // The flags of an entry; all false when no entry of the session has its id.
    OutputPosition position(const ShellSession &session, const HistoryEntry &entry) const;

    qsizetype lastOutputIndex() const { return m_lastOutput; }
    qsizetype firstCommandIndex() const { return m_firstCommand; }

private:
    qsizetype m_lastOutput = -1;
    qsizetype m_firstCommand = -1;
    QList<EntryType> m_types;
};

} // namespace Pemrox
