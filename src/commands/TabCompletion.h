#pragma once

#include "commands/PathCompletionService.h"
#include "session/Suggestion.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Pemrox {

class CommandCompletionService;
class FocusManager;
class TerminalViewModel;

// The suggestion logic of one tab: the "@" listing while typing, Tab
// completion (slash commands and their arguments, command names, paths), the
// command palette, choosing a row and moving the highlight. Works on the tab's
// popup state (suggestions, showSuggestions, selectedSuggestionIndex) and its
// input line; choosing a row only fills the input, it never runs a command.
//
// A child of its tab (installCompletion makes it), owning the tab's
// PathCompletionService; the focus manager and the command-name service are
// shared and outlive it.
class TabCompletion final : public QObject
{
    Q_OBJECT

public:
    TabCompletion(TerminalViewModel &tab, FocusManager &focusManager, CommandCompletionService &commandNames);

    // The completion installed on the tab, or null.
    static TabCompletion *of(const TerminalViewModel &tab);

    const PathCompletionService &pathCompletionService() const { return m_paths; }
    FocusManager &focusManager() const { return *m_focusManager; }

    // --- the "@" listing
    void mentionPathSuggestions(const QString &query);
    // The rows the listing shows for a query, without showing them.
    QList<Suggestion> mentionPathRows(const QString &query) const;

    // --- choosing and moving
    void applySuggestion(const Suggestion &suggestion);
    void moveSuggestionSelection(bool down);
    void completeInputOnTab();
    void commandNameSuggestions();
    void pathSuggestionItems(const QList<PathSuggestion> &completions);
    void showAIActionPlaceholder(const Suggestion &suggestion);

    // --- lists
    void showCommandPalette();
    void slashCommandSuggestions();
    void slashCommandCatalog(const QString &text);
    void showThemeSuggestions();
    void showFontSuggestions();
    void showAspectSuggestions();
    void showHistorySuggestions();

private:
    void showList(const QList<Suggestion> &rows);
    bool showHiddenFiles() const;
    QList<PathSuggestion> pathCandidates(const QString &input) const;
    void insertFileRow(const Suggestion &suggestion);

    TerminalViewModel *m_tab = nullptr;
    FocusManager *m_focusManager = nullptr;
    CommandCompletionService *m_commandNames = nullptr;
    PathCompletionService m_paths;
};

// Connects completion to a tab: installs the "@" listing and the focus hooks,
// and makes the tab's TabCompletion (once; a second call returns the same).
TabCompletion &installCompletion(TerminalViewModel &tab);
TabCompletion &installCompletion(TerminalViewModel &tab, FocusManager &focusManager,
                                 CommandCompletionService &commandNames);

} // namespace Pemrox
