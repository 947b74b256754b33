#include "commands/TabCompletion.h"

#include "appearance/AppearanceChoices.h"
#include "commands/CommandCompletionService.h"
#include "commands/CommandHistory.h"
#include "commands/FocusManager.h"
#include "commands/SuggestionCatalog.h"
#include "platform/Blanks.h"
#include "platform/Date.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "session/FileRecords.h"
#include "system/ProcessTabActions.h"
#include "terminal/CommandChain.h"
#include "terminal/FileIcons.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The path without its last component, a trailing "/" ignored: "src/ma" gives
// "src", "/usr" gives "/", "notes.txt" gives "".
QString deletingLastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    const auto slash = trimmed.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return u"/"_qs;
    return trimmed.left(slash);
}

QString lastPathComponent(const QString &path)
{
    const QString trimmed = withoutTrailingSlashes(path);
    if (trimmed == u"/")
        return trimmed;
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

// A mention or query as a path: "/" as it is, "~" below the home folder,
// anything else below the tab's folder.
QString resolveMention(const QString &query, const QString &currentFolder)
{
    if (query.isEmpty())
        return currentFolder;
    if (query.startsWith(u'/'))
        return query;
    if (query.startsWith(u'~'))
        return QDir::homePath() + query.mid(1);
    return withoutTrailingSlashes(currentFolder) + u'/' + query;
}

QString trimmedNumber(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

} // namespace

QString formatFileSize(qint64 bytes)
{
    if (bytes <= 0)
        return u"Zero KB"_qs;
    if (bytes < 1000 * 1000)
        return u"%1 KB"_qs.arg(std::max<qint64>(1, std::llround(double(bytes) / 1000)));
    if (bytes < 1000LL * 1000 * 1000)
        return trimmedNumber(double(bytes) / 1e6, 1) + u" MB"_qs;
    return trimmedNumber(double(bytes) / 1e9, 2) + u" GB"_qs;
}

TabCompletion::TabCompletion(TerminalViewModel &tab, FocusManager &focusManager, CommandCompletionService &commandNames)
    : QObject(&tab)
    , m_tab(&tab)
    , m_focusManager(&focusManager)
    , m_commandNames(&commandNames)
{
}

TabCompletion *TabCompletion::of(const TerminalViewModel &tab)
{
    return tab.findChild<TabCompletion *>(QString(), Qt::FindDirectChildrenOnly);
}

void TabCompletion::showList(const QList<Suggestion> &rows)
{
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

QList<Suggestion> TabCompletion::mentionPathRows(const QString &query) const
{
    const QString currentFolder = m_tab->currentPath();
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
    const QString lowerFilter = filter.toLower();
    const bool showHidden = showHiddenFiles() || filter.startsWith(u'.');

    const QDir dir(folder);
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<FileDisplayItem> items;
    for (const QString &name : names) {
        const bool hidden = name.startsWith(u'.');
        if (hidden && !showHidden)
            continue;
        if (!lowerFilter.isEmpty() && !name.toLower().startsWith(lowerFilter))
            continue;
        const QFileInfo info(dir.filePath(name));
        if (!info.exists())
            continue;
        const bool isFolder = info.isDir();
        const QDateTime modified = info.lastModified();
        items.push_back(FileDisplayItem{newUuidText(), name, info.filePath(), isFolder, hidden,
                                        isFolder ? 0 : info.size(),
                                        modified.isValid() ? Date::fromDateTime(modified) : Date::now(),
                                        fileIconName(name, isFolder)});
    }
    std::stable_sort(items.begin(), items.end(), [](const FileDisplayItem &a, const FileDisplayItem &b) {
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        return a.name.toLower() < b.name.toLower();
    });

    QList<Suggestion> rows;
    rows.reserve(items.size());
    for (const FileDisplayItem &item : items) {
        rows << Suggestion{newUuidText(), Suggestion::Type::file, item.name,
                           item.isDirectory ? u"Directory"_qs : formatFileSize(item.size),
                           item.isDirectory ? item.name + u'/' : item.name, item.icon};
    }
    return rows;
}

void TabCompletion::mentionPathSuggestions(const QString &query)
{
    const QList<Suggestion> rows = mentionPathRows(query);
    m_tab->setSuggestions(rows);
    m_tab->setShowSuggestions(!rows.isEmpty());
    m_tab->setSelectedSuggestionIndex(0);
}

// --- choosing and moving

void TabCompletion::applySuggestion(const Suggestion &chosen)
{
    const Suggestion suggestion = chosen; // the row may live in the list closed below
    m_tab->closeSuggestions();
    switch (suggestion.type) {
    case Suggestion::Type::command:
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
        const QList<PathSuggestion> candidates = pathCandidates(input);
        const auto match = std::find_if(candidates.begin(), candidates.end(), [&](const PathSuggestion &c) {
            return c.name == suggestion.label || c.displayPath == suggestion.value;
        });
        m_tab->setCurrentInput(match != candidates.end() ? m_paths.applyCompletion(input, *match)
                                                         : input + suggestion.value);
        return;
    }
    if (at < 0) {
        m_tab->updateInput(input + suggestion.value);
        return;
    }

    const QString mention = trimBlanks(input.mid(at + 1));
    std::optional<QString> folderPart;
    if (!mention.isEmpty() && QFileInfo(resolveMention(mention, m_tab->currentPath())).isDir()) {
        folderPart = mention.endsWith(u'/') ? mention.chopped(1) : mention;
    } else if (mention.contains(u'/')) {
        if (const QString parent = deletingLastPathComponent(mention); !parent.isEmpty())
            folderPart = parent;
    }
    QString inserted = suggestion.value;
    if (folderPart)
        inserted = *folderPart + (folderPart->endsWith(u'/') ? QString() : u"/"_qs) + suggestion.value;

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
    m_tab->setSelectedSuggestionIndex(down ? std::min<int>(index + 1, int(count) - 1) : std::max(index - 1, 0));
}

void TabCompletion::completeInputOnTab()
{
    const auto &rows = m_tab->suggestions();
    if (m_tab->showSuggestions() && !rows.isEmpty()) {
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
    const QList<PathSuggestion> candidates = pathCandidates(input);
    if (candidates.size() == 1) {
        m_tab->setCurrentInput(m_paths.applyCompletion(input, candidates.front()));
        return;
    }
    if (candidates.size() >= 2) {
        pathSuggestionItems(candidates);
        return;
    }
    if (commandNamesAsFallback)
        commandNameSuggestions();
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
    for (const auto &shorthand : gitShorthandDescriptions()) {
        descriptions.insert(shorthand.shorthand, shorthand.description);
        if (shorthand.shorthand.toLower().startsWith(lower))
            names << shorthand.shorthand;
    }
    for (const QString &name : found) {
        if (!names.contains(name))
            names << name;
    }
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
    QList<Suggestion> rows;
    rows.reserve(completions.size());
    for (const PathSuggestion &entry : completions) {
        QString description = u"File"_qs;
        QString icon = u"doc.fill"_qs;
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
            if (!path.contains(u' ')) {
                mentionPathSuggestions(path);
                return;
            }
        }
        showList(hiddenSuggestionRows());
        return;
    }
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
    if (matches.size() >= 2) {
        slashCommandCatalog(t);
        return;
    }
    m_tab->setCurrentInput(matches.front().completion);
    const QString input = m_tab->currentInput();
    if (input == u"/theme ")
        showThemeSuggestions();
    else if (input == u"/font ")
        showFontSuggestions();
    else if (input == u"/aspect ")
        showAspectSuggestions();
}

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
    if (TabCompletion *existing = TabCompletion::of(tab))
        return *existing;
    auto *completion = new TabCompletion(tab, focusManager, commandNames);
    // The completion is the tab's child: the hooks never outlive it.
    tab.mentionHandler = [completion](TerminalViewModel &, const QString &query) {
        completion->mentionPathSuggestions(query);
    };
    tab.resultViewFocused = [manager = &focusManager] { return manager->isResultViewFocused(); };
    tab.returnFocusToInput = [manager = &focusManager] { manager->releaseToInput(); };
    return *completion;
}

} // namespace Pemrox
