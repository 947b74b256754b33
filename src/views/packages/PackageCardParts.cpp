/*
 * Supplies the progress bar, the block that sets it under a status text and percentage, and a
 * helper that keeps a label in a theme colour. A new fraction enters through setProgress(), is
 * clamped in setFraction() and reaches the screen through m_shown, which the animation moves
 * towards m_target. Painting reads only m_shown, so a change made in mid-animation goes on from
 * what is visible.
 */
#include "views/packages/PackageCardParts.h"

#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

// NaN and both infinities give 0, which std::clamp alone would not do; 1.7 gives 1.
double clampedFraction(double fraction)
{
    return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

} // namespace

PackageProgressBar::PackageProgressBar(ThemeManager &theme, int height, CardColor track, CardColor fill, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_track(track)
    , m_fill(fill)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation.setDuration(350);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PackageProgressBar::setFraction(double fraction, bool animate)
{
    const double target = clampedFraction(fraction);
    // Nothing to do when the bar already rests at the target. While it is still moving, the call
    // goes on, so that an unanimated one can jump straight to the end.
    if (target == m_target && m_animation.state() != QAbstractAnimation::Running)
        return;
    m_target = target;
    // Stopped before m_shown is written, or the running animation would overwrite the new value.
    m_animation.stop();
    if (!animate || !isVisible()) {
        m_shown = target;
        update();
        return;
    }
    // Starts at the visible value: a run to 0.6 interrupted at 0.4 by a new target of 0.8 moves
    // from 0.4 to 0.8 without a jump.
    m_animation.setStartValue(m_shown);
    m_animation.setEndValue(target);
    m_animation.start();
}

qreal PackageProgressBar::fillWidth(qreal trackWidth) const
{
    return trackWidth * m_shown;
}

void PackageProgressBar::setFillColor(CardColor fill)
{
    m_fill = fill;
    update();
}

void PackageProgressBar::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    painter.fillPath(continuousRoundedRect(track, radius), m_track.resolve(*m_theme));
    const qreal width = fillWidth(track.width());
    if (width > 0)
        painter.fillPath(continuousRoundedRect(QRectF(track.left(), track.top(), width, track.height()), radius),
                         m_fill.resolve(*m_theme));
}

PackageProgressBlock::PackageProgressBlock(ThemeManager &theme, const PackageProgressStyle &style, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
    , m_status(new ElidedLabel({}, Qt::ElideRight))
    , m_percent(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::accent), style.percentFont))
    , m_bar(new PackageProgressBar(theme, style.barHeight, CardColor::role(ThemeColorRole::muted, 0.2),
                                   CardColor::role(ThemeColorRole::accent)))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(style.spacing);
    auto *row = new QHBoxLayout;
    m_status->setFont(style.statusFont);
    followCardColor(m_status, theme, style.statusColor);
    row->addWidget(m_status, 1);
    row->addWidget(m_percent);
    m_column->addLayout(row);
    m_column->addWidget(m_bar);
}

void PackageProgressBlock::setProgress(const QString &status, const std::optional<QString> &percent,
                                       ThemeColorRole role, double fraction, bool animate)
{
    m_status->setText(status);
    m_percent->setText(percent.value_or(QString()));
    // Only a missing percentage hides the label; an empty string leaves it visible without text.
    m_percent->setVisible(percent.has_value());
    m_percent->setColor(CardColor::role(role));
    m_bar->setFillColor(CardColor::role(role));
    m_bar->setFraction(fraction, animate);
}

void followCardColor(QLabel *label, ThemeManager &theme, CardColor color)
{
    const auto apply = [label, theme = QPointer<ThemeManager>(&theme), color] {
        if (!theme)
            return;
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color.resolve(*theme));
        label->setPalette(palette);
    };
    apply();
    // Drops every connection from this theme to the label, so a second call replaces the colour
    // and the earlier one does not return at the next appearance change. It must therefore come
    // before the connect.
    QObject::disconnect(&theme, nullptr, label, nullptr);
    QObject::connect(&theme, &ThemeManager::appearanceChanged, label, apply);
}

} // namespace Pemrox
