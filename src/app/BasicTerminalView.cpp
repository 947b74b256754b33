/*
 * Draws the session's history into a read-only text document and passes typed text back to the
 * view model. A newly appended entry goes to appendEntry, which adds it at the end as long as its
 * index equals m_renderedCount, the number of entries drawn so far. Changed entries, resets and
 * gaps go through scheduleRebuild and a short timer to rebuild, which clears the document and
 * replays the history through appendEntry. The input line and the view model's current input are
 * kept equal in both directions.
 */
#include "app/BasicTerminalView.h"

#include "appearance/ThemeManager.h"
#include "session/HistoryEntry.h"
#include "shell/PTYProcess.h"
#include "terminal/TerminalViewModel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

using EntryType = HistoryEntry::EntryType;

// "~/src" for a folder under the home folder.
QString shortPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    // The slash keeps a sibling folder from matching: with the home folder /home/me, /home/me/src
    // loses its first 8 characters and becomes ~/src, while /home/me2 stays whole.
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace

BasicTerminalView::BasicTerminalView(TerminalViewModel &viewModel, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_themeManager(themeManager)
    , m_transcript(new QTextEdit(this))
    , m_prompt(new QLabel(this))
    , m_input(new QLineEdit(this))
    , m_rebuildTimer(new QTimer(this))
{
    m_transcript->setReadOnly(true);
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->setFocusPolicy(Qt::ClickFocus);
    m_transcript->setUndoRedoEnabled(false);
    m_transcript->document()->setDocumentMargin(12);
    m_input->setFrame(false);
    m_input->setPlaceholderText(QStringLiteral("Type a command"));
    m_input->installEventFilter(this);

    auto *inputRow = new QWidget(this);
    inputRow->setObjectName(QStringLiteral("inputRow"));
    auto *inputLayout = new QHBoxLayout(inputRow);
    inputLayout->setContentsMargins(14, 8, 14, 10);
    inputLayout->setSpacing(8);
    inputLayout->addWidget(m_prompt);
    inputLayout->addWidget(m_input, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_transcript, 1);
    layout->addWidget(inputRow);

    // Single shot, and started anew by each request, so a burst of changes ends in one rebuild 16
    // ms after the last of them.
    m_rebuildTimer->setSingleShot(true);
    m_rebuildTimer->setInterval(16);
    connect(m_rebuildTimer, &QTimer::timeout, this, &BasicTerminalView::rebuild);

    // textEdited reports the user's edits only, so the setText calls below do not come back
    // through here.
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString &text) { m_viewModel.updateInput(text); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        // The text is handed over once more because text put in by setText never passed through
        // textEdited. Afterwards the line shows whatever input the view model holds after the run.
        m_viewModel.updateInput(m_input->text());
        m_viewModel.executeCurrentInput();
        m_input->setText(m_viewModel.currentInput());
    });
    // Setting equal text would still move the cursor to the end, so typing in the middle of the
    // line needs this comparison.
    connect(&m_viewModel, &TerminalViewModel::currentInputChanged, this, [this](const QString &text) {
        if (m_input->text() != text)
            m_input->setText(text);
    });
    connect(&m_viewModel, &TerminalViewModel::entryAppended, this, &BasicTerminalView::appendEntry);
    connect(&m_viewModel, &TerminalViewModel::entryChanged, this, &BasicTerminalView::scheduleRebuild);
    connect(&m_viewModel, &TerminalViewModel::historyReset, this, &BasicTerminalView::scheduleRebuild);
    connect(&m_viewModel, &TerminalViewModel::currentPathChanged, this,
            [this](const QString &path) { m_prompt->setText(shortPath(path) + QStringLiteral(" ❯")); });
    connect(&m_viewModel, &TerminalViewModel::overlaysChanged, this, &BasicTerminalView::focusIfAsked);
    // The entry colours are stored in the document's character formats, which a new style sheet
    // does not change; the rebuild writes them again.
    connect(&m_themeManager, &ThemeManager::appearanceChanged, this, [this] {
        applyTheme();
        rebuild();
    });

    m_prompt->setText(shortPath(m_viewModel.currentPath()) + QStringLiteral(" ❯"));
    applyTheme();
    rebuild();
}

QString BasicTerminalView::transcriptText()
{
    if (m_rebuildTimer->isActive())
        rebuild();
    return m_transcript->toPlainText();
}

void BasicTerminalView::applyTheme()
{
    const QFont font = m_themeManager.currentTerminalFont();
    const QColor text = m_themeManager.textColor();
    const QColor accent = m_themeManager.accentColor();
    m_transcript->setFont(font);
    m_input->setFont(font);
    QFont promptFont = font;
    promptFont.setBold(true);
    m_prompt->setFont(promptFont);
    // HexArgb keeps the alpha part in the colour names; the default format would drop it and turn
    // the tinted selection and border opaque.
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: %1; selection-background-color: %2; }"
                                 "QLineEdit { background: transparent; color: %1; selection-background-color: %2; }"
                                 "QLabel { color: %3; background: transparent; }"
                                 "#inputRow { background: %4; border-top: 1px solid %5; }")
                      .arg(text.name(QColor::HexArgb), withOpacity(accent, 0.35).name(QColor::HexArgb),
                           accent.name(QColor::HexArgb),
                           withOpacity(m_themeManager.backgroundColor(), 0.6).name(QColor::HexArgb),
                           withOpacity(m_themeManager.mutedColor(), 0.3).name(QColor::HexArgb)));
    m_transcript->viewport()->setAutoFillBackground(false);
}

void BasicTerminalView::appendEntry(qsizetype index)
{
    // Appends at the end follow each other; anything else redraws the whole list.
    if (m_rebuildTimer->isActive() || index != m_renderedCount) {
        scheduleRebuild();
        return;
    }
    const auto &history = m_viewModel.session().history();
    // An index outside the history draws nothing and leaves m_renderedCount as it was.
    if (index < 0 || index >= history.size())
        return;
    QScrollBar *bar = m_transcript->verticalScrollBar();
    // Read before inserting, because new text raises the maximum. Within 4 pixels of the end
    // counts as the bottom; a reader further up is not pulled down.
    const bool atBottom = bar->value() >= bar->maximum() - 4;

    const HistoryEntry &entry = history.at(index);
    QTextCursor cursor(m_transcript->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setForeground(m_themeManager.textColor());
    // An empty last block means that the text so far ended with a newline, so the next entry
    // already starts on a line of its own.
    const bool startsLine = m_renderedCount == 0 || m_transcript->document()->lastBlock().text().isEmpty();
    switch (entry.type) {
    case EntryType::command: {
        // Each command but the first opens a new block. After output ending in a newline this
        // leaves one blank line; after output without one it just ends that line.
        if (!startsLine || m_renderedCount > 0)
            cursor.insertBlock();
        QTextCharFormat marker;
        marker.setForeground(m_themeManager.accentColor());
        marker.setFontWeight(QFont::Bold);
        cursor.insertText(QStringLiteral("❯ "), marker);
        QTextCharFormat line = marker;
        line.setForeground(m_themeManager.textColor());
        cursor.insertText(entry.content, line);
        cursor.insertBlock();
        break;
    }
    case EntryType::output:
    case EntryType::ptyOutput:
        // Inserted without an added newline, so output that arrives in pieces joins up: "ab" and
        // then "c" reads "abc".
        cursor.insertText(entry.content, format);
        break;
    case EntryType::error:
        format.setForeground(m_themeManager.errorColor());
        cursor.insertText(entry.content, format);
        if (!entry.content.endsWith(u'\n'))
            cursor.insertBlock();
        break;
    default:
        format.setForeground(m_themeManager.mutedColor());
        if (!startsLine)
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("[%1]").arg(entryTypeQName(entry.type)), format);
        cursor.insertBlock();
        break;
    }
    // Moved on only after drawing, since the code above uses the old count to tell whether this is
    // the first entry.
    m_renderedCount = index + 1;
    if (atBottom)
        bar->setValue(bar->maximum());
}

void BasicTerminalView::scheduleRebuild()
{
    m_rebuildTimer->start();
}

void BasicTerminalView::rebuild()
{
    // The timer must be stopped and the count be zero before the loop: appendEntry would otherwise
    // take each entry for one out of turn and schedule another rebuild instead of drawing.
    m_rebuildTimer->stop();
    m_transcript->clear();
    m_renderedCount = 0;
    const qsizetype count = m_viewModel.session().history().size();
    for (qsizetype i = 0; i < count; ++i)
        appendEntry(i);
    QScrollBar *bar = m_transcript->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void BasicTerminalView::focusIfAsked()
{
    if (!m_viewModel.shouldFocusInput())
        return;
    // The request is taken back before the focus moves, so one request is answered once.
    m_viewModel.setShouldFocusInput(false);
    m_input->setFocus(Qt::OtherFocusReason);
}

bool BasicTerminalView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        PTYProcess *pty = m_viewModel.ptyProcess();
        if (pty && pty->isRunning()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // A key the program takes never reaches the line; one that writePTYKey declines is
            // edited into it as usual.
            if (m_viewModel.writePTYKey(TerminalKey{key->key(), key->modifiers(), key->text()}))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Pemrox
