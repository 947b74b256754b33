/*
 * Builds the diff card from a record: a header with totals, a filterable file list and a pane for
 * the selected file. The record and the view state are kept as members, and small apply and
 * rebuild steps copy them into the widgets. A new record runs all of these steps, a filter change
 * rebuilds only the list, and a selection change updates only the pane. The file list shares the
 * selection and open folders by reference, so code that changes them here must also repaint or
 * refresh the list.
 */
#include "views/git/GitDiffViewerCard.h"

#include "platform/PathText.h"
#include "views/git/GitCardParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardTables.h"
#include "views/transcript/StyledTextView.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace Pemrox {

namespace {

CardColor role(ThemeColorRole r, qreal opacity = 1)
{
    return CardColor::role(r, opacity);
}

// Context lines leave the switch and take the final return. Without a default case, the compiler
// can warn when a new line type is not handled.
CardColor lineTextColor(DiffLineType type)
{
    switch (type) {
    case DiffLineType::addition:
        return role(ThemeColorRole::success);
    case DiffLineType::deletion:
        return role(ThemeColorRole::error);
    case DiffLineType::header:
        return role(ThemeColorRole::info);
    case DiffLineType::context:
        break;
    }
    return role(ThemeColorRole::text, 0.8);
}

// The tint for header lines inside a hunk is 0.05, fainter than the 0.1 that paneLines gives the
// hunk's own header.
CardColor lineBackground(DiffLineType type)
{
    switch (type) {
    case DiffLineType::addition:
        return role(ThemeColorRole::success, 0.1);
    case DiffLineType::deletion:
        return role(ThemeColorRole::error, 0.1);
    case DiffLineType::header:
        return role(ThemeColorRole::info, 0.05);
    case DiffLineType::context:
        break;
    }
    return CardColor::clear();
}

// The box is one pixel thick in one direction and free in the other. A null parent is fine when a
// layout adopts the line later, as happens with m_rule and m_fileDivider.
QWidget *divider(ThemeManager &theme, QWidget *parent, bool vertical = false)
{
    auto *line = new GitTintedBox(theme, CardColor::fixed(Qt::white, 0.1), 0, CardColor::clear(), parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// A palette stores finished colours, not theme roles, so this has to run again at each appearance
// change.
void applyFieldColors(QLineEdit *field, const ThemeManager &theme)
{
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.textColor());
    palette.setColor(QPalette::PlaceholderText, theme.mutedColor());
    field->setPalette(palette);
}

} // namespace

// Returns a flat list: isFolder stays false and each node is one file. The filter looks at the
// whole path, so "src" also finds files by their folder. An empty filter keeps every file.
std::vector<GitFileTreeNode> GitDiffViewerCard::filteredNodes(const GitDiffViewerData &data, const QString &searchText)
{
    // Holds the sort key beside its node, so that lower-casing and normalizing happen once per
    // file and not at each comparison.
    struct Kept
    {
        QString key;
        GitFileTreeNode node;
    };
    std::vector<Kept> kept;
    for (qsizetype index = 0; index < data.files.size(); ++index) {
        const GitDiffFile &file = data.files.at(index);
        if (!searchText.isEmpty() && !file.path.contains(searchText, Qt::CaseInsensitive))
            continue;
        GitFileTreeNode node;
        // The payload position keeps ids unique and the same at every rebuild.
        node.id = QString::number(index) + u':' + file.id;
        // A file without a folder, such as "README.md", shows its last component; "src/a.cpp"
        // shows the whole path, and is therefore sorted by it too.
        node.name = deletingLastPathComponent(file.path).isEmpty() ? lastPathComponent(file.path) : file.path;
        node.path = file.path;
        node.fileId = file.id;
        node.status = file.status;
        node.additions = file.additions;
        node.deletions = file.deletions;
        // Form C gives an accented letter the same key whether it came as one code point or as a
        // letter with a combining mark.
        QString key = node.name.toLower().normalized(QString::NormalizationForm_C);
        kept.push_back({std::move(key), std::move(node)});
    }
    // Names that differ only in case, such as "Makefile" and "makefile", have equal keys and keep
    // their payload order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept &a, const Kept &b) { return a.key < b.key; });
    std::vector<GitFileTreeNode> nodes;
    nodes.reserve(kept.size());
    for (Kept &k : kept)
        nodes.push_back(std::move(k.node));
    return nodes;
}

// Builds each prefix from the one before it. "src/ui/a.cpp" gives "src" and "src/ui", and "a.cpp"
// gives nothing. Empty pieces are skipped, so a leading or doubled slash does not appear in the
// results.
QSet<QString> GitDiffViewerCard::folderSet(const QList<GitDiffFile> &files)
{
    QSet<QString> folders;
    for (const GitDiffFile &file : files) {
        const QStringList pieces = file.path.split(u'/', Qt::SkipEmptyParts);
        QString prefix;
        // Stops before the last piece, which is the file's own name.
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
            prefix = i == 0 ? pieces[i] : prefix + u'/' + pieces[i];
            folders.insert(prefix);
        }
    }
    return folders;
}

std::vector<CodeLine> GitDiffViewerCard::paneLines(const GitDiffFile &file)
{
    std::vector<CodeLine> lines;
    // One header plus the lines for each hunk: hunks of 3 and 5 lines need 4 + 6 = 10 entries,
    // reserved up front to avoid reallocation.
    const qsizetype total = std::accumulate(file.hunks.cbegin(), file.hunks.cend(), qsizetype(0),
                                            [](qsizetype sum, const GitDiffHunk &h) { return sum + 1 + h.lines.size(); });
    lines.reserve(std::size_t(total));
    for (const GitDiffHunk &hunk : file.hunks) {
        CodeLine header;
        header.text = hunk.header;
        header.color = role(ThemeColorRole::info, 0.8);
        header.background = role(ThemeColorRole::info, 0.1);
        lines.push_back(std::move(header));
        for (const GitDiffLine &line : hunk.lines) {
            CodeLine shown;
            shown.text = line.content;
            shown.color = lineTextColor(line.type);
            shown.background = lineBackground(line.type);
            // The old number comes first, then the new one. A side without a number is passed as
            // 0.
            shown.numbers = {int(line.oldLineNumber.value_or(0)), int(line.newLineNumber.value_or(0))};
            lines.push_back(std::move(shown));
        }
    }
    return lines;
}

// Most widgets start without a parent and are adopted when a layout or container takes them below.
// The status badge starts as null because applyPane makes it once there is a file to show.
GitDiffViewerCard::GitDiffViewerCard(const GitDiffViewerData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(&theme)
    , m_data(data)
    , m_header(new QWidget)
    , m_title(new CardLabel(theme, u"git diff"_qs, role(ThemeColorRole::text), cardFont(13, QFont::DemiBold)))
    , m_sidebarButton(new GitSymbolButton(theme, u"sidebar.leading"_qs, 12, role(ThemeColorRole::muted)))
    , m_staged(new CardLabel(theme, u"(staged)"_qs, role(ThemeColorRole::success), cardFont(11)))
    , m_fileCount(new GitBadge(theme, u"doc"_qs, {},
                               {.symbolSide = 11, .font = cardFont(11), .color = role(ThemeColorRole::muted)}))
    , m_additions(new CardLabel(theme, {}, role(ThemeColorRole::success), monoCardFont(11, QFont::Bold)))
    , m_deletions(new CardLabel(theme, {}, role(ThemeColorRole::error), monoCardFont(11, QFont::Bold)))
    , m_body(new PaintedBox([this](QPainter &painter, const QRectF &) { paintBody(painter); }))
    , m_sidebar(new QWidget)
    , m_rule(divider(theme, nullptr, true))
    , m_filter(new QLineEdit)
    , m_clear(new GitSymbolButton(theme, u"xmark.circle.fill"_qs, 11, role(ThemeColorRole::muted)))
    , m_tree(new GitFileTreeList(theme, m_state))
    , m_pane(new QWidget)
    , m_fileHeader(new QWidget)
    , m_fileDivider(divider(theme, nullptr))
    , m_statusBadge(nullptr)
    , m_path(new CardLabel(theme, {}, role(ThemeColorRole::text), monoCardFont(13, QFont::Medium)))
    , m_oldPath(new CardLabel(theme, {}, role(ThemeColorRole::muted), monoCardFont(12)))
    , m_fileAdditions(new CardLabel(theme, {}, role(ThemeColorRole::success), monoCardFont(12, QFont::Bold)))
    , m_fileDeletions(new CardLabel(theme, {}, role(ThemeColorRole::error), monoCardFont(12, QFont::Bold)))
    , m_content(new QStackedWidget)
    , m_lines(new StyledTextView(theme))
    , m_message(new QWidget)
    , m_messageSymbol(new SymbolView(u"doc.text.magnifyingglass"_qs, 32))
    , m_messageText(new QWidget)
    , m_messageTitle(new CardLabel(theme, {}, role(ThemeColorRole::muted), cardFont(14)))
    , m_messageDetail(new CardLabel(theme, {}, role(ThemeColorRole::muted), monoCardFont(12)))
{
    CardFrame *frame = CardFrame::fill(this, theme);
    followRowWidth(this);

    // Header bar.
    QHBoxLayout *header = gitRow(m_header, 6, {12, 8, 12, 8});
    header->addWidget(m_sidebarButton);
    header->addWidget(themedSymbol(theme, u"arrow.left.arrow.right"_qs, 14, role(ThemeColorRole::accent), m_header));
    header->addWidget(m_title);
    header->addWidget(m_staged);
    header->addStretch(1);
    auto *totals = new QHBoxLayout;
    totals->setSpacing(12);
    totals->addWidget(m_fileCount);
    totals->addWidget(m_additions);
    totals->addWidget(m_deletions);
    header->addLayout(totals);
    frame->setHeader(m_header);
    connect(m_sidebarButton, &QAbstractButton::clicked, this, &GitDiffViewerCard::toggleTree);

    // Sidebar: the filter bar, a divider and the file rows.
    m_sidebar->setFixedWidth(m_sidebarWidth);
    auto *sidebar = new QVBoxLayout(m_sidebar);
    sidebar->setContentsMargins(0, 0, 0, 0);
    sidebar->setSpacing(0);
    m_filterBar = new QWidget;
    auto *filterBar = m_filterBar;
    QHBoxLayout *filterRow = gitRow(filterBar, 8, {8, 8, 8, 8});
    filterRow->addWidget(themedSymbol(theme, u"magnifyingglass"_qs, 11, role(ThemeColorRole::muted), filterBar));
    m_filter->setPlaceholderText(u"Filter files..."_qs);
    m_filter->setFrame(false);
    m_filter->setFont(cardFont(12));
    m_filter->setAttribute(Qt::WA_MacShowFocusRect, false);
    applyFieldColors(m_filter, theme);
    filterRow->addWidget(m_filter, 1);
    filterRow->addWidget(m_clear);
    m_clear->hide();
    sidebar->addWidget(filterBar);
    sidebar->addWidget(divider(theme, m_sidebar));
    // With the vertical hint ignored, a long list does not push the card taller; the body's height
    // comes from applyHeight.
    m_tree->view()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    sidebar->addWidget(m_tree, 1);
    // textChanged also fires for changes made in code, so the clear button and setSearchText need
    // no rebuild of their own.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        rebuildNodes();
    });
    connect(m_clear, &QAbstractButton::clicked, m_filter, &QLineEdit::clear);
    // This also runs when a folder is opened or closed. The pane's lines are not built again then,
    // because applyPane remembers which file they belong to.
    connect(m_tree, &GitFileTreeList::stateChanged, this, &GitDiffViewerCard::applyPane);

    // Pane: the file header, a divider and the content.
    auto *pane = new QVBoxLayout(m_pane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    QHBoxLayout *fileRow = gitRow(m_fileHeader, 10, {16, 10, 16, 10});
    fileRow->addWidget(m_path);
    QFont struck = m_oldPath->font();
    struck.setStrikeOut(true);
    m_oldPath->setFont(struck);
    fileRow->addWidget(m_oldPath);
    fileRow->addStretch(1);
    auto *fileTotals = new QHBoxLayout;
    fileTotals->setSpacing(8);
    fileTotals->addWidget(m_fileAdditions);
    fileTotals->addWidget(m_fileDeletions);
    fileRow->addLayout(fileTotals);
    pane->addWidget(m_fileHeader);
    pane->addWidget(m_fileDivider);

    // Two gutters, for the old and new numbers that paneLines fills in.
    m_lines->setGutterCount(2);
    m_lines->setTextFont(monoCardFont(12));
    m_lines->viewport()->setAutoFillBackground(false);
    m_lines->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_content->addWidget(m_lines);
    // A plain QBoxLayout, because applyPane switches its direction. The stretches at both ends
    // centre the message either way.
    auto *message = new QBoxLayout(QBoxLayout::TopToBottom, m_message);
    message->setSpacing(12);
    message->addStretch(1);
    message->addWidget(m_messageSymbol, 0, Qt::AlignCenter);
    auto *texts = new QVBoxLayout(m_messageText);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(m_messageTitle);
    texts->addWidget(m_messageDetail);
    message->addWidget(m_messageText, 0, Qt::AlignCenter);
    message->addStretch(1);
    m_content->addWidget(m_message);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    pane->addWidget(m_content, 1);
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] {
        if (m_theme)
            applyFieldColors(m_filter, *m_theme);
        applyMessageColor();
    });

    // The body resolves its colours while painting, so a repaint is enough to pick up a new
    // appearance.
    connect(&theme, &ThemeManager::appearanceChanged, m_body, qOverload<>(&QWidget::update));
    QHBoxLayout *body = gitRow(m_body, 0);
    m_sidebarReveal = new SectionReveal(m_sidebar, true, {}, {.seconds = 0.25, .orientation = Qt::Horizontal}, m_body);
    body->addWidget(m_sidebarReveal);
    body->addWidget(m_rule);
    body->addWidget(m_pane, 1);
    frame->body()->addWidget(m_body);

    // These steps read the widgets and layouts made above, so they come last. Nothing is selected
    // yet, so the pane starts with the placeholder; showEvent picks the first file.
    applyTotals();
    rebuildNodes();
    applyPane();
}

QSize GitDiffViewerCard::sizeHint() const
{
    return rowWideHint(this, RecordCard::sizeHint());
}

// An equal record changes nothing. Otherwise the selection is kept by id: if the new record still
// has that file, the pane shows its new content, and if not, the placeholder.
void GitDiffViewerCard::setRecord(const GitDiffViewerData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    // The same id may now carry different hunks, so forgetting it makes applyPane load the lines
    // again.
    m_paneFileId.clear();
    applyTotals();
    rebuildNodes();
    applyPane();
}

void GitDiffViewerCard::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored. Skipping them keeps folders the user closed from opening again.
    if (event->spontaneous())
        return;
    // Only fills an empty selection, so an earlier choice survives the card being hidden and
    // shown.
    if (!m_state.selectedFileId && !m_data.files.isEmpty())
        m_state.selectedFileId = m_data.files.first().id;
    expandAllFolders();
    applyPane();
}

// Writes the state directly, so the list sends no stateChanged and both the repaint and the pane
// update are done here. An id that is not in the record, or no id, leads to the placeholder.
void GitDiffViewerCard::selectFile(const std::optional<QString> &fileId)
{
    m_state.selectedFileId = fileId;
    m_tree->view()->viewport()->update();
    applyPane();
}

// Replaces the set instead of adding to it, so paths from an earlier record drop out.
void GitDiffViewerCard::expandAllFolders()
{
    m_state.expandedFolders = folderSet(m_data.files);
    m_tree->refresh();
}

// The rule and the button's symbol change at once, while the reveal moves the sidebar.
void GitDiffViewerCard::toggleTree()
{
    m_treeCollapsed = !m_treeCollapsed;
    m_sidebarReveal->setOpen(!m_treeCollapsed);
    m_rule->setVisible(!m_treeCollapsed);
    m_sidebarButton->setSymbol(m_treeCollapsed ? u"sidebar.left"_qs : u"sidebar.leading"_qs);
}

void GitDiffViewerCard::finishAnimations()
{
    m_sidebarReveal->finishAnimation();
}

QString GitDiffViewerCard::searchText() const
{
    return m_filter->text();
}

void GitDiffViewerCard::setSearchText(const QString &text)
{
    m_filter->setText(text);
}

// Searches the record and not the filtered list, so a selected file stays in the pane even when
// the filter hides its row. If ids repeat, the first file wins. The pointer refers into m_data and
// must not be kept across setRecord.
const GitDiffFile *GitDiffViewerCard::shownFile() const
{
    if (!m_state.selectedFileId)
        return nullptr;
    for (const GitDiffFile &file : m_data.files)
        if (file.id == *m_state.selectedFileId)
            return &file;
    return nullptr;
}

// Null until a file has been shown. applyPane replaces the badge, so fetch the label anew instead
// of storing it.
CardLabel *GitDiffViewerCard::statusBadgeLabel() const
{
    return m_statusBadge ? m_statusBadge->label() : nullptr;
}

void GitDiffViewerCard::rebuildNodes()
{
    m_tree->setNodes(filteredNodes(m_data, m_filter->text()));
}

// Also sets the height, since that depends on the record alone and not on the selection or the
// filter.
void GitDiffViewerCard::applyTotals()
{
    m_staged->setVisible(m_data.isStaged);
    m_fileCount->label()->setText(QString::number(m_data.files.size()));
    m_additions->setText(u"+"_qs + QString::number(m_data.totalAdditions));
    m_deletions->setText(u"-"_qs + QString::number(m_data.totalDeletions));
    applyHeight();
}

// The symbol takes a finished colour, so the role is kept in m_messageColor and resolved again
// whenever the appearance changes.
void GitDiffViewerCard::applyMessageColor()
{
    if (m_theme)
        m_messageSymbol->setColor(m_messageColor.resolve(*m_theme));
}

// Brings the pane in line with the selection and can be called repeatedly. The state is tested in
// order: a missing file first, then binary, then hunks, so a binary file shows its message even if
// it has hunks.
void GitDiffViewerCard::applyPane()
{
    ThemeManager &theme = *m_theme;
    const GitDiffFile *file = shownFile();
    m_paneState = !file                    ? PaneState::placeholder
                  : file->isBinary         ? PaneState::binary
                  : !file->hunks.isEmpty() ? PaneState::hunks
                                           : PaneState::noHunks;
    m_fileHeader->setVisible(file);
    m_fileDivider->setVisible(file);
    if (file) {
        // The badge gets its letter and colours when constructed, so a new one is made each time.
        // Deleting the old widget also takes it out of the layout, and the new one goes in at
        // index 0, before the path.
        delete m_statusBadge;
        const CardColor status = gitStatusColor(file->status);
        m_statusBadge = new GitBadge(theme, {}, gitStatusLetter(file->status),
                                     {.font = monoCardFont(11, QFont::Bold),
                                      .color = status,
                                      .background = status.withOpacity(0.15),
                                      .padding = {6, 2, 6, 2},
                                      .radius = 4},
                                     m_fileHeader);
        static_cast<QHBoxLayout *>(m_fileHeader->layout())->insertWidget(0, m_statusBadge);
        m_path->setText(file->path);
        m_oldPath->setVisible(file->oldPath.has_value());
        m_oldPath->setText(u"← "_qs + file->oldPath.value_or(QString()));
        m_fileAdditions->setText(u"+"_qs + QString::number(file->additions));
        m_fileDeletions->setText(u"-"_qs + QString::number(file->deletions));
    }

    if (m_paneState == PaneState::hunks) {
        // Rebuilds the lines only for another file. The message states leave m_paneFileId alone,
        // so going from a text file to a binary one and back reuses the loaded lines.
        if (m_paneFileId != file->id) {
            m_lines->setLines(paneLines(*file));
            m_paneFileId = file->id;
        }
        m_content->setCurrentWidget(m_lines);
        return;
    }
    auto *message = static_cast<QBoxLayout *>(m_message->layout());
    const bool placeholder = m_paneState == PaneState::placeholder;
    // The placeholder stacks its symbol above the text; the other messages put it beside the text.
    message->setDirection(placeholder ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    message->setSpacing(placeholder ? 12 : 10);
    // Restores the common look first, because the no-hunks case below changes the font and colour
    // and shows the detail.
    m_messageDetail->hide();
    m_messageTitle->setFont(cardFont(14));
    m_messageTitle->setColor(role(ThemeColorRole::muted));
    if (placeholder) {
        m_messageSymbol->setSymbol(u"doc.text.magnifyingglass"_qs);
        m_messageSymbol->setFixedSize(32, 32);
        m_messageColor = role(ThemeColorRole::muted);
        m_messageTitle->setText(u"Select a file to view diff"_qs);
    } else if (m_paneState == PaneState::binary) {
        m_messageSymbol->setSymbol(u"doc.zipper"_qs);
        m_messageSymbol->setFixedSize(24, 24);
        m_messageColor = role(ThemeColorRole::muted);
        m_messageTitle->setText(u"Binary file - cannot display diff"_qs);
    } else {
        // Without hunks, the status letter decides the message: "A" for a new file, "D" for a
        // deleted one, and anything else has no changes to display.
        const QString letter = gitStatusLetter(file->status);
        const bool added = letter == u"A";
        const bool deleted = letter == u"D";
        m_messageSymbol->setSymbol(added ? u"plus.circle"_qs : deleted ? u"minus.circle"_qs : u"doc"_qs);
        m_messageSymbol->setFixedSize(24, 24);
        m_messageColor = gitStatusColor(file->status);
        m_messageTitle->setText(added ? u"New file"_qs : deleted ? u"Deleted file"_qs : u"No changes to display"_qs);
        m_messageTitle->setFont(cardFont(14, QFont::Medium));
        m_messageTitle->setColor(role(ThemeColorRole::text));
        m_messageDetail->setText(file->path);
        m_messageDetail->show();
    }
    applyMessageColor();
    m_content->setCurrentWidget(m_message);
}

void GitDiffViewerCard::paintBody(QPainter &painter) const
{
    // The panels' backgrounds, clipped to the card's rounded corners so they
    // leave its outline alone.
    if (!m_theme)
        return;
    auto *frame = qobject_cast<CardFrame *>(m_body->parentWidget());
    if (!frame)
        return;
    // Moves the card's rectangle into the body's coordinates, then shrinks it by the 1 pixel
    // outline. With the body at (0, 40), a card of 600 by 500 at the origin becomes (1, -39) with
    // size 598 by 498.
    const QRectF card = frame->cardRect().translated(-QPointF(m_body->pos())).adjusted(1, 1, -1, -1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(continuousRoundedRect(card, 7));
    const auto fill = [&](const QWidget *panel, qreal opacity) {
        // Hidden panels are skipped, such as the file header when no file is selected. mapTo finds
        // the panel's current place, however deeply it is nested in the body.
        if (panel->isVisible())
            painter.fillRect(QRect(panel->mapTo(m_body, QPoint(0, 0)), panel->size()),
                             role(ThemeColorRole::background, opacity).resolve(*m_theme));
    };
    // Order matters, as the bars are painted over their panels. With an opaque theme background,
    // the filter bar's strip ends up covered by 1 - 0.3 * 0.5 = 0.85.
    fill(m_sidebar, 0.7);
    fill(m_filterBar, 0.5);
    fill(m_pane, 1);
    fill(m_fileHeader, 0.5);
}

// Measures every file, not just the selected or filtered ones, so the card keeps its height while
// the user browses. At a line height of 16, a longest file of 3 lines gives 64 and is raised to
// 140, while 20 lines give 336.
void GitDiffViewerCard::applyHeight()
{
    // As tall as the longest of the file list and the panes, up to the cap.
    const int lineHeight = m_lines->lineHeight();
    qsizetype longest = 0;
    for (const GitDiffFile &file : std::as_const(m_data.files)) {
        qsizetype lines = 0;
        // Counts lines the way paneLines lays them out, with one extra for each hunk header.
        for (const GitDiffHunk &hunk : file.hunks)
            lines += 1 + hunk.lines.size();
        longest = std::max(longest, lines);
    }
    // The added 1 is the divider below the file header.
    const int fileHeader = m_fileHeader->sizeHint().height() + 1;
    const qint64 pane = fileHeader + std::max<qint64>(140, longest * lineHeight + 16);
    // The 8 covers the file list's top and bottom margins of 4 each.
    const qint64 sidebar = 46 + 8 + qint64(m_data.files.size()) * GitFileTreeList::rowHeight();
    // The maximum is for header and body together: a header 36 high leaves at most 464 for the
    // body.
    const int cap = maximumHeight - m_header->sizeHint().height();
    m_body->setFixedHeight(int(std::min<qint64>(cap, std::max(pane, sidebar))));
}

} // namespace Pemrox
