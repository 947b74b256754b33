/*
 * Shows the tabs in a frameless window and steers keys, clicks and edge resizing for all of it.
 * The tab manager holds the state: its signals lead to updateContent, which picks the empty page,
 * one tab's view or the split view for the stack. Content views are made on demand, kept in
 * m_contentViews by tab and lent to the split panes, so they must go before or together with their
 * tabs. An event filter on the whole application passes each key to handleAppKeyDown before the
 * focused widget gets it.
 */
#include "app/MainWindowView.h"
#include "platform/Diagnostics.h"
#include "platform/Logging.h"

#include "app/SecurityConfirmationManager.h"
#include "app/SplitScreenView.h"
#include "app/TopBarView.h"
#include "app/WindowShortcuts.h"
#include "appearance/AppLook.h"
#include "appearance/ThemeManager.h"
#include "appearance/VisualEffectView.h"
#include "commands/FocusManager.h"
#include "commands/SuggestionCatalog.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "recording/ScreenshotService.h"
#include "terminal/TabManager.h"
#include "terminal/TerminalViewModel.h"
#include "views/transcript/KeyboardRouting.h"
#include "views/transcript/TranscriptView.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace Pemrox {

namespace {

// Width of the strip along each window edge where a left press starts a resize, in the window's
// own coordinates.
constexpr int resizeMargin = 5;

} // namespace

// --- WindowBackgroundView

WindowBackgroundView::WindowBackgroundView(ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(themeManager)
{
    // The backdrop must not become the target of clicks, as it lies behind the whole window.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void WindowBackgroundView::setTranslucent(bool translucent)
{
    if (m_translucent == translucent)
        return;
    m_translucent = translucent;
    update();
}

void WindowBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_themeManager.backgroundColor());
    if (!m_translucent)
        return;
    // A faint diagonal tint, 5 percent accent colour at the top left running to 5 percent
    // secondary colour at the bottom right, laid over the plain background.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, withOpacity(m_themeManager.accentColor(), 0.05));
    gradient.setColorAt(1, withOpacity(m_themeManager.secondaryColor(), 0.05));
    p.fillRect(rect(), gradient);
}

// --- MainWindowView

MainWindowView::MainWindowView(UserDefaults &defaults, ThemeManager &themeManager, FocusManager &focusManager,
                               QWidget *parent, std::function<void(TerminalViewModel &)> tabInitializer)
    : QWidget(parent)
    , m_defaults(defaults)
    , m_themeManager(themeManager)
    , m_focusManager(focusManager)
    , m_tabManager(std::make_unique<TabManager>(&defaults, std::move(tabInitializer)))
    , m_background(new WindowBackgroundView(themeManager, this))
    , m_topBar(new TopBarView(*m_tabManager, themeManager, this))
    , m_stack(new QStackedWidget(this))
    , m_empty(new QWidget(m_stack))
    , m_screenshots(&ScreenshotService::shared())
    , m_compositorCheck([] { return VisualEffectView::compositorAvailable(); })
{
    setWindowTitle(QStringLiteral("Pemrox"));
    setWindowFlag(Qt::FramelessWindowHint);
    setMinimumSize(minimumWidth, minimumHeight);
    resize(1100, 720);

    // The page shown while there is no active tab; currentContent reports it as null.
    m_stack->addWidget(m_empty);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_stack, 1);
    // The background is not in the layout: it is put beneath its siblings here and gets its size
    // in resizeEvent.
    m_background->lower();

    m_topBar->onNewTab = [this] { m_tabManager->newTab(); };
    m_topBar->onSplitScreen = [this] { m_tabManager->toggleSplitScreen(); };
    m_topBar->onOpenSettings = [this] { m_tabManager->setShowSettings(true); };

    // The shared manager keeps this callback, so it holds the tab manager through a QPointer,
    // which turns null on destruction. Without a tab manager or an active tab the home folder is
    // the answer.
    SecurityConfirmationManager::shared().setActiveFolderSource([tabs = QPointer<TabManager>(m_tabManager.get())] {
        TerminalViewModel *tab = tabs ? tabs->activeTab() : nullptr;
        return tab ? tab->currentPath() : QDir::homePath();
    });
    m_tabManager->activateWindow = [this] {
        show();
        raise();
        activateWindow();
    };
    connect(m_tabManager.get(), &TabManager::tabsChanged, this, &MainWindowView::updateContent);
    // Slots run in the order of their connection, so updateContent has put the tab's view in place
    // before the focus manager is told about the tab.
    connect(m_tabManager.get(), &TabManager::activeTabIndexChanged, this, &MainWindowView::updateContent);
    // A new tab or another tab: its input bar gets the keyboard, wherever it was.
    connect(m_tabManager.get(), &TabManager::activeTabIndexChanged, this,
            [this] { m_focusManager.setActiveTab(m_tabManager->activeTab()); });
    // Closing a tab can put another one at the same index, in which case the index alone tells
    // nothing; comparing the tabs themselves catches this and leaves the focus alone when the tab
    // is unchanged.
    connect(m_tabManager.get(), &TabManager::tabsChanged, this, [this] {
        if (m_focusManager.activeTab() != m_tabManager->activeTab())
            m_focusManager.setActiveTab(m_tabManager->activeTab());
    });
    connect(m_tabManager.get(), &TabManager::tabGroupsChanged, this, &MainWindowView::updateContent);
    connect(m_tabManager.get(), &TabManager::showWelcomeOverlayChanged, this, &MainWindowView::updateWelcomeOverlay);
    connect(m_tabManager.get(), &TabManager::showSettingsChanged, this, &MainWindowView::openSettingsSheet);
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this,
            [this](const QString &name, const QVariantMap &) {
                if (name == u"showWelcomeAnimation")
                    m_tabManager->setShowWelcomeOverlay(true);
            });
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString &key) {
        if (key == translucentKey)
            applyWindowTranslucency();
    });
    connect(&themeManager, &ThemeManager::currentThemeChanged, this, &MainWindowView::applyWindowTranslucency);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, [this] { update(); });

    // Installed on the application, the filter sees the events of dialogs and other windows too;
    // isOwnWidget sorts them out.
    qApp->installEventFilter(this);
    // Dialogs, menus and scroll bars take the theme's colours; the window its icon.
    followThemeLook(themeManager);
    setWindowIcon(appIcon());
    // The signals above report later changes only, so the first state is applied by hand.
    applyWindowTranslucency();
    updateContent();
}

MainWindowView::~MainWindowView()
{
    // Removed first, so that events sent while the views are being deleted no longer enter the
    // filter.
    qApp->removeEventFilter(this);
    // The content views hold their tabs; they go before the tab manager.
    for (const auto &view : std::as_const(m_contentViews))
        delete view.data();
    m_contentViews.clear();
    delete m_split.data();
}

void MainWindowView::setTabContentFactory(TabContentFactory factory)
{
    m_factory = std::move(factory);
    // Content already made (the first tab's) is made again with the new factory.
    const auto views = std::exchange(m_contentViews, {});
    // The map is already empty at this point, so updateContent makes new views for the tabs it
    // shows, and those of the other tabs are made when they are first needed.
    for (const auto &view : views)
        delete view.data();
    updateContent();
}

void MainWindowView::setWelcomeOverlay(QWidget *overlay)
{
    // Passing the same overlay again keeps it; a different one, or null, retires the old overlay
    // once control is back in the event loop.
    if (m_welcomeOverlay && m_welcomeOverlay != overlay)
        m_welcomeOverlay->deleteLater();
    m_welcomeOverlay = overlay;
    if (overlay) {
        // The window takes ownership here. setParent also hides the widget, so
        // updateWelcomeOverlay has to set its visibility afterwards.
        overlay->setParent(this);
        overlay->setGeometry(rect());
    }
    updateWelcomeOverlay();
}

void MainWindowView::setSettingsSheetFactory(std::function<QWidget *(QWidget *)> factory)
{
    m_settingsFactory = std::move(factory);
}

void MainWindowView::setScreenRecordingToggle(std::function<void(TerminalViewModel &)> toggle)
{
    m_recordingToggle = std::move(toggle);
}

void MainWindowView::setScreenshotService(ScreenshotService *service)
{
    m_screenshots = service;
}

void MainWindowView::setCompositorCheck(std::function<bool()> check)
{
    m_compositorCheck = std::move(check);
    // The new check takes effect at once instead of waiting for the next change of setting or
    // theme.
    applyWindowTranslucency();
}

TerminalContentView *MainWindowView::contentViewFor(TerminalViewModel *tab)
{
    if (!tab)
        return nullptr;
    // A missing entry and a view deleted elsewhere both read as null, and both lead to a new view
    // that replaces the entry.
    if (TerminalContentView *existing = m_contentViews.value(tab))
        return existing;
    auto *view = new TerminalContentView(*tab, m_factory, m_themeManager, m_stack);
    m_contentViews.insert(tab, view);
    // The view holds the tab; it must not outlive it.
    connect(tab, &QObject::destroyed, this, [this, tab] { delete m_contentViews.take(tab).data(); });
    return view;
}

QWidget *MainWindowView::currentContent() const
{
    QWidget *current = m_stack->currentWidget();
    return current == m_empty ? nullptr : current;
}

SplitScreenView *MainWindowView::splitScreenView() const
{
    return m_stack->currentWidget() == m_split ? m_split.data() : nullptr;
}

void MainWindowView::updateContent()
{
    // Views of tabs that are gone (their tab object may still be on its way out).
    const QList<TerminalViewModel *> &tabs = m_tabManager->tabs();
    for (auto it = m_contentViews.begin(); it != m_contentViews.end();) {
        // Only the pointer value is compared here; the key is not dereferenced, because the tab
        // may already be half destroyed.
        if (!tabs.contains(it.key())) {
            delete it.value().data();
            // erase returns the following entry, which is why the iterator advances by itself only
            // in the other branch.
            it = m_contentViews.erase(it);
        } else {
            ++it;
        }
    }

    const QList<TerminalViewModel *> pair = m_tabManager->activeGroupTabs();
    // A split needs an active group with exactly two tabs; anything else falls through to the
    // single view.
    if (m_tabManager->activeGroupId() && pair.size() == 2) {
        const auto indices = m_tabManager->activeGroupTabIndices();
        // Positions in the tab bar, which the panes hand back through onSelectTab. With tabs 2 and
        // 4 grouped they are 2 and 4; without indices 0 and 1 stand in.
        const int leftIndex = indices && !indices->isEmpty() ? indices->at(0) : 0;
        const int rightIndex = indices && indices->size() > 1 ? indices->at(1) : 1;
        // Worked out before the split view is made or shown. The divider is reset only when coming
        // from another page, so switching between the two panes keeps where the user dragged it.
        const bool entering = !m_split || m_stack->currentWidget() != m_split;
        if (!m_split) {
            m_split = new SplitScreenView(m_themeManager, m_stack);
            m_split->onSelectTab = [this](int index) { m_tabManager->selectTab(index); };
            m_stack->addWidget(m_split);
        }
        if (entering)
            m_split->resetDividerPosition();
        m_split->setPanes(contentViewFor(pair.at(0)), leftIndex, contentViewFor(pair.at(1)), rightIndex,
                          m_tabManager->activeTabIndex());
        m_stack->setCurrentWidget(m_split);
        return;
    }

    TerminalContentView *view = contentViewFor(m_tabManager->activeTab());
    if (!view) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // The split view itself stays for the next split; only the borrowed views are released, before
    // one of them is shown alone.
    if (m_split) {
        // Back from a split: the panes give their views up.
        m_split->setPanes(nullptr, 0, nullptr, 1, -1);
    }
    view->setFocusesOnAppear(true);
    // Having the stack as parent does not make a view one of its pages. It must be added before
    // setCurrentWidget can show it, and only once.
    if (m_stack->indexOf(view) < 0)
        m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
}

void MainWindowView::updateWelcomeOverlay()
{
    if (!m_welcomeOverlay)
        return;
    const bool show = m_tabManager->showWelcomeOverlay();
    // The geometry is set again and the overlay raised on showing, so that it covers the whole
    // window above its siblings.
    m_welcomeOverlay->setGeometry(rect());
    m_welcomeOverlay->setVisible(show);
    if (show)
        m_welcomeOverlay->raise();
}

// Follows the tab manager's showSettings flag. Closing deletes the sheet, and its destroyed signal
// sets the flag to false, so the flag also falls when the user closes the sheet directly.
void MainWindowView::openSettingsSheet(bool show)
{
    if (!show) {
        if (m_settingsSheet)
            m_settingsSheet->close();
        return;
    }
    // The flag may be raised again while the sheet is open; a second sheet is not made.
    if (m_settingsSheet)
        return;
    if (!m_settingsFactory) {
        printDiagnostic(lcApp, u"⚙️ Settings are not available in this build"_qs);
        // With no sheet to close later, nothing else would lower the flag, so it is put back here
        // and in the branch below.
        m_tabManager->setShowSettings(false);
        return;
    }
    QWidget *sheet = m_settingsFactory(this);
    if (!sheet) {
        m_tabManager->setShowSettings(false);
        return;
    }
    m_settingsSheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QObject::destroyed, this, [this] { m_tabManager->setShowSettings(false); });
    sheet->show();
    sheet->raise();
}

void MainWindowView::applyWindowTranslucency()
{
    const bool wanted = m_defaults.boolValue(translucentKey, true);
    // The compositor is asked only if the setting wants translucency and a check is installed;
    // otherwise the window is fully opaque.
    m_translucent = wanted && m_compositorCheck && m_compositorCheck();
    setWindowOpacity(m_translucent ? 0.98 : 1.0);
    // The gradient under the transcript keeps it from scrolling by moving pixels.
    setProperty(TranscriptView::windowBackdropProperty, m_translucent);
    m_background->setTranslucent(m_translucent);
    // setTranslucent does nothing when its value is unchanged, yet this method also runs after a
    // change of theme, when the background needs a repaint all the same.
    m_background->update();
}

void MainWindowView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    if (m_welcomeOverlay)
        m_welcomeOverlay->setGeometry(rect());
}

// --- keys

bool MainWindowView::handleAppKeyDown(const QKeyEvent &event)
{
    // Returning true means the key is used up and no widget sees it. The order decides who wins:
    // the early routing, then Escape, then the window's shortcuts, then the late routing.
    if (routeKeyBeforeShortcuts(m_focusManager, event))
        return true;

    TerminalViewModel *tab = m_tabManager->activeTab();
    // Escape ends here either way: if the tab has no use for it, it is not matched as a shortcut
    // but goes on to the focused widget.
    if (event.key() == Qt::Key_Escape) {
        // The popup closes, or a focused result view gives the keyboard back.
        return tab && tab->handleEscape();
    }

    const auto shortcut = matchWindowShortcut(event);
    if (!shortcut)
        return routeKeyAfterShortcuts(m_focusManager, event);
    // A shortcut is consumed even when it finds nothing to act on.
    switch (shortcut->action) {
    case WindowShortcut::toggleSplitScreen:
        m_tabManager->toggleSplitScreen();
        break;
    case WindowShortcut::screenshot:
        if (m_screenshots)
            m_screenshots->captureScreenshot(this, [this](const ScreenshotResult &r) { handleScreenshotResult(r); });
        break;
    case WindowShortcut::clearTerminal:
        if (tab)
            tab->clearHistory();
        break;
    case WindowShortcut::closeTab:
        // The last tab cannot be closed by the shortcut, though the key is still consumed.
        if (m_tabManager->tabs().size() >= 2)
            m_tabManager->closeTab(m_tabManager->activeTabIndex());
        break;
    case WindowShortcut::selectTab:
        // Tab numbers start at 1 and indices at 0: with three tabs, number 3 selects index 2 and
        // number 4 does nothing.
        if (shortcut->tabNumber <= m_tabManager->tabs().size())
            m_tabManager->selectTab(shortcut->tabNumber - 1);
        break;
    case WindowShortcut::interrupt:
        if (tab)
            tab->interruptCurrentCommand();
        break;
    case WindowShortcut::toggleRecording:
        if (tab && m_recordingToggle)
            m_recordingToggle(*tab);
        else if (tab)
            printDiagnostic(lcApp, u"⚠️ Screen recording is not available in this build"_qs);
        break;
    case WindowShortcut::newTab:
        m_tabManager->newTab();
        break;
    case WindowShortcut::commandPalette:
        // The palette is the tab's own suggestion popup filled with other rows; rows and selection
        // are set before it is shown.
        if (tab) {
            tab->setSuggestions(commandPaletteRows());
            tab->setSelectedSuggestionIndex(0);
            tab->setShowSuggestions(true);
        }
        break;
    case WindowShortcut::openSettings:
        m_tabManager->setShowSettings(true);
        break;
    }
    return true;
}

void MainWindowView::handleScreenshotResult(const ScreenshotResult &result)
{
    // A successful screenshot needs no message; only a failure is shown.
    if (result.error)
        showScreenshotFailedAlert(*result.error);
}

void MainWindowView::showScreenshotFailedAlert(const ScreenshotError &error)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Screenshot Failed"),
                                  QStringLiteral("Screenshot Failed"), QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("screenshotFailedAlert"));
    alert->setInformativeText(error.description());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // open returns at once instead of blocking as exec would, so the alert lives on the heap and
    // deletes itself when closed.
    alert->open();
}

bool MainWindowView::isOwnWidget(QObject *object) const
{
    if (!object->isWidgetType())
        return false;
    // Dialogs and menus are windows of their own even when this window is their parent, so their
    // widgets do not count as own. The type check above is what makes the cast valid.
    return static_cast<QWidget *>(object)->window() == this;
}

bool MainWindowView::startEdgeResize(QWidget *receiver, const QPointF &position)
{
    // A maximized or full-screen window has no edges to drag, and without a native window there is
    // nothing to ask for the resize.
    if (isMaximized() || isFullScreen() || !windowHandle())
        return false;
    // The press arrives in the coordinates of whichever child was hit; the edges are measured in
    // those of the window.
    const QPointF p = receiver->mapTo(this, position);
    Qt::Edges edges;
    if (p.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (p.x() > width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (p.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (p.y() > height() - resizeMargin)
        edges |= Qt::BottomEdge;
    // Two edges together make a corner: at 1100 by 720, a press at (3, 717) gives left and bottom.
    // With no edge, or if the platform refuses, the result is false and the press stays an
    // ordinary click.
    return edges && windowHandle()->startSystemResize(edges);
}

bool MainWindowView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Each key from the window system passes the window first: a new key,
        // even when its event reuses the last one's address.
        if (watched == windowHandle())
            m_lastKeyEvent = nullptr;
        // The native window is not a widget, so its own delivery of the key stops here, after the
        // reset above.
        if (!isOwnWidget(watched))
            break;
        // An unhandled key travels up to the parents; only its first delivery counts.
        const bool propagated = event == m_lastKeyEvent && m_lastKeyReceiver && m_lastKeyReceiver != watched
                                && static_cast<QWidget *>(watched)->isAncestorOf(
                                    static_cast<QWidget *>(m_lastKeyReceiver.data()));
        // Without this, a key that the input line ignores would run its shortcut handling again
        // for each parent it climbs to.
        if (propagated)
            break;
        // Kept for comparison only: the event is never read through this pointer, since it may be
        // gone by then.
        m_lastKeyEvent = event;
        m_lastKeyReceiver = watched;
        if (handleAppKeyDown(*static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::WindowActivate:
        // Back from a dialog or another window.
        if (watched == this)
            QTimer::singleShot(0, this, [this] { keepKeyboardAfterClick(m_focusManager); });
        break;
    case QEvent::MouseButtonRelease:
        if (isOwnWidget(watched)) {
            // Once the click is done with: the keyboard stays where the user types.
            QTimer::singleShot(0, this, [this] { keepKeyboardAfterClick(m_focusManager); });
        }
        break;
    case QEvent::Paint:
        // The stack has no frame to draw; painting it would only slow every repaint beneath (the caret's blink).
        if (watched == m_stack && m_stack->frameShape() == QFrame::NoFrame)
            return true;
        break;
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press that starts a resize is swallowed, so the button or text under the edge does not
        // react to it as well.
        if (mouse->button() == Qt::LeftButton && isOwnWidget(watched)
            && startEdgeResize(static_cast<QWidget *>(watched), mouse->position()))
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Pemrox
