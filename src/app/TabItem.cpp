/*
 * Draws one tab and turns its mouse, hover and drag events into callbacks and moves in the tab
 * manager. A press is only recorded; the release picks between onClose and onSelect, and enough
 * movement in between starts a drag instead. Reordering runs through the manager's
 * draggedTabIndex, which the tabs share: beginDrag sets it, dragEnterEvent on another tab moves
 * the dragged tab and updates it, and dropEvent clears it. The text a drag carries only decides
 * whether it is accepted; what moves is read from the index.
 */
#include "app/TabItem.h"

#include "appearance/IconMap.h"
#include "appearance/ThemeManager.h"
#include "terminal/TabManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Pemrox {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr int iconSize = 14;
constexpr int iconGap = 6;
constexpr int closeGap = 4;
constexpr int labelMinimum = 120;
constexpr int labelMaximum = 180;

} // namespace

// --- TabDropDelegate

void TabDropDelegate::dropEntered() const
{
    // Entering the tab that is already at the dragged index changes nothing, which covers a drag
    // passing over its own source.
    if (!tabManager || !tabManager->draggedTabIndex || *tabManager->draggedTabIndex == destinationIndex)
        return;
    tabManager->moveTab(*tabManager->draggedTabIndex, destinationIndex);
    // The index must follow the move, since the next step starts from it: dragging tab 0 over 1
    // and 2 calls moveTab(0, 1), then moveTab(1, 2).
    tabManager->draggedTabIndex = destinationIndex;
}

bool TabDropDelegate::performDrop() const
{
    if (!tabManager || !tabManager->draggedTabIndex)
        return false;
    // When dropEntered has already run for this destination, both indexes are equal here. The
    // reset below is what ends the drag for the tabs sharing this manager.
    tabManager->moveTab(*tabManager->draggedTabIndex, destinationIndex);
    tabManager->draggedTabIndex.reset();
    return true;
}

// --- TabItem

TabItem::TabItem(int position, TabManager &tabManager, ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_position(position)
    , m_tabManager(tabManager)
    , m_themeManager(themeManager)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // update is overloaded, so qOverload<> has to pick the version without arguments.
    connect(&themeManager, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void TabItem::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    // The title feeds labelWidth, so the layout has to ask for the size hint again; a repaint
    // alone would keep the old width.
    updateGeometry();
    update();
}

void TabItem::setActive(bool active)
{
    if (m_isActive == active)
        return;
    m_isActive = active;
    update();
}

void TabItem::setShowsGroupMarker(bool shows)
{
    if (m_showsGroupMarker == shows)
        return;
    m_showsGroupMarker = shows;
    updateGeometry();
    update();
}

void TabItem::setTabCounts(bool hasTabsToRight, int totalTabCount)
{
    // No repaint is needed, as the counts shape only the context menu, which reads them when it is
    // built.
    m_hasTabsToRight = hasTabsToRight;
    m_totalTabCount = totalTabCount;
}

void TabItem::setHovered(bool hovered)
{
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    update();
}

QFont TabItem::titleFont() const
{
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return f;
}

int TabItem::markerWidth() const
{
    // The 10-pixel glyph with 4 on either side, 18 in all. Body and contents start to the right of
    // it.
    return m_showsGroupMarker ? 10 + 2 * 4 : 0;
}

int TabItem::labelWidth() const
{
    const int text = QFontMetrics(titleFont()).horizontalAdvance(m_title) + 4;
    // A title 60 pixels wide gives 14 + 6 + 64 = 84, raised to 120; one of 200 gives 224, cut to
    // 180.
    return std::clamp(iconSize + iconGap + text, labelMinimum, labelMaximum);
}

QSize TabItem::sizeHint() const
{
    const int content = horizontalPadding + labelWidth() + closeGap + closeSlot + horizontalPadding;
    const int height = verticalPadding + std::max(QFontMetrics(titleFont()).height(), closeSlot) + verticalPadding;
    // The label limits put content between 164 and 224, and the clamp caps it at 200. The marker
    // is added outside the clamp, so a marked tab can reach 218 without taking room from its
    // title.
    return {markerWidth() + std::clamp(content, minimumWidth, maximumWidth), height};
}

QSize TabItem::minimumSizeHint() const
{
    return sizeHint();
}

QRect TabItem::closeButtonRect() const
{
    // Measured from the right edge, so the group marker doesn't shift it. Painting, pressing and
    // releasing share this rectangle and so agree on where the button is.
    const int right = width() - horizontalPadding;
    return QRect(right - closeSlot, (height() - closeSlot) / 2, closeSlot, closeSlot);
}

void TabItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = m_themeManager.accentColor();
    const QColor text = m_themeManager.textColor();
    const qreal dpr = devicePixelRatioF();

    if (m_showsGroupMarker)
        p.drawPixmap(QPointF(4, (height() - 10) / 2.0), IconMap::pixmap(u"link", accent, QSize(10, 10), dpr));

    // The half-pixel insets put the 1-wide outline on whole pixels, and the extra pixel at the
    // bottom leaves room for the shadow, drawn one lower.
    const QRectF body = QRectF(markerWidth(), 0, width() - markerWidth(), height()).adjusted(0.5, 0.5, -0.5, -1.5);
    QColor fill = withOpacity(Qt::white, m_isHovered ? 0.08 : 0.05);
    QColor outline = withOpacity(Qt::white, 0.05);
    QColor shadow = withOpacity(Qt::black, 0.1);
    if (m_isActive) {
        fill = withOpacity(accent, 0.15);
        outline = withOpacity(accent, 0.3);
        shadow = withOpacity(Qt::black, 0.2);
    }
    QPainterPath shape;
    shape.addRoundedRect(body, 8, 8);
    p.fillPath(shape.translated(0, 1), shadow);
    p.fillPath(shape, fill);
    p.setPen(QPen(outline, 1));
    p.drawPath(shape);

    const int left = markerWidth() + horizontalPadding;
    const QColor iconColor = m_isActive ? accent : withOpacity(text, 0.6);
    p.drawPixmap(QPointF(left, (height() - iconSize) / 2.0),
                 IconMap::pixmap(u"terminal", iconColor, QSize(iconSize, iconSize), dpr));
    const QFont f = titleFont();
    p.setFont(f);
    p.setPen(m_isActive ? text : withOpacity(text, 0.7));
    const int textLeft = left + iconSize + iconGap;
    const int textRight = closeButtonRect().left() - closeGap;
    // Room for the close button is kept even when it isn't drawn, so the title doesn't shift on
    // hover. The max keeps the width from going negative in a very narrow tab.
    const QRect textRect(textLeft, 0, std::max(0, textRight - textLeft), height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(f).elidedText(m_title, Qt::ElideMiddle, textRect.width()));

    if (m_isHovered) {
        const QRectF close = closeButtonRect();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Qt::white, 0.1));
        p.drawEllipse(close);
        p.drawPixmap(close.center() - QPointF(5, 5),
                     IconMap::pixmap(u"xmark", withOpacity(text, 0.6), QSize(10, 10), dpr));
    }
}

void TabItem::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void TabItem::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void TabItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressPosition = event->position();
    // Settled at press time: only a press that began on the visible button can close the tab, and
    // such a press never turns into a drag.
    m_pressOnClose = m_isHovered && closeButtonRect().contains(event->position().toPoint());
}

void TabItem::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || m_pressOnClose)
        return;
    // The distance is the sum of both axes, so 6 across and 4 down count as 10.
    if ((event->position() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which blocks until the drag is over, so that a later release isn't
    // taken for a click.
    m_pressed = false;
    auto *drag = new QDrag(this);
    auto *mime = new QMimeData;
    // beginDrag has to run before exec, because the tabs look up the dragged index as soon as the
    // drag enters them.
    mime->setText(beginDrag());
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->setHotSpot(m_pressPosition.toPoint());
    drag->exec(Qt::MoveAction);
}

void TabItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // Letting go outside the tab cancels the click.
    if (!rect().contains(event->position().toPoint()))
        return;
    // A press on the button that is released elsewhere on the tab selects it. The local name hides
    // the callback, hence this->onClose below.
    const bool onClose = m_pressOnClose && closeButtonRect().contains(event->position().toPoint());
    if (onClose) {
        if (this->onClose)
            this->onClose();
    } else if (onSelect) {
        onSelect();
    }
}

QMenu *TabItem::buildContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const QColor color = m_themeManager.textColor();
    const auto add = [&](const char *symbol, const QString &text, const std::function<void()> &action) {
        QAction *entry = menu->addAction(IconMap::icon(QString::fromLatin1(symbol), color), text);
        // The callback is copied into the entry, so the menu keeps the one set when it was built.
        // An empty callback still gets an entry, which then does nothing.
        connect(entry, &QAction::triggered, menu, [action] {
            if (action)
                action();
        });
    };
    add("plus", QStringLiteral("New Tab"), onNewTab);
    add("doc.on.doc", QStringLiteral("Duplicate Tab"), onDuplicate);
    menu->addSeparator();
    add("xmark", QStringLiteral("Close Tab"), onClose);
    if (m_hasTabsToRight)
        add("arrow.right.to.line", QStringLiteral("Close Tabs to Right"), onCloseTabsToRight);
    if (m_totalTabCount > 1)
        add("xmark.circle", QStringLiteral("Close All Other Tabs"), onCloseAllOtherTabs);
    return menu;
}

QString TabItem::beginDrag()
{
    m_tabManager.draggedTabIndex = m_position;
    return QString::number(m_position);
}

void TabItem::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = buildContextMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TabItem::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    TabDropDelegate{&m_tabManager, m_position}.dropEntered();
}

void TabItem::dragMoveEvent(QDragMoveEvent *event)
{
    // Reordering happens on entering a tab; moves within it only renew the acceptance.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TabItem::dropEvent(QDropEvent *event)
{
    // performDrop runs only if the drag carries text, and returns false when no dragged index is
    // set; either way the drop is refused.
    if (!event->mimeData()->hasText() || !TabDropDelegate{&m_tabManager, m_position}.performDrop()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

} // namespace Pemrox
