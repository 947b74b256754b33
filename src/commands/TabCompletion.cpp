/*
 * Completes the input line of a terminal tab: it fills the suggestion popup, applies the chosen
 * row and answers Tab. Folder listings run on the thread pool through runListing, while the tab
 * itself is read and changed only outside that work. A ticket taken before a listing records the
 * input and the popup, and isCurrent drops an answer that comes too late. Rows chosen with Tab or
 * otherwise meet in applySuggestion, which closes the popup first and then acts by row type.
 * installCompletion ties one object to each tab as its child and sets the tab's hooks.
 */
#include "commands/TabCompletion.h"

#include "appearance/AppearanceChoices.h"
#include "commands/CommandCompletionService.h"
#include "commands/CommandHistory.h"
#include "commands/FolderListing.h"
#include "commands/FocusManager.h"
#include "commands/SuggestionCatalog.h"
#include "platform/Blanks.h"
#include "platform/Date.h"
#include "platform/Formatters.h"
#include "platform/PathText.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "session/FileRecords.h"
#include "system/ProcessTabActions.h"
#include "terminal/CommandChain.h"
#include "terminal/FileIcons.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

// A mention or query as a path: "/" as it is, "~" below the home folder,
// anything else below the tab's folder.
QString resolveMention(const QString &query, const QString &currentFolder)
{
    // A bare "@" has an empty query and lists the tab's own folder.
    if (query.isEmpty())
        return currentFolder;
    if (query.startsWith(u'/'))
        return query;
    // Only the tilde is replaced, so "~/src" becomes the home folder followed by "/src".
    if (query.startsWith(u'~'))
        return QDir::homePath() + query.mid(1);
    // The folder loses its trailing slashes first, so "/srv/" and "a" join as "/srv/a" and not
    // with two slashes.
    return withoutTrailingSlashes(currentFolder) + u'/' + query;
}

} // namespace

TabCompletion::TabCompletion(TerminalViewModel &tab, FocusManager &focusManager, CommandCompletionService &commandNames)
    : QObject(&tab)
    , m_tab(&tab)
    , m_focusManager(&focusManager)
    , m_commandNames(&commandNames)
{
    // Every closing of the popup (applying a row included) resets the mode.
    connect(&tab, &TerminalViewModel::suggestionsChanged, this, [this] {
        if (!m_tab->showSuggestions())
            m_aiCommandMode = AICommandMode::none;
        // The mark is the address of the list's data, not a copy of its rows. As soon as the tab
        // holds another list, the popup no longer counts as a mention listing and the input
        // handler below will not close it.
        if (m_tab->suggestions().constData() != m_mentionList)
            m_mentionList = nullptr;
    });
    // The "@" word is gone (deleted, or the line replaced): its rows go with it,
    // and a listing still on its way for it is dropped.
    connect(&tab, &TerminalViewModel::currentInputChanged, this, [this](const QString &text) {
        if (text.contains(u'@'))
            return;
        // Raising the serial makes the tickets handed out so far stale, so the answer of a running
        // listing is ignored when it arrives; the work itself is not stopped.
        ++m_listingSerial;
        if (m_mentionList && m_tab->showSuggestions())
            m_tab->closeSuggestions();
        m_mentionList = nullptr;
    });
}

// Finds the object through the tab's direct children, which works because the constructor makes
// the tab its parent. The empty name matches a child of any name, and the result is null when none
// is installed.
TabCompletion *TabCompletion::of(const TerminalViewModel &tab)
{
    return tab.findChild<TabCompletion *>(QString(), Qt::FindDirectChildrenOnly);
}

void TabCompletion::showList(const QList<Suggestion> &rows)
{
    // The rows go in before the selection is set, so that index 0 refers to the new list and not
    // to the one it replaces.
    m_tab->setSuggestions(rows);
    m_tab->setShowSuggestions(true);
    m_tab->setSelectedSuggestionIndex(0);
}

bool TabCompletion::showHiddenFiles() const
{
    return m_tab->settings().boolValue(permissionKey(PermissionType::showHiddenFiles),
                                       permissionDefault(PermissionType::showHiddenFiles));
}

// --- the "@" listing

namespace {

// The "@" listing of a query: the folder it names, filtered by the name typed
// so far, folders first. Runs on any thread.
QList<Suggestion> mentionRows(const QString &query, const QString &currentFolder, bool showHiddenSetting)
{
    // Typing "src/ma" in a tab at "/p" resolves to "/p/src/ma". If that is no folder but "/p/src"
    // exists, "/p/src" is listed and filtered by "ma". If "/p/src/ma" is a folder, its whole
    // content is listed without a filter.
    const QString resolved = resolveMention(query, currentFolder);
    const bool resolvedIsFolder = QFileInfo(resolved).isDir();

    QString folder;
    if (resolvedIsFolder)
        folder = resolved;
    else if (const QString parent = deletingLastPathComponent(resolved); !parent.isEmpty() && QFileInfo::exists(parent))
        folder = parent;
    else
        folder = query.startsWith(u'~') ? QDir::homePath() : currentFolder;

    QString filter;
    if (!resolvedIsFolder)
        filter = query.contains(u'/') ? lastPathComponent(query) : query;
    // A name typed with a leading dot asks for hidden entries by itself, even when the setting is
    // off.
    const bool showHidden = showHiddenSetting || filter.startsWith(u'.');

    const FolderEntries entries = FolderListingCache::shared().entries(folder);
    // These pointers refer into entries, which must therefore stay alive until the rows are built.
    std::vector<const FolderEntry *> kept;
    for (const FolderEntry &entry : *entries) {
        if (entry.name.startsWith(u'.') && !showHidden)
            continue;
        if (!filter.isEmpty() && !entry.name.startsWith(filter, Qt::CaseInsensitive))
            continue;
        kept.push_back(&entry);
    }
    // Sorting comes before the cut, so a folder with too many entries loses files before it loses
    // subfolders.
    sortFoldersFirst(kept, [](const FolderEntry *e) { return e->name; }, [](const FolderEntry *e) { return e->isDirectory; });
    if (kept.size() > size_t(TabCompletion::maxListedRows))
        kept.resize(size_t(TabCompletion::maxListedRows));

    QList<Suggestion> rows;
    rows.reserve(qsizetype(kept.size()));
    for (const FolderEntry *entry : kept) {
        // The value of a folder ends in a slash. insertFileRow relies on this to tell a folder,
        // which is to be opened, from a file, which ends the mention.
        rows << Suggestion{newUuidText(), Suggestion::Type::file, entry->name,
                           entry->isDirectory ? u"Directory"_qs : formatFileSize(entry->size),
                           entry->isDirectory ? entry->name + u'/' : entry->name,
                           fileIconName(entry->name, entry->isDirectory)};
    }
    return rows;
}

} // namespace

// Reads the folder on the calling thread and returns the rows; mentionPathSuggestions does the
// same work in the pool.
QList<Suggestion> TabCompletion::mentionPathRows(const QString &query) const
{
    return mentionRows(query, m_tab->currentPath(), showHiddenFiles());
}

// Runs work on a pool thread and hands its result to done on the thread of this object. The work
// must capture copies only, because the tab may change or be gone while it runs; done may use this
// object, since the watcher is its child and dies with it.
template<typename Result>
void TabCompletion::runListing(std::function<Result()> work, std::function<void(const Result &)> done)
{
    // Shared because QPromise can only be moved, while the pool takes the task as a copyable
    // function.
    auto promise = std::make_shared<QPromise<Result>>();
    auto *watcher = new QFutureWatcher<Result>(this);
    ++m_listings;
    // Connected before setFuture, so that the finished signal cannot be missed by a quick listing.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        --m_listings;
        // A future that ended without a result has nothing to read, and done is then left out, but
        // the listing still counts as finished.
        if (watcher->future().resultCount() > 0)
            done(watcher->result());
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        Q_EMIT listingFinished();
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        promise->addResult(work());
        promise->finish();
    });
}

// Each ticket raises the serial, so asking for a new listing also makes the one before it stale.
// It is taken before the work starts, as it records the state that the answer must still find.
TabCompletion::ListingTicket TabCompletion::ticket()
{
    return {++m_listingSerial, m_tab->currentInput(), m_tab->suggestions().constData(), m_tab->showSuggestions()};
}

bool TabCompletion::isCurrent(const ListingTicket &ticket) const
{
    // A later listing, another input, a replaced list or a popup closed
    // meanwhile make the result stale; a moved selection does not.
    return ticket.serial == m_listingSerial && ticket.input == m_tab->currentInput()
           && ticket.list == m_tab->suggestions().constData() && !(ticket.shown && !m_tab->showSuggestions());
}

void TabCompletion::mentionPathSuggestions(const QString &query)
{
    // The path and the setting are copied here as well, because the work below must not touch the
    // tab from the pool thread.
    const ListingTicket asked = ticket();
    const QString folder = m_tab->currentPath();
    const bool showHidden = showHiddenFiles();
    runListing<QList<Suggestion>>([query, folder, showHidden] { return mentionRows(query, folder, showHidden); },
                                  [this, asked](const QList<Suggestion> &rows) {
                                      // The second test matters when the listing was asked for an
                                      // input that never held an "@"; an unchanged input alone
                                      // would let it through.
                                      if (!isCurrent(asked) || !m_tab->currentInput().contains(u'@'))
                                          return;
                                      m_tab->setSuggestions(rows);
                                      m_tab->setShowSuggestions(!rows.isEmpty());
                                      m_tab->setSelectedSuggestionIndex(0);
                                      // Set last and read back from the tab: replacing the list
                                      // can run the suggestionsChanged handler, which clears a
                                      // mark that does not match the new list. An empty result
                                      // leaves no mark, because there is no popup to close.
                                      m_mentionList = rows.isEmpty() ? nullptr : m_tab->suggestions().constData();
                                  });
}

// --- choosing and moving

void TabCompletion::applySuggestion(const Suggestion &chosen)
{
    const Suggestion suggestion = chosen; // the row may live in the list closed below
    // Closing comes before the action, so a popup that the action opens, such as the content of a
    // chosen folder, is not closed again.
    m_tab->closeSuggestions();
    switch (suggestion.type) {
    case Suggestion::Type::command:
        // A command row with this value is not text for the input line: it drops the selected
        // process and leaves the line as it is.
        if (suggestion.value == u"cancel") {
            if (auto *actions = ProcessTabActions::find(*m_tab); actions && actions->clearSelectedProcess)
                actions->clearSelectedProcess(*m_tab);
            return;
        }
        m_tab->updateInput(suggestion.value);
        return;
    case Suggestion::Type::file:
        insertFileRow(suggestion);
        return;
    case Suggestion::Type::aiAction:
        showAIActionPlaceholder(suggestion);
        return;
    case Suggestion::Type::process:
        // Waits for the next turn of the event loop, so the kill actions appear after the handling
        // of this choice is over. The process id is copied, and the call is dropped if this object
        // is deleted before then.
        QTimer::singleShot(0, this, [this, processId = suggestion.value] {
            if (auto *actions = ProcessTabActions::find(*m_tab); actions && actions->suggestKillActions)
                actions->suggestKillActions(*m_tab, processId);
        });
        return;
    case Suggestion::Type::processAction:
        if (auto *actions = ProcessTabActions::find(*m_tab); actions && actions->runProcessAction)
            actions->runProcessAction(*m_tab, suggestion);
        return;
    }
}

// Reads the folder on the calling thread and uses the same fragment rules as the Tab path
// completion. insertFileRow falls back on it when the remembered candidates do not hold the chosen
// row.
QList<PathSuggestion> TabCompletion::pathCandidates(const QString &input) const
{
    const auto fragment = m_paths.pathFragment(input);
    if (!fragment)
        return {};
    const QString currentFolder = m_tab->currentPath();
    const auto resolved = PathCompletionService::resolvePathFragment(*fragment, currentFolder);
    return m_paths.completions(resolved.folderPath, resolved.namePrefix, *fragment, currentFolder, showHiddenFiles());
}

void TabCompletion::insertFileRow(const Suggestion &suggestion)
{
    const QString input = m_tab->currentInput();
    const auto at = input.lastIndexOf(u'@');

    if (at < 0 && !suggestion.value.endsWith(u'/')) {
        // A row of Tab path completion: written back quoted, as Tab would.
        const auto matches = [&](const PathSuggestion &c) {
            return c.name == suggestion.label || c.displayPath == suggestion.value;
        };
        // The candidates of the last path popup are searched first, which saves a second reading
        // of the folder. If the row is not among them, they are read again for the present input
        // and the search starts over, as the old iterator no longer belongs to the list. A row
        // still not found is appended as it stands.
        auto match = std::find_if(m_offeredPaths.cbegin(), m_offeredPaths.cend(), matches);
        if (match == m_offeredPaths.cend()) {
            m_offeredPaths = pathCandidates(input);
            match = std::find_if(m_offeredPaths.cbegin(), m_offeredPaths.cend(), matches);
        }
        m_tab->setCurrentInput(match != m_offeredPaths.cend() ? m_paths.applyCompletion(input, *match)
                                                             : input + suggestion.value);
        return;
    }
    if (at < 0) {
        m_tab->updateInput(input + suggestion.value);
        return;
    }

    const QString mention = trimBlanks(input.mid(at + 1));
    // The part of the mention that stays in front of the chosen name. For "src/ma" and the row
    // "main.cpp" it is "src", giving "src/main.cpp"; for "src", when that is a folder, it is "src"
    // too. For "ma" it stays unset and the row replaces the typed letters.
    std::optional<QString> folderPart;
    if (!mention.isEmpty() && QFileInfo(resolveMention(mention, m_tab->currentPath())).isDir()) {
        // A mention of "/" leaves an empty text here, which still counts as set, so the join below
        // puts the slash back and gives "/etc/" for the row "etc/".
        folderPart = mention.endsWith(u'/') ? mention.chopped(1) : mention;
    } else if (mention.contains(u'/')) {
        if (const QString parent = deletingLastPathComponent(mention); !parent.isEmpty())
            folderPart = parent;
    }
    QString inserted = suggestion.value;
    if (folderPart)
        inserted = *folderPart + (folderPart->endsWith(u'/') ? QString() : u"/"_qs) + suggestion.value;

    // Everything up to and including the last "@" is kept, so the words before the mention
    // survive; what followed the "@" is written anew.
    const QString head = input.left(at + 1);
    if (suggestion.value.endsWith(u'/'))
        m_tab->updateInput(head + inserted); // lists the chosen folder
    else
        m_tab->setCurrentInput(head + inserted + u' '); // the blank ends the mention
}

void TabCompletion::moveSuggestionSelection(bool down)
{
    const auto count = m_tab->suggestions().size();
    if (!m_tab->showSuggestions() || count == 0)
        return;
    const int index = m_tab->selectedSuggestionIndex();
    // The selection stops at both ends instead of wrapping: with three rows, moving down from
    // index 2 stays at 2, and moving up from 0 stays at 0.
    m_tab->setSelectedSuggestionIndex(down ? std::min<int>(index + 1, int(count) - 1) : std::max(index - 1, 0));
}

// Tries the cases in a fixed order: an open popup takes its selected row, a line starting with "/"
// goes to the slash commands, a single word is completed as a command name, and a line with a
// blank is completed as a path.
void TabCompletion::completeInputOnTab()
{
    const auto &rows = m_tab->suggestions();
    if (m_tab->showSuggestions() && !rows.isEmpty()) {
        // Guards against an index outside the list, such as -1 or one left from a longer list. The
        // list is not empty here, so the upper bound is at least 0.
        const int index = std::clamp(m_tab->selectedSuggestionIndex(), 0, int(rows.size()) - 1);
        applySuggestion(rows.at(index));
        return;
    }
    const QString input = m_tab->currentInput();
    if (input.startsWith(u'/')) {
        slashCommandSuggestions();
        return;
    }
    bool commandNamesAsFallback = false;
    if (!input.contains(u' ')) {
        if (!input.isEmpty()) {
            commandNameSuggestions();
            return;
        }
        commandNamesAsFallback = true;
    }
    const auto fragment = m_paths.pathFragment(input);
    if (!fragment) {
        if (commandNamesAsFallback)
            commandNameSuggestions();
        return;
    }
    // The folder is read off the main thread; the answer counts only for the same input.
    const ListingTicket asked = ticket();
    const QString currentFolder = m_tab->currentPath();
    const bool showHidden = showHiddenFiles();
    runListing<QList<PathSuggestion>>(
        [paths = m_paths, fragment = *fragment, currentFolder, showHidden] {
            const auto resolved = PathCompletionService::resolvePathFragment(fragment, currentFolder);
            QList<PathSuggestion> found =
                paths.completions(resolved.folderPath, resolved.namePrefix, fragment, currentFolder, showHidden);
            // Cut inside the work, so that no more rows than the popup may show travel back. A
            // single match stays single, which offerPaths depends on.
            if (found.size() > maxListedRows)
                found.resize(maxListedRows);
            return found;
        },
        [this, asked, input, commandNamesAsFallback](const QList<PathSuggestion> &candidates) {
            if (!isCurrent(asked))
                return;
            offerPaths(input, candidates);
            if (candidates.isEmpty() && commandNamesAsFallback)
                commandNameSuggestions();
        });
}

// One candidate is written straight into the line, two or more open the popup, and none leaves
// everything as it was.
void TabCompletion::offerPaths(const QString &input, const QList<PathSuggestion> &candidates)
{
    if (candidates.size() == 1)
        m_tab->setCurrentInput(m_paths.applyCompletion(input, candidates.front()));
    else if (candidates.size() >= 2)
        pathSuggestionItems(candidates);
}

void TabCompletion::commandNameSuggestions()
{
    const QString prefix = trimBlanks(m_tab->currentInput());
    if (prefix.isEmpty())
        return;
    const QStringList found = m_commandNames->commandCompletions(prefix);

    const QString lower = prefix.toLower();
    QStringList names;
    QHash<QString, QString> descriptions;
    // The git shorthands come first and keep their place when the lists are merged; a name also
    // found among the commands is not added twice but shows the shorthand's description.
    for (const auto &shorthand : gitShorthandDescriptions()) {
        descriptions.insert(shorthand.shorthand, shorthand.description);
        if (shorthand.shorthand.toLower().startsWith(lower))
            names << shorthand.shorthand;
    }
    for (const QString &name : found) {
        if (!names.contains(name))
            names << name;
    }
    // The limit applies to the merged list, so shorthands are kept and the last command names are
    // the ones cut.
    if (names.size() > CommandCompletionService::maxCompletions)
        names.resize(CommandCompletionService::maxCompletions);

    if (names.isEmpty())
        return;
    if (names.size() == 1) {
        m_tab->setCurrentInput(names.front() + u' ');
        return;
    }
    QList<Suggestion> rows;
    for (const QString &name : names) {
        rows << Suggestion{newUuidText(), Suggestion::Type::command, name,
                           descriptions.value(name, u"Shell command"_qs), name + u' ', u"terminal"_qs};
    }
    showList(rows);
}

void TabCompletion::pathSuggestionItems(const QList<PathSuggestion> &completions)
{
    // Remembered so that insertFileRow can find the full candidate behind a chosen row, which
    // carries only a name and a display path.
    m_offeredPaths = completions;
    QList<Suggestion> rows;
    rows.reserve(completions.size());
    for (const PathSuggestion &entry : completions) {
        QString description = u"File"_qs;
        QString icon = u"doc.fill"_qs;
        // The folder test comes first, so a hidden folder is shown as a folder and not as a hidden
        // file.
        if (entry.isDirectory) {
            description = u"Directory"_qs;
            icon = u"folder.fill"_qs;
        } else if (entry.isHidden) {
            description = u"Hidden File"_qs;
            icon = u"doc.fill.badge.ellipsis"_qs;
        }
        rows << Suggestion{newUuidText(), Suggestion::Type::file, entry.name, description, entry.displayPath, icon};
    }
    showList(rows);
}

void TabCompletion::showAIActionPlaceholder(const Suggestion &suggestion)
{
    m_tab->appendOutputEntry(u"AI Action: "_qs + suggestion.label + u" - Coming soon!\n"_qs);
}

// --- lists

void TabCompletion::showCommandPalette()
{
    showList(commandPaletteRows());
}

void TabCompletion::slashCommandSuggestions()
{
    const QString t = trimBlanks(m_tab->currentInput());
    // Matches whole words: "/theme" and "/theme dark" count, "/themes" does not and goes on to the
    // prefix search below.
    const auto isCommand = [&t](const QString &word) { return t == word || t.startsWith(word + u' '); };
    if (isCommand(u"/theme"_qs)) {
        showThemeSuggestions();
        return;
    }
    if (isCommand(u"/font"_qs)) {
        showFontSuggestions();
        return;
    }
    if (isCommand(u"/aspect"_qs)) {
        showAspectSuggestions();
        return;
    }
    const auto at = t.lastIndexOf(u'@');
    if (isCommand(u"/hidden"_qs)) {
        if (at >= 0) {
            const QString path = trimBlanks(t.mid(at + 1));
            // A blank after the path means that the path is finished, as in "/hidden @src true",
            // so the two forms of the command are shown instead of a listing.
            if (!path.contains(u' ')) {
                mentionPathSuggestions(path);
                return;
            }
        }
        showList(hiddenSuggestionRows());
        return;
    }
    // Stands before the prefix search, so a line such as "/ai @src" lists the folder instead of
    // being compared with the command labels.
    if (at >= 0) {
        mentionPathSuggestions(trimBlanks(t.mid(at + 1)));
        return;
    }

    const QString lower = t.toLower();
    QList<OfferedSlashCommand> matches;
    for (const auto &offered : offeredSlashCommands()) {
        if (offered.label.toLower().startsWith(lower))
            matches << offered;
    }
    if (matches.isEmpty())
        return;
    // "/hi" fits both "/history" and "/hidden" and opens the catalog, while "/hist" fits one label
    // and is completed below to "/history clean".
    if (matches.size() >= 2) {
        slashCommandCatalog(t);
        return;
    }
    m_tab->setCurrentInput(matches.front().completion);
    // The comparisons include the blank that these completions end with. "/th" becomes "/theme "
    // and its themes are offered at once, without a second Tab; changing the completion text in
    // the catalog would break this link.
    const QString input = m_tab->currentInput();
    if (input == u"/theme ")
        showThemeSuggestions();
    else if (input == u"/font ")
        showFontSuggestions();
    else if (input == u"/aspect ")
        showAspectSuggestions();
}

// Searches labels and values, and closes an open popup when nothing fits rather than leaving old
// rows on show.
void TabCompletion::slashCommandCatalog(const QString &text)
{
    const QList<Suggestion> rows = matchingCatalogRows(text);
    if (rows.isEmpty())
        m_tab->closeSuggestions();
    else
        showList(rows);
}

void TabCompletion::showThemeSuggestions()
{
    showList(themeSuggestionRows());
}

void TabCompletion::showFontSuggestions()
{
    showList(fontSuggestionRows());
}

void TabCompletion::showAspectSuggestions()
{
    showList(aspectSuggestionRows());
}

void TabCompletion::showHistorySuggestions()
{
    showList(historySuggestionRows(CommandHistory::stored(m_tab->settings())));
}

// --- installing

TabCompletion &installCompletion(TerminalViewModel &tab)
{
    return installCompletion(tab, FocusManager::shared(), CommandCompletionService::shared());
}

TabCompletion &installCompletion(TerminalViewModel &tab, FocusManager &focusManager,
                                 CommandCompletionService &commandNames)
{
    // A second call for the same tab returns the object already there and ignores the services
    // passed in, so the first installation decides which ones are used.
    if (TabCompletion *existing = TabCompletion::of(tab))
        return *existing;
    auto *completion = new TabCompletion(tab, focusManager, commandNames);
    // The completion is the tab's child: the hooks never outlive it.
    tab.mentionHandler = [completion](TerminalViewModel &, const QString &query) {
        completion->mentionPathSuggestions(query);
    };
    // The hooks keep only a pointer to the focus manager, which must therefore live at least as
    // long as the tab may call them.
    tab.resultViewFocused = [manager = &focusManager] { return manager->isResultViewFocused(); };
    tab.returnFocusToInput = [manager = &focusManager] { manager->releaseToInput(); };
    return *completion;
}

} // namespace Pemrox
