#include "views/input/TabContent.h"

#include "appearance/FontsAhead.h"
#include "appearance/ThemeManager.h"
#include "commands/FocusManager.h"
#include "commands/TabCompletion.h"
#include "shell/PTYProcess.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/BottomInputView.h"
#include "views/input/InteractiveTerminalView.h"
#include "views/input/ShortcutsView.h"
#include "views/input/SuggestionOverlayView.h"
#include "views/input/TerminalOutputView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Pemrox {

namespace {

// Polishes and measures root and what under it is not shown yet, so that a
// first show finds its fonts loaded for this thread and its size hints known.
void measureAhead(QWidget *root)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        if (widget->isVisible())
            continue;
        widget->ensurePolished();
        (void)widget->sizeHint();
        (void)widget->minimumSizeHint();
    }
}

// What a widget's first show sends to it and to its children before they
// paint: the moves and resizes of their geometry, parents first.
void sendPendingGeometry(QWidget *widget)
{
    if (widget->testAttribute(Qt::WA_PendingMoveEvent)) {
        QMoveEvent move(widget->pos(), widget->pos());
        QCoreApplication::sendEvent(widget, &move);
        widget->setAttribute(Qt::WA_PendingMoveEvent, false);
    }
    if (widget->testAttribute(Qt::WA_PendingResizeEvent)) {
        QResizeEvent resize(widget->size(), QSize());
        QCoreApplication::sendEvent(widget, &resize);
        widget->setAttribute(Qt::WA_PendingResizeEvent, false);
    }
    for (QObject *child : widget->children()) {
        if (auto *childWidget = qobject_cast<QWidget *>(child); childWidget && !childWidget->isWindow())
            sendPendingGeometry(childWidget);
    }
}

// Lays a hidden widget out at a size as its show would: the children that
// show with it (none hidden on purpose) take part in its layouts, inner ones
// first, and their geometry events are delivered. It stays hidden.
void layOutHidden(QWidget *root, const QRect &geometry)
{
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    std::reverse(widgets.begin(), widgets.end());
    for (QWidget *widget : std::as_const(widgets)) {
        if (!widget->isWindow() && widget->isHidden() && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            widget->setVisible(true); // shown with root, as its first show would
    }
    root->setGeometry(geometry);
    if (QLayout *layout = root->layout())
        layout->activate();
    sendPendingGeometry(root);
}

} // namespace

TabContentView::TabContentView(TerminalViewModel &tab, CardRegistry &registry, ThemeManager &themeManager,
                               FocusManager &focusManager, QWidget *parent)
    : QWidget(parent)
    , m_tab(tab)
    , m_themeManager(themeManager)
    , m_work(new QWidget(this))
    , m_output(new TerminalOutputView(tab, themeManager, registry, m_work))
    , m_input(new BottomInputView(tab, true, themeManager, focusManager, this))
{
    setObjectName(QStringLiteral("tabContent"));
    auto *work = new QVBoxLayout(m_work);
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(0);
    work->addWidget(m_output);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_work, 1);
    column->addWidget(m_input);

    // Paste from the transcript's menu goes on at the end of the input line.
    connect(m_output, &TerminalOutputView::pasteRequested, this,
            [this](const QString &text) { m_tab.updateInput(m_tab.currentInput() + text); });
    // A terminal program starts just after its entry is added: look again on the next turn.
    connect(&tab, &TerminalViewModel::sessionChanged, this, [this] {
        updateMode();
        if (!m_recheckPending) {
            m_recheckPending = true;
            QTimer::singleShot(0, this, [this] {
                m_recheckPending = false;
                updateMode();
            });
        }
    });
    connect(&tab, &TerminalViewModel::runningChanged, this, &TabContentView::updateMode);
    connect(&tab, &TerminalViewModel::becameIdle, this, &TabContentView::updateMode);
    connect(&tab, &TerminalViewModel::suggestionsChanged, this, &TabContentView::updatePopup);
    connect(&tab, &TerminalViewModel::overlaysChanged, this, &TabContentView::updateShortcuts);
    updateMode();
    updateShortcuts();
    // The first tab of the process: the interactive view's fonts are looked up now.
    static const bool fontsAhead = [this] {
        QList<QFont> fonts = InteractiveTerminalView::headerFonts(font());
        fonts.push_back(m_themeManager.currentTerminalFont());
        resolveFontsAhead(std::move(fonts));
        return true;
    }();
    Q_UNUSED(fontsAhead);
}

bool TabContentView::isPTYRunning() const
{
    const PTYProcess *pty = m_tab.ptyProcess();
    return pty && pty->isRunning();
}

void TabContentView::updateMode()
{
    const bool pty = isPTYRunning();
    if (pty && !m_interactive) {
        m_interactive = spareInteractiveView();
        m_interactive->setParked(false);
        // Keys typed ahead of the program are its input, as in a terminal.
        for (const auto &key : m_input->takeTypeAhead())
            m_tab.writePTYKey(TerminalKey{key->key(), key->modifiers(), key->text()});
        m_output->hide();
        m_input->hide();
        m_interactive->show();
        m_interactive->refresh();
    } else if (!pty && m_interactive) {
        InteractiveTerminalView *view = m_interactive;
        m_interactive = nullptr;
        view->hide();
        view->setParked(true);
        m_output->show();
        m_input->show();
        m_tab.setShouldFocusInput(true);
    }
    updatePopup();
}

void TabContentView::layOutSpareAhead()
{
    if (!m_spare || m_interactive)
        return;
    measureAhead(m_spare);
    // Where it shows: the whole tab, as the input bar hides for the run.
    layOutHidden(m_spare, rect());
}

InteractiveTerminalView *TabContentView::spareInteractiveView()
{
    if (!m_spare) {
        m_spare = new InteractiveTerminalView(m_tab, true, m_themeManager, m_work);
        m_spare->setParked(true);
        m_spare->hide();
        m_work->layout()->addWidget(m_spare);
    }
    return m_spare;
}

void TabContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Built off the first frame, so that a run's start costs one frame.
    if (!m_sparePlanned) {
        m_sparePlanned = true;
        QTimer::singleShot(spareViewDelayMs, this, [this] {
            spareInteractiveView();
            // One piece a turn: each is a few milliseconds.
            QTimer::singleShot(0, this, [this] {
                layOutSpareAhead();
                QTimer::singleShot(0, this, [this] {
                    measureAhead(m_input);
                    measureAhead(m_output->interactiveBanner());
                    QTimer::singleShot(0, this, [this] {
                        suggestionPopup();
                        QTimer::singleShot(0, this, [this] { shortcutsOverlay(); });
                    });
                });
            });
        });
    }
}

SuggestionPopupHost *TabContentView::suggestionPopup()
{
    if (!m_popup) {
        m_popup = new SuggestionPopupHost(m_tab, m_themeManager, m_work);
        m_popup->hide();
        m_popup->setGeometry(m_work->rect());
    }
    return m_popup;
}

ShortcutsView *TabContentView::shortcutsOverlay()
{
    if (!m_shortcuts) {
        m_shortcuts = new ShortcutsView(m_themeManager, shortcutGroups(), this);
        m_shortcuts->hide();
        m_shortcuts->setGeometry(rect());
        m_shortcuts->onClose = [this] { m_tab.setShowShortcuts(false); };
    }
    return m_shortcuts;
}

void TabContentView::updatePopup()
{
    const bool show = m_tab.showSuggestions() && !m_tab.suggestions().isEmpty() && !isPTYRunning();
    if (show == (m_popup && m_popup->isVisibleTo(this)))
        return;
    suggestionPopup()->setVisible(show);
    if (show) {
        placeOverlays();
        m_popup->raise();
        if (m_shortcuts)
            m_shortcuts->raise();
    }
}

void TabContentView::updateShortcuts()
{
    const bool show = m_tab.showShortcuts();
    if (show == (m_shortcuts && m_shortcuts->isVisibleTo(this)))
        return;
    shortcutsOverlay()->setVisible(show);
    if (show) {
        placeOverlays();
        m_shortcuts->raise();
    } else {
        m_tab.setShouldFocusInput(true);
    }
}

void TabContentView::placeOverlays()
{
    if (m_popup)
        m_popup->setGeometry(m_work->rect());
    if (m_shortcuts)
        m_shortcuts->setGeometry(rect());
}

void TabContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

QWidget *makeTabContent(TerminalViewModel &tab, CardRegistry &registry, QWidget *parent)
{
    TabCompletion *completion = TabCompletion::of(tab);
    FocusManager &focus = completion ? completion->focusManager() : FocusManager::shared();
    return new TabContentView(tab, registry, ThemeManager::shared(), focus, parent);
}

} // namespace Pemrox
