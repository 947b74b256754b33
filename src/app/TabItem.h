#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

class QMenu;

namespace Pemrox {

class TabManager;
class ThemeManager;

// What a drop on one tab does: entering a tab moves the dragged tab there at
// once (so it moves live, one step per tab), and the drop moves it home and
// ends the drag. Holds the tab manager; the index is the receiving tab's.
struct TabDropDelegate
{
    TabManager *tabManager = nullptr;
    int destinationIndex = 0;

    void dropEntered() const;
    // False when no drag started in the strip.
    bool performDrop() const;
};

// One tab of the strip: the "terminal" symbol and the title, a close button
// that shows while the pointer is over the tab (a same-sized gap otherwise),
// the "link" marker of a split pair's second member, a context menu, and drag
// and drop for reordering. Identified by its position in the strip, not by
// the tab it shows. Owned by the tab strip.
class TabItem final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 140;
    static constexpr int maximumWidth = 200;
    static constexpr int closeSlot = 16;

    TabItem(int position, TabManager &tabManager, ThemeManager &themeManager, QWidget *parent = nullptr);

    int position() const { return m_position; }

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    bool showsGroupMarker() const { return m_showsGroupMarker; }
    void setShowsGroupMarker(bool shows);
    bool hasTabsToRight() const { return m_hasTabsToRight; }
    int totalTabCount() const { return m_totalTabCount; }
    void setTabCounts(bool hasTabsToRight, int totalTabCount);

    bool isHovered() const { return m_isHovered; }
    void setHovered(bool hovered);
    // Where the close button sits (only pressable while hovered).
    QRect closeButtonRect() const;

    std::function<void()> onSelect;
    std::function<void()> onClose;
    std::function<void()> onDuplicate;
    std::function<void()> onNewTab;
    std::function<void()> onCloseTabsToRight;
    std::function<void()> onCloseAllOtherTabs;

    // The context menu with the entries that apply, owned by parent.
    QMenu *buildContextMenu(QWidget *parent);
    // The start of a drag from this tab: remembers it as the dragged tab and
    // gives the text the drag carries.
    QString beginDrag();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    int markerWidth() const;
    int labelWidth() const;
    QFont titleFont() const;

    int m_position;
    TabManager &m_tabManager;
    ThemeManager &m_themeManager;
    QString m_title;
    bool m_isActive = false;
    bool m_showsGroupMarker = false;
    bool m_hasTabsToRight = false;
    int m_totalTabCount = 1;
    bool m_isHovered = false;
    bool m_pressed = false;
    bool m_pressOnClose = false;
    QPointF m_pressPosition;
};

} // namespace Pemrox
