/*
 * Puts a list of paths on the left and the blame of the chosen path on the right. A click in the
 * list, or the first show of the card, ends in loadBlame, which records the selection, starts the
 * fetch and lets showPane swap the right side when the load begins and when its answer comes.
 * Typing ends in setSearchText, which rebuilds m_filtered. The list holds no paths of its own:
 * painting, hover and clicks look their row up in m_filtered, so its row count has to be set again
 * after a change there.
 */
#include "views/git/GitBlameBrowserCard.h"

#include "views/ai/AIBannerViews.h"
#include "views/git/GitBlameTable.h"
#include "views/git/GitCardParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/SymbolView.h"
#include "views/kit/LazyListView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// A themed divider line.
QWidget *divider(ThemeManager &theme, Qt::Orientation orientation)
{
    auto *line = new GitTintedBox(theme, CardColor::role(ThemeColorRole::muted, 0.2), 0);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

} // namespace

// Keeps the list order and needs no state. setSearchText does not call it but matches on its own
// folded copies, so a change to the matching rule has to be made in both places.
QStringList GitBlameBrowserCard::filterFiles(const QStringList &files, const QString &text)
{
    if (text.isEmpty())
        return files;
    QStringList result;
    for (const QString &file : files) {
        if (file.contains(text, Qt::CaseInsensitive))
            result << file;
    }
    return result;
}

GitBlameBrowserCard::GitBlameBrowserCard(const GitBlameBrowserData &data, ThemeManager &theme, Fetch fetch,
                                         QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_fetch(std::move(fetch))
    , m_filtered(data.files)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    CardFrameStyle style;
    style.radius = 10;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outline = CardColor::role(ThemeColorRole::accent, 0.3);
    style.outerPadding = {8, 8, 8, 8};
    CardFrame *frame = CardFrame::fill(this, theme, style);
    // The frame style pads 8 above and 8 below, so the card is fixed at 500 + 16 = 516.
    setFixedHeight(cardHeight + 16);

    auto *content = new QWidget;
    auto *row = gitRow(content, 0);

    // The file pane: search bar, divider, the lazy list.
    auto *files = new GitTintedBox(theme, CardColor::role(ThemeColorRole::background, 0.1), 0);
    files->setFixedWidth(filePaneWidth);
    auto *filesColumn = new QVBoxLayout(files);
    filesColumn->setContentsMargins(0, 0, 0, 0);
    filesColumn->setSpacing(0);
    auto *searchBar = new GitTintedBox(theme, CardColor::role(ThemeColorRole::background, 0.2), 0);
    auto *searchRow = gitRow(searchBar, 6, {8, 8, 8, 8});
    searchRow->addWidget(themedSymbol(theme, u"magnifyingglass"_qs, 12, CardColor::role(ThemeColorRole::muted)));
    m_search = new QLineEdit;
    m_search->setPlaceholderText(u"Search files..."_qs);
    m_search->setFrame(false);
    m_search->setFont(cardFont(12));
    // Runs once now and again on each theme change. m_search is the context of the connection, so
    // the calls end with the field. The guard covers a theme that was destroyed first, which sets
    // the QPointer to null.
    const auto colorSearch = [this] {
        if (!m_theme)
            return;
        QPalette palette = m_search->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, m_theme->color(ThemeColorRole::text));
        palette.setColor(QPalette::PlaceholderText, m_theme->color(ThemeColorRole::muted));
        m_search->setPalette(palette);
    };
    colorSearch();
    connect(&theme, &ThemeManager::appearanceChanged, m_search, colorSearch);
    searchRow->addWidget(m_search, 1);
    filesColumn->addWidget(searchBar);
    filesColumn->addWidget(divider(theme, Qt::Horizontal));

    m_list = new LazyListView(theme);
    // Text height plus 4 above, 4 below and 1 for the gap; the row painter takes the same numbers
    // off again. With text 15 high a row is 24, of which 23 are filled and 15 are left for the
    // text.
    m_list->setRowHeight(QFontMetrics(monoCardFont(12)).height() + 8 + 1);
    m_list->setRowCount(m_filtered.size());
    m_list->setContentsMargins(0, 4, 0, 4);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_list->setPaintRow([this](QPainter &painter, qsizetype index, const QRect &rect, LazyListView::RowState state) {
        // The index counts rows of m_filtered, not of m_data.files, so it is checked against the
        // filtered size.
        if (!m_theme || index >= m_filtered.size())
            return;
        const QString &file = m_filtered[index];
        // An optional without a value equals no string, so before the first load no row counts as
        // selected.
        const bool selected = m_selected == file;
        const QRect box = rect.adjusted(0, 0, 0, -1); // 1 point between rows
        if (selected)
            painter.fillRect(box, CardColor::role(ThemeColorRole::accent, 0.1).resolve(*m_theme));
        else if (state.hovered)
            painter.fillRect(box, QColor(255, 255, 255, 13));
        const QRect inner = box.adjusted(8, 4, -8, -4);
        const int side = 11;
        painter.drawPixmap(inner.left(), inner.center().y() - side / 2,
                           cachedSymbol(u"doc.text"_qs,
                                           m_theme->color(selected ? ThemeColorRole::accent : ThemeColorRole::muted),
                                           side, painter.device()->devicePixelRatioF()));
        const QFont font = monoCardFont(12);
        painter.setFont(font);
        painter.setPen(selected ? m_theme->color(ThemeColorRole::text)
                                : CardColor::role(ThemeColorRole::muted, 0.8).resolve(*m_theme));
        const QRect textRect = inner.adjusted(side + 6, 0, 0, 0);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(file, Qt::ElideRight, textRect.width()));
    });
    connect(m_list, &LazyListView::rowClicked, this, [this](qsizetype index) {
        // The row is turned into a path at the moment of the click, so it follows whatever the
        // search has left in the list.
        if (index >= 0 && index < m_filtered.size())
            loadBlame(m_filtered[index]);
    });
    filesColumn->addWidget(m_list, 1);
    row->addWidget(files);
    row->addWidget(divider(theme, Qt::Vertical));

    // The blame pane: spinner, table or placeholder.
    auto *paneBox = new GitTintedBox(theme, CardColor::role(ThemeColorRole::background, 0.05), 0);
    auto *paneColumn = new QVBoxLayout(paneBox);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    m_pane = new QStackedWidget;
    m_placeholder = new CardLabel(theme, u"Select a file to view blame"_qs, CardColor::role(ThemeColorRole::muted),
                                  cardFont(13));
    m_placeholder->setAlignment(Qt::AlignCenter);
    // The order of the pages matters: the placeholder is page 0 and the loading page is page 1,
    // which showPane picks by that number. The table comes and goes behind them.
    m_pane->addWidget(m_placeholder);
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    m_spinner = new ProgressIndicator(theme);
    m_spinner->setFixedSize(18, 18);
    loadingColumn->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_pane->addWidget(loading);
    paneColumn->addWidget(m_pane);
    row->addWidget(paneBox, 1);
    frame->body()->addWidget(content);

    connect(m_search, &QLineEdit::textChanged, this, &GitBlameBrowserCard::setSearchText);
    // Has to come last: showPane uses m_pane, m_spinner and m_placeholder, which have no value
    // until they are made above.
    showPane();
}

std::optional<QString> GitBlameBrowserCard::hoverFile() const
{
    const qsizetype row = m_list->hoveredRow();
    if (row < 0 || row >= m_filtered.size())
        return std::nullopt;
    return m_filtered[row];
}

GitBlameBrowserCard::Pane GitBlameBrowserCard::pane() const
{
    // Loading wins over any data. A finished load without a result leaves m_blame empty and so
    // shows the placeholder, although the file stays selected.
    if (m_loading)
        return Pane::loading;
    return m_blame ? Pane::showing : Pane::placeholder;
}

void GitBlameBrowserCard::setSearchText(const QString &text)
{
    // The same test as filterFiles (a case-insensitive contains is a contains
    // of the case-folded texts), kept under a frame for many thousand paths.
    if (text.isEmpty()) {
        // Forgetting the last text and hits makes the next search start from all paths again.
        m_filtered = m_data.files;
        m_lastFolded.clear();
        m_hits.clear();
    } else {
        foldFiles();
        const QString folded = text.toCaseFolded();
        // A path that contains the new text also contains any part of it, so when the last text is
        // within the new one only the last hits need a test. After "ma", typing "mai" tests the
        // hits of "ma"; going back to "m" or changing to "mb" tests all paths.
        const bool narrows = !m_lastFolded.isEmpty() && folded.contains(m_lastFolded);
        // Positions in m_data.files, which are the same in m_folded. Both loops run upwards, so
        // the result keeps the list order.
        QList<qsizetype> hits;
        const auto test = [&](qsizetype i) {
            if (m_folded[i].contains(folded))
                hits << i;
        };
        if (narrows) {
            for (qsizetype i : std::as_const(m_hits))
                test(i);
        } else {
            for (qsizetype i = 0; i < m_folded.size(); ++i)
                test(i);
        }
        m_filtered.clear();
        m_filtered.reserve(hits.size());
        for (qsizetype i : std::as_const(hits))
            m_filtered << m_data.files.at(i);
        // Stored only after the loops, since a narrowing search reads the old m_hits while it
        // fills the new ones. Text and hits have to change together, or the next narrowing would
        // start from the wrong set.
        m_hits = std::move(hits);
        m_lastFolded = folded;
    }
    m_list->setRowCount(m_filtered.size());
    m_list->viewport()->update();
}

void GitBlameBrowserCard::foldFiles()
{
    // Equal sizes mean the work is done. That holds because m_data keeps the files it got in the
    // constructor; if records were ever taken over later, m_folded would have to be cleared with
    // them.
    if (m_folded.size() == m_data.files.size())
        return;
    m_folded.clear();
    m_folded.reserve(m_data.files.size());
    for (const QString &file : std::as_const(m_data.files))
        m_folded << file.toCaseFolded();
}

void GitBlameBrowserCard::showEvent(QShowEvent *event)
{
    RecordCard::showEvent(event);
    // After the first paint, so the first keystroke does not wait for it.
    QTimer::singleShot(0, this, &GitBlameBrowserCard::foldFiles);
    // A widget gets a show event each time it is shown again, so the flag keeps the initial file
    // from replacing the user's later choice.
    if (m_hasLoadedInitial || !m_data.initialFile)
        return;
    m_hasLoadedInitial = true;
    loadBlame(*m_data.initialFile);
}

void GitBlameBrowserCard::loadBlame(const QString &file)
{
    // Asking for the selected file again does nothing, also while it is still loading or when its
    // load brought no result.
    if (m_selected == file)
        return;
    m_selected = file;
    m_loading = true;
    m_blame.reset();
    // Choosing a, b and a again gives the serials 1, 2 and 3. The first answer for a carries 1 and
    // is dropped, although a is selected again.
    const quint64 serial = ++m_serial;
    m_list->viewport()->update();
    showPane();
    // Calling an empty std::function would throw. Without a fetch the load ends here, and
    // m_loading has to be false before showPane or the spinner would stay.
    if (!m_fetch) {
        m_loading = false;
        showPane();
        return;
    }
    // Only the answer of the newest load counts: the user may have chosen
    // another file (or come back to this one) while git ran.
    m_fetch(this, file, [this, serial](std::optional<GitBlameData> result) {
        if (serial != m_serial)
            return;
        m_blame = std::move(result);
        m_loading = false;
        showPane();
    });
}

void GitBlameBrowserCard::showPane()
{
    // The table holds a copy of one file's lines, so it goes as soon as a new load starts.
    // removeWidget only takes it out of the stack; deleteLater frees it once control is back in
    // the event loop, and the pointer is cleared at once so that the next answer builds a new
    // table.
    if (m_table && (!m_blame || m_loading)) {
        m_pane->removeWidget(m_table);
        m_table->deleteLater();
        m_table = nullptr;
    }
    switch (pane()) {
    case Pane::loading:
        m_pane->setCurrentIndex(1);
        m_spinner->setVisible(true);
        // Returns instead of breaking, because the line after the switch hides the spinner for the
        // other two states.
        return;
    case Pane::showing:
        // A table that is still here shows the current blame, since loadBlame has removed the one
        // of the file before.
        if (!m_table && m_theme) {
            m_table = new GitBlameTable(*m_blame, *m_theme);
            m_pane->addWidget(m_table);
        }
        m_pane->setCurrentWidget(m_table);
        break;
    case Pane::placeholder:
        m_pane->setCurrentWidget(m_placeholder);
        break;
    }
    m_spinner->setVisible(false);
}

} // namespace Pemrox
