/*
 * Builds the whole settings dialog in its constructor, then keeps the sidebar and the shown page
 * in step with the page registry. A click on an entry goes through selectPage to showPage, which
 * drops the old page widget and has the registered page create a new one. A registry change goes
 * through rebuildSidebar, which makes all entries anew and ends in the same showPage. The selected
 * id links the two halves: it decides which entry is highlighted and which page survives a
 * rebuild. The log-out button follows the account's state separately.
 */
#include "views/settings/SettingsView.h"

#include "account/SupabaseService.h"
#include "appearance/IconMap.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SettingsPageRegistry.h"
#include "views/settings/SettingsWidgets.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <functional>

namespace Pemrox {

namespace {

// Fills itself with a colour taken from the theme.
class ColorPanel final : public QWidget
{
public:
    // Takes a function and not a finished colour, so each repaint asks the current theme; on a
    // theme change a plain update() is then enough.
    ColorPanel(ThemeManager &theme, std::function<QColor(const ThemeManager &)> color, QWidget *parent)
        : QWidget(parent)
        , m_theme(&theme)
        , m_color(std::move(color))
    {
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    ColorPanel(ThemeManager &theme, CardColor color, QWidget *parent)
        : ColorPanel(theme, [color](const ThemeManager &t) { return color.resolve(t); }, parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_theme)
            QPainter(this).fillRect(rect(), m_color(*m_theme));
    }

private:
    // Becomes null when the theme manager is destroyed, which paintEvent tests before drawing.
    QPointer<ThemeManager> m_theme;
    std::function<QColor(const ThemeManager &)> m_color;
};

// A painted circle with a button's click handling. Its colour is fixed at construction, so unlike
// ColorPanel it listens to no theme signal. NoFocus keeps it out of the Tab order.
class WindowDot final : public QAbstractButton
{
public:
    WindowDot(const QColor &color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color)
    {
        setFixedSize(12, 12);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

} // namespace

// One sidebar entry: symbol, title, on the accent when selected. No hover look.
class SettingsMenuItem final : public QAbstractButton
{
public:
    SettingsMenuItem(ThemeManager &theme, const QString &id, const QString &title, const QString &symbol,
                     QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(&theme)
        , m_id(id)
        , m_symbol(symbol)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Measured with the semibold font of the selected state, so selecting an entry never
        // changes its height. The text is centred, which leaves about 10 points above and below
        // it.
        setFixedHeight(QFontMetrics(cardFont(14, QFont::DemiBold)).height() + 20);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QString id() const { return m_id; }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected)
            paintContinuousBox(p, QRectF(rect()), 8, m_theme->accentColor(), Qt::transparent);
        const QColor symbolColor = m_selected ? QColor(Qt::white) : m_theme->mutedColor();
        const QColor textColor = m_selected ? QColor(Qt::white) : m_theme->textColor();
        const int symbolSide = 14;
        // The symbol sits centred in a 20-point column after 16 points of padding.
        p.drawPixmap(QPointF(16 + (20 - symbolSide) / 2.0, (height() - symbolSide) / 2.0),
                     IconMap::pixmap(m_symbol, symbolColor, QSize(symbolSide, symbolSide), devicePixelRatioF()));
        p.setPen(textColor);
        p.setFont(cardFont(14, m_selected ? QFont::DemiBold : QFont::Medium));
        // The text starts at 48 (16 padding, 20 symbol column, 12 gap) and stops 16 before the
        // right edge. In the 220-wide sidebar with its 12-point side margins an entry is 196 wide,
        // which leaves 132 for the title.
        p.drawText(QRectF(16 + 20 + 12, 0, width() - 48 - 16, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QPointer<ThemeManager> m_theme;
    QString m_id;
    QString m_symbol;
    bool m_selected = false;
};

SettingsView::SettingsView(SettingsPageRegistry &registry, SettingsServices services, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_registry(&registry)
    , m_services(std::move(services))
{
    // The theme manager is required, whereas the account may be null.
    ThemeManager &theme = *m_services.themeManager;
    setObjectName(u"settingsSheet"_qs);
    setWindowTitle(u"Settings"_qs);
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto *columns = new QHBoxLayout(this);
    // One point for the edge, so the sheet stands apart from the window under it.
    columns->setContentsMargins(1, 1, 1, 1);
    columns->setSpacing(0);

    // Sidebar
    auto *sidebar = new ColorPanel(theme, CardColor::role(ThemeColorRole::background), this);
    sidebar->setFixedWidth(sidebarWidth);
    auto *side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(4);
    auto *dots = new QHBoxLayout;
    dots->setContentsMargins(16, 16, 16, 24);
    dots->setSpacing(8);
    for (const QColor &color : {QColor::fromRgbF(1.0, 0.37, 0.34), QColor::fromRgbF(1.0, 0.75, 0.29),
                                QColor::fromRgbF(0.18, 0.82, 0.35)}) {
        auto *dot = new WindowDot(color, sidebar);
        dots->addWidget(dot);
        m_dots.push_back(dot);
    }
    dots->addStretch(1);
    // Relies on the loop above adding the red dot first.
    connect(m_dots.front(), &QAbstractButton::clicked, this, &QDialog::reject);
    side->addLayout(dots);
    m_menu = new QVBoxLayout;
    m_menu->setContentsMargins(12, 0, 12, 0);
    m_menu->setSpacing(4);
    // The menu must be nested in the sidebar's layout before rebuildSidebar runs, since
    // m_menu->parentWidget() is null until then and the entries take it as their parent.
    side->addLayout(m_menu);
    side->addStretch(1);

    ButtonStyle logOutStyle;
    logOutStyle.font = cardFont(14, QFont::Medium);
    logOutStyle.foreground = CardColor::role(ThemeColorRole::error, 0.8);
    logOutStyle.padding = QMargins(16, 10, 16, 10);
    logOutStyle.symbolSide = 14;
    logOutStyle.spacing = 10;
    m_logOut = new StyledButton(theme, logOutStyle, u"Log out"_qs, u"rectangle.portrait.and.arrow.right"_qs, sidebar);
    side->addWidget(m_logOut, 0, Qt::AlignLeft);
    side->addSpacing(16);
    // The button is not hidden here: signing out reaches it through the account's stateChanged
    // signal and updateLogOut.
    connect(m_logOut, &QAbstractButton::clicked, this, [this] {
        if (m_services.account)
            m_services.account->signOut();
    });
    columns->addWidget(sidebar);

    // Content column: the page over the footer, a step darker (or, in a light
    // theme, lighter) than the sidebar.
    auto *content = new ColorPanel(theme, settingsContentColor, this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_scroll = new QScrollArea(content);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The holder takes the viewport's width, which matters because there is no horizontal bar to
    // reach anything wider.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget below hands its ownership to the scroll area.
    auto *pageHolder = new QWidget;
    pageHolder->setAutoFillBackground(false);
    m_pageStack = new QVBoxLayout(pageHolder);
    m_pageStack->setContentsMargins(32, 32, 32, 32);
    m_pageStack->setSpacing(24);
    m_scroll->setWidget(pageHolder);
    // setWidget turns the fill on; the column's colour shows through instead.
    pageHolder->setAutoFillBackground(false);
    // The stretch gives the page all the spare height, while the footer keeps its own.
    column->addWidget(m_scroll, 1);

    auto *footer = new ColorPanel(theme, CardColor::role(ThemeColorRole::background, 0.5), content);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(32, 16, 32, 16);
    footerRow->addStretch(1);
    m_cancel = new StyledButton(theme, SecondaryButtonStyle(), u"Cancel"_qs, {}, footer);
    m_save = new StyledButton(theme, PrimaryButtonStyle(), u"Save Changes"_qs, u"square.and.arrow.down"_qs, footer);
    footerRow->addWidget(m_cancel);
    footerRow->addWidget(m_save);
    // The two buttons differ only in the dialog's result code: Rejected for this one, Accepted for
    // the next.
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addWidget(footer);
    columns->addWidget(content, 1);

    connect(&registry, &SettingsPageRegistry::pagesChanged, this, &SettingsView::rebuildSidebar);
    if (m_services.account)
        connect(m_services.account, &SupabaseService::stateChanged, this, &SettingsView::updateLogOut);
    // These two calls come last because they use the menu layout, page stack, scroll area and
    // log-out button, which have no value until the code above sets them.
    rebuildSidebar();
    updateLogOut();
}

SettingsView::~SettingsView() = default;

// Paints the entire dialog, but the two columns cover all except the one-point margin, so the
// colour shows as a thin frame.
void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), withOpacity(m_services.themeManager->textColor(), 0.15));
}

// Runs once from the constructor and again on each pagesChanged. Old entries go through
// deleteLater, since one of them may still be handling the click that led to the change.
void SettingsView::rebuildSidebar()
{
    for (SettingsMenuItem *item : m_items)
        item->deleteLater();
    m_items.clear();
    // With the registry gone the sidebar stays empty and the shown page is left as it is.
    if (!m_registry)
        return;
    const auto pages = m_registry->pages();
    for (const auto &page : pages) {
        auto *item = new SettingsMenuItem(*m_services.themeManager, page->id, page->title, page->symbol,
                                          m_menu->parentWidget());
        // The click handler keeps its own copy of the id, so it does not depend on the registry's
        // page object staying alive.
        const QString id = page->id;
        connect(item, &QAbstractButton::clicked, this, [this, id] { selectPage(id); });
        m_menu->addWidget(item);
        m_items.push_back(item);
    }
    // A page that went shows the first one; a page that was replaced shows its successor.
    const bool stillThere = std::any_of(pages.begin(), pages.end(), [this](const auto &p) { return p->id == m_selectedId; });
    // On the first call nothing is selected, so this picks the first page, and that is how the
    // sheet opens. With no pages at all the id is empty and the content stays blank.
    const QString id = stillThere ? m_selectedId : (pages.empty() ? QString() : pages.front()->id);
    m_selectedId.clear();
    // Runs even when the id is unchanged, so every registry change builds the shown page anew and
    // scrolls it to the top.
    showPage(id);
}

void SettingsView::selectPage(const QString &id)
{
    if (id == m_selectedId)
        return;
    showPage(id);
}

// Replaces the content column's page. If the id is unknown, the registry is gone or the page
// creates no widget, the column stays blank although m_selectedId already holds the new id.
void SettingsView::showPage(const QString &id)
{
    if (m_page) {
        // Hidden at once because deleteLater leaves the widget alive until the event loop runs,
        // and until then it would share the column with its successor. Deleting later also lets a
        // page cause its own replacement.
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = nullptr;
    m_selectedId = id;
    for (SettingsMenuItem *item : m_items)
        item->setSelected(item->id() == id);
    const auto page = m_registry ? m_registry->page(id) : nullptr;
    if (!page)
        return;
    QWidget *widget = page->create(m_pageStack->parentWidget());
    if (!widget)
        return;
    m_page = widget;
    m_pageStack->addWidget(widget);
    widget->show();
    // All pages share one scroll area, so the previous page's offset would otherwise carry over.
    m_scroll->verticalScrollBar()->setValue(0);
}

// Without an account the second test is not reached and the button stays hidden.
void SettingsView::updateLogOut()
{
    m_logOut->setVisible(m_services.account && m_services.account->isAuthenticated());
}

QStringList SettingsView::sidebarPageIds() const
{
    QStringList ids;
    for (SettingsMenuItem *item : m_items)
        ids.append(item->id());
    return ids;
}

// Null for an unknown id. The pointer is good only until the next registry change, when every
// entry is replaced.
QAbstractButton *SettingsView::menuItem(const QString &id) const
{
    for (SettingsMenuItem *item : m_items)
        if (item->id() == id)
            return item;
    return nullptr;
}

// Defined here and not in the header, which only forward-declares StyledButton: the conversion to
// QAbstractButton needs the full type. The next two are alike.
QAbstractButton *SettingsView::logOutButton() const
{
    return m_logOut;
}

QAbstractButton *SettingsView::cancelButton() const
{
    return m_cancel;
}

QAbstractButton *SettingsView::saveButton() const
{
    return m_save;
}

// 0 is red, 1 yellow, 2 green; any other index gives null. The negative test must come before the
// cast to an unsigned size.
QAbstractButton *SettingsView::windowDot(int index) const
{
    return index >= 0 && index < int(m_dots.size()) ? m_dots[std::size_t(index)] : nullptr;
}

} // namespace Pemrox
