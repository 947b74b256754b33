#include "views/git/GitStashCard.h"

#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ClampedText.h"
#include "views/kit/LazyWidgetList.h"
#include "views/kit/PaintedBox.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace Pemrox {

namespace {

QFont branchFont() { return monoCardFont(11); }
QFont dateFont() { return cardFont(10); }
QFont messageFont() { return cardFont(12); }
const QMarginsF branchPadding(4, 2, 4, 2);
// Apply, Pop and Drop: square buttons in a row.
constexpr int buttonSide = 24;
constexpr int buttonSpacing = 4;
constexpr int buttonsWidth = 3 * buttonSide + 2 * buttonSpacing;

// Room a row keeps for its buttons before they are built, spaced from the
// texts as they will be (an empty item would lose the spacing), and as free
// in height as the vertically centred buttons.
class ButtonsRoom final : public QSpacerItem
{
public:
    ButtonsRoom()
        : QSpacerItem(buttonsWidth, buttonSide, QSizePolicy::Fixed, QSizePolicy::Minimum)
    {
    }
    bool isEmpty() const override { return false; }
};

// A pill as wide as its text, narrower when the row is: then the text ends in "…".
QWidget *textPill(ThemeManager &theme, const QString &text, QFont font, CardColor textColor, CardColor fill,
                  QMarginsF padding, qreal radius)
{
    const QSize natural = paintPill(nullptr, {0, 0}, text, font, {}, {}, padding, radius).size().toSize() + QSize(1, 0);
    auto *pill = new PaintedBox(
        [&theme, text, font, textColor, fill, padding, radius, natural](QPainter &painter, const QRectF &rect) {
            const int room = int(rect.width() - padding.left() - padding.right()) - 1;
            const QString shown = rect.width() >= natural.width()
                ? text
                : QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, room));
            paintPill(&painter, {0, 0}, shown, font, textColor.resolve(theme), fill.resolve(theme), padding, radius);
        });
    pill->setFixedHeight(natural.height());
    pill->setMinimumWidth(std::min(natural.width(), int(padding.left() + padding.right()) + 24));
    pill->setMaximumWidth(natural.width());
    pill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(&theme, &ThemeManager::appearanceChanged, pill, qOverload<>(&QWidget::update));
    return pill;
}

} // namespace

QString GitStashRow::badgeText(const QString &index)
{
    QString text = index;
    text.remove(u"stash@{"_qs);
    text.remove(u'}');
    return text;
}

int GitStashRow::rowHeight()
{
    const qreal pill = paintPill(nullptr, {0, 0}, u"x"_qs, branchFont(), {}, {}, branchPadding, 4).height();
    const int top = std::max(int(std::ceil(pill)), QFontMetrics(dateFont()).height());
    return 10 + std::max(22, top + 4 + 2 * QFontMetrics(messageFont()).lineSpacing()) + 10;
}

GitStashRow::GitStashRow(ThemeManager &theme, const GitStashItem &stash, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_stash(stash)
    , m_buttonsRoom(new ButtonsRoom)
{
    setAttribute(Qt::WA_Hover);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);

    const QString badge = badgeText(stash.index);
    auto *badgeBox = new PaintedBox([this, badge](QPainter &painter, const QRectF &) {
        if (!m_theme)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 2, 20, 20);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CardColor::role(ThemeColorRole::accent, 0.7).resolve(*m_theme));
        painter.drawEllipse(circle);
        painter.setPen(Qt::white);
        painter.setFont(cardFont(10, QFont::Bold));
        painter.drawText(circle, Qt::AlignCenter | Qt::TextDontClip, badge);
    });
    badgeBox->setFixedSize(20, 22);
    row->addWidget(badgeBox, 0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->addWidget(textPill(theme, stash.branch, branchFont(), CardColor::role(ThemeColorRole::success),
                            CardColor::role(ThemeColorRole::success, 0.1), branchPadding, 4),
                   1); // grows to its text's width first
    top->addStretch();
    top->addWidget(new CardLabel(theme, stash.date, CardColor::role(ThemeColorRole::muted), dateFont()));
    details->addLayout(top);
    m_message = new ClampedText(2);
    m_message->setFont(messageFont());
    m_message->setText(stash.message);
    const auto colorMessage = [this] {
        if (m_theme)
            m_message->setColor(CardColor::role(ThemeColorRole::text).resolve(*m_theme));
    };
    colorMessage();
    connect(&theme, &ThemeManager::appearanceChanged, m_message, colorMessage);
    details->addWidget(m_message);
    row->addLayout(details, 1);
    // The buttons show on hover in room the row keeps for them, so hovering
    // neither moves the texts nor widens the card.
    row->addItem(m_buttonsRoom);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void GitStashRow::ensureButtons()
{
    if (m_buttons || !m_theme)
        return;
    ThemeManager &theme = *m_theme;
    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(buttonSpacing);
    const auto button = [&](const QString &label, const QString &symbol, ThemeColorRole role) {
        auto *b = new GitSymbolButton(theme, symbol, 10, CardColor::role(role), m_buttons);
        b->setBox({buttonSide, buttonSide});
        b->setBackground(CardColor::role(role, 0.1), 4);
        b->setToolTip(label);
        b->setAccessibleName(label);
        buttons->addWidget(b);
        return b;
    };
    m_apply = button(u"Apply"_qs, u"arrow.uturn.left"_qs, ThemeColorRole::info);
    m_pop = button(u"Pop"_qs, u"arrow.up.doc"_qs, ThemeColorRole::success);
    m_drop = button(u"Drop"_qs, u"trash"_qs, ThemeColorRole::error);
    connect(m_apply, &QAbstractButton::clicked, this, &GitStashRow::applyPressed);
    connect(m_pop, &QAbstractButton::clicked, this, &GitStashRow::popPressed);
    connect(m_drop, &QAbstractButton::clicked, this, &GitStashRow::dropPressed);
    QSizePolicy keepRoom = m_buttons->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_buttons->setSizePolicy(keepRoom);
    m_buttons->setVisible(false);
    auto *row = static_cast<QHBoxLayout *>(layout());
    const int at = row->indexOf(m_buttonsRoom);
    delete row->takeAt(at);
    m_buttonsRoom = nullptr;
    row->insertWidget(at, m_buttons, 0, Qt::AlignVCenter);
    row->activate(); // placed before it first shows
}

void GitStashRow::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void GitStashRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void GitStashRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    if (hovering)
        ensureButtons();
    if (m_buttons)
        m_buttons->setVisible(hovering);
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(200);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_tint = value.toReal();
            update();
        });
    }
    m_animation->stop();
    m_animation->setStartValue(m_tint);
    m_animation->setEndValue(hovering ? 1.0 : 0.0);
    m_animation->start();
}

void GitStashRow::paintEvent(QPaintEvent *)
{
    if (!m_theme || m_tint <= 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), CardColor::role(ThemeColorRole::text, 0.05 * m_tint).resolve(*m_theme));
}

GitStashCard::GitStashCard(const GitStashData &data, ThemeManager &theme, StashActions actions, QWidget *parent)
    : RecordCard(parent)
    , m_data(data)
    , m_theme(theme)
    , m_actions(std::move(actions))
    , m_count(new CardLabel(theme, {}, CardColor::role(ThemeColorRole::muted), cardFont(11)))
    , m_list(new LazyWidgetList)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    CardFrameStyle style;
    style.radius = 10;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outerPadding = QMargins(8, 0, 8, 0);
    CardFrame *frame = CardFrame::fill(this, theme, style);

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new GitSymbol(theme, u"archivebox.fill"_qs, 16, CardColor::role(ThemeColorRole::accent)));
    row->addWidget(new CardLabel(theme, u"Stash List"_qs, CardColor::role(ThemeColorRole::text), cardFont(14, QFont::Bold)));
    row->addStretch();
    row->addWidget(m_count);
    frame->setHeader(header);

    m_body = frame->body();
    m_list->setHeightCap(maximumListHeight);
    m_list->setSpacing(1);
    m_list->setListMargins({0, 1, 0, 1});
    frame->body()->addWidget(m_list);
    showRecord();
}

void GitStashCard::setRecord(const GitStashData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    showRecord();
}

void GitStashCard::showRecord()
{
    m_count->setText(u"%1 items"_qs.arg(m_data.stashes.size()));
    if (m_data.stashes.isEmpty() && !m_empty) {
        // Built when the list first is empty, above the list.
        m_empty = new QWidget;
        auto *empty = new QVBoxLayout(m_empty);
        empty->setContentsMargins(20, 20, 20, 20);
        empty->addWidget(new CardLabel(m_theme, u"No stashes found."_qs, CardColor::role(ThemeColorRole::muted),
                                       cardFont(13)),
                         0, Qt::AlignHCenter);
        m_body->insertWidget(m_body->indexOf(m_list), m_empty);
    }
    if (m_empty)
        m_empty->setVisible(m_data.stashes.isEmpty());
    m_list->setVisible(!m_data.stashes.isEmpty());
    const int height = GitStashRow::rowHeight();
    m_list->setRows(m_data.stashes.size(), [height](qsizetype) { return height; },
                    [this](qsizetype index) { return buildRow(index); });
    updateGeometry();
}

QWidget *GitStashCard::buildRow(qsizetype index)
{
    const GitStashItem &stash = m_data.stashes.at(index);
    auto *row = new GitStashRow(m_theme, stash);
    connect(row, &GitStashRow::applyPressed, this, [this, stash] { request(Kind::apply, stash); });
    connect(row, &GitStashRow::popPressed, this, [this, stash] { request(Kind::pop, stash); });
    connect(row, &GitStashRow::dropPressed, this, [this, stash] { request(Kind::drop, stash); });
    return row;
}

void GitStashCard::request(Kind kind, const GitStashItem &stash)
{
    const StashAction &action = kind == Kind::apply ? m_actions.apply : kind == Kind::pop ? m_actions.pop : m_actions.drop;
    if (!action)
        return;
    // Without the stash's commit the index alone may name another stash by now.
    if (kind != Kind::drop && stash.hash)
        return action(stash.index, stash.hash);
    if (m_question)
        return;
    const QString verb = kind == Kind::apply ? u"Apply"_qs : kind == Kind::pop ? u"Pop"_qs : u"Drop"_qs;
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(kind == Kind::drop ? QMessageBox::Warning : QMessageBox::Question);
    box->setWindowTitle(verb + u" Stash"_qs);
    box->setText(u"%1 %2?"_qs.arg(verb, stash.index));
    QString details = stash.message;
    if (kind == Kind::drop)
        details += u"\n\nThe stash is deleted."_qs;
    if (!stash.hash)
        details += u"\n\nThis list does not record which stash this was; the stash at this index may have changed "
                   u"since it was listed."_qs;
    box->setInformativeText(details);
    QPushButton *go = box->addButton(verb, kind == Kind::drop ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, go, action, stash] {
        m_question = nullptr;
        if (box->clickedButton() == go)
            action(stash.index, stash.hash);
    });
    m_question = box;
    box->open();
}

QString GitStashCard::countText() const
{
    return m_count->text();
}

QWidget *GitStashCard::emptyState() const
{
    return m_data.stashes.isEmpty() ? m_empty : nullptr;
}

QList<GitStashRow *> GitStashCard::rows() const
{
    QList<GitStashRow *> rows;
    for (qsizetype index : m_list->builtRows())
        rows << static_cast<GitStashRow *>(m_list->rowWidget(index));
    return rows;
}

GitStashRow *GitStashCard::showRow(qsizetype index)
{
    m_list->scrollToRow(index);
    return static_cast<GitStashRow *>(m_list->rowWidget(index));
}

} // namespace Pemrox
