/*
 * Shows a terminal program's screen and feeds it the keyboard. Keys go from the capture view to
 * the view model's key writer, pastes straight to the PTY process. Output comes back either as
 * buffer updates gathered in m_screenLines or as the newest ptyOutput entry's text; drawScreen()
 * picks between them, and refresh() spaces the draws with one timer. refresh() must call
 * watchScreen() before drawing, or a new run's buffer is not yet followed. The grid size travels
 * the other way, from the viewport through followSize() to the process.
 */
#include "views/input/InteractiveTerminalView.h"

#include "appearance/ThemeManager.h"
#include "shell/AnsiParser.h"
#include "shell/PTYProcess.h"
#include "shell/TerminalBuffer.h"
#include "terminal/TerminalViewModel.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TextSelection.h"
#include "views/transcript/KeyboardRouting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Pemrox {

namespace {

// Whether the running program asked for bracketed paste (private mode 2004).
// The terminal model keeps no record of that mode yet, so pastes go plain.
bool wantsBracketedPaste(const TerminalViewModel &)
{
    return false;
}

bool isPasteKey(const QKeyEvent &event)
{
    // The mask drops the keypad flag and the like, so they cannot spoil the match, while an added
    // Alt or Meta still does.
    const auto mods = event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    return event.key() == Qt::Key_V && mods == (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

QByteArray terminalPasteBytes(const QString &text, bool bracketed)
{
    // Line ends go as Return, as typed. Inside brackets the text cannot end
    // the paste early, so escape characters are dropped from it.
    QString typed = text;
    // The pairs go first: "a\r\nb" becomes "a\rb". In the other order the pair would turn into two
    // Returns.
    typed.replace(u"\r\n"_qs, u"\r"_qs).replace(u'\n', u'\r');
    if (!bracketed)
        return typed.toUtf8();
    // A pasted "\x1b[201~" is left as the plain characters "[201~". The real marks are added after
    // this step, so they keep their escapes.
    typed.remove(QChar(0x1b));
    return QByteArrayLiteral("\x1b[200~") + typed.toUtf8() + QByteArrayLiteral("\x1b[201~");
}

InputCaptureView::InputCaptureView(TerminalViewModel *viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    setFocusPolicy(Qt::StrongFocus);
    markTakesKeys(this);
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

bool InputCaptureView::event(QEvent *event)
{
    // Tab and Backtab belong to the program, not to focus navigation.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            // Once the program has ended, keyPressEvent() leaves the key to QWidget, which ignores
            // it; passing that on lets the Tab travel to the parent widget.
            return event->isAccepted();
        }
    }
    return QWidget::event(event);
}

void InputCaptureView::keyPressEvent(QKeyEvent *event)
{
    // Ctrl+Shift+C is copy, never an interrupt for the program.
    if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (m_selection)
            m_selection->copy();
        event->accept();
        return;
    }
    // The QPointer reads null once the view model is destroyed; pty is then null too and both
    // branches below are skipped.
    PTYProcess *pty = m_viewModel ? m_viewModel->ptyProcess() : nullptr;
    if (pty && pty->isRunning() && isPasteKey(*event)) {
        const QString text = QGuiApplication::clipboard()->text();
        // With no text on the clipboard nothing is written, but the key is still taken, so the
        // program does not receive the chord itself.
        if (!text.isEmpty())
            pty->write(terminalPasteBytes(text, wantsBracketedPaste(*m_viewModel)));
        event->accept();
        return;
    }
    if (pty && pty->isRunning()
        && m_viewModel->writePTYKey(TerminalKey{event->key(), event->modifiers(), event->text()})) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

InteractiveTerminalView::InteractiveTerminalView(TerminalViewModel &viewModel, bool isActive,
                                                 ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_themeManager(themeManager)
    , m_isActive(isActive)
    , m_header(new QWidget(this))
    , m_dot(new QWidget(m_header))
    , m_command(new QLabel(m_header))
    , m_exit(new QPushButton(QStringLiteral("Exit (Ctrl+C)"), m_header))
    , m_scroll(new QScrollArea(this))
    , m_screen(new StyledTextView)
    , m_selection(new TextSelection(this))
    , m_capture(new InputCaptureView(&viewModel, this))
{
    setObjectName(QStringLiteral("interactiveTerminalView"));
    // The header's parts are coloured through palettes and painted here:
    // style sheets would cost the first show of every run milliseconds.
    m_header->setObjectName(QStringLiteral("interactiveHeader"));
    m_header->setAutoFillBackground(true);
    m_header->setFixedHeight(28);
    m_dot->setObjectName(QStringLiteral("runningDot"));
    m_dot->setFixedSize(8, 8);
    // The dot and the exit button are drawn in eventFilter(), which takes over their paint events.
    m_dot->installEventFilter(this);
    const QList<QFont> fonts = headerFonts(font());
    m_command->setFont(fonts[0]);
    const QFont &exitFont = fonts[1];
    m_exit->setFont(exitFont);
    m_exit->setFlat(true);
    m_exit->installEventFilter(this);
    const QFontMetrics exitMetrics(exitFont);
    m_exit->setFixedSize(exitMetrics.horizontalAdvance(m_exit->text()) + 16, exitMetrics.height() + 8);
    m_exit->setCursor(Qt::PointingHandCursor);
    // A click must not move the keyboard away from the capture view.
    m_exit->setFocusPolicy(Qt::NoFocus);
    connect(m_exit, &QPushButton::clicked, this, [this] { m_viewModel.interruptCurrentCommand(); });

    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(8, 0, 8, 0);
    header->addWidget(m_dot);
    header->addWidget(m_command);
    header->addStretch(1);
    header->addWidget(m_exit);

    // Rows the program's output autowrapped come as one line: wrapped at the
    // view's width they are the terminal's rows again.
    m_screen->setWrapping(true);
    m_screen->setContentsMargins(8, 8, 8, 8);
    m_screen->setSelection(m_selection, QStringLiteral("screen"));
    m_selection->textBetween = [this](const TextSelection::Point &from, const TextSelection::Point &to) {
        const QString &text = m_screen->styledLines().text().text;
        // Offsets are clamped because the screen's text can shrink under a selection. With 10
        // characters, 4 to 15 yields the 6 from offset 4, and a start of 12 yields an empty text.
        const qsizetype start = std::clamp<qsizetype>(from.offset, 0, text.size());
        return text.sliced(start, std::clamp<qsizetype>(to.offset, start, text.size()) - start);
    };
    m_capture->setSelection(m_selection);
    m_scroll->viewport()->installEventFilter(this);
    m_drawTimer.setSingleShot(true);
    connect(&m_drawTimer, &QTimer::timeout, this, &InteractiveTerminalView::drawScreen);
    // The scroll area takes ownership here; m_screen was created without a parent.
    m_scroll->setWidget(m_screen);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The viewport and the screen stay unfilled so that the theme background drawn in paintEvent()
    // shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_screen->setAutoFillBackground(false);
    // The end of the screen stays in view as it grows.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int max) { m_scroll->verticalScrollBar()->setValue(max); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_scroll, 1);
    // Outside the layout and without any area, the capture view covers nothing and gets no clicks,
    // yet it can still hold the focus.
    m_capture->setGeometry(0, 0, 0, 0);

    connect(&viewModel, &TerminalViewModel::entryChanged, this, &InteractiveTerminalView::refresh);
    connect(&viewModel, &TerminalViewModel::entryAppended, this, &InteractiveTerminalView::refresh);
    connect(&viewModel, &TerminalViewModel::runningChanged, this, &InteractiveTerminalView::refresh);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, [this] {
        applyTheme();
        refresh();
    });
    // This also works out m_gridSize, which drawScreen(), reached through refresh(), weighs the
    // changed rows against.
    applyTheme();
    refresh();
}

// The order is part of the contract: index 0 is the 12 point font for the command, index 1 the 10
// point font for the exit button.
QList<QFont> InteractiveTerminalView::headerFonts(const QFont &base)
{
    QList<QFont> fonts;
    for (const qreal points : {12.0, 10.0}) {
        QFont font = base;
        font.setPointSizeF(points);
        font.setBold(true);
        fonts.push_back(font);
    }
    return fonts;
}

// Searches from the newest entry back, so later entries of other types do not hide the program's
// output. An empty history starts at -1 and skips the loop.
QString InteractiveTerminalView::latestInteractiveOutput() const
{
    const auto &history = m_viewModel.session().history();
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        if (history.at(i).type == EntryType::ptyOutput)
            return history.at(i).content;
    }
    return {};
}

// Same search as latestInteractiveOutput(), so both speak of one entry. drawScreen() compares this
// id with m_liveEntry to tell whether the followed buffer still belongs to the newest output.
QString InteractiveTerminalView::latestInteractiveEntryId() const
{
    const auto &history = m_viewModel.session().history();
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        if (history.at(i).type == EntryType::ptyOutput)
            return history.at(i).id;
    }
    return {};
}

void InteractiveTerminalView::watchScreen()
{
    PTYProcess *pty = m_viewModel.ptyProcess();
    TerminalBuffer *buffer = pty ? pty->screen() : nullptr;
    // A buffer already followed is left alone, so refresh() can call this each time without
    // connecting twice. With no buffer, the previous one stays followed.
    if (!buffer || buffer == m_watched)
        return;
    // Updates from an earlier buffer would otherwise mix into the lines of the new one.
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = buffer;
    m_kept = false;
    m_liveEntry = pty->screenEntryId();
    buffer->setPublishesScrolledRows(true);
    connect(buffer, &TerminalBuffer::screenUpdated, this, &InteractiveTerminalView::takeScreenUpdate);
    m_screenLines.resetLive();
    // Starts from the buffer's current screen, as later updates build on it. If that fails, the
    // cleared id sends drawScreen() to the entry's text.
    if (!m_screenLines.applyUpdate(buffer->currentScreen()))
        m_liveEntry.clear();
}

// Only gathers lines; drawing waits for refresh() or its timer.
void InteractiveTerminalView::takeScreenUpdate(const TerminalScreenUpdate &update)
{
    if (m_screenLines.applyUpdate(update) || !m_watched)
        return;
    // An update went by unseen: start over from the buffer.
    m_screenLines.resetLive();
    // After a second failure the entry's text is used until watchScreen() meets another buffer,
    // the one place that sets m_liveEntry again.
    if (!m_screenLines.applyUpdate(m_watched->currentScreen()))
        m_liveEntry.clear();
}

QString InteractiveTerminalView::screenText() const
{
    // A running timer means the widget is behind the data, so the pending draw is done now.
    if (m_drawTimer.isActive())
        const_cast<InteractiveTerminalView *>(this)->drawScreen();
    return m_screen->styledLines().text().text;
}

QSize InteractiveTerminalView::gridSize() const
{
    const QRect area = m_scroll->viewport()->contentsRect();
    const QMargins margins = m_screen->contentsMargins();
    // A viewport 600 high with margins of 8 and 8 and lines of 18 gives 584 / 18 = 32 whole rows.
    // A tiny viewport still counts as one.
    const int rows = std::max(1, (area.height() - margins.top() - margins.bottom()) / m_screen->lineHeight());
    return QSize(m_screen->columnsForWidth(area.width()), rows);
}

void InteractiveTerminalView::updateGridSize()
{
    const QSize size = gridSize();
    if (size == m_gridSize)
        return;
    m_gridSize = size;
    // In m_gridSize the width is columns and the height rows; the signal takes rows first.
    Q_EMIT gridSizeChanged(size.height(), size.width());
    followSize();
}

bool InteractiveTerminalView::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps the widget from painting itself over this drawing.
    if (event->type() == QEvent::Paint && (watched == m_dot || watched == m_exit)) {
        auto *widget = static_cast<QWidget *>(watched);
        QPainter painter(widget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        if (watched == m_dot) {
            painter.setBrush(QColor(0x34, 0xc7, 0x59));
            painter.drawEllipse(QRectF(widget->rect()));
            return true;
        }
        painter.setBrush(withOpacity(QColor(0xff, 0x3b, 0x30), 0.8));
        painter.drawRoundedRect(QRectF(widget->rect()), 4, 4);
        painter.setPen(Qt::white);
        painter.setFont(m_exit->font());
        painter.drawText(widget->rect(), Qt::AlignCenter, m_exit->text());
        return true;
    }
    // The viewport is watched rather than this view because it also changes size when a scroll bar
    // comes or goes.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        updateGridSize();
    return QWidget::eventFilter(watched, event);
}

void InteractiveTerminalView::setActive(bool active)
{
    m_isActive = active;
    refresh();
}

void InteractiveTerminalView::setParked(bool parked)
{
    if (parked == m_parked)
        return;
    m_parked = parked;
    if (parked) {
        m_drawTimer.stop();
        keepEndedScreen();
    } else {
        // The selection belongs to the previous run's text. Nothing is drawn here; that waits for
        // the next refresh().
        m_selection->clear();
    }
}

void InteractiveTerminalView::keepEndedScreen()
{
    const PTYProcess *pty = m_viewModel.ptyProcess();
    // Needs a live screen that was shown and not yet kept, and a program that is over; a missing
    // process counts as over.
    if (!m_liveShown || m_kept || (pty && pty->isRunning()))
        return;
    // The program has ended: its last screen as drawn, for the transcript's
    // row of it, which then need not parse the text.
    drawScreen();
    // The draw may have switched to the entry's text and cleared m_liveShown; then there is no
    // live screen to keep.
    if (m_liveShown) {
        m_kept = true;
        ScreenLineCache::keepScreen(latestInteractiveOutput(), m_screen->styledLines().text(), m_screenLines.lineColumns());
    }
}

void InteractiveTerminalView::refresh()
{
    if (m_parked) {
        keepEndedScreen();
        return;
    }
    followSize(); // a program started since the view was laid out
    watchScreen();
    m_command->setText(m_viewModel.lastExecutedCommand());
    // The screen is drawn at most once a frame, however often the program
    // publishes it; every other frame while it redraws most of the screen.
    const qint64 since = m_sinceDraw.isValid() ? m_sinceDraw.elapsed() : m_frameMs;
    const PTYProcess *pty = m_viewModel.ptyProcess();
    if (m_liveShown && !m_kept && !(pty && pty->isRunning())) {
        // The end of a run skips the frame limit, so its last screen is drawn and kept at once.
        keepEndedScreen();
    } else if (since >= m_frameMs) {
        drawScreen();
    } else if (!m_drawTimer.isActive()) {
        // With a 16 ms frame and 5 ms gone, the timer runs for 11 ms; refreshes until then find it
        // active and add nothing.
        m_drawTimer.start(int(m_frameMs - since));
    }
    if (m_isActive) {
        QPointer<InputCaptureView> capture(m_capture);
        // By the next turn of the event loop the tab may have been switched or hidden, so the
        // conditions are checked again before the focus moves.
        QTimer::singleShot(0, this, [capture, this] {
            if (capture && m_isActive && capture->window() && isVisible())
                capture->setFocus(Qt::OtherFocusReason);
        });
    }
}

void InteractiveTerminalView::drawScreen()
{
    m_drawTimer.stop();
    m_sinceDraw.start();
    // The gathered lines are used only while they are live and belong to the newest output entry;
    // otherwise the entry's text is drawn below.
    if (!m_liveEntry.isEmpty() && m_screenLines.isLive() && m_liveEntry == latestInteractiveEntryId()) {
        if (m_liveShown && !m_screenLines.liveChanged())
            return;
        m_liveShown = true;
        m_shown = QString(); // a text later is parsed again
        std::vector<qsizetype> changed;
        bool moved = false;
        AttributedText screen = m_screenLines.liveScreen(&changed, &moved);
        m_screen->setScreen(std::move(screen), changed, &m_screenLines.lineColumns());
        if (moved)
            m_screen->update();
        // With 24 rows, 13 changed lines (26 > 24) set a 32 ms frame, while 12 (24 is not more)
        // keep 16 ms.
        m_frameMs = moved || qsizetype(changed.size()) * 2 > m_gridSize.height() ? 2 * frameMs : frameMs;
        scrollToEndSoon();
        return;
    }
    const QString output = latestInteractiveOutput();
    // The m_liveShown test matters for an empty output: it equals the m_shown cleared by a live
    // draw, and without the test the old live screen would stay.
    if (output == m_shown && !m_liveShown)
        return;
    m_liveShown = false;
    m_frameMs = frameMs;
    m_shown = output;
    std::vector<qsizetype> changed;
    AttributedText screen = m_screenLines.update(output, &changed);
    m_screen->setScreen(std::move(screen), changed, &m_screenLines.lineColumns());
    scrollToEndSoon();
}

void InteractiveTerminalView::scrollToEndSoon()
{
    // Waits a turn so the scroll bar's maximum fits the new content. It also returns to the end
    // when the range did not change and rangeChanged stays silent.
    QTimer::singleShot(0, this, [this] {
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    });
}

void InteractiveTerminalView::applyTheme()
{
    m_screen->applyTerminalTheme(m_themeManager);
    // A theme can change the size of a cell without any resize event, so the grid is measured
    // again.
    updateGridSize();
    followSize();
    QPalette header = m_header->palette();
    header.setColor(QPalette::Window, withOpacity(m_themeManager.secondaryColor(), 0.3));
    m_header->setPalette(header);
    QPalette command = m_command->palette();
    command.setColor(QPalette::WindowText, withOpacity(m_themeManager.textColor(), 0.8));
    m_command->setPalette(command);
    m_exit->update();
}

QSize InteractiveTerminalView::screenCells() const
{
    return gridSize();
}

void InteractiveTerminalView::followSize()
{
    PTYProcess *pty = m_viewModel.ptyProcess();
    // While hidden, the view may not be laid out yet, so its size is not passed to the program;
    // showEvent() catches up.
    if (!pty || !pty->isRunning() || !isVisible())
        return;
    const QSize cells = screenCells();
    // This runs on each refresh, so an unchanged size stops here.
    if (cells.width() == pty->windowColumns() && cells.height() == pty->windowRows())
        return;
    pty->setWindowSize(static_cast<unsigned short>(cells.height()), static_cast<unsigned short>(cells.width()));
}

void InteractiveTerminalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    followSize();
}

void InteractiveTerminalView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Laid out on the next turn.
    QTimer::singleShot(0, this, &InteractiveTerminalView::followSize);
}

void InteractiveTerminalView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The header's background has an opacity of 0.3 and blends over this fill.
    painter.fillRect(rect(), m_themeManager.backgroundColor());
}

} // namespace Pemrox
