#pragma once

// A column of cards on the theme's background, saved as one card shot.

#include "CardShots.h"

#include "appearance/ThemeManager.h"

#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace Pemrox::Test {

struct CardSheet
{
    explicit CardSheet(ThemeManager &theme)
        : theme(theme)
    {
        root.setAutoFillBackground(true);
        paintBackground();
        column = new QVBoxLayout(&root);
        column->setContentsMargins(0, 8, 0, 8);
        column->setSpacing(0);
        root.setFixedWidth(560);
    }
    template<class Card>
    Card *add(Card *card)
    {
        column->addWidget(card);
        return card;
    }
    // The sheet at its full height in the theme as it is now.
    QImage shoot(const QString &name)
    {
        paintBackground();
        // Not adjustSize(): it keeps a window within the screen.
        const auto fit = [this] { root.resize(root.width(), column->totalHeightForWidth(root.width())); };
        fit();
        root.show();
        QCoreApplication::processEvents();
        fit();
        QCoreApplication::processEvents();
        return saveCardShot(root, name);
    }

    ThemeManager &theme;
    QWidget root;
    QVBoxLayout *column;

private:
    void paintBackground()
    {
        QPalette palette;
        palette.setColor(QPalette::Window, theme.backgroundColor());
        root.setPalette(palette);
    }
};

} // namespace Pemrox::Test
