/*
 * Builds the modal detail sheet of one package and passes the user's choices back through three
 * closures. The constructor lays out a fixed header, a scrolling body and a fixed footer from the
 * given detail; the controls are not rebuilt afterwards, so a changed installed state needs a new
 * sheet. Closing goes through QDialog's rejected signal to the dismiss closure, and the footer
 * button calls the install or uninstall closure. Only the icon can change later: showEvent() looks
 * it up for an installed cask, and the icon box draws it in place of the symbol.
 */
#include "views/packages/BrewPackageDetailView.h"

#include "appearance/IconMap.h"
#include "packages/CaskIcons.h"
#include "platform/DesktopServices.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/FlowLayout.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/packages/BrewPackageCard.h"
#include "views/packages/BrewViewParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// Treats an absent and an empty text alike, so neither gets a cell, section or button, and callers
// may dereference the optional after a true result.
bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}


} // namespace

QString BrewPackageDetailView::title(const BrewPackageDetail &detail)
{
    return detail.appName ? *detail.appName : detail.name;
}

// The order here is the order in the grid. Homepage and License may be left out, Version and Type
// are not, so the list holds two to four cells. The constructor recognises the link cell by the
// text "Homepage", so that label must change in both places.
QList<std::pair<QString, QString>> BrewPackageDetailView::informationCells(const BrewPackageDetail &detail)
{
    QList<std::pair<QString, QString>> cells;
    if (present(detail.homepage))
        cells.append({u"Homepage"_qs, *detail.homepage});
    if (present(detail.license))
        cells.append({u"License"_qs, *detail.license});
    cells.append({u"Version"_qs, detail.version});
    cells.append({u"Type"_qs, detail.type == BrewPackageType::cask ? u"Cask (App)"_qs : u"Formula (CLI)"_qs});
    return cells;
}

BrewPackageDetailView::BrewPackageDetailView(const BrewPackageDetail &detail, std::function<void()> onInstall,
                                             std::function<void()> onUninstall, std::function<void()> onDismiss,
                                             ThemeManager &theme, QWidget *parent)
    : QDialog(parent)
    , m_detail(detail)
    , m_onInstall(std::move(onInstall))
    , m_onUninstall(std::move(onUninstall))
    , m_onDismiss(std::move(onDismiss))
    , m_theme(&theme)
{
    setModal(true);
    setFixedSize(450, 500);
    setWindowTitle(title(detail));
    // update() is overloaded, so qOverload<> selects the one without arguments. The repaint makes
    // paintEvent() read the new background colour.
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Escape and the window manager's close reject the dialog: Close.
    connect(this, &QDialog::rejected, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });

    const bool cask = detail.type == BrewPackageType::cask;
    // The same type-to-role choice as brewTypeColor(), kept as a CardColor so that an opacity can
    // be applied for the tints. The icon below uses brewTypeColor() itself, so the two mappings
    // must stay in step.
    const CardColor typeColor = CardColor::role(cask ? ThemeColorRole::purple : ThemeColorRole::info);
    auto *column = flatLayout<QVBoxLayout>(this, 0);

    // Header.
    PaintedBox *header = tintedBox(theme, typeColor.withOpacity(0.1), 0);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    // The paint closure can run long after the constructor, so it holds the theme through a
    // QPointer and draws nothing once the theme is gone.
    QPointer<ThemeManager> guard(&theme);
    // m_appIcon is read at each paint, not captured, which is why showEvent() only has to store
    // the image and call update().
    m_icon = new PaintedBox([this, guard, cask](QPainter &p, const QRectF &r) {
        if (!guard)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        if (m_appIcon) {
            p.setClipPath(continuousRoundedRect(r, 8));
            p.drawImage(r, *m_appIcon);
            return;
        }
        // Centres a 28 px symbol: in a 40 by 40 box the middle is 20, so it runs from 6 to 34.
        const QRectF symbol(r.center().x() - 14, r.center().y() - 14, 28, 28);
        p.drawPixmap(symbol.toRect(),
                     IconMap::pixmap(cask ? u"app.fill"_qs : u"cube.box.fill"_qs,
                                     brewTypeColor(cask ? BrewPackageType::cask : BrewPackageType::formula, *guard),
                                     QSize(28, 28), devicePixelRatioF()));
    });
    m_icon->setFixedSize(40, 40);
    headerRow->addWidget(m_icon);
    // Has no parent yet. The labels added to it get their parent widget when headerRow takes this
    // layout below.
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    m_title = new CardLabel(theme, title(detail), CardColor::role(ThemeColorRole::text), cardFont(16, QFont::DemiBold));
    titleRow->addWidget(m_title);
    PaintedBox *badge = tintedBox(theme, typeColor.withOpacity(0.15), 4);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(6, 2, 6, 2);
    badgeRow->addWidget(new CardLabel(theme, brewTypeBadge(detail.type), typeColor, cardFont(10, QFont::Medium)));
    titleRow->addWidget(badge);
    if (detail.isInstalled) {
        auto *installed = new QHBoxLayout;
        installed->setSpacing(2);
        auto *check = new SymbolView(u"checkmark.circle.fill"_qs, 10);
        check->setColor(theme.color(ThemeColorRole::success));
        installed->addWidget(check);
        installed->addWidget(new CardLabel(theme, u"Installed"_qs, CardColor::role(ThemeColorRole::success),
                                           cardFont(10, QFont::Medium)));
        titleRow->addLayout(installed);
    }
    titleRow->addStretch(1);
    lines->addLayout(titleRow);
    lines->addWidget(new CardLabel(theme, detail.name, CardColor::role(ThemeColorRole::muted), monoCardFont(12)));
    lines->addWidget(new CardLabel(theme, u"v"_qs + detail.version, CardColor::role(ThemeColorRole::muted), cardFont(11)));
    headerRow->addLayout(lines, 1);
    m_closeButton = new CardButton(theme, u"xmark.circle.fill"_qs, {});
    m_closeButton->setForeground(CardColor::role(ThemeColorRole::muted));
    m_closeButton->setBackground(CardColor::clear());
    m_closeButton->setPadding({});
    m_closeButton->setFont(cardFont(20));
    // Calls reject() so that the button ends in the same rejected handler as Escape and
    // m_onDismiss runs; merely hiding the sheet would skip it.
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { reject(); });
    headerRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    column->addWidget(header);

    // Body.
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width. With the horizontal bar off, content that is too wide
    // could not be scrolled to, so the grid cells below are made able to shrink.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body paints the sheet's background itself: the viewport under it is not drawn.
    PaintedBox *body = tintedBox(theme, CardColor::role(ThemeColorRole::background), 0);
    scroll->viewport()->setAutoFillBackground(false);
    auto *sections = new QVBoxLayout(body);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(16);
    if (present(detail.description)) {
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(new CardLabel(theme, u"Description"_qs, CardColor::role(ThemeColorRole::text),
                                       cardFont(12, QFont::DemiBold)));
        auto *text = new CardLabel(theme, *detail.description, CardColor::role(ThemeColorRole::text), cardFont(13));
        text->setWordWrap(true);
        block->addWidget(text);
        sections->addLayout(block);
    }
    auto *information = new QVBoxLayout;
    information->setSpacing(8);
    information->addWidget(new CardLabel(theme, u"Information"_qs, CardColor::role(ThemeColorRole::text),
                                         cardFont(12, QFont::DemiBold)));
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(8);
    m_grid->setVerticalSpacing(8);
    // Equal stretch shares the width between both columns.
    m_grid->setColumnStretch(0, 1);
    m_grid->setColumnStretch(1, 1);
    const auto cells = informationCells(detail);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        PaintedBox *cell = tintedBox(theme, CardColor::fixed(Qt::black, 0.2), 6);
        cell->setObjectName(cells[i].first);
        cell->setMinimumWidth(10);
        auto *inside = new QVBoxLayout(cell);
        inside->setContentsMargins(8, 8, 8, 8);
        inside->setSpacing(4);
        inside->addWidget(new CardLabel(theme, cells[i].first, CardColor::role(ThemeColorRole::muted),
                                        cardFont(10, QFont::Medium)));
        if (cells[i].first == u"Homepage") {
            auto *link = new CardButton(theme, {}, cells[i].second);
            link->setForeground(CardColor::role(ThemeColorRole::accent));
            link->setBackground(CardColor::clear());
            link->setPadding({});
            link->setFont(cardFont(11));
            link->setMinimumWidth(0);
            // Ignored makes the layout disregard the button's width hint, so a long address cannot
            // widen its column. The plain values below get the same policy for the same reason.
            link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            connect(link, &QAbstractButton::clicked, this, [this] { openHomepage(); });
            inside->addWidget(link);
        } else {
            auto *value = new CardLabel(theme, cells[i].second, CardColor::role(ThemeColorRole::text), cardFont(11));
            value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            inside->addWidget(value);
        }
        // Fills row by row, two cells to a row. With all four cells, index 3 (Type) lands in row
        // 1, column 1; without a license, Version moves up to row 0, column 1.
        m_grid->addWidget(cell, int(i / 2), int(i % 2));
    }
    information->addLayout(m_grid);
    sections->addLayout(information);
    // An empty list is skipped here because chips() would still add its heading.
    if (!detail.dependencies.isEmpty())
        m_dependencies = chips(sections, u"Dependencies"_qs, detail.dependencies, ThemeColorRole::info);
    if (!detail.conflicts.isEmpty())
        m_conflicts = chips(sections, u"Conflicts With"_qs, detail.conflicts, ThemeColorRole::warning);
    // Takes up the spare height, so that short content stays at the top instead of being spread
    // out.
    sections->addStretch(1);
    // The scroll area takes ownership of the body. The body's layout must already be set at this
    // point, or the content would not show.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // Footer.
    PaintedBox *footer = tintedBox(theme, CardColor::fixed(Qt::black, 0.2), 0);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->setSpacing(12);
    // The same test as in informationCells(), so the link cell and this button appear together or
    // not at all.
    if (present(detail.homepage)) {
        m_homepageButton = new CardButton(theme, u"globe"_qs, u"Homepage"_qs);
        m_homepageButton->setForeground(CardColor::role(ThemeColorRole::muted));
        m_homepageButton->setBackground(CardColor::fixed(Qt::black, 0.2));
        m_homepageButton->setPadding({12, 8, 12, 8});
        m_homepageButton->setFont(cardFont(12));
        connect(m_homepageButton, &QAbstractButton::clicked, this, [this] { openHomepage(); });
        footerRow->addWidget(m_homepageButton);
    }
    // Pushes what follows to the right edge, whether or not there is a homepage button.
    footerRow->addStretch(1);
    // A cask gets a plain label even when it is installed, matching BrewPackageCard::action();
    // m_onInstall and m_onUninstall are then not called from this sheet.
    if (cask) {
        m_macOSOnly = new CardLabel(theme, u"macOS only"_qs, CardColor::role(ThemeColorRole::muted),
                                    cardFont(12, QFont::Medium));
        footerRow->addWidget(m_macOSOnly);
    } else {
        // Fixed at construction and captured by the click handler, so the button's text and the
        // closure it runs cannot disagree.
        const bool installed = detail.isInstalled;
        m_actionButton = new CardButton(theme, installed ? u"trash"_qs : u"arrow.down.circle.fill"_qs,
                                        installed ? u"Uninstall"_qs : u"Install"_qs);
        m_actionButton->setForeground(installed ? CardColor::role(ThemeColorRole::error) : CardColor::fixed(Qt::white));
        m_actionButton->setBackground(installed ? CardColor::role(ThemeColorRole::error, 0.15)
                                                : CardColor::role(ThemeColorRole::accent));
        m_actionButton->setPadding({16, 8, 16, 8});
        m_actionButton->setFont(cardFont(12, QFont::Medium));
        connect(m_actionButton, &QAbstractButton::clicked, this, [this, installed] {
            // A local copy, so the closure object stays alive while it runs even if the call leads
            // to the sheet's destruction. An empty closure makes the click do nothing. The handler
            // does not close the sheet itself.
            const auto action = installed ? m_onUninstall : m_onInstall;
            if (action)
                action();
        });
        footerRow->addWidget(m_actionButton);
    }
    column->addWidget(footer);
}

// Adds a heading with one tinted chip per item to the column and returns the flow layout holding
// the chips. That layout belongs to chipsBox, so the pointer is valid only as long as the box
// lives. m_theme is dereferenced, so the theme must be alive, as it is during the constructor that
// calls this.
FlowLayout *BrewPackageDetailView::chips(QLayout *column, const QString &heading, const QStringList &items,
                                         ThemeColorRole role)
{
    ThemeManager &theme = *m_theme;
    auto *block = new QWidget;
    auto *inside = flatLayout<QVBoxLayout>(block, 8);
    inside->addWidget(new CardLabel(theme, heading, CardColor::role(ThemeColorRole::text), cardFont(12, QFont::DemiBold)));
    auto *chipsBox = new QWidget;
    auto *flow = new FlowLayout(chipsBox, 6);
    for (const QString &item : items) {
        PaintedBox *chip = tintedBox(theme, CardColor::role(role, 0.15), 4);
        auto *chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 4, 8, 4);
        chipRow->addWidget(new CardLabel(theme, item, CardColor::role(role), monoCardFont(11)));
        flow->addWidget(chip);
    }
    inside->addWidget(chipsBox);
    column->addWidget(block);
    return flow;
}

void BrewPackageDetailView::openHomepage() const
{
    if (!m_detail.homepage)
        return;
    // Strict parsing reports a malformed address as invalid instead of repairing it: a lone
    // percent sign is an error here, where tolerant mode would encode it. Such an address makes
    // the click do nothing.
    const QUrl url(*m_detail.homepage, QUrl::StrictMode);
    if (url.isValid())
        DesktopServices::openWebLink(url);
}

// Fills the whole dialog with the theme's current colour, read at each paint so that a theme
// change needs no further handling.
void BrewPackageDetailView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_theme)
        painter.fillRect(rect(), m_theme->color(ThemeColorRole::background));
}

void BrewPackageDetailView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The same condition as BrewPackageCard::wantsAppIcon(): a formula or a cask that is not
    // installed keeps its symbol.
    if (m_detail.type != BrewPackageType::cask || !m_detail.isInstalled)
        return;
    // Looked up after the sheet shows, by the token (not the app name).
    QTimer::singleShot(0, this, [this] {
        // When no icon is found m_appIcon stays as it was, and the box goes on drawing the symbol.
        if (auto icon = loadCaskAppIcon(m_detail.name)) {
            m_appIcon = std::move(icon);
            m_icon->update();
        }
    });
}

} // namespace Pemrox
