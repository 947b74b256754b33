#pragma once

#include "appearance/ThemeManager.h"
#include "session/GitRecords.h"
#include "views/kit/CardStyle.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace Pemrox {

// A git file status as every git card shows it: its one-letter raw value and
// its theme role (added success, modified warning, deleted error, renamed
// info, copied purple, untracked and ignored muted, conflicted error; no
// status: muted).
QString gitStatusLetter(GitFileStatus status);
ThemeColorRole gitStatusRole(std::optional<GitFileStatus> status);
inline CardColor gitStatusColor(std::optional<GitFileStatus> status, qreal opacity = 1)
{
    return CardColor::role(gitStatusRole(status), opacity);
}

// The extension of a file name by the platform's path rule: the text after
// the last dot of the last path component, lower-cased; empty without a dot.
QString lowerPathExtension(const QString &name);

// A table from file extensions to a value (a symbol name, a colour): rows are
// tried top to bottom on the lower-cased extension, else the fallback. Each
// card that picks by extension keeps its own table of these as data.
template<class T>
class ExtensionTable final
{
public:
    ExtensionTable(std::initializer_list<std::pair<QStringList, T>> rows, T fallback)
        : m_rows(rows)
        , m_fallback(std::move(fallback))
    {
    }

    const T &forExtension(const QString &lowerExtension) const
    {
        for (const auto &[extensions, value] : m_rows)
            if (extensions.contains(lowerExtension))
                return value;
        return m_fallback;
    }
    const T &forFileName(const QString &name) const { return forExtension(lowerPathExtension(name)); }

private:
    std::vector<std::pair<QStringList, T>> m_rows;
    T m_fallback;
};

} // namespace Pemrox
