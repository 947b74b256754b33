/*
 * Shows the text of one file in a card and lets the user edit and save it in place. Two texts are
 * kept side by side: m_text is the file's text as last read or saved, and m_editorText is the form
 * the editor works with, against which changes are detected. The constructor builds the widgets
 * once; after that applyText fills the line view, applyMode sets what is visible and enabled, and
 * applyFocus draws the ring. Saving compares the disk with m_text, writes the merged text and then
 * moves both texts forward together. Long texts are split into lines on a pool thread and enter
 * the editor in chunks, and edits count only once the editor is completely loaded.
 */
#include "views/files/FileViewerView.h"

#include "platform/Formatters.h"
#include "views/files/EditedFileText.h"
#include "views/files/FileCardParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FocusRing.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>

namespace Pemrox {

namespace {

QString sizeText(qint64 bytes)
{
    return formatByteCount(bytes, ByteUnit::bytes | ByteUnit::kilobytes | ByteUnit::megabytes);
}

qint64 lineCountOf(const QString &text)
{
    // Counts the piece after the last line feed too: "a\nb\n" gives 3 and an empty text gives 1,
    // the same number of pieces as the split in applyText.
    return text.count(u'\n') + 1;
}

QString withoutByteOrderMark(const QString &text)
{
    return text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
}

// The lines of the view: split at \n as the record counts them, a \r before
// one and a byte-order mark not shown.
QString viewText(const QString &text)
{
    QString shown = withoutByteOrderMark(text);
    // Only the pair is replaced, so "a\r\nb" shows two lines while a lone \r stays in its line.
    shown.replace(u"\r\n"_qs, u"\n"_qs);
    return shown;
}

} // namespace

FileViewerView::FileViewerView(const FileViewerData &data, CardActions &actions, FocusManager &focus, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_actions(actions)
    , m_focus(&focus)
    , m_text(data.content)
    , m_editorText(editorTextOf(data.content))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_modifier = new FocusableViewModifier(
        FocusableComponent::fileViewer(), [this](const QKeyEvent &event) { return handleKey(event); }, false, focus,
        this);
    // The modifier exists before this point and the ring is made inside build, and applyFocus uses
    // both; applyText and applyMode likewise need the widgets from here.
    build();
    applyText();
    applyMode();
    applyFocus();
    connect(&focus, &FocusManager::currentFocusChanged, this, &FileViewerView::applyFocus);
    watchPresses(this, this);
}

FileViewerView::~FileViewerView()
{
    // A card hidden earlier has reported this from hideEvent already; this covers one destroyed
    // while still on screen.
    if (isVisible())
        m_modifier->disappeared();
}

// Name, icon and path are taken from the record here and not refreshed later. Widgets whose look
// depends on the state are kept in members for applyText and applyMode.
void FileViewerView::build()
{
    ThemeManager &theme = m_actions.themeManager();
    m_frame = CardFrame::fill(this, theme);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->addWidget(
        themedSymbol(theme, fileIcon(m_data.fileExtension.toLower()), 14, CardColor::role(ThemeColorRole::accent), header));
    headerRow->addWidget(new CardLabel(theme, m_data.fileName, CardColor::role(ThemeColorRole::text),
                                       cardFont(13, QFont::DemiBold), header));
    m_changesDot = new PaintedBox(
        [](QPainter &painter, const QRectF &rect) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(SystemColor::orange);
            painter.drawEllipse(rect);
        },
        header);
    m_changesDot->setFixedSize(8, 8);
    headerRow->addWidget(m_changesDot);
    headerRow->addStretch();
    auto *meta = new QHBoxLayout;
    meta->setSpacing(12);
    const auto metaLabel = [&](const QString &symbol, CardLabel *&label) {
        auto *group = new QHBoxLayout;
        group->setSpacing(4);
        group->addWidget(themedSymbol(theme, symbol, 11, CardColor::role(ThemeColorRole::muted), header));
        label = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11), header);
        group->addWidget(label);
        meta->addLayout(group);
    };
    metaLabel(u"text.alignleft"_qs, m_lineCount);
    metaLabel(u"doc"_qs, m_size);
    m_editingBadge = new PaintedBox(
        [](QPainter &painter, const QRectF &rect) {
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = SystemColor::orange;
            fill.setAlphaF(0.2);
            painter.fillPath(continuousRoundedRect(rect, 4), fill);
            painter.setPen(SystemColor::orange);
            painter.setFont(cardFont(10, QFont::Bold));
            painter.drawText(rect, Qt::AlignCenter, u"EDITING"_qs);
        },
        header);
    m_editingBadge->setFixedSize(QFontMetrics(cardFont(10, QFont::Bold)).horizontalAdvance(u"EDITING"_qs) + 12,
                                 QFontMetrics(cardFont(10, QFont::Bold)).height() + 4);
    meta->addWidget(m_editingBadge);
    headerRow->addLayout(meta);
    m_frame->setHeader(header);

    m_stack = new QStackedWidget;
    m_lines = new StyledTextView(theme);
    m_lines->setGutterCount(1);
    m_lines->setTextFont(monoCardFont(12));
    // The height limit is turned into whole lines, rounded down; the max keeps a line height of 0
    // from dividing by zero.
    m_lines->setMaximumVisibleLines(maximumContentHeight / std::max(1, m_lines->lineHeight()));
    m_stack->addWidget(m_lines);
    m_editorPanel = new QWidget;
    auto *editorLayout = new QVBoxLayout(m_editorPanel);
    editorLayout->setContentsMargins(8, 4, 8, 4);
    m_editor = new QPlainTextEdit;
    m_editor->setFont(monoCardFont(12));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setMaximumHeight(maximumContentHeight);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(u"QPlainTextEdit { background: transparent; }"_qs);
    const auto colorEditor = [this, &theme] {
        QPalette palette = m_editor->palette();
        palette.setColor(QPalette::Text, CardColor::role(ThemeColorRole::text).resolve(theme));
        m_editor->setPalette(palette);
    };
    colorEditor();
    // With the editor as the context object, the connection ends when the editor is destroyed, so
    // the lambda never runs on a deleted one.
    connect(&theme, &ThemeManager::appearanceChanged, m_editor, colorEditor);
    editorLayout->addWidget(m_editor);
    m_stack->addWidget(m_editorPanel);
    m_frame->body()->addWidget(m_stack);
    m_frame->addBand(m_editorPanel, CardColor::fixed(Qt::black, 0.2));
    // Runs for the user's typing; the loading functions block the editor's signals so that filling
    // it does not count as a change.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &FileViewerView::updateChanges);

    auto *footer = new QWidget;
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(12, 8, 12, 8);
    footerColumn->setSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    const auto makeButton = [&](const QString &symbol, const QString &text, auto action) {
        auto *button = new CardButton(theme, symbol, text, footer);
        button->setFont(cardFont(11, QFont::Medium));
        button->setPadding({12, 6, 12, 6});
        button->setBackground(CardColor::fixed(Qt::white, 0.1));
        connect(button, &QAbstractButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    m_saveButton = makeButton(u"square.and.arrow.down"_qs, u"Save"_qs, [this] { saveFile(); });
    m_saveButton->setForeground(CardColor::fixed(Qt::white));
    // The two lists are alternatives: applyMode shows one and hides the other, and buttonTexts
    // reads the one that fits the mode.
    m_editButtons = {m_saveButton, makeButton(u"xmark"_qs, u"Cancel"_qs, [this] { cancelEditing(); })};
    m_viewButtons = {makeButton(u"pencil"_qs, u"Edit"_qs, [this] { enterEditing(); }),
                     makeButton(u"doc.on.doc"_qs, u"Copy"_qs, [this] { copyContent(); }),
                     makeButton(u"arrow.up.right.square"_qs, u"Open"_qs, [this] { openInDefaultApp(); })};
    buttons->addStretch();
    m_errorLabel = new CardLabel(theme, {}, CardColor::fixed(SystemColor::red), cardFont(10), footer);
    buttons->addWidget(m_errorLabel);
    auto *path = new ElidedLabel(m_data.filePath, Qt::ElideMiddle, footer);
    path->setFont(monoCardFont(10));
    const auto colorPath = [path, &theme] {
        QPalette palette = path->palette();
        palette.setColor(QPalette::WindowText, CardColor::role(ThemeColorRole::muted).resolve(theme));
        path->setPalette(palette);
    };
    colorPath();
    connect(&theme, &ThemeManager::appearanceChanged, path, colorPath);
    buttons->addWidget(path, 1);
    footerColumn->addLayout(buttons);
    auto *hints = new QHBoxLayout;
    hints->setSpacing(16);
    m_editHints = keyBadgeRow(theme, {{u"Ctrl+S"_qs, u"Save"_qs}, {u"Esc"_qs, u"Cancel edit"_qs}}, 16, footer);
    m_viewHints = keyBadgeRow(theme,
                              {{u"E"_qs, u"Edit file"_qs},
                               {u"C"_qs, u"Copy content"_qs},
                               {u"O"_qs, u"Open in app"_qs},
                               {u"Q"_qs, u"Quit viewer"_qs}},
                              16, footer);
    hints->addWidget(m_editHints);
    hints->addWidget(m_viewHints);
    hints->addStretch();
    footerColumn->addLayout(hints);
    m_frame->setFooter(footer);

    m_ring = new FocusRing(theme, m_frame, [this] { return m_frame->cardRect(); });
}

void FileViewerView::setRecord(const FileViewerData &data)
{
    // The card keeps its text and edits; a rewritten record of the same file
    // would only replace what the user is working on.
    m_data.isReadOnly = m_data.isReadOnly || data.isReadOnly;
    // The read-only mark can only be switched on by a new record, because an earlier true is kept;
    // applyMode then also ends an edit in progress.
    applyMode();
}

QString FileViewerView::fileIcon(const QString &extension)
{
    // Built on the first call and shared by all cards. Keys are lower case, which is why the
    // lookup lowers its argument; an unlisted extension gets the plain document symbol.
    static const QHash<QString, QString> icons = [] {
        QHash<QString, QString> table;
        const auto add = [&](const QString &symbol, std::initializer_list<const char16_t *> extensions) {
            for (const char16_t *e : extensions)
                table.insert(QString::fromUtf16(e), symbol);
        };
        add(u"swift"_qs, {u"swift"});
        add(u"text.page"_qs, {u"py", u"js", u"jsx", u"ts", u"tsx"});
        add(u"curlybraces"_qs, {u"json"});
        add(u"doc.richtext"_qs, {u"md", u"markdown"});
        add(u"doc.text"_qs, {u"txt"});
        add(u"globe"_qs, {u"html", u"htm"});
        add(u"paintbrush"_qs, {u"css", u"scss"});
        add(u"terminal"_qs, {u"sh", u"bash", u"zsh"});
        add(u"list.bullet.indent"_qs, {u"yaml", u"yml"});
        return table;
    }();
    return icons.value(extension.toLower(), u"doc.text"_qs);
}

void FileViewerView::applyText()
{
    // With its watcher gone, the older split can no longer deliver its lines over the newer text.
    // Its pool task still runs to the end, since it holds the promise itself.
    delete m_linesSplit; // a split of an older text is dropped
    const QString shown = viewText(m_text);
    if (shown.size() < linesInBackgroundSize) {
        m_lines->setText(shown);
    } else {
        // The first screenful at once (the view takes its full height), every line from the pool.
        constexpr int firstLines = 200;
        // Starts at -1 so that the first search begins at 0. For "a\nb", end becomes 1, then the
        // search finds nothing and end becomes 3, the size, which stops the loop. With more than
        // 200 lines it stops at the 200th line feed, which left() leaves out.
        qsizetype end = -1;
        for (int i = 0; i < firstLines && end < shown.size(); ++i) {
            end = shown.indexOf(u'\n', end + 1);
            if (end < 0)
                end = shown.size();
        }
        m_lines->setText(shown.left(end));
        using Lines = std::vector<CodeLine>;
        auto promise = std::make_shared<QPromise<Lines>>();
        auto *watcher = new QFutureWatcher<Lines>(this);
        m_linesSplit = watcher;
        // Connected before setFuture, so the end of the split cannot be missed however fast the
        // pool is. The watcher is released with deleteLater because this runs inside its own
        // signal.
        connect(watcher, &QFutureWatcher<Lines>::finished, this, [this, watcher] {
            m_linesSplit = nullptr;
            watcher->deleteLater();
            m_lines->setLines(watcher->future().takeResult());
        });
        watcher->setFuture(promise->future());
        promise->start();
        // The task works on its own handle of the text and the shared promise and touches no
        // member, so the card may be destroyed while it runs.
        QThreadPool::globalInstance()->start([promise, text = shown] {
            const auto pieces = QStringView(text).split(u'\n');
            Lines lines;
            lines.reserve(pieces.size());
            int number = 0;
            // Numbers start at 1 because of the increment before use, and an empty piece still
            // becomes a numbered line.
            for (const QStringView piece : pieces)
                lines.push_back(CodeLine{piece.toString(), CardColor::role(ThemeColorRole::text), CardColor::clear(),
                                         {++number, 0}});
            promise->addResult(std::move(lines));
            promise->finish();
        });
    }
    // The record's own figures are used while the text is still the one it brought; after a save
    // that changed the text they are computed again.
    m_lineCount->setText(QString::number(m_text == m_data.content ? m_data.lineCount : lineCountOf(m_text))
                         + u" lines"_qs);
    // The size is in UTF-8 bytes, not in QString units: "é" is one unit but two bytes.
    m_size->setText(sizeText(m_text == m_data.content ? m_data.fileSize : m_text.toUtf8().size()));
}

// Derives all mode-dependent visibility from m_editing, m_hasChanges, m_saveError and the
// read-only mark, so code that changes one of these calls it afterwards.
void FileViewerView::applyMode()
{
    if (m_data.isReadOnly)
        m_editing = false;
    m_stack->setCurrentWidget(m_editing ? m_editorPanel : static_cast<QWidget *>(m_lines));
    for (CardButton *button : m_editButtons)
        button->setVisible(m_editing);
    // The Edit button is recognised by its text, so a new label in build needs the same change
    // here.
    for (CardButton *button : m_viewButtons)
        button->setVisible(!m_editing && (button->text() != u"Edit"_qs || !m_data.isReadOnly));
    m_saveButton->setEnabled(m_hasChanges);
    m_saveButton->setBackground(CardColor::fixed(m_hasChanges ? SystemColor::green : SystemColor::gray));
    m_changesDot->setVisible(m_hasChanges);
    m_editingBadge->setVisible(m_editing);
    m_editHints->setVisible(m_editing);
    m_viewHints->setVisible(!m_editing);
    m_errorLabel->setText(m_saveError);
    m_errorLabel->setVisible(!m_saveError.isEmpty());
}

void FileViewerView::applyFocus()
{
    const QColor ring = m_modifier->ringColor(CardColor::role(ThemeColorRole::accent).resolve(m_actions.themeManager()));
    m_ring->setRing(CardColor::fixed(ring), FocusableViewModifier::ringLineWidth);
    // Keys typed after Q (or another owner's claim) must not land in this card's editor.
    QWidget *focused = QApplication::focusWidget();
    // Only a focus widget inside this card loses the focus; one elsewhere in the window is left
    // alone.
    if (!m_modifier->showsRing() && focused && isAncestorOf(focused))
        focused->clearFocus();
}

QString FileViewerView::editedText() const
{
    // Until the whole text is in the editor its document is incomplete, so the baseline is
    // returned and a partial load can never pass for an edit.
    if (!m_editorLoaded || isLoadingEditor())
        return m_editorText;
    // The raw text keeps no-break spaces; only the block ends become line feeds again.
    QString text = m_editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// Keeps m_hasChanges true exactly while the editor differs from m_editorText: typing a letter sets
// it, and deleting that letter again clears it. The widgets are updated only when the answer
// flips, not on each keystroke.
void FileViewerView::updateChanges()
{
    if (!m_editorLoaded || isLoadingEditor())
        return;
    // The length first: a keystroke usually changes it, and then no full copy is needed.
    const bool changed =
        m_editor->document()->characterCount() - 1 != m_editorText.size() || editedText() != m_editorText;
    if (changed == m_hasChanges)
        return;
    m_hasChanges = changed;
    applyMode();
}

void FileViewerView::enterEditing()
{
    if (m_data.isReadOnly)
        return;
    // Filled on the first entry only. Later the document already matches m_editorText: a save
    // makes the edited text the new baseline, and a discard loads the old one again.
    if (!m_editorLoaded)
        loadEditor();
    m_editing = true;
    applyMode();
    m_editor->setFocus(Qt::OtherFocusReason);
}

// Puts m_editorText into the editor, either in one go or, above editorChunk, through
// loadEditorChunk. Meanwhile the editor is read-only, because typing between two chunks would mix
// with text still to come.
void FileViewerView::loadEditor()
{
    m_editorLoaded = true;
    if (m_editorText.size() <= editorChunk) {
        const QSignalBlocker blocker(m_editor);
        m_editor->setPlainText(m_editorText);
        return;
    }
    const bool alreadyLoading = isLoadingEditor();
    {
        const QSignalBlocker blocker(m_editor);
        m_editor->clear();
    }
    m_editor->setReadOnly(true);
    m_editor->setUndoRedoEnabled(false);
    m_loadedUpTo = 0;
    if (!alreadyLoading)
        loadEditorChunk();
}

void FileViewerView::loadEditorChunk()
{
    // If a chunk of 4 ended between the two halves of a surrogate pair at positions 3 and 4, end
    // would move from 4 to 5 and take the pair whole. The next chunk starts at that end, so
    // nothing is lost or doubled.
    qsizetype end = std::min(m_editorText.size(), m_loadedUpTo + editorChunk);
    if (end < m_editorText.size() && m_editorText.at(end - 1).isHighSurrogate())
        ++end; // never split a character
    {
        const QSignalBlocker blocker(m_editor);
        // A cursor of its own inserts at the end, independent of the caret and selection shown in
        // the editor.
        QTextCursor cursor(m_editor->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(m_editorText.mid(m_loadedUpTo, end - m_loadedUpTo));
    }
    m_loadedUpTo = end;
    if (end < m_editorText.size()) {
        // Goes back to the event loop between chunks, so the window keeps reacting during a long
        // load; a destroyed card gets no further call.
        QTimer::singleShot(0, this, &FileViewerView::loadEditorChunk);
        return;
    }
    m_loadedUpTo = -1;
    m_editor->setUndoRedoEnabled(true); // the loaded text is not an edit to undo
    m_editor->setReadOnly(false);
    m_editor->moveCursor(QTextCursor::Start);
}

void FileViewerView::saveFile()
{
    // The key and the question in cancelEditing lead here as well as the button, so the conditions
    // are checked here and not left to the button's state.
    if (m_data.isReadOnly || !m_editing || isLoadingEditor())
        return;
    // What is on disk now must still be the bytes the card read (or saved), or the user decides.
    QFile current(m_data.filePath);
    const bool exists = current.exists();
    // A file that no longer exists counts as changed, so it is not created again without asking.
    bool changedOnDisk = !exists;
    if (exists && current.open(QIODevice::ReadOnly))
        changedOnDisk = current.readAll() != m_text.toUtf8();
    if (!changedOnDisk) {
        writeFile();
        return;
    }
    ask(u"File Changed on Disk"_qs,
        u"%1 has changed on disk since it was shown. Saving replaces those changes with yours."_qs.arg(m_data.fileName),
        {u"Save Anyway"_qs, u"Cancel"_qs}, [this](const QString &answer) {
            // Any other answer leaves the card in edit mode with the edits untouched.
            if (answer == u"Save Anyway"_qs)
                writeFile();
        });
}

void FileViewerView::writeFile()
{
    // Only what the user changed changes: line ends, the byte-order mark and
    // every untouched line are written back as they were.
    const QString edited = editedText();
    const QString text = fileTextAfterEdit(m_text, edited);
    const QFileInfo info(m_data.filePath);
    // The link stays a link: the file it points to is replaced.
    const QString target = info.exists() ? info.canonicalFilePath() : m_data.filePath;
    QString error;
    if (QFileInfo(target).exists() && !QFileInfo(target).isWritable()) {
        error = u"Permission denied"_qs;
    } else {
        QSaveFile file(target);
        // Normally the bytes go to a temporary file that replaces the target on commit. Where that
        // file cannot be created, this allows writing into the target directly, without the
        // protection against a half-written file.
        file.setDirectWriteFallback(true);
        const QByteArray bytes = text.toUtf8();
        // The order matters: commit is reached only after every byte was accepted, so a short
        // write ends as an error.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            error = file.errorString();
    }
    if (!error.isEmpty()) {
        // On failure the mode, the edits and both baselines stay as they are, so the user can try
        // again; the message remains until a save succeeds.
        m_saveError = u"Failed to save: "_qs + error;
        applyMode();
        return;
    }
    // Both baselines move together: m_text is what the next save expects on disk, m_editorText
    // what the next change test compares with.
    m_text = text;
    m_editorText = edited;
    m_hasChanges = false;
    m_editing = false;
    m_saveError.clear();
    applyText();
    applyMode();
    if (TerminalViewModel *tab = m_actions.viewModel())
        tab->appendOutputEntry(u"File saved: "_qs + m_data.filePath + u'\n');
}

void FileViewerView::cancelEditing()
{
    if (!m_editing)
        return;
    if (!m_hasChanges) {
        m_editing = false;
        applyMode();
        return;
    }
    // Save takes the same route as the button, including the check of the disk, so a second
    // question may follow this one. Cancel does nothing and editing goes on.
    ask(u"Save Changes?"_qs, u"You have unsaved changes. Do you want to save them?"_qs,
        {u"Save"_qs, u"Discard"_qs, u"Cancel"_qs}, [this](const QString &answer) {
            if (answer == u"Save"_qs)
                saveFile();
            else if (answer == u"Discard"_qs)
                discardChanges();
        });
}

void FileViewerView::discardChanges()
{
    if (m_editorLoaded && !isLoadingEditor())
        loadEditor();
    // Cleared by hand, since loadEditor blocks the signal that would make updateChanges do it.
    m_hasChanges = false;
    m_editing = false;
    applyMode();
}

void FileViewerView::copyContent()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Copies the text as last read or saved with the file's own line ends, so a \r that the view
    // hides is included.
    clipboard->setText(withoutByteOrderMark(m_text));
    if (TerminalViewModel *tab = m_actions.viewModel())
        tab->appendOutputEntry(u"Content copied to clipboard\n"_qs);
}

void FileViewerView::openInDefaultApp()
{
    m_actions.openFile(m_data.filePath);
}

void FileViewerView::releaseKeyboard()
{
    if (m_focus)
        m_focus->releaseToInput();
}

// Returns true for a key it has used. While editing it takes only Ctrl+S without Shift and Escape,
// so letters such as E or Q remain ordinary typing; outside editing those letters are commands.
bool FileViewerView::handleKey(const QKeyEvent &event)
{
    const bool command = event.modifiers().testFlag(Qt::ControlModifier);
    if (m_editing) {
        if (command && event.key() == Qt::Key_S && !event.modifiers().testFlag(Qt::ShiftModifier)) {
            saveFile();
            return true;
        }
        if (event.key() == Qt::Key_Escape) {
            cancelEditing();
            return true;
        }
        return false;
    }
    switch (event.key()) {
    case Qt::Key_E:
        if (m_data.isReadOnly)
            return false;
        enterEditing();
        return true;
    case Qt::Key_C:
        // Ctrl+C is not taken here; only C without Ctrl copies the whole content.
        if (command)
            return false;
        copyContent();
        return true;
    case Qt::Key_Q:
        releaseKeyboard();
        return true;
    case Qt::Key_O:
        openInDefaultApp();
        return true;
    default:
        return false;
    }
}

void FileViewerView::ask(const QString &title, const QString &text, const QStringList &buttons,
                         std::function<void(const QString &)> answered)
{
    // One question at a time: a call while another is open is ignored, and its callback never
    // runs.
    if (m_question)
        return;
    auto *box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &label : buttons) {
        // The reject role also makes Cancel the button that Escape triggers.
        const auto role = label == u"Cancel"_qs    ? QMessageBox::RejectRole
                          : label == u"Discard"_qs ? QMessageBox::DestructiveRole
                                                   : QMessageBox::AcceptRole;
        box->addButton(label, role);
    }
    connect(box, &QMessageBox::finished, this, [this, box, answered = std::move(answered)] {
        // A box closed without a button click counts as Cancel, the answer that changes nothing.
        const QString answer = box->clickedButton() ? box->clickedButton()->text() : u"Cancel"_qs;
        // Cleared before the callback, which may ask the next question at once; otherwise ask
        // would ignore it.
        m_question = nullptr;
        answered(answer);
    });
    m_question = box;
    // open() returns immediately, so whatever depends on the answer belongs in the callback.
    box->open();
}

// Clicks the real button with that text, so the answer takes the same path as a user's click.
// False means that no question is open or that it has no such button.
bool FileViewerView::answerQuestion(const QString &button)
{
    if (!m_question)
        return false;
    for (QAbstractButton *candidate : m_question->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            return true;
        }
    }
    return false;
}

QStringList FileViewerView::buttonTexts() const
{
    QStringList texts;
    for (CardButton *button : m_editing ? m_editButtons : m_viewButtons) {
        // isHidden tells whether the button itself was hidden, so the result is right even when
        // the card is not on screen; isVisible would be false for all of them then.
        if (!button->isHidden())
            texts << button->text();
    }
    return texts;
}

CardButton *FileViewerView::button(const QString &text) const
{
    // Searches both lists, so a button hidden in the current mode is found too; null when no label
    // matches.
    for (CardButton *candidate : m_editButtons + m_viewButtons) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

QStringList FileViewerView::hintTexts() const
{
    QStringList texts;
    for (const KeyBadge *badge : (m_editing ? m_editHints : m_viewHints)->findChildren<KeyBadge *>())
        texts << badge->keyText() << badge->meaning();
    return texts;
}

QStringList FileViewerView::headerTexts() const
{
    QStringList texts{m_data.fileName, m_lineCount->text(), m_size->text()};
    if (m_editing)
        texts << u"EDITING"_qs;
    return texts;
}

bool FileViewerView::eventFilter(QObject *watched, QEvent *event)
{
    // The whole card is the click area: a press on any part of it claims the keys.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
        m_modifier->tapped();
    // The press is only observed: the base class decides whether it goes on, so buttons and the
    // editor can still react to it.
    return RecordCard::eventFilter(watched, event);
}

void FileViewerView::mousePressEvent(QMouseEvent *event)
{
    m_modifier->tapped();
    RecordCard::mousePressEvent(event);
}

void FileViewerView::hideEvent(QHideEvent *event)
{
    // A spontaneous hide comes from the window system, as when the window is minimised; the card
    // then keeps its place in the focus handling.
    if (!event->spontaneous())
        m_modifier->disappeared();
    RecordCard::hideEvent(event);
}

} // namespace Pemrox
