#pragma once

#include "views/kit/CardFrame.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

class QLayout;

namespace Pemrox {

class PaintedBox;

// The frame of a card that reports a finished job: a header band of a badge,
// the titles and a checkmark that springs in checkmarkDelayMs after the card
// is first shown, a divider under it, then the card's own parts. The frame
// sits on an inner widget that follows the card's size, so the card has no
// layout and a row asks the card (not a layout) for its height at a width:
// the card forwards sizeHint() and heightForWidth() here. Owned by the card.
class ResultCardFrame final : public QObject
{
    Q_OBJECT

public:
    static constexpr int checkmarkDelayMs = 300;

    ResultCardFrame(QWidget *card, ThemeManager &theme, const CardFrameStyle &style, int preferredWidth);

    CardFrame *frame() const { return m_frame; }
    // Builds the header band: badge, titles (taking the room), checkmark; and
    // the divider under it.
    void setHeader(QWidget *badge, QLayout *titles);
    QWidget *checkmark() const;
    // The delay has passed since the first showing (the spring has started).
    bool checkmarkDue() const { return m_checkmarkDue; }
    bool wasShown() const { return m_shown; }

    // The card never grows past its preferred width.
    QSize sizeHint() const;
    int heightForWidth(int width) const;

Q_SIGNALS:
    void firstShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_card;
    QPointer<ThemeManager> m_theme;
    int m_preferredWidth;
    QWidget *m_inner;
    CardFrame *m_frame;
    PaintedBox *m_checkmark;
    QVariantAnimation m_spring;
    bool m_checkmarkDue = false;
    bool m_shown = false;
};

} // namespace Pemrox
