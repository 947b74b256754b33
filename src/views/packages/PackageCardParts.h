#pragma once

#include "views/kit/CardStyle.h"

#include <QFont>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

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

class CardLabel;
class ElidedLabel;

// The look of a progress block: the status line's font and colour, the
// percentage's font, the bar's height and the gap between the lines.
struct PackageProgressStyle
{
    QFont statusFont;
    CardColor statusColor;
    QFont percentFont;
    int barHeight = 6;
    int spacing = 6;
};

// The progress part of the package progress cards: the status line, shortened
// at the right, with the percentage at its end, and the bar under them; more
// lines go under the bar (column()).
class PackageProgressBlock final : public QWidget
{
public:
    PackageProgressBlock(ThemeManager &theme, const PackageProgressStyle &style, QWidget *parent = nullptr);

    // The status, the percentage (none: hidden), the role of the percentage
    // and the fill, and the bar's fraction (eased in when animate).
    void setProgress(const QString &status, const std::optional<QString> &percent, ThemeColorRole role,
                     double fraction, bool animate);

    ElidedLabel *statusLabel() const { return m_status; }
    CardLabel *percentLabel() const { return m_percent; }
    PackageProgressBar *bar() const { return m_bar; }
    QVBoxLayout *column() const { return m_column; }

private:
    QVBoxLayout *m_column;
    ElidedLabel *m_status;
    CardLabel *m_percent;
    PackageProgressBar *m_bar;
};

// Colours a plain label (an elided one) with a card colour, now and after
// every theme change.
void followCardColor(QLabel *label, ThemeManager &theme, CardColor color);

} // namespace Pemrox
