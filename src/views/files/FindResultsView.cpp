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

namespace Pemrox {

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

QString displayFolder(const QString &folder, const QString &home)
{
    // Only whole components: /home/ann2 is not under /home/ann.
    if (!home.isEmpty() && home != u"/"_qs
        && (folder == home || (folder.startsWith(home) && folder.at(home.size()) == u'/')))
        return u'~' + folder.mid(home.size());
    return folder;
}

void addToFolderGroups(QList<FindResultGroup> &groups, const QList<FindResultItem> &results, qsizetype from)
{
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(groups.size());
    for (qsizetype g = 0; g < groups.size(); ++g)
        indexOf.insert(groups[g].folder, g);
    const qsizetype known = groups.size();
    for (qsizetype i = from; i < results.size(); ++i) {
        // "./" and "//" from a relative find line are left out of the folder.
        const QString key = folderKey(QDir::cleanPath(results[i].path));
        auto it = indexOf.find(key);
        if (it == indexOf.end()) {
            it = indexOf.insert(key, groups.size());
            groups.append({key, {}});
        }
        groups[*it].results.append(i);
    }
    const auto before = [](const FindResultGroup &a, const FindResultGroup &b) { return a.folder < b.folder; };
    std::sort(groups.begin() + known, groups.end(), before);
    std::inplace_merge(groups.begin(), groups.begin() + known, groups.end(), before);
}

QList<FindResultGroup> groupByFolder(const QList<FindResultItem> &results)
{
    QList<FindResultGroup> groups;
    addToFolderGroups(groups, results, 0);
    return groups;
}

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
            if (extension == QStringView(e))
                return {QString::fromUtf16(entry.symbol), entry.color};
        }
    }
    return {u"doc"_qs, std::nullopt};
}

namespace {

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
    m_list->setRowHeight(std::max(QFontMetrics(nameFont()).height(), 16) + 12);
    m_list->setMaximumVisibleRows(maximumBodyHeight / m_list->rowHeight());
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        paintRow(painter, row, rect, state.hovered);
    });
    connect(m_list, &LazyListView::rowClicked, this, [this](qsizetype row) {
        if (row >= 0 && row < m_rows.size() && m_rows[row].result >= 0)
            selectItem(m_data.results.at(m_rows.at(row).result));
    });
    connect(m_list, &LazyListView::rowActivated, this, [this](qsizetype row) {
        if (row >= 0 && row < m_rows.size() && m_rows[row].result >= 0)
            openItem(m_data.results.at(m_rows.at(row).result));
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

void FindResultsView::setGrownRecord(const FindResultData &data)
{
    const qsizetype from = m_data.results.size();
    if (data.results.size() < from || data.command != m_data.command || data.searchPath != m_data.searchPath
        || data.totalCount != m_data.totalCount)
        return setRecord(data);
    if (data.results.size() == from)
        return;
    m_data = data;
    addToFolderGroups(m_groups, m_data.results, from);
    applyRows();
}

void FindResultsView::applyData()
{
    m_groups = groupByFolder(m_data.results);
    applyRows();
}

void FindResultsView::applyRows()
{
    m_rows.clear();
    m_rows.reserve(m_data.results.size() + (m_groups.size() > 1 ? m_groups.size() : 0));
    for (qsizetype g = 0; g < m_groups.size(); ++g) {
        if (m_groups.size() > 1)
            m_rows.append({g, -1});
        for (qsizetype result : std::as_const(m_groups[g].results))
            m_rows.append({g, result});
    }
    m_totalLabel->setText(QString::number(m_data.totalCount) + u" items"_qs);
    m_folderCountLabel->setText(QString::number(m_groups.size()) + u" dirs"_qs);
    m_folderCountGroup->setVisible(m_groups.size() > 1);
    m_command->setText(m_data.command);
    m_list->setRowCount(m_rows.size());
    m_list->setVisible(!m_data.results.isEmpty());
    m_emptyState->setVisible(m_data.results.isEmpty());
    if (m_selected >= m_data.results.size())
        m_selected = 0;
}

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

void FindResultsView::paintRow(QPainter &painter, qsizetype row, const QRect &rect, bool hovered) const
{
    const ThemeManager &theme = m_actions.themeManager();
    const Row &entry = m_rows[row];
    const QRect inner = rect.adjusted(12, 0, -12, 0);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (entry.result < 0) {
        const FindResultGroup &group = m_groups[entry.group];
        painter.fillRect(rect, QColor(0, 0, 0, 51));
        painter.drawPixmap(inner.left(), rect.center().y() - 4,
                           cachedSymbol(u"folder.fill"_qs, CardColor::role(ThemeColorRole::accent).resolve(theme), 10, dpr));
        int x = inner.left() + 16;
        const QString path = displayFolder(group.folder, QDir::homePath());
        painter.setFont(groupFont());
        painter.setPen(CardColor::role(ThemeColorRole::muted).resolve(theme));
        const QFontMetrics metrics(groupFont());
        const QString count = u"(%1)"_qs.arg(group.results.size());
        const int countWidth = QFontMetrics(monoCardFont(10)).horizontalAdvance(count);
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
    if (!m_folderCountGroup->isHidden())
        texts << m_folderCountLabel->text();
    return texts;
}

QStringList FindResultsView::groupHeaderTexts() const
{
    QStringList texts;
    if (m_groups.size() < 2)
        return texts;
    for (const FindResultGroup &group : m_groups)
        texts << displayFolder(group.folder, QDir::homePath()) + u" (%1)"_qs.arg(group.results.size());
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
