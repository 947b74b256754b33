/*
 * Builds the bar at the top of the window and turns its clicks into window calls, tab manager
 * calls or callbacks of the owner. State flows one way: the tab manager changes, its signals reach
 * TabStrip and TopBarView, and their refresh methods read the manager again. The strip first
 * matches its items to the tab count and scrolls on a later event-loop turn, since the scroll
 * target depends on a finished layout. Colours are read from the theme manager while painting,
 * except for the new-tab icon, which refresh replaces.
 */
#include "app/TopBarView.h"

#include "app/TabItem.h"
#include "app/WindowShortcuts.h"
#include "appearance/CircularAvatarView.h"
#include "appearance/IconMap.h"
#include "appearance/KeyMapping.h"
#include "appearance/ThemeManager.h"
#include "terminal/TabManager.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace Pemrox {

namespace {

// Each item gets this same text in TabStrip::refresh; it is not read from the tab.
const QString tabTitle = QStringLiteral("Terminal — zsh");

// The settings button: the avatar, clickable as a whole.
class AvatarButton final : public QAbstractButton
{
public:
    explicit AvatarButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {22, 22}; }

protected:
    // Empty because the CircularAvatarView laid over the button draws the picture. QAbstractButton
    // leaves paintEvent pure virtual, so an override has to exist.
    void paintEvent(QPaintEvent *) override {}
};

// An icon drawn at its first use (the first paint), not when the bar is made.
class LazyIconEngine final : public QIconEngine
{
public:
    explicit LazyIconEngine(std::function<QIcon()> make)
        : m_make(std::move(make))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // The explicit ratio 1.0 keeps the result within size in real pixels, with no second
        // scaling by the application's pixel ratio.
        return icon().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Copies the maker and, if it was already drawn, the icon; a clone taken earlier draws its
    // own.
    QIconEngine *clone() const override { return new LazyIconEngine(*this); }

private:
    // Runs the maker on the first request and keeps the result. A colour captured in the maker is
    // therefore fixed for this engine, and a new colour needs a new engine.
    const QIcon &icon()
    {
        if (!m_icon)
            m_icon = m_make();
        return *m_icon;
    }

    std::function<QIcon()> m_make;
    std::optional<QIcon> m_icon;
};

// The strip's row: takes presses on its empty parts so they select nothing
// and do not move the window.
class StripRow final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // QWidget's default ignores the press, which would pass it up to TopBarView::mousePressEvent
    // and start a window move.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

} // namespace

// --- WindowButton

WindowButton::WindowButton(const QColor &color, const QString &glyph, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_glyph(glyph)
{
    setFixedSize(12, 12);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void WindowButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(QRectF(rect()));
    // The 6-point glyph in the 12-point circle leaves (12 - 6) / 2 = 3 on each side.
    if (m_isHovered)
        p.drawPixmap(QPointF(3, 3), IconMap::pixmap(m_glyph, withOpacity(Qt::black, 0.7), QSize(6, 6),
                                                    devicePixelRatioF()));
}

void WindowButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    // The flag is read in paintEvent alone, so the change shows only after a repaint.
    update();
}

void WindowButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    update();
}

// --- ActionButton

ActionButton::ActionButton(const QString &icon, ThemeManager &themeManager, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_themeManager(themeManager)
{
    setFixedSize(28, 28);
    setFocusPolicy(Qt::NoFocus);
    // A repaint is enough on a theme change, because paintEvent asks for the colours afresh and
    // none is stored here.
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ActionButton::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

void ActionButton::setActive(bool active)
{
    m_isActive = active;
    update();
}

void ActionButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_themeManager.accentColor();
    QColor fill = Qt::transparent;
    // Active wins over hovered: an active button keeps its accent tint under the pointer.
    if (m_isActive)
        fill = withOpacity(accent, 0.2);
    else if (m_isHovered)
        fill = withOpacity(Qt::white, 0.1);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(shape, fill);
    const QColor color = m_isActive ? accent : withOpacity(m_themeManager.textColor(), 0.7);
    // A 14-point icon in the 28-point square: (28 - 14) / 2 = 7.
    p.drawPixmap(QPointF(7, 7), IconMap::pixmap(m_icon, color, QSize(14, 14), devicePixelRatioF()));
}

void ActionButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_isHovered = true;
    update();
}

void ActionButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_isHovered = false;
    update();
}

// --- TabStrip

TabStrip::TabStrip(TabManager &tabManager, ThemeManager &themeManager, QWidget *parent)
    : QScrollArea(parent)
    , m_tabManager(tabManager)
    , m_themeManager(themeManager)
    , m_row(new StripRow)
    , m_scroll(new QPropertyAnimation(horizontalScrollBar(), "value", this))
{
    setFrameShape(QFrame::NoFrame);
    // The bar is hidden but still holds the scroll position; m_scroll animates its value.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    m_row->setAttribute(Qt::WA_TranslucentBackground);
    m_row->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(0, 2, 0, 3);
    layout->setSpacing(4);
    // Takes up the spare width at the end, so items inserted before it stay packed on the left.
    layout->addStretch(1);
    // Hands m_row, made without a parent, to the scroll area, which owns it from here on.
    setWidget(m_row);
    m_scroll->setDuration(300);
    m_scroll->setEasingCurve(QEasingCurve::InOutQuad);

    // A new, closed or selected tab moves the active one: it is scrolled to once laid out.
    connect(&tabManager, &TabManager::tabsChanged, this, [this] {
        refresh();
        scrollToTab(m_tabManager.activeTabIndex());
    });
    // A group change updates the markers but starts no scroll.
    connect(&tabManager, &TabManager::tabGroupsChanged, this, &TabStrip::refresh);
    connect(&tabManager, &TabManager::activeTabIndexChanged, this, [this](int index) {
        refresh();
        scrollToTab(index);
    });
    // Picks up tabs that existed before the signals were connected.
    refresh();
}

// Brings the number of items in line with the tabs, then rewrites the state of each one. Items
// stand for positions: when tab 1 of 0 to 3 closes, item 3 is removed, and items 1 and 2 now show
// the former tabs 2 and 3.
void TabStrip::refresh()
{
    auto *layout = static_cast<QHBoxLayout *>(m_row->layout());
    const int count = int(m_tabManager.tabs().size());
    // Items belong to positions: only the tail grows or shrinks.
    while (m_items.size() > count) {
        TabItem *last = m_items.takeLast();
        layout->removeWidget(last);
        last->hide();
        // Deleted later because this can run inside the item's own onClose callback, whose code
        // would still be on the stack. Hidden at once so that it does not linger on screen until
        // then.
        last->deleteLater();
    }
    while (m_items.size() < count) {
        const int i = int(m_items.size());
        auto *item = new TabItem(i, m_tabManager, m_themeManager, m_row);
        TabManager *tm = &m_tabManager;
        // The captured i stays right for the item's whole life, since items are added and removed
        // only at the end of the list.
        item->onSelect = [tm, i] { tm->selectTab(i); };
        item->onClose = [tm, i] { tm->closeTab(i); };
        item->onDuplicate = [tm, i] { tm->duplicateTab(i); };
        // Looks up the strip's callback at the time of the click, so it may be set after the items
        // exist, as the TopBarView constructor does.
        item->onNewTab = [this] {
            if (onNewTab)
                onNewTab();
        };
        item->onCloseTabsToRight = [tm, i] { tm->closeTabsToRight(i); };
        item->onCloseAllOtherTabs = [tm, i] { tm->closeAllOtherTabs(i); };
        item->setTitle(tabTitle);
        // Index i is just before the trailing stretch, which must stay last.
        layout->insertWidget(i, item);
        m_items.append(item);
    }
    for (int i = 0; i < count; ++i) {
        TabItem *item = m_items.at(i);
        item->setActive(i == m_tabManager.activeTabIndex());
        // The first argument tells whether a tab lies to the right: with three tabs it is true for
        // 0 and 1 and false for 2.
        item->setTabCounts(i < count - 1, count);
        const auto group = m_tabManager.groupContainingTab(i);
        // Marks the members of a group other than its first: for a group of tabs 2 and 3, only 3.
        // The isEmpty test has to come before first().
        item->setShowsGroupMarker(group && !group->tabIndices.isEmpty() && group->tabIndices.first() != i);
    }
    setFixedHeight(m_row->sizeHint().height());
}

// Subtracts half the viewport from the item's centre: a centre at 500 in a viewport 400 wide gives
// 300. The clamp keeps this in the bar's range, so tabs near either end stand off centre. A
// position without an item gives the present value, which makes the scroll stand still. The
// geometry is meaningful only after layout.
int TabStrip::centredScrollValue(int position) const
{
    const TabItem *target = item(position);
    if (!target)
        return horizontalScrollBar()->value();
    const int centre = target->geometry().center().x();
    return std::clamp(centre - viewport()->width() / 2, horizontalScrollBar()->minimum(),
                      horizontalScrollBar()->maximum());
}

void TabStrip::scrollToTab(int position)
{
    // New items get their places and the row its width only on a later turn:
    // measure then, with the row sized as the scroll area will size it.
    const bool pending = m_scrollPending >= 0;
    // The latest request replaces a waiting one, so several calls in one turn end in a single
    // scroll to the last position. A value of -1 means that none is waiting.
    m_scrollPending = position;
    if (pending)
        return;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so that a request made from here on queues a turn of its own.
        const int target = std::exchange(m_scrollPending, -1);
        m_row->layout()->activate();
        // The scroll area follows its widget's resize and sets the bar's range, to which
        // centredScrollValue clamps. A row of 900 in a viewport of 400 gives a maximum of 500;
        // with the old width the target could be cut short.
        m_row->resize(std::max(m_row->sizeHint().width(), viewport()->width()), viewport()->height());
        scrollNow(target);
    });
}

void TabStrip::scrollNow(int position)
{
    // A running scroll is cut off and the new one starts from where the bar stands, so a change of
    // target causes no jump.
    m_scroll->stop();
    m_scroll->setStartValue(horizontalScrollBar()->value());
    m_scroll->setEndValue(centredScrollValue(position));
    m_scroll->start();
}

void TabStrip::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    setFixedHeight(m_row->sizeHint().height());
    // Setting the fixed height can itself cause a resize; testing the width keeps height-only
    // changes from starting a scroll.
    if (event->size().width() != event->oldSize().width())
        scrollToTab(m_tabManager.activeTabIndex());
}

// --- TopBarView

TopBarView::TopBarView(TabManager &tabManager, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_tabManager(tabManager)
    , m_themeManager(themeManager)
    , m_close(new WindowButton(QColor::fromRgbF(1.0f, 0.37f, 0.34f), QStringLiteral("xmark"), this))
    , m_minimise(new WindowButton(QColor::fromRgbF(1.0f, 0.75f, 0.29f), QStringLiteral("minus"), this))
    , m_fullScreen(new WindowButton(QColor::fromRgbF(0.18f, 0.82f, 0.35f),
                                    QStringLiteral("arrow.up.left.and.arrow.down.right"), this))
    , m_strip(new TabStrip(tabManager, themeManager, this))
    , m_split(new ActionButton(QStringLiteral("rectangle.split.2x1"), themeManager, this))
    , m_newTab(new QToolButton(this))
    , m_settings(new AvatarButton(this))
    , m_avatar(new CircularAvatarView(QStringLiteral("person.circle.fill"), 22, std::nullopt, 0, std::nullopt,
                                      themeManager, m_settings))
{
    quitApplication = [] { QCoreApplication::quit(); };
    m_close->setToolTip(QStringLiteral("Quit"));
    m_minimise->setToolTip(QStringLiteral("Minimise"));
    m_fullScreen->setToolTip(QStringLiteral("Full Screen"));

    auto *windowButtons = new QHBoxLayout;
    windowButtons->setSpacing(8);
    windowButtons->addWidget(m_close);
    windowButtons->addWidget(m_minimise);
    windowButtons->addWidget(m_fullScreen);

    // With InstantPopup a press opens the menu, so the action is connected to the menu entry and
    // not to the button's click.
    m_newTab->setPopupMode(QToolButton::InstantPopup);
    m_newTab->setFixedSize(28, 28);
    m_newTab->setIconSize(QSize(14, 14));
    m_newTab->setAutoRaise(true);
    m_newTab->setFocusPolicy(Qt::NoFocus);
    m_newTab->setToolTip(QStringLiteral("New Tab"));
    auto *menu = new QMenu(m_newTab);
    // QMenu shows the text after the tab character in its shortcut column. It is only a label and
    // registers no key.
    QAction *newTabEntry = menu->addAction(QStringLiteral("New Tab") + u'\t' + shortcutLabel(WindowShortcut::newTab));
    connect(newTabEntry, &QAction::triggered, this, [this] {
        if (onNewTab)
            onNewTab();
    });
    m_newTab->setMenu(menu);

    m_settings->setFixedSize(22, 22);
    m_settings->setFocusPolicy(Qt::NoFocus);
    m_settings->setToolTip(QStringLiteral("Settings (%1)").arg(shortcutLabel(WindowShortcut::openSettings)));
    // Lets presses pass through the picture to the button beneath it.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatar->setGeometry(0, 0, 22, 22);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    actions->addWidget(m_split);
    actions->addWidget(m_newTab);
    actions->addWidget(m_settings);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 10);
    layout->setSpacing(12);
    layout->addLayout(windowButtons);
    // Stretch 1 gives the strip the width left over by the two button groups.
    layout->addWidget(m_strip, 1);
    layout->addLayout(actions);

    connect(m_close, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the callbacks are tested before use.
        if (quitApplication)
            quitApplication();
    });
    connect(m_minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_fullScreen, &QAbstractButton::clicked, this, [this] {
        QWidget *w = window();
        if (w->isFullScreen())
            w->showNormal();
        else
            w->showFullScreen();
    });
    connect(m_split, &QAbstractButton::clicked, this, [this] {
        if (onSplitScreen)
            onSplitScreen();
    });
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (onOpenSettings)
            onOpenSettings();
    });
    // Requests from a tab item end in the same callback as the menu entry.
    m_strip->onNewTab = [this] {
        if (onNewTab)
            onNewTab();
    };
    connect(&tabManager, &TabManager::tabGroupsChanged, this, &TopBarView::refresh);
    connect(&tabManager, &TabManager::tabsChanged, this, &TopBarView::refresh);
    connect(&tabManager, &TabManager::activeTabIndexChanged, this, &TopBarView::refresh);
    connect(&themeManager, &ThemeManager::appearanceChanged, this, &TopBarView::refresh);
    refresh();
}

void TopBarView::setAvatarURL(const std::optional<QString> &url)
{
    m_avatar->setImageURL(url);
}

// Derives the look of the split and new-tab buttons from the manager and the theme. It runs on
// each connected signal, so it must stay repeatable. An active group id means split, and the
// button then offers the way out.
void TopBarView::refresh()
{
    const bool split = m_tabManager.activeGroupId().has_value();
    m_split->setIcon(split ? QStringLiteral("rectangle") : QStringLiteral("rectangle.split.2x1"));
    m_split->setActive(split);
    const QString keys = shortcutLabel(WindowShortcut::toggleSplitScreen);
    m_split->setToolTip(split ? QStringLiteral("Exit Split Screen (%1)").arg(keys)
                              : QStringLiteral("Split Screen (%1)").arg(keys));
    // A fresh engine each time, because the colour is captured here; QIcon takes ownership of it.
    m_newTab->setIcon(QIcon(new LazyIconEngine([color = withOpacity(m_themeManager.textColor(), 0.7)] {
        return IconMap::icon(u"plus", color, QSize(14, 14));
    })));
    m_newTab->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                           "QToolButton::menu-indicator { image: none; width: 0; }"));
    // The bar's own background also depends on the theme and is read in paintEvent.
    update();
}

void TopBarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(m_themeManager.backgroundColor(), 0.3));
}

// Gets the presses that no child accepted. A button other than the left goes to the base class,
// which lets it travel on to the parent.
void TopBarView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The handle is null until the window has a native counterpart. After startSystemMove the
    // window system carries out the drag, so no mouse moves are tracked here.
    if (QWindow *handle = window()->windowHandle())
        handle->startSystemMove();
    event->accept();
}

} // namespace Pemrox
