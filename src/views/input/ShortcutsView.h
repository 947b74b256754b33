#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace Pemrox {

class ThemeManager;

// One shortcut of the overlay and a titled group of them.
struct ShortcutEntry
{
    QString keys;
    QString description;
};

struct ShortcutGroup
{
    QString title;
    QString icon;
    QList<ShortcutEntry> shortcuts;
};

// General, Tabs and Terminal, with the Linux keys of the one key mapping.
QList<ShortcutGroup> shortcutGroups();

// The modal card of keyboard shortcuts over a dimmed tab. It closes (onClose)
// on Escape, on its close button and on a click outside the card; a click on
// the card does nothing. It takes the keyboard 0.1 s after it is shown, so
// Escape reaches it without a click. Made by the tab content.
class ShortcutsView final : public QWidget
{
    Q_OBJECT

public:
    // Linux keys are longer than the glyphs the card was drawn for: the card
    // grows to this width where the window allows, and a row whose keys and
    // description do not fit side by side puts the description under the keys.
    static constexpr int cardWidth = 760;
    static constexpr int minimumCardWidth = 520;
    static constexpr int focusDelayMs = 100;

    ShortcutsView(ThemeManager &themeManager, QList<ShortcutGroup> groups, QWidget *parent = nullptr);

    std::function<void()> onClose;
    QWidget *card() const { return m_card; }
    QPushButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void build();
    int fittingCardWidth() const;
    void close();

    ThemeManager &m_themeManager;
    QList<ShortcutGroup> m_groups;
    QWidget *m_card = nullptr;
    QPushButton *m_close = nullptr;
    int m_builtWidth = 0;
};

} // namespace Pemrox
