/*
 * Keeps a list of submitted lines in memory and mirrors it to the user-defaults store. Loading and
 * clearing share one strict reader, so both agree on what counts as a stored history.
 */
#include "commands/CommandHistory.h"

#include "platform/Blanks.h"
#include "platform/UserDefaults.h"

namespace Pemrox {

CommandHistory::CommandHistory(UserDefaults &defaults)
    : m_defaults(&defaults)
{
}

std::optional<QStringList> CommandHistory::stored(const UserDefaults &defaults)
{
    if (!defaults.contains(storeKey))
        return std::nullopt;
    const QVariant value = defaults.value(storeKey);
    if (value.typeId() != QMetaType::QStringList && value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList lines;
    for (const QVariant &item : value.toList()) {
        // One item that is not a string rejects the whole list, not just that item.
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        lines << item.toString();
    }
    return lines;
}

void CommandHistory::load()
{
    if (auto lines = stored(*m_defaults))
        m_entries = std::move(*lines);
}

void CommandHistory::add(const QString &line)
{
    const QString entry = maskSecrets(trimBlanks(line));
    if (entry.isEmpty())
        return;
    // Compared after trimming and masking. Removing the old copy first means that repeating a line
    // in a full list of 100 pushes nothing out; a new line makes 101 and drops the oldest.
    m_entries.removeAll(entry);
    m_entries << entry;
    if (m_entries.size() > maxEntries)
        m_entries.remove(0, m_entries.size() - maxEntries);
    m_defaults->setValue(storeKey, m_entries);
}

QString CommandHistory::clearStored(UserDefaults &defaults)
{
    const auto lines = stored(defaults);
    if (!lines)
        return u"🗑 Command history is already empty.\n"_qs;
    defaults.remove(storeKey);
    const auto count = lines->size();
    return u"🗑 Cleared %1 command%2 from history.\n"_qs.arg(count).arg(count == 1 ? QString() : u"s"_qs);
}

} // namespace Pemrox
