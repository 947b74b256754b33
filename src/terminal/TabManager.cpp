/*
 * Keeps a strip of terminal tabs, the position of the active one and the split groups, which refer
 * to tabs by position rather than by pointer. Every new tab is built by makeTab, so the
 * initializer has run on it before it enters the strip. Because groups hold positions, any insert,
 * removal or move in the strip has to be matched by the same shift in the group indices and in the
 * active index. Operations change the strip and groups first, then emit tabsChanged and
 * tabGroupsChanged, and usually correct the active index last.
 */
#include "terminal/TabManager.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include "platform/NotificationCenter.h"
#include "platform/VisibleText.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace Pemrox {

TabManager::TabManager(UserDefaults *settings, TabInitializer initializer, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_tabInitializer(std::move(initializer))
{
    // The initializer is already stored at this point, so the first tab gets it too. Nobody can be
    // connected yet, so the signals of this call reach no one.
    newTab();
    observeNotifications();
}

TabManager::~TabManager()
{
    // The view models have no parent, so they must be deleted here. Tabs closed earlier have left
    // the list and are not deleted twice.
    for (auto *tab : std::as_const(m_tabs))
        delete tab;
}

TerminalViewModel *TabManager::activeTab() const
{
    // The range check matters while a change is under way: after the active last tab of three is
    // closed, tabsChanged goes out with index 2 and two tabs left, and this gives null until the
    // index is corrected.
    return m_activeTabIndex >= 0 && m_activeTabIndex < m_tabs.size() ? m_tabs.at(m_activeTabIndex) : nullptr;
}

void TabManager::setShowSettings(bool show)
{
    if (m_showSettings == show)
        return;
    m_showSettings = show;
    Q_EMIT showSettingsChanged(show);
}

void TabManager::setShowWelcomeOverlay(bool show)
{
    if (m_showWelcomeOverlay == show)
        return;
    m_showWelcomeOverlay = show;
    Q_EMIT showWelcomeOverlayChanged(show);
}

TerminalViewModel *TabManager::makeTab(const QString &folder)
{
    auto *tab = new TerminalViewModel(ShellSession(folder), m_settings);
    if (m_tabInitializer)
        m_tabInitializer(*tab);
    return tab;
}

void TabManager::destroyTab(TerminalViewModel *tab)
{
    // The view model ends its runs when destroyed; deferred so a caller up the
    // stack (a view's button handler) is not left holding a dead object.
    tab->shutdown();
    tab->deleteLater();
}

void TabManager::setActiveTabIndex(int index)
{
    // Emits even when the number stays the same, because a different tab may now stand at that
    // position.
    m_activeTabIndex = index;
    Q_EMIT activeTabIndexChanged(index);
}

void TabManager::setActiveGroupId(std::optional<QUuid> id)
{
    m_activeGroupId = id;
    Q_EMIT tabGroupsChanged();
}

void TabManager::observeNotifications()
{
    auto &center = NotificationCenter::shared();
    center.observe(Notifications::openPath, this, [this](const QVariantMap &info) {
        // A missing key gives an invalid variant, which fails the type check, so such a
        // notification is ignored.
        const auto value = info.value(u"path"_qs);
        if (value.typeId() == QMetaType::QString)
            openTabAtPath(value.toString());
    });
    center.observe(Notifications::sendAIPrompt, this, [this](const QVariantMap &info) {
        const auto value = info.value(u"prompt"_qs);
        if (value.typeId() == QMetaType::QString)
            sendAIPrompt(value.toString());
    });
}

void TabManager::newTab()
{
    m_tabs.push_back(makeTab(QDir::homePath()));
    Q_EMIT tabsChanged();
    setActiveTabIndex(int(m_tabs.size()) - 1);
}

void TabManager::sendAIPrompt(const QString &prompt)
{
    if (activateWindow)
        activateWindow();
    if (auto *tab = activeTab())
        tab->startAITurn(prompt);
}

void TabManager::openTabAtPath(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        printDiagnostic(lcTerminal, QString::asprintf("❌ Path does not exist: %s", visibleText(path).toUtf8().constData()));
        return;
    }
    // A file opens its containing folder: /a/b.txt gives a tab in /a.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    m_tabs.push_back(makeTab(folder));
    Q_EMIT tabsChanged();
    setActiveTabIndex(int(m_tabs.size()) - 1);
    if (activateWindow)
        activateWindow();
}

// The copy takes over the current folder only, not the history, and becomes the active tab.
void TabManager::duplicateTab(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    m_tabs.insert(index + 1, makeTab(m_tabs.at(index)->session().currentPath));
    // Tabs behind the original have moved up by one. Duplicating tab 1 of the pair {1, 2} gives
    // {1, 3}, so the pair keeps its two tabs and the copy between them stays outside.
    for (auto &group : m_tabGroups) {
        for (auto &i : group.tabIndices) {
            if (i > index)
                ++i;
        }
    }
    Q_EMIT tabsChanged();
    Q_EMIT tabGroupsChanged();
    setActiveTabIndex(index + 1);
}

void TabManager::selectTab(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    // Must come before the index changes, since activeTab() reads it. The newest entry's id is the
    // position to return to.
    if (auto *current = activeTab(); current && !current->session().history().isEmpty())
        current->setSavedScrollPosition(current->session().history().back().id);
    setActiveTabIndex(index);
    auto *tab = m_tabs.at(index);
    if (tab->savedScrollPosition())
        tab->setShouldRestoreScroll(true);
    // Selecting a grouped tab brings its split back; selecting one outside any group leaves the
    // split inactive but keeps the group.
    const auto group = groupContainingTab(index);
    setActiveGroupId(group ? std::optional<QUuid>(group->id) : std::nullopt);
}

// A group needs two tabs to be a split. Emits nothing itself: the callers that close tabs emit
// tabGroupsChanged once their indices are consistent.
void TabManager::dropSmallGroups()
{
    m_tabGroups.removeIf([](const TabGroup &g) { return g.tabIndices.size() < 2; });
    if (m_activeGroupId
        && std::none_of(m_tabGroups.begin(), m_tabGroups.end(), [&](const TabGroup &g) { return g.id == *m_activeGroupId; }))
        m_activeGroupId.reset();
}

void TabManager::closeTab(int index)
{
    if (index < 0 || index >= m_tabs.size() || m_tabs.size() <= 1)
        return;
    // The order matters: the closed position leaves the groups before the others shift. Shifting
    // first would turn index + 1 into index, and the wrong tab would lose its group.
    removeTabFromGroups(index);
    destroyTab(m_tabs.takeAt(index));
    shiftGroupIndicesAfterRemoval(index);
    Q_EMIT tabsChanged();
    Q_EMIT tabGroupsChanged();
    if (index < m_activeTabIndex)
        setActiveTabIndex(m_activeTabIndex - 1);
    else if (index == m_activeTabIndex)
        setActiveTabIndex(std::min(m_activeTabIndex, int(m_tabs.size()) - 1));
}

void TabManager::closeTabsToRight(int index)
{
    if (index < 0 || index >= m_tabs.size() - 1)
        return;
    // From the end backwards, so the positions still to be closed stay valid without shifting.
    for (int position = int(m_tabs.size()) - 1; position > index; --position) {
        removeTabFromGroups(position);
        destroyTab(m_tabs.takeAt(position));
    }
    for (auto &group : m_tabGroups)
        group.tabIndices.removeIf([index](int i) { return i > index; });
    dropSmallGroups();
    Q_EMIT tabsChanged();
    Q_EMIT tabGroupsChanged();
    if (index < m_activeTabIndex)
        setActiveTabIndex(index);
}

void TabManager::closeAllOtherTabs(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    m_tabGroups.clear();
    m_activeGroupId.reset();
    auto *kept = m_tabs.at(index);
    for (auto *tab : std::as_const(m_tabs)) {
        if (tab != kept)
            destroyTab(tab);
    }
    // The list is replaced before any signal, so listeners never find a closed tab in it.
    m_tabs = {kept};
    Q_EMIT tabsChanged();
    Q_EMIT tabGroupsChanged();
    setActiveTabIndex(0);
}

void TabManager::closeAllTabs()
{
    m_tabGroups.clear();
    m_activeGroupId.reset();
    for (auto *tab : std::as_const(m_tabs))
        destroyTab(tab);
    m_tabs.clear();
    Q_EMIT tabGroupsChanged();
    newTab();
}

void TabManager::moveTab(int from, int to)
{
    const int count = int(m_tabs.size());
    if (from < 0 || from == to || to < 0 || from >= count || to >= count)
        return;
    m_tabs.move(from, to);
    remapGroupIndicesAfterMove(from, to);
    Q_EMIT tabsChanged();
    Q_EMIT tabGroupsChanged();
    // The active tab stays the same tab, not the same position: with tab 2 active, moving tab 0 to
    // 3 makes it tab 1.
    if (from == m_activeTabIndex)
        setActiveTabIndex(to);
    else if (from < m_activeTabIndex && to >= m_activeTabIndex)
        setActiveTabIndex(m_activeTabIndex - 1);
    else if (m_activeTabIndex < from && m_activeTabIndex >= to)
        setActiveTabIndex(m_activeTabIndex + 1);
}

void TabManager::toggleSplitScreen()
{
    if (m_tabs.isEmpty())
        return;
    if (m_activeGroupId) {
        exitSplitScreen();
        return;
    }
    auto *active = activeTab();
    if (active && !active->session().history().isEmpty())
        active->setSavedScrollPosition(active->session().history().back().id);
    // The partner is the right-hand neighbour; when the active tab is the last, a new home-folder
    // tab is added for it.
    int partner = m_activeTabIndex + 1;
    if (partner >= m_tabs.size()) {
        m_tabs.push_back(makeTab(QDir::homePath()));
        partner = int(m_tabs.size()) - 1;
        Q_EMIT tabsChanged();
    }
    TabGroup group{QUuid::createUuid(), {m_activeTabIndex, partner}};
    m_tabGroups.push_back(group);
    setActiveGroupId(group.id);
    if (active)
        active->setShouldRestoreScroll(true);
}

void TabManager::exitSplitScreen()
{
    if (!m_activeGroupId)
        return;
    // Copied because the active id is reset below. The tabs themselves stay open.
    const QUuid id = *m_activeGroupId;
    m_tabGroups.removeIf([&](const TabGroup &g) { return g.id == id; });
    setActiveGroupId(std::nullopt);
}

bool TabManager::isTabInGroup(int index) const
{
    return std::any_of(m_tabGroups.begin(), m_tabGroups.end(),
                       [index](const TabGroup &g) { return g.tabIndices.contains(index); });
}

std::optional<TabGroup> TabManager::groupContainingTab(int index) const
{
    for (const auto &group : m_tabGroups) {
        if (group.tabIndices.contains(index))
            return group;
    }
    return std::nullopt;
}

QList<TerminalViewModel *> TabManager::activeGroupTabs() const
{
    QList<TerminalViewModel *> result;
    if (const auto indices = activeGroupTabIndices()) {
        for (int i : *indices) {
            if (i >= 0 && i < m_tabs.size())
                result.push_back(m_tabs.at(i));
        }
    }
    return result;
}

std::optional<QList<int>> TabManager::activeGroupTabIndices() const
{
    if (!m_activeGroupId)
        return std::nullopt;
    for (const auto &group : m_tabGroups) {
        if (group.id == *m_activeGroupId)
            return group.tabIndices;
    }
    return std::nullopt;
}

// Takes the position as it was before the tab leaves the strip.
void TabManager::removeTabFromGroups(int index)
{
    for (auto &group : m_tabGroups)
        group.tabIndices.removeOne(index);
    dropSmallGroups();
}

void TabManager::shiftGroupIndicesAfterRemoval(int index)
{
    for (auto &group : m_tabGroups) {
        for (auto &i : group.tabIndices) {
            if (i > index)
                --i;
        }
    }
}

void TabManager::remapGroupIndicesAfterMove(int from, int to)
{
    // Only positions between the two ends move, by one towards the gap. Moving tab 3 to 1 turns
    // {1, 2} into {2, 3}; moving 0 to 2 turns it into {0, 1}.
    for (auto &group : m_tabGroups) {
        for (auto &i : group.tabIndices) {
            if (i == from)
                i = to;
            else if (from < to && i > from && i <= to)
                --i;
            else if (from > to && i < from && i >= to)
                ++i;
        }
    }
}

} // namespace Pemrox
