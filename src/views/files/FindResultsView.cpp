/*
 * Draws the results of a file search as a card with a scrolling list, grouped under folder headers
 * when they span more than one folder. Grouping works on indices: FindResultGroups keeps an order
 * of result positions and the start of each group in it, while the items stay in the record's
 * list. A new record is grouped from scratch, a grown one has just its added results merged in,
 * and both paths end in applyRows. Painting and clicks then go through rowAt, which turns a list
 * row into a header or a result. The groups and m_data.results must therefore change together,
 * groups before rows.
 */
#include "views/files/FindResultsView.h"

#include "platform/Formatters.h"
#include "views/files/FileCardParts.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QDir>
#include <QHBoxLayout>
#include <QMap>
#include <QPainter>

#include <numeric>

namespace Pemrox {

// Gives the folder that holds a path, as plain text work without touching the disk. "/a/b.txt"
// gives "/a", "/etc" gives "/", and a bare "b.txt" gives an empty string.
QString folderKey(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return u"/"_qs;
    // A trailing slash names the folder itself: "/a/b/" is inside "/a".
    if (slash == path.size() - 1)
        return folderKey(path.left(slash));
    return path.left(slash);
}

// Shortens a folder under home to a tilde form: with home /home/ann, "/home/ann/src" becomes
// "~/src" and home itself "~". The index at home.size() is in range because equality was tested
// first, so a folder that starts with home is longer than it. A home of "/" is left out, or the
// root folder would show as "~".
QString displayFolder(const QString &folder, const QString &home)
{
    // Only whole components: /home/ann2 is not under /home/ann.
    if (!home.isEmpty() && home != u"/"_qs
        && (folder == home || (folder.startsWith(home) && folder.at(home.size()) == u'/')))
        return u'~' + folder.mid(home.size());
    return folder;
}

namespace {

// "./" and "//" from a relative find line are left out of the folder.
QString folderOf(const FindResultItem &item)
{
    return folderKey(QDir::cleanPath(item.path));
}

} // namespace

// The positions in the results list that belong to group g, as a view into m_order. A group ends
// where the next one starts, and the last one ends with m_order: with starts 0, 3 and five
// results, group 1 covers places 3 and 4. The span is good until the next add, which replaces
// m_order.
std::span<const quint32> FindResultGroups::results(qsizetype g) const
{
    const size_t first = m_starts[size_t(g)];
    const size_t end = size_t(g) + 1 < m_starts.size() ? m_starts[size_t(g) + 1] : m_order.size();
    return std::span<const quint32>(m_order).subspan(first, end - first);
}

// The folder name is not stored but worked out from the group's first result, so the list passed
// in must be the one the groups were built from.
QString FindResultGroups::folder(const QList<FindResultItem> &results, qsizetype g) const
{
    return folderOf(results.at(m_order[m_starts[size_t(g)]]));
}

// Merges the results from index from onward into the groups, leaving earlier ones in place within
// their group. Say /a holds 0 and 2 and /c holds 1, then 3 arrives in /b and 4 in /a: the order
// becomes 0, 2, 4, 3, 1 with starts 0, 3, 4. The results before from must already be grouped, and
// their positions must not have changed.
void FindResultGroups::add(const QList<FindResultItem> &results, qsizetype from)
{
    if (from >= results.size())
        return;
    // Groups are numbered here the known ones first, then the new ones as met.
    const qsizetype known = size();
    std::vector<QString> folders;
    folders.reserve(size_t(known));
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(known);
    for (qsizetype g = 0; g < known; ++g) {
        folders.push_back(folder(results, g));
        indexOf.insert(folders.back(), g);
    }
    // Entry i - from holds the group number of result i, so the folder of a new result is worked
    // out once.
    std::vector<qsizetype> groupOf;
    groupOf.reserve(size_t(results.size() - from));
    for (qsizetype i = from; i < results.size(); ++i) {
        QString key = folderOf(results[i]);
        auto it = indexOf.constFind(key);
        if (it == indexOf.cend()) {
            // The number given is the folder's coming position in folders, so the insert has to
            // come before the push_back. The key is copied here and may be moved on the next line.
            it = indexOf.insert(key, qsizetype(folders.size()));
            folders.push_back(std::move(key));
        }
        groupOf.push_back(*it);
    }
    // The new groups sorted, then merged with the known ones (sorted already).
    std::vector<qsizetype> order(folders.size());
    // Holds group numbers in display order. The numbers themselves stay as they are, since
    // groupOf, counts and next are indexed by them.
    std::iota(order.begin(), order.end(), 0);
    const auto before = [&](qsizetype a, qsizetype b) { return folders[size_t(a)] < folders[size_t(b)]; };
    std::sort(order.begin() + known, order.end(), before);
    // Both halves must be sorted by the same comparison for this merge. Folder names are unique
    // here, so no ties arise.
    std::inplace_merge(order.begin(), order.begin() + known, order.end(), before);

    std::vector<quint32> counts(folders.size(), 0);
    for (qsizetype g = 0; g < known; ++g)
        counts[size_t(g)] = quint32(this->results(g).size());
    for (const qsizetype g : groupOf)
        ++counts[size_t(g)];
    std::vector<quint32> starts(folders.size());
    std::vector<quint32> next(folders.size()); // where each group's next new result goes
    std::vector<quint32> merged(m_order.size() + groupOf.size());
    // Running offset into merged. Each group takes its old and new count together, which leaves a
    // gap after the old results for the new ones.
    quint32 place = 0;
    for (size_t shown = 0; shown < order.size(); ++shown) {
        const qsizetype g = order[shown];
        starts[shown] = place;
        if (g < known) {
            const std::span<const quint32> old = this->results(g);
            std::copy(old.begin(), old.end(), merged.begin() + place);
        }
        // New results go right behind the group's old ones; a new group has none, so it begins at
        // place.
        next[size_t(g)] = place + (g < known ? quint32(this->results(g).size()) : 0);
        place += counts[size_t(g)];
    }
    // Going upward through the results keeps the indices within a group ascending, so files show
    // in the order they were found.
    for (qsizetype i = from; i < results.size(); ++i)
        merged[next[size_t(groupOf[size_t(i - from)])]++] = quint32(i);
    // Replaced last, because results(g) above still reads the old m_order and m_starts.
    m_order = std::move(merged);
    m_starts = std::move(starts);
}

FindResultGroups groupByFolder(const QList<FindResultItem> &results)
{
    FindResultGroups groups;
    groups.add(results, 0);
    return groups;
}

// Picks a symbol and an optional colour for a result. Folders are settled before the extension, so
// a folder named "x.py" still gets the folder symbol. No colour means the caller chooses: paintRow
// uses the accent colour for folders and the muted one for files.
std::pair<QString, std::optional<QColor>> findResultIcon(const FindResultItem &item)
{
    if (item.isDirectory)
        return {u"folder.fill"_qs, std::nullopt};
    struct Entry
    {
        std::initializer_list<const char16_t *> extensions;
        const char16_t *symbol;
        std::optional<QColor> color;
    };
    static const Entry table[] = {
        {{u"swift"}, u"swift", SystemColor::orange},
        {{u"py"}, u"text.page", SystemColor::blue},
        {{u"js", u"jsx", u"ts", u"tsx"}, u"text.page", SystemColor::yellow},
        {{u"json"}, u"curlybraces", SystemColor::yellow},
        {{u"md", u"markdown"}, u"doc.richtext", SystemColor::blue},
        {{u"txt"}, u"doc.text", std::nullopt},
        {{u"html", u"htm"}, u"globe", SystemColor::orange},
        {{u"css", u"scss"}, u"paintbrush", SystemColor::pink},
        {{u"sh", u"bash", u"zsh"}, u"terminal", SystemColor::green},
        {{u"yaml", u"yml"}, u"list.bullet.indent", SystemColor::yellow},
        {{u"png", u"jpg", u"jpeg", u"gif", u"svg"}, u"photo", SystemColor::pink},
        {{u"mp3", u"wav", u"m4a"}, u"music.note", SystemColor::purple},
        {{u"mp4", u"mov", u"avi"}, u"film", SystemColor::red},
        {{u"zip", u"tar", u"gz"}, u"archivebox", SystemColor::orange},
    };
    const QString extension = lowerExtension(item.name);
    for (const Entry &entry : table) {
        for (const char16_t *e : entry.extensions) {
            // The match is exact, so table entries must be written in lower case and without the
            // dot.
            if (extension == QStringView(e))
                return {QString::fromUtf16(entry.symbol), entry.color};
        }
    }
    return {u"doc"_qs, std::nullopt};
}

namespace {

// Shared by the row height, the eliding and the drawing of names, so that the measured and the
// painted text agree.
QFont nameFont() { return monoCardFont(12); }
QFont groupFont() { return monoCardFont(10, QFont::Medium); }

} // namespace

FindResultsView::FindResultsView(const FindResultData &data, CardActions &actions, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_actions(actions)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ThemeManager &theme = actions.themeManager();
    CardFrameStyle style;
    style.outline = CardColor::role(ThemeColorRole::secondary, 0.3);
    style.headerBand = CardColor::role(ThemeColorRole::secondary, 0.1);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->addWidget(themedSymbol(theme, u"magnifyingglass"_qs, 14, CardColor::role(ThemeColorRole::secondary), header));
    headerRow->addWidget(new CardLabel(theme, u"Find Results"_qs, CardColor::role(ThemeColorRole::text),
                                       cardFont(13, QFont::DemiBold), header));
    headerRow->addStretch();
    // The label comes in as a reference to a pointer, so the call fills the member that applyRows
    // later writes to, while the returned widget is the icon and label together, which can be
    // hidden as one.
    const auto countLabel = [&](const QString &symbol, CardLabel *&label) {
        auto *group = new QWidget(header);
        auto *layout = new QHBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(themedSymbol(theme, symbol, 11, CardColor::role(ThemeColorRole::muted), group));
        label = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11), group);
        layout->addWidget(label);
        return group;
    };
    auto *counts = new QHBoxLayout;
    counts->setSpacing(12);
    counts->addWidget(countLabel(u"doc.on.doc"_qs, m_totalLabel));
    m_folderCountGroup = countLabel(u"folder"_qs, m_folderCountLabel);
    counts->addWidget(m_folderCountGroup);
    headerRow->addLayout(counts);
    frame->setHeader(header);

    m_list = new LazyListView(theme);
    // The taller of text and a 16 pixel minimum, plus 12 pixels of padding. Headers and results
    // share this one height.
    m_list->setRowHeight(std::max(QFontMetrics(nameFont()).height(), 16) + 12);
    // Integer division rounds down to whole rows, so the list stays within maximumBodyHeight.
    m_list->setMaximumVisibleRows(maximumBodyHeight / m_list->rowHeight());
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        paintRow(painter, row, rect, state.hovered);
    });
    connect(m_list, &LazyListView::rowClicked, this, [this](qsizetype row) {
        // A header row has result -1 and is ignored here and on activation. The range test comes
        // first because rowAt expects a row that exists.
        if (row >= 0 && row < rowCount() && rowAt(row).result >= 0)
            selectItem(m_data.results.at(rowAt(row).result));
    });
    connect(m_list, &LazyListView::rowActivated, this, [this](qsizetype row) {
        if (row >= 0 && row < rowCount() && rowAt(row).result >= 0)
            openItem(m_data.results.at(rowAt(row).result));
    });
    frame->body()->addWidget(m_list);

    m_emptyState = new QWidget;
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 24, 0, 24);
    empty->setSpacing(8);
    empty->addWidget(themedSymbol(theme, u"magnifyingglass"_qs, 32, CardColor::role(ThemeColorRole::muted), m_emptyState),
                     0, Qt::AlignHCenter);
    empty->addWidget(new CardLabel(theme, u"No results found"_qs, CardColor::role(ThemeColorRole::muted), cardFont(13),
                                   m_emptyState),
                     0, Qt::AlignHCenter);
    frame->body()->addWidget(m_emptyState);

    auto *footer = new QWidget;
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 8, 12, 8);
    footerRow->setSpacing(16);
    m_command = new ElidedLabel({}, Qt::ElideMiddle, footer);
    m_command->setFont(monoCardFont(10));
    const auto colorCommand = [this, &theme] {
        QPalette palette = m_command->palette();
        palette.setColor(QPalette::WindowText, CardColor::role(ThemeColorRole::muted).resolve(theme));
        m_command->setPalette(palette);
    };
    colorCommand();
    // The palette holds a resolved colour, so it has to be set again when the appearance changes.
    // With m_command as the context, the connection ends when the label is destroyed.
    connect(&theme, &ThemeManager::appearanceChanged, m_command, colorCommand);
    footerRow->addWidget(m_command, 1);
    footerRow->addWidget(keyBadgeRow(theme, {{u"Double-click"_qs, u"Open"_qs}}, 4, footer));
    frame->setFooter(footer);

    applyData();
}

void FindResultsView::setRecord(const FindResultData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    applyData();
}

// Takes a record that extends the present one without regrouping what is already there. A shorter
// list or a different command, search path or total falls back to setRecord. The earlier results
// are not compared, so the caller must pass a list that begins with the same ones.
void FindResultsView::setGrownRecord(const FindResultData &data)
{
    const qsizetype from = m_data.results.size();
    if (data.results.size() < from || data.command != m_data.command || data.searchPath != m_data.searchPath
        || data.totalCount != m_data.totalCount)
        return setRecord(data);
    if (data.results.size() == from)
        return;
    m_data = data;
    // Needs m_data to be the new record already, since add also reads the folders of the known
    // groups from it.
    m_groups.add(m_data.results, from);
    applyRows();
}

void FindResultsView::applyData()
{
    m_groups = groupByFolder(m_data.results);
    applyRows();
}

// Headers take rows from two groups on: 10 results in 3 folders make 13 rows, in 1 folder 10.
qsizetype FindResultsView::rowCount() const
{
    return m_data.results.size() + (m_groups.size() > 1 ? m_groups.size() : 0);
}

// Finds what a list row shows, with result -1 for a header. With starts 0 and 3, the headers sit
// on rows 0 and 4. Row 5 lands in group 1 at offset 1, which is place 3 + 1 - 1 = 3 in the order.
// The row must be below rowCount().
FindResultsView::Row FindResultsView::rowAt(qsizetype row) const
{
    if (m_groups.size() < 2)
        return {0, m_groups.resultAt(row)};
    // Group g's header is row start(g) + g, its results the rows after it.
    qsizetype low = 0;
    qsizetype high = m_groups.size();
    // Binary search for the last group whose header is at or above the row. Group low always meets
    // that, as the header of group 0 is row 0.
    while (high - low > 1) {
        const qsizetype middle = (low + high) / 2;
        (m_groups.start(middle) + middle <= row ? low : high) = middle;
    }
    const qsizetype offset = row - (m_groups.start(low) + low);
    return offset == 0 ? Row{low, -1} : Row{low, m_groups.resultAt(m_groups.start(low) + offset - 1)};
}

// Brings the labels and the list in line with m_data and m_groups, which must both be up to date.
// The total shown is the record's own totalCount, not the length of its results.
void FindResultsView::applyRows()
{
    m_totalLabel->setText(QString::number(m_data.totalCount) + u" items"_qs);
    m_folderCountLabel->setText(QString::number(m_groups.size()) + u" dirs"_qs);
    m_folderCountGroup->setVisible(m_groups.size() > 1);
    m_command->setText(m_data.command);
    m_list->setRowCount(rowCount());
    m_list->setVisible(!m_data.results.isEmpty());
    m_emptyState->setVisible(m_data.results.isEmpty());
    // The selection is an index, so one beyond a shorter list goes back to the first result.
    if (m_selected >= m_data.results.size())
        m_selected = 0;
}

// Selects by id, the first match winning. An item that is not in the record leaves the selection
// as it was.
void FindResultsView::selectItem(const FindResultItem &item)
{
    for (qsizetype i = 0; i < m_data.results.size(); ++i) {
        if (m_data.results.at(i).id == item.id) {
            m_selected = i;
            m_list->viewport()->update();
            return;
        }
    }
}

void FindResultsView::openItem(const FindResultItem &item)
{
    if (item.isDirectory)
        m_actions.listFolder(item.path);
    else
        m_actions.openFile(item.path);
}

// Paints one row straight from the record, without a widget per row. The selection is compared by
// result index rather than by row, so it stays on its item when new headers shift the rows.
void FindResultsView::paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool hovered) const
{
    const ThemeManager &theme = m_actions.themeManager();
    const Row entry = rowAt(row);
    const QRect inner = rect.adjusted(12, 0, -12, 0);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (entry.result < 0) {

        painter.fillRect(rect, QColor(0, 0, 0, 51));
        painter.drawPixmap(inner.left(), rect.center().y() - 4,
                           cachedSymbol(u"folder.fill"_qs, CardColor::role(ThemeColorRole::accent).resolve(theme), 10, dpr));
        int x = inner.left() + 16;
        const QString path = displayFolder(m_groups.folder(m_data.results, entry.group), QDir::homePath());
        painter.setFont(groupFont());
        painter.setPen(CardColor::role(ThemeColorRole::muted).resolve(theme));
        const QFontMetrics metrics(groupFont());
        const QString count = u"(%1)"_qs.arg(m_groups.results(entry.group).size());
        const int countWidth = QFontMetrics(monoCardFont(10)).horizontalAdvance(count);
        // The width of the count and a 6 pixel gap are set aside first, so a long path loses its
        // middle rather than pushing the count out of the row.
        const QString shown = metrics.elidedText(path, Qt::ElideMiddle, inner.right() - x - countWidth - 6);
        painter.drawText(QRect(x, rect.top(), inner.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        x += metrics.horizontalAdvance(shown) + 6;
        painter.setFont(monoCardFont(10));
        painter.setPen(CardColor::role(ThemeColorRole::muted, 0.7).resolve(theme));
        painter.drawText(QRect(x, rect.top(), inner.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, count);
        return;
    }
    const FindResultItem &item = m_data.results[entry.result];
    if (entry.result == m_selected)
        painter.fillRect(rect, CardColor::role(ThemeColorRole::secondary, 0.2).resolve(theme));
    else if (hovered)
        painter.fillRect(rect, QColor(255, 255, 255, 13));
    const auto [symbol, color] = findResultIcon(item);
    const QColor iconColor = item.isDirectory ? CardColor::role(ThemeColorRole::accent).resolve(theme)
                                              : color.value_or(CardColor::role(ThemeColorRole::muted).resolve(theme));
    painter.drawPixmap(inner.left() + 3, rect.center().y() - 6, cachedSymbol(symbol, iconColor, 14, dpr));
    // The right edge left for the name. A file's size is drawn first and moves it inward, so the
    // name is elided before it reaches the size; folders show no size and keep the full width.
    int right = inner.right();
    if (!item.isDirectory) {
        const QString size = formatFileSize(item.size);
        painter.setFont(monoCardFont(11));
        painter.setPen(CardColor::role(ThemeColorRole::muted).resolve(theme));
        const int width = QFontMetrics(monoCardFont(11)).horizontalAdvance(size);
        painter.drawText(QRect(right - width, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignRight, size);
        right -= width + 10;
    }
    const int x = inner.left() + 30;
    painter.setFont(nameFont());
    painter.setPen(CardColor::role(ThemeColorRole::text).resolve(theme));
    painter.drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(nameFont()).elidedText(item.name, Qt::ElideRight, right - x));
}

QStringList FindResultsView::headerTexts() const
{
    QStringList texts{u"Find Results"_qs, m_totalLabel->text()};
    // isHidden tells whether the group itself was hidden, so the answer also holds while the card
    // is not on screen, where isVisible would be false.
    if (!m_folderCountGroup->isHidden())
        texts << m_folderCountLabel->text();
    return texts;
}

// The header lines as painted, but with the path in full. Empty below two groups, when the list
// has no header rows.
QStringList FindResultsView::groupHeaderTexts() const
{
    QStringList texts;
    if (m_groups.size() < 2)
        return texts;
    for (qsizetype g = 0; g < m_groups.size(); ++g)
        texts << displayFolder(m_groups.folder(m_data.results, g), QDir::homePath())
                     + u" (%1)"_qs.arg(m_groups.results(g).size());
    return texts;
}

QString FindResultsView::footerCommand() const
{
    return m_command->text();
}

bool FindResultsView::showsEmptyState() const
{
    return !m_emptyState->isHidden();
}

} // namespace Pemrox
