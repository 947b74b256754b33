/*
 * Keeps one tab's transcript, its scroll position, a header for the running command and a banner
 * for a live terminal process in step with the session. Scroll bar, layout and view model signals
 * lead to updateGeometryState, which reads the current layout and derives the scrolled-up flag and
 * the header's visibility. Content changes post that call through a zero timer, so it runs after
 * the current handlers. Key presses arrive through an application-wide event filter that is
 * installed between showEvent and hideEvent. The running command's id is cached for the geometry
 * code and cleared by new commands and run-state changes.
 */
#include "views/input/TerminalOutputView.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "shell/PTYProcess.h"
#include "terminal/TerminalViewModel.h"
#include "views/input/StickyCommandHeader.h"
#include "views/transcript/HistoryEntryRow.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/TranscriptView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

TerminalOutputView::TerminalOutputView(TerminalViewModel &viewModel, ThemeManager &themeManager,
                                       CardRegistry &registry, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_themeManager(themeManager)
    , m_model(std::make_unique<TranscriptModel>(viewModel, themeManager, registry))
    , m_header(new StickyCommandHeader(themeManager, this))
    , m_banner(new QWidget(this))
    , m_bannerIcon(new QLabel(m_banner))
    , m_bannerText(new QLabel(
          QStringLiteral("Interactive session running · type to control the CLI (Esc to cancel focus, Ctrl+C to abort)."),
          m_banner))
    , m_transcript(new TranscriptView(*m_model, this))
    , m_followTimer(new QTimer(this))
    , m_bannerTimer(new QTimer(this))
{
    // A zero-length single shot: several session changes in one event loop turn restart it and end
    // in one banner update.
    m_bannerTimer->setSingleShot(true);
    m_bannerTimer->setInterval(0);
    connect(m_bannerTimer, &QTimer::timeout, this, &TerminalOutputView::updateBanner);
    setObjectName(QStringLiteral("terminalOutputView"));
    m_banner->setObjectName(QStringLiteral("interactiveBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground, true);
    m_bannerText->setWordWrap(true);
    QFont bannerFont = font();
    bannerFont.setPointSizeF(11);
    bannerFont.setWeight(QFont::DemiBold);
    m_bannerText->setFont(bannerFont);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 8, 12, 8);
    bannerRow->setSpacing(6);
    bannerRow->addWidget(m_bannerIcon, 0, Qt::AlignVCenter);
    bannerRow->addWidget(m_bannerText, 1);
    // The margins sit on a layout around the banner, so its tinted background starts 12 in from
    // the sides instead of touching them.
    auto *bannerHolder = new QVBoxLayout;
    bannerHolder->setContentsMargins(12, 0, 12, 4);
    bannerHolder->addWidget(m_banner);

    m_transcript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows colour their labels through WindowText; under the list's default
    // Base background role their labels would draw with Text instead.
    m_transcript->viewport()->setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addLayout(bannerHolder);
    column->addWidget(m_transcript, 1);
    m_header->hide();
    m_banner->hide();

    // Each start() begins the delay anew, so output arriving every 20 ms holds the scroll back
    // until a gap of 50 ms. The flag is tested again on firing because the user may have scrolled
    // away meanwhile.
    m_followTimer->setSingleShot(true);
    m_followTimer->setInterval(followDelayMs);
    connect(m_followTimer, &QTimer::timeout, this, [this] {
        if (!m_isScrolledUp)
            m_transcript->scrollToBottom();
    });

    // The row's top and the content's bottom move with the scroll value, the range and the row
    // layout, so each of the three signals triggers a fresh reading.
    QScrollBar *bar = m_transcript->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &TerminalOutputView::updateGeometryState);
    connect(bar, &QScrollBar::rangeChanged, this, &TerminalOutputView::updateGeometryState);
    connect(m_transcript, &TranscriptView::laidOut, this, &TerminalOutputView::updateGeometryState);
    m_transcript->viewport()->installEventFilter(this);
    connect(&viewModel, &TerminalViewModel::entryAppended, this, &TerminalOutputView::entryAppended);
    connect(&viewModel, &TerminalViewModel::entryChanged, this, &TerminalOutputView::entryChanged);
    connect(&viewModel, &TerminalViewModel::historyReset, this, &TerminalOutputView::runStateChanged);
    connect(&viewModel, &TerminalViewModel::entriesRemoved, this, &TerminalOutputView::runStateChanged);
    connect(&viewModel, &TerminalViewModel::runningChanged, this, &TerminalOutputView::runStateChanged);
    // runStateChanged jumps to the bottom, so it runs here only when the status differs from the
    // one last recorded. Other session changes leave the reader's position alone.
    connect(&viewModel, &TerminalViewModel::sessionChanged, this, [this] {
        if (int(m_viewModel.session().status) != m_lastStatus)
            runStateChanged();
        updateBanner();
        // A terminal program starts just after its entry is added.
        m_bannerTimer->start();
    });
    // A hidden tab does nothing here: the flag stays set and showEvent picks it up.
    connect(&viewModel, &TerminalViewModel::scrollRestoreChanged, this, [this] {
        if (isVisible() && m_viewModel.shouldRestoreScroll())
            restoreLater(restoreOnFlagDelayMs);
    });
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &TerminalOutputView::applyTheme);

    m_model->selection().onPaste = [this](const QString &text) { Q_EMIT pasteRequested(text); };
    // Recorded before the first sessionChanged, so that a signal with the same status does not
    // count as a change.
    m_lastStatus = int(viewModel.session().status);
    m_wasRunning = viewModel.isCommandRunning();
    // This also computes the first grid size and emits gridSizeChanged while no outside listener
    // can be connected yet. A listener that connects after construction reads gridSize() for the
    // starting value.
    applyTheme();
    updateBanner();
}

TerminalOutputView::~TerminalOutputView()
{
    // Rows refer to the model: the list goes first.
    delete m_transcript;
    // Methods that test m_transcript, such as eventFilter and updateGeometryState, see null if a
    // call still arrives during the rest of the teardown.
    m_transcript = nullptr;
}

// Returns null when nothing runs. The result points at an entry of the history, so callers use it
// at once; what is kept between calls is the id.
const HistoryEntry *TerminalOutputView::runningCommandEntry() const
{
    // Either sign is enough to go on: the running flag or the session's status.
    if (!m_viewModel.isCommandRunning() && m_viewModel.session().status != SessionStatus::running)
        return nullptr;
    // The walk back over a long streaming output runs once per command, not per scroll.
    if (!m_runningId.isEmpty()) {
        // The cached id is checked before use: an entry that was removed or has completed since
        // falls through to the search.
        const HistoryEntry *cached = m_model->entry(m_runningId);
        if (cached && cached->type == EntryType::command && !cached->completedAt)
            return cached;
    }
    m_runningId.clear();
    const auto &history = m_viewModel.session().history();
    // Newest first: in a history of finished command, open command, output, the output is skipped
    // and the open command is returned at index 1.
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        const HistoryEntry &entry = history.at(i);
        if (entry.type == EntryType::command && !entry.completedAt) {
            m_runningId = entry.id;
            return &entry;
        }
    }
    return nullptr;
}

// Gives the row's top edge when it has a widget, a value far above the viewport when it lies above
// the laid-out rows, and no value when it lies below them or nothing runs.
std::optional<qreal> TerminalOutputView::runningCommandTop() const
{
    const HistoryEntry *command = runningCommandEntry();
    if (!command || !m_transcript)
        return std::nullopt;
    const int row = int(m_model->indexOf(command->id));
    if (row < 0)
        return std::nullopt;
    if (HistoryEntryRow *widget = m_transcript->rowWidget(row))
        return widget->geometry().top();
    // No widget: the row lies outside the laid-out window, above it when a
    // later row is on screen, else below it.
    const auto widgets = m_transcript->viewport()->findChildren<HistoryEntryRow *>(Qt::FindDirectChildrenOnly);
    // One widget of a later row proves that the command is above. Its exact place is unknown, but
    // the result only has to fall under the limit of -20: a viewport 600 high gives -600 minus the
    // overscan.
    for (HistoryEntryRow *widget : widgets) {
        if (m_model->indexOf(widget->entry().id) > row)
            return -qreal(m_transcript->viewport()->height() + TranscriptView::overscan);
    }
    // Without a value updateHeader treats the command as not scrolled out and hides the header.
    return std::nullopt;
}

qreal TerminalOutputView::bottomAnchorTop() const
{
    // With content 2000 high and a viewport of 600, a scroll value of 1400 gives 600, exactly the
    // bottom. A value of 1200 gives 800, which is more than 600 + 150 and counts as scrolled up.
    return qreal(m_transcript->contentHeight() - m_transcript->verticalScrollBar()->value());
}

void TerminalOutputView::updateGeometryState()
{
    if (!m_transcript)
        return;
    const bool scrolledUp = isScrolledUpAt(bottomAnchorTop(), m_transcript->viewport()->height());
    // The posted call measures again instead of carrying scrolledUp along, so a jump back to the
    // bottom before it runs is respected.
    if (scrolledUp != m_isScrolledUp) {
        // Applied on the next turn, after the layout that moved the anchor.
        QTimer::singleShot(0, this, [this] {
            if (m_transcript)
                m_isScrolledUp = isScrolledUpAt(bottomAnchorTop(), m_transcript->viewport()->height());
        });
    }
    updateHeader();
}

void TerminalOutputView::updateHeader()
{
    const HistoryEntry *command = runningCommandEntry();
    const auto top = runningCommandTop();
    // No top means false, so a missing row never shows the header.
    m_isCommandScrolledOut = top && isScrolledOut(*top);
    const bool show = command && m_isCommandScrolledOut;
    if (show)
        m_header->setCommand(command->content);
    // isVisibleTo gives the header's own state even while the whole tab is hidden. Showing it
    // shrinks the transcript, which can lead back here; the comparison ends that round.
    if (m_header->isVisibleTo(this) != show)
        m_header->setVisible(show);
}

void TerminalOutputView::updateBanner()
{
    const PTYProcess *pty = m_viewModel.ptyProcess();
    const bool show = pty && pty->isRunning();
    if (m_banner->isVisibleTo(this) != show)
        m_banner->setVisible(show);
}

void TerminalOutputView::scrollToBottom()
{
    m_transcript->scrollToBottom();
    // Set at once, so terminal output that arrives before the next geometry reading is already
    // followed.
    m_isScrolledUp = false;
}

void TerminalOutputView::entryAppended(qsizetype index)
{
    const auto &history = m_viewModel.session().history();
    // An older command without a completion would still pass the cache check, so the id is dropped
    // to let the search find the new one.
    if (index >= 0 && index < history.size() && history.at(index).type == EntryType::command)
        m_runningId.clear();
    // The list itself stays at the bottom while it is there; a user who has
    // scrolled away keeps reading while output streams in.
    QTimer::singleShot(0, this, &TerminalOutputView::updateGeometryState);
}

void TerminalOutputView::entryChanged(qsizetype index)
{
    const auto &history = m_viewModel.session().history();
    if (index < 0 || index >= history.size())
        return;
    // The newest terminal output: follow it once it pauses.
    if (history.at(index).type == EntryType::ptyOutput) {
        // Only the last terminal output drives the scroll. With outputs at 3 and 7, a change at 3
        // meets the one at 7 and returns.
        for (qsizetype i = history.size() - 1; i > index; --i) {
            if (history.at(i).type == EntryType::ptyOutput)
                return;
        }
        if (!m_isScrolledUp)
            m_followTimer->start();
    }
    QTimer::singleShot(0, this, &TerminalOutputView::updateGeometryState);
}

void TerminalOutputView::runStateChanged()
{
    // The cached entry may be finished or removed by now. Recording the status as well keeps a
    // following sessionChanged with the same status from scrolling again.
    m_runningId.clear();
    m_lastStatus = int(m_viewModel.session().status);
    scrollToBottom();
    updateBanner();
    QTimer::singleShot(0, this, &TerminalOutputView::updateGeometryState);
}

// Two restores can be pending, one from showEvent and one from the flag's signal. The first to run
// clears the flag, and the other then finds it false and stops.
void TerminalOutputView::restoreLater(int delayMs)
{
    if (!m_viewModel.savedScrollPosition())
        return;
    QPointer<TerminalOutputView> self(this);
    QTimer::singleShot(delayMs, this, [self] {
        if (!self || !self->m_viewModel.shouldRestoreScroll())
            return;
        // Read again after the delay, since the saved entry may have changed or gone in between.
        const auto id = self->m_viewModel.savedScrollPosition();
        if (!id)
            return;
        const int row = int(self->m_model->indexOf(*id));
        if (row >= 0) {
            // The first jump can bring rows into the laid-out window that were not there before.
            // The second layout and jump place the target by the heights known then.
            self->m_transcript->layoutNow();
            self->m_transcript->scrollToRow(row);
            self->m_transcript->layoutNow();
            self->m_transcript->scrollToRow(row);
        }
        // Cleared even when the saved entry is no longer in the model, so a lost entry is not
        // looked for on each show.
        self->m_viewModel.setShouldRestoreScroll(false);
        self->updateGeometryState();
    });
}

bool TerminalOutputView::handleOutputKeyPress(const QKeyEvent &event)
{
    // The modifiers must match exactly. The result of copy() decides whether the key is consumed
    // or goes on to the focused widget.
    if (event.key() == Qt::Key_C && event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
        return m_model->selection().copy();
    // Alt only has to be among the modifiers, so Alt+Shift+Down jumps too.
    if (event.key() != Qt::Key_Down || !(event.modifiers() & Qt::AltModifier))
        return false;
    scrollToBottom();
    return true;
}

bool TerminalOutputView::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the viewport handle its own resize. While the application filter is
    // installed too, the event passes here twice, and updateGridSize ignores the repeat.
    if (event->type() == QEvent::Resize && m_transcript && watched == m_transcript->viewport()) {
        updateGridSize();
        return false;
    }
    // The filter sees keys before their target does, so the shortcuts work wherever the focus is;
    // true keeps the key from that target.
    if (event->type() == QEvent::KeyPress && isVisible() && handleOutputKeyPress(*static_cast<QKeyEvent *>(event)))
        return true;
    return false;
}

void TerminalOutputView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The flag pairs each install with one removal in hideEvent, so hidden tabs do not look at
    // every event of the application.
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
    if (m_viewModel.shouldRestoreScroll())
        restoreLater(restoreOnShowDelayMs);
}

void TerminalOutputView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
}

// Width holds columns and height holds rows, both at least 1 even for an empty viewport. A cell 8
// wide and a line height of 15.2, rounded up to 16, give 100 columns and 37 rows in 800 by 600.
QSize TerminalOutputView::gridSize() const
{
    const QFontMetricsF metrics(m_themeManager.currentTerminalFont());
    const QSize area = m_transcript->viewport()->size();
    const int lineHeight = std::max(1, int(std::ceil(metrics.height())));
    const qreal cell = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
    return QSize(std::max(1, int(area.width() / cell)), std::max(1, area.height() / lineHeight));
}

void TerminalOutputView::updateGridSize()
{
    const QSize size = gridSize();
    if (size == m_gridSize)
        return;
    m_gridSize = size;
    // The signal takes rows first, the reverse of the QSize order.
    Q_EMIT gridSizeChanged(size.height(), size.width());
}

void TerminalOutputView::applyTheme()
{
    const QColor accent = m_themeManager.accentColor();
    m_transcript->setFont(m_themeManager.currentTerminalFont());
    m_bannerIcon->setPixmap(IconMap::pixmap(u"terminal", accent, QSize(14, 14), devicePixelRatioF()));
    m_bannerText->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                    .arg(m_themeManager.textColor().name(QColor::HexArgb)));
    // The object name in the selector keeps the background and radius off the labels inside.
    // HexArgb is needed to carry the 12 % opacity into the style sheet.
    m_banner->setStyleSheet(QStringLiteral("#interactiveBanner { background: %1; border-radius: 10px; }")
                                .arg(withOpacity(accent, 0.12).name(QColor::HexArgb)));
    // A new font changes the cell size without any resize event, so the grid is measured here as
    // well.
    updateGridSize();
}

} // namespace Pemrox
