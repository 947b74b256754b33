#pragma once

#include "appearance/AppearanceChoices.h"
#include "session/Suggestion.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Pemrox {

// The fixed suggestion lists: the command palette, the slash-command catalog
// and the commands Tab completes to, and the argument lists of /theme, /font,
// /aspect, /hidden and /history. Every call builds fresh rows with new ids.

struct OfferedSlashCommand
{
    QString label;
    QString completion; // what Tab puts into the input line for a unique match
};

// The 22 slash commands Tab completes, in catalog order.
const QList<OfferedSlashCommand> &offeredSlashCommands();

// The 28 rows of the command palette.
QList<Suggestion> commandPaletteRows();
// The 22 rows shown when several slash commands match.
QList<Suggestion> slashCommandCatalogRows();
// The catalog rows whose label or value starts with the text (any letter case).
QList<Suggestion> matchingCatalogRows(const QString &text);

Suggestion themeSuggestionItem(TerminalTheme theme);
QList<Suggestion> themeSuggestionRows();
Suggestion fontSuggestionItem(FontConfiguration font);
QList<Suggestion> fontSuggestionRows();
QList<Suggestion> aspectSuggestionRows();
QList<Suggestion> hiddenSuggestionRows();
// The shell commands of a stored history (the last 20, slash commands left
// out) and the row that cleans it; nothing stored gives the "No history" row.
QList<Suggestion> historySuggestionRows(const std::optional<QStringList> &history);

} // namespace Pemrox
