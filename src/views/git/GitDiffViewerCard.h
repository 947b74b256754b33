#pragma once

#include "session/GitRecords.h"
#include "views/git/GitDiffFileTree.h"
#include "views/kit/CardStyle.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>

class QLineEdit;
class QPainter;
class QStackedWidget;

namespace Pemrox {

class CardLabel;
class StyledTextView;
class GitBadge;
class GitSymbolButton;
class SymbolView;
struct CodeLine;

// The card of a gitDiffViewerUI entry: "git diff" with the file count and the
// totals, a sidebar with a filter over the changed files (sorted by
// lower-cased name), and the pane of the selected file: its header, then its
// hunks as painted lines, or the binary, new, deleted or placeholder state.
// The first file of the record is selected when the card comes on screen;
// the selection, the filter text, the open folders and the collapsed sidebar
// stay when a newer record comes.
class GitDiffViewerCard final : public RecordCard<GitDiffViewerData>
{
    Q_OBJECT

public:
    enum class PaneState { placeholder, binary, hunks, noHunks };

    GitDiffViewerCard(const GitDiffViewerData &data, ThemeManager &theme, QWidget *parent = nullptr);

    void setRecord(const GitDiffViewerData &data) override;
    QSize sizeHint() const override;
    const GitDiffViewerData &data() const { return m_data; }

    // The sidebar's nodes of files whose path contains the filter text (case
    // folded), sorted stably by lower-cased name; ids follow the payload.
    static std::vector<GitFileTreeNode> filteredNodes(const GitDiffViewerData &data, const QString &searchText);
    // Every folder prefix of the files' paths ("a", "a/b" for a/b/c.txt).
    static QSet<QString> folderSet(const QList<GitDiffFile> &files);
    // The pane's lines of a file: each hunk's header, then its lines.
    static std::vector<CodeLine> paneLines(const GitDiffFile &file);

    const std::optional<QString> &selectedFileId() const { return m_state.selectedFileId; }
    void selectFile(const std::optional<QString> &fileId);
    const QSet<QString> &expandedFolders() const { return m_state.expandedFolders; }
    void expandAllFolders();
    bool isTreeCollapsed() const { return m_treeCollapsed; }
    // Collapsing and expanding ease the sidebar out and in; finishAnimations ends it now.
    void toggleTree();
    void finishAnimations();
    QString searchText() const;
    void setSearchText(const QString &text);
    int sidebarWidth() const { return m_sidebarWidth; }

    PaneState paneState() const { return m_paneState; }
    // The file in the pane, or null.
    const GitDiffFile *shownFile() const;

    QWidget *header() const { return m_header; }
    CardLabel *titleLabel() const { return m_title; }
    GitSymbolButton *sidebarButton() const { return m_sidebarButton; }
    CardLabel *stagedLabel() const { return m_staged; }
    GitBadge *fileCountLabel() const { return m_fileCount; }
    CardLabel *additionsLabel() const { return m_additions; }
    CardLabel *deletionsLabel() const { return m_deletions; }
    QWidget *sidebar() const { return m_sidebar; }
    QWidget *rule() const { return m_rule; }
    QWidget *pane() const { return m_pane; }
    QLineEdit *filterField() const { return m_filter; }
    GitSymbolButton *clearButton() const { return m_clear; }
    GitFileTreeList *tree() const { return m_tree; }
    QWidget *fileHeader() const { return m_fileHeader; }
    CardLabel *statusBadgeLabel() const;
    CardLabel *pathLabel() const { return m_path; }
    CardLabel *oldPathLabel() const { return m_oldPath; }
    CardLabel *fileAdditionsLabel() const { return m_fileAdditions; }
    CardLabel *fileDeletionsLabel() const { return m_fileDeletions; }
    StyledTextView *linesView() const { return m_lines; }
    // The centred message of the binary, no-hunks and placeholder states: symbol, title, detail.
    SymbolView *messageSymbol() const { return m_messageSymbol; }
    CardLabel *messageTitle() const { return m_messageTitle; }
    CardLabel *messageDetail() const { return m_messageDetail; }

    static constexpr int maximumHeight = 500;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildNodes();
    void applyTotals();
    void applyPane();
    void applyHeight();
    void applyMessageColor();
    void paintBody(QPainter &painter) const;

    QPointer<ThemeManager> m_theme;
    GitDiffViewerData m_data;
    GitFileTreeState m_state;
    bool m_treeCollapsed = false;
    int m_sidebarWidth = 280;
    PaneState m_paneState = PaneState::placeholder;
    QString m_paneFileId; // the file whose lines the pane holds
    int m_paneFileIndex = -1;

    QWidget *m_header;
    CardLabel *m_title;
    GitSymbolButton *m_sidebarButton;
    CardLabel *m_staged;
    GitBadge *m_fileCount;
    CardLabel *m_additions;
    CardLabel *m_deletions;
    QWidget *m_body;
    QWidget *m_sidebar;
    class SectionReveal *m_sidebarReveal = nullptr;
    QWidget *m_filterBar = nullptr;
    QWidget *m_rule;
    QLineEdit *m_filter;
    GitSymbolButton *m_clear;
    GitFileTreeList *m_tree;
    QWidget *m_pane;
    QWidget *m_fileHeader;
    QWidget *m_fileDivider;
    GitBadge *m_statusBadge;
    CardLabel *m_path;
    CardLabel *m_oldPath;
    CardLabel *m_fileAdditions;
    CardLabel *m_fileDeletions;
    QStackedWidget *m_content;
    StyledTextView *m_lines;
    QWidget *m_message;
    SymbolView *m_messageSymbol;
    QWidget *m_messageText;
    CardLabel *m_messageTitle;
    CardLabel *m_messageDetail;
    CardColor m_messageColor;
};

} // namespace Pemrox
