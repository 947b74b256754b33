#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace Pemrox {

class TerminalContentView;
class ThemeManager;

// The handle between the two panes: a 2-point line and a ringed "link"
// glyph, in the accent colour while hovered or dragged. Reports each drag
// step as the pointer's distance from where the divider was grabbed, in its
// own coordinates, so the divider follows the pointer. Owned by the split view.
class SplitDivider final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int layoutWidth = 8;
    static constexpr int hitWidth = layoutWidth + 2 * 4;
    static constexpr int handleDiameter = 24;
    static constexpr int dragMinimumDistance = 10;

    explicit SplitDivider(ThemeManager &themeManager, QWidget *parent = nullptr);

    bool isDragging() const { return m_isDragging; }
    bool isHovered() const { return m_isHovered; }
    bool isHighlighted() const { return m_isDragging || m_isHovered; }

    std::function<void(qreal distance)> onDrag;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool inHitArea(const QPointF &point) const;
    void setHovered(bool hovered);

    ThemeManager &m_themeManager;
    bool m_isDragging = false;
    bool m_isHovered = false;
    bool m_pressed = false;
    QPointF m_pressLocal;
    QPointF m_pressGlobal;
};

// One pane of the split screen: holds the content stack of its tab. A press
// anywhere in it asks for its tab; becoming active asks the tab's input for
// focus at once, and an active pane asks 0.2 s after it first appears.
class SplitPane final : public QWidget
{
    Q_OBJECT

public:
    explicit SplitPane(QWidget *parent = nullptr);

    void setContent(TerminalContentView *content);
    TerminalContentView *content() const { return m_content; }
    bool isActive() const { return m_isActive; }
    void setActive(bool active);

    std::function<void()> onSelect;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<TerminalContentView> m_content;
    bool m_isActive = false;
    bool m_appeared = false;
};

// Two tabs side by side: the left pane takes dividerPosition of the width,
// then the 8-point divider, then the right pane. The position starts at 0.5
// and stays within 0.2 ... 0.8. Owns no tab state: the active pane follows
// the tab manager's active index, and a press in a pane selects its tab.
// Made by the main window while a two-tab group is on screen.
class SplitScreenView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal initialDividerPosition = 0.5;
    static constexpr qreal minimumDividerPosition = 0.2;
    static constexpr qreal maximumDividerPosition = 0.8;

    explicit SplitScreenView(ThemeManager &themeManager, QWidget *parent = nullptr);
    ~SplitScreenView() override;

    void setPanes(TerminalContentView *left, int leftIndex, TerminalContentView *right, int rightIndex,
                  int activeIndex);

    int leftIndex() const { return m_leftIndex; }
    int rightIndex() const { return m_rightIndex; }
    SplitPane *leftPane() const { return m_left; }
    SplitPane *rightPane() const { return m_right; }
    SplitDivider *divider() const { return m_divider; }

    qreal dividerPosition() const { return m_dividerPosition; }
    void resetDividerPosition();
    // Adds distance / width to the position and clamps it.
    void updateDividerPosition(qreal distance, qreal width);

    // Called with the tab index of the pane that was pressed.
    std::function<void(int index)> onSelectTab;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPanes();

    SplitPane *m_left;
    SplitPane *m_right;
    SplitDivider *m_divider;
    int m_leftIndex = 0;
    int m_rightIndex = 1;
    qreal m_dividerPosition = initialDividerPosition;
};

} // namespace Pemrox
