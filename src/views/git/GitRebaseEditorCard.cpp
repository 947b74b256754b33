#include "views/git/GitRebaseEditorCard.h"

#include "views/ai/AIBannerViews.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyWidgetList.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace Pemrox {

ThemeColorRole rebaseActionRole(RebaseAction action)
{
    switch (action) {
    case RebaseAction::pick:
        return ThemeColorRole::success;
    case RebaseAction::reword:
        return ThemeColorRole::info;
    case RebaseAction::edit:
        return ThemeColorRole::warning;
    case RebaseAction::squash:
        return ThemeColorRole::purple;
    case RebaseAction::fixup:
        return ThemeColorRole::orange;
    case RebaseAction::drop:
        return ThemeColorRole::error;
    }
    return ThemeColorRole::success;
}

QString rebaseActionSymbol(RebaseAction action)
{
    switch (action) {
    case RebaseAction::pick:
        return u"checkmark.circle"_qs;
    case RebaseAction::reword:
        return u"pencil"_qs;
    case RebaseAction::edit:
        return u"pause.circle"_qs;
    case RebaseAction::squash:
        return u"arrow.collapse.vertical"_qs;
    case RebaseAction::fixup:
        return u"arrow.up.to.line"_qs;
    case RebaseAction::drop:
        return u"xmark.circle"_qs;
    }
    return {};
}

namespace {

QString actionText(RebaseAction action)
{
    const std::string_view text = enumText(action);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

namespace {

constexpr QMarginsF pillPadding(6, 2, 6, 2);
// The row's padding and the space between its parts.
constexpr QMargins rowPadding(8, 4, 8, 4);
constexpr int rowSpacing = 8;
constexpr int chipWidth = 70;

QFont chipFont()
{
    return monoCardFont(9, QFont::Bold);
}

int chipHeight()
{
    return QFontMetrics(chipFont()).height() + 6;
}

QSize pillSizeOf(const QString &hash)
{
    return paintPill(nullptr, {0, 0}, hash, monoCardFont(11), {}, {}, pillPadding, 4).size().toSize() + QSize(1, 0);
}

// A dropped commit's subject is struck through and muted.
QFont subjectFontOf(RebaseAction action)
{
    QFont font = cardFont(12);
    font.setStrikeOut(action == RebaseAction::drop);
    return font;
}

CardColor subjectColorOf(RebaseAction action)
{
    return CardColor::role(action == RebaseAction::drop ? ThemeColorRole::muted : ThemeColorRole::text);
}

// The chip in a box at the origin: the action in upper case and a chevron,
// on the action's colour, stronger while pressed.
void paintChip(QPainter &painter, QSize size, RebaseAction action, bool down, const ThemeManager &theme,
               qreal pixelRatio)
{
    const QColor color = theme.color(rebaseActionRole(action));
    QColor fill = color;
    fill.setAlphaF(down ? 0.3f : 0.15f);
    QColor outline = color;
    outline.setAlphaF(0.3f);
    paintContinuousBox(painter, QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), 4, fill, outline);
    const QFont font = chipFont();
    const QString text = actionText(action).toUpper();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const int chevron = 7;
    int x = (size.width() - textWidth - 4 - chevron) / 2;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, 0, textWidth + 1, size.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    x += textWidth + 4;
    painter.drawPixmap(x, (size.height() - chevron) / 2, cachedSymbol(u"chevron.down"_qs, color, chevron, pixelRatio));
}

} // namespace

RebaseEntryRow::RebaseEntryRow(GitRebaseEditorCard &card, qsizetype index, QWidget *parent)
    : QWidget(parent)
    , m_card(card)
    , m_index(index)
    , m_pillSize(pillSizeOf(entry().shortHash))
{
    setMouseTracking(true); // the pointing hand over the chip
}

int RebaseEntryRow::rowHeight(const RebaseEntry &first)
{
    const int subject = QFontMetrics(subjectFontOf(first.action)).height();
    return std::max({chipHeight(), pillSizeOf(first.shortHash).height(), subject}) + rowPadding.top()
           + rowPadding.bottom();
}

const RebaseEntry &RebaseEntryRow::entry() const
{
    return m_card.data().entries.at(m_index);
}

RebaseAction RebaseEntryRow::action() const
{
    return entry().action;
}

QString RebaseEntryRow::subject() const
{
    return entry().message;
}

QFont RebaseEntryRow::subjectFont() const
{
    return subjectFontOf(action());
}

CardColor RebaseEntryRow::subjectColor() const
{
    return subjectColorOf(action());
}

QRect RebaseEntryRow::chipRect() const
{
    const int inside = height() - rowPadding.top() - rowPadding.bottom();
    const int chip = chipHeight();
    return {rowPadding.left(), rowPadding.top() + (inside - chip) / 2, chipWidth, chip};
}

void RebaseEntryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // In two halves: the blend of the whole row's edges would be split over
    // the thread pool, which costs more than it saves.
    // Each half is clipped where the whole box would be: half a pixel in.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal half = height() / 2;
    for (const QRectF &part : {QRectF(box.left(), box.top(), box.width(), half - box.top()),
                               QRectF(box.left(), half, box.width(), box.bottom() - half)})
        paintContinuousBox(painter, rect(), 6, QColor(255, 255, 255, 8), Qt::transparent, part);
    const ThemeManager &theme = m_card.theme();
    const RebaseEntry &shown = entry();
    // Laid out as a row of the chip, the pill and the subject: each centred
    // in the row's height, the subject taking the rest of its width.
    const QRect inside = rect().marginsRemoved(rowPadding);
    const QRect chip = chipRect();
    painter.save();
    painter.translate(chip.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), chip.size()));
    paintChip(painter, chip.size(), shown.action, m_chipDown, theme, devicePixelRatioF());
    painter.restore();

    const QRect pill(QPoint(chip.right() + 1 + rowSpacing, inside.top() + (inside.height() - m_pillSize.height()) / 2),
                     m_pillSize);
    painter.save();
    painter.setClipRect(pill);
    paintPill(&painter, pill.topLeft(), shown.shortHash, monoCardFont(11), theme.color(ThemeColorRole::accent),
              CardColor::role(ThemeColorRole::accent, 0.1).resolve(theme), pillPadding, 4);
    painter.restore();

    const int subjectLeft = pill.right() + 1 + rowSpacing;
    const QRect area(subjectLeft, inside.top(), std::max(0, inside.right() + 1 - subjectLeft), inside.height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(area);
    painter.setFont(subjectFontOf(shown.action));
    if (m_elidedWidth != area.width()) {
        m_elided = QFontMetrics(painter.font()).elidedText(shown.message, Qt::ElideRight, area.width());
        m_elidedWidth = area.width();
    }
    painter.setPen(subjectColorOf(shown.action).resolve(theme));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, m_elided);
}

void RebaseEntryRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !chipRect().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_chipDown = true;
    update(chipRect());
}

void RebaseEntryRow::mouseMoveEvent(QMouseEvent *event)
{
    const bool onChip = chipRect().contains(event->position().toPoint());
    if (onChip != m_handCursor) {
        m_handCursor = onChip;
        if (onChip)
            setCursor(Qt::PointingHandCursor);
        else
            unsetCursor();
    }
    if (!m_pressed) {
        event->ignore();
        return;
    }
    if (onChip != m_chipDown) {
        m_chipDown = onChip;
        update(chipRect());
    }
}

void RebaseEntryRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool clicked = m_chipDown;
    m_pressed = false;
    m_chipDown = false;
    update(chipRect());
    if (clicked)
        m_card.openActionMenu(m_index);
}

void RebaseEntryRow::leaveEvent(QEvent *)
{
    if (std::exchange(m_handCursor, false))
        unsetCursor();
}

GitRebaseEditorCard::GitRebaseEditorCard(const GitRebaseEditorData &data, ThemeManager &theme, Confirm onConfirm,
                                         std::function<void()> onCancel, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
    , m_onConfirm(std::move(onConfirm))
    , m_onCancel(std::move(onCancel))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardFrame *frame = CardFrame::fill(this, theme);
    auto *header = new QWidget;
    auto *headerRow = gitRow(header, 6, {12, 8, 12, 8});
    headerRow->addWidget(themedSymbol(theme, u"list.bullet.rectangle.portrait.fill"_qs, 16,
                                   CardColor::role(ThemeColorRole::accent)));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new CardLabel(theme, u"Interactive Rebase"_qs, CardColor::role(ThemeColorRole::text),
                                    cardFont(13, QFont::DemiBold)));
    auto *baseRow = new QHBoxLayout;
    baseRow->setSpacing(4);
    baseRow->addWidget(new CardLabel(theme, u"on"_qs, CardColor::role(ThemeColorRole::muted), cardFont(11)));
    baseRow->addWidget(new CardLabel(theme, data.baseBranch, CardColor::role(ThemeColorRole::accent), monoCardFont(11)));
    baseRow->addStretch();
    titles->addLayout(baseRow);
    headerRow->addLayout(titles);
    headerRow->addStretch();
    m_spinner = new ProgressIndicator(theme);
    m_spinner->setFixedSize(20, 20);
    m_spinner->setVisible(false);
    headerRow->addWidget(m_spinner);
    frame->setHeader(header);

    auto *band = new QWidget;
    auto *bandColumn = new QVBoxLayout(band);
    bandColumn->setContentsMargins(0, 0, 0, 0);
    bandColumn->setSpacing(0);
    if (data.entries.isEmpty()) {
        m_empty = new QWidget;
        auto *emptyRow = gitRow(m_empty, 0, {30, 30, 30, 30});
        emptyRow->addStretch();
        emptyRow->addWidget(new CardLabel(theme, u"No commits to rebase."_qs, CardColor::role(ThemeColorRole::muted),
                                          cardFont(13)));
        emptyRow->addStretch();
        bandColumn->addWidget(m_empty);
    } else {
        m_list = new LazyWidgetList;
        m_list->setHeightCap(maximumListHeight);
        m_list->setSpacing(4);
        m_list->setListMargins({8, 8, 8, 8});
        m_rowHeight = RebaseEntryRow::rowHeight(data.entries.front());
        m_list->setRows(data.entries.size(), [height = m_rowHeight](qsizetype) { return height; },
                        [this](qsizetype i) { return buildRow(i); });
        bandColumn->addWidget(m_list);
    }
    frame->body()->addWidget(band);
    frame->addBand(band, CardColor::fixed(Qt::black, 0.1));

    auto *footer = new QWidget;
    auto *footerRow = gitRow(footer, 6, {12, 12, 12, 12});
    m_cancel = new GitTextButton(theme, u"Cancel"_qs, GitTextButton::Look::quiet());
    m_start = new GitTextButton(theme, u"Start Rebase"_qs, GitTextButton::Look::onward(u"play.fill"_qs));
    m_start->setEnabled(!data.entries.isEmpty());
    footerRow->addWidget(m_cancel);
    footerRow->addStretch();
    footerRow->addWidget(m_start);
    frame->setFooter(footer);
    frame->setStyle([&] {
        CardFrameStyle style = frame->style();
        style.footerBand = CardColor::role(ThemeColorRole::accent, 0.05);
        return style;
    }());

    if (m_list)
        connect(&theme, &ThemeManager::appearanceChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_start, &QAbstractButton::clicked, this, &GitRebaseEditorCard::start);
}

QWidget *GitRebaseEditorCard::buildRow(qsizetype index)
{
    // Made in the list's viewport: a row made without a parent would take a window's extras first.
    return new RebaseEntryRow(*this, index, m_list->viewport());
}

QMenu *GitRebaseEditorCard::actionMenu()
{
    if (m_menu)
        return m_menu;
    m_menu = new QMenu(this);
    for (const auto &[each, text] : EnumTexts<RebaseAction>::cases) {
        const RebaseAction chosen = each;
        QAction *item = m_menu->addAction(QString::fromUtf8(text.data(), qsizetype(text.size())));
        item->setIcon(QIcon(cachedSymbol(rebaseActionSymbol(chosen), m_theme.color(ThemeColorRole::text), 16,
                                            devicePixelRatioF())));
        connect(item, &QAction::triggered, this, [this, chosen] { setEntryAction(m_menuRow, chosen); });
    }
    return m_menu;
}

void GitRebaseEditorCard::openActionMenu(qsizetype index)
{
    auto *row = m_list ? static_cast<RebaseEntryRow *>(m_list->rowWidget(index)) : nullptr;
    if (!row)
        return;
    m_menuRow = index;
    actionMenu()->popup(row->mapToGlobal(row->chipRect().bottomLeft() + QPoint(0, 1)));
}

void GitRebaseEditorCard::setGrownRecord(const GitRebaseEditorData &data)
{
    const qsizetype before = m_data.entries.size();
    // A plan with commits has some from its first step on: an empty one shows no list to grow.
    if (!m_list || data.baseBranch != m_data.baseBranch || data.entries.size() < before)
        return setRecord(data);
    const bool waiting = m_processing && m_data.partial;
    // The transcript's record while the user changed nothing; else the new commits join their copy.
    if (m_edited) {
        m_data.entries.append(data.entries.sliced(before));
        m_data.partial = data.partial;
    } else {
        m_data = data;
    }
    m_list->appendRows(m_data.entries.size() - before, [height = m_rowHeight](qsizetype) { return height; });
    if (waiting && !m_data.partial)
        confirm();
}

void GitRebaseEditorCard::setEntryAction(qsizetype index, RebaseAction action)
{
    if (index < 0 || index >= m_data.entries.size())
        return;
    m_edited = true;
    m_data.entries[index].action = action;
    if (QWidget *row = m_list->rowWidget(index))
        row->update();
}

QList<RebaseEntryRow *> GitRebaseEditorCard::rows() const
{
    QList<RebaseEntryRow *> rows;
    if (m_list) {
        for (qsizetype row : m_list->builtRows())
            rows << static_cast<RebaseEntryRow *>(m_list->rowWidget(row));
    }
    return rows;
}

void GitRebaseEditorCard::start()
{
    if (m_processing || m_data.entries.isEmpty())
        return;
    m_processing = true;
    m_spinner->setVisible(true);
    m_cancel->setEnabled(false);
    m_start->setEnabled(false);
    if (!m_data.partial)
        confirm(); // else once the rest of the plan is in
}

void GitRebaseEditorCard::confirm()
{
    if (m_onConfirm)
        m_onConfirm(m_data);
}

} // namespace Pemrox
