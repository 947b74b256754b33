#pragma once

#include "packages/BrewService.h"
#include "views/packages/BrewPackageCard.h"
#include "views/transcript/CardActions.h"
#include "views/transcript/CardRegistry.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QAbstractButton;
class QScrollArea;

namespace Pemrox {

class BrewPackageDetailView;
class BrewPackageGrid;
class CardButton;
class CardLabel;

// The Homebrew market card of a brewMarketUI entry: a search over Homebrew
// after a pause in typing, the eight categories and the popular tools as
// package tiles, the detail sheet of a tapped package, and install and
// uninstall lines handed to the tab (no command entry of their own). It
// asks BrewService for the installed set on showing and on every
// "brewPackagesChanged". Every card starts empty; the entry's content is
// not read.
class BrewMarketView final : public CardView
{
    Q_OBJECT

public:
    static constexpr int searchDelayMs = 750;

    // The service defaults to the shared one.
    BrewMarketView(CardActions &actions, BrewService *service = nullptr, QWidget *parent = nullptr);
    ~BrewMarketView() override;

    void applyRecord(const CardRecord &) override {}

    struct PopularTool
    {
        QString name;
        BrewPackageType type;
        QString description;
    };
    static const QList<PopularTool> &popularTools();
    // The colour of a category's colour name ("blue", "orange", ...).
    static QColor categoryColor(const QString &colorName, const ThemeManager &theme);
    static QString categorySymbol(BrewCategory category);
    static QString categoryColorName(BrewCategory category);

    // The operations of the card.
    void loadInstalledPackages();
    void scheduleSearch(const QString &text);
    void searchNow();
    void clearSearch();
    void selectCategory(std::optional<BrewCategory> category);
    void showPackageDetail(const QString &name, BrewPackageType type);
    // prefix, "--cask " for a cask, the name as one shell word, to the tab;
    // an invalid name gives an error entry and no line.
    void runBrewPackageCommand(const QString &name, BrewPackageType type, const QString &prefix);

    enum class Mode { browse, category, search };
    Mode mode() const;
    QString searchText() const;
    bool isSearching() const { return m_isSearching; }
    const QList<BrewSearchResult> &searchResults() const { return m_searchResults; }
    std::optional<BrewCategory> selectedCategory() const { return m_selectedCategory; }
    const QList<BrewSearchResult> &categoryPackages() const { return m_categoryPackages; }
    const QSet<QString> &installedPackages() const { return m_installed; }
    bool isLoadingInstalled() const { return m_isLoadingInstalled; }
    BrewPackageDetailView *sheet() const;

    // For tests.
    QLineEdit *searchField() const { return m_field; }
    const QTimer &searchTimer() const { return m_searchTimer; }
    CardButton *backButton() const { return m_back; }
    CardButton *clearButton() const { return m_clear; }
    BrewPackageGrid *resultsGrid() const { return m_resultsGrid; }
    BrewPackageGrid *popularGrid() const { return m_popularGrid; }
    BrewPackageGrid *categoryGrid() const { return m_categoryGrid; }
    QList<QAbstractButton *> categoryTiles() const { return m_categoryTiles; }
    // The texts of the shown search section: heading, count, and the
    // pending or empty message when shown.
    QString searchHeading() const;
    QString searchCount() const;
    QString searchMessage() const;
    QString categoryHeading() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startDelayedSearch();
    void applySearch(std::uint64_t generation, const QList<BrewSearchResult> &results);
    void refresh();
    void refreshCards();
    BrewPackageCard makeCard(const QString &name, BrewPackageType type, const std::optional<QString> &description);
    QList<BrewPackageCard> cardsFor(const QList<BrewSearchResult> &rows);
    void openSheet(const BrewPackageDetail &detail);
    void closeSheet();

    CardActions *m_actions;
    QPointer<TerminalViewModel> m_viewModel;
    QPointer<ThemeManager> m_theme;
    QPointer<BrewService> m_service;

    QString m_pendingText;
    QList<BrewSearchResult> m_searchResults;
    bool m_isSearching = false;
    std::optional<BrewCategory> m_selectedCategory;
    QList<BrewSearchResult> m_categoryPackages;
    QSet<QString> m_installed;
    bool m_isLoadingInstalled = true;
    QTimer m_searchTimer;
    std::uint64_t m_generation = 0; // the newest search; older answers are dropped
    QPointer<BrewPackageDetailView> m_sheet;

    QLineEdit *m_field = nullptr;
    QWidget *m_spinner = nullptr;
    CardButton *m_clear = nullptr;
    CardButton *m_back = nullptr;
    QWidget *m_searchSection = nullptr;
    CardLabel *m_searchCount = nullptr;
    QWidget *m_pending = nullptr;
    QWidget *m_empty = nullptr;
    CardLabel *m_emptyMessage = nullptr;
    BrewPackageGrid *m_resultsGrid = nullptr;
    QWidget *m_browseSection = nullptr;
    QList<QAbstractButton *> m_categoryTiles;
    BrewPackageGrid *m_popularGrid = nullptr;
    QWidget *m_categorySection = nullptr;
    class SymbolView *m_categorySymbol = nullptr;
    CardLabel *m_categoryTitle = nullptr;
    CardLabel *m_categoryCount = nullptr;
    BrewPackageGrid *m_categoryGrid = nullptr;
};

} // namespace Pemrox
