/*
 * Builds a card that sums up a workspace: a header band with size and file count, a folder line,
 * and four collapsible sections for git state, recent files, marker comments and past commands.
 * The constructor and setRecord() store the data and call build(), which throws away the old
 * content and creates the widgets afresh. The set of open section keys lives outside those
 * widgets, so it outlasts a rebuild. A click on a section header goes through toggleSection(),
 * which changes the existing widgets in place, while a click on a marker row opens its file in the
 * current terminal tab. Both paths end in refreshLayouts(), so that the card's size is worked out
 * again.
 */
#include "views/files/WorkspaceContextView.h"

#include "terminal/FileViewer.h"
#include "terminal/TerminalViewModel.h"
#include "views/files/FileCardParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FlowLayout.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

CardColor roleColor(ThemeColorRole role, qreal opacity = 1) { return CardColor::role(role, opacity); }

// A plain button whose label is a layout of widgets, on an optional rounded fill.
class RowButton final : public QAbstractButton
{
public:
    // The theme is held through a QPointer, so a button that outlives the theme manager stops
    // painting its fill and does not read a dead object.
    RowButton(ThemeManager &theme, CardColor fill, qreal radius, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_theme(&theme)
        , m_fill(fill)
        , m_radius(radius)
    {
        setCursor(Qt::PointingHandCursor);
        // Without a focus policy a click on the row leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        // QWidget::update has several overloads, and qOverload<>() picks the one without
        // arguments. The fill is resolved at paint time, so a repaint is enough to follow a theme
        // change.
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    // The size comes from the installed layout. Before rowOf() or columnOf() has given the button
    // one, the hint is an invalid QSize.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A clear fill, as the section headers use, needs no painter. The labels and symbols are
        // child widgets and paint themselves.
        if (!m_theme || m_fill == CardColor::clear())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintContinuousBox(painter, QRectF(rect()), m_radius, m_fill.resolve(*m_theme), Qt::transparent);
    }

private:
    QPointer<ThemeManager> m_theme;
    CardColor m_fill;
    qreal m_radius;
};

// A rounded box in a card colour holding a layout (pills, badges, sections).
PaintedBox *filledBox(ThemeManager &theme, CardColor fill, qreal radius)
{
    // The painter callback captures the fill as a CardColor and resolves it on each paint, so the
    // box changes with the theme without being rebuilt. The box has no parent yet and the caller
    // has to add it to a layout, which then takes it into the widget tree.
    auto *box = new PaintedBox([themePointer = QPointer<ThemeManager>(&theme), fill, radius](QPainter &painter,
                                                                                              const QRectF &rect) {
        if (themePointer)
            paintContinuousBox(painter, rect, radius, fill.resolve(*themePointer), Qt::transparent);
    });
    QObject::connect(&theme, &ThemeManager::appearanceChanged, box, qOverload<>(&QWidget::update));
    return box;
}

// Passing the owner to the constructor installs the layout at once, so widgets added later become
// children of the owner straight away. The margins are always set because Qt's style defaults
// would apply otherwise.
QHBoxLayout *rowOf(QWidget *owner, int spacing, QMargins margins = {})
{
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    return row;
}

QVBoxLayout *columnOf(QWidget *owner, int spacing, QMargins margins = {})
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    return column;
}

// Text on a rounded fill of its colour (the count badges, the tag badge).
QWidget *badge(ThemeManager &theme, const QString &text, CardColor textColor, CardColor fill, QFont font,
               QMargins padding, qreal radius)
{
    PaintedBox *box = filledBox(theme, fill, radius);
    auto *row = rowOf(box, 0, padding);
    row->addWidget(new CardLabel(theme, text, textColor, font));
    // A fixed policy keeps the fill tight around its text; a surrounding layout may not stretch
    // it.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

QWidget *statPill(ThemeManager &theme, const QString &symbol, const QString &text)
{
    // The fill is the text colour at 5 percent and the content the same colour at 70 percent, so
    // the pill keeps its contrast in whichever theme is active.
    PaintedBox *box = filledBox(theme, roleColor(ThemeColorRole::text, 0.05), 4);
    auto *row = rowOf(box, 4, {6, 2, 6, 2});
    row->addWidget(themedSymbol(theme, symbol, 9, roleColor(ThemeColorRole::text, 0.7)));
    row->addWidget(new CardLabel(theme, text, roleColor(ThemeColorRole::text, 0.7), monoCardFont(10, QFont::Bold)));
    return box;
}

// One line cut in the middle or at the end, in a card colour that follows the theme.
ElidedLabel *elidedText(ThemeManager &theme, const QString &text, Qt::TextElideMode mode, const QFont &font,
                        CardColor color)
{
    auto *label = new ElidedLabel(text, mode);
    label->setFont(font);
    // A palette holds a resolved colour and not a theme role, so the lambda has to run once now
    // and again after each appearance change. The label is the connection's context object, so the
    // connection ends with the label and the captured pointer is not used after that.
    const auto apply = [label, color, themePointer = QPointer<ThemeManager>(&theme)] {
        if (!themePointer)
            return;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color.resolve(*themePointer));
        label->setPalette(palette);
    };
    apply();
    QObject::connect(&theme, &ThemeManager::appearanceChanged, label, apply);
    return label;
}

QWidget *italicNote(ThemeManager &theme, const QString &text, CardColor color)
{
    QFont font = cardFont(11);
    font.setItalic(true);
    return new CardLabel(theme, text, color, font);
}

} // namespace

// From one million on, a plus sign marks the number as a lower bound: 999999 gives "999999 files"
// and 1000000 gives "1000000+ files".
QString WorkspaceContextView::fileCountText(qint64 totalFiles)
{
    return QString::number(totalFiles) + (totalFiles >= 1'000'000 ? u"+"_qs : QString()) + u" files"_qs;
}

ThemeColorRole WorkspaceContextView::tagRole(const QString &tag)
{
    const QString upper = tag.toUpper();
    if (upper == u"FIXME" || upper == u"BUG")
        return ThemeColorRole::error;
    if (upper == u"OPTIMIZE" || upper == u"HACK")
        return ThemeColorRole::warning;
    return ThemeColorRole::accent;
}

WorkspaceContextView::WorkspaceContextView(const WorkspaceContextData &data, CardActions &actions, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_actions(actions)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // This has to come before build(), which looks for the CardFrame among the children and
    // attaches neither header nor content when it finds none.
    CardFrame::fill(this, actions.themeManager());
    build();
}

void WorkspaceContextView::setRecord(const WorkspaceContextData &data)
{
    // Equal data returns early, which spares the card a full rebuild and keeps the current
    // widgets, and pointers to them, valid.
    if (data == m_data)
        return;
    m_data = data;
    build();
}

// The key set is updated first, and the body and the chevron are then both set from it, so the
// three agree. A key without a section changes only the set, because the lookups give null and are
// skipped.
void WorkspaceContextView::toggleSection(const QString &key)
{
    if (m_expanded.contains(key))
        m_expanded.remove(key);
    else
        m_expanded.insert(key);
    if (SectionReveal *body = m_sectionBodies.value(key))
        body->setOpen(m_expanded.contains(key));
    if (auto *header = m_headers.value(key)) {
        // The header button holds two symbols, the chevron and the section's own, so the chevron
        // is found by the object name that build() gives it.
        if (auto *chevron = header->findChild<SymbolView *>(u"sectionChevron"_qs))
            chevron->setSymbol(m_expanded.contains(key) ? u"chevron.down"_qs : u"chevron.right"_qs);
    }
    refreshLayouts();
}

// Gives null for an unknown key. The button belongs to the current content, so the next build()
// deletes it and a caller should not keep the pointer.
QAbstractButton *WorkspaceContextView::sectionHeader(const QString &key) const
{
    return m_headers.value(key);
}

QStringList WorkspaceContextView::shownTexts() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>()) {
        // isVisibleTo(this) asks whether the label would show if the card did, so the result also
        // holds while the card itself is not on screen. Labels hidden by an ancestor inside the
        // card are left out.
        if (label->isVisibleTo(this) && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Runs for the first record and for each changed one. It relies on m_data being set already and
// reads m_expanded to restore the open sections.
void WorkspaceContextView::build()
{
    ThemeManager &theme = m_actions.themeManager();
    // A new content in place of the old one, filled before it joins the frame.
    delete m_content;
    m_content = new QWidget;
    m_contentLayout = columnOf(m_content, 0);
    // The deleted content owned these buttons and reveals, so the lookups are emptied at once;
    // otherwise they would hold dangling pointers.
    m_headers.clear();
    m_sectionBodies.clear();
    m_todoRows.clear();
    auto *frame = findChild<CardFrame *>();

    // Header band.
    auto *header = new QWidget;
    auto *headerRow = rowOf(header, 6, {12, 8, 12, 8});
    headerRow->addWidget(themedSymbol(theme, u"rectangle.grid.2x2"_qs, 14, roleColor(ThemeColorRole::accent)));
    headerRow->addWidget(new CardLabel(theme, u"workspace context"_qs, roleColor(ThemeColorRole::text),
                                       cardFont(13, QFont::DemiBold)));
    headerRow->addStretch(1);
    auto *pills = new QWidget;
    auto *pillRow = rowOf(pills, 8, {0, 0, 8, 0});
    pillRow->addWidget(statPill(theme, u"sdcard.fill"_qs, m_data.projectSize));
    pillRow->addWidget(statPill(theme, u"doc.on.doc.fill"_qs, fileCountText(m_data.totalFiles)));
    headerRow->addWidget(pills);
    // Below 1.0 the header shows a busy indicator, so 0.4 reads "collecting..."; the amount itself
    // is not displayed. From 1.0 on the collection time takes its place.
    if (m_data.progress < 1.0) {
        auto *busy = new QWidget;
        auto *busyRow = rowOf(busy, 8);
        auto *indicator = new QProgressBar;
        indicator->setRange(0, 0); // indeterminate
        indicator->setTextVisible(false);
        indicator->setFixedSize(12, 12);
        busyRow->addWidget(indicator);
        busyRow->addWidget(new CardLabel(theme, u"collecting..."_qs, roleColor(ThemeColorRole::muted), cardFont(11)));
        headerRow->addWidget(busy);
    } else {
        headerRow->addWidget(
            new CardLabel(theme, m_data.collectedAt, roleColor(ThemeColorRole::muted), monoCardFont(10)));
    }
    if (frame)
        frame->setHeader(header);

    auto *body = new QWidget;
    auto *bodyColumn = columnOf(body, 12, {12, 12, 12, 12});
    m_contentLayout->addWidget(body);

    // Folder line.
    auto *folderLine = new QWidget;
    auto *folderRow = rowOf(folderLine, 12, {4, 0, 4, 0});
    auto *folderGroup = new QWidget;
    auto *folderGroupRow = rowOf(folderGroup, 6);
    folderGroupRow->addWidget(themedSymbol(theme, u"folder.fill"_qs, 11, roleColor(ThemeColorRole::accent)));
    auto *path = elidedText(theme, m_data.workspacePath, Qt::ElideMiddle, monoCardFont(12),
                            roleColor(ThemeColorRole::text));
    // The stretch factors here and on the next line give the spare width to the path, while the
    // commit text beside it keeps its own size.
    folderGroupRow->addWidget(path, 1);
    folderRow->addWidget(folderGroup, 1);
    // An empty commit time leaves out the whole group, symbol included.
    if (!m_data.lastCommitAt.isEmpty()) {
        auto *commit = new QWidget;
        auto *commitRow = rowOf(commit, 4);
        commitRow->addWidget(themedSymbol(theme, u"clock.arrow.2.circlepath"_qs, 10, roleColor(ThemeColorRole::muted)));
        commitRow->addWidget(new CardLabel(theme, u"Last commit: "_qs + m_data.lastCommitAt,
                                           roleColor(ThemeColorRole::muted), monoCardFont(10)));
        folderRow->addWidget(commit);
    }
    bodyColumn->addWidget(folderLine);

    auto *sections = new QWidget;
    auto *sectionColumn = columnOf(sections, 10);
    bodyColumn->addWidget(sections);

    // Creates one section, header button plus collapsible body, registers both under the key, and
    // returns the still empty inner column for the caller to fill. It captures the locals of
    // build() by reference, so it is only usable within this call.
    const auto addSection = [&](const QString &key, const QString &symbol, const QString &title, ThemeColorRole role,
                                qint64 count, int spacing) -> QVBoxLayout * {
        PaintedBox *section = filledBox(theme, roleColor(role, 0.05), 8);
        auto *column = columnOf(section, 0, {10, 10, 10, 10}); // the body's gap is its reveal's
        auto *button = new RowButton(theme, CardColor::clear(), 0);
        auto *label = rowOf(button, 8);
        // The open state comes from the kept key set, so a section the user opened is open again
        // after new data arrives.
        const bool open = m_expanded.contains(key);
        auto *chevron = themedSymbol(theme, open ? u"chevron.down"_qs : u"chevron.right"_qs, 10,
                                     roleColor(ThemeColorRole::muted));
        chevron->setObjectName(u"sectionChevron"_qs);
        // The fixed width keeps the title from shifting when the chevron changes direction.
        chevron->setFixedWidth(12);
        label->addWidget(chevron);
        label->addWidget(themedSymbol(theme, symbol, 12, roleColor(role)));
        label->addWidget(new CardLabel(theme, title, roleColor(ThemeColorRole::text), cardFont(13, QFont::DemiBold)));
        // A count of zero shows no "(0)" after the title.
        if (count > 0)
            label->addWidget(new CardLabel(theme, u'(' + QString::number(count) + u')',
                                           roleColor(ThemeColorRole::muted), cardFont(11)));
        label->addStretch(1);
        // The key is captured by value because the click comes long after the reference parameter
        // has gone. The connection ends when a rebuild deletes the button.
        connect(button, &QAbstractButton::clicked, this, [this, key] { toggleSection(key); });
        column->addWidget(button);
        auto *content = new QWidget;
        // The left margin of 20 equals the chevron's width of 12 plus the row's spacing of 8, so
        // the body starts under the section symbol.
        auto *outer = columnOf(content, 4, {20, 4, 0, 0});
        auto *inner = new QVBoxLayout;
        inner->setSpacing(spacing);
        inner->setContentsMargins(0, 0, 0, 0);
        outer->addLayout(inner);
        auto *reveal = new SectionReveal(content, open, {0, 6, 0, 0});
        column->addWidget(reveal);
        sectionColumn->addWidget(section);
        m_headers.insert(key, button);
        // toggleSection() finds the header and the body through these two maps, so both need the
        // same key.
        m_sectionBodies.insert(key, reveal);
        return inner;
    };

    // Git status.
    const GitStatusSummary &git = m_data.gitStatus;
    // The header count is the sum of the three file groups: 2 staged, 1 unstaged and 3 untracked
    // show as "(6)".
    QVBoxLayout *gitColumn = addSection(u"git"_qs, u"arrow.branch"_qs, u"git status"_qs, ThemeColorRole::accent,
                                        git.staged + git.unstaged + git.untracked, 6);
    {
        auto *branchLine = new QWidget;
        auto *branchRow = rowOf(branchLine, 8);
        branchRow->addWidget(themedSymbol(theme, u"arrow.branch"_qs, 10, roleColor(ThemeColorRole::muted)));
        branchRow->addWidget(
            new CardLabel(theme, git.branch, roleColor(ThemeColorRole::accent), monoCardFont(12, QFont::Bold)));
        const auto addCount = [&](const QString &symbol, qint64 value, ThemeColorRole role) {
            auto *group = new QWidget;
            auto *groupRow = rowOf(group, 2);
            groupRow->addWidget(themedSymbol(theme, symbol, 10, roleColor(role)));
            groupRow->addWidget(new CardLabel(theme, QString::number(value), roleColor(role), monoCardFont(10)));
            branchRow->addWidget(group);
        };
        // Ahead and behind appear only when above zero, unlike the three badges below, which are
        // shown even as "0 staged".
        if (git.ahead > 0)
            addCount(u"arrow.up"_qs, git.ahead, ThemeColorRole::success);
        if (git.behind > 0)
            addCount(u"arrow.down"_qs, git.behind, ThemeColorRole::warning);
        branchRow->addStretch(1);
        gitColumn->addWidget(branchLine);

        auto *badges = new QWidget;
        auto *flow = new FlowLayout(badges, 8);
        const auto addBadge = [&](qint64 value, const QString &word, ThemeColorRole role) {
            flow->addWidget(badge(theme, QString::number(value) + u' ' + word, roleColor(role), roleColor(role, 0.12),
                                  monoCardFont(9, QFont::Bold), {6, 2, 6, 2}, 4));
        };
        addBadge(git.staged, u"staged"_qs, ThemeColorRole::success);
        addBadge(git.unstaged, u"unstaged"_qs, ThemeColorRole::warning);
        addBadge(git.untracked, u"untracked"_qs, ThemeColorRole::muted);
        gitColumn->addWidget(badges);

        if (!git.statusLines.isEmpty()) {
            auto *lines = new QWidget;
            auto *linesColumn = columnOf(lines, 2, {0, 4, 0, 0});
            // mid(0, n) returns the whole list when it is shorter than n, so no length check is
            // needed.
            for (const QString &line : git.statusLines.mid(0, statusLineLimit)) {
                linesColumn->addWidget(elidedText(theme, line, Qt::ElideRight, monoCardFont(10),
                                                  roleColor(ThemeColorRole::muted, 0.8)));
            }
            gitColumn->addWidget(lines);
        }
    }

    // Recent files.
    QVBoxLayout *filesColumn = addSection(u"files"_qs, u"clock.fill"_qs, u"recent files"_qs, ThemeColorRole::accent,
                                          m_data.recentFiles.size(), 6);
    if (m_data.recentFiles.isEmpty()) {
        filesColumn->addWidget(italicNote(theme, u"No recent activity"_qs, roleColor(ThemeColorRole::muted)));
    } else {
        // Only the rows are cut at the limit. The number in the section header comes from the full
        // list, so it can be larger than the number of rows below it.
        for (const WorkspaceFile &file : m_data.recentFiles.mid(0, fileRowLimit)) {
            auto *rowWidget = new QWidget;
            auto *row = rowOf(rowWidget, 6);
            row->addWidget(themedSymbol(theme, u"doc.text"_qs, 10, roleColor(ThemeColorRole::muted)));
            row->addWidget(new CardLabel(theme, file.relativePath, roleColor(ThemeColorRole::text), monoCardFont(11)));
            row->addStretch(1);
            row->addWidget(new CardLabel(theme, file.modifiedAt, roleColor(ThemeColorRole::muted, 0.6), monoCardFont(9)));
            filesColumn->addWidget(rowWidget);
        }
    }

    // Marker comments.
    QVBoxLayout *todoColumn = addSection(u"todos"_qs, u"checklist"_qs, u"actionable items"_qs,
                                         ThemeColorRole::warning, m_data.todos.size(), 6);
    if (m_data.todos.isEmpty()) {
        todoColumn->addWidget(
            italicNote(theme, u"Clean codebase! (No TODOs)"_qs, roleColor(ThemeColorRole::success, 0.7)));
    } else {
        for (const TodoItem &item : m_data.todos.mid(0, todoRowLimit)) {
            auto *button = new RowButton(theme, roleColor(ThemeColorRole::accent, 0.03), 4);
            auto *column = columnOf(button, 2, {4, 2, 4, 2});
            auto *top = new QHBoxLayout;
            top->setSpacing(6);
            // The text is a fixed white, not a theme role, because it sits on the full-strength
            // tag colour in light and dark themes alike.
            top->addWidget(badge(theme, item.tag, CardColor::fixed(Qt::white), roleColor(tagRole(item.tag)),
                                 monoCardFont(8, QFont::Black), {4, 1, 4, 1}, 3));
            top->addWidget(new CardLabel(theme, item.file + u':' + QString::number(item.line),
                                         roleColor(ThemeColorRole::muted), monoCardFont(10, QFont::Bold)));
            top->addStretch(1);
            top->addWidget(
                themedSymbol(theme, u"arrow.up.right.square"_qs, 9, roleColor(ThemeColorRole::muted, 0.4)));
            column->addLayout(top);
            column->addWidget(elidedText(theme, item.snippet, Qt::ElideRight, monoCardFont(11),
                                         roleColor(ThemeColorRole::text, 0.9)));
            // The author is optional, and without one the row has just its two lines.
            if (item.author) {
                auto *authorLine = new QHBoxLayout;
                authorLine->setSpacing(4);
                authorLine->setContentsMargins(0, 1, 0, 0);
                authorLine->addWidget(themedSymbol(theme, u"person.fill"_qs, 8, roleColor(ThemeColorRole::muted, 0.6)));
                authorLine->addWidget(
                    new CardLabel(theme, *item.author, roleColor(ThemeColorRole::muted, 0.8), monoCardFont(9)));
                authorLine->addStretch(1);
                column->addLayout(authorLine);
            }
            // Path and line are copied into the handler, so it does not depend on m_data, which
            // setRecord() may replace. The tab is asked for at the time of the click, and if there
            // is none the click does nothing.
            connect(button, &QAbstractButton::clicked, this, [this, path = item.path, line = item.line] {
                if (TerminalViewModel *tab = m_actions.viewModel())
                    openFile(*tab, path, int(line));
            });
            m_todoRows << button;
            todoColumn->addWidget(button);
        }
    }

    // Command history.
    QVBoxLayout *commandColumn = addSection(u"commands"_qs, u"terminal.fill"_qs, u"command history"_qs,
                                            ThemeColorRole::accent, m_data.recentCommands.size(), 4);
    if (m_data.recentCommands.isEmpty()) {
        commandColumn->addWidget(italicNote(theme, u"No history available"_qs, roleColor(ThemeColorRole::muted)));
    } else {
        for (const QString &command : m_data.recentCommands.mid(0, commandRowLimit)) {
            auto *rowWidget = new QWidget;
            auto *row = rowOf(rowWidget, 6);
            row->addWidget(
                new CardLabel(theme, u">"_qs, roleColor(ThemeColorRole::accent, 0.5), monoCardFont(11, QFont::Bold)));
            // The stretch of 1 gives the command the width left beside the prompt sign, and a
            // longer command is cut at its end.
            row->addWidget(
                elidedText(theme, command, Qt::ElideRight, monoCardFont(11), roleColor(ThemeColorRole::text)), 1);
            commandColumn->addWidget(rowWidget);
        }
    }
    // The content joins the frame only once it is complete, so the visible card does not lay
    // itself out again for each added row.
    if (frame)
        frame->body()->addWidget(m_content);
    refreshLayouts();
}

// findChildren() searches recursively, so layouts nested inside other layouts are reached too.
// invalidate() only drops cached sizes; the new ones are computed when next asked for.
void WorkspaceContextView::refreshLayouts()
{
    // The frame's layouts keep their old size until told: a new content or
    // an opened section must count in the size asked next.
    for (QLayout *layout : findChildren<QLayout *>())
        layout->invalidate();
    // Tells the layout around the card that its size hint may have changed; invalidating the inner
    // layouts deals only with what lies inside.
    updateGeometry();
}

} // namespace Pemrox
