/*
 * Shows a dependency check as a card: a summary in the header, a row naming the project, and below
 * it one of five panels chosen by panelOf. Each new record and each theme change goes through
 * rebuild, which deletes the whole body and makes another, so widget pointers into the body hold
 * only until then. Which sections are open is kept apart from the body and survives; toggleSection
 * changes it without a rebuild. Package rows are not widgets: paintedRows draws them from a
 * function that returns a row's parts, and shownTexts reads the same function.
 */
#include "views/packages/DependencyDriftView.h"

#include "appearance/IconMap.h"
#include "views/ai/AIBannerViews.h"
#include "views/kit/CardButtons.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ElidedLabel.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedBox.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"
#include "views/packages/PackageCardParts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Pemrox {

namespace {

// A rounded panel of the card: fill and optional outline in card colours.
QWidget *roundedPanel(ThemeManager &theme, CardColor fill, std::optional<CardColor> outline, QLayout *content)
{
    // A panel without an outline passes a transparent one, so both kinds go through the same
    // painting call.
    auto *box = new PaintedBox([&theme, fill, outline](QPainter &painter, const QRectF &rect) {
        paintRoundedBox(painter, rect, 8, fill.resolve(theme),
                        outline ? outline->resolve(theme) : QColor(Qt::transparent));
    });
    // The box takes over the layout, and the widgets already in it become the box's children.
    box->setLayout(content);
    return box;
}

// The colour is resolved once, here. That is enough because a theme change rebuilds the body and
// with it every symbol made by this function.
SymbolView *symbol(ThemeManager &theme, const QString &name, int side, CardColor color)
{
    auto *view = new SymbolView(name, side);
    view->setColor(color.resolve(theme));
    return view;
}

// The height a one-line label of this font asks for.
int lineHeight(const QFont &font)
{
    // The rectangle is far larger than the text, so it puts no limit on the measured line.
    return QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, u"0"_qs).height();
}

// Cuts off the fraction instead of rounding, so 0.999 shows as 99 and 100 appears only when the
// work is done. NaN and infinity give 0. The clamp keeps the cast inside int's range, outside of
// which its result is undefined; it does not hold the value to 0–100, so 1.5 gives 150.
int percentOf(double fraction)
{
    const double percent = fraction * 100;
    return std::isfinite(percent) ? int(std::clamp(percent, -1e6, 1e6)) : 0;
}

} // namespace

// The order of the tests is the precedence: a running update hides an error, and an error hides
// the scan. Items count only once progress has reached 1, so a record at 0.4 with three items
// still shows the scan.
DependencyDriftView::Panel DependencyDriftView::panelOf(const DependencyDriftData &data)
{
    if (data.updateState)
        return Panel::update;
    if (data.error)
        return Panel::stopped;
    // Written as a negation so that a NaN progress counts as still scanning; every comparison with
    // NaN is false, and "progress < 1" would let it through.
    if (!(data.progress >= 1))
        return Panel::scanning;
    return data.items.isEmpty() ? Panel::clean : Panel::sections;
}

// The map sorts the kinds while push_back keeps the record's order inside each. Items a
// (devDependencies), b (dependencies), c (devDependencies) come out as dependencies with b, then
// devDependencies with a and c. No items give no groups.
QList<std::pair<QString, QList<DependencyDriftItem>>>
DependencyDriftView::groupItemsByUpdateType(const QList<DependencyDriftItem> &items)
{
    QMap<QString, QList<DependencyDriftItem>> groups; // QString compares by code unit
    for (const DependencyDriftItem &item : items)
        groups[item.updateType].push_back(item);
    QList<std::pair<QString, QList<DependencyDriftItem>>> out;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        out.push_back({it.key(), it.value()});
    return out;
}

// Lowers everything first, so capitals inside a word are lost, then raises the first character
// after each space: "PEER deps" becomes "Peer Deps". Only white space starts a word, so "a-b"
// becomes "A-b".
QString DependencyDriftView::sectionTitle(const QString &kind)
{
    QString out = kind.toLower();
    bool start = true;
    for (QChar &c : out) {
        if (c.isSpace())
            start = true;
        else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return out;
}

// The switch has no default, which lets the compiler warn about a status added later without a
// colour. The return after it covers a value outside the enumeration.
ThemeColorRole DependencyDriftView::statusColor(DependencyUpdateStatus status)
{
    switch (status) {
    case DependencyUpdateStatus::pending:
        return ThemeColorRole::muted;
    case DependencyUpdateStatus::running:
        return ThemeColorRole::accent;
    case DependencyUpdateStatus::success:
        return ThemeColorRole::success;
    case DependencyUpdateStatus::failed:
        return ThemeColorRole::error;
    }
    return ThemeColorRole::muted;
}

DependencyDriftView::DependencyDriftView(const DependencyDriftData &data, ThemeManager &theme,
                                         QuickUpdate onQuickUpdate, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(&theme)
    , m_onQuickUpdate(std::move(onQuickUpdate))
    , m_frame(CardFrame::fill(this, theme))
    , m_summary(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::warning), cardFont(11)))
{
    // The header and the summary label are made once and outlive every rebuild; only the summary's
    // text and colour change.
    auto *header = new CardHeader(theme, u"chart.line.uptrend.xyaxis"_qs, u"dependency drift"_qs);
    header->addTrailing(m_summary);
    m_frame->setHeader(header);
    rebuild();
    // A repaint would not do here, since the symbols hold colours that were resolved when they
    // were made.
    connect(&theme, &ThemeManager::appearanceChanged, this, [this] { rebuild(); });
}

// The record must be stored first, as rebuild reads everything from m_data. Open sections are
// remembered by kind, so one that is missing from this record comes back in its former state with
// a later one.
void DependencyDriftView::setRecord(const DependencyDriftData &data)
{
    m_data = data;
    rebuild();
}

void DependencyDriftView::toggleSection(const QString &kind)
{
    // remove tells whether the kind was there: if so it is now closed, if not it gets inserted and
    // is open. This also works for a kind with no section on the card; the next rebuild that shows
    // it uses the state.
    if (!m_expanded.remove(kind))
        m_expanded.insert(kind);
    const bool open = m_expanded.contains(kind);
    // The cast holds because rebuild puts nothing but CardButtons into this map. A kind without a
    // section yields null and is passed over.
    if (auto *button = static_cast<CardButton *>(m_sectionButtons.value(kind)))
        button->setSymbol(open ? u"chevron.down"_qs : u"chevron.right"_qs);
    if (SectionReveal *body = m_sectionBodies.value(kind))
        body->setOpen(open);
}

QStringList DependencyDriftView::shownTexts() const
{
    QStringList texts;
    if (!m_body)
        return texts;
    for (const QWidget *widget : m_body->findChildren<QWidget *>()) {
        // Visibility is asked relative to the body, so the answer is the same when the card itself
        // is not on screen.
        if (!widget->isVisibleTo(m_body))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            if (!label->text().isEmpty())
                texts << label->text();
        } else if (const auto *list = qobject_cast<const LazyListView *>(widget)) {
            // The painted rows have no child widgets to find, so their texts come from the
            // function stored for the list. They are the full texts, even where painting elides
            // them.
            const RowParts parts = m_rowParts.value(list);
            // A list that is not in the map yields an empty function, and calling that would
            // throw; hence the test of parts in the condition.
            for (qsizetype row = 0; parts && row < list->rowCount(); ++row)
                for (const RowPart &part : parts(row))
                    if (!part.text.isEmpty())
                        texts << part.text;
        }
    }
    return texts;
}

// Rows of symbols and texts, painted only where they are on screen. Each row
// is laid out as a row of widgets would be: margins around it, spacing
// between the parts, every part at its natural width but the stretching one,
// all centred vertically in partsHeight. The rows' gap is above each row, so
// the list's first gap stands for the room above the list.
LazyListView *DependencyDriftView::paintedRows(qsizetype count, int partsHeight, QMargins margins, int spacing,
                                               RowParts parts)
{
    auto *list = new LazyListView(*m_theme);
    // Must add up the same margins that the painting takes off again, or the parts would not fit
    // the row: 6 above, 16 for the parts and 4 below make 26.
    list->setRowHeight(margins.top() + partsHeight + margins.bottom());
    list->setRowCount(count);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFocusPolicy(Qt::NoFocus);
    list->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed); // every row: no scrolling inside
    m_rowParts.insert(list, parts);
    // Runs for each row at every paint, long after this method has returned, so everything it
    // needs is captured by value and parts must own its data.
    list->setPaintRow([this, list, margins, spacing, parts](QPainter &painter, qsizetype row, const QRect &rect,
                                                            LazyListView::RowState) {
        if (!m_theme)
            return;
        const QList<RowPart> shown = parts(row);
        const QRect inner = rect.marginsRemoved(margins);
        QList<int> widths;
        // First pass: adds up the gaps and the fixed widths, so that the second can give the rest
        // to the stretching part. In a row 300 wide with spacing 12, five parts have gaps of 48;
        // symbols of 11 and 9 and texts of 40 and 42 bring it to 150, which leaves 150 for the
        // name.
        int taken = spacing * int(std::max<qsizetype>(0, shown.size() - 1));
        for (const RowPart &part : shown) {
            const int width = !part.symbol.isEmpty() ? part.side
                : part.stretch ? 0
                               : QFontMetrics(part.font, list->viewport())
                                     .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, part.text)
                                     .width();
            widths << width;
            taken += width;
        }
        const qreal ratio = painter.device()->devicePixelRatioF();
        int x = inner.left();
        for (qsizetype i = 0; i < shown.size(); ++i) {
            const RowPart &part = shown.at(i);
            // A row too narrow for its fixed parts gives the stretching one 0 rather than a
            // negative width. A row should have one stretching part at most, as each would get the
            // whole remainder.
            const int width = part.stretch ? std::max(0, inner.width() - taken) : widths.at(i);
            if (!part.symbol.isEmpty()) {
                // Centres the symbol in the parts' height: a side of 11 in 16 starts 2 down. The
                // pixmap is asked for at the device's pixel ratio to stay sharp on dense screens.
                painter.drawPixmap(x, inner.top() + (inner.height() - part.side) / 2,
                                   IconMap::pixmap(part.symbol, part.color.resolve(*m_theme),
                                                   QSize(part.side, part.side), ratio));
            } else {
                const QRect cell(x, inner.top(), width, inner.height());
                painter.setFont(part.font);
                painter.setPen(part.color.resolve(*m_theme));
                // Only the stretching text can be short of room; the others were measured at their
                // natural width and are drawn whole.
                const QString text = part.stretch ? QFontMetrics(part.font, list->viewport())
                                                        .elidedText(part.text, Qt::ElideRight, width)
                                                  : part.text;
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, text);
            }
            x += width + spacing;
        }
    });
    return list;
}

void DependencyDriftView::rebuild()
{
    if (!m_theme)
        return;
    ThemeManager &theme = *m_theme;
    const auto mono = [](qreal size, QFont::Weight w = QFont::Normal) { return monoCardFont(size, w); };
    const auto label = [&](const QString &text, ThemeColorRole role, const QFont &font, qreal opacity = 1) {
        return new CardLabel(theme, text, CardColor::role(role, opacity), font);
    };

    // Found items take precedence over progress, so the count already shows while a scan is
    // running. The clean mark needs both an empty list and a finished check.
    if (!m_data.items.isEmpty()) {
        m_summary->setText(u"↑ "_qs + QString::number(m_data.items.size()));
        m_summary->setColor(CardColor::role(ThemeColorRole::warning));
    } else if (m_data.progress >= 1) {
        m_summary->setText(u"✓ clean"_qs);
        m_summary->setColor(CardColor::role(ThemeColorRole::success));
    } else {
        m_summary->clear();
    }
    // Hidden when empty, so that the label takes no room in the header.
    m_summary->setVisible(!m_summary->text().isEmpty());

    // Takes all the body's widgets and layouts with it. The maps and pointers cleared next refer
    // into it and would otherwise hand deleted widgets to the accessors and to shownTexts. On the
    // first run m_body is null and nothing is deleted.
    delete m_body;
    m_sectionButtons.clear();
    m_sectionBodies.clear();
    m_rowParts.clear();
    m_updateRows = nullptr;
    m_quickUpdate = nullptr;
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto *project = new QHBoxLayout;
    project->setSpacing(8);
    auto *badge = label(m_data.packageManager.toUpper(), ThemeColorRole::accent, mono(11, QFont::Bold));
    badge->setContentsMargins(6, 2, 6, 2);
    badge->setStyleSheet(u"background: transparent;"_qs);
    project->addWidget(badge);
    // Eliding in the middle keeps both the start of the path and the project's own folder
    // readable. The stretch gives it the room the badge and the command leave.
    auto *path = new ElidedLabel(m_data.projectPath, Qt::ElideMiddle);
    path->setFont(mono(12));
    followCardColor(path, theme, CardColor::role(ThemeColorRole::muted));
    project->addWidget(path, 1);
    project->addWidget(label(m_data.command, ThemeColorRole::muted, mono(10), 0.6));
    column->addLayout(project);

    switch (panelOf(m_data)) {
    case Panel::scanning: {
        auto *inner = new QVBoxLayout;
        inner->setContentsMargins(10, 10, 10, 10);
        inner->setSpacing(10);
        auto *row = new QHBoxLayout;
        // The stretch on the status pushes the percentage to the right edge.
        row->addWidget(label(m_data.status, ThemeColorRole::text, mono(11)), 1);
        row->addWidget(label(QString::number(percentOf(m_data.progress)) + u'%', ThemeColorRole::accent, mono(11)));
        inner->addLayout(row);
        auto *bar = new PackageProgressBar(theme, 4, CardColor::role(ThemeColorRole::muted, 0.2),
                                           CardColor::role(ThemeColorRole::accent));
        bar->setFraction(m_data.progress, false);
        inner->addWidget(bar);
        column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::accent, 0.05), std::nullopt, inner));
        break;
    }
    case Panel::stopped: {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(symbol(theme, u"exclamationmark.triangle.fill"_qs, 14, CardColor::role(ThemeColorRole::error)));
        // Reading the error is valid here because panelOf returns stopped only when it is set.
        // Wrapping lets a long message grow downwards instead of widening the card.
        auto *text = label(*m_data.error, ThemeColorRole::error, cardFont(12));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::error, 0.1), std::nullopt, row));
        break;
    }
    case Panel::clean: {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->addWidget(symbol(theme, u"checkmark.circle.fill"_qs, 16, CardColor::role(ThemeColorRole::success)));
        row->addWidget(label(u"All dependencies are up-to-date"_qs, ThemeColorRole::text, cardFont(14, QFont::Medium)), 1);
        column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::success, 0.1), std::nullopt, row));
        break;
    }
    case Panel::sections:
        for (const auto &[kind, items] : groupItemsByUpdateType(m_data.items)) {
            auto *section = new QVBoxLayout;
            section->setContentsMargins(10, 10, 10, 10);
            section->setSpacing(0); // the rows' gap is their reveal's
            // Taken from the remembered set, so a rebuild keeps what the user opened or closed. A
            // kind outside the set's initial names starts closed.
            const bool open = m_expanded.contains(kind);
            auto *toggle = new CardButton(theme, open ? u"chevron.down"_qs : u"chevron.right"_qs,
                                          sectionTitle(kind) + u" ("_qs + QString::number(items.size()) + u')');
            toggle->setBackground(CardColor::clear());
            // The kind is copied into the lambda: the grouped list it comes from is a temporary
            // that ends with the loop, while clicks come later.
            connect(toggle, &QAbstractButton::clicked, this, [this, kind = kind] { toggleSection(kind); });
            m_sectionButtons.insert(kind, toggle);
            section->addWidget(toggle);
            const QFont nameFont = mono(12, QFont::Medium), versionFont = mono(11), latestFont = mono(11, QFont::Bold);
            // The row is as high as its tallest part; 11 is the side of the cube, the larger of
            // the two symbols.
            const int height = std::max({11, lineHeight(nameFont), lineHeight(versionFont), lineHeight(latestFont)});
            // 4 above and below each row, 2 between rows (the gap above a row).
            auto *rows = paintedRows(items.size(), height, {0, 2 + 4, 0, 4}, 12,
                                     [items = items, nameFont, versionFont, latestFont](qsizetype row) {
                const DependencyDriftItem &item = items.at(row);
                return QList<RowPart>{
                    {u"cube"_qs, 11, {}, {}, CardColor::role(ThemeColorRole::muted)},
                    {{}, 0, item.name, nameFont, CardColor::role(ThemeColorRole::text), true},
                    {{}, 0, item.current, versionFont, CardColor::role(ThemeColorRole::muted)},
                    {u"arrow.right"_qs, 9, {}, {}, CardColor::role(ThemeColorRole::muted, 0.5)},
                    {{}, 0, item.latest, latestFont, CardColor::role(ThemeColorRole::warning)},
                };
            });
            // 6 under the header, less the first row's gap.
            auto *reveal = new SectionReveal(rows, open, {20, 6 - 2, 0, 0});
            m_sectionBodies.insert(kind, reveal);
            section->addWidget(reveal);
            column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::warning, 0.05), std::nullopt, section));
        }
        break;
    case Panel::update: {
        const DependencyUpdateProgress &state = *m_data.updateState;
        auto *inner = new QVBoxLayout;
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(10);
        auto *row = new QHBoxLayout;
        row->addWidget(symbol(theme, u"gearshape.fill"_qs, 12, CardColor::role(ThemeColorRole::accent)));
        row->addWidget(label(u"Updating Packages"_qs, ThemeColorRole::text, cardFont(13, QFont::DemiBold)), 1);
        row->addWidget(label(QString::number(state.completed) + u'/' + QString::number(state.total),
                             ThemeColorRole::muted, mono(11)));
        inner->addLayout(row);
        inner->addWidget(label(state.statusMessage, ThemeColorRole::muted, mono(11)));
        auto *bar = new PackageProgressBar(theme, 4, CardColor::role(ThemeColorRole::muted, 0.2),
                                           CardColor::role(ThemeColorRole::accent));
        // A total of 0 gives an empty bar instead of a division by zero. The casts keep the
        // fraction: 3 of 8 is 0.375.
        bar->setFraction(state.total > 0 ? double(state.completed) / double(state.total) : 0, false);
        inner->addWidget(bar);
        const QFont nameFont = mono(11), statusFont = mono(10, QFont::Bold);
        const int height = std::max({6, lineHeight(nameFont), lineHeight(statusFont)});
        // 2 above and below each row, 4 between rows and above the first.
        m_updateRows = paintedRows(state.packages.size(), height, {0, 4 + 2, 0, 2}, 4,
                                   [packages = state.packages, nameFont, statusFont](qsizetype row) {
            const DependencyUpdatePackageStatus &package = packages.at(row);
            // The dot and the status word share one role, so they cannot disagree in colour.
            const ThemeColorRole role = statusColor(package.status);
            return QList<RowPart>{
                {u"circle.fill"_qs, 6, {}, {}, CardColor::role(role)},
                {{}, 0, package.name, nameFont, CardColor::role(ThemeColorRole::text), true},
                {{}, 0, enumQText(package.status).toUpper(), statusFont, CardColor::role(role)},
            };
        });
        // With no packages the list is hidden, so the layout leaves no spacing for it;
        // updateRows() still returns it.
        m_updateRows->setVisible(!state.packages.isEmpty());
        inner->addWidget(m_updateRows);
        column->addWidget(roundedPanel(theme, CardColor::role(ThemeColorRole::accent, 0.1),
                                CardColor::role(ThemeColorRole::accent, 0.3), inner));
        break;
    }
    }

    // Comes after the switch so that the button sits below all the section panels. For every other
    // panel m_quickUpdate stays null, and so does what quickUpdateButton() returns.
    if (panelOf(m_data) == Panel::sections) {
        auto *button = new CardButton(theme, u"arrow.clockwise.circle.fill"_qs, u"Quick Update All"_qs);
        button->setForeground(CardColor::fixed(Qt::white));
        button->setBackground(CardColor::role(ThemeColorRole::accent));
        button->setPadding({16, 8, 16, 8});
        connect(button, &QAbstractButton::clicked, this, [this] {
            // The callback is optional, and calling an empty one would throw. The entry and the
            // record are read at the click, not when the button was made.
            if (m_onQuickUpdate)
                m_onQuickUpdate(entryId(), m_data);
        });
        m_quickUpdate = button;
        auto *centre = new QHBoxLayout;
        centre->setContentsMargins(0, 8, 0, 0);
        centre->addStretch();
        centre->addWidget(button);
        centre->addStretch();
        column->addLayout(centre);
    }
    // The body was built without a parent and joins the frame only when complete; from here on the
    // frame's layout manages it.
    m_frame->body()->addWidget(m_body);
    // The new body may differ in height, so the surrounding layout is told to ask for the size
    // again.
    updateGeometry();
}

} // namespace Pemrox
