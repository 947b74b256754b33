#pragma once

// Helpers of the account view tests: the card fixture, a backdrop in the
// theme's background for pictures, and saving a picture into
// PEMROX_CARD_SHOTS when it is set.

#include "CardFixture.h"

#include "appearance/ThemeManager.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

namespace Pemrox::Test {

using ThemeFixture = CardFixture;

class Backdrop final : public QWidget
{
public:
    explicit Backdrop(ThemeManager &theme, QWidget *content, int width)
        : m_theme(theme)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 8, 0, 8);
        layout->addWidget(content);
        setFixedWidth(width);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_theme.backgroundColor()); }

private:
    ThemeManager &m_theme;
};

// Shows the widget, grabs it, and saves it as name.png when PEMROX_CARD_SHOTS is set.
inline QImage shoot(QWidget &widget, const QString &name)
{
    widget.show();
    widget.adjustSize();
    return saveCardShot(widget, name);
}

} // namespace Pemrox::Test
