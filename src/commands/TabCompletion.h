#pragma once

#include "commands/AICommandMode.h"
#include "commands/PathCompletionService.h"
#include "session/Suggestion.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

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

    // The most rows a folder listing shows (the "@" listing and Tab on a path).
    static constexpr int maxListedRows = 2000;

    const PathCompletionService &pathCompletionService() const { return m_paths; }
    // Whether a folder listing is still being read off the main thread.
    bool isListing() const { return m_listings > 0; }
    FocusManager &focusManager() const { return *m_focusManager; }
    AICommandMode aiCommandMode() const { return m_aiCommandMode; }
    void setAICommandMode(AICommandMode mode) { m_aiCommandMode = mode; }

    // --- the "@" listing
    // Lists off the main thread; the rows replace the list when they arrive,
    // unless the input, the list or the popup changed meanwhile.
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

Q_SIGNALS:
    // A folder listing arrived (shown or dropped as stale).
    void listingFinished();

private:
    // The rows of an "@" listing while the popup shows them.
    const Suggestion *m_mentionList = nullptr;
    struct ListingTicket
    {
        quint64 serial = 0;
        QString input;
        const Suggestion *list = nullptr;
        bool shown = false;
    };
    template<typename Result>
    void runListing(std::function<Result()> work, std::function<void(const Result &)> done);
    ListingTicket ticket();
    bool isCurrent(const ListingTicket &ticket) const;
    void offerPaths(const QString &input, const QList<PathSuggestion> &candidates);
    void showList(const QList<Suggestion> &rows);
    bool showHiddenFiles() const;
    QList<PathSuggestion> pathCandidates(const QString &input) const;
    void insertFileRow(const Suggestion &suggestion);

    TerminalViewModel *m_tab = nullptr;
    FocusManager *m_focusManager = nullptr;
    CommandCompletionService *m_commandNames = nullptr;
    PathCompletionService m_paths;
    QList<PathSuggestion> m_offeredPaths; // the rows of the last Tab listing
    quint64 m_listingSerial = 0;
    int m_listings = 0;
    AICommandMode m_aiCommandMode = AICommandMode::none;
};

// Connects completion to a tab: installs the "@" listing and the focus hooks,
// and makes the tab's TabCompletion (once; a second call returns the same).
TabCompletion &installCompletion(TerminalViewModel &tab);
TabCompletion &installCompletion(TerminalViewModel &tab, FocusManager &focusManager,
                                 CommandCompletionService &commandNames);

} // namespace Pemrox
