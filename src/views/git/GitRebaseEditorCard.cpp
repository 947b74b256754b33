#include "views/git/GitRebaseEditorCard.h"

#include "views/ai/AIBannerViews.h"
#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/LazyWidgetList.h"
#include "views/kit/SymbolView.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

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

RebaseActionChip::RebaseActionChip(ThemeManager &theme, RebaseAction action, QWidget *parent)
    : QAbstractButton(parent)
    , m_theme(&theme)
    , m_action(action)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(70, sizeHint().height());
    connect(this, &QAbstractButton::clicked, this,
            [this] {
                if (QMenu *choices = menu())
                    choices->popup(mapToGlobal(QPoint(0, height())));
            });
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(actionText(action));
}

QMenu *RebaseActionChip::menu()
{
    if (m_menu || !m_theme)
        return m_menu;
    m_menu = new QMenu(this);
    for (const auto &[each, text] : EnumTexts<RebaseAction>::cases) {
        const RebaseAction chosen = each;
        QAction *item = m_menu->addAction(QString::fromUtf8(text.data(), qsizetype(text.size())));
        item->setIcon(QIcon(cachedSymbol(rebaseActionSymbol(chosen), m_theme->color(ThemeColorRole::text), 16,
                                            devicePixelRatioF())));
        connect(item, &QAction::triggered, this, [this, chosen] { Q_EMIT actionChosen(chosen); });
    }
    return m_menu;
}

void RebaseActionChip::setAction(RebaseAction action)
{
    if (action == m_action)
        return;
    m_action = action;
    setAccessibleName(actionText(action));
    update();
}

QSize RebaseActionChip::sizeHint() const
{
    return {70, QFontMetrics(monoCardFont(9, QFont::Bold)).height() + 6};
}

void RebaseActionChip::paintEvent(QPaintEvent *)
{
    if (!m_theme)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_theme->color(rebaseActionRole(m_action));
    QColor fill = color;
    fill.setAlphaF(isDown() ? 0.3f : 0.15f);
    QColor outline = color;
    outline.setAlphaF(0.3f);
    paintContinuousBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, fill, outline);
    const QFont font = monoCardFont(9, QFont::Bold);
    const QString text = actionText(m_action).toUpper();
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    const int chevron = 7;
    int x = (width() - textWidth - 4 - chevron) / 2;
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    x += textWidth + 4;
    painter.drawPixmap(x, (height() - chevron) / 2, cachedSymbol(u"chevron.down"_qs, color, chevron, devicePixelRatioF()));
}

namespace {

constexpr QMarginsF pillPadding(6, 2, 6, 2);

// A place of a fixed size that the layout spaces as it does a widget.
class PillPlace final : public QSpacerItem
{
public:
    explicit PillPlace(QSize size)
        : QSpacerItem(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed)
    {
    }
    bool isEmpty() const override { return false; }
};

// A dropped commit's subject is struck through and muted.
QFont subjectFont(RebaseAction action)
{
    QFont font = cardFont(12);
    font.setStrikeOut(action == RebaseAction::drop);
    return font;
}

CardColor subjectColor(RebaseAction action)
{
    return CardColor::role(action == RebaseAction::drop ? ThemeColorRole::muted : ThemeColorRole::text);
}

} // namespace

RebaseEntryRow::RebaseEntryRow(ThemeManager &theme, const RebaseEntry &entry, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
{
    auto *row = gitRow(this, 8, {8, 4, 8, 4});
    m_chip = new RebaseActionChip(theme, entry.action);
    row->addWidget(m_chip);
    // The hash pill is painted by the row in a place the layout keeps for it.
    m_hash = entry.shortHash;
    m_pillSize = paintPill(nullptr, {0, 0}, m_hash, monoCardFont(11), {}, {}, pillPadding, 4).size().toSize()
                 + QSize(1, 0);
    m_pill = new PillPlace(m_pillSize);
    row->addItem(m_pill);
    m_subject = new CardLabel(theme, entry.message, subjectColor(entry.action), subjectFont(entry.action));
    m_subject->setElideMode(Qt::ElideRight);
    row->addWidget(m_subject, 1);
    connect(m_chip, &RebaseActionChip::actionChosen, this, [this](RebaseAction action) {
        setAction(action);
        Q_EMIT actionChanged(action);
    });
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void RebaseEntryRow::setAction(RebaseAction action)
{
    m_chip->setAction(action);
    m_subject->setFont(subjectFont(action));
    m_subject->setColor(subjectColor(action));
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
    if (!m_theme)
        return;
    // Centred in its place as a widget of that size would be, and cut to that size.
    const QRect place = m_pill->geometry();
    const QRect pill(QPoint(place.x(), place.y() + (place.height() - m_pillSize.height()) / 2), m_pillSize);
    painter.setClipRect(pill);
    paintPill(&painter, pill.topLeft(), m_hash, monoCardFont(11), m_theme->color(ThemeColorRole::accent),
              CardColor::role(ThemeColorRole::accent, 0.1).resolve(*m_theme), pillPadding, 4);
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
        m_rowHeight = RebaseEntryRow(theme, data.entries.front()).sizeHint().height();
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

    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    connect(m_start, &QAbstractButton::clicked, this, &GitRebaseEditorCard::start);
}

QWidget *GitRebaseEditorCard::buildRow(qsizetype index)
{
    auto *row = new RebaseEntryRow(m_theme, m_data.entries.at(index));
    connect(row, &RebaseEntryRow::actionChanged, this, [this, index](RebaseAction action) {
        m_edited = true;
        m_data.entries[index].action = action;
    });
    return row;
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
    if (auto *row = static_cast<RebaseEntryRow *>(m_list->rowWidget(index)))
        row->setAction(action);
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
