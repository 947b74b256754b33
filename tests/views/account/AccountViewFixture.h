#pragma once

// Helpers of the account view tests: a theme manager on a private store, a
// backdrop in the theme's background for pictures, and saving a picture into
// PEMROX_CARD_SHOTS when it is set.

#include "appearance/ThemeManager.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

namespace Pemrox::Test {

struct ThemeFixture
{
    QTemporaryDir dir;
    UserDefaults store{dir.path() + u"/defaults.json"_qs};
    ThemeManager theme{store};
};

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
    const QImage image = widget.grab().toImage();
    const QString folder = qEnvironmentVariable("PEMROX_CARD_SHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + u'/' + name + u".png"_qs);
    }
    return image;
}

} // namespace Pemrox::Test
