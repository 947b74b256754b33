#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPropertyAnimation;
class QToolButton;

namespace Pemrox {

class CircularAvatarView;
class TabItem;
class TabManager;
class ThemeManager;

// A 12-point circle in a fixed colour with a glyph over it while hovered.
class WindowButton final : public QAbstractButton
{
    Q_OBJECT

public:
    WindowButton(const QColor &color, const QString &glyph, QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_color;
    QString m_glyph;
    bool m_isHovered = false;
};

// The square icon button of the action group.
class ActionButton final : public QAbstractButton
{
    Q_OBJECT

public:
    ActionButton(const QString &icon, ThemeManager &themeManager, QWidget *parent = nullptr);
    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_icon;
    ThemeManager &m_themeManager;
    bool m_isActive = false;
    bool m_isHovered = false;
};

// The horizontal strip of tab items, one per tab by position, scrolled so
// that a newly active tab stands in the middle.
class TabStrip final : public QScrollArea
{
    Q_OBJECT

public:
    TabStrip(TabManager &tabManager, ThemeManager &themeManager, QWidget *parent = nullptr);

    int itemCount() const { return int(m_items.size()); }
    TabItem *item(int position) const { return m_items.value(position); }
    // Where the strip scrolls to centre a position.
    int centredScrollValue(int position) const;

    std::function<void()> onNewTab;

    void refresh();
    // Centres a position once the strip is laid out (on a later turn).
    void scrollToTab(int position);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void scrollNow(int position);

    TabManager &m_tabManager;
    ThemeManager &m_themeManager;
    QWidget *m_row;
    QList<TabItem *> m_items;
    QPropertyAnimation *m_scroll;
    int m_scrollPending = -1;
};

// The bar across the top of the window in place of the system title bar:
// the quit, minimise and full-screen buttons, the tab strip, and the split
// toggle, the new-tab menu and the avatar that opens the settings. A press
// on its empty parts moves the window. Draws what the tab manager holds and
// calls its operations; owns no tab state. Owned by the main window.
class TopBarView final : public QWidget
{
    Q_OBJECT

public:
    TopBarView(TabManager &tabManager, ThemeManager &themeManager, QWidget *parent = nullptr);

    std::function<void()> onNewTab;
    std::function<void()> onSplitScreen;
    std::function<void()> onOpenSettings;
    // The red button; the app's normal quit path by default.
    std::function<void()> quitApplication;

    // The signed-in user's picture for the settings avatar; absent shows the symbol.
    void setAvatarURL(const std::optional<QString> &url);

    TabStrip *tabStrip() const { return m_strip; }
    WindowButton *closeButton() const { return m_close; }
    WindowButton *minimiseButton() const { return m_minimise; }
    WindowButton *fullScreenButton() const { return m_fullScreen; }
    ActionButton *splitButton() const { return m_split; }
    QToolButton *newTabButton() const { return m_newTab; }
    QAbstractButton *settingsButton() const { return m_settings; }

    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TabManager &m_tabManager;
    ThemeManager &m_themeManager;
    WindowButton *m_close;
    WindowButton *m_minimise;
    WindowButton *m_fullScreen;
    TabStrip *m_strip;
    ActionButton *m_split;
    QToolButton *m_newTab;
    QAbstractButton *m_settings;
    CircularAvatarView *m_avatar;
};

} // namespace Pemrox
