/*
 * Stacks a tab's working view, busy indicator and About overlay, and keeps the last two in step
 * with the view model. The model's signals and each resize lead to updateOverlays, which rereads
 * the state instead of relying on what changed, so it can run repeatedly and in any order.
 */
#include "app/TerminalContentView.h"

#include "app/AppInfoView.h"
#include "appearance/ColorfulLoadingCircle.h"
#include "session/ShellSession.h"
#include "shell/PTYProcess.h"
#include "terminal/TerminalViewModel.h"

#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

TerminalContentView::TerminalContentView(TerminalViewModel &viewModel, const TabContentFactory &factory,
                                         ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_themeManager(themeManager)
    , m_busy(nullptr)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_workingView = factory ? factory(viewModel, this) : nullptr;
    if (m_workingView)
        layout->addWidget(m_workingView);

    m_busy = new ColorfulLoadingCircle(this);
    // The indicator floats over the working view outside the layout, so clicks have to pass
    // through it.
    m_busy->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_busy->hide();

    connect(&viewModel, &TerminalViewModel::runningChanged, this, &TerminalContentView::updateOverlays);
    connect(&viewModel, &TerminalViewModel::sessionChanged, this, &TerminalContentView::updateOverlays);
    connect(&viewModel, &TerminalViewModel::becameIdle, this, &TerminalContentView::updateOverlays);
    connect(&viewModel, &TerminalViewModel::overlaysChanged, this, &TerminalContentView::updateOverlays);
    updateOverlays();
}

bool TerminalContentView::showsBusyIndicator() const
{
    const PTYProcess *pty = m_viewModel.ptyProcess();
    if (pty && pty->isRunning())
        return false;
    return m_viewModel.isCommandRunning() || m_viewModel.session().status == SessionStatus::running;
}

void TerminalContentView::updateOverlays()
{
    m_busy->setVisible(showsBusyIndicator());
    if (m_busy->isVisible()) {
        m_busy->raise();
        const QSize size = m_busy->sizeHint();
        m_busy->setGeometry(busyIndicatorInset, height() - busyIndicatorInset - size.height(), size.width(),
                            size.height());
    }

    // Each showing is a fresh overlay; it closes by clearing the flag.
    if (!m_viewModel.showAppInfo()) {
        // Deleting clears the QPointer, so the geometry step below is skipped and the next showing
        // builds a new overlay. Deleting null does nothing.
        delete m_appInfo.data();
    } else if (!m_appInfo) {
        // The callback captures the model, not this view, because the flag it changes lives there.
        TerminalViewModel *tab = &m_viewModel;
        m_appInfo = new AppInfoView(m_themeManager, [tab](bool showing) { tab->setShowAppInfo(showing); }, this);
        m_appInfo->show();
    }
    if (m_appInfo) {
        m_appInfo->setGeometry(rect());
        // Raised after the busy indicator, so the overlay covers it.
        m_appInfo->raise();
    }
}

void TerminalContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateOverlays();
}

void TerminalContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_focusesOnAppear)
        return;
    // Having this as context cancels the timer if the view is destroyed. Visibility is checked
    // again because the tab may have been hidden during the delay, and it must not take the focus
    // then.
    QTimer::singleShot(focusDelayMs, this, [this] {
        if (isVisible())
            m_viewModel.setShouldFocusInput(true);
    });
}

} // namespace Pemrox
