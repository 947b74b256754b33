#include "views/transcript/PTYOutputRow.h"

#include "appearance/FrameTicker.h"
#include "appearance/ThemeManager.h"
#include "shell/AnsiParser.h"
#include "shell/GPUAcceleratedAnsiParser.h"
#include "views/transcript/AttributedTextLabel.h"
#include "views/transcript/TranscriptModel.h"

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
    , m_label(new AttributedTextLabel(this))
    , m_ticker(new FrameTicker(this, [this] { update(); }, 33))
{
    // Only a running session's row takes the keyboard; a finished one gives it back.
    setFocusPolicy(isRunning ? Qt::ClickFocus : Qt::NoFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    auto *layout = new QHBoxLayout(this);
    // Outer padding 10/8/8/8, the 12-point status column, then the text column
    // padded 10 at its leading edge and 2 above and below.
    layout->setContentsMargins(10 + 12 + 10, 8 + 2, 8, 8 + 2);
    layout->setSpacing(0);
    layout->addWidget(m_label, 1, Qt::AlignTop);
    m_label->installEventFilter(this);
    m_ticker->setEnabled(false);
    applyTheme();
    parse();
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &PTYOutputRow::applyTheme);
    connect(&model, &TranscriptModel::ptyRowFocusChanged, this, qOverload<>(&QWidget::update));
}

bool PTYOutputRow::usesParallelParser(const QString &content)
{
    return content.count(u'\n') + 1 >= parallelLineCount;
}

AttributedText PTYOutputRow::parsePTYContent(const QString &content) const
{
    return usesParallelParser(content) ? m_gpuAnsiParser->parse(content) : m_ansiParser->parseAnsi(content);
}

void PTYOutputRow::parse()
{
    m_parsed = parsePTYContent(m_content);
    m_label->setAttributedText(m_parsed, m_themeManager ? m_themeManager->textColor() : QColor(Qt::white));
}

void PTYOutputRow::applyTheme()
{
    if (!m_themeManager)
        return;
    m_label->setFont(m_themeManager->currentTerminalFont());
    m_label->setAttributedText(m_parsed, m_themeManager->textColor());
    update();
}

void PTYOutputRow::setContent(const QString &content)
{
    if (content == m_content)
        return;
    m_content = content;
    parse();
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

bool PTYOutputRow::eventFilter(QObject *watched, QEvent *event)
{
    // A press on the text both starts a selection and takes the keyboard.
    if (watched == m_label && event->type() == QEvent::MouseButtonPress && m_isRunning)
        claimKeyboardFocus();
    return QWidget::eventFilter(watched, event);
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
