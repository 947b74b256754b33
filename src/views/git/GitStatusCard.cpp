/*
 * Turns a git status record into a card, painting the rows and header texts itself instead of
 * making a widget for each. rebuild() creates the counts, the branch line and a section for each
 * list to show, and gives every section a callback that maps a row index to a GitStatusRowLook.
 * The sections hold no copy of the entries, so what they paint comes straight from the card's
 * record. A header click travels by signal to toggleSection(), which notes the choice by key so
 * that it outlives a rebuild. setRecord() rebuilds on any change, while setGrownRecord() updates
 * numbers in place when the same parts stay on show.
 */
#include "views/git/GitStatusCard.h"

#include "platform/PathText.h"
#include "views/git/GitCardParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/CardTables.h"
#include "views/kit/LazyListView.h"
#include "views/kit/PaintedParts.h"
#include "views/kit/SectionReveal.h"
#include "views/kit/SymbolView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

// Holds a role rather than a finished colour. The paint code resolves it against the theme each
// time, so a change of appearance needs a repaint but no rebuild.
CardColor role(ThemeColorRole r, qreal opacity = 1)
{
    return CardColor::role(r, opacity);
}

// The section header: a plain button whose label is laid out of child views.
class SectionButton final : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so an override is required. Drawing
    // nothing matters too: the button lies over the section and would cover the symbols and texts
    // painted there.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

GitStatusRowLook GitStatusRowLook::file(const GitFileChange &change)
{
    GitStatusRowLook look;
    look.letter = gitStatusLetter(change.status);
    look.letterColor = gitStatusColor(change.status);
    look.symbol = gitStatusPathSymbol(change.path);
    look.symbolColor = role(ThemeColorRole::muted);
    // Folder and name are kept apart so that they can be drawn in different colours and weights.
    // The slash is put back just for a real folder: src/app/main.cpp gives "src/app/" and
    // "main.cpp", while a bare main.cpp leaves the folder empty and paintRow() skips it.
    const QString folder = deletingLastPathComponent(change.path);
    if (!folder.isEmpty())
        look.folder = folder + u'/';
    look.name = lastPathComponent(change.path);
    look.nameColor = role(ThemeColorRole::text);
    look.mediumName = true;
    // Without an old path oldName stays empty, which is what makes paintRow() leave out the arrow.
    if (change.oldPath)
        look.oldName = lastPathComponent(*change.oldPath);
    return look;
}

// The whole path goes into the name and the folder stays empty, so it is drawn as one piece in one
// colour, unlike in file().
GitStatusRowLook GitStatusRowLook::untracked(const QString &path)
{
    GitStatusRowLook look;
    look.letter = u"?"_qs;
    look.letterColor = role(ThemeColorRole::muted);
    look.symbol = gitStatusPathSymbol(path);
    look.symbolColor = role(ThemeColorRole::muted);
    look.name = path;
    look.nameColor = role(ThemeColorRole::muted);
    return look;
}

// These entries are bare paths without a status, so the letter is fixed here instead of coming
// from gitStatusLetter().
GitStatusRowLook GitStatusRowLook::conflict(const QString &path)
{
    GitStatusRowLook look;
    look.letter = u"U"_qs;
    look.letterColor = role(ThemeColorRole::error);
    look.symbol = gitStatusPathSymbol(path);
    look.symbolColor = role(ThemeColorRole::error, 0.7);
    look.name = path;
    look.nameColor = role(ThemeColorRole::error);
    return look;
}

// paintRow() takes this sum apart again, so the two must change together: it cuts 3 off the top
// and 5 off the bottom, the lower padding plus the gap. With a font 15 high a row is 23, and 15
// are left for the text.
int GitStatusSection::rowHeight()
{
    // Padded 3 above and below, 2 apart.
    return QFontMetrics(monoCardFont(12)).height() + 6 + 2;
}

// The rows widget starts without a parent and gets one from the layout or from the reveal. m_open
// is worked out from m_spec because spec has been moved from by then, and an empty key forces it
// to true whatever the caller passes.
GitStatusSection::GitStatusSection(ThemeManager &theme, Spec spec, bool open, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_spec(std::move(spec))
    , m_open(open || m_spec.key.isEmpty())
    , m_rows(new StackedRows(theme))
{
    const bool conflicts = m_spec.key.isEmpty();
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);

    QWidget *headerRow = nullptr;
    if (conflicts) {
        headerRow = new QWidget(this);
    } else {
        m_button = new SectionButton(this);
        m_button->setCursor(Qt::PointingHandCursor);
        m_button->setFocusPolicy(Qt::NoFocus);
        headerRow = m_button;
        connect(m_button, &QAbstractButton::clicked, this, &GitStatusSection::headerClicked);
    }
    // The header's parts are painted by the section, under the header row.
    m_headerRow = headerRow;
    // The parts sit in the header row's own layout, so their positions are relative to that row.
    // paintEvent() shifts the painter by the row's position to match.
    QHBoxLayout *row = gitRow(headerRow, 8);
    const CardColor color = role(m_spec.role);
    if (!conflicts) {
        m_chevron = new PaintedSymbol(*headerRow, chevron(), 10, role(ThemeColorRole::muted), 12, Qt::AlignVCenter);
        row->addItem(m_chevron);
    }
    m_symbol = new PaintedSymbol(*headerRow, m_spec.symbol, 12, color);
    row->addItem(m_symbol);
    m_titleText = new PaintedText(*headerRow, m_spec.title, conflicts ? color : role(ThemeColorRole::text),
                                  cardFont(13, QFont::DemiBold));
    row->addItem(m_titleText);
    m_countText = new PaintedText(*headerRow, countText(),
                                  conflicts ? role(ThemeColorRole::error, 0.7) : role(ThemeColorRole::muted), cardFont(11));
    row->addItem(m_countText);
    row->addStretch(1);
    // The title and count are painted, so a screen reader gets them through this name.
    // setRowCount() has to keep it in step.
    headerRow->setAccessibleName(m_spec.title + u' ' + countText());
    stack->addWidget(headerRow);

    // Every row in the transcript's scroll, 20 in.
    m_rows->setContentsMargins(20, 0, 0, 0);
    m_rows->setRowHeight(rowHeight());
    m_rows->setRowCount(m_spec.count);
    m_rows->setPaintRow([this](QPainter &painter, qsizetype index, const QRect &rect) { paintRow(painter, index, rect); });
    // An open section puts its rows straight into the layout and does without a reveal until it is
    // first closed. A closed one needs the reveal at once, since that is what keeps its rows out
    // of sight.
    if (m_open)
        stack->addWidget(m_rows);
    else
        revealRows();
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// The owner must have stored the new record before this call. With a larger count and the old
// record, painting one of the added rows would index past the end of its list.
void GitStatusSection::setRowCount(qsizetype count)
{
    if (count == m_spec.count)
        return;
    m_spec.count = count;
    m_countText->setText(countText());
    m_headerRow->setAccessibleName(m_spec.title + u' ' + countText());
    m_rows->setRowCount(count);
}

QString GitStatusSection::countText() const
{
    return u"("_qs + QString::number(m_spec.count) + u")"_qs;
}

QString GitStatusSection::chevron() const
{
    if (m_spec.key.isEmpty())
        return {};
    return m_open ? u"chevron.down"_qs : u"chevron.right"_qs;
}

void GitStatusSection::setOpen(bool open)
{
    // The conflict section has no chevron, so leaving here also keeps the code below from using
    // m_chevron while it is null.
    if (m_spec.key.isEmpty() || open == m_open)
        return;
    // The reveal takes its starting state from m_open, so it has to be made before m_open changes.
    // Made afterwards, it would begin in the state asked for and have nothing to animate.
    revealRows();
    m_open = open;
    m_chevron->setSymbol(chevron());
    m_reveal->setOpen(open);
}

void GitStatusSection::revealRows()
{
    if (m_reveal)
        return;
    auto *stack = static_cast<QVBoxLayout *>(layout());
    // takeAt() hands over the layout item, which is deleted here, while the widget it held lives
    // on and moves into the reveal. In a section that starts closed the rows were never added, so
    // indexOf() gives -1 and nothing is taken.
    if (const int index = stack->indexOf(m_rows); index >= 0)
        delete stack->takeAt(index);
    m_reveal = new SectionReveal(m_rows, m_open, {}, {.seconds = 0.2}, this);
    stack->addWidget(m_reveal);
    // Qt hides a widget that is moved to a new parent, and one added to a visible parent starts
    // hidden. Without both calls an open section would lose its rows here.
    if (m_open) {
        m_reveal->show();
        m_rows->show(); // taken into the reveal
    }
}

void GitStatusSection::finishAnimation()
{
    // Without a reveal nothing can be in motion.
    if (m_reveal)
        m_reveal->finishAnimation();
}

void GitStatusSection::paintEvent(QPaintEvent *event)
{
    // The QPointer turns null when the theme manager is destroyed, so a late repaint draws nothing
    // instead of using a dead object.
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool conflicts = m_spec.key.isEmpty();
    const CardColor fill = role(m_spec.role, conflicts ? 0.1 : 0.05);
    const CardColor outline = conflicts ? role(ThemeColorRole::error, 0.3) : CardColor::clear();
    paintContinuousBox(painter, rect(), 8, fill.resolve(*m_theme), outline.resolve(*m_theme), event->rect());
    // A repaint that touches rows alone ends here, so scrolling a long list does not redraw the
    // header's symbols and texts.
    if (!event->rect().intersects(m_headerRow->geometry()))
        return;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(m_headerRow->pos());
    // m_chevron stays null in the conflict section, hence the test.
    for (const PaintedSymbol *part : {m_chevron, m_symbol})
        if (part)
            part->paint(painter, *m_theme);
    m_titleText->paint(painter, *m_theme);
    m_countText->paint(painter, *m_theme);
}

void GitStatusSection::paintRow(QPainter &painter, qsizetype index, const QRect &rect) const
{
    if (!m_theme || !m_spec.look)
        return;
    // The look is built afresh for each painted row, so nothing is stored per row and a changed
    // record shows at the next repaint.
    const GitStatusRowLook look = m_spec.look(index);
    const ThemeManager &theme = *m_theme;
    const QRect inner = rect.adjusted(0, 3, 0, -5);
    int x = inner.left();
    // Draws one piece at x, then moves x past it and a gap of 8. A width of 0 means the text's own
    // advance, while a given width makes a column. From a left edge of 0 the letter takes 0 to 16,
    // the symbol starts at 24 and the text after it at 43, so paths line up whatever the letter
    // is.
    const auto text = [&](const QString &value, const QFont &font, const QColor &color, int width = 0,
                          int alignment = Qt::AlignLeft) {
        painter.setFont(font);
        painter.setPen(color);
        const int advance = width ? width : QFontMetrics(font).horizontalAdvance(value);
        painter.drawText(QRect(x, inner.top(), advance, inner.height()), alignment | Qt::AlignVCenter, value);
        x += advance + 8;
    };
    text(look.letter, monoCardFont(11, QFont::Bold), look.letterColor.resolve(theme), 16, Qt::AlignHCenter);
    // The pixmap is asked for at the device's pixel ratio so that it stays sharp on dense screens.
    const qreal dpr = painter.device()->devicePixelRatioF();
    painter.drawPixmap(x, inner.top() + (inner.height() - 11) / 2,
                       cachedSymbol(look.symbol, look.symbolColor.resolve(theme), 11, dpr));
    x += 11 + 8;
    const QColor muted = theme.mutedColor();
    if (!look.folder.isEmpty())
        text(look.folder, monoCardFont(12), muted);
    text(look.name, monoCardFont(12, look.mediumName ? QFont::Medium : QFont::Normal), look.nameColor.resolve(theme));
    if (!look.oldName.isEmpty()) {
        text(u"←"_qs, cardFont(10), muted);
        QFont struck = monoCardFont(12);
        struck.setStrikeOut(true);
        text(look.oldName, struck, muted);
    }
}

// A count made without parts gives an empty string, as in text().
QString GitStatusCount::symbol() const
{
    return symbolPart ? symbolPart->symbol() : QString();
}

QString GitStatusCount::text() const
{
    return numberPart ? numberPart->text() : QString();
}

GitStatusCard::GitStatusCard(const GitStatusData &data, ThemeManager &theme, QWidget *parent)
    : RecordCard(parent)
    , m_theme(&theme)
    , m_data(data)
    , m_header(new CardHeader(theme, u"arrow.triangle.branch"_qs, u"git status"_qs))
    , m_countsBox(new PartsWidget(theme))
    , m_bodyBox(new PartsWidget(theme))
{
    CardFrame *frame = CardFrame::fill(this, theme);
    followRowWidth(this);
    // Both boxes get their layouts here, once. rebuild() relies on them, emptying them and casting
    // them to their box types, so it has to come after this.
    gitRow(m_countsBox, 12);
    m_header->addTrailing(m_countsBox);
    frame->setHeader(m_header);
    auto *body = new QVBoxLayout(m_bodyBox);
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(12);
    frame->body()->addWidget(m_bodyBox);
    rebuild();
}

QSize GitStatusCard::sizeHint() const
{
    return rowWideHint(this, RecordCard::sizeHint());
}

void GitStatusCard::setRecord(const GitStatusData &data)
{
    // An equal record leaves the widgets alone, so a repeated update does not cut off a running
    // animation.
    if (data == m_data)
        return;
    m_data = data;
    rebuild();
}

void GitStatusCard::setGrownRecord(const GitStatusData &data)
{
    // What decides the badges and sections shown; the rest are counts.
    const auto shape = [](const GitStatusData &d) {
        return std::tuple{d.branch, d.ahead, d.behind, d.hasConflicts, d.staged.isEmpty(), d.unstaged.isEmpty(),
                          d.untracked.isEmpty(), d.conflicted.isEmpty()};
    };
    // A list that goes from empty to filled, or back, adds or removes a badge and a section, which
    // needs the rebuild. Going from 3 staged files to 5 keeps the shape and takes the short way
    // below.
    if (shape(data) != shape(m_data))
        return setRecord(data);
    m_data = data;
    const qsizetype sizes[] = {m_data.staged.size(), m_data.unstaged.size(), m_data.untracked.size()};
    // m_counts has badges for non-empty lists alone, in the order of sizes, so its index moves on
    // just when a list has entries. With 0 staged, 4 unstaged and 2 untracked, m_counts[0] gets 4
    // and m_counts[1] gets 2.
    qsizetype badge = 0;
    for (const qsizetype n : sizes) {
        if (n > 0 && badge < m_counts.size())
            m_counts[badge++].numberPart->setText(QString::number(n));
    }
    for (GitStatusSection *shown : std::as_const(m_sections)) {
        const QString key = shown->key();
        // The last choice is for the conflict section, whose key is empty.
        shown->setRowCount(key == u"staged"    ? m_data.staged.size()
                           : key == u"unstaged" ? m_data.unstaged.size()
                           : key == u"untracked" ? m_data.untracked.size()
                                                 : m_data.conflicted.size());
    }
}

// Does not rebuild, so the clicked button stays alive while its signal is handled. A key whose
// section is not on show is noted as well and takes effect when a later record brings that section
// in.
void GitStatusCard::toggleSection(const QString &key)
{
    if (m_expanded.contains(key))
        m_expanded.removeAll(key);
    else
        m_expanded.append(key);
    if (GitStatusSection *shown = section(key))
        shown->setOpen(m_expanded.contains(key));
}

void GitStatusCard::finishAnimations()
{
    for (GitStatusSection *shown : std::as_const(m_sections))
        shown->finishAnimation();
}

GitStatusSection *GitStatusCard::section(const QString &key) const
{
    for (GitStatusSection *shown : m_sections)
        if (shown->key() == key || (key == u"conflicts" && shown->key().isEmpty()))
            return shown;
    return nullptr;
}

void GitStatusCard::rebuild()
{
    ThemeManager &theme = *m_theme;
    // The boxes forget their painted parts first. Those parts are layout items that die when the
    // layouts are emptied, and a box still listing them would paint deleted objects.
    m_countsBox->forgetParts();
    while (QLayoutItem *item = m_countsBox->layout()->takeAt(0))
        delete item;
    // The body's rows are layouts of its own children.
    m_bodyBox->forgetParts();
    // Deleting a layout item leaves its widget alive, so the badges, the sections and the clean
    // message are deleted directly. Direct children are enough, as each takes its own children
    // with it.
    qDeleteAll(m_bodyBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    while (QLayoutItem *item = m_bodyBox->layout()->takeAt(0))
        delete item;
    // These pointers belong to the objects just deleted. m_branch needs no reset because it is
    // always set again below.
    m_counts.clear();
    m_sections.clear();
    m_ahead = m_behind = nullptr;
    m_clean = nullptr;

    const auto count = [&](qsizetype n, const QString &symbol, ThemeColorRole r) {
        if (n <= 0)
            return;
        // As a badge lays out its symbol and number, 4 apart, centred.
        auto *pair = new QHBoxLayout;
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(4);
        GitStatusCount shown;
        // Both steps are needed for a part to appear: paints() hands it to the box for drawing,
        // and adding it to the layout gives it its place.
        shown.symbolPart = m_countsBox->paints(new PaintedSymbol(*m_countsBox, symbol, 11, role(r), 0, Qt::AlignVCenter));
        shown.numberPart = m_countsBox->paints(new PaintedText(*m_countsBox, QString::number(n), role(r), cardFont(11)));
        shown.numberPart->setAlignment(Qt::AlignVCenter);
        pair->addItem(shown.symbolPart);
        pair->addItem(shown.numberPart);
        static_cast<QBoxLayout *>(m_countsBox->layout())->addLayout(pair);
        m_counts << shown;
    };
    // setGrownRecord() finds each badge by walking the lists in this same order, so the two orders
    // must stay alike.
    count(m_data.staged.size(), u"checkmark.circle"_qs, ThemeColorRole::success);
    count(m_data.unstaged.size(), u"pencil.circle"_qs, ThemeColorRole::warning);
    count(m_data.untracked.size(), u"questionmark.circle"_qs, ThemeColorRole::muted);

    auto *body = static_cast<QVBoxLayout *>(m_bodyBox->layout());
    // The branch's name, painted by the body, and its badges.
    auto *branch = new QHBoxLayout;
    branch->setContentsMargins(0, 0, 0, 0);
    branch->setSpacing(8);
    m_branch = m_bodyBox->paints(
        new PaintedText(*m_bodyBox, m_data.branch, role(ThemeColorRole::text), monoCardFont(14, QFont::DemiBold)));
    branch->addItem(m_branch);
    // A distance below 1 gives null, which m_ahead and m_behind keep to say that no badge is
    // shown.
    const auto distance = [&](qint64 n, const QString &symbol, ThemeColorRole r) -> GitBadge * {
        if (n < 1)
            return nullptr;
        auto *badge = new GitBadge(theme, symbol, QString::number(n),
                                   {.symbolSide = 10,
                                    .font = cardFont(11, QFont::Medium),
                                    .color = role(r),
                                    .background = role(r, 0.15),
                                    .padding = {6, 2, 6, 2},
                                    .radius = 4,
                                    .spacing = 2},
                                   m_bodyBox);
        branch->addWidget(badge);
        return badge;
    };
    m_ahead = distance(m_data.ahead, u"arrow.up"_qs, ThemeColorRole::success);
    m_behind = distance(m_data.behind, u"arrow.down"_qs, ThemeColorRole::warning);
    branch->addStretch(1);
    body->addLayout(branch);

    auto *sections = new QVBoxLayout;
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(8);
    const auto add = [&](GitStatusSection::Spec spec) {
        // Copied first because the spec is moved away in the next statement, which still needs the
        // key. The click handler keeps its own copy too.
        const QString key = spec.key;
        auto *shown = new GitStatusSection(theme, std::move(spec), m_expanded.contains(key), m_bodyBox);
        connect(shown, &GitStatusSection::headerClicked, this, [this, key] { toggleSection(key); });
        sections->addWidget(shown);
        m_sections << shown;
    };
    // The lambdas read the card's record, which outlives the sections.
    if (!m_data.staged.isEmpty())
        add({u"staged"_qs, u"Staged Changes"_qs, u"checkmark.circle.fill"_qs, ThemeColorRole::success,
             m_data.staged.size(), [this](qsizetype i) { return GitStatusRowLook::file(m_data.staged.at(i)); }});
    if (!m_data.unstaged.isEmpty())
        add({u"unstaged"_qs, u"Changes Not Staged"_qs, u"pencil.circle.fill"_qs, ThemeColorRole::warning,
             m_data.unstaged.size(), [this](qsizetype i) { return GitStatusRowLook::file(m_data.unstaged.at(i)); }});
    if (!m_data.untracked.isEmpty())
        add({u"untracked"_qs, u"Untracked Files"_qs, u"questionmark.circle.fill"_qs, ThemeColorRole::muted,
             m_data.untracked.size(),
             [this](qsizetype i) { return GitStatusRowLook::untracked(m_data.untracked.at(i)); }});
    // The empty key is what makes this section permanently open and without a button. The flag and
    // the list must agree: either one alone gives no section.
    if (m_data.hasConflicts && !m_data.conflicted.isEmpty())
        add({{}, u"Merge Conflicts"_qs, u"exclamationmark.triangle.fill"_qs, ThemeColorRole::error,
             m_data.conflicted.size(),
             [this](qsizetype i) { return GitStatusRowLook::conflict(m_data.conflicted.at(i)); }});
    if (m_data.staged.isEmpty() && m_data.unstaged.isEmpty() && m_data.untracked.isEmpty()) {
        auto *clean = new GitTintedBox(theme, role(ThemeColorRole::success, 0.1), 8, CardColor::clear(), m_bodyBox);
        QHBoxLayout *row = gitRow(clean, 10, {12, 12, 12, 12});
        row->addWidget(themedSymbol(theme, u"checkmark.circle.fill"_qs, 16, role(ThemeColorRole::success), clean));
        row->addWidget(new CardLabel(theme, u"Working tree clean"_qs, role(ThemeColorRole::text), cardFont(14), clean));
        row->addStretch(1);
        sections->addWidget(clean);
        m_clean = clean;
    }
    body->addLayout(sections);
}

} // namespace Pemrox
