#pragma once

#include "commands/FocusManager.h"
#include "session/FileRecords.h"
#include "views/transcript/CardRegistry.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace Pemrox {

class CardActions;
class CardFrame;
class CardLabel;
class FocusRing;
class LazyGrid;
class PaintedBox;
class ThumbnailLoader;

// The folders before the files, each sorted by lower-cased name: a plain,
// stable comparison (file10 before file2; equal names keep payload order).
// Each section holds indexes into the listing's items (the items are kept once).
struct FileListSections
{
    QList<qsizetype> folders;
    QList<qsizetype> files;
    bool operator==(const FileListSections &) const = default;
};
FileListSections sortFileList(const QList<FileDisplayItem> &items);

// The sections of a listing whose items come in slices: each slice is
// sorted on its own and merged in, which gives what sortFileList gives for
// all the items.
class FileListSorter
{
public:
    // Takes items from `from` on (the ones before it were added already).
    void add(const QList<FileDisplayItem> &items, qsizetype from);
    const FileListSections &sections() const { return m_sections; }

private:
    FileListSections m_sections;
    std::vector<QString> m_folderKeys; // lower-cased names, in section order
    std::vector<QString> m_fileKeys;
};

// A listing with its sections, the record of the card: a long listing is
// sorted as it is decoded, on the worker.
struct FileListing
{
    FileListData data;
    FileListSections sections;

    static FileListing sorted(FileListData data);
};

// The colour of a file tile's symbol by lower-cased extension; none: the
// theme's muted colour.
std::optional<QColor> fileTileColor(const QString &extension);

// The card of a fileListUI entry: the listed folder with its counts, the
// folders and the files as two lazy grids of tiles inside a scroll area of at
// most 300 points, an empty state and the legend. A click on a folder tile
// (after the double-click interval) lists that folder, a double click on a
// folder makes it the tab's folder, a double click on a file opens it; a click
// elsewhere on the card takes the keyboard, and Escape gives it back to the
// input bar. Image files show a thumbnail once it is loaded.
class FileListView final : public RecordCard<FileListing>
{
    Q_OBJECT

public:
    static constexpr int maximumScrollHeight = 300;

    FileListView(const FileListData &data, CardActions &actions, FocusManager &focus,
                 ThumbnailLoader &thumbnails, QWidget *parent = nullptr);
    FileListView(const FileListing &listing, CardActions &actions, FocusManager &focus,
                 ThumbnailLoader &thumbnails, QWidget *parent = nullptr);
    ~FileListView() override;

    void setRecord(const FileListing &listing) override;
    void setRecord(const FileListData &data);
    // More items, sorted in already: the tiles already drawn keep their texts.
    void setGrownRecord(const FileListing &listing) override;

    const FileListData &data() const { return m_data; }
    const FileListSections &sections() const { return m_sections; }
    // The items of each section, in the order shown.
    const FileDisplayItem &folderAt(qsizetype cell) const { return m_data.files[m_sections.folders[cell]]; }
    const FileDisplayItem &fileAt(qsizetype cell) const { return m_data.files[m_sections.files[cell]]; }
    bool isFocused() const;
    // The card takes the keyboard (Escape gives it back).
    void claimKeyboard();

    // The parts, for tests and the benchmark.
    LazyGrid *folderGrid() const { return m_folderGrid; }
    LazyGrid *fileGrid() const { return m_fileGrid; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QWidget *headerBand() const;
    QWidget *footerBand() const;
    FocusRing *focusRing() const { return m_ring; }
    // Header texts: path, folder count, file count, and "• hidden" when shown.
    QStringList headerTexts() const;
    // Section titles shown ("FOLDERS", "FILES"), and whether the empty state shows.
    QStringList sectionTitles() const;
    bool showsEmptyState() const;
    // Footer texts left to right (the badges' keys and meanings, "Focused" when shown, the count).
    QStringList footerTexts() const;
    // The thumbnail drawn for an item (null while it shows its symbol).
    QImage thumbnailOf(const FileDisplayItem &item) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void applyData();
    void applyFocus();
    void fitScrollHeight();
    void paintTile(QPainter &painter, const FileDisplayItem &item, const QRect &cell, bool hovered) const;
    static QPixmap tileChrome(QSize size, bool hovered, const QString &icon, const QColor &iconColor, qreal dpr);
    void scheduleThumbnails();
    void requestThumbnails();

    FileListData m_data;
    FileListSections m_sections;
    CardActions &m_actions;
    QPointer<FocusManager> m_focus;
    ThumbnailLoader &m_thumbnails;
    CardFrame *m_frame = nullptr;
    FocusRing *m_ring = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    LazyGrid *m_folderGrid = nullptr;
    LazyGrid *m_fileGrid = nullptr;
    CardLabel *m_folderTitle = nullptr;
    CardLabel *m_folderCount = nullptr;
    CardLabel *m_fileTitle = nullptr;
    CardLabel *m_fileCount = nullptr;
    QWidget *m_folderSection = nullptr;
    QWidget *m_fileSection = nullptr;
    QWidget *m_emptyState = nullptr;
    QLabel *m_pathLabel = nullptr;
    CardLabel *m_headerFolders = nullptr;
    CardLabel *m_headerFiles = nullptr;
    CardLabel *m_hiddenMarker = nullptr;
    QWidget *m_focusedMark = nullptr;
    CardLabel *m_itemCount = nullptr;
    QWidget *m_footer = nullptr;
    struct TileText
    {
        QString first;
        QString second;
        QString detail;
        int width = -1;
    };
    mutable QHash<RecordId, TileText> m_tileTexts; // by item id, the tiles shown lately
    bool m_thumbnailsScheduled = false;
    QSet<QString> m_shownThumbnails;
};

} // namespace Pemrox
