/*
 * Groups a flat list of grep matches by file and shows them in a card as one painted list of
 * header rows and match rows. A record goes through groupByFile or addToGroups into m_groups,
 * rebuildRows flattens those into m_rows, and paintRow and clickRow go from a row number through
 * m_rows back to the group and match. Rows and groups refer to their data by index, so code that
 * remakes or reorders the groups ends a running animation first and rebuilds the rows afterwards.
 * Collapsed groups are remembered by file path instead, so they stay collapsed across regrouping.
 */
#include "views/files/GrepResultsView.h"

#include "views/files/FileCardParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace Pemrox {

namespace {

// Strips tabs and Unicode space separators (the no-break space too) but no line breaks, which
// QString::trimmed would also take. A text of blanks alone gives an empty string: begin reaches
// end, and the second loop stops at once.
QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QFont nameFont() { return cardFont(12, QFont::Medium); }
QFont lineFont() { return monoCardFont(11); }
QFont boldLineFont() { return monoCardFont(11, QFont::Bold); }

// Cleans the path first, so /a//b/../c.txt gives /a. QFileInfo reports "." for a bare file name,
// which becomes an empty string here.
QString folderOf(const QString &path)
{
    const QString folder = QFileInfo(QDir::cleanPath(path)).path();
    return folder == u"." ? QString() : folder;
}

} // namespace

// Needs groups in sorted order and `from` equal to the number of results they already hold: a
// smaller value would list matches twice, a larger one would leave some out. With 5 results
// grouped and 8 now present, `from` is 5 and results 5 to 7 are added.
void addToGroups(QList<GrepFileGroup> &groups, const QList<GrepMatch> &results, qsizetype from)
{
    // Holds positions rather than pointers, since append may move the groups in memory. The
    // positions are good only until the sort below.
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g)
        indexOf.insert(groups[g].filePath, g);
    const qsizetype known = groups.size();
    for (qsizetype i = from; i < results.size(); ++i) {
        const GrepMatch &match = results[i];
        auto it = indexOf.find(match.filePath);
        if (it == indexOf.end()) {
            // The size before the append is the position the new group is about to get.
            it = indexOf.insert(match.filePath, groups.size());
            groups.append({match.fileName, match.filePath, {}, false});
        }
        groups[*it].matches.append(i);
    }
    // Without a new file neither the order nor the sharedName flags can change, as both depend on
    // names and paths alone.
    if (groups.size() == known)
        return;
    // No two groups have the same path: the order is the same however they came.
    const auto before = [](const GrepFileGroup &a, const GrepFileGroup &b) {
        return a.fileName != b.fileName ? a.fileName < b.fileName : a.filePath < b.filePath;
    };
    // Only the new tail needs sorting, then it is merged into the front, which is in order
    // already: names a, d with c, b appended become a, d, b, c and then a, b, c, d.
    std::sort(groups.begin() + known, groups.end(), before);
    std::inplace_merge(groups.begin(), groups.begin() + known, groups.end(), before);
    // Equal names are neighbours after the sort, so looking one group up and down is enough. Old
    // groups are checked too, because a new file can make their name a shared one.
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const bool above = i > 0 && groups[i - 1].fileName == groups[i].fileName;
        const bool below = i + 1 < groups.size() && groups[i + 1].fileName == groups[i].fileName;
        groups[i].sharedName = above || below;
    }
}

QList<GrepFileGroup> groupByFile(const QList<GrepMatch> &results)
{
    QList<GrepFileGroup> groups;
    addToGroups(groups, results, 0);
    return groups;
}

// The list returned is never empty, which paintRow relies on, and its runs joined give the trimmed
// line. "  Foo foobar" with the pattern "foo" gives "Foo" matched, " " plain, "foo" matched and
// "bar" plain.
QList<HighlightRun> highlightedLine(const QString &lineContent, const QString &pattern)
{
    const QString line = trimmedBlanks(lineContent);
    QList<HighlightRun> runs;
    // An empty pattern would be found at every position without moving the cursor on, and the loop
    // would not end.
    if (!pattern.isEmpty()) {
        qsizetype cursor = 0;
        for (qsizetype at = line.indexOf(pattern, 0, Qt::CaseInsensitive); at >= 0;
             at = line.indexOf(pattern, cursor, Qt::CaseInsensitive)) {
            if (at > cursor)
                runs.append({line.mid(cursor, at - cursor), false});
            runs.append({line.mid(at, pattern.size()), true});
            // The search goes on behind the match, so matches do not overlap: "aa" in "aaa" gives
            // "aa" matched and "a" plain.
            cursor = at + pattern.size();
        }
        if (!runs.isEmpty() && cursor < line.size())
            runs.append({line.mid(cursor), false});
    }
    if (runs.isEmpty())
        runs.append({line, false});
    return runs;
}

// grep exits with 1 when no line matched, which is a warning here and not a failure. Other nonzero
// codes, negative ones included, count as errors.
ThemeColorRole GrepResultsView::exitRole(qint32 exitCode)
{
    if (exitCode == 0)
        return ThemeColorRole::success;
    if (exitCode == 1)
        return ThemeColorRole::warning;
    return ThemeColorRole::error;
}

GrepResultsView::GrepResultsView(const GrepResultData &data, CardActions &actions, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_actions(actions)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ThemeManager &theme = actions.themeManager();
    CardFrame *frame = CardFrame::fill(this, theme);

    m_list = new LazyListView(theme);
    m_list->setRowHeight(rowHeight);
    // Whole rows only: 350 / 24 is 14 in integer division, so the list shows at most 336 pixels of
    // rows.
    m_list->setMaximumVisibleRows(maximumListHeight / rowHeight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        paintRow(painter, row, rect, state.hovered);
    });
    // rowClicked carries only the row number, so the filter notes where the press was. It sits on
    // the viewport because that is where a scroll area gets its mouse events.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &LazyListView::rowClicked, this, [this](qsizetype row) {
        // Only x is compared, so any row's rectangle will do and this one starts at 0. In a
        // viewport 400 wide the button covers x 376 to 386, and the 6 pixels added on both sides
        // take presses from 370 to 392.
        const QRect rowRect(0, 0, m_list->viewport()->width(), rowHeight);
        const QRect open = openButtonRect(rowRect).adjusted(-6, 0, 6, 0);
        clickRow(row, m_pressX >= open.left() && m_pressX <= open.right());
    });
    frame->body()->addWidget(m_list);

    m_emptyState = new QWidget;
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 24, 0, 24);
    empty->setSpacing(8);
    empty->addWidget(themedSymbol(theme, u"magnifyingglass"_qs, 32, CardColor::role(ThemeColorRole::muted)), 0,
                     Qt::AlignHCenter);
    empty->addWidget(new CardLabel(theme, u"No matches found"_qs, CardColor::role(ThemeColorRole::muted), cardFont(13)),
                     0, Qt::AlignHCenter);
    m_emptyState->setObjectName(u"emptyState"_qs);
    frame->body()->addWidget(m_emptyState);

    // Comes last: it looks up the frame among the children and uses the list and the empty state
    // made above.
    applyData();
}

GrepResultsView::~GrepResultsView()
{
    // The hide that closing sends must not step a group of a card half gone.
    delete m_transition;
}

// An equal record leaves the header and footer widgets alone. m_collapsed is not cleared, so a
// file that was folded stays folded when the new record has it too.
void GrepResultsView::setRecord(const GrepResultData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    applyData();
}

// Adds to the groups only when results were appended and nothing else differs; a change in the
// other fields compared takes the full way through setRecord. The earlier results must be the same
// as before, as they are not compared here: growing from 40 to 55 groups only results 40 to 54.
void GrepResultsView::setGrownRecord(const GrepResultData &data)
{
    const qsizetype from = m_data.results.size();
    if (data.results.size() < from || data.command != m_data.command || data.pattern != m_data.pattern
        || data.totalMatches != m_data.totalMatches || data.searchedFiles != m_data.searchedFiles
        || data.exitCode != m_data.exitCode)
        return setRecord(data);
    if (data.results.size() == from)
        return;
    finishAnimation(); // groups may move
    m_data = data;
    addToGroups(m_groups, m_data.results, from);
    // New matches can land in the middle of the list, and a new file can shift the index of the
    // groups after it, so the rows are made anew rather than extended.
    rebuildRows();
    // The card may have had no results until now. There is at least one here, so the list takes
    // the place of the empty state.
    m_list->setVisible(true);
    m_emptyState->setVisible(false);
}

void GrepResultsView::applyData()
{
    finishAnimation(); // the groups are made anew
    ThemeManager &theme = m_actions.themeManager();
    auto *frame = findChild<CardFrame *>();
    m_groups = groupByFile(m_data.results);

    // Header: symbol, "grep", the pattern badge, the counts.
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->addWidget(themedSymbol(theme, u"magnifyingglass"_qs, 14, CardColor::role(ThemeColorRole::accent)));
    headerRow->addWidget(
        new CardLabel(theme, u"grep"_qs, CardColor::role(ThemeColorRole::text), cardFont(13, QFont::DemiBold)));
    {
        const CardColor fill = CardColor::role(ThemeColorRole::accent, 0.15);
        // The QPointer turns null when the theme manager is destroyed, and the badge then paints
        // nothing instead of reading a dead object.
        auto *badge = new PaintedBox([themePointer = QPointer<ThemeManager>(&theme), fill](QPainter &painter,
                                                                                           const QRectF &rect) {
            if (themePointer)
                paintContinuousBox(painter, rect, 4, fill.resolve(*themePointer), Qt::transparent);
        });
        // The box resolves its colour on each paint, so a repaint is all a theme change needs.
        connect(&theme, &ThemeManager::appearanceChanged, badge, qOverload<>(&QWidget::update));
        auto *badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(8, 2, 8, 2);
        badgeRow->addWidget(new CardLabel(theme, m_data.pattern, CardColor::role(ThemeColorRole::accent),
                                          monoCardFont(11, QFont::Medium)));
        headerRow->addWidget(badge);
    }
    headerRow->addStretch(1);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(12);
    const auto addCount = [&](const QString &symbol, const QString &text) {
        auto *row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(themedSymbol(theme, symbol, 11, CardColor::role(ThemeColorRole::muted)));
        row->addWidget(new CardLabel(theme, text, CardColor::role(ThemeColorRole::muted), cardFont(11)));
        counts->addLayout(row);
    };
    addCount(u"text.badge.checkmark"_qs, QString::number(m_data.totalMatches) + u" matches"_qs);
    addCount(u"doc.text"_qs, QString::number(m_data.searchedFiles) + u" files"_qs);
    headerRow->addLayout(counts);
    if (frame)
        frame->setHeader(header);
    m_header = header;

    // Empty state's pattern line.
    if (auto *old = m_emptyState->findChild<CardLabel *>(u"patternLine"_qs))
        delete old;
    QFont patternFont = monoCardFont(11);
    auto *patternLine = new CardLabel(theme, u"Pattern: "_qs + m_data.pattern,
                                      CardColor::role(ThemeColorRole::muted, 0.7), patternFont);
    // The lookup above finds the line by this name when the next record comes. Without it the old
    // lines would pile up.
    patternLine->setObjectName(u"patternLine"_qs);
    // The cast relies on the constructor giving m_emptyState a QVBoxLayout.
    static_cast<QVBoxLayout *>(m_emptyState->layout())->addWidget(patternLine, 0, Qt::AlignHCenter);

    // Footer: the key badge, "Open file", the exit status.
    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 8, 12, 8);
    footerRow->addWidget(keyBadgeRow(theme, {{u"Click"_qs, u"Open file"_qs}}, 6));
    footerRow->addStretch(1);
    auto *dot = new PaintedBox([themePointer = QPointer<ThemeManager>(&theme),
                                color = CardColor::role(exitRole(m_data.exitCode))](QPainter &painter, const QRectF &rect) {
        if (!themePointer)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color.resolve(*themePointer));
        painter.drawEllipse(rect);
    });
    dot->setObjectName(u"exitDot"_qs);
    dot->setFixedSize(6, 6);
    connect(&theme, &ThemeManager::appearanceChanged, dot, qOverload<>(&QWidget::update));
    auto *exitRow = new QHBoxLayout;
    exitRow->setSpacing(4);
    exitRow->addWidget(dot);
    exitRow->addWidget(new CardLabel(theme, u"exit "_qs + QString::number(m_data.exitCode),
                                     CardColor::role(ThemeColorRole::muted), monoCardFont(10)));
    footerRow->addLayout(exitRow);
    if (frame)
        frame->setFooter(footer);
    m_footer = footer;

    rebuildRows();
    m_list->setVisible(!m_data.results.isEmpty());
    m_emptyState->setVisible(m_data.results.isEmpty());
}

// Two groups of 3 and 2 matches with the second collapsed give 5 rows: a header, three matches, a
// header. Calls are needed after each change to m_groups, m_collapsed or m_animatedGroup.
void GrepResultsView::rebuildRows()
{
    m_rows.clear();
    m_rows.reserve(m_data.results.size() + m_groups.size());
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        m_rows.append({g, -1});
        // The moving group is listed even when m_collapsed already has it, so that its rows are
        // there to shrink. The first row is taken after the header was appended and so is the
        // group's first match row.
        if (g == m_animatedGroup)
            m_animatedFirstRow = m_rows.size();
        else if (m_collapsed.contains(m_groups[g].filePath))
            continue;
        for (qsizetype match : std::as_const(m_groups[g].matches))
            m_rows.append({g, match});
    }
    m_list->setRowCount(m_rows.size());
    m_list->viewport()->update();
    updateGeometry();
}

// Only notes the x and passes the event on, so the list still handles the press.
bool GrepResultsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress)
        m_pressX = static_cast<QMouseEvent *>(event)->position().toPoint().x();
    return RecordCard::eventFilter(watched, event);
}

// While a group is still moving this already gives the state it moves to, since toggleGroup
// changes m_collapsed first. An index out of range counts as not expanded.
bool GrepResultsView::isExpanded(qsizetype group) const
{
    return group >= 0 && group < m_groups.size() && !m_collapsed.contains(m_groups[group].filePath);
}

void GrepResultsView::toggleGroup(qsizetype group)
{
    if (group < 0 || group >= m_groups.size())
        return;
    if (m_animatedGroup != group)
        finishAnimation(); // one group moves at a time
    const QString &key = m_groups[group].filePath;
    // remove returns true when the path was in the set, meaning the group was collapsed and now
    // opens.
    const bool open = m_collapsed.remove(key);
    if (!open)
        m_collapsed.insert(key);
    if (m_transition) { // the same group turns back from where it stands
        m_transition->setOpen(open);
        return;
    }
    // Set before rebuildRows, which needs it to list the group's rows and to find
    // m_animatedFirstRow.
    m_animatedGroup = group;
    rebuildRows();
    // Starts in the old state, and setOpen then moves it to the new one. The pointer is stored
    // before that call because stepGroupAnimation returns at once while it is null.
    m_transition = new RevealTransition(m_list, !open, [this] { stepGroupAnimation(); });
    m_transition->setOpen(open);
}

bool GrepResultsView::isAnimating() const
{
    return m_transition && m_transition->isAnimating();
}

void GrepResultsView::finishAnimation()
{
    if (m_transition)
        m_transition->finish();
}

void GrepResultsView::stepGroupAnimation()
{
    if (!m_transition || m_animatedGroup < 0)
        return;
    if (m_transition->isAnimating()) {
        const qsizetype count = m_groups[m_animatedGroup].matches.size();
        // The rows together take their full height times the fraction: 10 matches at 0.25 get 0.25
        // * 10 * 24 = 60 pixels.
        m_list->setSqueezedRows(m_animatedFirstRow, count,
                                int(std::lround(m_transition->fraction() * double(count) * rowHeight)));
        updateGeometry();
        return;
    }
    // This runs from the transition's own callback, so deleting it directly would destroy it while
    // its code is still on the stack.
    m_transition->deleteLater();
    m_transition = nullptr;
    // Cleared before rebuildRows, which then leaves out the rows of a group that has closed.
    m_animatedGroup = -1;
    m_list->setSqueezedRows(0, 0, 0);
    rebuildRows();
}

void GrepResultsView::clickRow(qsizetype row, bool onOpenButton)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const Row &entry = m_rows[row];
    if (entry.match < 0 && !onOpenButton) {
        // toggleGroup can rebuild m_rows, which leaves `entry` dangling, so nothing may read it
        // after this call.
        toggleGroup(entry.group);
        return;
    }
    m_actions.openFile(m_groups[entry.group].filePath);
}

// For a shared name the text is like "main.cpp /a/src (3)". The group index is not checked and
// must be in range.
QString GrepResultsView::groupHeaderText(qsizetype group) const
{
    const GrepFileGroup &g = m_groups[group];
    QString text = g.fileName;
    if (g.sharedName)
        text += u' ' + folderOf(g.filePath);
    return text + u" ("_qs + QString::number(g.matches.size()) + u')';
}

bool GrepResultsView::showsEmptyState() const
{
    // isVisible would also be false while the card itself is not on screen; isHidden depends on
    // this widget's own state.
    return !m_emptyState->isHidden();
}

// Used for both painting and the hit test in the constructor, so the drawn button and the
// clickable one stay together.
QRect GrepResultsView::openButtonRect(const QRect &rowRect) const
{
    return QRect(rowRect.right() - 12 - 11, rowRect.center().y() - 5, 11, 11);
}

void GrepResultsView::paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool hovered) const
{
    const ThemeManager &theme = m_actions.themeManager();
    const Row &entry = m_rows[row];
    const GrepFileGroup &group = m_groups[entry.group];
    const QRect inner = rect.adjusted(12, 0, -12, 0);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor muted = CardColor::role(ThemeColorRole::muted).resolve(theme);
    if (entry.match < 0) {
        painter.fillRect(rect, QColor(0, 0, 0, 38));
        const bool expanded = !m_collapsed.contains(group.filePath);
        painter.drawPixmap(inner.left() + 3, rect.center().y() - 5,
                           cachedSymbol(expanded ? u"chevron.down"_qs : u"chevron.right"_qs, muted, 10, dpr));
        int x = inner.left() + 16 + 6;
        painter.drawPixmap(x, rect.center().y() - 6,
                           cachedSymbol(u"doc.text"_qs, CardColor::role(ThemeColorRole::accent).resolve(theme), 12, dpr));
        x += 12 + 6;
        const QRect open = openButtonRect(rect);
        const int right = open.left() - 6;
        // Each text takes what room is left and moves x behind itself plus a gap of 6, so the file
        // name comes first and the folder and count are shortened or dropped when space runs out.
        const auto drawText = [&](const QString &text, const QFont &font, const QColor &color) {
            if (x >= right)
                return;
            painter.setFont(font);
            painter.setPen(color);
            const QFontMetrics metrics(font);
            const QString shown = metrics.elidedText(text, Qt::ElideMiddle, right - x);
            painter.drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
            x += metrics.horizontalAdvance(shown) + 6;
        };
        drawText(group.fileName, nameFont(), CardColor::role(ThemeColorRole::text).resolve(theme));
        if (group.sharedName)
            drawText(folderOf(group.filePath), cardFont(11), CardColor::role(ThemeColorRole::muted, 0.7).resolve(theme));
        drawText(u'(' + QString::number(group.matches.size()) + u')', cardFont(11), muted);
        painter.drawPixmap(open.topLeft(), cachedSymbol(u"arrow.up.right.square"_qs,
                                                        CardColor::role(ThemeColorRole::accent).resolve(theme), 11, dpr));
        return;
    }
    if (hovered)
        painter.fillRect(rect, QColor(255, 255, 255, 13));
    const GrepMatch &match = m_data.results[entry.match];
    painter.setFont(lineFont());
    painter.setPen(CardColor::role(ThemeColorRole::accent).resolve(theme));
    const QRect numberRect(inner.left(), rect.top(), 40, rect.height());
    painter.drawText(numberRect, Qt::AlignVCenter | Qt::AlignRight, QString::number(match.lineNumber));
    // QRect::right is the last pixel inside, hence the + 1: a number column from 12 to 51 puts the
    // text at 60.
    int x = numberRect.right() + 1 + 8;
    const int right = inner.right();
    const QList<HighlightRun> runs = highlightedLine(match.lineContent, m_data.pattern);
    // A single run can still be a match, when the pattern is the whole line. Plain text is dimmed
    // only beside a match; a line without a literal occurrence keeps full strength.
    const bool anyMatch = runs.size() > 1 || runs.first().matched;
    const QColor plain = CardColor::role(ThemeColorRole::text, anyMatch ? 0.8 : 1.0).resolve(theme);
    const QColor accent = CardColor::role(ThemeColorRole::accent).resolve(theme);
    for (const HighlightRun &run : runs) {
        if (x >= right)
            break;
        // Each run is measured in the font it is drawn with, as x for the next run depends on that
        // width.
        const QFont font = run.matched ? boldLineFont() : lineFont();
        const QFontMetrics metrics(font);
        QString text = run.text;
        // Done after the split into runs, so a pattern with a tab in it is still found.
        text.replace(u'\t', u' ');
        int width = metrics.horizontalAdvance(text);
        if (x + width > right) {
            text = metrics.elidedText(text, Qt::ElideRight, right - x);
            width = metrics.horizontalAdvance(text);
        }
        painter.setFont(font);
        painter.setPen(run.matched ? accent : plain);
        painter.drawText(QRect(x, rect.top(), width + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += width;
    }
}

} // namespace Pemrox
