#pragma once

#include "commands/FocusManager.h"
#include "session/FileRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QMessageBox>
#include <QPointer>

class QKeyEvent;


class QPlainTextEdit;
class QStackedWidget;

namespace Pemrox {

class CardActions;
class CardButton;
class CardFrame;
class CardLabel;
class StyledTextView;
class FocusRing;

// The card of a fileViewerUI entry: the text that cat read, with line
// numbers; after Edit an editor, saved back with Save or Ctrl+S; Copy and
// Open. A click on the card gives it the keys (E, C, O, Q while viewing,
// Ctrl+S and Escape while editing). A save never loses data: a read-only
// record never edits, a file changed on disk since it was read makes the save
// ask first, the write is atomic (a symlink stays a link, the target keeps
// its mode) and a failure keeps the edits. The saved text then becomes the
// card's text.
class FileViewerView final : public RecordCard<FileViewerData>
{
    Q_OBJECT

public:
    static constexpr int maximumContentHeight = 350;

    FileViewerView(const FileViewerData &data, CardActions &actions, FocusManager &focus, QWidget *parent = nullptr);
    ~FileViewerView() override;

    void setRecord(const FileViewerData &data) override;

    // The key handler the focus manager holds while the card is focused.
    bool handleKey(const QKeyEvent &event);

    void enterEditing();
    void saveFile();
    void cancelEditing();
    void discardChanges();
    void copyContent();
    void openInDefaultApp();
    void releaseKeyboard();

    // The system symbol for a lower-cased extension.
    static QString fileIcon(const QString &extension);

    const FileViewerData &data() const { return m_data; }
    // The text the card holds: the record's, or the last saved.
    QString text() const { return m_text; }
    // The editor's text (every line end one \n), or what it starts with.
    QString editedText() const;
    // A long text goes into the editor over several turns of the event loop;
    // until then the editor is read-only and nothing saves.
    static constexpr qsizetype editorChunk = 32 * 1024;
    bool isLoadingEditor() const { return m_loadedUpTo >= 0; }
    // A text this long is split into lines on the thread pool; until then the
    // view shows its first lines.
    static constexpr qsizetype linesInBackgroundSize = 256 * 1024;
    bool isSplittingLines() const { return !m_linesSplit.isNull(); }
    bool isEditing() const { return m_editing; }
    bool hasChanges() const { return m_hasChanges; }
    QString saveError() const { return m_saveError; }
    // The question on screen ("Save Changes?" or the changed-on-disk one), or null.
    QMessageBox *pendingQuestion() const { return m_question; }
    // Presses a button of the pending question by its text.
    bool answerQuestion(const QString &button);

    QPlainTextEdit *editor() const { return m_editor; }
    StyledTextView *lines() const { return m_lines; }
    FocusRing *focusRing() const { return m_ring; }
    // Texts of the visible buttons, key caps with meanings, and the header's meta row.
    QStringList buttonTexts() const;
    QStringList hintTexts() const;
    QStringList headerTexts() const;
    CardButton *button(const QString &text) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void build();
    void applyMode();
    void applyText();
    void updateChanges();
    void writeFile();
    void ask(const QString &title, const QString &text, const QStringList &buttons,
             std::function<void(const QString &)> answered);
    void applyFocus();
    void loadEditor();
    void loadEditorChunk();

    FileViewerData m_data;
    CardActions &m_actions;
    QPointer<FocusManager> m_focus;
    FocusableViewModifier *m_modifier = nullptr;
    QString m_text;       // the file's text as read or last saved, byte-order mark and line ends included
    QString m_editorText; // m_text as the editor holds it (editorTextOf)
    bool m_editing = false;
    bool m_hasChanges = false;
    bool m_editorLoaded = false;
    qsizetype m_loadedUpTo = -1; // how much of m_text the editor holds while it loads
    QString m_saveError;
    QPointer<QMessageBox> m_question;
    QPointer<QObject> m_linesSplit; // the watcher of a split in the pool

    CardFrame *m_frame = nullptr;
    FocusRing *m_ring = nullptr;
    QWidget *m_changesDot = nullptr;
    CardLabel *m_lineCount = nullptr;
    CardLabel *m_size = nullptr;
    QWidget *m_editingBadge = nullptr;
    QStackedWidget *m_stack = nullptr;
    StyledTextView *m_lines = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QWidget *m_editorPanel = nullptr;
    QList<CardButton *> m_viewButtons;
    QList<CardButton *> m_editButtons;
    CardButton *m_saveButton = nullptr;
    CardLabel *m_errorLabel = nullptr;
    QWidget *m_viewHints = nullptr;
    QWidget *m_editHints = nullptr;
};

} // namespace Pemrox
