#pragma once

#include "session/Suggestion.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QList>
#include <QWidget>

#include <array>
#include <functional>
#include <limits>
#include <vector>

class QPainter;
class QTimer;
class QVariantAnimation;

namespace Pemrox {

class TerminalViewModel;
class ThemeManager;

// How one row of the popup looks: icon tile, label and description (two
// lines at most), the "NEW" badge for AI actions and the "Tab" hint when
// selected. Painted by the list; a row is no widget of its own.
class SuggestionRow final
{
public:
    static constexpr int rowHeightMin = 56;

    explicit SuggestionRow(ThemeManager &themeManager);

    // The row's height for a suggestion: one or two lines of description.
    int height(const Suggestion &suggestion) const;
    void paint(QPainter &painter, const QRect &rect, const Suggestion &suggestion, bool selected, bool hovered,
               qreal devicePixelRatio) const;

private:
    int descriptionLines(const QString &description) const;
    QString elidedDescription(const QString &description, int width, int lines) const;

    ThemeManager &m_themeManager;
    QFont m_labelFont;
    QFont m_descriptionFont;
    QFont m_tabFont;
    QFont m_badgeFont;
    QFontMetrics m_labelMetrics;
    QFontMetrics m_descriptionMetrics;
    // Advances of the ASCII letters, so a row's line count costs no text shaping.
    std::array<qreal, 128> m_asciiAdvance{};
    mutable QHash<QString, QPixmap> m_icons;
};

// The scrolling list of the popup: only the rows on screen are painted, the
// heights are kept as running sums, so showing n rows costs one pass and
// moving the selection costs the same at any length. A click applies the row.
class SuggestionListView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    SuggestionListView(ThemeManager &themeManager, QWidget *parent = nullptr);

    // Takes the list (shared, not copied); the same list keeps scroll and hover.
    void setSuggestions(const QList<Suggestion> &suggestions);
    void setSelectedRow(int row);
    qsizetype count() const { return m_suggestions.size(); }
    int selectedRow() const { return m_selected; }
    int hoveredRow() const { return m_hovered; }
    qint64 contentHeight() const { return m_tops.empty() ? 0 : m_tops.back(); }
    // A row's place in the viewport's coordinates.
    QRect rowRect(int row) const;
    int rowAt(int viewportY) const;
    const Suggestion &suggestion(int row) const { return m_suggestions.at(row); }
    // Scrolls so the row's centre stands in the middle, animated.
    void scrollToRow(int row, int durationMs);

    std::function<void(const Suggestion &)> onActivated;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateRange();
    void setHovered(int row);

    SuggestionRow m_row;
    QList<Suggestion> m_suggestions;
    std::vector<qint64> m_tops; // n + 1 running sums
    int m_selected = -1;
    int m_hovered = -1;
    QVariantAnimation *m_scrollAnimation;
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

    SuggestionListView *listArea() const { return m_list; }
    // Takes the view model's list and selection; a moved selection scrolls into view.
    void sync();
    // The height the host offers the card: the list gives up rows to fit.
    void setAvailableHeight(int height);
    // Restarts the entrance (glow fading in) for a new showing.
    void restartEntrance();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyTheme();
    void updateListHeight();

    TerminalViewModel &m_viewModel;
    ThemeManager &m_themeManager;
    QWidget *m_header;
    QWidget *m_footer;
    SuggestionListView *m_list;
    QTimer *m_phaseTimer;
    QVariantAnimation *m_glow;
    qreal m_gradientPhase = 0;
    qreal m_glowOpacity = 0;
    int m_availableHeight = std::numeric_limits<int>::max() / 2;
    QImage m_glowImage;
    qreal m_glowPhase = -1;
    QColor m_glowAccent;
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

    // Space kept between the card and the host's top and bottom edges.
    static constexpr int cardMargin = 8;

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
    const Suggestion *m_placedList = nullptr;
    qsizetype m_placedCount = -1;
};

} // namespace Pemrox
