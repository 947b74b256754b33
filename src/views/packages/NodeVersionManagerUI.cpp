/*
 * Turns a record of Node versions into painted rows whose buttons hand nvm command lines to a
 * callback. build() derives m_shown from the record, and painting, button hit areas, presses and
 * the query methods all read that list, so its size and the list view's row count must change
 * together. layoutRow() computes the geometry for both painting and hit testing, which keeps what
 * is drawn and what can be clicked in the same place. Buttons are numbered without the "Active"
 * label, and layoutRow(), press() and paintRow() must all count that way.
 */
#include "views/packages/NodeVersionManagerUI.h"

#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/LazyListView.h"
#include "views/kit/SymbolView.h"
#include "views/kit/ThemedSymbol.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Pemrox {

namespace {

// These titles are also keys: rowActions() returns them, and layout, painting and presses compare
// against them. They must stay distinct from each other.
const QString installTitle = u"Install"_qs;
const QString defaultTitle = u"Default"_qs;
const QString uninstallTitle = u"Uninstall"_qs;
const QString activeTitle = u"Active"_qs;

// A box on a continuous rounded rectangle of one card colour.
PaintedBox *tintedBox(ThemeManager &theme, CardColor color, qreal radius)
{
    // The paint callback belongs to the box, which may outlive the theme, so it holds a guarded
    // pointer and paints nothing once the theme is gone.
    QPointer<ThemeManager> guard(&theme);
    auto *box = new PaintedBox([guard, color, radius](QPainter &p, const QRectF &r) {
        if (!guard || color.opacity() == 0)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(r, radius), color.resolve(*guard));
    });
    QObject::connect(&theme, &ThemeManager::appearanceChanged, box, qOverload<>(&QWidget::update));
    return box;
}

QFont versionFont() { return monoCardFont(13, QFont::Medium); }
QFont badgeFont() { return cardFont(10, QFont::Bold); }
QFont buttonFont() { return cardFont(11, QFont::DemiBold); }
QFont activeFont() { return cardFont(10, QFont::Bold); }

// A row: padded 10 at the sides and 8 above and below, its parts 12 apart
// (the texts 6, the actions 8); rows 1 apart. Badges: padding 4 and 1.
// Buttons: a 10-point symbol 4 before the title, padding 8 and 4.
constexpr int rowSpacing = 1;
constexpr int sidePadding = 10;
constexpr int rowPadding = 8;
constexpr int partSpacing = 12;
constexpr int textSpacing = 6;
constexpr int actionSpacing = 8;
constexpr int dotSide = 6;
constexpr int symbolSide = 10;
constexpr int symbolGap = 4;
const QMargins badgePadding(4, 1, 4, 1);
const QMargins buttonPadding(8, 4, 8, 4);

int badgeHeight() { return QFontMetrics(badgeFont()).height() + badgePadding.top() + badgePadding.bottom(); }
int buttonHeight()
{
    // The symbol shares the line with the title, so the taller of the two sets the height.
    return std::max(QFontMetrics(buttonFont()).height(), symbolSide) + buttonPadding.top() + buttonPadding.bottom();
}
int activeHeight() { return QFontMetrics(activeFont()).height() + buttonPadding.top() + buttonPadding.bottom(); }

QRect centredIn(const QRect &band, int x, int width, int height)
{
    // The division drops half pixels: a part 15 high in a band 20 high starts 2 below the band's
    // top.
    return QRect(x, band.top() + (band.height() - height) / 2, width, height);
}

// How one kind of button looks and what it sends. The title is a reference, so the string it names
// must live as long as the table.
struct Action
{
    const QString &title;
    const char16_t *symbol;
    ThemeColorRole role;
    const char16_t *prefix;
};

// Entries are found by title, so their order here has no effect on the rows. Each prefix ends in a
// space because the version is appended directly to it.
const Action rowButtons[] = {
    {defaultTitle, u"star", ThemeColorRole::accent, u"nvm alias default "},
    {uninstallTitle, u"trash", ThemeColorRole::error, u"nvm uninstall "},
    {installTitle, u"square.and.arrow.down", ThemeColorRole::success, u"nvm install "},
};

// The title must be one of the three in the table, because the search result is dereferenced
// without a check. "Active" has no entry, so press() and paintRow() pass over it before they call
// this.
const Action &actionOf(const QString &title)
{
    return *std::find_if(std::begin(rowButtons), std::end(rowButtons), [&](const Action &a) { return a.title == title; });
}

} // namespace

QString NodeVersionManagerUI::shellWord(const QString &version)
{
    // An empty version is not plain, since all_of is true for an empty range; it is quoted to ''
    // and so still forms one word.
    const bool plain = !version.isEmpty() && std::all_of(version.cbegin(), version.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'-' || c == u'_';
    });
    if (plain)
        return version;
    QString quoted = version;
    // Nothing can be escaped inside single quotes, so each quote in the text closes the string,
    // adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
    quoted.replace(u'\'', u"'\\''"_qs);
    return u'\'' + quoted + u'\'';
}

// A version that is not installed offers only "Install", whatever its other flags say. An
// installed one that is current and default gives just "Active"; one that is neither gives
// "Default" and "Uninstall".
QStringList NodeVersionManagerUI::rowActions(const NodeVersion &version)
{
    if (!version.isInstalled)
        return {installTitle};
    QStringList titles;
    if (!version.isDefault)
        titles << defaultTitle;
    titles << (version.isCurrent ? activeTitle : uninstallTitle);
    return titles;
}

bool NodeVersionManagerUI::showsWarning(const NodeVersionData &data)
{
    // A manager named "none" brings up the warning even when versions are listed. A missing
    // manager name does not by itself, as an empty optional differs from any string.
    return data.managerName == u"none"_qs || data.versions.isEmpty();
}

QString NodeVersionManagerUI::warningTitle(const NodeVersionData &data)
{
    if (data.managerName == u"none"_qs)
        return u"No Node Version Manager found"_qs;
    return u"No versions found for "_qs + data.managerName.value_or(u"manager"_qs);
}

NodeVersionManagerUI::NodeVersionManagerUI(const NodeVersionData &data, ThemeManager &theme, Dispatch dispatch,
                                           QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_dispatch(std::move(dispatch))
    , m_header(new CardHeader(theme, u"bolt.fill"_qs, u"node versions"_qs))
    , m_current(new QWidget)
    , m_list(new LazyListView(theme))
{
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *current = new QHBoxLayout(m_current);
    current->setContentsMargins(0, 0, 0, 0);
    current->setSpacing(4);
    current->addWidget(themedSymbol(theme, u"smallcircle.filled.circle"_qs, 11, CardColor::role(ThemeColorRole::success)));
    current->addWidget(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::success), cardFont(11)));
    m_header->addTrailing(m_current);
    frame->setHeader(m_header);

    m_contentHeight = std::max({QFontMetrics(versionFont()).height(), badgeHeight(), buttonHeight(), activeHeight()});
    // Every row in one list as tall as all of them (the transcript scrolls the card).
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The rows share one height, so it is taken from the tallest kind of part, whether or not a
    // row has it. A content height of 24 gives 24 + 16 + 1 = 41.
    m_list->setRowHeight(m_contentHeight + 2 * rowPadding + rowSpacing);
    m_list->setPaintRow([this](QPainter &painter, qsizetype row, const QRect &rect, LazyListView::RowState state) {
        paintRow(painter, m_shown.at(row), rect, state.hoveredButton, state.buttonDown);
    });
    // The position of a rectangle in this list is the button number that press() receives, so the
    // "Active" label must not take a place in it.
    m_list->setRowButtons([this](qsizetype row, const QRect &rect) {
        const RowLayout layout = layoutRow(m_shown.at(row), rect);
        QList<QRect> rects;
        for (qsizetype action : layout.buttons)
            rects << layout.actions[action].rect;
        return rects;
    });
    connect(m_list, &LazyListView::buttonClicked, this, &NodeVersionManagerUI::press);

    auto *body = new QWidget;
    m_body = new QVBoxLayout(body);
    // Each row ends in its own 1 pixel of spacing, so the bottom margin is 7 to leave 8 below the
    // last row as well.
    m_body->setContentsMargins(8, 8, 8, 8 - rowSpacing);
    m_body->setSpacing(rowSpacing);
    m_body->addWidget(m_list);
    frame->body()->addWidget(body);
    // Comes last because build() inserts the warning into m_body and sets the list's row count.
    build();
}

void NodeVersionManagerUI::setRecord(const NodeVersionData &data)
{
    m_data = data;
    build();
}

QString NodeVersionManagerUI::headerVersion() const
{
    // Visibility is asked relative to the header, so the answer does not depend on the card itself
    // being on screen.
    if (!m_current->isVisibleTo(m_header))
        return {};
    return m_current->findChild<CardLabel *>()->text();
}

QStringList NodeVersionManagerUI::rowVersions() const
{
    QStringList versions;
    for (const NodeVersion &version : m_shown)
        versions << version.version;
    return versions;
}

qsizetype NodeVersionManagerUI::rowOf(const QString &version) const
{
    // With duplicate versions the first row is the one found.
    for (qsizetype row = 0; row < m_shown.size(); ++row)
        if (m_shown[row].version == version)
            return row;
    return -1;
}

QStringList NodeVersionManagerUI::shownActions(const QString &version) const
{
    const qsizetype row = rowOf(version);
    return row < 0 ? QStringList() : rowActions(m_shown[row]);
}

QStringList NodeVersionManagerUI::badges(const NodeVersion &version)
{
    QStringList texts;
    // The LTS badge has to come first: paintRow() picks its colour by that position.
    if (version.ltsName)
        texts << u"LTS: "_qs + *version.ltsName;
    if (version.isDefault)
        texts << u"DEFAULT"_qs;
    return texts;
}

QStringList NodeVersionManagerUI::shownBadges(const QString &version) const
{
    const qsizetype row = rowOf(version);
    return row < 0 ? QStringList() : badges(m_shown[row]);
}

NodeVersionManagerUI::RowLayout NodeVersionManagerUI::rowLayout(qsizetype row) const
{
    // Also covers the -1 of rowOf(), so buttonRect() can pass an unknown version on and get an
    // empty rectangle.
    if (row < 0 || row >= m_shown.size())
        return {};
    return layoutRow(m_shown[row], m_list->rowRect(row));
}

QRect NodeVersionManagerUI::buttonRect(const QString &version, const QString &title) const
{
    const RowLayout layout = rowLayout(rowOf(version));
    for (qsizetype action : layout.buttons)
        if (layout.actions[action].text == title)
            return layout.actions[action].rect;
    return {};
}

// Rebuilds the row's actions from the version and counts its buttons up to the one pressed. For
// "Default", "Active" button 0 is "Default"; for "Default", "Uninstall" button 1 is "Uninstall".
void NodeVersionManagerUI::press(qsizetype row, int button)
{
    if (row < 0 || row >= m_shown.size())
        return;
    const NodeVersion &version = m_shown.at(row);
    const QStringList actions = rowActions(version);
    qsizetype seen = -1;
    for (const QString &title : actions) {
        // The count goes up only when the title is not "Active", because the || stops before the
        // increment.
        if (title == activeTitle || ++seen != button)
            continue;
        // The line is complete before the call and nothing is read after it, so a callback that
        // replaces the record leaves no stale reference in use here.
        if (m_dispatch)
            m_dispatch(commandLine(QString::fromUtf16(actionOf(title).prefix), version.version));
        return;
    }
}

// Runs for the first record and for every later one, so it resets everything an earlier record may
// have left: the header version, the warning box and the rows.
void NodeVersionManagerUI::build()
{
    m_current->setVisible(m_data.currentVersion.has_value());
    m_current->findChild<CardLabel *>()->setText(m_data.currentVersion.value_or(QString()));

    // Deleting the box also takes it out of the layout. The pointer is cleared because a record
    // without a warning sets no new one, and the next build() deletes it again.
    delete m_warningBox;
    m_warningBox = nullptr;
    m_warning = showsWarning(m_data);
    if (m_warning) {
        m_shown.clear();
        // With no current version, or an empty one, there is no fallback row and the list is
        // hidden, leaving the warning alone.
        if (m_data.currentVersion && !m_data.currentVersion->isEmpty())
            m_shown.append({*m_data.currentVersion, true, false, true, u"System"_qs});
        m_warningBox = makeWarning();
        m_body->insertWidget(0, m_warningBox);
    } else {
        m_shown = m_data.versions;
    }
    // The paint and button callbacks index m_shown by row, so the count follows every change to
    // it. The explicit repaint covers a new record with the same number of rows.
    m_list->setRowCount(m_shown.size());
    m_list->setVisible(!m_shown.isEmpty());
    m_list->viewport()->update();
    updateGeometry();
}

// The box is returned without a parent; build() gives it one by inserting it into the body's
// layout. The outer widget keeps a margin of 8 around the tint, while the 12 of the inner layout
// lies within it.
QWidget *NodeVersionManagerUI::makeWarning()
{
    ThemeManager &theme = *m_theme;
    auto *outer = new QWidget;
    auto *padding = new QVBoxLayout(outer);
    padding->setContentsMargins(8, 8, 8, 8);
    PaintedBox *box = tintedBox(theme, CardColor::role(ThemeColorRole::warning, 0.1), 6);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(themedSymbol(theme, u"exclamationmark.triangle.fill"_qs, 16, CardColor::role(ThemeColorRole::warning)),
                   0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new CardLabel(theme, warningTitle(m_data), CardColor::role(ThemeColorRole::text),
                                   cardFont(13, QFont::DemiBold)));
    auto *hint = new CardLabel(theme, u"Please install nvm, fnm, or n to enable full version management."_qs,
                               CardColor::role(ThemeColorRole::muted), cardFont(11));
    hint->setWordWrap(true);
    texts->addWidget(hint);
    row->addLayout(texts, 1);
    padding->addWidget(box);
    return outer;
}

// As a row of widgets would lay them out: the dot, the version and its
// badges, a flexible space, the actions at the end. When the row is too
// narrow the version gives way first (down to half the room), then the
// badges share what is left; a text shortened ends in "…".
NodeVersionManagerUI::RowLayout NodeVersionManagerUI::layoutRow(const NodeVersion &version, const QRect &rect) const
{
    RowLayout layout;
    // The bottom also gives up the row spacing, so a row 41 high leaves a band of 24, the content
    // height it was computed from.
    const QRect band = rect.adjusted(sidePadding, rowPadding, -sidePadding, -(rowPadding + rowSpacing));
    int x = band.left();
    layout.dot = centredIn(band, x, dotSide, dotSide);
    x += dotSide + partSpacing;

    // QRect::right() is the last pixel inside, so adding 1 makes this an exclusive edge from which
    // widths can be subtracted directly.
    int right = band.right() + 1;
    const QStringList actions = rowActions(version);
    // Placed from the right edge leftwards and prepended, so the list still reads in display
    // order.
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        const QString &title = actions[i];
        const bool label = title == activeTitle;
        const int width = label ? QFontMetrics(activeFont()).horizontalAdvance(title)
                                : QFontMetrics(buttonFont()).horizontalAdvance(title) + symbolSide + symbolGap;
        const int outer = width + buttonPadding.left() + buttonPadding.right();
        right -= outer;
        layout.actions.prepend({title, centredIn(band, right, outer, label ? activeHeight() : buttonHeight())});
        right -= actionSpacing;
    }
    // The loop has already left 8 before the first action; 4 more makes the 12 due between parts.
    right -= actions.isEmpty() ? 0 : partSpacing - actionSpacing;
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions[i] != activeTitle)
            layout.buttons << i;

    const QFontMetrics versionMetrics(versionFont());
    const QFontMetrics badgeMetrics(badgeFont());
    const int badgeSides = badgePadding.left() + badgePadding.right();
    const QStringList texts = badges(version);
    QString shown = version.version;
    // Only the drawn text changes; press() sends the version as the record has it.
    shown.replace(u'\n', u' ');
    int badgesWidth = 0;
    for (const QString &text : texts)
        badgesWidth += textSpacing + badgeMetrics.horizontalAdvance(text) + badgeSides;
    const int room = std::max(0, right - x);
    const int natural = versionMetrics.horizontalAdvance(shown);
    // If all fits, the version keeps its natural width. With room 200, version 150 and badges 60
    // it gets max(140, 100) = 140 and the badges stay whole. With room 120, version 80 and badges
    // 90 it gets max(30, 60) = 60, and the badges must shrink.
    const int versionRoom
        = natural + badgesWidth <= room ? natural : std::max(room - badgesWidth, std::min(natural, room / 2));
    layout.version.text = versionMetrics.elidedText(shown, Qt::ElideRight, versionRoom);
    // Shortened text is often narrower than its room, so the badges follow the real text. The
    // minimum holds when even "…" is wider than the room.
    const int versionWidth = std::min(versionRoom, versionMetrics.horizontalAdvance(layout.version.text));
    layout.version.rect = QRect(x, band.top(), versionWidth, band.height());
    x += versionWidth;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        x += textSpacing;
        // The badges still to come share what is left.
        const qsizetype toCome = texts.size() - i;
        // With 100 left and two badges to come, the first gets 100 / 2 - 6 - 8 = 36 for its text:
        // the gap before the next badge and its own padding come off. The result can be negative
        // when no room is left, hence the maximum at the elision.
        const int share = std::max(0, (right - x) / int(toCome) - (toCome > 1 ? textSpacing : 0)) - badgeSides;
        const int width = badgeMetrics.horizontalAdvance(texts[i]);
        // The second test keeps a long badge whole beside a short one when the row as a whole has
        // room, even if it exceeds its equal share.
        const QString text = width <= share || badgesWidth + versionWidth <= room
            ? texts[i]
            : badgeMetrics.elidedText(texts[i], Qt::ElideRight, std::max(0, share));
        const int outer = badgeMetrics.horizontalAdvance(text) + badgeSides;
        layout.badges << RowLayout::Part{text, centredIn(band, x, outer, badgeHeight())};
        x += outer;
    }
    return layout;
}

void NodeVersionManagerUI::paintRow(QPainter &painter, const NodeVersion &version, const QRect &rect, int hovered,
                                    bool down) const
{
    if (!m_theme)
        return;
    ThemeManager &theme = *m_theme;
    const RowLayout layout = layoutRow(version, rect);
    const qreal dpr = painter.device()->devicePixelRatioF();
    // The dot is drawn for the current version only, but layoutRow() reserves its space in every
    // row, so the versions line up.
    if (version.isCurrent) {
        painter.fillPath(continuousRoundedRect(QRectF(rect.adjusted(0, 0, 0, -rowSpacing)), 6),
                         CardColor::role(ThemeColorRole::accent, 0.05).resolve(theme));
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color(ThemeColorRole::success));
        painter.drawEllipse(layout.dot);
    }
    painter.setFont(versionFont());
    painter.setPen(CardColor::role(ThemeColorRole::text, version.isCurrent ? 1.0 : 0.8).resolve(theme));
    painter.drawText(layout.version.rect, Qt::AlignVCenter | Qt::AlignLeft, layout.version.text);

    painter.setFont(badgeFont());
    for (qsizetype i = 0; i < layout.badges.size(); ++i) {
        // Position 0 is the LTS badge only if there is an LTS name; otherwise it is "DEFAULT",
        // which takes the success colour.
        const ThemeColorRole role = version.ltsName && i == 0 ? ThemeColorRole::info : ThemeColorRole::success;
        const RowLayout::Part &badge = layout.badges[i];
        painter.fillPath(continuousRoundedRect(QRectF(badge.rect), 4), CardColor::role(role, 0.2).resolve(theme));
        painter.setPen(CardColor::role(role).resolve(theme));
        painter.drawText(badge.rect.marginsRemoved(badgePadding), Qt::AlignVCenter | Qt::AlignLeft, badge.text);
    }

    for (qsizetype i = 0; i < layout.actions.size(); ++i) {
        const RowLayout::Part &action = layout.actions[i];
        const QRect inner = action.rect.marginsRemoved(buttonPadding);
        if (action.text == activeTitle) {
            painter.setFont(activeFont());
            painter.setPen(CardColor::role(ThemeColorRole::success).resolve(theme));
            painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, action.text);
            continue;
        }
        const Action &look = actionOf(action.text);
        QColor fill = CardColor::role(look.role, 0.15).resolve(theme);
        // The hovered number counts buttons while i counts actions, so i is translated first.
        // Doubling the alpha marks the pressed button, and the cap keeps it in the range setAlphaF
        // accepts.
        if (down && layout.buttons.indexOf(i) == hovered)
            fill.setAlphaF(std::min(1.0f, fill.alphaF() * 2));
        // The half-pixel inset puts the outline on pixel centres, within the button's rectangle.
        paintContinuousBox(painter, QRectF(action.rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, fill,
                           CardColor::role(look.role, 0.3).resolve(theme));
        const QColor color = CardColor::role(look.role).resolve(theme);
        painter.drawPixmap(inner.left(), inner.top() + (inner.height() - symbolSide) / 2,
                           cachedSymbol(QString::fromUtf16(look.symbol), color, symbolSide, dpr));
        painter.setFont(buttonFont());
        painter.setPen(color);
        painter.drawText(inner.adjusted(symbolSide + symbolGap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, action.text);
    }
}

} // namespace Pemrox
