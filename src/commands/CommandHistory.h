#pragma once

#include "terminal/SecretMask.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

class UserDefaults;

// One input bar's copy of the submitted lines, oldest first, kept under the
// user-defaults key "commandHistory" as a list of strings: no two equal, at
// most 100, secrets masked. The bar loads it when it appears and adds every
// submitted line; each addition writes the whole list.
class CommandHistory final
{
public:
    static inline const QString storeKey = QStringLiteral("commandHistory");
    static inline constexpr qsizetype maxEntries = 100;

    explicit CommandHistory(UserDefaults &defaults);

    const QStringList &entries() const { return m_entries; }

    // Replaces the copy by the stored list; an absent or unreadable value leaves it.
    void load();
    // Moves the line (trimmed, masked) to the newest place, drops the oldest
    // beyond 100 and stores the whole list. An empty line is ignored.
    void add(const QString &line);

    // The stored list, or nothing when the key is absent or not a list of strings.
    static std::optional<QStringList> stored(const UserDefaults &defaults);
    // Removes the stored list; the line that tells what happened.
    static QString clearStored(UserDefaults &defaults);

private:
    UserDefaults *m_defaults = nullptr;
    QStringList m_entries;
};

} // namespace Pemrox
