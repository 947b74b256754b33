/*
 * Shows a searchable card of installed packages and casks, as a list of painted rows or a grid of
 * painted tiles. A new record or search text goes through addMatches, which works out the matching
 * positions; refresh then hands counts, open states and visibility to the widgets. Rows and tiles
 * are not widgets: their callbacks look the record up by those positions while painting, so
 * positions and record must change together. Sections, grid and empty state are built when first
 * needed, and the code that updates them passes over those not built yet.
 */
#include "views/packages/BrewListUI.h"

#include "appearance/IconMap.h"
#include "packages/BrewPackageLines.h"
#include "platform/DesktopServices.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyGrid.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SymbolView.h"
#include "views/packages/BrewViewParts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QToolTip>
#include <QVBoxLayout>

#include <numeric>

namespace Pemrox {

namespace {

bool contains(const QString &text, const QString &part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

// A missing text contains nothing, not even an empty part, so matches() has to let the empty
// search through before it asks here.
bool contains(const OptionalText &text, const QString &part)
{
    return text && contains(*text, part);
}

// The pixmap is requested at the rectangle's size and the paint device's own pixel ratio, so it
// need not be scaled when drawn and stays sharp on a dense screen.
void drawSymbol(QPainter &p, QStringView symbol, const QRect &rect, const QColor &color)
{
    p.drawPixmap(rect, IconMap::pixmap(symbol, color, rect.size(), p.device()->devicePixelRatioF()));
}

// Multiplies the alpha the colour already has instead of replacing it, so a theme colour that is
// partly clear stays in proportion: 0.5 with a factor of 0.2 gives 0.1.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// A small badge at x, vertically centred in rect; returns its right edge.
int drawBadge(QPainter &p, int x, const QRect &rect, const QString &text, const QFont &font, const QColor &fg,
              const QColor &bg)
{
    const QFontMetrics metrics(font);
    // The box is 8 wider than the text and 2 higher than the font, and follows the text's full
    // width, since a badge is not elided.
    const QRect badge(x, rect.center().y() - (metrics.height() + 2) / 2, metrics.horizontalAdvance(text) + 8,
                      metrics.height() + 2);
    p.fillPath(continuousRoundedRect(badge, 3), bg);
    p.setFont(font);
    p.setPen(fg);
    p.drawText(badge, Qt::AlignCenter, text);
    // QRect::right() is the last pixel inside, hence the 1: at x 100 a text 30 wide makes a badge
    // 38 wide, right() is 137 and the result 138.
    return badge.right() + 1;
}

// Draws text from x in the row, elided to the room left; returns its right edge.
int drawText(QPainter &p, int x, int right, const QRect &rect, const QString &text, const QFont &font,
             const QColor &color)
{
    // With no room left x comes back unchanged. Callers chain these calls, each starting at the
    // last result plus a gap, so the later texts of a full row are skipped as well.
    if (x >= right)
        return x;
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, right - x);
    p.setFont(font);
    p.setPen(color);
    // Only the top and height of rect count here; the horizontal span comes from x and right. That
    // is why paintTile can pass rectangles of width 0.
    p.drawText(QRect(x, rect.top(), right - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
    // Measures the elided text, not the full one, so the next part starts right behind what was
    // really drawn.
    return x + metrics.horizontalAdvance(shown);
}

// The header's three counters painted by one widget: symbol and number for
// the formulae and the casks, then the total on a rounded badge.
class Counters final : public QWidget
{
public:
    Counters(ThemeManager &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(&theme)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    void setCounts(qsizetype formulae, qsizetype casks, qsizetype total)
    {
        const QStringList texts{QString::number(formulae), QString::number(casks), QString::number(total) + u" total"_qs};
        // refresh calls this at each change of the card, also for a search or a toggle that leaves
        // the counts alone; equal texts then cost no measuring, layout or repaint.
        if (texts == m_texts)
            return;
        m_texts = texts;
        // Measured as a label measures its text.
        for (int i = 0; i < 3; ++i)
            m_sizes[i] = QFontMetrics(font(i)).boundingRect(0, 0, 2000, 2000, Qt::AlignLeft, m_texts[i]).size();
        setAccessibleName(text());
        // The size hint is built from the sizes just measured. Without this call the header would
        // keep the old width, and a number that gained a digit would not fit.
        updateGeometry();
        update();
    }
    // For 12 formulae, 3 casks and a total of 15 this is "12 3 15 total", which also serves as the
    // accessible name.
    QString text() const { return m_texts.join(u' '); }
    QSize sizeHint() const override
    {
        // Must add up to the steps of paintEvent: two symbols with a gap of 4, the three texts, 8
        // on both sides of the badge text and two gaps of 12. Texts 14, 7 and 40 wide give 30 + 61
        // + 16 + 24 = 131, and the badge is painted from 75 to 131.
        const int width = 2 * (symbolSide + 4) + m_sizes[0].width() + m_sizes[1].width() + m_sizes[2].width() + 16 + 2 * 12;
        const int height = std::max({symbolSide, m_sizes[0].height(), m_sizes[1].height(), m_sizes[2].height() + 6});
        return {width, height};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Before the first setCounts there are no texts and no measured sizes, so nothing can be
        // painted.
        if (!m_theme || m_texts.size() != 3)
            return;
        QPainter p(this);
        const int height = this->height();
        int x = 0;
        const struct
        {
            QStringView symbol;
            ThemeColorRole role;
        } pairs[] = {{u"shippingbox", ThemeColorRole::info}, {u"app.badge", ThemeColorRole::purple}};
        for (int i = 0; i < 2; ++i) {
            const QColor color = m_theme->color(pairs[i].role);
            p.drawPixmap(QPoint(x, (height - symbolSide) / 2),
                         IconMap::pixmap(pairs[i].symbol, color, QSize(symbolSide, symbolSide), devicePixelRatioF()));
            x += symbolSide + 4;
            p.setFont(font(i));
            p.setPen(color);
            p.drawText(QRect(x, 0, m_sizes[i].width(), height), textFlags, m_texts[i]);
            x += m_sizes[i].width() + 12;
        }
        const QRect badge(x, 0, m_sizes[2].width() + 16, height);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedBox(p, QRectF(badge), 4, withAlpha(m_theme->color(ThemeColorRole::muted), 0.15), Qt::transparent);
        p.restore();
        p.setFont(font(2));
        p.setPen(m_theme->color(ThemeColorRole::muted));
        p.drawText(badge.adjusted(8, 3, -8, -3), textFlags, m_texts[2]);
    }

private:
    static constexpr int symbolSide = 11;
    static constexpr int textFlags = Qt::AlignLeft | Qt::AlignVCenter;
    static QFont font(int i) { return i < 2 ? cardFont(11) : cardFont(10, QFont::Medium); }

    // Becomes null if the theme is destroyed before this widget, which is why paintEvent tests it
    // first.
    QPointer<ThemeManager> m_theme;
    QStringList m_texts;
    QSize m_sizes[3];
};

// The mode switch: the list and grid buttons painted side by side on one
// rounded box, each as a card button of a symbol (the current one in the
// accent on its tint, pressed at twice its tint). A button acts on a release
// over it after a press on it, as a button does.
class ModeSwitch final : public QWidget
{
public:
    using Mode = BrewListUI::ViewMode;

    ModeSwitch(ThemeManager &theme, std::function<void(Mode)> choose, QWidget *parent)
        : QWidget(parent)
        , m_theme(&theme)
        , m_choose(std::move(choose))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setMouseTracking(true); // the pointing hand over the buttons only
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    // A click does not set the mode here directly. It calls m_choose, the card stores the mode and
    // its refresh comes back to this method, so the highlight follows the card's state, also when
    // the mode is set from code.
    void setMode(Mode mode)
    {
        if (mode == m_mode)
            return;
        m_mode = mode;
        update();
    }
    // A button's rectangle in the switch.
    QRect buttonRect(Mode mode) const
    {
        // A switch lower than its hint makes the buttons lower, not narrower. With a width of 10 +
        // 6 + 6 = 22, the list button starts at 2 and the grid button at 2 + 22 + 2 = 26. Painting
        // and hit testing both use this rectangle, so they agree.
        const QSize size = buttonSize().boundedTo(QSize(QWIDGETSIZE_MAX, height() - 2 * margin));
        const int x = mode == Mode::list ? margin : margin + buttonSize().width() + margin;
        return {x, margin + (height() - 2 * margin - size.height()) / 2, size.width(), size.height()};
    }
    QSize sizeHint() const override
    {
        const QSize button = buttonSize();
        return {margin + button.width() + margin + button.width() + margin, margin + button.height() + margin};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRoundedBox(p, QRectF(rect()), 6, QColor::fromRgbF(0, 0, 0, 0.2f), Qt::transparent);
        for (const Mode mode : {Mode::list, Mode::grid}) {
            const QRect button = buttonRect(mode);
            const bool current = mode == m_mode;
            p.save();
            // From here on the origin is the button's corner, so the box and the symbol are placed
            // as if the button were a widget of its own; restore undoes both the shift and the
            // clip.
            p.translate(button.topLeft());
            p.setClipRect(QRect(QPoint(), button.size()));
            if (current) {
                QColor background = CardColor::role(ThemeColorRole::accent, 0.2).resolve(*m_theme);
                // The pressed look belongs to the current button alone, as the other one has no
                // tint to strengthen. An alpha of 0.2 becomes 0.4; the limit of 1 keeps the value
                // in the range setAlphaF accepts.
                if (m_down && m_pressed == mode)
                    background.setAlphaF(std::min(1.0f, background.alphaF() * 2));
                paintContinuousBox(p, QRect(QPoint(), button.size()), 4, background, Qt::transparent);
            }
            const QColor foreground = m_theme->color(current ? ThemeColorRole::accent : ThemeColorRole::muted);
            const QRect inner = QRect(QPoint(), button.size()).marginsRemoved(padding);
            p.drawPixmap(inner.left(), inner.top() + (inner.height() - symbolSide) / 2,
                         IconMap::pixmap(mode == Mode::list ? u"list.bullet" : u"square.grid.2x2", foreground,
                                         QSize(symbolSide, symbolSide), devicePixelRatioF()));
            p.restore();
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        const auto mode = modeAt(event->position().toPoint());
        // An ignored press travels on to the parent, so a click in the margin or with another
        // button is not swallowed by the switch.
        if (event->button() != Qt::LeftButton || !mode)
            return event->ignore();
        m_pressed = *mode;
        setDown(true);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const auto mode = modeAt(event->position().toPoint());
        if (mode)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
        // Dragging off the pressed button lifts it and dragging back presses it again, while
        // m_pressed still remembers where the press began. With the pointer over no button, mode
        // is empty and compares unequal.
        if (m_pressed && (event->buttons() & Qt::LeftButton))
            setDown(mode == m_pressed);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !m_pressed)
            return event->ignore();
        // Takes the pressed mode out and clears it before the callback runs, because m_choose
        // leads back into setMode through the card and should find the switch at rest.
        const Mode pressed = *std::exchange(m_pressed, std::nullopt);
        const bool hit = modeAt(event->position().toPoint()) == pressed;
        setDown(false);
        if (hit && m_choose)
            m_choose(pressed);
    }
    void leaveEvent(QEvent *) override { unsetCursor(); }

private:
    static constexpr int margin = 2; // around and between the buttons
    static constexpr int symbolSide = 10;
    static constexpr QMargins padding{6, 6, 6, 6};

    static QSize buttonSize()
    {
        const int height = std::max(QFontMetrics(cardFont(11)).height(), symbolSide);
        return {symbolSide + padding.left() + padding.right(), height + padding.top() + padding.bottom()};
    }
    std::optional<Mode> modeAt(const QPoint &point) const
    {
        for (const Mode mode : {Mode::list, Mode::grid})
            if (buttonRect(mode).contains(point))
                return mode;
        return std::nullopt;
    }
    void setDown(bool down)
    {
        // Mouse moves arrive in great number during a drag; a repaint is due just when the state
        // flips.
        if (down == m_down)
            return;
        m_down = down;
        update();
    }

    QPointer<ThemeManager> m_theme;
    std::function<void(Mode)> m_choose;
    Mode m_mode = Mode::list;
    std::optional<Mode> m_pressed;
    bool m_down = false;
};

// The list layout: sections one under the other, 8 apart, each a header and
// its rows' reveal padded 10 on a rounded box that this widget paints.
class SectionList final : public QWidget
{
public:
    SectionList(ThemeManager &theme, QWidget *parent)
        : QWidget(parent)
        , m_theme(&theme)
        , m_column(flatLayout<QVBoxLayout>(this, 8))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    // Adds the section at that place among the sections (0 first).
    void addSection(int index, ThemeColorRole role, QAbstractButton *header, SectionReveal *reveal)
    {
        auto *inside = new QVBoxLayout;
        inside->setContentsMargins(10, 10, 10, 10);
        inside->setSpacing(0); // the rows' gap is their reveal's
        inside->addWidget(header);
        inside->addWidget(reveal);
        // Sections are built on demand, so the casks (1) may come before the formulae (0). The
        // search stops at the first higher index: adding 0 to a list holding 1 puts it at place 0,
        // in front. m_column holds nothing but these sections, so the same place serves the layout
        // and the list. The layout goes first, as inserting into the list invalidates the
        // iterator.
        const auto at = std::find_if(m_sections.begin(), m_sections.end(), [index](const Section &s) { return s.index > index; });
        m_column->insertLayout(int(at - m_sections.begin()), inside);
        m_sections.insert(at, {index, role, inside, header, reveal});
    }
    // A hidden section takes no room: its header and rows are hidden (a
    // running reveal ends first); shown, its rows are as open as the reveal.
    void setShown(int index, bool shown)
    {
        const auto it = std::find_if(m_sections.cbegin(), m_sections.cend(), [index](const Section &s) { return s.index == index; });
        if (it == m_sections.cend())
            return;
        const Section &section = *it;
        section.header->setVisible(shown);
        if (!shown) {
            section.reveal->finishAnimation();
            section.reveal->hide();
        } else {
            // An animating reveal stays visible even if it no longer counts as open; otherwise the
            // rows of a closing section would vanish at once instead of sliding shut.
            section.reveal->setVisible(section.reveal->isOpen() || section.reveal->isAnimating());
        }
        // The rounded boxes are painted by this widget and not by the sections, so it must repaint
        // when one comes or goes.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box covers the section layout's geometry, which includes the padding of 10. isHidden
        // tells whether the header itself was hidden by setShown, whatever the state of the
        // widgets around it.
        for (const Section &section : m_sections)
            if (!section.header->isHidden())
                paintRoundedBox(p, QRectF(section.layout->geometry()), 8, withAlpha(m_theme->color(section.role), 0.05),
                                Qt::transparent);
    }

private:
    // One entry for each added section, in ascending order of index, which addSection relies on.
    // The pointers just refer to a layout and widgets that the widget tree owns.
    struct Section
    {
        int index;
        ThemeColorRole role;
        QLayout *layout;
        QAbstractButton *header;
        SectionReveal *reveal;
    };
    QPointer<ThemeManager> m_theme;
    QVBoxLayout *m_column;
    QList<Section> m_sections;
};

// A section header: chevron, symbol, title, count; a button that toggles.
class SectionHeader final : public BrewPaintedButton
{
public:
    SectionHeader(ThemeManager &theme, QString symbol, ThemeColorRole role, const QString &title, QWidget *parent)
        : BrewPaintedButton(theme, title, parent)
        , m_symbol(std::move(symbol))
        , m_role(role)
    {
    }
    // The header keeps no state of its own making: a click goes to the card's toggleSection, and
    // the new open state and count come back through here on refresh.
    void setState(bool open, qsizetype count)
    {
        m_open = open;
        m_count = count;
        update();
    }
    bool isOpen() const { return m_open; }
    QSize sizeHint() const override { return {200, QFontMetrics(cardFont(13)).height() + 2}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_theme)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect r = rect();
        drawSymbol(p, m_open ? u"chevron.down" : u"chevron.right", QRect(1, r.center().y() - 5, 10, 10),
                   m_theme->color(ThemeColorRole::muted));
        drawSymbol(p, m_symbol, QRect(20, r.center().y() - 6, 12, 12), m_theme->color(m_role));
        // The title starts at 40, 8 behind the symbol that spans 20 to 32, so the titles of both
        // sections line up. The count follows the drawn end of the title and is left out when the
        // title fills the header.
        int x = drawText(p, 40, r.right(), r, text(), cardFont(13, QFont::DemiBold), m_theme->color(ThemeColorRole::text));
        drawText(p, x + 8, r.right(), r, u"("_qs + QString::number(m_count) + u")"_qs, cardFont(11),
                 m_theme->color(ThemeColorRole::muted));
    }

private:
    QString m_symbol;
    ThemeColorRole m_role;
    bool m_open = true;
    qsizetype m_count = 0;
};

// The row is made without a parent, so the caller has to put it into a layout, whose widget then
// owns it.
QWidget *blockHeading(ThemeManager &theme, const QString &symbol, ThemeColorRole role, const QString &title)
{
    auto *row = new QWidget;
    row->setLayout(brewHeadingRow(theme, title, {.symbol = symbol, .symbolSide = 12, .symbolRole = role, .spacing = 6}).row);
    return row;
}

// Paints one tile of the grid layout.
void paintTile(QPainter &p, const QRect &rect, const ThemeManager &theme, bool cask, const QString &title,
               const QString &version, const OptionalText &description, bool outdated)
{
    const QColor role = theme.color(cask ? ThemeColorRole::purple : ThemeColorRole::info);
    paintRoundedBox(p, rect, 8, withAlpha(role, 0.08), withAlpha(role, 0.2));
    const QRect inner = rect.adjusted(10, 10, -10, -10);
    drawSymbol(p, cask ? u"app.fill" : u"cube.box.fill", QRect(inner.left(), inner.top() + 6, 16, 16), role);
    const int textLeft = inner.left() + 24;
    // An outdated tile gives up 12 at the right so that title and version are elided before they
    // reach the dot, which is 6 wide and sits at the inner edge.
    const int right = inner.right() - (outdated ? 12 : 0);
    const QFont titleFont = cask ? cardFont(12, QFont::DemiBold) : monoCardFont(12, QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    drawText(p, textLeft, right, QRect(textLeft, inner.top(), 0, titleMetrics.height()), title, titleFont,
             theme.color(ThemeColorRole::text));
    const QFont versionFont = monoCardFont(10);
    const QFontMetrics versionMetrics(versionFont);
    const int versionTop = inner.top() + titleMetrics.height() + 2;
    drawText(p, textLeft, right, QRect(textLeft, versionTop, 0, versionMetrics.height()), version, versionFont,
             theme.color(ThemeColorRole::muted));
    if (outdated) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.color(ThemeColorRole::warning));
        p.drawEllipse(QRect(inner.right() - 5, inner.top() + 11, 6, 6));
    }
    if (description && !description->isEmpty()) {
        const QFont font = cardFont(10);
        const QFontMetrics metrics(font);
        const int top = versionTop + versionMetrics.height() + 6;
        // At most two lines, fewer if the tile ends sooner. A tile 82 high has 62 inside; with a
        // title 15 and a version 13 high the description starts 15 + 2 + 13 + 6 = 36 down and has
        // 26 left, enough for two lines of 12.
        const QRect textRect(inner.left(), top, inner.width(), std::min(2 * metrics.lineSpacing(), inner.bottom() - top + 1));
        p.save();
        p.setClipRect(textRect);
        p.setFont(font);
        p.setPen(theme.color(ThemeColorRole::muted));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *description);
        p.restore();
    }
}

// Fixed for tiles with and without a description. paintTile takes whatever height is left below
// the version for the description, so a lower value cuts into that text first.
constexpr int tileHeight = 82;

LazyGrid *tileGrid()
{
    auto *grid = new LazyGrid;
    grid->setCellHeight(tileHeight);
    grid->setColumnWidths(180, 220);
    grid->setSpacing(8, 8);
    grid->setPadding({});
    return grid;
}

} // namespace

// Rows.

BrewListRows::BrewListRows(ThemeManager &theme, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void BrewListRows::setRowCount(qsizetype count)
{
    m_count = count;
    // The rows have no child widgets or layout to give them a height, so the count fixes it here.
    // The repaint below is needed even for an unchanged count, as the same number of rows may now
    // stand for other matches.
    setFixedHeight(sizeHint().height());
    updateGeometry();
    update();
}

QSize BrewListRows::sizeHint() const
{
    const int rows = int(m_count);
    // There is one gap fewer than rows. No rows must be handled apart, since the formula would
    // then subtract a gap and give a negative height.
    return {200, rows == 0 ? 0 : rows * rowHeight + (rows - 1) * rowSpacing};
}

QRect BrewListRows::rowRect(qsizetype row) const
{
    return QRect(0, int(row) * (rowHeight + rowSpacing), width(), rowHeight);
}

qsizetype BrewListRows::rowAt(int y) const
{
    // The division counts a row together with the gap below it, so rowRect then rules out a y in
    // the gap. The test for a negative y is needed because integer division rounds towards zero
    // and would turn a y just above the widget into row 0.
    const qsizetype row = y / (rowHeight + rowSpacing);
    return (y < 0 || row >= m_count || !rowRect(row).contains(0, y)) ? -1 : row;
}

QList<std::pair<QRect, BrewListRows::Button>> BrewListRows::buttonRects(qsizetype row) const
{
    QList<std::pair<QRect, Button>> rects;
    // A row of -1, as rowAt gives for a gap or for the space outside, yields no buttons, so the
    // mouse and tooltip code can pass its result on untested.
    if (!m_buttons || row < 0 || row >= m_count)
        return rects;
    const QRect rect = rowRect(row);
    int right = rect.right() - 6;
    // The callback is asked afresh for painting, clicks and tooltips, so what can be clicked
    // matches the record as it is now.
    const QList<Button> buttons = m_buttons(row);
    for (auto it = buttons.crbegin(); it != buttons.crend(); ++it) {
        // Places the buttons from the right edge leftwards, so the result is in reverse order and
        // its last entry is the leftmost. In a row 300 wide, right starts at 293: the first button
        // covers 276 to 293, the next 255 to 272.
        const QRect hit(right - 18 + 1, rect.center().y() - 9, 18, 18);
        rects.append({hit, *it});
        right = hit.left() - 4;
    }
    return rects;
}

void BrewListRows::paintEvent(QPaintEvent *event)
{
    // Reset before the early return, so that a paint event that draws no row leaves -1, -1 and not
    // the range of an earlier one.
    m_lastPainted = {-1, -1};
    if (!m_paint || !m_theme || m_count == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect exposed = event->rect();
    // Paints just the rows that touch the exposed area, so scrolling through a long list costs a
    // few rows and not the whole list. The upper end is held to the last row.
    const qsizetype first = std::max(0, exposed.top()) / (rowHeight + rowSpacing);
    const qsizetype last = std::min<qsizetype>(m_count - 1, std::max(0, exposed.bottom()) / (rowHeight + rowSpacing));
    for (qsizetype row = first; row <= last; ++row) {
        const QRect rect = rowRect(row);
        if (m_lastPainted.first < 0)
            m_lastPainted.first = row;
        m_lastPainted.second = row;
        const auto buttons = buttonRects(row);
        // The last entry is the leftmost button, so the text ends 8 before it; with that button at
        // 255 the limit is 247. Without buttons the text may run to 6 before the edge.
        const int room = buttons.isEmpty() ? rect.right() - 6 : buttons.last().first.left() - 8;
        // The callback may leave its own font, pen or brush set; restoring keeps them from the
        // icons and from the next row.
        p.save();
        m_paint(p, row, QRect(rect.left(), rect.top(), room - rect.left(), rect.height()));
        p.restore();
        for (const auto &[hit, button] : buttons) {
            const QRect icon(hit.center().x() - button.side / 2, hit.center().y() - button.side / 2, button.side,
                             button.side);
            drawSymbol(p, button.symbol, icon, m_theme->color(button.role));
        }
    }
}

void BrewListRows::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    for (const auto &[hit, button] : buttonRects(rowAt(point.y())))
        if (hit.contains(point) && button.action) {
            // The buttons here are a temporary list of their own, not a view into the record, so
            // the action may change the record or the rows. Returning at once means no row is read
            // after that.
            button.action();
            return;
        }
}

bool BrewListRows::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        for (const auto &[hit, button] : buttonRects(rowAt(help->pos().y())))
            if (hit.contains(help->pos())) {
                // Given the button's rectangle, Qt takes the tip away as soon as the pointer
                // leaves it, so it does not linger over the rest of the row.
                QToolTip::showText(help->globalPos(), button.tooltip, this, hit);
                return true;
            }
        // Between the buttons an old tip is taken down, and ignoring the event offers it to the
        // parent, which may have a tip of its own.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

// The card.

bool BrewListUI::matches(const BrewInstalledPackage &package, const QString &text)
{
    // An empty search keeps each entry. Otherwise the text has to occur, in either case of
    // letters, in the name or in the description if there is one.
    return text.isEmpty() || contains(package.name, text) || contains(package.description, text);
}

bool BrewListUI::matches(const BrewInstalledCask &cask, const QString &text)
{
    // A cask is also found by the name of its app, which the list shows beside the cask's own name
    // and the grid uses as the title.
    return text.isEmpty() || contains(cask.name, text) || contains(cask.description, text)
        || contains(cask.appName, text);
}

BrewListUI::BrewListUI(const BrewListData &data, CardActions &actions, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_actions(actions)
    , m_theme(&actions.themeManager())
{
    ThemeManager &theme = actions.themeManager();
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *header = new CardHeader(theme, u"mug"_qs, u"brew list"_qs);
    auto *counters = new Counters(theme, header);
    m_counters = counters;
    header->addTrailing(counters);
    frame->setHeader(header);

    // The body is a layout in the frame, its parts made on the frame (a
    // widget made alone keeps a window's extra data).
    QWidget *body = frame;
    auto *column = new QVBoxLayout;
    frame->body()->addLayout(column);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    // Toolbar: search box, space, mode switch.
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    const BrewSearchBox search = brewSearchBox(theme, {.fill = CardColor::role(ThemeColorRole::background, 0.5),
                                                       .radius = 6,
                                                       .padding = {8, 5, 8, 5},
                                                       .spacing = 6,
                                                       .glassSide = 11,
                                                       .fontSize = 12,
                                                       .clearFontSize = 11,
                                                       .clearWhenTyped = true},
                                               body);
    search.box->setMaximumWidth(250);
    search.box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_field = search.field;
    // The single way from the search text to the matches: typing, clearing and setSearchText all
    // change the field and arrive here.
    connect(m_field, &QLineEdit::textChanged, this, [this] { refilter(); });
    toolbar->addWidget(search.box, 1);
    toolbar->addStretch(0);
    m_modeSwitch = new ModeSwitch(theme, [this](ViewMode mode) { setViewMode(mode); }, body);
    toolbar->addWidget(m_modeSwitch);
    column->addLayout(toolbar);

    // List layout.
    auto *sections = new SectionList(theme, body);
    m_listLayout = sections;
    column->addWidget(m_listLayout);

    // A full refresh and not just a repaint, so the parts under the card are brought in line with
    // it too; it leaves the matches as they are.
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] { refresh(); });
    m_column = column;

    column->addStretch(1);
    // Has to come last: refresh uses the field, the counters, the mode switch, the list layout
    // and, through the ensure methods, the column without testing them for null.
    refilter();
}

void BrewListUI::ensureSection(const QString &key)
{
    const bool casks = key == casksKey;
    // Header, rows and reveal are set together below, so the header stands for the whole section,
    // and a second call changes nothing.
    if ((casks ? m_caskHeader : m_formulaHeader) || !m_theme)
        return;
    // Built when the section first has rows to show.
    ThemeManager &theme = *m_theme;
    const ThemeColorRole role = casks ? ThemeColorRole::purple : ThemeColorRole::info;
    auto *header = new SectionHeader(theme, casks ? u"app.badge.fill"_qs : u"shippingbox.fill"_qs, role,
                                     casks ? u"Casks"_qs : u"Formulae"_qs, m_listLayout);
    connect(header, &QAbstractButton::clicked, this, [this, key] { toggleSection(key); });
    auto *rows = new BrewListRows(theme, m_listLayout);
    // The reveal starts in the open state the card holds, so a section that was closed before it
    // was built comes up closed, without an animation.
    auto *reveal = new SectionReveal(rows, casks ? m_casksOpen : m_formulaeOpen, {20, 6, 0, 0}, {}, m_listLayout);
    static_cast<SectionList *>(m_listLayout)->addSection(casks ? 1 : 0, role, header, reveal);
    (casks ? m_caskHeader : m_formulaHeader) = header;
    (casks ? m_caskRows : m_formulaRows) = rows;
    (casks ? m_caskReveal : m_formulaReveal) = reveal;
    if (casks) {
        rows->setPaint([this](QPainter &p, qsizetype row, const QRect &rect) {
            // row counts the matches, not the record: if a search kept the positions 2 and 5, row
            // 1 shows the cask at 5. It is looked up at paint time, so m_casks must not hold
            // positions beyond the end of m_data.casks.
            const BrewInstalledCask &cask = m_data.casks.at(m_casks[row]);
            const ThemeManager &t = *m_theme;
            QRect r = rect.adjusted(6, 4, 0, -4);
            const QColor purple = t.color(ThemeColorRole::purple);
            drawSymbol(p, u"app", QRect(r.left(), r.center().y() - 5, 11, 11), withAlpha(purple, 0.7));
            int x = drawText(p, r.left() + 19, r.right(), r, cask.name, monoCardFont(12, QFont::Medium),
                             t.color(ThemeColorRole::text));
            // x carries the end of the last part through the row, and the next one starts 8 behind
            // it. A missing app name leaves x alone, so the description moves up without a hole.
            x = drawBadge(p, x + 8, r, cask.version, monoCardFont(10), t.color(ThemeColorRole::muted),
                          withAlpha(t.color(ThemeColorRole::muted), 0.1));
            if (cask.appName)
                x = drawText(p, x + 8, r.right(), r, *cask.appName, cardFont(10), withAlpha(purple, 0.7));
            if (cask.description)
                drawText(p, x + 8, r.right(), r, *cask.description, cardFont(11), t.color(ThemeColorRole::muted));
        });
        return;
    }
    rows->setPaint([this](QPainter &p, qsizetype row, const QRect &rect) {
        const BrewInstalledPackage &package = m_data.packages.at(m_packages[row]);
        const ThemeManager &t = *m_theme;
        QRect r = rect.adjusted(6, 4, 0, -4);
        drawSymbol(p, u"cube.box", QRect(r.left(), r.center().y() - 5, 11, 11), withAlpha(t.color(ThemeColorRole::info), 0.7));
        int x = drawText(p, r.left() + 19, r.right(), r, package.name, monoCardFont(12, QFont::Medium),
                         t.color(ThemeColorRole::text));
        x = drawBadge(p, x + 8, r, package.version, monoCardFont(10), t.color(ThemeColorRole::muted),
                      withAlpha(t.color(ThemeColorRole::muted), 0.1));
        // The mark is drawn before the description, so in a narrow row it is the description that
        // gets shortened.
        if (package.isOutdated)
            x = drawBadge(p, x + 8, r, u"outdated"_qs, cardFont(9, QFont::Medium), t.color(ThemeColorRole::warning),
                          withAlpha(t.color(ThemeColorRole::warning), 0.15));
        if (package.description)
            drawText(p, x + 8, r.right(), r, *package.description, cardFont(11), t.color(ThemeColorRole::muted));
    });
    // Formula rows alone have buttons; the casks returned above. Listed from left to right, the
    // homepage ends up at the right edge. A row with neither button gives an empty list, and its
    // text takes the full width.
    rows->setButtons([this](qsizetype row) {
        const BrewInstalledPackage &package = m_data.packages.at(m_packages[row]);
        QList<BrewListRows::Button> buttons;
        // The action holds its own copy of the name, and below of the homepage, so it does not
        // reach back into a record that may have been replaced by then.
        if (package.isOutdated)
            buttons.append({u"arrow.up.circle"_qs, 12, ThemeColorRole::success, u"Upgrade"_qs,
                            [this, name = package.name] { copyUpgradeCommand(name); }});
        if (package.homepage && !package.homepage->isEmpty())
            buttons.append({u"globe"_qs, 11, ThemeColorRole::muted, u"Open Homepage"_qs,
                            [this, homepage = *package.homepage] { openHomepage(homepage); }});
        return buttons;
    });
}

void BrewListUI::refreshSection(const QString &key, const Matches &matches, bool open)
{
    // With no match an unbuilt section stays unbuilt and the header test below ends the call. One
    // that already exists goes on, to be set to 0 rows and hidden.
    if (!matches.isEmpty())
        ensureSection(key);
    const bool casks = key == casksKey;
    QAbstractButton *header = casks ? m_caskHeader : m_formulaHeader;
    if (!header)
        return;
    static_cast<SectionHeader *>(header)->setState(open, matches.size());
    (casks ? m_caskRows : m_formulaRows)->setRowCount(matches.size());
    (casks ? m_caskReveal : m_formulaReveal)->setOpen(open); // animates only when a header changed it
    // Comes after setOpen, because setShown decides from the reveal's present state whether the
    // rows are visible.
    static_cast<SectionList *>(m_listLayout)->setShown(casks ? 1 : 0, !matches.isEmpty());
}

void BrewListUI::ensureGrid()
{
    if (m_gridLayout || !m_theme)
        return;
    // Built at the first look at the grid, after the list layout.
    ThemeManager &theme = *m_theme;
    m_gridLayout = new QWidget;
    auto *grids = flatLayout<QVBoxLayout>(m_gridLayout, 16);
    // Builds one heading with its grid and hands both back through the reference parameters, so
    // the two calls below fill the card's four members.
    const auto block = [&](const QString &symbol, ThemeColorRole role, const QString &title, QWidget *&blockBox,
                           LazyGrid *&grid) {
        blockBox = new QWidget;
        auto *inside = flatLayout<QVBoxLayout>(blockBox, 8);
        inside->addWidget(blockHeading(theme, symbol, role, title));
        grid = tileGrid();
        inside->addWidget(grid);
        grids->addWidget(blockBox);
    };
    block(u"shippingbox.fill"_qs, ThemeColorRole::info, u"Formulae"_qs, m_formulaBlock, m_formulaGrid);
    block(u"app.badge.fill"_qs, ThemeColorRole::purple, u"Casks"_qs, m_caskBlock, m_caskGrid);
    // The cell number is a place among the matches, as in the list, so rows and tiles share
    // m_packages and m_casks, and a change of mode needs no new search.
    m_formulaGrid->setPaintCell([this](QPainter &p, qsizetype cell, const QRect &rect, bool) {
        const BrewInstalledPackage &package = m_data.packages.at(m_packages[cell]);
        paintTile(p, rect, *m_theme, false, package.name, package.version, package.description, package.isOutdated);
    });
    m_caskGrid->setPaintCell([this](QPainter &p, qsizetype cell, const QRect &rect, bool) {
        const BrewInstalledCask &cask = m_data.casks.at(m_casks[cell]);
        // The tile is titled with the app's name and falls back to the cask's own name when there
        // is none.
        paintTile(p, rect, *m_theme, true, cask.appName ? *cask.appName : cask.name, cask.version, cask.description,
                  false);
    });
    // The parentless grid box gets its parent here. It starts hidden, and updateGrid decides when
    // it is seen and how many cells it has.
    m_column->insertWidget(m_column->indexOf(m_listLayout) + 1, m_gridLayout);
    m_gridLayout->setVisible(false);
}

void BrewListUI::ensureEmptyState()
{
    if (m_empty || !m_theme)
        return;
    // Built when nothing first matches, after the layouts.
    ThemeManager &theme = *m_theme;
    m_empty = new QWidget;
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 24, 0, 24);
    empty->setSpacing(8);
    auto *emptyGlass = new SymbolView(u"magnifyingglass"_qs, 24);
    emptyGlass->setColor(theme.color(ThemeColorRole::muted));
    empty->addWidget(emptyGlass, 0, Qt::AlignHCenter);
    // Made without text, as the wording depends on the search; refresh fills it in right after
    // this method and at later changes.
    m_emptyText = new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(13));
    empty->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_column->insertWidget(m_column->count() - 1, m_empty); // before the stretch
    m_empty->setVisible(false);
}

void BrewListUI::setRecord(const BrewListData &data)
{
    m_data = data;
    refilter();
}

void BrewListUI::setGrownRecord(const BrewListData &data)
{
    // The old sizes must be read before the record is replaced, for they mark where the new
    // entries begin.
    const qsizetype packagesFrom = m_data.packages.size();
    const qsizetype casksFrom = m_data.casks.size();
    // A shorter list cannot be a grown one, and kept positions could point past its end, so the
    // matches are made anew. Otherwise the old entries must stand unchanged at their old places,
    // since they are not tested again: from 100 packages to 120, just 100 to 119 are searched.
    if (data.packages.size() < packagesFrom || data.casks.size() < casksFrom)
        return setRecord(data);
    m_data = data;
    addMatches(packagesFrom, casksFrom);
}

void BrewListUI::setSearchText(const QString &text)
{
    // The field's textChanged does the refiltering. Setting the text it already has sends no
    // signal, so the matches stay as they are.
    m_field->setText(text);
}

QString BrewListUI::searchText() const
{
    return m_field->text();
}

void BrewListUI::setViewMode(ViewMode mode)
{
    m_mode = mode;
    refresh();
}

void BrewListUI::toggleSection(const QString &key)
{
    // The open state lives in the card and not in the header or reveal, so it can be set before
    // they exist; refresh passes it on to them.
    if (key == formulaeKey)
        m_formulaeOpen = !m_formulaeOpen;
    else if (key == casksKey)
        m_casksOpen = !m_casksOpen;
    refresh();
}

void BrewListUI::copyUpgradeCommand(const QString &name)
{
    // The command is put on the clipboard, not run. A name that yields no line leaves the
    // clipboard untouched and is reported as an error entry, if there is a view model to take it.
    const auto line = brewUpgradeLine(name);
    if (!line) {
        if (auto *viewModel = m_actions.viewModel())
            viewModel->appendTypedEntry(EntryType::error, u"Invalid Homebrew package name: "_qs + name);
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(*line);
}

void BrewListUI::openHomepage(const QString &text)
{
    // Strict parsing turns malformed text into an invalid URL, which is then not opened, where the
    // tolerant mode would try to repair it.
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid())
        DesktopServices::openWebLink(url);
}

QList<qsizetype> BrewListUI::Matches::toList() const
{
    // When everything matches, no positions are stored, just the count, so the list has to be made
    // here: a count of 3 gives 0, 1, 2.
    if (!all)
        return positions;
    QList<qsizetype> list(count);
    std::iota(list.begin(), list.end(), qsizetype(0));
    return list;
}

void BrewListUI::refilter()
{
    // addMatches appends to what is there, so without emptying both first, a new search would keep
    // the old hits and add the others behind them.
    m_packages = {};
    m_casks = {};
    addMatches(0, 0);
}

void BrewListUI::addMatches(qsizetype packagesFrom, qsizetype casksFrom)
{
    const QString text = m_field->text();
    const auto add = [&text](Matches &kept, const auto &items, qsizetype from) {
        // Without a search text the count is enough, and it covers the whole list whatever from
        // says. This spares a long record a list of positions that would just repeat the row
        // numbers.
        kept.all = text.isEmpty();
        if (kept.all) {
            kept.count = items.size();
            return;
        }
        // Appends behind the earlier hits, so positions stay in ascending order and rows keep the
        // record's order. The earlier hits must stem from the same text, which holds because a
        // change of text goes through refilter.
        for (qsizetype i = from; i < items.size(); ++i)
            if (matches(items.at(i), text))
                kept.positions << i;
    };
    add(m_packages, m_data.packages, packagesFrom);
    add(m_casks, m_data.casks, casksFrom);
    refresh();
}

void BrewListUI::refresh()
{
    ThemeManager &theme = *m_theme;
    // The counters describe the record and not the matches, so a search does not change them. The
    // total is the record's own figure, not a sum made here.
    static_cast<Counters *>(m_counters)->setCounts(m_data.packages.size(), m_data.casks.size(), m_data.totalCount);
    const QString text = m_field->text();

    static_cast<ModeSwitch *>(m_modeSwitch)->setMode(m_mode);
    const bool list = m_mode == ViewMode::list;
    const bool none = m_packages.isEmpty() && m_casks.isEmpty();
    m_listLayout->setVisible(list && !none);
    // The grid is built when it is about to be seen, so a card that stays in list mode does
    // without it.
    if (!list && !none)
        ensureGrid();
    const bool formulaeOpen = m_formulaeOpen;
    const bool casksOpen = m_casksOpen;
    // The sections are brought up to date in grid mode too, so going back to the list just has to
    // make it visible.
    refreshSection(formulaeKey, m_packages, formulaeOpen);
    refreshSection(casksKey, m_casks, casksOpen);
    updateGrid();
    if (none)
        ensureEmptyState();
    // Once built, the empty state stays and is switched on and off. An empty search with no match
    // means that nothing is installed; otherwise the message quotes the text that found nothing.
    if (m_empty) {
        m_empty->setVisible(none);
        m_emptyText->setText(text.isEmpty() ? u"No packages installed"_qs : u"No results for \""_qs + text + u'"');
    }
    Q_UNUSED(theme);
    update();
}

void BrewListUI::updateGrid()
{
    if (!m_gridLayout)
        return;
    const bool none = m_packages.isEmpty() && m_casks.isEmpty();
    m_gridLayout->setVisible(m_mode == ViewMode::grid && !none);
    // A kind without matches loses its heading along with its tiles. The cell counts are set even
    // while the grid is hidden, so they are right when it is shown or asked for.
    m_formulaBlock->setVisible(!m_packages.isEmpty());
    m_formulaGrid->setCellCount(m_packages.size());
    m_caskBlock->setVisible(!m_casks.isEmpty());
    m_caskGrid->setCellCount(m_casks.size());
}

void BrewListUI::builtSection(const QString &key)
{
    // Needed first, because refreshSection does not build a section without matches. Such a
    // section is made here all the same, and then set to 0 rows and hidden.
    ensureSection(key);
    refreshSection(key, key == casksKey ? m_casks : m_packages, key == casksKey ? m_casksOpen : m_formulaeOpen);
}

QSet<QString> BrewListUI::expandedSections() const
{
    // Reports the card's own flags, so a section counts as expanded even if it has no matches or
    // has not been built.
    QSet<QString> open;
    if (m_formulaeOpen)
        open.insert(formulaeKey);
    if (m_casksOpen)
        open.insert(casksKey);
    return open;
}

QAbstractButton *BrewListUI::sectionHeader(const QString &key) const
{
    // A const getter that may build widgets: the section is made and filled on demand, so the
    // caller gets a pointer even where the card has had no rows to show.
    const_cast<BrewListUI *>(this)->builtSection(key);
    return key == formulaeKey ? m_formulaHeader : m_caskHeader;
}

SectionReveal *BrewListUI::sectionBody(const QString &key) const
{
    const_cast<BrewListUI *>(this)->builtSection(key);
    return key == formulaeKey ? m_formulaReveal : m_caskReveal;
}

BrewListRows *BrewListUI::rows(const QString &key) const
{
    const_cast<BrewListUI *>(this)->builtSection(key);
    return key == formulaeKey ? m_formulaRows : m_caskRows;
}

LazyGrid *BrewListUI::grid(const QString &key) const
{
    auto *self = const_cast<BrewListUI *>(this);
    self->ensureGrid();
    // ensureGrid leaves a new grid without cells, so the counts and visibility are set before it
    // is handed out; in list mode it stays hidden.
    self->updateGrid();
    return key == formulaeKey ? m_formulaGrid : m_caskGrid;
}

QString BrewListUI::emptyText() const
{
    // isVisibleTo asks whether the message would be seen if the card were shown, so the answer is
    // right even while the card is off screen, where isVisible would be false.
    return m_empty && m_empty->isVisibleTo(this) ? m_emptyText->text() : QString();
}

QRect BrewListUI::modeButton(ViewMode mode) const
{
    // The rectangle is in the coordinates of the switch, not of the card.
    return static_cast<ModeSwitch *>(m_modeSwitch)->buttonRect(mode);
}

QString BrewListUI::counterText() const
{
    return static_cast<Counters *>(m_counters)->text();
}

} // namespace Pemrox
