#pragma once

#include "session/Suggestion.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

namespace Pemrox {

class TerminalViewModel;
class ThemeManager;

// One row of the popup: icon tile, label and description (two lines at most),
// the "NEW" badge for AI actions and the "Tab" hint when selected. Clicking
// runs its action. Drawn by hand; hover is its own state.
class SuggestionRow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowHeightMin = 56;

    SuggestionRow(const Suggestion &suggestion, ThemeManager &themeManager, QWidget *parent = nullptr);

    const Suggestion &suggestion() const { return m_suggestion; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    std::function<void()> action;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString elidedDescription(int width) const;

    Suggestion m_suggestion;
    ThemeManager &m_themeManager;
    bool m_selected = false;
    bool m_hovered = false;
};

// The floating card of a tab's suggestions: header, the list of rows (at most
// 280 high, scrolling the selected row to the centre when the selection moves)
// and a footer of key hints, with a slowly turning accent border and glow.
// A pure view of the view model's suggestions and selection; a click on a row
// applies that row. Made by SuggestionPopupHost.
class SuggestionOverlayView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int cardWidth = 440;
    static constexpr int maxListHeight = 280;
    static constexpr int selectionScrollMs = 150;

    SuggestionOverlayView(TerminalViewModel &viewModel, ThemeManager &themeManager, QWidget *parent = nullptr);

    QScrollArea *listArea() const { return m_scroll; }
    QList<SuggestionRow *> rows() const { return m_rows; }
    // Rebuilds the rows from the view model; the selection scrolls into view.
    void sync();
    // Restarts the entrance (glow fading in) for a new showing.
    void restartEntrance();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuildRows();
    void scrollToSelection();
    void applyTheme();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    QWidget *m_header;
    QWidget *m_footer;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<SuggestionRow *> m_rows;
    QTimer *m_phaseTimer;
    QVariantAnimation *m_glow;
    QVariantAnimation *m_scrollAnimation;
    qreal m_gradientPhase = 0;
    qreal m_glowOpacity = 0;
    int m_shownIndex = 0;
    qint64 m_phaseStart = 0;
};

// The popup over a tab's content: a dimmed layer (a click on it closes the
// popup) with the card centred on it. Shown by the tab content while the view
// model wants suggestions, has some and no terminal program runs.
class SuggestionPopupHost final : public QWidget
{
    Q_OBJECT

public:
    SuggestionPopupHost(TerminalViewModel &viewModel, ThemeManager &themeManager, QWidget *parent = nullptr);

    SuggestionOverlayView *card() const { return m_card; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCard();

    TerminalViewModel &m_viewModel;
    SuggestionOverlayView *m_card;
};

} // namespace Pemrox
