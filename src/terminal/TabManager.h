#pragma once

#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace Pemrox {

class TerminalViewModel;
class UserDefaults;

// A split-screen pair: the positions in TabManager::tabs() shown together.
struct TabGroup
{
    QUuid id;
    QList<int> tabIndices;

    bool operator==(const TabGroup &) const = default;
};

// The open tabs of one window in strip order, the active tab, and the split
// groups. Owns each tab's view model while the tab is open; closing a tab
// destroys its view model, which ends what runs in it. Main thread only.
class TabManager final : public QObject
{
    Q_OBJECT

public:
    // Called with every new tab before it is shown: the app installs its features here.
    using TabInitializer = std::function<void(TerminalViewModel &)>;

    // Makes one home-folder tab (passed to the initializer like every later
    // one) and observes "openPath" and "sendAIPrompt".
    explicit TabManager(UserDefaults *settings = nullptr, TabInitializer initializer = {}, QObject *parent = nullptr);
    ~TabManager() override;

    const QList<TerminalViewModel *> &tabs() const { return m_tabs; }
    int activeTabIndex() const { return m_activeTabIndex; }
    TerminalViewModel *activeTab() const;
    const QList<TabGroup> &tabGroups() const { return m_tabGroups; }
    std::optional<QUuid> activeGroupId() const { return m_activeGroupId; }

    bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    bool showWelcomeOverlay() const { return m_showWelcomeOverlay; }
    void setShowWelcomeOverlay(bool show);

    std::optional<int> draggedTabIndex;

    // Called to bring the window forward (sendAIPrompt, openTabAtPath); set by the window.
    std::function<void()> activateWindow;

    void newTab();
    void sendAIPrompt(const QString &prompt);
    void openTabAtPath(const QString &path);
    void duplicateTab(int index);
    void selectTab(int index);
    void closeTab(int index);
    void closeTabsToRight(int index);
    void closeAllOtherTabs(int index);
    void closeAllTabs();
    void moveTab(int from, int to);
    void toggleSplitScreen();
    void exitSplitScreen();

    bool isTabInGroup(int index) const;
    std::optional<TabGroup> groupContainingTab(int index) const;
    QList<TerminalViewModel *> activeGroupTabs() const;
    std::optional<QList<int>> activeGroupTabIndices() const;

    void removeTabFromGroups(int index);
    void shiftGroupIndicesAfterRemoval(int index);
    void remapGroupIndicesAfterMove(int from, int to);

Q_SIGNALS:
    void tabsChanged();
    void activeTabIndexChanged(int index);
    void tabGroupsChanged();
    void showSettingsChanged(bool show);
    void showWelcomeOverlayChanged(bool show);

private:
    TerminalViewModel *makeTab(const QString &folder);
    void observeNotifications();
    void setActiveTabIndex(int index);
    void setActiveGroupId(std::optional<QUuid> id);
    void dropSmallGroups();
    void destroyTab(TerminalViewModel *tab);

    UserDefaults *m_settings = nullptr;
    TabInitializer m_tabInitializer;
    QList<TerminalViewModel *> m_tabs;
    int m_activeTabIndex = 0;
    QList<TabGroup> m_tabGroups;
    std::optional<QUuid> m_activeGroupId;
    bool m_showSettings = false;
    bool m_showWelcomeOverlay = true;
};

} // namespace Pemrox
