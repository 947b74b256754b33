#include "views/git/GitStashCard.h"

#include "views/git/GitCardParts.h"
#include "views/git/GitResultParts.h"
#include "views/kit/CardFrame.h"
#include "views/kit/ClampedText.h"
#include "views/kit/PaintedBox.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace Pemrox {

namespace {

QWidget *textPill(ThemeManager &theme, const QString &text, QFont font, CardColor textColor, CardColor fill,
                  QMarginsF padding, qreal radius)
{
    auto *pill = new PaintedBox([&theme, text, font, textColor, fill, padding, radius](QPainter &painter, const QRectF &) {
        paintPill(&painter, {0, 0}, text, font, textColor.resolve(theme), fill.resolve(theme), padding, radius);
    });
    pill->setFixedSize(paintPill(nullptr, {0, 0}, text, font, {}, {}, padding, radius).size().toSize() + QSize(1, 0));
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

GitStashRow::GitStashRow(ThemeManager &theme, const GitStashItem &stash, QWidget *parent)
    : QWidget(parent)
    , m_theme(&theme)
    , m_stash(stash)
    , m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_tint = value.toReal();
        update();
    });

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
    top->addWidget(textPill(theme, stash.branch, monoCardFont(11), CardColor::role(ThemeColorRole::success),
                            CardColor::role(ThemeColorRole::success, 0.1), QMarginsF(4, 2, 4, 2), 4));
    top->addStretch();
    top->addWidget(new CardLabel(theme, stash.date, CardColor::role(ThemeColorRole::muted), cardFont(10)));
    details->addLayout(top);
    m_message = new ClampedText(2);
    m_message->setFont(cardFont(12));
    m_message->setText(stash.message);
    const auto colorMessage = [this] {
        if (m_theme)
            m_message->setColor(CardColor::role(ThemeColorRole::text).resolve(*m_theme));
    };
    colorMessage();
    connect(&theme, &ThemeManager::appearanceChanged, m_message, colorMessage);
    details->addWidget(m_message);
    row->addLayout(details, 1);

    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    const auto button = [&](const QString &label, const QString &symbol, ThemeColorRole role) {
        auto *b = new GitSymbolButton(theme, symbol, 10, CardColor::role(role), m_buttons);
        b->setBox({24, 24});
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
    // The buttons show on hover in room the row keeps for them, so hovering
    // neither moves the texts nor widens the card.
    QSizePolicy keepRoom = m_buttons->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_buttons->setSizePolicy(keepRoom);
    m_buttons->setVisible(false);
    row->addWidget(m_buttons, 0, Qt::AlignVCenter);
    connect(&theme, &ThemeManager::appearanceChanged, this, qOverload<>(&QWidget::update));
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
    m_buttons->setVisible(hovering);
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
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void GitStashCard::setRecord(const GitStashData &data)
{
    if (data == m_data)
        return;
    m_data = data;
    delete m_content;
    build();
}

void GitStashCard::build()
{
    CardFrameStyle style;
    style.radius = 10;
    style.fill = CardColor::role(ThemeColorRole::background, 0.5);
    style.outerPadding = QMargins(8, 0, 8, 0);
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    CardFrame *frame = CardFrame::fill(m_content, m_theme, style);

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new GitSymbol(m_theme, u"archivebox.fill"_qs, 16, CardColor::role(ThemeColorRole::accent)));
    row->addWidget(
        new CardLabel(m_theme, u"Stash List"_qs, CardColor::role(ThemeColorRole::text), cardFont(14, QFont::Bold)));
    row->addStretch();
    m_count = new CardLabel(m_theme, u"%1 items"_qs.arg(m_data.stashes.size()), CardColor::role(ThemeColorRole::muted),
                            cardFont(11));
    row->addWidget(m_count);
    frame->setHeader(header);

    m_empty = nullptr;
    m_rowsBox = nullptr;
    if (m_data.stashes.isEmpty()) {
        m_empty = new QWidget;
        auto *empty = new QVBoxLayout(m_empty);
        empty->setContentsMargins(20, 20, 20, 20);
        empty->addWidget(new CardLabel(m_theme, u"No stashes found."_qs, CardColor::role(ThemeColorRole::muted),
                                       cardFont(13)),
                         0, Qt::AlignHCenter);
        frame->body()->addWidget(m_empty);
        return;
    }
    auto *scroll = new GitCappedScrollArea(maximumListHeight);
    m_rowsBox = new QWidget;
    auto *rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 1, 0, 1);
    rows->setSpacing(1);
    for (const GitStashItem &stash : m_data.stashes) {
        auto *stashRow = new GitStashRow(m_theme, stash, m_rowsBox);
        connect(stashRow, &GitStashRow::applyPressed, this, [this, stash] { request(Kind::apply, stash); });
        connect(stashRow, &GitStashRow::popPressed, this, [this, stash] { request(Kind::pop, stash); });
        connect(stashRow, &GitStashRow::dropPressed, this, [this, stash] { request(Kind::drop, stash); });
        rows->addWidget(stashRow);
    }
    scroll->setWidget(m_rowsBox);
    // The rows lie on the card's own fill.
    m_rowsBox->setAutoFillBackground(false);
    frame->body()->addWidget(scroll);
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
    return static_cast<CardLabel *>(m_count)->text();
}

QList<GitStashRow *> GitStashCard::rows() const
{
    return m_rowsBox ? m_rowsBox->findChildren<GitStashRow *>(Qt::FindDirectChildrenOnly) : QList<GitStashRow *>();
}

} // namespace Pemrox
