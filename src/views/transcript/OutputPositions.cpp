/*
 * Answers position queries from two remembered indices and the entry's next neighbour. A copy of
 * the entry types shows whether an append is in step and whether an entry changed kind. The
 * session is read, not held, so each change must be reported after the history has it.
 */
#include "views/transcript/OutputPositions.h"

namespace Pemrox {

void OutputPositions::reset(const ShellSession &session)
{
    m_lastOutput = -1;
    m_firstCommand = -1;
    m_types.clear();
    const auto &history = session.history();
    m_types.reserve(history.size());
    for (qsizetype i = 0; i < history.size(); ++i) {
        const EntryType type = history.at(i).type;
        m_types.append(type);
        if (type == EntryType::output)
            m_lastOutput = i;
        else if (type == EntryType::command && m_firstCommand < 0)
            m_firstCommand = i;
    }
}

void OutputPositions::appended(const ShellSession &session, qsizetype index, QList<qsizetype> *changed)
{
    const auto &history = session.history();
    if (index != m_types.size() || index >= history.size()) {
        // Not a plain append at the end: start again from the history.
        reset(session);
        // The list in changed stays untouched on this path.
        return;
    }
    const EntryType type = history.at(index).type;
    m_types.append(type);
    if (changed && index > 0)
        changed->append(index - 1); // its showLine may have changed
    if (type == EntryType::output) {
        // The entry before is already listed, so it is skipped here: after output, command, a new
        // output lists 1 and then 0, while output after output lists one row.
        if (changed && m_lastOutput >= 0 && m_lastOutput != index - 1)
            changed->append(m_lastOutput);
        m_lastOutput = index;
    } else if (type == EntryType::command && m_firstCommand < 0) {
        m_firstCommand = index;
    }
}

bool OutputPositions::entryChanged(const ShellSession &session, qsizetype index)
{
    if (index < 0 || index >= m_types.size() || index >= session.size())
        return false;
    if (m_types.at(index) == session.history().at(index).type)
        return false;
    reset(session);
    return true;
}

OutputPosition OutputPositions::position(const ShellSession &session, const HistoryEntry &entry) const
{
    const qsizetype index = session.indexOf(entry.id);
    if (index < 0)
        return {};
    const auto &history = session.history();
    OutputPosition result;
    // The upper bound guards an index left from a longer history.
    result.isLastOutput = m_lastOutput >= 0 && m_lastOutput < history.size() && history.at(m_lastOutput).id == entry.id;
    // With output, command, output the first command is 1, so index 0 passes and index 2 does not.
    // The entry's own type is not consulted here or for showLine.
    result.isFirstOutput = m_firstCommand < 0 || index < m_firstCommand;
    result.showLine = index + 1 < history.size() && history.at(index + 1).type == EntryType::output;
    return result;
}

} // namespace Pemrox
