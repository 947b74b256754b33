#pragma once

#include "views/kit/CardStyle.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;

namespace Pemrox {

// The thin progress bar of the package cards: a rounded track and, from
// the leading edge, a fill of the fraction's width (clamped to 0…1). A new
// fraction eases in over the platform's default time unless animate is off.
class PackageProgressBar final : public QWidget
{
public:
    PackageProgressBar(ThemeManager &theme, int height, CardColor track, CardColor fill, QWidget *parent = nullptr);

    void setFraction(double fraction, bool animate = true);
    double fraction() const { return m_target; }
    // The fill's width now, for a track width.
    qreal fillWidth(qreal trackWidth) const;
    void setFillColor(CardColor fill);
    CardColor fillColor() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<ThemeManager> m_theme;
    CardColor m_track;
    CardColor m_fill;
    double m_target = 0;
    double m_shown = 0;
    QVariantAnimation m_animation;
};

// Colours a plain label (an elided one) with a card colour, now and after
// every theme change.
void followCardColor(QLabel *label, ThemeManager &theme, CardColor color);

} // namespace Pemrox
