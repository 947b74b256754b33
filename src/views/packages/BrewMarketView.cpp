/*
 * Builds the Homebrew browsing card: a search box above one of three bodies, namely search
 * results, the browse page with category tiles and popular tools, or one category's packages.
 * Typing, Return, tile clicks and service replies change a few state members, then call
 * refreshCards() to rebuild the package cards and refresh() to set visibility and labels from that
 * state. Searches are asynchronous, and a generation number decides whether a reply still counts.
 * Tapping a card asks the service for details and opens a sheet, while install and uninstall end
 * in a shell command line passed to the card actions.
 */
#include "views/packages/BrewMarketView.h"

#include "appearance/IconMap.h"
#include "packages/BrewPackageLines.h"
#include "platform/NotificationCenter.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/packages/BrewPackageDetailView.h"
#include "views/packages/BrewPackageGrid.h"
#include "views/packages/BrewViewParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace Pemrox {

namespace {

// These two are fixed RGB values, so unlike the other category colours they stay the same when the
// theme changes.
const QColor systemIndigo(88, 86, 214);
const QColor systemTeal(48, 176, 199);

// A small turning arc: the activity indicator.
class ActivityIndicator final : public QWidget
{
public:
    // The arc makes one turn in 900 ms and loops until stopped. Each new animation value requests
    // a repaint, and paintEvent() reads the angle back from the animation, so no angle is stored
    // separately.
    ActivityIndicator(ThemeManager &theme, int side)
        : m_theme(&theme)
    {
        setFixedSize(side, side);
        m_turn.setStartValue(0);
        m_turn.setEndValue(360);
        m_turn.setDuration(900);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // The animation runs only between show and hide, so an indicator sitting in a hidden section
    // causes no timer ticks or repaints.
    void showEvent(QShowEvent *) override { m_turn.start(); }
    void hideEvent(QHideEvent *) override { m_turn.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_theme->color(ThemeColorRole::muted), 2, Qt::SolidLine, Qt::RoundCap));
        // The pen is 2 wide and reaches 1 beyond the path, so the inset of 2 keeps the round caps
        // inside the widget.
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        // drawArc() counts in sixteenths of a degree, starts at three o'clock and runs
        // counter-clockwise. Negating the start angle makes the arc turn clockwise: at value 90 it
        // starts at -1440, which is six o'clock. The span stays at 270 degrees, leaving a quarter
        // open so that the turning can be seen.
        p.drawArc(r, -m_turn.currentValue().toInt() * 16, 270 * 16);
    }

private:
    QPointer<ThemeManager> m_theme;
    QVariantAnimation m_turn;
};

// A category tile: symbol, title, space, chevron, on the category colour.
class CategoryTile final : public BrewPaintedButton
{
public:
    CategoryTile(ThemeManager &theme, BrewCategory category)
        : BrewPaintedButton(theme, brewCategoryTitle(category))
        , m_category(category)
    {
    }
    QSize sizeHint() const override { return {160, QFontMetrics(cardFont(12)).height() + 24}; }
    QSize minimumSizeHint() const override { return {80, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color =
            BrewMarketView::categoryColor(BrewMarketView::categoryColorName(m_category), *m_theme);
        QColor fill = color;
        fill.setAlphaF(0.1);
        QColor border = color;
        border.setAlphaF(0.2);
        paintRoundedBox(p, rect(), 8, fill, border);
        const int middle = height() / 2;
        // The 16-pixel symbol is centred in a 24-pixel slot that begins at the 12-pixel margin,
        // hence x = 16. The title follows after the slot and a gap of 10, at x = 46.
        p.drawPixmap(QRect(12 + 4, middle - 8, 16, 16),
                     IconMap::pixmap(BrewMarketView::categorySymbol(m_category), color, {16, 16}, devicePixelRatioF()));
        p.setFont(cardFont(12, QFont::Medium));
        p.setPen(m_theme->color(ThemeColorRole::text));
        // The width leaves room for the chevron: in a tile 160 wide the title spans 46 to 136 and
        // the chevron starts at 138. A change to the margins or the slot has to be carried into
        // the 70 as well.
        p.drawText(QRect(12 + 24 + 10, 0, width() - 70, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        p.drawPixmap(QRect(width() - 12 - 10, middle - 5, 10, 10),
                     IconMap::pixmap(u"chevron.right", m_theme->color(ThemeColorRole::muted), {10, 10},
                                     devicePixelRatioF()));
    }

private:
    BrewCategory m_category;
};

// A centred column of a symbol (or indicator) and a message, 40 above and below.
QWidget *centredMessage(QWidget *top, CardLabel *message)
{
    // The box starts without a parent and takes over both widgets through its layout. The caller
    // must put the box into a layout of its own, which then gives it an owner.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(8);
    column->addWidget(top, 0, Qt::AlignHCenter);
    column->addWidget(message, 0, Qt::AlignHCenter);
    return box;
}

} // namespace

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. These entries bring their own descriptions, which the cards made from search results or
// categories do not have.
const QList<BrewMarketView::PopularTool> &BrewMarketView::popularTools()
{
    static const QList<PopularTool> tools{
        {u"git"_qs, BrewPackageType::formula, u"Distributed version control system"_qs},
        {u"node"_qs, BrewPackageType::formula, u"JavaScript runtime built on V8"_qs},
        {u"python"_qs, BrewPackageType::formula, u"Interpreted programming language"_qs},
        {u"visual-studio-code"_qs, BrewPackageType::cask, u"Code editor by Microsoft"_qs},
        {u"htop"_qs, BrewPackageType::formula, u"Interactive process viewer"_qs},
        {u"wget"_qs, BrewPackageType::formula, u"Internet file retriever"_qs},
        {u"docker"_qs, BrewPackageType::cask, u"Container platform"_qs},
        {u"figma"_qs, BrewPackageType::cask, u"Design and prototyping tool"_qs},
    };
    return tools;
}

// Maps a name from categoryColorName() to a colour. Most names resolve through theme roles and so
// depend on the theme passed in; an unknown or empty name falls back to the accent colour, the
// same one "cyan" gives.
QColor BrewMarketView::categoryColor(const QString &colorName, const ThemeManager &theme)
{
    if (colorName == u"blue")
        return theme.color(ThemeColorRole::info);
    if (colorName == u"orange")
        return theme.color(ThemeColorRole::warning);
    if (colorName == u"purple")
        return theme.color(ThemeColorRole::purple);
    if (colorName == u"green")
        return theme.color(ThemeColorRole::success);
    if (colorName == u"cyan")
        return theme.color(ThemeColorRole::accent);
    if (colorName == u"red")
        return theme.color(ThemeColorRole::error);
    if (colorName == u"indigo")
        return systemIndigo;
    if (colorName == u"teal")
        return systemTeal;
    return theme.color(ThemeColorRole::accent);
}

// A new category needs a case both here and in categoryColorName(). Without one this returns a
// null string as the symbol name, and the colour lookup ends at the accent fallback.
QString BrewMarketView::categorySymbol(BrewCategory category)
{
    switch (category) {
    case BrewCategory::development:
        return u"hammer"_qs;
    case BrewCategory::utilities:
        return u"wrench.and.screwdriver"_qs;
    case BrewCategory::media:
        return u"photo.on.rectangle"_qs;
    case BrewCategory::databases:
        return u"cylinder"_qs;
    case BrewCategory::networking:
        return u"network"_qs;
    case BrewCategory::security:
        return u"lock.shield"_qs;
    case BrewCategory::productivity:
        return u"square.grid.2x2"_qs;
    case BrewCategory::browsers:
        return u"globe"_qs;
    }
    return {};
}

QString BrewMarketView::categoryColorName(BrewCategory category)
{
    switch (category) {
    case BrewCategory::development:
        return u"blue"_qs;
    case BrewCategory::utilities:
        return u"orange"_qs;
    case BrewCategory::media:
        return u"purple"_qs;
    case BrewCategory::databases:
        return u"green"_qs;
    case BrewCategory::networking:
        return u"cyan"_qs;
    case BrewCategory::security:
        return u"red"_qs;
    case BrewCategory::productivity:
        return u"indigo"_qs;
    case BrewCategory::browsers:
        return u"teal"_qs;
    }
    return {};
}

// Builds all three bodies once and keeps them; later changes only toggle visibility and replace
// contents. Without a service passed in, the shared one is used.
BrewMarketView::BrewMarketView(CardActions &actions, BrewService *service, QWidget *parent)
    : CardView(parent)
    , m_actions(&actions)
    , m_viewModel(actions.viewModel())
    , m_theme(&actions.themeManager())
    , m_service(service ? service : &BrewService::shared())
{
    ThemeManager &theme = actions.themeManager();
    // Single shot, because scheduleSearch() restarts the timer on each edit: only a pause of
    // searchDelayMs in the typing lets a search start.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(searchDelayMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &BrewMarketView::startDelayedSearch);
    // A change in the installed packages, wherever it is announced from, reloads the set that
    // decides between the install and uninstall actions on the cards.
    NotificationCenter::shared().observe(Notifications::brewPackagesChanged, this,
                                         [this](const QVariantMap &) { loadInstalledPackages(); });

    CardFrame *frame = CardFrame::fill(this, theme);
    auto *header = new CardHeader(theme, u"mug.fill"_qs, u"Homebrew Market"_qs);
    header->titleLabel()->setFont(cardFont(14, QFont::DemiBold));
    m_back = new CardButton(theme, u"chevron.left"_qs, u"Categories"_qs);
    m_back->setForeground(CardColor::role(ThemeColorRole::accent));
    m_back->setBackground(CardColor::clear());
    m_back->setPadding({});
    m_back->setFont(cardFont(11));
    m_back->hide();
    connect(m_back, &QAbstractButton::clicked, this, [this] { selectCategory(std::nullopt); });
    header->addTrailing(m_back);
    frame->setHeader(header);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(20);

    // Search box.
    const BrewSearchBox searchBox = brewSearchBox(theme, {.fill = CardColor::fixed(Qt::black, 0.3),
                                                       .outline = CardColor::role(ThemeColorRole::muted, 0.2),
                                                       .radius = 8,
                                                       .padding = {12, 10, 12, 10},
                                                       .spacing = 8,
                                                       .glassSide = 13,
                                                       .fontSize = 13,
                                                       .clearFontSize = 13});
    m_field = searchBox.field;
    connect(m_field, &QLineEdit::textChanged, this, &BrewMarketView::scheduleSearch);
    // The filter lets eventFilter() see Return before the field does and turn it into an immediate
    // search.
    m_field->installEventFilter(this);
    m_spinner = new ActivityIndicator(theme, 12);
    m_spinner->hide();
    // Inserting at the clear button's index puts the spinner directly in front of that button.
    searchBox.row->insertWidget(searchBox.row->indexOf(searchBox.clear), m_spinner);
    m_clear = searchBox.clear;
    m_clear->hide();
    connect(m_clear, &QAbstractButton::clicked, this, &BrewMarketView::clearSearch);
    column->addWidget(searchBox.box);

    // Search section.
    m_searchSection = new QWidget;
    auto *search = flatLayout<QVBoxLayout>(m_searchSection, 12);
    const BrewHeading searchHead = brewHeadingRow(theme, u"Search Results"_qs, {.count = true});
    m_searchCount = searchHead.count;
    search->addLayout(searchHead.row);
    m_pending = centredMessage(new ActivityIndicator(theme, 20),
                               new CardLabel(theme, u"Searching..."_qs, CardColor::role(ThemeColorRole::muted), cardFont(12)));
    search->addWidget(m_pending);
    auto *emptyGlass = new SymbolView(u"magnifyingglass"_qs, 24);
    emptyGlass->setColor(theme.color(ThemeColorRole::muted));
    m_emptyMessage = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(12));
    m_empty = centredMessage(emptyGlass, m_emptyMessage);
    search->addWidget(m_empty);
    m_resultsGrid = new BrewPackageGrid(theme);
    search->addWidget(m_resultsGrid);
    column->addWidget(m_searchSection);

    // Browse sections.
    m_browseSection = new QWidget;
    auto *browse = flatLayout<QVBoxLayout>(m_browseSection, 20);
    auto *categories = new QVBoxLayout;
    categories->setSpacing(12);
    categories->addWidget(brewHeading(theme, u"Categories"_qs));
    auto *tiles = new QGridLayout;
    tiles->setHorizontalSpacing(10);
    tiles->setVerticalSpacing(10);
    int index = 0;
    // Tiles fill two columns row by row: index 4, the fifth category, lands in row 2, column 0.
    // The lambda captures the category by value because the loop variable is gone by the time of a
    // click.
    for (BrewCategory category : allBrewCategories()) {
        auto *tile = new CategoryTile(theme, category);
        connect(tile, &QAbstractButton::clicked, this, [this, category] { selectCategory(category); });
        tiles->addWidget(tile, index / 2, index % 2);
        m_categoryTiles << tile;
        ++index;
    }
    categories->addLayout(tiles);
    browse->addLayout(categories);
    auto *popular = new QVBoxLayout;
    popular->setSpacing(12);
    popular->addWidget(brewHeading(theme, u"Popular Tools"_qs));
    m_popularGrid = new BrewPackageGrid(theme);
    popular->addWidget(m_popularGrid);
    browse->addLayout(popular);
    column->addWidget(m_browseSection);

    // Category page.
    m_categorySection = new QWidget;
    auto *page = flatLayout<QVBoxLayout>(m_categorySection, 12);
    const BrewHeading pageHead = brewHeadingRow(theme, {}, {.symbolSide = 16, .count = true, .spacing = 8});
    m_categorySymbol = pageHead.symbol;
    m_categoryTitle = pageHead.title;
    m_categoryCount = pageHead.count;
    page->addLayout(pageHead.row);
    m_categoryGrid = new BrewPackageGrid(theme);
    page->addWidget(m_categoryGrid);
    column->addWidget(m_categorySection);
    column->addStretch(1);

    scroll->setWidget(content);
    frame->body()->addWidget(scroll, 1);
    // The category symbol gets a resolved colour rather than a role, so refresh() has to set it
    // again after an appearance change.
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] { refresh(); });
    // Both calls need every grid, label and section to exist, so they come last. The first fills
    // the popular tools; the second hides the bodies that do not belong to the starting mode.
    refreshCards();
    refresh();
}

// The sheet is a child of the window, not of this view, and its callbacks capture this view. It
// must therefore go now, at once, instead of through a deferred deletion that could leave it alive
// after the view.
BrewMarketView::~BrewMarketView()
{
    if (m_sheet)
        delete m_sheet.data();
}

BrewPackageDetailView *BrewMarketView::sheet() const
{
    return m_sheet.data();
}

// Text in the field takes precedence over a selected category. The selection is kept meanwhile, so
// emptying the field leads back to the category page instead of the browse page.
BrewMarketView::Mode BrewMarketView::mode() const
{
    if (!m_field->text().isEmpty())
        return Mode::search;
    return m_selectedCategory ? Mode::category : Mode::browse;
}

QString BrewMarketView::searchText() const
{
    return m_field->text();
}

// The installed set is fetched again at each show, so changes made while the view was hidden are
// picked up.
void BrewMarketView::showEvent(QShowEvent *event)
{
    CardView::showEvent(event);
    loadInstalledPackages();
}

bool BrewMarketView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            searchNow();
            return true;
        }
    }
    return CardView::eventFilter(watched, event);
}

// The reply replaces the whole set and rebuilds the cards, since each card fixes its installed
// state when it is made. No refresh() is needed, because no section's visibility depends on this
// set.
void BrewMarketView::loadInstalledPackages()
{
    if (!m_service)
        return;
    m_service->installedPackages(this, [this](const QSet<QString> &names) {
        m_installed = names;
        m_isLoadingInstalled = false;
        refreshCards();
    });
}

// Runs on each change of the field. Raising the generation here, before any new request, makes
// replies to older text stale at once: if a request left with generation 4 and the user types
// another letter, the counter becomes 5 and applySearch() drops the reply carrying 4.
void BrewMarketView::scheduleSearch(const QString &text)
{
    m_searchTimer.stop();
    ++m_generation; // whatever was on its way is superseded
    // Blank text asks the service nothing. The searching flag must be reset here, because the
    // reply that would have reset it has just been made stale.
    if (text.trimmed().isEmpty()) {
        m_searchResults.clear();
        m_isSearching = false;
        refreshCards();
        refresh();
        return;
    }
    // Set before the delay runs out, so the spinner and the "Searching..." message already show
    // while the timer is waiting.
    m_isSearching = true;
    m_pendingText = text;
    m_searchTimer.start();
    refresh();
}

void BrewMarketView::startDelayedSearch()
{
    if (!m_service)
        return;
    // The generation is read, not raised: scheduleSearch() raised it for this very text, and any
    // later edit would have stopped the timer and started over.
    const std::uint64_t generation = m_generation;
    m_service->search(m_pendingText, this, [this, generation](const QList<BrewSearchResult> &results) {
        applySearch(generation, results);
    });
}

// Searches without the delay, for Return and Enter. It raises the generation itself because the
// delayed request for the same text may already be under way, and only the newer reply should be
// applied.
void BrewMarketView::searchNow()
{
    m_searchTimer.stop();
    if (m_field->text().isEmpty() || !m_service)
        return;
    m_isSearching = true;
    const std::uint64_t generation = ++m_generation;
    // Flag, generation and display are settled before the request goes out, so a reply that
    // arrived during the call itself would still have the last word.
    refresh();
    m_service->search(m_field->text(), this, [this, generation](const QList<BrewSearchResult> &results) {
        applySearch(generation, results);
    });
}

// Both search paths deliver here. A stale reply must leave the searching flag alone too, since a
// newer search may still be waiting for its answer.
void BrewMarketView::applySearch(std::uint64_t generation, const QList<BrewSearchResult> &results)
{
    if (generation != m_generation)
        return;
    m_searchResults = results;
    m_isSearching = false;
    refreshCards();
    refresh();
}

void BrewMarketView::clearSearch()
{
    // Clearing a filled field emits textChanged, so scheduleSearch() runs within this call; that
    // is what stops the timer and outdates a pending request.
    m_field->clear();
    m_searchResults.clear();
    refreshCards();
    refresh();
}

// An empty category returns to the browse page and drops the package list. The search text is not
// touched, so with text in the field the results stay on screen and the choice shows once the
// field is empty.
void BrewMarketView::selectCategory(std::optional<BrewCategory> category)
{
    m_selectedCategory = category;
    m_categoryPackages = category ? BrewService::packages(*category) : QList<BrewSearchResult>();
    refreshCards();
    refresh();
}

void BrewMarketView::showPackageDetail(const QString &name, BrewPackageType type)
{
    if (!m_service)
        return;
    // The sheet opens only when the reply holds a detail; an empty reply leaves the view as it is.
    m_service->packageInfo(name, type == BrewPackageType::cask, this,
                           [this](const std::optional<BrewPackageDetail> &detail) {
                               if (detail)
                                   openSheet(*detail);
                           });
}

// The prefix carries its own trailing space, as in "brew install ". The line comes from
// brewPackageLine(), and when that returns nothing no command is dispatched; an error entry naming
// the package is appended instead.
void BrewMarketView::runBrewPackageCommand(const QString &name, BrewPackageType type, const QString &prefix)
{
    const auto line = brewPackageLine(prefix, name, type);
    if (!line) {
        if (m_viewModel)
            m_viewModel->appendTypedEntry(EntryType::error, u"Invalid Homebrew package name: "_qs + name);
        return;
    }
    m_actions->dispatchShellCommand(*line);
}

void BrewMarketView::openSheet(const BrewPackageDetail &detail)
{
    // Keeps at most one sheet open: m_sheet tracks a single one, and a second would leave the
    // first out of reach of closeSheet() and the destructor.
    closeSheet();
    // Name and type are copied because the callbacks run long after the detail reference has
    // ended.
    const QString name = detail.name;
    const BrewPackageType type = detail.type;
    m_sheet = new BrewPackageDetailView(
        detail,
        [this, name, type] {
            closeSheet();
            runBrewPackageCommand(name, type, u"brew install "_qs);
        },
        [this, name, type] {
            closeSheet();
            runBrewPackageCommand(name, type, u"brew uninstall "_qs);
        },
        [this] { closeSheet(); }, *m_theme, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

void BrewMarketView::closeSheet()
{
    if (!m_sheet)
        return;
    BrewPackageDetailView *sheet = m_sheet;
    // Forgetting the sheet before hiding it means that a nested call to closeSheet() finds nothing
    // to do. Blocking its signals keeps the hiding from notifying listeners.
    m_sheet = nullptr;
    sheet->blockSignals(true);
    sheet->hide();
    // The sheet's own callbacks call this function and read their captured name and type
    // afterwards. Deferred deletion keeps the sheet alive until they return; deleting it here
    // would destroy it while its callback is still running. Hiding does not trigger
    // WA_DeleteOnClose, so the deletion has to be requested.
    sheet->deleteLater();
}

// A card gets either an install or an uninstall action, never both, according to the installed set
// at this moment. A later change to that set reaches the card only through refreshCards().
BrewPackageCard BrewMarketView::makeCard(const QString &name, BrewPackageType type,
                                         const std::optional<QString> &description)
{
    BrewPackageCard card;
    card.name = name;
    card.type = type;
    card.description = description;
    card.isInstalled = m_installed.contains(name);
    card.onTap = [this, name, type] { showPackageDetail(name, type); };
    if (card.isInstalled)
        card.onUninstall = [this, name, type] { runBrewPackageCommand(name, type, u"brew uninstall "_qs); };
    else
        card.onInstall = [this, name, type] { runBrewPackageCommand(name, type, u"brew install "_qs); };
    return card;
}

QList<BrewPackageCard> BrewMarketView::cardsFor(const QList<BrewSearchResult> &rows)
{
    QList<BrewPackageCard> cards;
    cards.reserve(rows.size());
    for (const BrewSearchResult &row : rows)
        cards << makeCard(row.name, row.type, std::nullopt);
    return cards;
}

// Rebuilds all three grids, hidden ones included, so that switching the mode needs no more than a
// visibility change in refresh(). Call it after changing the results, the category packages or the
// installed set.
void BrewMarketView::refreshCards()
{
    m_resultsGrid->setCards(cardsFor(m_searchResults));
    m_categoryGrid->setCards(cardsFor(m_categoryPackages));
    QList<BrewPackageCard> popular;
    for (const PopularTool &tool : popularTools())
        popular << makeCard(tool.name, tool.type, tool.description);
    m_popularGrid->setCards(popular);
}

QString BrewMarketView::searchHeading() const
{
    // isVisibleTo() tells whether the section would show if this view were shown, so the answer
    // also holds while the view itself is hidden.
    return m_searchSection->isVisibleTo(this) ? u"Search Results"_qs : QString();
}

QString BrewMarketView::searchCount() const
{
    // The label's own flag is not enough: isVisibleTo() also takes its parents into account, so
    // the count reads as empty whenever the search section is hidden.
    return m_searchCount->isVisibleTo(this) ? m_searchCount->text() : QString();
}

QString BrewMarketView::searchMessage() const
{
    if (m_pending->isVisibleTo(this))
        return u"Searching..."_qs;
    if (m_empty->isVisibleTo(this))
        return m_emptyMessage->text();
    return {};
}

QString BrewMarketView::categoryHeading() const
{
    if (!m_categorySection->isVisibleTo(this))
        return {};
    // Joins the title and the count label with a space, so three packages give the title followed
    // by "(3 packages)".
    return m_categoryTitle->text() + u' ' + m_categoryCount->text();
}

// Derives visibility and labels from the current state without changing that state, so it can be
// called at any time and repeatedly. It does not touch the cards; where those change too,
// refreshCards() is called as well.
void BrewMarketView::refresh()
{
    const QString text = m_field->text();
    const Mode shown = mode();
    m_back->setVisible(m_selectedCategory.has_value());
    m_spinner->setVisible(m_isSearching);
    m_clear->setVisible(!text.isEmpty());

    m_searchSection->setVisible(shown == Mode::search);
    m_searchCount->setVisible(!m_searchResults.isEmpty());
    m_searchCount->setText(u"("_qs + QString::number(m_searchResults.size()) + u")"_qs);
    // Exactly one of the three parts below the heading is switched on: the indicator while
    // searching, otherwise the empty message for no results or the grid for some. The conditions
    // have to stay complementary.
    m_pending->setVisible(m_isSearching);
    m_empty->setVisible(!m_isSearching && m_searchResults.isEmpty());
    m_emptyMessage->setText(u"No packages found for \""_qs + text + u'"');
    m_resultsGrid->setVisible(!m_isSearching && !m_searchResults.isEmpty());

    m_browseSection->setVisible(shown == Mode::browse);
    m_categorySection->setVisible(shown == Mode::category);
    // The category page is filled in whenever a category is selected, even while a search covers
    // it, so it is up to date when the field is emptied.
    if (m_selectedCategory && m_theme) {
        const BrewCategory category = *m_selectedCategory;
        m_categorySymbol->setSymbol(categorySymbol(category));
        m_categorySymbol->setColor(categoryColor(categoryColorName(category), *m_theme));
        m_categoryTitle->setText(brewCategoryTitle(category));
        m_categoryCount->setText(u"("_qs + QString::number(m_categoryPackages.size()) + u" packages)"_qs);
    }
}

} // namespace Pemrox
