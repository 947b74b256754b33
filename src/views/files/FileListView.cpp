/*
 * Shows a folder listing as a card with a header, a scroll area with a grid of folders and a grid
 * of files, and a footer. The sections hold indexes into the data's file list, so data and
 * sections are replaced together. New data goes through applyData, which fills the labels, cell
 * counts and scroll height; the grids then call back to paint their cells. A paint also schedules
 * a thumbnail pass for the visible cells, and a settled picture repaints the grids. The focus
 * manager knows who holds the keyboard, and applyFocus mirrors that in the outline, ring and
 * footer.
 */
#include "views/files/FileListView.h"

#include "platform/Formatters.h"
#include "views/files/FileCardParts.h"
#include "views/files/FileThumbnails.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/FocusRing.h"
#include "views/kit/LazyGrid.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/transcript/CardActions.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

namespace Pemrox {

// The whole list at once: a fresh sorter takes it in a single add from index 0.
FileListSections sortFileList(const QList<FileDisplayItem> &items)
{
    FileListSorter sorter;
    sorter.add(items, 0);
    return sorter.sections();
}

// Merges items from index from onwards into the sections kept so far. The stored indexes count
// from the start of items, so a later call must pass the same list grown at its end. Files b and A
// give the indexes 1, 0; a file a added at index 2 then gives 1, 2, 0, as it sorts after the equal
// A that was there before.
void FileListSorter::add(const QList<FileDisplayItem> &items, qsizetype from)
{
    // Lower-cased once per item, then a stable sort on the keys.
    struct Keyed
    {
        QString key;
        qsizetype index;
    };
    std::vector<Keyed> folders;
    std::vector<Keyed> files;
    for (qsizetype i = from; i < items.size(); ++i)
        (items[i].isDirectory ? folders : files).push_back({items[i].name.toLower(), i});
    // The new ones after the ones before on equal keys: the order stays stable.
    const auto merge = [&](std::vector<Keyed> &keyed, QList<qsizetype> &section, std::vector<QString> &keys) {
        // A slice that brings no folders, or no files, leaves that section as it is.
        if (keyed.empty())
            return;
        // Only the new items are sorted; the loop below then walks the two sorted runs once.
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
        QList<qsizetype> merged;
        std::vector<QString> mergedKeys;
        const size_t total = keys.size() + keyed.size();
        merged.reserve(qsizetype(total));
        mergedKeys.reserve(total);
        size_t old = 0;
        size_t added = 0;
        while (old < keys.size() || added < keyed.size()) {
            // The old entry goes first unless the new key is strictly smaller. The test for added
            // at its end has to come first, as it keeps keyed[added] from being read past the last
            // element.
            if (added == keyed.size() || (old < keys.size() && !(keyed[added].key < keys[old]))) {
                merged.append(section[qsizetype(old)]);
                // The old keys can be moved from, since mergedKeys takes their place after the
                // loop.
                mergedKeys.push_back(std::move(keys[old++]));
            } else {
                merged.append(keyed[added].index);
                mergedKeys.push_back(std::move(keyed[added++].key));
            }
        }
        section = std::move(merged);
        keys = std::move(mergedKeys);
    };
    merge(folders, m_sections.folders, m_folderKeys);
    merge(files, m_sections.files, m_fileKeys);
}

FileListing FileListing::sorted(FileListData data)
{
    // Sorted before the return moves data away. The sections hold indexes and not pointers, so
    // they still fit the list after the move.
    FileListSections sections = sortFileList(data.files);
    return {std::move(data), std::move(sections)};
}

// The lookup is exact and the keys are lower-case, so extension must come as lowerExtension gives
// it. An extension outside the table gives nullopt, for which paintTile takes the muted colour.
std::optional<QColor> fileTileColor(const QString &extension)
{
    static const QHash<QString, QColor> colors = [] {
        QHash<QString, QColor> table;
        const auto add = [&](const QColor &color, std::initializer_list<const char16_t *> extensions) {
            for (const char16_t *e : extensions)
                table.insert(QString::fromUtf16(e), color);
        };
        add(SystemColor::green, {u"swift", u"py", u"js", u"ts", u"go", u"rs", u"java", u"c", u"cpp", u"h"});
        add(SystemColor::yellow, {u"json", u"yaml", u"yml", u"xml", u"plist"});
        add(SystemColor::blue, {u"md", u"txt", u"rtf", u"doc", u"docx"});
        add(SystemColor::pink, {u"png", u"jpg", u"jpeg", u"gif", u"svg", u"webp"});
        add(SystemColor::purple, {u"mp3", u"wav", u"aac", u"m4a"});
        add(SystemColor::red, {u"mp4", u"mov", u"avi", u"mkv"});
        add(SystemColor::orange, {u"zip", u"tar", u"gz", u"rar"});
        return table;
    }();
    const auto it = colors.constFind(extension);
    return it == colors.cend() ? std::nullopt : std::optional<QColor>(*it);
}

namespace {

constexpr int iconSide = 44;
// A tile is centred in its cell and held between these widths: a cell of 170 gets a tile of 140
// with 15 free on each side.
constexpr int tileMinWidth = 100;
constexpr int tileMaxWidth = 140;

const QFont &nameFont()
{
    // Built on first use and kept, because painting asks for it tile by tile.
    static const QFont font = cardFont(11, QFont::Medium);
    return font;
}
const QFont &detailFont()
{
    static const QFont font = monoCardFont(9);
    return font;
}

// The sum of what paintTile stacks, so a changed offset there needs the same change here. With a
// line spacing of 14 and a detail height of 12 it is 8 + 44 + 6 + 28 + 6 + 12 + 8 = 112. Two name
// lines count even for a short name, which keeps all cells at one height.
int tileHeight()
{
    return 8 + iconSide + 6 + 2 * QFontMetrics(nameFont()).lineSpacing() + 6 + QFontMetrics(detailFont()).height() + 8;
}

// The name in up to two lines of width; the second ends with "…" when the name is longer.
std::pair<QString, QString> twoLines(const QString &text, int width, const QFont &font)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    // File names often have no spaces, so a break inside a word must be possible or a long name
    // would overrun the tile.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    // Once the text is used up createLine gives an invalid line, which here means that the name
    // fits on one.
    QTextLine second = layout.createLine();
    if (second.isValid())
        second.setLineWidth(width);
    layout.endLayout();
    const QString one = text.mid(first.textStart(), first.textLength()).trimmed();
    if (!second.isValid())
        return {one, {}};
    // Takes the rest of the name from the start of the second line, not just the part that fitted
    // there; otherwise elidedText could not tell that more follows and would add no dots.
    return {one, QFontMetrics(font).elidedText(text.mid(second.textStart()), Qt::ElideRight, width)};
}

// Hands its two labels back through title and count, both still empty; applyData fills them. The
// labels belong to the returned row.
QWidget *sectionHeader(ThemeManager &theme, CardLabel *&title, CardLabel *&count, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 4);
    layout->setSpacing(6);
    title = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), monoCardFont(10, QFont::DemiBold), row);
    count = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted, 0.7), monoCardFont(10), row);
    layout->addWidget(title);
    layout->addWidget(count);
    layout->addStretch();
    return row;
}

} // namespace

FileListView::FileListView(const FileListData &data, CardActions &actions, FocusManager &focus,
                           ThumbnailLoader &thumbnails, QWidget *parent)
    : FileListView(FileListing::sorted(data), actions, focus, thumbnails, parent)
{
}

FileListView::FileListView(const FileListing &listing, CardActions &actions, FocusManager &focus,
                           ThumbnailLoader &thumbnails, QWidget *parent)
    : RecordCard(parent)
    , m_data(listing.data)
    , m_sections(listing.sections)
    , m_actions(actions)
    , m_focus(&focus)
    , m_thumbnails(thumbnails)
{
    // Keys come from the focus manager while this card holds the keyboard.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Comes first, since applyData and applyFocus write to the widgets made here.
    build();
    applyData();
    applyFocus();
    connect(&focus, &FocusManager::currentFocusChanged, this, &FileListView::applyFocus);
    // The loader may serve other cards too, so a path outside the last set this card asked for
    // causes no repaint.
    connect(&thumbnails, &ThumbnailLoader::settled, this, [this](const QString &path) {
        if (!m_shownThumbnails.contains(path))
            return;
        // A path does not tell which grid shows it, so both are repainted.
        m_folderGrid->update();
        m_fileGrid->update();
    });
}

FileListView::~FileListView()
{
    // An empty set tells the loader that this card wants no more pictures. The loader is held by
    // reference and must outlive the card.
    m_thumbnails.keepOnly(this, {});
    // The key handler set in claimKeyboard captures this, so a card that goes away while it holds
    // the keyboard has to give it back.
    if (isFocused())
        m_focus->releaseToInput();
}

// Makes the widget tree once and leaves empty the texts that depend on the data. Later records
// change texts, visibility and cell counts through applyData and create no widgets.
void FileListView::build()
{
    ThemeManager &theme = m_actions.themeManager();
    m_frame = CardFrame::fill(this, theme);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->addWidget(themedSymbol(theme, u"folder.fill"_qs, 14, CardColor::role(ThemeColorRole::accent), header));
    m_pathLabel = new ElidedLabel({}, Qt::ElideMiddle, header);
    m_pathLabel->setFont(cardFont(13, QFont::DemiBold));
    headerRow->addWidget(m_pathLabel, 1);
    auto *counts = new QHBoxLayout;
    counts->setSpacing(12);
    const auto countLabel = [&](const QString &symbol, CardLabel *&label) {
        auto *group = new QHBoxLayout;
        group->setSpacing(4);
        group->addWidget(themedSymbol(theme, symbol, 11, CardColor::role(ThemeColorRole::muted), header));
        label = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11), header);
        group->addWidget(label);
        counts->addLayout(group);
    };
    countLabel(u"folder"_qs, m_headerFolders);
    countLabel(u"doc"_qs, m_headerFiles);
    m_hiddenMarker = new CardLabel(theme, u"• hidden"_qs, CardColor::role(ThemeColorRole::accent, 0.7), cardFont(10), header);
    counts->addWidget(m_hiddenMarker);
    headerRow->addLayout(counts);
    m_frame->setHeader(header);
    // The path label is given no CardColor as the CardLabels are, so its colour goes in through
    // the palette and is set again when the appearance changes.
    const auto colorPath = [this, &theme] {
        QPalette palette = m_pathLabel->palette();
        palette.setColor(QPalette::WindowText, CardColor::role(ThemeColorRole::text).resolve(theme));
        m_pathLabel->setPalette(palette);
    };
    colorPath();
    connect(&theme, &ThemeManager::appearanceChanged, m_pathLabel, colorPath);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area, its viewport and the content all leave their background unpainted, so that
    // the card's frame shows through.
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto makeGrid = [&] {
        auto *grid = new LazyGrid(m_content);
        grid->setCellHeight(tileHeight());
        grid->setColumnWidths(140, 180);
        grid->setSpacing(8, 8);
        grid->setPadding({12, 8, 12, 8});
        // A paint can mean that other cells have come into view, so it asks for a new thumbnail
        // pass.
        connect(grid, &LazyGrid::painted, this, &FileListView::scheduleThumbnails);
        return grid;
    };
    m_folderSection = sectionHeader(theme, m_folderTitle, m_folderCount, m_content);
    m_folderGrid = makeGrid();
    m_fileSection = sectionHeader(theme, m_fileTitle, m_fileCount, m_content);
    m_fileGrid = makeGrid();
    m_folderGrid->setPaintCell([this](QPainter &painter, qsizetype cell, const QRect &rect, bool hovered) {
        paintTile(painter, folderAt(cell), rect, hovered);
    });
    m_fileGrid->setPaintCell([this](QPainter &painter, qsizetype cell, const QRect &rect, bool hovered) {
        paintTile(painter, fileAt(cell), rect, hovered);
    });
    // A folder named by bytes that are not UTF-8 has no text path to go to.
    const auto onFolder = [this](auto act) {
        // Wraps act for the click and double-click signals of the folder grid, so both share the
        // range check and the refusal of native paths.
        return [this, act](qsizetype cell) {
            if (cell < 0 || cell >= m_sections.folders.size())
                return;
            // Held by value, so the path stays valid even if the action leads to a new record that
            // replaces m_data.
            const FileDisplayItem item = folderAt(cell);
            if (item.nativePath)
                m_actions.refuseNativeFolder(item.path);
            else
                act(item.path);
        };
    };
    connect(m_folderGrid, &LazyGrid::clicked, this, onFolder([this](const QString &path) { m_actions.listFolder(path); }));
    connect(m_folderGrid, &LazyGrid::doubleClicked, this,
            onFolder([this](const QString &path) { m_actions.setCurrentDirectory(path); }));
    connect(m_fileGrid, &LazyGrid::doubleClicked, this,
            [this](qsizetype cell) {
                if (cell < 0 || cell >= m_sections.files.size())
                    return;
                const FileDisplayItem item = fileAt(cell);
                // Unlike a folder, a file without a text path can still be opened, through its
                // native path.
                if (item.nativePath)
                    m_actions.openNativeFile(item.path, *item.nativePath);
                else
                    m_actions.openFile(item.path);
            });

    m_emptyState = new QWidget(m_content);
    auto *emptyRow = new QVBoxLayout(m_emptyState);
    emptyRow->setContentsMargins(0, 24, 0, 24);
    emptyRow->setSpacing(8);
    emptyRow->addWidget(themedSymbol(theme, u"folder.badge.questionmark"_qs, 32, CardColor::role(ThemeColorRole::muted),
                                     m_emptyState),
                        0, Qt::AlignHCenter);
    emptyRow->addWidget(new CardLabel(theme, u"Empty directory"_qs, CardColor::role(ThemeColorRole::muted), cardFont(13),
                                      m_emptyState),
                        0, Qt::AlignHCenter);

    column->addWidget(m_folderSection);
    column->addWidget(m_folderGrid);
    column->addWidget(m_fileSection);
    column->addWidget(m_fileGrid);
    column->addWidget(m_emptyState);
    column->addStretch();
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turns it on
    m_frame->body()->addWidget(m_scroll);
    // Scrolling brings other cells into view; together with the painted signal this still ends in
    // one pass, since scheduleThumbnails joins the calls.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &FileListView::scheduleThumbnails);

    m_footer = new QWidget;
    auto *footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(12, 8, 12, 8);
    footerRow->addWidget(keyBadgeRow(
        theme, {{u"Click"_qs, u"Select"_qs}, {u"Double-click"_qs, u"Open/Navigate"_qs}, {u"Esc"_qs, u"Continue typing"_qs}},
        6, m_footer));
    footerRow->addStretch();
    m_focusedMark = new QWidget(m_footer);
    auto *focusedRow = new QHBoxLayout(m_focusedMark);
    focusedRow->setContentsMargins(0, 0, 0, 0);
    focusedRow->setSpacing(4);
    // The dot resolves its colour at each paint and so needs no connection to the theme.
    auto *dot = new PaintedBox(
        [this](QPainter &painter, const QRectF &rect) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(CardColor::role(ThemeColorRole::accent).resolve(m_actions.themeManager()));
            painter.drawEllipse(rect);
        },
        m_focusedMark);
    dot->setFixedSize(6, 6);
    focusedRow->addWidget(dot);
    focusedRow->addWidget(
        new CardLabel(theme, u"Focused"_qs, CardColor::role(ThemeColorRole::accent), cardFont(10), m_focusedMark));
    footerRow->addWidget(m_focusedMark);
    m_itemCount = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(10), m_footer);
    footerRow->addWidget(m_itemCount);
    m_frame->setFooter(m_footer);

    // The ring gets a function and not a fixed rectangle, so it can ask for the card's current
    // place after a resize.
    m_ring = new FocusRing(theme, m_frame, [this] { return m_frame->cardRect(); });
}

void FileListView::setRecord(const FileListData &data)
{
    // Compared before sorting, so an unchanged record costs no sort.
    if (data == m_data)
        return;
    setRecord(FileListing::sorted(data));
}

void FileListView::setRecord(const FileListing &listing)
{
    if (listing.data == m_data)
        return;
    m_data = listing.data;
    m_sections = listing.sections;
    // The cache is keyed by item id and checks only the width, so without this a changed name,
    // size or date under the same id would keep its old text.
    m_tileTexts.clear();
    applyData();
}

// For a listing that grows at its end, as one decoded in slices does. It relies on the files
// already shown being unchanged and compares just the path, the hidden flag and the count, which
// spares an item by item comparison for each slice. Growth from 100 to 250 files takes the short
// way; a drop from 250 to 100, or another folder, goes through setRecord.
void FileListView::setGrownRecord(const FileListing &listing)
{
    if (listing.data.currentPath != m_data.currentPath || listing.data.showHidden != m_data.showHidden
        || listing.data.files.size() < m_data.files.size())
        return setRecord(listing);
    // As the list can only have grown at its end, an equal count means that nothing is new.
    if (listing.data.files.size() == m_data.files.size())
        return;
    // New items sort in between the old ones, so cells can move. The tile texts stay cached all
    // the same, because their key is the item and not the cell.
    m_data = listing.data;
    m_sections = listing.sections;
    applyData();
}

// Brings the widgets in line with m_data and m_sections. Visibility and cell counts are set before
// fitScrollHeight, which adds up the heights of the parts that are not hidden.
void FileListView::applyData()
{
    m_pathLabel->setText(m_data.currentPath);
    m_pathLabel->setToolTip(m_data.currentPath);
    m_headerFolders->setText(QString::number(m_sections.folders.size()));
    m_headerFiles->setText(QString::number(m_sections.files.size()));
    m_hiddenMarker->setVisible(m_data.showHidden);
    m_folderTitle->setText(u"FOLDERS"_qs);
    m_folderCount->setText(u"(%1)"_qs.arg(m_sections.folders.size()));
    m_fileTitle->setText(u"FILES"_qs);
    m_fileCount->setText(u"(%1)"_qs.arg(m_sections.files.size()));
    const bool hasFolders = !m_sections.folders.isEmpty();
    const bool hasFiles = !m_sections.files.isEmpty();
    m_folderSection->setVisible(hasFolders);
    m_folderGrid->setVisible(hasFolders);
    m_fileSection->setVisible(hasFiles);
    m_fileGrid->setVisible(hasFiles);
    m_emptyState->setVisible(!hasFolders && !hasFiles);
    m_folderGrid->setCellCount(m_sections.folders.size());
    m_fileGrid->setCellCount(m_sections.files.size());
    m_itemCount->setText(QString::number(m_data.files.size()) + u" items"_qs);
    fitScrollHeight();
}

// Asks for this card as the holder and not just for the component, because several listings can be
// open under the same fileList component.
bool FileListView::isFocused() const
{
    return m_focus && m_focus->isHeldBy(FocusableComponent::fileList(), this);
}

// Runs on each change of focus, also one between other holders, so it works out the whole look
// from isFocused. The ring of 2 takes the place of the thin outline; the two are not drawn
// together.
void FileListView::applyFocus()
{
    const bool focused = isFocused();
    CardFrameStyle style = m_frame->style();
    style.outline = focused ? CardColor::clear() : CardColor::role(ThemeColorRole::accent, 0.3);
    m_frame->setStyle(style);
    m_ring->setRing(CardColor::role(ThemeColorRole::accent), focused ? 2 : 0);
    m_focusedMark->setVisible(focused);
}

// Makes the scroll area as high as its content, up to maximumScrollHeight, from where on it
// scrolls. A short listing thus leaves no empty space below its tiles.
void FileListView::fitScrollHeight()
{
    // Before the first layout the viewport may have no usable width; the parts are then asked with
    // 1.
    const int width = std::max(1, m_scroll->viewport()->width());
    int height = 0;
    // The column in build has no margins and no spacing, so the heights of its parts add up to
    // that of the content. Either one added there has to be counted here too.
    for (QWidget *part : {m_folderSection, static_cast<QWidget *>(m_folderGrid), m_fileSection,
                          static_cast<QWidget *>(m_fileGrid), m_emptyState}) {
        // isVisible would be false for each part while the card itself is not on screen;
        // isVisibleTo looks only at what is hidden below m_content.
        if (part->isVisibleTo(m_content))
            height += part->hasHeightForWidth() ? part->heightForWidth(width) : part->sizeHint().height();
    }
    m_scroll->setFixedHeight(std::min(height, maximumScrollHeight));
}

void FileListView::resizeEvent(QResizeEvent *event)
{
    RecordCard::resizeEvent(event);
    // Another width can change the number of columns, and with it the height of the grids.
    fitScrollHeight();
}

QWidget *FileListView::headerBand() const
{
    return m_frame->header();
}

QWidget *FileListView::footerBand() const
{
    return m_frame->footer();
}

QStringList FileListView::headerTexts() const
{
    QStringList texts{m_data.currentPath, m_headerFolders->text(), m_headerFiles->text()};
    // isHidden and not isVisible, so the answer is the same before the card is first shown.
    if (!m_hiddenMarker->isHidden())
        texts << m_hiddenMarker->text();
    return texts;
}

QStringList FileListView::sectionTitles() const
{
    QStringList titles;
    if (!m_folderSection->isHidden())
        titles << m_folderTitle->text() + u' ' + m_folderCount->text();
    if (!m_fileSection->isHidden())
        titles << m_fileTitle->text() + u' ' + m_fileCount->text();
    return titles;
}

bool FileListView::showsEmptyState() const
{
    return !m_emptyState->isHidden();
}

QStringList FileListView::footerTexts() const
{
    QStringList texts;
    for (const KeyBadge *badge : m_footer->findChildren<KeyBadge *>())
        texts << badge->keyText() << badge->meaning();
    if (!m_focusedMark->isHidden())
        texts << u"Focused"_qs;
    texts << m_itemCount->text();
    return texts;
}

// Takes what the loader has cached and leaves the asking to requestThumbnails. A null image makes
// paintTile draw the symbol instead.
QImage FileListView::thumbnailOf(const FileDisplayItem &item) const
{
    return isThumbnailExtension(lowerExtension(item.name)) ? m_thumbnails.cached(item.path) : QImage();
}

// A tile's box and, for a tile without thumbnail, its icon square with the
// symbol: the same few looks on every tile, so each is drawn once.
QPixmap FileListView::tileChrome(QSize size, bool hovered, const QString &icon, const QColor &iconColor, qreal dpr)
{
    static QHash<QString, QPixmap> drawn;
    // The table is shared by all listing cards, so the key must name everything that shapes the
    // drawing; a new input needs a place in it. A changed theme colour makes a new key and needs
    // no clearing.
    const QString key = u"%1x%2 %3 %4 %5 %6"_qs.arg(size.width())
                            .arg(size.height())
                            .arg(int(hovered))
                            .arg(icon, iconColor.name(QColor::HexArgb))
                            .arg(dpr);
    if (const auto found = drawn.constFind(key); found != drawn.cend())
        return *found;
    // Each tile width passed during a resize adds its own looks, so the table starts anew once it
    // holds more than 256.
    if (drawn.size() > 256)
        drawn.clear();
    // Allocated in device pixels and drawn in logical ones: a tile of 140 by 112 at a ratio of 2
    // gets 280 by 224 pixels.
    QPixmap chrome(size * dpr);
    chrome.setDevicePixelRatio(dpr);
    chrome.fill(Qt::transparent);
    QPainter painter(&chrome);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect tile(QPoint(0, 0), size);
    // No tile of this card is ever selected.
    const QColor background(255, 255, 255, hovered ? 20 : 8);
    const QColor border = hovered ? QColor(255, 255, 255, 26) : QColor(Qt::transparent);
    paintContinuousBox(painter, QRectF(tile), 8, background, border);
    // An empty icon stands for a tile whose thumbnail will cover the square.
    if (!icon.isEmpty()) {
        // QRect::center rounds down, which the + 1 makes up for. A tile of 140 has its center at
        // 69, so the square covers 48 to 91 and leaves 48 free on both sides.
        const QRect square(tile.center().x() - iconSide / 2 + 1, tile.top() + 8, iconSide, iconSide);
        QColor fill = iconColor;
        fill.setAlphaF(0.15);
        painter.fillPath(continuousRoundedRect(QRectF(square), 8), fill);
        painter.drawPixmap(square.center().x() - 9, square.center().y() - 9, cachedSymbol(icon, iconColor, 20, dpr));
    }
    // Ended before the pixmap is copied, since a copy made during painting would be a deep one and
    // not shared.
    painter.end();
    drawn.insert(key, chrome);
    return chrome;
}

// Draws the cached box, then the picture if there is one, then the name and the detail line. It
// runs again for a tile on each repaint, which is why boxes and text layouts are cached.
void FileListView::paintTile(QPainter &painter, const FileDisplayItem &item, const QRect &cell, bool hovered) const
{
    const ThemeManager &theme = m_actions.themeManager();
    const int width = std::clamp(cell.width(), tileMinWidth, tileMaxWidth);
    const QRect tile(cell.left() + (cell.width() - width) / 2, cell.top(), width, cell.height());
    const QString extension = lowerExtension(item.name);
    const QColor iconColor = item.isDirectory ? CardColor::role(ThemeColorRole::accent).resolve(theme)
                                              : fileTileColor(extension).value_or(
                                                    CardColor::role(ThemeColorRole::muted).resolve(theme));
    // The same sum as in tileChrome, moved to the tile's place; the two must agree or a picture
    // would sit elsewhere than a symbol.
    const QRect square(tile.center().x() - iconSide / 2 + 1, tile.top() + 8, iconSide, iconSide);
    const QImage thumbnail = thumbnailOf(item);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    painter.drawPixmap(tile.topLeft(), tileChrome(tile.size(), hovered, thumbnail.isNull() ? item.icon : QString(),
                                                  iconColor, dpr));
    if (!thumbnail.isNull()) {
        // Aspect fill: the picture covers the square and is cropped, never stretched.
        painter.save();
        painter.setClipPath(continuousRoundedRect(QRectF(square), 8));
        // A picture of 200 by 100 becomes 88 by 44, and the clip cuts off 22 on the left and 22 on
        // the right.
        const QSizeF drawn = QSizeF(thumbnail.size()).scaled(QSizeF(square.size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF(square.center().x() + 0.5 - drawn.width() / 2,
                                    square.center().y() + 0.5 - drawn.height() / 2),
                            drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail);
        painter.restore();
    }

    // bottom() is the last row inside the square, hence the + 1 before the gap of 6. In a tile at
    // 0 the square covers rows 8 to 51 and the text begins at 58, the 8 + 44 + 6 of tileHeight.
    const QRect text(tile.left() + 6, square.bottom() + 1 + 6, tile.width() - 12, tile.bottom() - square.bottom() - 6);
    painter.setPen(CardColor::role(item.isHidden ? ThemeColorRole::muted : ThemeColorRole::text).resolve(theme));
    // The texts are laid out once per item and width, not on every frame; the
    // cache holds a few screens of tiles (at most 5 rows show in the scroll
    // area), and a scroll past them starts it anew rather than keep all.
    const qsizetype kept = std::max(64, 16 * std::max(m_folderGrid->columnCount(), m_fileGrid->columnCount()));
    // With 6 columns the limit is 96, with 3 it is 64. An item already in the cache does not clear
    // it, so a full cache goes on serving the tiles on screen.
    if (m_tileTexts.size() >= kept && !m_tileTexts.contains(item.id))
        m_tileTexts.clear();
    TileText &texts = m_tileTexts[item.id];
    // A hover or a scroll keeps the width and reuses the texts; a resize that changes it lays them
    // out again.
    if (texts.width != text.width()) {
        std::tie(texts.first, texts.second) = twoLines(item.name, text.width(), nameFont());
        texts.detail = item.isDirectory ? fileDateText(item.modifiedDate.toDateTime()) : formatFileSize(item.size);
        texts.width = text.width();
    }
    // Measured once, as the two fonts stay the same while the app runs.
    static const int lineHeight = QFontMetrics(nameFont()).lineSpacing();
    static const int detailHeight = QFontMetrics(detailFont()).height();
    painter.setFont(nameFont());
    painter.drawText(QRect(text.left(), text.top(), text.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                     texts.first);
    if (!texts.second.isEmpty())
        painter.drawText(QRect(text.left(), text.top() + lineHeight, text.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop, texts.second);
    painter.setFont(detailFont());
    painter.setPen(CardColor::role(ThemeColorRole::muted, 0.8).resolve(theme));
    // Placed below two name lines even when the name fills one, so the details of a row stand
    // level.
    painter.drawText(QRect(text.left(), text.top() + 2 * lineHeight + 6, text.width(), detailHeight),
                     Qt::AlignHCenter | Qt::AlignTop, texts.detail);
}

// Joins the calls from both grids and the scroll bar into one pass at the next turn of the event
// loop, outside the paint event. The timer has this card as its context and does not fire once the
// card is gone.
void FileListView::scheduleThumbnails()
{
    if (m_thumbnailsScheduled)
        return;
    m_thumbnailsScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a call made during the request can schedule the next pass.
        m_thumbnailsScheduled = false;
        requestThumbnails();
    });
}

void FileListView::requestThumbnails()
{
    QSet<QString> shown;
    const auto visit = [&](const LazyGrid *grid, const QList<qsizetype> &section) {
        // While the card is off screen neither grid is visible; shown then stays empty and the
        // loader hears that no picture is needed.
        if (!grid->isVisible())
            return;
        const auto [first, last] = grid->visibleCells();
        // A negative first means no cell is in view. The index is already raised to 0, so the
        // condition has to test first itself.
        for (qsizetype i = std::max<qsizetype>(first, 0); first >= 0 && i <= last; ++i) {
            const FileDisplayItem &item = m_data.files.at(section.at(i));
            if (!isThumbnailExtension(lowerExtension(item.name)))
                continue;
            shown.insert(item.path);
            m_thumbnails.request(item.path, this);
        }
    };
    visit(m_folderGrid, m_sections.folders);
    visit(m_fileGrid, m_sections.files);
    // Called once for both grids, as a call for each would leave out the paths of the other. The
    // same set then tells the settled handler which pictures concern this card.
    m_thumbnails.keepOnly(this, shown);
    m_shownThumbnails = std::move(shown);
}

// Names this card as the holder, which is what isFocused asks for later, and leaves a handler for
// its keys. The handler's result tells whether the key was used.
void FileListView::claimKeyboard()
{
    if (!m_focus)
        return;
    m_focus->setFocus(
        FocusableComponent::fileList(),
        [this](const QKeyEvent &event) {
            // Escape, whatever the modifiers; every other key is not the card's.
            if (event.key() != Qt::Key_Escape)
                return false;
            m_focus->releaseToInput();
            return true;
        },
        this);
}

void FileListView::mousePressEvent(QMouseEvent *event)
{
    // Reached by clicks outside the tiles: header, footer, gaps, empty state.
    claimKeyboard();
    // An accepted press does not go on to the parent widget.
    event->accept();
}

void FileListView::hideEvent(QHideEvent *event)
{
    // A spontaneous hide comes from the window system, as when the window is minimized, and the
    // card keeps the keyboard. When the app hides the card the keyboard goes back to the input, or
    // keys would still reach a card that is not shown.
    if (!event->spontaneous() && isFocused())
        m_focus->releaseToInput();
    RecordCard::hideEvent(event);
}

} // namespace Pemrox
