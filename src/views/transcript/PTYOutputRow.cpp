#include "views/transcript/PTYOutputRow.h"

#include "appearance/FrameTicker.h"
#include "appearance/ThemeManager.h"
#include "shell/AnsiParser.h"
#include "shell/GPUAcceleratedAnsiParser.h"
#include "shell/PTYProcess.h"
#include "shell/TerminalBuffer.h"
#include "views/transcript/StyledTextView.h"
#include "views/transcript/TranscriptModel.h"
#include "views/transcript/KeyboardRouting.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Pemrox {

TerminalKey terminalKey(const QKeyEvent &event)
{
    return TerminalKey{event.key(), event.modifiers(), event.text()};
}

PTYOutputRow::PTYOutputRow(const QString &content, AnsiParser &ansiParser, GPUAcceleratedAnsiParser &gpuAnsiParser,
                           bool isRunning, KeyHandler interactiveKeyHandler, TranscriptModel &model,
                           ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
    , m_ansiParser(&ansiParser)
    , m_gpuAnsiParser(&gpuAnsiParser)
    , m_isRunning(isRunning)
    , m_keyHandler(std::move(interactiveKeyHandler))
    , m_model(&model)
    , m_themeManager(&themeManager)
    , m_text(new StyledTextView(this))
    , m_ticker(new FrameTicker(this, [this] { update(QRect(10, 8, 12, 12)); }, 33))
{
    // Only a running session's row takes the keyboard; a finished one gives it back.
    setFocusPolicy(isRunning ? Qt::ClickFocus : Qt::NoFocus);
    markTakesKeys(this);
    setAttribute(Qt::WA_InputMethodEnabled);
    auto *layout = new QHBoxLayout(this);
    // Outer padding 10/8/8/8, the 12-point status column, then the text column
    // padded 10 at its leading edge and 2 above and below.
    layout->setContentsMargins(10 + 12 + 10, 8 + 2, 8, 8 + 2);
    layout->setSpacing(0);
    layout->addWidget(m_text, 1);
    // A press on the text both starts a selection and takes the keyboard.
    // A press on the text starts a selection; only a running session also takes the keyboard.
    connect(m_text, &StyledTextView::pressed, this, [this] {
        if (m_isRunning)
            claimKeyboardFocus();
    });
    m_ticker->setEnabled(false);
    applyTheme();
    parse();
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &PTYOutputRow::applyTheme);
    connect(&model, &TranscriptModel::ptyRowFocusChanged, this, qOverload<>(&QWidget::update));
}

void PTYOutputRow::watchScreen()
{
    TerminalViewModel *viewModel = m_model ? m_model->viewModel() : nullptr;
    PTYProcess *pty = viewModel ? viewModel->ptyProcess() : nullptr;
    TerminalBuffer *buffer = pty ? pty->screen() : nullptr;
    if (!buffer || buffer == m_watched || m_text->entryId().isEmpty() || pty->screenEntryId() != m_text->entryId())
        return;
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = buffer;
    buffer->setPublishesScrolledRows(true);
    connect(buffer, &TerminalBuffer::screenUpdated, this, &PTYOutputRow::takeScreenUpdate);
    m_screenLines.resetLive();
    if (!m_screenLines.applyUpdate(buffer->currentScreen()))
        m_screenLines.resetLive();
}

void PTYOutputRow::takeScreenUpdate(const TerminalScreenUpdate &update)
{
    if (m_screenLines.applyUpdate(update) || !m_watched)
        return;
    // An update went by unseen: start over from the buffer.
    m_screenLines.resetLive();
    if (!m_screenLines.applyUpdate(m_watched->currentScreen()))
        m_screenLines.resetLive();
}

bool PTYOutputRow::usesParallelParser(const QString &content)
{
    return content.count(u'\n') + 1 >= parallelLineCount;
}

AttributedText PTYOutputRow::parsePTYContent(const QString &content) const
{
    return usesParallelParser(content) ? m_gpuAnsiParser->parse(content) : m_ansiParser->parseAnsi(content);
}

// Same result as parsePTYContent, line by line from the last screen.
void PTYOutputRow::parse()
{
    m_parsePending = false;
    std::vector<qsizetype> changed;
    bool moved = false;
    AttributedText screen;
    if (m_screenLines.isLive()) {
        if (m_liveShown && !m_screenLines.liveChanged())
            return;
        screen = m_screenLines.liveScreen(&changed, &moved);
    } else {
        screen = m_screenLines.update(m_content, &changed);
    }
    m_liveShown = m_screenLines.isLive();
    const qint64 rows = m_text->rowCount();
    m_text->setScreen(std::move(screen), changed, &m_screenLines.lineColumns());
    if (moved)
        m_text->update();
    if (rows != m_text->rowCount())
        updateGeometry();
}

void PTYOutputRow::parseIfShown()
{
    // A hidden transcript (the interactive view shows the screen) waits until it is shown.
    if (isVisibleTo(window()) || !window()->isVisible())
        parse();
    else
        m_parsePending = true;
}

const AttributedText &PTYOutputRow::parsedContent() const
{
    if (m_parsePending)
        const_cast<PTYOutputRow *>(this)->parse();
    return m_text->styledLines().text();
}

void PTYOutputRow::applyTheme()
{
    if (!m_themeManager)
        return;
    m_text->applyTerminalTheme(*m_themeManager);
    update();
}

void PTYOutputRow::setContent(const QString &content)
{
    if (content == m_content)
        return;
    m_content = content;
    watchScreen();
    // Changed after the program ended: the text tells.
    if (m_screenLines.isLive() && !m_watched)
        m_screenLines.resetLive();
    parseIfShown();
}

void PTYOutputRow::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    m_isPulsing = running;
    m_ticker->setEnabled(m_isPulsing);
    setFocusPolicy(running ? Qt::ClickFocus : Qt::NoFocus);
    if (!running) {
        if (hasFocus())
            clearFocus();
        if (m_model)
            m_model->setPTYRowFocused(false);
    }
    update();
}

void PTYOutputRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_parsePending)
        parse();
    if (m_isRunning)
        m_isPulsing = true;
    m_ticker->setEnabled(m_isPulsing && m_isRunning);
}

void PTYOutputRow::claimKeyboardFocus()
{
    if (!m_keyHandler)
        return;
    setFocus(Qt::MouseFocusReason);
    if (m_model)
        m_model->setPTYRowFocused(true);
}

bool PTYOutputRow::isFocused() const
{
    return m_model && m_model->isPTYRowFocused();
}

QColor PTYOutputRow::statusDotColor() const
{
    if (!m_themeManager)
        return Qt::gray;
    return m_isRunning ? m_themeManager->accentColor() : m_themeManager->successColor();
}

void PTYOutputRow::mousePressEvent(QMouseEvent *event)
{
    if (m_isRunning)
        claimKeyboardFocus();
    QWidget::mousePressEvent(event);
}

void PTYOutputRow::keyPressEvent(QKeyEvent *event)
{
    if (m_keyHandler && isFocused() && m_keyHandler(terminalKey(*event))) {
        event->accept();
        return;
    }
    // Keys the program does not take go on to the window.
    event->ignore();
}

bool PTYOutputRow::focusNextPrevChild(bool)
{
    // Tab belongs to the program while the row holds the keyboard.
    return false;
}

void PTYOutputRow::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The window losing focus does not move the keyboard to another component.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (m_model)
        m_model->setPTYRowFocused(false);
}

void PTYOutputRow::paintEvent(QPaintEvent *)
{
    if (!m_themeManager)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = isFocused();
    const QRectF card = QRectF(rect()).adjusted(0.625, 0.625, -0.625, -0.625);
    QPainterPath path;
    path.addRoundedRect(card, 8, 8);
    painter.fillPath(path, withOpacity(m_themeManager->backgroundColor(), focused ? 0.45 : 0.3));
    if (focused) {
        painter.setPen(QPen(withOpacity(m_themeManager->accentColor(), 0.85), 1.25));
        painter.drawPath(path);
    }

    qreal opacity = dotTargetOpacity();
    if (opacity < 1.0) {
        const double cycle = std::fmod(m_ticker->secondsShown(), 2 * pulseSeconds);
        const double half = cycle <= pulseSeconds ? cycle / pulseSeconds : 2.0 - cycle / pulseSeconds;
        static const QEasingCurve curve(QEasingCurve::InOutQuad);
        opacity = 1.0 - 0.6 * curve.valueForProgress(half);
    }
    // The status column: 12 wide after the 10-point leading padding, its 6 x 6
    // dot 3 points below the card's 8-point top padding.
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(statusDotColor(), opacity));
    painter.drawEllipse(QPointF(10 + 6, 8 + 3 + 3), 3, 3);
}

} // namespace Pemrox
