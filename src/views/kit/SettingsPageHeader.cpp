/*
 * Lays out a page's title and subtitle on the left and a round, painted badge with its symbol on
 * the right, and starts a page's column with that header. The badge looks up the accent at each
 * paint, so a change of appearance needs nothing more than a repaint; the two labels are given
 * colour roles instead of fixed colours.
 */
#include "views/kit/SettingsPageHeader.h"

#include "appearance/IconMap.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

constexpr int badgeSide = 40;
constexpr int symbolSide = 16;

} // namespace

SettingsPageHeader::SettingsPageHeader(const QString &title, const QString &subtitle, const QString &icon,
                                       ThemeManager &themeManager, QWidget *parent)
    : QWidget(parent)
    , m_themeManager(&themeManager)
    , m_icon(icon)
    , m_title(new CardLabel(themeManager, title, CardColor::role(ThemeColorRole::text), cardFont(24, QFont::Bold), this))
    , m_subtitle(new CardLabel(themeManager, subtitle, CardColor::role(ThemeColorRole::muted), cardFont(14), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts);
    row->addStretch(1);

    auto *badge = new PaintedBox(
        [this](QPainter &p, const QRectF &rect) {
            if (!m_themeManager)
                return;
            const QColor accent = m_themeManager->accentColor();
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(accent, 0.2));
            p.drawEllipse(rect);
            // Centres the symbol: in a 40-pixel badge the centre is at 20 and half the symbol is
            // 8, so it starts at 12, 12.
            const QPointF corner = rect.center() - QPointF(symbolSide / 2.0, symbolSide / 2.0);
            p.drawPixmap(corner, IconMap::pixmap(m_icon, accent, QSize(symbolSide, symbolSide), devicePixelRatioF()));
        },
        this);
    badge->setFixedSize(badgeSide, badgeSide);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    connect(&themeManager, &ThemeManager::appearanceChanged, badge, qOverload<>(&QWidget::update));
}

QString SettingsPageHeader::title() const
{
    return m_title->text();
}

QString SettingsPageHeader::subtitle() const
{
    return m_subtitle->text();
}

QVBoxLayout *settingsPageColumn(QWidget *page, const QString &title, const QString &subtitle, const QString &icon,
                                ThemeManager &themeManager)
{
    // This becomes the page's layout, so the page must not have one yet. The caller can add its
    // sections to the returned column, below the header.
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(new SettingsPageHeader(title, subtitle, icon, themeManager, page));
    return column;
}

} // namespace Pemrox
