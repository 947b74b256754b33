/*
 * Shows a list of package cards as painted tiles: the inner grid decides where cells lie and which
 * one is hovered, and this widget paints, fades and clicks the card of the same index. Mouse
 * events on the inner grid pass through eventFilter, which starts the hover timer or hands a left
 * release to the card under the pointer. Setting cards while visible and showing the widget both
 * start an icon lookup that fills cards in place and repaints their cells.
 */
#include "views/packages/BrewPackageGrid.h"

#include "packages/CaskIcons.h"
#include "views/kit/LazyGrid.h"

#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

BrewPackageGrid::BrewPackageGrid(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_grid(new LazyGrid)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The grid was created without a parent; this layout makes it a child of the widget, which
    // then owns it.
    layout->addWidget(m_grid);
    m_grid->setCellHeight(BrewPackageCard::height);
    m_grid->setColumnWidths(200, 280);
    m_grid->setSpacing(12, 12);
    m_grid->setPadding({});
    m_grid->setPaintCell([this](QPainter &painter, qsizetype cell, const QRect &rect, bool) {
        if (m_theme && cell < m_cards.size())
            m_cards[cell].paint(painter, rect, hoverLevel(cell), *m_theme);
    });
    m_hoverTicks.setInterval(16);
    connect(&m_hoverTicks, &QTimer::timeout, this, &BrewPackageGrid::stepHover);
    m_grid->installEventFilter(this);
    connect(&theme, &ThemeManager::appearanceChanged, m_grid, qOverload<>(&QWidget::update));
}

void BrewPackageGrid::setCards(QList<BrewPackageCard> cards)
{
    // Hover progress is keyed by cell index, so old entries would light up unrelated cards of the
    // new list.
    m_hover.clear();
    m_cards = std::move(cards);
    m_grid->setCellCount(m_cards.size());
    m_iconsPending = true;
    if (isVisible())
        lookUpIcons();
}

void BrewPackageGrid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_iconsPending = true;
    lookUpIcons();
}

void BrewPackageGrid::lookUpIcons()
{
    if (!m_iconsPending)
        return;
    m_iconsPending = false;
    QStringList names;
    for (const BrewPackageCard &card : std::as_const(m_cards))
        if (card.wantsAppIcon())
            names << card.name;
    if (names.isEmpty())
        return;
    // The lookup waits for the event loop and keeps names rather than indexes, because setCards
    // may have replaced the cards by then. Each name is found again, and one that is gone or no
    // longer wants an icon is skipped.
    QTimer::singleShot(0, this, [this, names] {
        for (const QString &name : names) {
            const qsizetype index = indexOf(name);
            if (index < 0 || !m_cards[index].wantsAppIcon())
                continue;
            if (auto icon = loadCaskAppIcon(name)) {
                m_cards[index].appIcon = std::move(icon);
                m_grid->update(m_grid->cellRect(index));
            }
        }
    });
}

// Smoothstep over the linear progress: 0.25 gives 0.0625 × 2.5, about 0.16, while 0.5 stays 0.5. A
// cell without an entry is at 0.
qreal BrewPackageGrid::hoverLevel(qsizetype cell) const
{
    const qreal progress = m_hover.value(cell, 0);
    return progress * progress * (3 - 2 * progress); // ease in and out
}

void BrewPackageGrid::stepHover()
{
    // The step follows elapsed time, so late ticks don't slow the fade: 16 ms moves about 0.11 and
    // 150 ms cover the full range. The floor of 1 ms keeps it moving when the clock reads 0.
    const qreal step = std::max<qint64>(1, m_hoverClock.restart()) / 150.0;
    const qsizetype hovered = m_grid->hoveredCell();
    if (hovered >= 0 && !m_hover.contains(hovered))
        m_hover.insert(hovered, 0);
    bool moving = false;
    for (auto it = m_hover.begin(); it != m_hover.end();) {
        const qreal target = it.key() == hovered ? 1 : 0;
        const qreal next = target > it.value() ? std::min(target, it.value() + step) : std::max(target, it.value() - step);
        const qsizetype cell = it.key();
        if (next != it.value())
            m_grid->update(m_grid->cellRect(cell));
        it.value() = next;
        moving = moving || next != target;
        // A tile that has faded out leaves the hash; the hovered one stays at 1, and the timer can
        // stop with it there.
        if (next == 0 && target == 0)
            it = m_hover.erase(it);
        else
            ++it;
    }
    if (!moving)
        m_hoverTicks.stop();
}

qsizetype BrewPackageGrid::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        if (m_cards[i].name == name)
            return i;
    return -1;
}

QRect BrewPackageGrid::tileRect(const QString &name) const
{
    const qsizetype index = indexOf(name);
    return index < 0 ? QRect() : m_grid->cellRect(index);
}

void BrewPackageGrid::clickButton(const QString &name)
{
    const qsizetype index = indexOf(name);
    if (index < 0)
        return;
    const QRect tile = m_grid->cellRect(index);
    const QRect button = m_cards[index].actionRect(tile);
    if (!button.isEmpty())
        m_cards[index].click(tile, button.center());
}

void BrewPackageGrid::clickTile(const QString &name)
{
    const qsizetype index = indexOf(name);
    if (index < 0)
        return;
    const QRect tile = m_grid->cellRect(index);
    m_cards[index].click(tile, tile.topLeft() + QPoint(20, 20));
}

bool BrewPackageGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_grid)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
        // The grid settles its hovered tile first; the fade follows it.
        QTimer::singleShot(0, this, [this] {
            if (!m_hoverTicks.isActive()) {
                m_hoverClock.start();
                m_hoverTicks.start();
            }
        });
        return false;
    }
    // Left presses are consumed here, so the grid doesn't see them and the action waits for the
    // release; other buttons pass through.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint point = mouse->position().toPoint();
    const qsizetype cell = m_grid->cellAt(point);
    if (cell >= 0 && cell < m_cards.size()) {
        // A copy: the action may replace the tiles.
        const BrewPackageCard card = m_cards[cell];
        card.click(m_grid->cellRect(cell), point);
    }
    return true;
}

} // namespace Pemrox
