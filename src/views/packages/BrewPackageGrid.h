#pragma once

#include "views/packages/BrewPackageCard.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace Pemrox {

class LazyGrid;

// A lazily painted grid of package tiles (adaptive columns of 200 to 280,
// 12 apart): only the visible tiles are painted. A click on a tile's button
// calls that button's action only; elsewhere the tile's onTap. Installed
// casks get their application icon looked up once each time the grid is
// given new tiles and shows them.
class BrewPackageGrid final : public QWidget
{
    Q_OBJECT

public:
    explicit BrewPackageGrid(ThemeManager &theme, QWidget *parent = nullptr);

    void setCards(QList<BrewPackageCard> cards);
    const QList<BrewPackageCard> &cards() const { return m_cards; }
    LazyGrid *grid() const { return m_grid; }
    // The tile of a name, in grid coordinates (empty when absent).
    QRect tileRect(const QString &name) const;
    // A tile's hover level now, 0 to 1 (eased in and out over 0.15 s).
    qreal hoverLevel(qsizetype cell) const;
    // Clicks at the centre of a tile's button, or its name line.
    void clickButton(const QString &name);
    void clickTile(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void lookUpIcons();
    void stepHover();
    qsizetype indexOf(const QString &name) const;

    QPointer<ThemeManager> m_theme;
    LazyGrid *m_grid;
    QList<BrewPackageCard> m_cards;
    bool m_iconsPending = false;
    QHash<qsizetype, qreal> m_hover; // linear progress of the tiles on their way
    QTimer m_hoverTicks;
    QElapsedTimer m_hoverClock;
};

} // namespace Pemrox
