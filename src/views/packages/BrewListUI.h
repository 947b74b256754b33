#pragma once

#include "session/PackageRecords.h"
#include "views/transcript/CardActions.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>
#include <QSet>

class QAbstractButton;
class QLineEdit;
class QVBoxLayout;

namespace Pemrox {

class BrewListRows;
class CardButton;
class CardLabel;
class LazyGrid;
class SectionReveal;

// The card of a brewListUI entry: the installed formulae and casks, filtered
// by one search field, as collapsible sections of rows or as two grids of
// tiles. Rows and tiles are painted lazily over the filtered indices. An
// outdated formula's row copies "brew upgrade NAME" to the clipboard; a
// formula's globe opens its home page (web links only). Runs nothing. A
// long record comes in slices: each filters only its new items, and the
// search, sections and layout the user set stay.
class BrewListUI final : public RecordCard<BrewListData>
{
    Q_OBJECT

public:
    enum class ViewMode { list, grid };
    static inline const QString formulaeKey = QStringLiteral("formulae");
    static inline const QString casksKey = QStringLiteral("casks");

    BrewListUI(const BrewListData &data, CardActions &actions, QWidget *parent = nullptr);

    void setRecord(const BrewListData &data) override;
    void setGrownRecord(const BrewListData &data) override;
    const BrewListData &data() const { return m_data; }

    // The filter: empty text keeps everything; else a case-insensitive
    // substring of name or description (casks: also the app name).
    static bool matches(const BrewInstalledPackage &package, const QString &text);
    static bool matches(const BrewInstalledCask &cask, const QString &text);

    void setSearchText(const QString &text);
    QString searchText() const;
    void setViewMode(ViewMode mode);
    ViewMode viewMode() const { return m_mode; }
    // Flips a section at once; its rows then open or close over 0.2 s.
    void toggleSection(const QString &key);
    QSet<QString> expandedSections() const;
    SectionReveal *sectionBody(const QString &key) const;
    void copyUpgradeCommand(const QString &name);
    void openHomepage(const QString &text);

    QList<qsizetype> filteredPackages() const { return m_packages.toList(); }
    QList<qsizetype> filteredCasks() const { return m_casks.toList(); }

    // For tests.
    QLineEdit *searchField() const { return m_field; }
    // The mode switch, and where a mode's button is in it.
    QWidget *modeSwitch() const { return m_modeSwitch; }
    QRect modeButton(ViewMode mode) const;
    QAbstractButton *sectionHeader(const QString &key) const;
    BrewListRows *rows(const QString &key) const;
    LazyGrid *grid(const QString &key) const;
    QString emptyText() const; // empty while the empty state is hidden
    QString counterText() const;

private:
    void refilter();
    // Adds the items from these positions on that match the search.
    void addMatches(qsizetype packagesFrom, qsizetype casksFrom);
    void refresh();
    void ensureSection(const QString &key);
    struct Matches;
    void refreshSection(const QString &key, const Matches &matches, bool open);
    void builtSection(const QString &key); // for the tests' look at a section not built yet
    void ensureGrid();
    void updateGrid();
    void ensureEmptyState();

    BrewListData m_data;
    CardActions &m_actions;
    QPointer<ThemeManager> m_theme;
    // Which sections are open, formulae and casks (a set of two costs a kilobyte).
    bool m_formulaeOpen = true;
    bool m_casksOpen = true;
    ViewMode m_mode = ViewMode::list;
    // The record positions a search keeps: without a search every item, kept as a count.
    struct Matches
    {
        bool all = true;
        qsizetype count = 0; // while all
        QList<qsizetype> positions;
        qsizetype size() const { return all ? count : positions.size(); }
        bool isEmpty() const { return size() == 0; }
        qsizetype operator[](qsizetype i) const { return all ? i : positions[i]; }
        QList<qsizetype> toList() const;
    };
    Matches m_packages;
    Matches m_casks;

    QWidget *m_counters = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_modeSwitch = nullptr;
    QWidget *m_listLayout = nullptr;
    QAbstractButton *m_formulaHeader = nullptr;
    BrewListRows *m_formulaRows = nullptr;
    SectionReveal *m_formulaReveal = nullptr;
    QAbstractButton *m_caskHeader = nullptr;
    BrewListRows *m_caskRows = nullptr;
    SectionReveal *m_caskReveal = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_gridLayout = nullptr; // built at the first look at the grid
    QWidget *m_formulaBlock = nullptr;
    LazyGrid *m_formulaGrid = nullptr;
    QWidget *m_caskBlock = nullptr;
    LazyGrid *m_caskGrid = nullptr;
    QWidget *m_empty = nullptr; // built when nothing first matches
    CardLabel *m_emptyText = nullptr;
};

// The painted rows of one list section: only the exposed rows are drawn.
// A row's buttons (Upgrade, Open Homepage) are hit-tested on release.
class BrewListRows final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int rowHeight = 24;
    static constexpr int rowSpacing = 2;

    struct Button
    {
        QString symbol;
        int side;
        ThemeColorRole role;
        QString tooltip;
        std::function<void()> action;
    };
    using Paint = std::function<void(QPainter &painter, qsizetype row, const QRect &rect)>;
    using Buttons = std::function<QList<Button>(qsizetype row)>;

    BrewListRows(ThemeManager &theme, QWidget *parent = nullptr);

    void setRowCount(qsizetype count);
    qsizetype rowCount() const { return m_count; }
    void setPaint(Paint paint) { m_paint = std::move(paint); }
    void setButtons(Buttons buttons) { m_buttons = std::move(buttons); }
    QRect rowRect(qsizetype row) const;
    // The rectangles of a row's buttons, right to left, with the row's buttons.
    QList<std::pair<QRect, Button>> buttonRects(qsizetype row) const;
    std::pair<qsizetype, qsizetype> lastPaintedRows() const { return m_lastPainted; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    qsizetype rowAt(int y) const;

    QPointer<ThemeManager> m_theme;
    qsizetype m_count = 0;
    Paint m_paint;
    Buttons m_buttons;
    std::pair<qsizetype, qsizetype> m_lastPainted{-1, -1};
};

} // namespace Pemrox
